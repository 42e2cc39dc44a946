#!/usr/bin/env python3
"""Row icons as the desktop shows them, in the real program on $DISPLAY with a private PulseAudio:
the icon theme named by the display's settings manager (xsettingsd publishing Net/IconThemeName),
a child theme inheriting hicolor; a stream naming an icon of that theme, and a real player
(paplay) naming no icon and no name of its own, with a desktop entry in the user's data folder:
its row takes the entry's name and icon. The icons are checked on the screen.

Usage: icon_theme_e2e.py MIXER_BINARY"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import available, end_test, make_server  # noqa: E402

mixer_binary = sys.argv[1]
if not available("pulseaudio") or not shutil.which("xsettingsd") or not shutil.which("convert"):
    print("skipped: pulseaudio, xsettingsd or imagemagick is missing")
    sys.exit(0)

work = tempfile.mkdtemp()
server = make_server("pulseaudio", os.path.join(work, "server"))
data = os.path.join(work, "data")
dump = os.path.join(work, "tree.json")
children = []
seen = []  # colours read, for the failure report


def spawn(args, **kw):
    p = subprocess.Popen(args, **kw)
    children.append(p)
    return p


def theme_icon(theme, name, colour):
    d = os.path.join(data, "icons", theme, "48x48", "apps")
    os.makedirs(d, exist_ok=True)
    subprocess.run(["convert", "-size", "48x48", "xc:" + colour, os.path.join(d, name + ".png")], check=True)


def rows():
    try:
        with open(dump) as f:
            d = json.load(f)
    except (OSError, ValueError):
        return {}
    w = next((w for w in d["windows"] if w["name"] == "SoundVolume"), None)

    def walk(cs):
        for c in cs:
            yield c
            yield from walk(c["children"])
    out = {}
    for r in (c for c in walk(w["controls"] if w else []) if c["name"].startswith("SoundLeveler_")):
        parts = {c["name"].split("_")[0]: c for c in r["children"]}
        out[parts["VolumeName"]["text"]] = parts["VolumeIcon"]
    return out


def colour_at(x, y):
    shot = os.path.join(work, "shot.png")
    subprocess.run(["import", "-window", "root", shot], check=True)
    out = subprocess.run(["convert", shot, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"], capture_output=True,
                         text=True, check=True).stdout.strip()
    seen.append(out[:6].upper())
    return seen[-1]


def wait_for(what, cond, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            print("ok: %s" % what)
            return
        time.sleep(0.1)
    raise AssertionError("timed out: %s (rows: %s, colours seen: %s)" % (what, list(rows()), seen[-3:]))


try:
    # A child theme over hicolor; the user's theme is named by the display's settings manager.
    os.makedirs(os.path.join(data, "icons", "Child"))
    with open(os.path.join(data, "icons", "Child", "index.theme"), "w") as f:
        f.write("[Icon Theme]\nName=Child\nInherits=hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n")
    theme_icon("Child", "test-stream-icon", "#FF00FF")
    theme_icon("Child", "test-player-icon", "#00FFFF")
    theme_icon("hicolor", "test-stream-icon", "#FFFF00")  # what the theme's own icon hides
    os.makedirs(os.path.join(data, "applications"))
    with open(os.path.join(data, "applications", "test-sound-player.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test Sound Player\nExec=paplay %F\nIcon=test-player-icon\n")
    conf = os.path.join(work, "xsettingsd.conf")
    with open(conf, "w") as f:
        f.write('Net/IconThemeName "Child"\n')
    spawn(["xsettingsd", "-c", conf], stderr=subprocess.DEVNULL)
    time.sleep(0.5)

    server.start()
    wav = os.path.join(work, "tone.wav")
    subprocess.run(["sox", "-q", "-n", "-r", "8000", "-c", "1", wav, "synth", "60", "sine", "440", "vol", "0.05"], check=True)
    spawn(["paplay", wav], env=server.env)
    sox = spawn(["sox", "-q", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-", "synth", "60",
                 "sine", "440", "vol", "0.05"], stdout=subprocess.PIPE)
    spawn(["pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=Themed",
           "--property=application.name=Themed", "--property=application.icon_name=test-stream-icon"],
          env=server.env, stdin=sox.stdout, stderr=subprocess.DEVNULL)

    env = dict(server.env, XDG_DATA_HOME=data, XDG_CONFIG_HOME=os.path.join(work, "config"), MIXER_TREE_DUMP=dump)
    env.pop("MIXER_ICON_THEME", None)
    spawn([mixer_binary], env=env, stderr=open(os.path.join(work, "mixer.log"), "ab"))
    wait_for("a row for the stream and one named after the player's desktop entry",
             lambda: set(rows()) == {"Themed", "Test Sound Player"})

    def centre(name):
        b = rows()[name]["bounds"]
        return b["left"] + b["width"] // 2, b["top"] + b["height"] // 2

    wait_for("the stream's icon from the theme the settings manager names (not hicolor's)",
             lambda: colour_at(*centre("Themed")) == "FF00FF")
    wait_for("the player's icon from its desktop entry", lambda: colour_at(*centre("Test Sound Player")) == "00FFFF")
    print("icon theme end-to-end: all checks passed")
finally:
    end_test(children, server, work)
