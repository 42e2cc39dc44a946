#!/usr/bin/env python3
"""The real program as a native Wayland client: weston (its X11 backend, on the X display of
$DISPLAY, so that the screen can be read and the pointer and keys driven) with a Wayland session's
environment. The window shows, it is on Wayland (not Xwayland), dragging its title bar moves it,
and Alt+Space opens its system menu. With --scale 2 the output has two pixels to the compositor's
unit, and the window must be drawn at that many (not drawn at one and stretched).

Usage: wayland_e2e.py MIXER_BINARY [--scale N] [SCREENSHOT.png]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import poll, print_stacks  # noqa: E402

args = sys.argv[1:]
scale = 1
if "--scale" in args:
    at = args.index("--scale")
    scale = int(args[at + 1])
    del args[at:at + 2]
mixer_bin = args[0]
panel = 40 * scale  # weston's panel, whose clock changes by itself, is above this row
shot_path = args[1] if len(args) > 1 else None
if not shutil.which("weston"):
    print("skipped: weston is not installed")
    sys.exit(0)

work = tempfile.mkdtemp()
runtime = os.path.join(work, "runtime")
os.makedirs(runtime, mode=0o700)
dump = os.path.join(work, "tree.json")
procs = []


def finish(code):
    for p in reversed(procs):
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(code)


def fail(what):
    print("failed:", what, file=sys.stderr)
    if globals().get("seen"):
        print("the window's last boxes on the screen:", globals()["seen"][-3:], file=sys.stderr)
    try:
        print("windows:", [(w["caption"], w["visible"]) for w in tree()["windows"]], file=sys.stderr)
    except (OSError, ValueError, KeyError):
        pass
    for name in ("mixer.log", "weston.log"):
        try:
            with open(os.path.join(work, name), errors="replace") as f:
                print("--- %s\n%s" % (name, f.read()[-3000:]), file=sys.stderr)
        except OSError:
            pass
    print_stacks(globals().get("mixer"))
    finish(1)


def wait_for(what, cond, seconds=15):
    v, _ = poll(cond, seconds)
    if not v:
        fail(what)
    print("ok:", what)
    return v


def tree():
    with open(dump) as f:
        return json.load(f)


def screen():
    """The X display's pixels as rows of (r, g, b)."""
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    w, h = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
    return int(w), int(h), out


def changed_box(before, after):
    """The bounding box of the pixels that differ between two screens (left, top, right, bottom)."""
    w, h, a = before
    _, _, b = after
    xs, ys = [], []
    step = 4  # every fourth pixel is enough for a window's box
    for y in range(panel, h, step):
        row = y * w * 3
        for x in range(0, w, step):
            i = row + x * 3
            if a[i:i + 3] != b[i:i + 3]:
                xs.append(x)
                ys.append(y)
    if len(xs) < 200:
        return None
    return min(xs), min(ys), max(xs), max(ys)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


# A compositor of our own on the X display.
env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--use-pixman", "--width=1024", "--height=768",
                           "--scale=%d" % scale, "--socket=wayland-mixer", "--idle-time=0", "--no-config"], env=env,
                          stdout=open(os.path.join(work, "weston.log"), "wb"), stderr=subprocess.STDOUT)
procs.append(weston)
wait_for("weston answers", lambda: os.path.exists(os.path.join(runtime, "wayland-mixer")))


def settled_desktop():
    """The screen once weston's shell has drawn its desktop: three looks in a row alike below the
    panel (on a busy machine the shell can pause for half a second while it draws)."""
    looks = [screen()]
    for _ in range(2):
        time.sleep(0.5)
        looks.append(screen())
    row = looks[0][0] * 3 * panel
    same = all(look[2][row:] == looks[0][2][row:] for look in looks[1:])
    return looks[-1] if same and any(looks[-1][2][row:row + 3000]) else None


empty = wait_for("weston's desktop drawn", settled_desktop, seconds=30)

# The session's environment as a Wayland desktop sets it: X11 is still there (Xwayland), and the
# program must choose Wayland all the same.
menv = dict(env, WAYLAND_DISPLAY="wayland-mixer", XDG_SESSION_TYPE="wayland", MIXER_TREE_DUMP=dump,
            XDG_CONFIG_HOME=os.path.join(work, "config"), PULSE_SERVER="unix:" + os.path.join(work, "no-server"))
mixer = subprocess.Popen([mixer_bin], env=menv, stderr=open(os.path.join(work, "mixer.log"), "wb"))
procs.append(mixer)
# A sanitizer build's first start under a busy machine (weston, Mesa's software renderer) is slow.
wait_for("the window shown", lambda: any(w["visible"] and w["caption"] == "Volume Mixer" for w in tree()["windows"]),
         seconds=40)
wait_for("on Wayland, not X11", lambda: tree()["display"] == "wayland")
def window_box():
    b = changed_box(empty, screen())
    return b if b and b[2] - b[0] >= 300 and b[3] - b[1] >= 400 else None  # whole, not half drawn


box = wait_for("the window on the screen", window_box)
left, top, right, bottom = box
print("window at", box)
drawn = next(w for w in tree()["windows"] if w["visible"] and w["caption"] == "Volume Mixer")["bounds"]
if drawn["width"] < 300 * scale:
    fail("drawn %d pixels wide at scale %d" % (drawn["width"], scale))
if shot_path:
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (right - left + 40, bottom - top + 40,
                                                                       max(0, left - 20), max(0, top - 20)),
                    shot_path], check=True)

# Dragging the title bar: the compositor moves the window.
x, y = left + 150 * scale, top + 12 * scale
dy = 100


