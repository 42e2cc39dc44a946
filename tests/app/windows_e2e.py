#!/usr/bin/env python3
"""The Windows program under Wine on the X display ($DISPLAY, a virtual one in the tests), end to
end as a user would use it, with Wine's audio on a private PulseAudio: the window opens titled
"Volume Mixer" with the output row named after Wine's default device; the title bar drags the
window; Tab moves the focus round the window; Alt+Space and a right click on the title bar open the
themed system menu, and Escape or a click on the title bar closes it, C in it closes the window; a setting chosen from the menu with the keys lands in
Wine's registry and is read back at the next start; a drag on the output's slider, whose writes
Wine refuses, raises one error box and no more; dark mode written into Wine's registry with
`reg add` turns the running window dark. Rows need the session list, which Wine lacks: none shows.

Runs in the Wine prefix of $WINEPREFIX (scripts/build-windows makes it).
Usage: windows_e2e.py WINE PROGRAM"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import Screen, available, end_test, make_server, poll, spawner  # noqa: E402

wine, program = sys.argv[1:3]
if not available("pulseaudio"):
    print("skipped: pulseaudio is not installed")
    sys.exit(0)
if not os.environ.get("WINEPREFIX"):
    sys.exit("WINEPREFIX is not set")

work = tempfile.mkdtemp()
server = make_server("pulseaudio", os.path.join(work, "server"))
dump = os.path.join(work, "tree.json")
children = []
spawn = spawner(children)
mixer = None
SETTINGS = r"HKCU\Software\MarwenSoft"
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"


def tree():
    with open(dump) as f:
        return json.load(f)


def main_window():
    return next(w for w in tree()["windows"] if w["caption"] == "Volume Mixer" and w["visible"])


def control(name):
    """The control of that name in the main window's tree."""
    stack = [main_window()]
    while stack:
        n = stack.pop()
        if n.get("name") == name:
            return n
        stack += n.get("controls", []) + n.get("children", [])
    return None


def menu_shown():
    return any(w["visible"] and w["caption"] == "Popup Menu" for w in tree()["windows"])


def wait_for(what, cond, seconds=20):
    v, last = poll(cond, seconds)
    if v:
        print("ok:", what)
        return v
    try:
        print("windows:", [(w["caption"], w["visible"], w["bounds"]) for w in tree()["windows"]], file=sys.stderr)
    except (OSError, ValueError, KeyError):
        pass
    log = os.path.join(work, "mixer.log")
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            print("--- mixer.log\n" + f.read()[-3000:], file=sys.stderr)
    raise AssertionError("timed out: %s (%s)" % (what, last))


