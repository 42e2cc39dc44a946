#!/usr/bin/env python3
"""The contrast of what the window draws, measured from its pixels on the screen: the real program
(a private PulseAudio, one program playing, both volumes at half) in light and dark, without and
with the desktop's high-contrast preference (as the system keeps it in the settings), the output's
slider focused by Tab. From each screenshot, against the panel the controls stand on: the output's
name (text), the slider's filled part (the accent), its empty track, the focus outline and the
mute button's glyph; and the system menu's item reached by the keys, against the menu. With high
contrast every text reaches 4.5:1 and every other part 3:1; the keys' highlight reaches 3:1 always.

Usage: contrast_e2e.py MIXER_BINARY [SCREENSHOT_FOLDER]"""
import json
import os
from collections import Counter
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import available, end_test, make_server, poll, spawner  # noqa: E402

mixer_binary = sys.argv[1]
shots = sys.argv[2] if len(sys.argv) > 2 else None
if not available("pulseaudio"):
    print("skipped: pulseaudio is not installed")
    sys.exit(0)

work = tempfile.mkdtemp()
server = make_server("pulseaudio", os.path.join(work, "server"))
children = []
spawn = spawner(children)


def wait_for(what, cond, seconds=20):
    v, last = poll(cond, seconds)
    if not v:
        raise AssertionError("timed out: %s (%s)" % (what, last))
    return v


