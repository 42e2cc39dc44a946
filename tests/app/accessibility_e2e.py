#!/usr/bin/python3
"""The real program read and driven through the desktop's accessibility bus by a real client
(pyatspi), as a screen reader would: a private session bus with the accessibility bus launcher
on it (its status set to enabled, as the desktop does when a screen reader runs), a private
PulseAudio with real streams, the program under $DISPLAY.

Checks: the tree of roles and names (printed), the output slider and a row's slider and mute
button found by role and name, the title bar and its close button; a value in percent (its text as
the window shows it) set through the Value interface and a click through the Action interface
reaching the sound server; changes made elsewhere reaching the accessible value and state, each
announced once; a new row announced (children-changed) and its leaving announced by its list
alone; Tab moving the focus through the output row and every row's button and slider with focus
events; the system menu read as a menu of items with their states, the focus going into it and
back, an item chosen through its action; a message box read as an alert with its text and its
button, the windows' activate and deactivate events, Escape closing it.

Usage: accessibility_e2e.py MIXER_BINARY"""
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_client import AtspiBus, usable  # noqa: E402
from sound_server import available, end_test, make_server, play_tone, spawner  # noqa: E402

mixer_binary = sys.argv[1]
if not usable():
    print("skipped: python3-pyatspi, dbus-daemon or the accessibility bus launcher is missing")
    sys.exit(0)
if not available("pulseaudio"):
    print("skipped: pulseaudio is missing")
    sys.exit(0)

work = tempfile.mkdtemp()
server = make_server("pulseaudio", os.path.join(work, "server"))
children = []
spawn = spawner(children)


def tone(name):
    return play_tone(spawn, server.env, name)


def percent_of(kind, name):
    """Average channel volume (percent) and mute of a sink input (by application name) or sink."""
    out = server.pactl("list", "sink-inputs" if kind == "input" else "sinks")
    for block in out.split("\n\n"):
        if (kind == "input" and 'application.name = "%s"' % name in block) or (kind == "sink" and "Name: %s" % name in block):
            vols = [int(t[:-1]) for t in block.split("Volume:", 1)[1].split("\n", 1)[0].split() if t.endswith("%")]
            return sum(vols) / len(vols), "Mute: yes" in block
    return None, None


def sink_of(name):
    """The sink a program's stream plays on, by its application name."""
    sinks = {s["index"]: s["name"] for s in json.loads(server.pactl("-f", "json", "list", "sinks"))}
    return next((sinks.get(i["sink"]) for i in json.loads(server.pactl("-f", "json", "list", "sink-inputs"))
                 if i["properties"].get("application.name") == name), None)