def reg(*args, check=True):
    r = subprocess.run([wine, "reg", *args], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError("reg %s: %s" % (" ".join(args), r.stdout + r.stderr))
    return r.stdout.replace("\r", "")


def setting(name):
    for line in reg("query", SETTINGS, "/v", name, check=False).splitlines():
        parts = line.split()
        if parts and parts[0] == name:
            return parts[-1]
    return None


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def rest_pointer(w):
    """The pointer in the window's bottom right corner: on the window (which keeps the keys with no
    window manager) but under no item of the system menu, so that its keys count from the end."""
    b = w["bounds"]
    xdo("mousemove", str(b["left"] + b["width"] - 20), str(b["top"] + b["height"] - 10))


def key(*names):
    for n in names:
        xdo("key", n)
        time.sleep(0.2)


def start():
    global mixer
    if os.path.exists(dump):
        os.remove(dump)
    env = dict(os.environ, PULSE_SERVER=server.env["PULSE_SERVER"], MIXER_TREE_DUMP="Z:" + dump.replace("/", "\\"))
    mixer = spawn([wine, program], env, stdout=open(os.path.join(work, "mixer.log"), "ab"), stderr=subprocess.STDOUT)
    return wait_for("the window \"Volume Mixer\" is shown", main_window, 60)


def focus_window(w):
    """A click on the empty list: the window takes the keyboard (there is no window manager)."""
    b = w["bounds"]
    xdo("mousemove", str(b["left"] + b["width"] // 2), str(b["top"] + b["height"] - 60), "click", "1")
    time.sleep(0.3)


def luminance(w):
    """The window's ground below its rows, as the screen shows it."""
    b = w["bounds"]
    px = screen.grab(b["left"] + b["width"] // 2, b["top"] + b["height"] - 60, 1, 1)
    return (px[0] + px[1] + px[2]) // 3 if len(px) >= 3 else -1


try:
    server.start()
    screen = Screen()
    reg("delete", SETTINGS, "/f", check=False)
    reg("add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "1", "/f")
    w = start()
    name = wait_for("the output row names Wine's default device", lambda: control("FXTextBox3")["text"])
    print("   output row:", repr(name))
    assert name.startswith("PulseAudio"), name

    # The title bar drags the window.
    b = w["bounds"]
    x, y = b["left"] + 150, b["top"] + 15
    xdo("mousemove", str(x), str(y), "mousedown", "1")
    for step in range(1, 6):
        xdo("mousemove", str(x + 12 * step), str(y + 8 * step))
        time.sleep(0.05)
    xdo("mouseup", "1")
    w = wait_for("the title bar dragged the window by (60, 40)", lambda: (lambda m: m if (
        m["bounds"]["left"], m["bounds"]["top"]) == (b["left"] + 60, b["top"] + 40) else None)(main_window()))

    # The keyboard: Tab goes round the window's controls and back to the first.
    focus_window(w)
    first = wait_for("the focus is in the window", lambda: tree().get("focus"))
    seen = [first]
    for _ in range(8):
        key("Tab")
        f = wait_for("Tab moved the focus", lambda: (lambda v: v if v and v != seen[-1] else None)(tree().get("focus")), 5)
        if f == first:
            break
        seen.append(f)
    print("   tab order:", seen)
    assert f == first and len(seen) >= 2, seen

    # The system menu from the keys and from the title bar, closed with Escape.
    key("alt+space")
    wait_for("Alt+Space opened the system menu", menu_shown)
    key("Escape")
    wait_for("Escape closed it", lambda: not menu_shown())
    xdo("mousemove", str(w["bounds"]["left"] + 150), str(w["bounds"]["top"] + 15), "click", "3")
    wait_for("a right click on the title bar opened it", menu_shown)
    key("Escape")
    wait_for("Escape closed it", lambda: not menu_shown())
    key("alt+space")
    wait_for("the system menu is open", menu_shown)
    xdo("mousemove", str(w["bounds"]["left"] + w["bounds"]["width"] - 80), str(w["bounds"]["top"] + 15), "click", "1")
    wait_for("a click on the title bar beside it closed it", lambda: not menu_shown())

    # A setting from the menu by the keys (from the bottom: Close, Visit…, Round volume).
    assert setting("RoundVolume") is None
    rest_pointer(w)
    key("alt+space")
    wait_for("the system menu is open", menu_shown)
    key("Up", "Up", "Up", "Return")
    wait_for("Round volume is in Wine's registry", lambda: setting("RoundVolume") == "0x1")

    # Wine refuses writes to the output's volume: a drag on its slider raises one error box saying
    # so; once it is closed, the pointer moves on without raising more, and the slider shows the
    # level the system kept.
    def boxes():
        return [w for w in tree()["windows"] if w["visible"] and w["class"] == "TForm" and w["caption"] == "Volume Mixer"]

    level = control("FXSlider1")
    sb = level["bounds"]
    y = sb["top"] + sb["height"] // 2
    xdo("mousemove", str(sb["left"] + sb["width"] - 20), str(y), "mousedown", "1")
    for step in range(1, 6):
        xdo("mousemove", str(sb["left"] + sb["width"] - 20 - 25 * step), str(y))
        time.sleep(0.1)
    xdo("mouseup", "1")
    box = wait_for("one error box", lambda: (lambda b: b[0] if len(b) == 1 else None)(boxes()))
    said = json.dumps(box)
    print("   the box says:", said[said.find("System Error"):said.find(")", said.find("System Error")) + 1])
    assert "Not implemented" in said, said
    key("Return")
    wait_for("the box closed", lambda: not boxes())
    for step in range(8):
        xdo("mousemove", str(sb["left"] + 30 + 30 * step), str(y + (step % 2) * 10))
        time.sleep(0.15)
    time.sleep(1)
    assert not boxes(), "another error box after the drag ended"
    print("ok: no more boxes as the pointer moves on")

    # Dark mode written into the registry turns the running window dark.
    light = luminance(main_window())
    reg("add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f")
    dark = wait_for("the running window turned dark", lambda: (lambda v: v if 0 <= v < 80 else None)(
        luminance(main_window())), 10)
    print("   the window's ground: %d light, %d dark" % (light, dark))
    assert light > 200, light

    # The menu's access keys: C is Close, and the program ends.
    focus_window(main_window())
    key("alt+space")
    wait_for("the system menu is open", menu_shown)
    key("c")
    wait_for("C in the system menu closed the window and the program ended", lambda: mixer.poll() is not None)

    # The next start reads both: dark from the first frame, and Round volume on (chosen again, it
    # goes off).
    w = start()
    wait_for("dark from the start", lambda: (lambda v: v if 0 <= v < 80 else None)(luminance(main_window())))
    focus_window(w)
    rest_pointer(w)
    key("alt+space")
    wait_for("the system menu is open", menu_shown)
    key("Up", "Up", "Up", "Return")
    wait_for("Round volume was read at the start: chosen again it is off", lambda: setting("RoundVolume") == "0x0")
    print("PASS")
finally:
    reg("add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "1", "/f")
    end_test(children, server, work)
