#!/usr/bin/python3
"""The real program read and driven through the desktop's accessibility bus by a real client
(pyatspi), as a screen reader would: a private session bus with the accessibility bus launcher
on it (its status set to enabled, as the desktop does when a screen reader runs), a private
PulseAudio with real streams, the program under $DISPLAY.

Checks: the tree of roles and names (printed), the output slider and a row's slider and mute
button found by role and name, a value set through the Value interface and a click through the
Action interface reaching the sound server, changes made elsewhere reaching the accessible value
and state, a new row announced (children-changed) and Tab moving the focus through the output row
and every row's button and slider with focus events.

Usage: accessibility_e2e.py MIXER_BINARY"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import available, end_test, make_server  # noqa: E402

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
mixer_binary = sys.argv[1]
import importlib.util  # noqa: E402
# Only looked for here: importing it joins the accessibility bus, which must be the private one.
if importlib.util.find_spec("pyatspi") is None:
    print("skipped: python3-pyatspi is not installed")
    sys.exit(0)
if not available("pulseaudio") or not os.path.exists(LAUNCHER) or not shutil.which("dbus-daemon"):
    print("skipped: pulseaudio, dbus-daemon or the accessibility bus launcher is missing")
    sys.exit(0)

work = tempfile.mkdtemp()
server = make_server("pulseaudio", os.path.join(work, "server"))
children = []


def spawn(args, env, **kw):
    p = subprocess.Popen(args, env=env, **kw)
    children.append(p)
    return p


def wait_for(what, cond, seconds=15):
    end = time.time() + seconds
    last = None
    while time.time() < end:
        try:
            if cond():
                print("ok: %s" % what)
                return
        except Exception as e:  # the tree may change under the client while it reads
            last = e
        pump(0.05)
    with open(os.path.join(work, "mixer.log"), errors="replace") as f:
        print(f.read()[-3000:], file=sys.stderr)
    raise AssertionError("timed out: %s (%s)" % (what, last))


def tone(name):
    sox = spawn(["sox", "-q", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-", "synth",
                 "3600", "sine", "440", "vol", "0.05"], server.env, stdout=subprocess.PIPE)
    return spawn(["pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=" + name,
                  "--property=application.name=" + name], server.env, stdin=sox.stdout, stderr=subprocess.DEVNULL)


def percent_of(kind, name):
    """Average channel volume (percent) and mute of a sink input (by application name) or sink."""
    out = server.pactl("list", "sink-inputs" if kind == "input" else "sinks")
    for block in out.split("\n\n"):
        if (kind == "input" and 'application.name = "%s"' % name in block) or (kind == "sink" and "Name: %s" % name in block):
            vols = [int(t[:-1]) for t in block.split("Volume:", 1)[1].split("\n", 1)[0].split() if t.endswith("%")]
            return sum(vols) / len(vols), "Mute: yes" in block
    return None, None


try:
    server.start()
    server.pactl("set-sink-volume", "@DEFAULT_SINK@", "40%")
    bus_path = os.path.join(work, "bus")
    bus = spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus_path], server.env,
                stderr=subprocess.DEVNULL)
    env = dict(server.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus_path, XDG_CONFIG_HOME=os.path.join(work, "cfg"))
    for _ in range(200):
        if os.path.exists(bus_path):
            break
        time.sleep(0.02)
    # The launcher starts the accessibility bus and its registry: one process group to end them all,
    # and none of them holding the test's output open.
    spawn([LAUNCHER, "--launch-immediately"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
          start_new_session=True)

    def status(method, *args):
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                               "--method", "org.freedesktop.DBus.Properties." + method, "org.a11y.Status", *args],
                              env=env, capture_output=True, text=True)

    for _ in range(250):
        if status("Get", "IsEnabled").returncode == 0:
            break
        time.sleep(0.02)
    assert status("Get", "IsEnabled").returncode == 0, "the accessibility bus did not start"

    os.environ.update(DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    import pyatspi  # noqa: E402
    from gi.repository import GLib  # noqa: E402

    events = []

    def on_event(e):
        try:
            events.append((e.type, e.source.getRoleName(), e.source.name, e.detail1))
        except Exception:
            events.append((e.type, None, None, e.detail1))

    pyatspi.Registry.registerEventListener(on_event, "object:children-changed", "focus:",
                                           "object:state-changed:focused", "object:state-changed:checked",
                                           "object:property-change:accessible-value")

    def pump(seconds):
        end = time.time() + seconds
        ctx = GLib.MainContext.default()
        while time.time() < end:
            while ctx.iteration(False):
                pass
            time.sleep(0.01)

    tone("Alpha")
    mixer = spawn([mixer_binary], env, stderr=open(os.path.join(work, "mixer.log"), "ab"))
    subprocess.run(["xdotool", "search", "--sync", "--name", "Volume Mixer"], capture_output=True, timeout=30)

    def app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "Volume Mixer":
                return a
        return None

    def walk(a, depth=0):
        yield a, depth
        for i in range(a.childCount):
            c = a.getChildAtIndex(i)
            if c is not None:
                yield from walk(c, depth + 1)

    def find(role, name):
        a = app()
        if a is None:
            return None
        for o, _ in walk(a):
            if o.getRoleName() == role and o.name == name:
                return o
        return None

    def has_state(o, state):
        return o.getState().contains(state)

    # Nobody listens yet: the program stays off the bus.
    pump(1.0)
    assert app() is None, "on the accessibility bus while no assistive technology runs"
    print("ok: off the accessibility bus while nobody listens")
    # What the desktop does when a screen reader starts.
    assert status("Set", "IsEnabled", "<true>").returncode == 0
    wait_for("on the bus once a screen reader starts", lambda: app() is not None)
    wait_for("the output slider and Alpha's row by role and name",
             lambda: find("slider", "Volume Null Output") and find("slider", "Volume Alpha")
             and find("toggle button", "Mute Alpha"))

    # Every control of the window, as the client reads it.
    print("-- the window through AT-SPI (role, name, states, value)")
    shown = {}
    for o, depth in walk(app()):
        states = [pyatspi.stateToString(s) for s in o.getState().getStates()
                  if s in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_CHECKED, pyatspi.STATE_ACTIVE,
                           pyatspi.STATE_SHOWING)]
        value = ""
        try:
            v = o.queryValue()
            value = " value=%g [%g..%g step %g]" % (v.currentValue, v.minimumValue, v.maximumValue, v.minimumIncrement)
        except NotImplementedError:
            pass
        desc = (" description=%r" % o.description) if o.description else ""
        print("%s%s %r%s%s %s" % ("  " * depth, o.getRoleName(), o.name, value, desc, ",".join(states)))
        shown.setdefault(o.getRoleName(), 0)
        shown[o.getRoleName()] += 1
    for role in ["frame", "panel", "label", "slider", "toggle button", "image", "scroll pane"]:
        assert shown.get(role), "no %s in the tree" % role

    # A value set through AT-SPI moves the row's slider and reaches the server.
    slider = find("slider", "Volume Alpha")
    v = slider.queryValue()
    assert v.minimumValue == 0 and v.maximumValue == 1000000 and v.minimumIncrement == 20000, \
        (v.minimumValue, v.maximumValue, v.minimumIncrement)
    v.currentValue = 300000
    wait_for("the Value interface sets Alpha to 30 %", lambda: abs(percent_of("input", "Alpha")[0] - 30) <= 1)
    assert abs(slider.queryValue().currentValue - 300000) < 10000, slider.queryValue().currentValue

    # A click through the Action interface mutes; the toggle's state follows.
    mute = find("toggle button", "Mute Alpha")
    assert not has_state(mute, pyatspi.STATE_CHECKED)
    action = mute.queryAction()
    assert action.nActions == 1 and action.getName(0) == "click"
    action.doAction(0)
    wait_for("the click action mutes Alpha at the server", lambda: percent_of("input", "Alpha")[1] is True)
    wait_for("the mute button reads checked", lambda: has_state(find("toggle button", "Mute Alpha"), pyatspi.STATE_CHECKED))

    # The output's slider reaches the default sink.
    find("slider", "Volume Null Output").queryValue().currentValue = 700000
    wait_for("the output slider sets the sink to 70 %", lambda: abs(percent_of("sink", "null")[0] - 70) <= 1)

    # A change made elsewhere reaches the accessible value, with its event.
    events.clear()
    alpha_index = server.pactl("list", "short", "sink-inputs").split()[0]
    server.pactl("set-sink-input-volume", alpha_index, "55%")
    wait_for("a change made elsewhere reaches the accessible value",
             lambda: abs(find("slider", "Volume Alpha").queryValue().currentValue - 550000) < 6000)
    wait_for("its value-changed event", lambda: any(e[0].startswith("object:property-change:accessible-value")
                                                    and e[2] == "Volume Alpha" for e in events))

    # A new program: its row is announced and its controls can be found.
    events.clear()
    beta = tone("Beta")
    wait_for("Beta's row is announced (children-changed:add)",
             lambda: any(e[0].startswith("object:children-changed:add") for e in events))
    wait_for("Beta's slider and mute button by role and name",
             lambda: find("slider", "Volume Beta") and find("toggle button", "Mute Beta"))

    # Tab walks the output row, then each row's button and slider, with focus events.
    wid = subprocess.run(["xdotool", "search", "--sync", "--name", "Volume Mixer"], capture_output=True,
                         text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    events.clear()
    order = []
    for _ in range(7):
        subprocess.run(["xdotool", "key", "--window", wid, "Tab"], check=True)
        pump(0.4)
        focused = [e[2] for e in events if e[0].startswith("object:state-changed:focused") and e[3] == 1]
        order.append(focused[-1] if focused else None)
    print("Tab order:", order)
    ring = ["Mute Null Output", "Volume Null Output", "Mute Alpha", "Volume Alpha", "Mute Beta", "Volume Beta"]
    start = ring.index(order[0])
    assert order == [ring[(start + i) % len(ring)] for i in range(7)], order
    assert any(e[0].startswith("focus:") for e in events), "no focus: event"

    # A program that ends: its row leaves, announced.
    events.clear()
    beta.kill()
    wait_for("Beta's row leaves, announced (children-changed:remove)",
             lambda: any(e[0].startswith("object:children-changed:remove") for e in events)
             and find("slider", "Volume Beta") is None)

    mixer.terminate()
    mixer.wait(timeout=20)
    # Started while a screen reader runs: on the bus at once.
    mixer = spawn([mixer_binary], env, stderr=open(os.path.join(work, "mixer.log"), "ab"))
    wait_for("started while a screen reader runs: on the bus", lambda: find("slider", "Volume Alpha") is not None)
    mixer.terminate()
    mixer.wait(timeout=20)
    with open(os.path.join(work, "mixer.log"), errors="replace") as f:
        log = f.read()
    assert "accessibility" not in log.lower() and "critical" not in log.lower(), log
    print("accessibility end-to-end: all checks passed")
finally:
    for c in children:
        try:
            os.killpg(c.pid, signal.SIGKILL)  # what a group leader started (the bus launcher's)
        except (ProcessLookupError, PermissionError):
            pass
    end_test(children, server, work)