try:
    server.start()
    server.pactl("set-sink-volume", "@DEFAULT_SINK@", "40%")
    server.pactl("load-module", "module-null-sink", "sink_name=phones",
                 "sink_properties=\"device.description='Phones' device.form_factor=headphone\"")
    server.pactl("set-default-sink", "null")
    env = dict(server.env, XDG_CONFIG_HOME=os.path.join(work, "cfg"))
    log = os.path.join(work, "mixer.log")
    bus = AtspiBus(env, work, spawn, log)
    pyatspi = bus.pyatspi
    wait_for, pump, find, has_state, app = bus.wait_for, bus.pump, bus.find, bus.has_state, bus.app
    events = bus.events
    bus.listen("object:children-changed", "focus:", "object:state-changed:focused", "object:state-changed:checked",
               "object:property-change:accessible-value", "window:activate", "window:deactivate")

    tone("Alpha")
    mixer = spawn([mixer_binary], env, stderr=open(log, "ab"))
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Volume Mixer"], capture_output=True,
                   timeout=30)

    # Nobody listens yet: the program stays off the bus.
    pump(1.0)
    assert app() is None, "on the accessibility bus while no assistive technology runs"
    print("ok: off the accessibility bus while nobody listens")
    bus.enable()
    wait_for("on the bus once a screen reader starts", lambda: app() is not None)
    wait_for("the output slider and Alpha's row by role and name",
             lambda: find("slider", "Volume Null Output") and find("slider", "Volume Alpha")
             and find("toggle button", "Mute Alpha"))

    # Every control of the window, as the client reads it.
    print("-- the window through AT-SPI (role, name, value, keys, states, place)")
    print(bus.dump(app()))
    shown = {}
    for o, depth in bus.walk(app()):
        shown[o.getRoleName()] = shown.get(o.getRoleName(), 0) + 1
    for role in ["frame", "panel", "label", "slider", "toggle button", "image", "scroll pane", "title bar"]:
        assert shown.get(role), "no %s in the tree" % role
    assert not find("push button", "Button1") and shown["image"] == 2, "hidden or empty controls in the tree"
    bar = find("title bar", "Volume Mixer")
    assert bar.childCount == 1 and bar.getChildAtIndex(0).name == "Close", "the title bar's close button"
    output_row = find("slider", "Volume Null Output").parent
    assert [output_row.getChildAtIndex(i).getRoleName() for i in range(output_row.childCount)] == \
        ["image", "push button", "toggle button", "slider"], "the output row in reading order"

    # A value set through AT-SPI, in percent, moves the row's slider and reaches the server; its
    # text is what the window shows.
    slider = find("slider", "Volume Alpha")
    v = slider.queryValue()
    assert (v.minimumValue, v.maximumValue, v.minimumIncrement) == (0, 100, 2), \
        (v.minimumValue, v.maximumValue, v.minimumIncrement)
    v.currentValue = 30
    wait_for("the Value interface sets Alpha to 30 %", lambda: abs(percent_of("input", "Alpha")[0] - 30) <= 1)
    wait_for("its value reads 30, its text \"30 %\"", lambda: abs(find("slider", "Volume Alpha").queryValue().currentValue - 30) < 0.1
             and bus.value_text(find("slider", "Volume Alpha")) == "30 %")

    # A click through the Action interface mutes; the toggle's state follows.
    mute = find("toggle button", "Mute Alpha")
    assert not has_state(mute, pyatspi.STATE_CHECKED)
    action = mute.queryAction()
    assert action.nActions == 1 and action.getName(0) == "click"
    action.doAction(0)
    wait_for("the click action mutes Alpha at the server", lambda: percent_of("input", "Alpha")[1] is True)
    wait_for("the mute button reads checked", lambda: has_state(find("toggle button", "Mute Alpha"), pyatspi.STATE_CHECKED))

    # The output's slider reaches the default sink.
    find("slider", "Volume Null Output").queryValue().currentValue = 70
    wait_for("the output slider sets the sink to 70 %", lambda: abs(percent_of("sink", "null")[0] - 70) <= 1)

    # A change made elsewhere reaches the accessible value, announced once.
    pump(1.0)
    events.clear()
    alpha_index = server.pactl("list", "short", "sink-inputs").split()[0]
    server.pactl("set-sink-input-volume", alpha_index, "55%")
    wait_for("a change made elsewhere reaches the accessible value",
             lambda: abs(find("slider", "Volume Alpha").queryValue().currentValue - 55) < 0.6)
    pump(1.0)
    told = [e for e in events if e[0].startswith("object:property-change:accessible-value") and e[2] == "Volume Alpha"]
    assert len(told) == 1, "the change was announced %d times" % len(told)
    print("ok: the change announced once")

    # A new program: its row is announced and its controls can be found.
    events.clear()
    beta = tone("Beta")
    wait_for("Beta's row is announced (children-changed:add)",
             lambda: any(e[0].startswith("object:children-changed:add") for e in events))
    wait_for("Beta's slider and mute button by role and name",
             lambda: find("slider", "Volume Beta") and find("toggle button", "Mute Beta"))

    # Tab walks the output row, then each row's button and slider, with focus events.
    wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Volume Mixer"], capture_output=True,
                         text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    subprocess.run(["xdotool", "mousemove", "0", "0"], capture_output=True)  # no menu item under it
    events.clear()
    order = []
    for _ in range(7):
        subprocess.run(["xdotool", "key", "--window", wid, "Tab"], check=True)
        pump(0.4)
        focused = [e[2] for e in events if e[0].startswith("object:state-changed:focused") and e[3] == 1]
        order.append(focused[-1] if focused else None)
    print("Tab order:", order)
    ring = ["Mute Null Output", "Volume Null Output", "Null Output", "Mute Alpha", "Volume Alpha", "Mute Beta",
            "Volume Beta"]
    start = ring.index(order[0])
    assert order == [ring[(start + i) % len(ring)] for i in range(7)], order
    assert any(e[0].startswith("focus:") for e in events), "no focus: event"

    # The output's name is a button: its action opens the list of outputs, a menu of radio items
    # with the default checked; an item's action makes that output the default.
    chooser = find("push button", "Null Output")
    assert chooser.queryAction().getName(0) == "click"
    chooser.queryAction().doAction(0)
    wait_for("the list of outputs on the bus", lambda: find("menu", "Output device") is not None
             and find("radio menu item", "Phones") is not None)
    print("-- the list of outputs")
    print(bus.dump(find("menu", "Output device")))
    assert has_state(find("radio menu item", "Null Output"), pyatspi.STATE_CHECKED)
    assert not has_state(find("radio menu item", "Phones"), pyatspi.STATE_CHECKED)
    find("radio menu item", "Phones").queryAction().doAction(0)
    wait_for("its action makes Phones the server's default", lambda: "Default Sink: phones" in server.pactl("info"))
    wait_for("the list closed, the button reads Phones",
             lambda: find("menu") is None and find("push button", "Phones") is not None)
    server.pactl("set-default-sink", "null")
    wait_for("back on the first output", lambda: find("push button", "Null Output") is not None)

    # A row's menu from the keys (Shift+F10 on Alpha's slider): "Output device" opens the list of
    # outputs, Alpha's own checked; choosing one moves Alpha there, its row leaves, a notice says so.
    for _ in range(8):
        if any(e[0].startswith("object:state-changed:focused") and e[3] == 1 and e[2] == "Volume Alpha"
               for e in events[-3:]):
            break
        events.clear()
        subprocess.run(["xdotool", "key", "--window", wid, "Tab"], check=True)
        pump(0.3)
    subprocess.run(["xdotool", "key", "--window", wid, "shift+F10"], check=True)
    wait_for("Alpha's menu on the bus", lambda: find("menu", "Alpha") is not None)
    submenu = find("menu", "Output device", root=find("menu", "Alpha"))
    assert submenu is not None, bus.dump(find("menu", "Alpha"))
    submenu.queryAction().doAction(0)
    wait_for("its list of outputs, Alpha's own checked",
             lambda: find("radio menu item", "Phones") is not None
             and has_state(find("radio menu item", "Null Output"), pyatspi.STATE_CHECKED))
    find("radio menu item", "Phones").queryAction().doAction(0)
    wait_for("Alpha plays on Phones", lambda: sink_of("Alpha") == "phones")
    wait_for("its row gone from this output's list, the notice read",
             lambda: find("slider", "Volume Alpha") is None and find("notification", "Alpha now plays on Phones") is not None)
    alpha_index = server.pactl("list", "short", "sink-inputs").split()[0]
    server.pactl("move-sink-input", alpha_index, "null")
    wait_for("back on the first output, its row again", lambda: find("slider", "Volume Alpha") is not None)

    # A program that ends: its row leaves, announced by its list alone.
    events.clear()
    beta.kill()
    wait_for("Beta's row leaves, announced (children-changed:remove)",
             lambda: any(e[0].startswith("object:children-changed:remove") for e in events)
             and find("slider", "Volume Beta") is None)
    pump(0.5)
    removals = [(e[1], e[3]) for e in events if e[0].startswith("object:children-changed:remove")]
    assert all(role == "scroll pane" for role, _ in removals), removals
    print("ok: the row's leaving told by its list alone:", removals)

    # The system menu: a menu of items; the focus goes into it and back.
    focus_before = [e for e in events if e[0].startswith("focus:")]
    events.clear()
    subprocess.run(["xdotool", "key", "--window", wid, "alt+space"], check=True)
    wait_for("the system menu on the bus", lambda: find("menu") is not None and find("menu item", "Round volume"))
    subprocess.run(["xdotool", "key", "Up"], check=True)
    wait_for("Up: the focus on the menu's last item", lambda: any(
        e[0].startswith("object:state-changed:focused") and e[1] == "menu item" and e[2] == "Close" and e[3] == 1
        for e in events))
    menu = find("menu")
    print("-- the open system menu")
    print(bus.dump(menu.parent))
    items = [(menu.getChildAtIndex(i).getRoleName(), menu.getChildAtIndex(i).name) for i in range(menu.childCount)]
    assert ("menu item", "Move") in items and ("separator", "") in items and ("menu item", "Close") in items, items
    assert not has_state(find("menu item", "Restore"), pyatspi.STATE_ENABLED), "Restore is disabled"
    close = find("menu item", "Close")
    assert has_state(close, pyatspi.STATE_FOCUSED) and close.queryAction().getKeyBinding(0) == "Alt+F4"
    events.clear()
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    wait_for("Escape: the focus back in the window", lambda: find("menu") is None and any(
        e[0].startswith("focus:") and e[2] in ring for e in events))

    # An item chosen through its action; opened again, the menu reads it checked.
    subprocess.run(["xdotool", "key", "--window", wid, "alt+space"], check=True)
    wait_for("the menu again", lambda: find("menu item", "Round volume") is not None)
    find("menu item", "Round volume").queryAction().doAction(0)
    wait_for("the action chose it: the menu closed", lambda: find("menu") is None)
    subprocess.run(["xdotool", "key", "--window", wid, "alt+space"], check=True)
    wait_for("opened again, \"Round volume\" reads checked", lambda: find("check menu item", "Round volume") is not None
             and has_state(find("check menu item", "Round volume"), pyatspi.STATE_CHECKED))
    wait_for("with Round volume, values read in whole percent",
             lambda: bus.value_text(find("slider", "Volume Alpha")) == "55 %")
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    wait_for("the menu closed", lambda: find("menu") is None)

    # A message box (a settings file damaged while the program runs, told when a setting is written
    # next): an alert holding its text as a label and its button, the windows' activation events;
    # Escape closes it.
    hive = os.path.join(env["XDG_CONFIG_HOME"], "vexo", "registry", "HKEY_CURRENT_USER.reg")
    with open(hive, "wb") as f:
        f.write(b"\x00\xffnot a settings file")
    events.clear()
    subprocess.run(["xdotool", "key", "--window", wid, "alt+space"], check=True)
    wait_for("the menu again", lambda: find("menu item", "Show Duplicate Channels") is not None)
    find("menu item", "Show Duplicate Channels").queryAction().doAction(0)
    wait_for("a message box on the bus", lambda: find("alert") is not None)
    alert = find("alert")
    print("-- a message box")
    print(bus.dump(alert))
    assert find("label", root=alert).name.strip(), "the box's text as a label"
    assert find("push button", "OK", root=alert) is not None
    wait_for("window:deactivate of the window, window:activate of the box", lambda: any(
        e[0].startswith("window:deactivate") and e[2] == "Volume Mixer" and e[1] == "frame" for e in events) and any(
        e[0].startswith("window:activate") and e[1] == "alert" for e in events))
    # (The write may tell more than one thing, a box each.)
    for _ in range(3):
        box = find("alert")
        if box is None:
            break
        text = find("label", root=box).name
        events.clear()
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for("Escape closes the box", lambda: find("alert") is None or find("label", root=find("alert")).name != text)
    wait_for("no box left", lambda: find("alert") is None)
    # The focus back on the window, as a window manager gives it when a dialog closes.
    events.clear()
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    wait_for("the window active again: window:activate", lambda: any(
        e[0].startswith("window:activate") and e[1] == "frame" for e in events))

    mixer.terminate()
    mixer.wait(timeout=20)
    # Started while a screen reader runs: on the bus at once.
    mixer = spawn([mixer_binary], env, stderr=open(log, "ab"))
    wait_for("started while a screen reader runs: on the bus", lambda: find("slider", "Volume Alpha") is not None)
    mixer.terminate()
    mixer.wait(timeout=20)
    with open(log, errors="replace") as f:
        text = f.read()
    assert "accessibility" not in text.lower() and "critical" not in text.lower(), text
    print("accessibility end-to-end: all checks passed")
finally:
    for c in children:
        try:
            os.killpg(c.pid, signal.SIGKILL)  # what a group leader started (the bus launcher's)
        except (ProcessLookupError, PermissionError):
            pass
    end_test(children, server, work)
