"""A screen reader's view of the program for the end-to-end tests: a private session bus with the
accessibility bus launcher on it (its status set to enabled, as the desktop does when a screen
reader runs) and pyatspi joined to it, with helpers to find, print and wait.

    bus = AtspiBus(env, work)          # env: the environment the program will run in
    bus.enable(); pyatspi = bus.pyatspi
    bus.wait_for("...", lambda: bus.find("slider", "Volume Alpha"))
    print(bus.dump(bus.app()))
"""
import os
import subprocess
import sys
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def usable():
    import importlib.util
    import shutil
    return (importlib.util.find_spec("pyatspi") is not None and os.path.exists(LAUNCHER)
            and shutil.which("dbus-daemon") is not None)


class AtspiBus:
    def __init__(self, env, work, spawn, log=None):
        """Starts the bus and the launcher (through spawn, which the caller ends); env gains the
        bus's address. log: a file whose end is printed when a wait times out."""
        self.work = work
        self.log = log
        bus_path = os.path.join(work, "bus")
        spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus_path], env,
              stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus_path
        self.env = env
        for _ in range(200):
            if os.path.exists(bus_path):
                break
            time.sleep(0.02)
        # The launcher starts the accessibility bus and its registry: one process group to end them
        # all, and none of them holding the test's output open.
        spawn([LAUNCHER, "--launch-immediately"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
              start_new_session=True)
        for _ in range(250):
            if self.status("Get", "IsEnabled").returncode == 0:
                break
            time.sleep(0.02)
        assert self.status("Get", "IsEnabled").returncode == 0, "the accessibility bus did not start"
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.GLib = GLib
        self.events = []

    def status(self, method, *args):
        return subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                               "--method", "org.freedesktop.DBus.Properties." + method, "org.a11y.Status", *args],
                              env=self.env, capture_output=True, text=True)

    def enable(self):
        """What the desktop does when a screen reader starts."""
        assert self.status("Set", "IsEnabled", "<true>").returncode == 0

    def listen(self, *kinds):
        def on_event(e):
            try:
                self.events.append((e.type, e.source.getRoleName(), e.source.name, e.detail1, e.detail2,
                                    e.any_data))
            except Exception:
                self.events.append((e.type, None, None, e.detail1, e.detail2, None))
        self.pyatspi.Registry.registerEventListener(on_event, *kinds)

    def pump(self, seconds):
        end = time.time() + seconds
        ctx = self.GLib.MainContext.default()
        while True:
            while ctx.iteration(False):
                pass
            if time.time() >= end:
                return
            time.sleep(0.01)

    def wait_for(self, what, cond, seconds=15):
        end = time.time() + seconds
        last = None
        while time.time() < end:
            try:
                if cond():
                    print("ok: %s" % what)
                    return
            except Exception as e:  # the tree may change under the client while it reads
                last = e
            self.pump(0.05)
        if self.log and os.path.exists(self.log):
            with open(self.log, errors="replace") as f:
                print(f.read()[-3000:], file=sys.stderr)
        raise AssertionError("timed out: %s (%s)" % (what, last))

    def app(self, name="Volume Mixer"):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == name:
                return a
        return None

    def walk(self, a, depth=0):
        yield a, depth
        for i in range(a.childCount):
            c = a.getChildAtIndex(i)
            if c is not None:
                yield from self.walk(c, depth + 1)

    def find(self, role, name=None, root=None):
        a = root or self.app()
        if a is None:
            return None
        for o, _ in self.walk(a):
            if o.getRoleName() == role and (name is None or o.name == name):
                return o
        return None

    def find_all(self, role, root=None):
        a = root or self.app()
        return [] if a is None else [o for o, _ in self.walk(a) if o.getRoleName() == role]

    def has_state(self, o, state):
        return o.getState().contains(state)

    def value_text(self, o):
        from gi.repository import Atspi
        try:
            return Atspi.Value.get_text(o)
        except Exception:
            return None

    def line(self, o):
        """Role, name, value text and range, key binding, states and extents of one object."""
        p = self.pyatspi
        keep = (p.STATE_FOCUSABLE, p.STATE_FOCUSED, p.STATE_CHECKABLE, p.STATE_CHECKED, p.STATE_ACTIVE,
                p.STATE_SHOWING, p.STATE_ENABLED, p.STATE_SELECTED, p.STATE_MODAL)
        states = [p.stateToString(s) for s in o.getState().getStates() if s in keep]
        extra = ""
        try:
            v = o.queryValue()
            text = self.value_text(o)
            extra += " value=%g %r [%g..%g step %g]" % (v.currentValue, text, v.minimumValue, v.maximumValue,
                                                        v.minimumIncrement)
        except NotImplementedError:
            pass
        try:
            a = o.queryAction()
            if a.nActions and a.getKeyBinding(0):
                extra += " keys=%r" % a.getKeyBinding(0)
        except NotImplementedError:
            pass
        if o.description:
            extra += " description=%r" % o.description
        try:
            x, y, w, h = o.queryComponent().getExtents(p.DESKTOP_COORDS)
            extra += " @%d,%d %dx%d" % (x, y, w, h)
        except NotImplementedError:
            pass
        return "%s %r%s %s" % (o.getRoleName(), o.name, extra, ",".join(states))

    def dump(self, root):
        return "\n".join("  " * d + self.line(o) for o, d in self.walk(root))
