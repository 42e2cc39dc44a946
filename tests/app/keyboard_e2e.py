#!/usr/bin/env python3
"""The real program used with the keyboard alone, as someone who cannot use a pointer would: a
private PulseAudio with two programs playing, the mixer on X11 (on $DISPLAY) or, with --wayland, as
a native client of weston on it. Nothing is clicked: the keys reach every control (Tab round the
window), change every kind of value (Space mutes, arrows, Page Up/Down, Home and End move
volumes), open the system menu (Alt+Space), change both settings, close a menu with Escape, and
close the window from the menu. Each step is checked where it lands: the focus in the window's
tree dump, volumes and mutes at the sound server, settings in the settings file.

Usage: keyboard_e2e.py MIXER_BINARY [--wayland]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import available, end_test, make_server, play_tone, poll, print_stacks, spawner  # noqa: E402

wayland = "--wayland" in sys.argv
mixer_binary = [a for a in sys.argv[1:] if not a.startswith("--")][0]
if not available("pulseaudio") or (wayland and not shutil.which("weston")):
    print("skipped: pulseaudio%s is not installed" % (" or weston" if wayland else ""))
    sys.exit(0)

work = tempfile.mkdtemp()
server = make_server("pulseaudio", os.path.join(work, "server"))
dump = os.path.join(work, "tree.json")
settings = os.path.join(work, "config", "vexo", "registry", "HKEY_CURRENT_USER.reg")
children = []
spawn = spawner(children)
mixer = None


def tree():
    with open(dump) as f:
        return json.load(f)


def focus():
    try:
        return tree().get("focus")
    except (OSError, ValueError):
        return None


def menu_shown():
    return any(w["visible"] and w["caption"] == "Popup Menu" for w in tree()["windows"])


def wait_for(what, cond, seconds=15):
    v, last = poll(cond, seconds)
    if v:
        print("ok:", what)
        return v
    print("failed: %s (%s); the focus: %r" % (what, last, focus()), file=sys.stderr)
    try:
        print("windows:", [(w["caption"], w["visible"]) for w in tree()["windows"]], file=sys.stderr)
    except (OSError, ValueError, KeyError):
        pass
    for name in ("mixer.log", "weston.log"):
        p = os.path.join(work, name)
        if os.path.exists(p):
            with open(p, errors="replace") as f:
                print("--- %s\n%s" % (name, f.read()[-3000:]), file=sys.stderr)
    print_stacks(mixer)
    raise AssertionError("timed out: " + what)


def key(*names):
    for n in names:
        subprocess.run(["xdotool", "key", n], check=True)
        time.sleep(0.15)


def stream(name):
    """Volume (percent, channels' average) and mute of a program's stream at the server."""
    for block in server.pactl("list", "sink-inputs").split("\n\n"):
        if 'application.name = "%s"' % name in block:
            vols = [int(t[:-1]) for t in block.split("Volume:", 1)[1].split("\n", 1)[0].split() if t.endswith("%")]
            return sum(vols) / len(vols), "Mute: yes" in block
    return None, None


def sink():
    for block in server.pactl("list", "sinks").split("\n\n"):
        if "Name: null" in block:
            vols = [int(t[:-1]) for t in block.split("Volume:", 1)[1].split("\n", 1)[0].split() if t.endswith("%")]
            return sum(vols) / len(vols), "Mute: yes" in block
    return None, None


def setting(name):
    try:
        with open(settings) as f:
            text = f.read()
    except OSError:
        return None
    for line in text.splitlines():
        if line.startswith('"%s"=' % name):
            return line.split("=", 1)[1]
    return None


try:
    server.start()
    server.pactl("set-sink-volume", "@DEFAULT_SINK@", "50%")
    play_tone(spawn, server.env, "Alpha")
    play_tone(spawn, server.env, "Beta")
    wait_for("two programs play", lambda: stream("Alpha")[0] is not None and stream("Beta")[0] is not None)
    env = dict(server.env, MIXER_TREE_DUMP=dump, XDG_CONFIG_HOME=os.path.join(work, "config"))
    if wayland:
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-keys", XDG_SESSION_TYPE="wayland")
        # Keys repeat in the client after the compositor's delay: on a busy machine a release that
        # comes late would type a second Tab. A person's keyboard, not a loaded test, sets that.
        ini = os.path.join(work, "weston.ini")
        with open(ini, "w") as f:
            f.write("[keyboard]\nrepeat-delay=30000\n")
        spawn(["weston", "--backend=x11-backend.so", "--use-pixman", "--width=1024", "--height=768",
               "--socket=wayland-keys", "--idle-time=0", "--config=" + ini], env,
              stdout=open(os.path.join(work, "weston.log"), "wb"), stderr=subprocess.STDOUT)
        wait_for("weston answers", lambda: os.path.exists(os.path.join(runtime, "wayland-keys")))
        # The X display's keys go to weston's window before the program's window maps, so that
        # weston has the keyboard to give it.
        westons = wait_for("weston's window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "weston"], capture_output=True, text=True).stdout.split())
        subprocess.run(["xdotool", "windowfocus", "--sync", westons[0]], capture_output=True)
    mixer = spawn([mixer_binary], env, stderr=open(os.path.join(work, "mixer.log"), "wb"))
    wait_for("the window shown", lambda: any(w["visible"] and w["caption"] == "Volume Mixer"
                                             for w in tree()["windows"]), seconds=40)
    if wayland:
        wait_for("on Wayland", lambda: tree()["display"] == "wayland")
        # The X display gives its keys to weston's window (the window of the X server's focus);
        # weston gives them to the window it shows last.
        wid = wait_for("weston's window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "weston"], capture_output=True, text=True).stdout.split())
        subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]], capture_output=True)
    else:
        wid = wait_for("the X window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "Volume Mixer"], capture_output=True, text=True).stdout.split())
        subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]], capture_output=True)
    # The pointer rests out of the way (a menu opening under it would take its place as a hover);
    # an X server with no window moves no pointer, so this waits for the window.
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    # The rows as they stay: on a busy machine a row can be built again while the first news of its
    # program come in (the focus then moves on, as it should, and the walk below would miss it).
    rows = []

    def rows_settled():
        names = sorted(re.findall(r'"(VolumeSlider_\d+)"', json.dumps(tree())))
        if not rows or rows[0][1] != names:
            rows[:] = [(time.time(), names)]  # since when they are as they are
        return len(names) == 2 and time.time() - rows[0][0] >= 2

    wait_for("the rows shown, and built no more", rows_settled, seconds=30)

    # Tab goes round every control: the output's mute, slider and name (which opens the list of
    # outputs), each row's mute and slider.
    # The rows in the order the window shows them (the first program the server told of first:
    # on a busy machine that may be either).
    def focused_window():
        # Given again while the window has not the keys yet (a busy machine's focus can come late).
        if focus() is None:
            subprocess.run(["xdotool", "windowfocus", wid[0]], capture_output=True)
            time.sleep(0.5)
        return focus() == "Mute Null Output"

    wait_for("the focus starts on the output's mute button", focused_window, seconds=40)
    key("Tab")
    wait_for("Tab to the output's slider", lambda: focus() == "Volume Null Output")
    key("Tab")
    wait_for("Tab to the output's name", lambda: focus() == "Null Output")
    key("Tab")
    first = wait_for("Tab to the first row's mute button", lambda: focus() in ("Mute Alpha", "Mute Beta") and focus())
    programs = ["Alpha", "Beta"] if first == "Mute Alpha" else ["Beta", "Alpha"]

    def shown_order(controls, out):
        for c in controls:
            if c["name"].startswith("VolumeName_"):
                out.append((c["bounds"]["top"], c.get("text", "")))
            shown_order(c["children"], out)
        return [name for _, name in sorted(out)]

    main = next(w for w in tree()["windows"] if w["visible"] and w["caption"] == "Volume Mixer")
    assert shown_order(main["controls"], []) == programs, "Tab goes through the rows as they are shown"
    ring = ["Mute Null Output", "Volume Null Output", "Null Output"] + \
        ["%s %s" % (k, p) for p in programs for k in ("Mute", "Volume")]
    for i in range(4, 8):
        key("Tab")
        wait_for("Tab to %s" % ring[i % 7], lambda: focus() == ring[i % 7])
    key("shift+Tab")
    wait_for("Shift+Tab back to %s" % ring[-1], lambda: focus() == ring[-1])

    def tab_to(name):
        for _ in range(7):
            if focus() == name:
                break
            was = focus()
            key("Tab")
            wait_for("Tab on from %s" % was, lambda: focus() != was)
        wait_for("on %s" % name, lambda: focus() == name)

    # The output: its slider by Page Down, its mute by Space.
    tab_to("Volume Null Output")
    key("Page_Down")
    wait_for("Page Down: the output at 40 %", lambda: abs(sink()[0] - 40) <= 1)
    key("shift+Tab", "space")
    wait_for("Space mutes the output", lambda: sink()[1] is True)
    key("space")
    wait_for("Space again unmutes it", lambda: sink()[1] is False)

    # A row: Space mutes; Home takes it to zero (which mutes), End to full, Page Down and Left
    # step down.
    tab_to("Mute Alpha")
    key("space")
    wait_for("Space mutes Alpha", lambda: stream("Alpha")[1] is True)
    key("space", "Tab")
    wait_for("Space unmutes Alpha; Tab to its slider", lambda: stream("Alpha")[1] is False and focus() == "Volume Alpha")
    key("Home")
    wait_for("Home: Alpha at 0 and muted", lambda: stream("Alpha") == (0, True))
    key("End")
    wait_for("End: Alpha at 100 and unmuted", lambda: stream("Alpha") == (100, False))
    key("Page_Down", "Left")
    wait_for("Page Down and Left: Alpha at 88", lambda: abs(stream("Alpha")[0] - 88) <= 1)
    tab_to("Volume Beta")
    key("Page_Up")
    wait_for("Beta's slider: Page Up at full stays at 100", lambda: stream("Beta")[0] == 100)
    key("Left")
    wait_for("Left: Beta at 98", lambda: abs(stream("Beta")[0] - 98) <= 1)

    # The system menu: Alt+Space opens it, Escape closes it; from no highlight Up starts at the
    # end (Close, then the web site, then "Round volume", then "Show Duplicate Channels").
    key("alt+space")
    wait_for("Alt+Space opens the system menu", menu_shown)
    key("Escape")
    wait_for("Escape closes it, the focus where it was", lambda: not menu_shown() and focus() == "Volume Beta")
    key("alt+space")
    wait_for("the menu again", menu_shown)
    key("Up", "Up", "Up", "Return")
    wait_for("Round volume chosen by keys and stored", lambda: not menu_shown() and setting("RoundVolume") == "dword:00000001")
    key("alt+space")
    wait_for("the menu again", menu_shown)
    key("Up", "Up", "Up", "Up", "Return")
    wait_for("Show Duplicate Channels chosen by keys and stored",
             lambda: not menu_shown() and setting("ShowDuplicateChannels") == "dword:00000001")
    wait_for("the focus still in the window after the rows were built again", lambda: focus() in ring)

    # Close, from the menu.
    key("alt+space")
    wait_for("the menu again", menu_shown)
    key("Up", "Return")
    wait_for("Close in the menu ends the program", lambda: mixer.poll() is not None)
    with open(os.path.join(work, "mixer.log"), errors="replace") as f:
        log = f.read()
    # Under ThreadSanitizer a clean exit that unloads Mesa's software renderer (which the sanitizer's
    # suppressions name) ends with its exit code and that note alone; any report of a race fails.
    mesa_unloaded = mixer.returncode == 66 and "is unloaded" in log and "WARNING: ThreadSanitizer" not in log
    if mixer.returncode != 0 and not mesa_unloaded:
        print(log[-6000:], file=sys.stderr)
        raise AssertionError("the program ended with %d" % mixer.returncode)
    print("keyboard end-to-end%s: all checks passed" % (" on Wayland" if wayland else ""))
finally:
    end_test(children, server, work)