def moved():
    b = changed_box(empty, screen())
    return b if b and abs(b[0] - (left + 200)) <= 8 and abs(b[1] - (top + dy)) <= 8 else None


xdo("mousemove", str(x), str(y), "mousedown", "1")
for i in range(1, 11):
    xdo("mousemove", str(x + 20 * i), str(y + dy * i // 10))
    time.sleep(0.03)
# The program answers the press by asking the compositor to move the window, which it does from
# the next pointer move on: on a busy machine (or under sanitizers) the request can come after the
# last of the moves above, and the release would end a move not yet begun. The button is held,
# nudging the pointer on the spot, until the window stands where the pointer says.
deadline = time.time() + 20
while time.time() < deadline and not moved():
    xdo("mousemove", str(x + 201), str(y + dy))
    xdo("mousemove", str(x + 200), str(y + dy))
    time.sleep(0.1)
xdo("mouseup", "1")
wait_for("the title bar drags the window by (200, 100)", moved)

# Alt+Space opens the system menu. A click in the window gives it the compositor's keyboard focus
# (the X display gives weston the keys while the pointer is over it).
xdo("mousemove", str(x + 200), str(y + dy + 80 * scale), "click", "1")
time.sleep(0.3)
xdo("key", "alt+space")


def menu_shown():
    return any(w["visible"] and w["caption"] == "Popup Menu" for w in tree()["windows"])


wait_for("Alt+Space opens the system menu", menu_shown)
xdo("key", "Escape")
wait_for("Escape closes it", lambda: not menu_shown())

# A right click on the title bar opens the menu at the click, drawn in the window (the compositor
# would place a window of its own elsewhere), and a click on an item chooses it.
time.sleep(0.3)
no_menu = screen()
cx, cy = left + 200 + 60 * scale, top + dy + 12 * scale
xdo("mousemove", str(cx), str(cy), "click", "3")
wait_for("a right click on the title bar opens the menu", menu_shown)


seen = []


def menu_height():
    return next(w for w in tree()["windows"] if w["visible"] and w["caption"] == "Popup Menu")["bounds"]["height"]


def menu_at_click():
    """The menu's box on the screen once it is drawn whole at a size that holds (under sanitizers
    a busy machine shows its first frames before all its items are laid out), its top left at the
    click."""
    h = menu_height()
    b = changed_box(no_menu, screen())
    seen.append((b, (cx, cy), h))
    whole = b and b[3] - b[1] >= h * 0.9 and len(seen) > 1 and seen[-2][2] == h
    # Its top left at the click; a menu taller than the window has room for below the click (it is
    # drawn in the window) is raised as far as needed, and still covers the click.
    at_click = abs(b[1] - cy) <= 6 * scale if b else False
    raised = b and b[1] < cy and b[3] >= cy and b[3] - b[1] >= h * 0.9
    return b if whole and abs(b[0] - cx) <= 6 * scale and (at_click or raised) else None


box = wait_for("the menu at the click", menu_at_click, seconds=30)
print("the menu's box:", box)
# "Round volume" is the third item from the end (Close, a separator, Visit..., Round volume).
item = (cx + 60 * scale, box[1] + menu_height() - 94 * scale)
seen.append(("the click", item, "the menu's height", menu_height()))
xdo("mousemove", str(item[0]), str(item[1]), "click", "1")


def chosen():
    with open(os.path.join(work, "config/vexo/registry/HKEY_CURRENT_USER.reg")) as f:
        settings = f.read()
    seen.append(("settings", settings[-200:]))
    return not menu_shown() and "RoundVolume" in settings


wait_for("a click on its item chooses it", chosen)

# One pixel of the window's drawing to one of the screen: its width on the screen is the width it
# was drawn at, which is the output's scale times its width at one. The window's box is what
# changes on the screen when it goes (both looks late, with the desktop long drawn).
with_window = screen()
mixer.kill()
mixer.wait()
seen = []


def gone_box():
    b = changed_box(with_window, screen())
    seen.append(b)
    return b if b and abs((b[2] - b[0] + 1) - drawn["width"]) <= 8 else None


wait_for("drawn at the output's scale (%d pixels wide)" % drawn["width"], gone_box)

# A compositor with no seat (weston's headless backend has no input): SDL cannot run there, so the
# program takes X11 where there is one and otherwise says why it cannot start.
if scale == 1:
    headless = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-seatless",
                                 "--idle-time=0", "--no-config"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.STDOUT)
    procs.append(headless)
    wait_for("a compositor without a seat answers", lambda: os.path.exists(os.path.join(runtime, "wayland-seatless")))
    alone = dict(menv, WAYLAND_DISPLAY="wayland-seatless")
    alone.pop("DISPLAY", None)
    r = subprocess.run([mixer_bin], env=alone, capture_output=True, text=True, timeout=60)
    if r.returncode != 1 or "offers no seat" not in r.stderr:
        fail("without X11: status %d, %r" % (r.returncode, r.stderr[-500:]))
    print("ok: without X11 it says why it cannot start:", r.stderr.strip().splitlines()[-1])
    os.remove(dump)
    mixer = subprocess.Popen([mixer_bin], env=dict(menv, WAYLAND_DISPLAY="wayland-seatless"),
                             stderr=open(os.path.join(work, "mixer.log"), "wb"))
    procs.append(mixer)
    wait_for("with X11 there, it runs on X11", lambda: tree()["display"] == "x11" and any(
        w["visible"] and w["caption"] == "Volume Mixer" for w in tree()["windows"]), seconds=40)
print("wayland end-to-end: all checks passed")
finish(0)