def luminance(rgb):
    def lin(v):
        s = v / 255.0
        return s / 12.92 if s <= 0.03928 else ((s + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def screen():
    w, h = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return int(w), raw


def pixels(shot, box):
    w, raw = shot
    left, top, right, bottom = box
    for y in range(top, bottom):
        for x in range(left, right):
            i = (y * w + x) * 3
            yield raw[i], raw[i + 1], raw[i + 2]


def strongest(shot, box, ground):
    """The colour in the box that stands out most from the ground, and its ratio."""
    best = max(set(pixels(shot, box)), key=lambda p: ratio(p, ground))
    return best, ratio(best, ground)


def find(controls, name):
    for c in controls:
        if c["name"] == name:
            return c
        hit = find(c["children"], name)
        if hit:
            return hit
    return None


def box_of(c, inset=0):
    b = c["bounds"]
    return b["left"] + inset, b["top"] + inset, b["left"] + b["width"] - inset, b["top"] + b["height"] - inset


results = []
try:
    server.start()
    server.pactl("set-sink-volume", "@DEFAULT_SINK@", "50%")
    sox = spawn(["sox", "-q", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-", "synth",
                 "3600", "sine", "440", "vol", "0.05"], server.env, stdout=subprocess.PIPE)
    spawn(["pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=Alpha",
           "--property=application.name=Alpha", "--volume=32768"], server.env, stdin=sox.stdout, stderr=subprocess.DEVNULL)
    for dark in (False, True):
        for high in (False, True):
            label = "%s%s" % ("dark" if dark else "light", ", high contrast" if high else "")
            config = os.path.join(work, label.replace(", ", "-").replace(" ", "-"))
            hive = os.path.join(config, "vexo", "registry")
            os.makedirs(hive)
            with open(os.path.join(hive, "HKEY_CURRENT_USER.reg"), "w") as f:
                f.write("Windows Registry Editor Version 5.00\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize]\n"
                        "\"AppsUseLightTheme\"=dword:%08x\n\n"
                        "[HKEY_CURRENT_USER\\Control Panel\\Accessibility\\HighContrast]\n"
                        "\"Flags\"=\"%s\"\n" % (0 if dark else 1, "127" if high else "126"))
            dump = os.path.join(config, "tree.json")
            env = dict(server.env, XDG_CONFIG_HOME=config, MIXER_TREE_DUMP=dump)
            mixer = spawn([mixer_binary], env, stderr=open(os.path.join(work, "mixer.log"), "ab"))

            def tree():
                with open(dump) as f:
                    return json.load(f)

            def main():
                return next(w for w in tree()["windows"] if w["visible"] and w["caption"] == "Volume Mixer")

            wait_for("the window with Alpha's row", lambda: "VolumeSlider_" in json.dumps(main()))
            wid = wait_for("the X window", lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "Volume Mixer"], capture_output=True,
                text=True).stdout.split())[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
            subprocess.run(["xdotool", "key", "Tab"], check=True)
            wait_for("the output's slider focused", lambda: tree().get("focus", "").startswith("Volume"))
            time.sleep(1.5)  # the fades of the focus line and of the new row end
            shot = screen()
            controls = main()["controls"]
            panel = find(controls, "FXPanel5")
            ground = Counter(pixels(shot, box_of(panel))).most_common(1)[0][0]  # what the panel is filled with
            slider = find(controls, "FXSlider1")
            sl, st, sr, sb = box_of(slider)
            mid = (st + sb) // 2
            width = sr - sl
            parts = {
                "text (the output's name)": strongest(shot, box_of(find(controls, "FXTextBox3")), ground),
                "filled track (accent)": strongest(shot, (sl + width // 10, mid - 1, sl + width // 10 + 4, mid + 2),
                                                   ground),
                "empty track": strongest(shot, (sr - width // 8, mid - 1, sr - width // 8 + 4, mid + 2), ground),
                "focus outline": strongest(shot, (sl + width // 3, st, sl + width // 3 + 4, st + 3), ground),
                "mute button's glyph": strongest(shot, box_of(find(controls, "FXButton1"), 8), ground),
            }
            print("-- %s: the panel %02x%02x%02x" % ((label,) + ground))
            for what, (colour, r) in parts.items():
                print("   %-26s %02x%02x%02x  %5.2f:1" % ((what,) + colour + (r,)))
                results.append((label, what, r))
            if shots:
                wb = main()["bounds"]
                name = "high-contrast-%s.png" % ("dark" if dark else "light") if high else None
                if name:
                    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (
                        wb["width"], wb["height"], wb["left"], wb["top"]), os.path.join(shots, name)], check=True)
            if not high:
                # The system menu's item reached by the keys (Up from none: "Close", the last).
                subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
                subprocess.run(["xdotool", "key", "alt+space"], check=True)
                def menu():
                    return next(w for w in tree()["windows"] if w["visible"] and w["caption"] == "Popup Menu")

                wait_for("the system menu", menu)
                subprocess.run(["xdotool", "key", "Up"], check=True)
                # Drawn whole: its opening animation over (its height holds), two looks alike.
                looks = []

                def still():
                    time.sleep(0.3)
                    mb = menu()["bounds"]
                    looks.append((mb, list(pixels(screen(), (mb["left"], mb["top"], mb["left"] + mb["width"],
                                                             mb["top"] + mb["height"])))))
                    return len(looks) > 1 and looks[-1] == looks[-2] and mb["height"] > 200

                wait_for("the menu drawn whole", still)
                mb = menu()["bounds"]
                box = (mb["left"], mb["top"], mb["left"] + mb["width"], mb["top"] + mb["height"])
                shot = screen()
                menu_ground = Counter(pixels(shot, box)).most_common(1)[0][0]
                # The highlight's left edge, beside the item's text: the outline alone.
                middle = box[3] - 5 - 17
                colour, r = strongest(shot, (box[0] + 9, middle - 3, box[0] + 13, middle + 3), menu_ground)
                print("   %-26s %02x%02x%02x  %5.2f:1 (the menu %02x%02x%02x)" % (
                    ("keyboard highlight in menu",) + colour + (r,) + menu_ground))
                results.append((label, "keyboard highlight in menu", r))
                if shots:
                    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (
                        mb["width"] + 20, mb["height"] + 20, mb["left"] - 10, mb["top"] - 10),
                        os.path.join(shots, "system-menu-keyboard-%s.png" % ("dark" if dark else "light"))], check=True)
                subprocess.run(["xdotool", "key", "Escape"], check=True)
            mixer.terminate()
            mixer.wait(timeout=20)
            children.remove(mixer)
    failed = [(label, what, r) for label, what, r in results
              if ("high contrast" in label or what.startswith("keyboard")) and r < (4.5 if what.startswith("text") else 3.0)]
    assert not failed, "below the high-contrast minimum: %s" % failed
    print("contrast end-to-end: every part of the high-contrast window reaches its minimum")
finally:
    end_test(children, server, work)
