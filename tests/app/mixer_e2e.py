#!/usr/bin/env python3
"""The real program in a window on $DISPLAY against the PulseAudio in $PULSE_SERVER (private):
rows come and go with streams, a slider drag reaches the stream, changes made elsewhere reach the
sliders and mute buttons, and the two settings survive a restart.

Usage: mixer_e2e.py MIXER_BINARY TONE_CLIENT_BINARY"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

MIXER, TONE_CLIENT = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp()
dump = os.path.join(work, "tree.json")
env = dict(os.environ, MIXER_TREE_DUMP=dump, XDG_CONFIG_HOME=os.path.join(work, "config"))
children = []


def spawn(args, **kw):
    p = subprocess.Popen(args, **kw)
    children.append(p)
    return p


def tone(name):
    """An endless quiet tone played by one process as application `name`."""
    sox = subprocess.Popen(["sox", "-q", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-",
                            "synth", "3600", "sine", "440", "vol", "0.05"], stdout=subprocess.PIPE)
    children.append(sox)
    return spawn(["pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=" + name,
                  "--property=application.name=" + name], stdin=sox.stdout)


def pactl(*args):
    return subprocess.run(["pactl", *args], check=True, capture_output=True, text=True).stdout


def sink_inputs():
    return json.loads(pactl("-f", "json", "list", "sink-inputs"))


def stream_of(name):
    for s in sink_inputs():
        if s["properties"].get("application.name") == name:
            return s
    raise AssertionError("no stream of " + name)


def percent(stream):  # average channel volume in percent of normal
    vols = [int(v["value"]) for v in stream["volume"].values()]
    return sum(vols) / len(vols) / 65536 * 100


def tree():
    try:
        with open(dump) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def walk(controls):
    for c in controls:
        yield c
        yield from walk(c["children"])


def control(name):
    d = tree()
    if not d or not d["windows"]:
        return None
    for c in walk(d["windows"][0]["controls"]):
        if c["name"] == name:
            return c
    return None


def rows():
    """Session rows top to bottom: (name, slider, mute button, playing indicator)."""
    d = tree()
    if not d or not d["windows"]:
        return []
    box = next((c for c in walk(d["windows"][0]["controls"]) if c["name"] == "FXScrollBox1"), None)
    out = []
    for r in box["children"] if box else []:
        if not r["name"].startswith("SoundLeveler_"):
            continue
        parts = {c["name"].split("_")[0]: c for c in r["children"]}
        out.append((r["bounds"]["top"], parts["VolumeName"]["text"], parts["VolumeSlider"], parts["VolumeMute"],
                    parts["VolumePlay"]))
    return [r[1:] for r in sorted(out, key=lambda r: r[0])]


def row(name):
    return next((r for r in rows() if r[0] == name), None)


def wait_for(what, cond, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if cond():
                print("ok:", what)
                return
        except (KeyError, TypeError, OSError, AssertionError, subprocess.CalledProcessError):
            pass
        time.sleep(0.1)
    print("timed out:", what, file=sys.stderr)
    print(json.dumps([r[0] for r in rows()]), file=sys.stderr)
    raise SystemExit(1)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def drag(slider, fraction):
    """Press on the slider's knob area at its left end and drag to `fraction` of its width."""
    b = slider["bounds"]
    y = b["top"] + b["height"] // 2
    x0 = b["left"] + b["width"] // 2
    x1 = b["left"] + int(b["width"] * fraction)
    xdo("mousemove", str(x0), str(y), "mousedown", "1")
    for i in range(1, 6):
        xdo("mousemove", str(x0 + (x1 - x0) * i // 5), str(y))
        time.sleep(0.03)
    xdo("mouseup", "1")


def system_menu_command(ups):
    """Opens the system menu with Alt+Space and picks the item `ups` places above the end."""
    wid = subprocess.run(["xdotool", "search", "--sync", "--name", "Volume Mixer"], capture_output=True,
                         text=True).stdout.split()[0]
    xdo("windowfocus", "--sync", wid)  # no window manager under Xvfb: focus directly
    xdo("mousemove", "0", "0")  # no item under the pointer: the keys count from the end
    xdo("key", "alt+space")
    if os.environ.get("E2E_DEBUG"): time.sleep(0.5); subprocess.run(["import", "-window", "root", "/tmp/menu.png"])
    time.sleep(0.4)
    for _ in range(ups):
        xdo("key", "Up")
        time.sleep(0.05)
    xdo("key", "Return")


mixer = None


def start_mixer():
    global mixer
    if os.path.exists(dump):
        os.remove(dump)
    mixer = spawn([MIXER], env=env)
    wait_for("window shown", lambda: tree()["windows"][0]["visible"])


def stop_mixer():
    mixer.send_signal(signal.SIGTERM)
    mixer.wait(timeout=10)


try:
    tone("Alpha")
    tone("Beta")
    wait_for("two streams", lambda: len(sink_inputs()) == 2)
    start_mixer()
    wait_for("a row per stream", lambda: sorted(r[0] for r in rows()) == ["Alpha", "Beta"])

    gamma = tone("Gamma")
    wait_for("a new stream's row at the bottom", lambda: [r[0] for r in rows()][-1] == "Gamma")
    gamma.kill()
    wait_for("its row gone when it ends", lambda: [r[0] for r in rows()] == ["Alpha", "Beta"]
             or sorted(r[0] for r in rows()) == ["Alpha", "Beta"])

    # Let the new rows finish sliding in before aiming at them.
    time.sleep(0.5)
    drag(row("Alpha")[1], 0.3)
    wait_for("the drag reaches the stream", lambda: abs(percent(stream_of("Alpha")) - row("Alpha")[1]["position"] / 10000) < 0.6
             and row("Alpha")[1]["position"] < 900000)
    print("  Alpha: slider %d, pactl %.2f%%" % (row("Alpha")[1]["position"], percent(stream_of("Alpha"))))

    pactl("set-sink-input-volume", str(stream_of("Beta")["index"]), "40%")
    wait_for("pactl moves the row's slider", lambda: abs(row("Beta")[1]["position"] - 400000) <= 100)
    pactl("set-sink-input-mute", str(stream_of("Beta")["index"]), "1")
    wait_for("and its mute button", lambda: row("Beta")[2]["stateEnabled"])

    pactl("set-sink-volume", "null", "30%")
    wait_for("the output slider follows the sink", lambda: abs(control("FXSlider1")["position"] - 300000) <= 100)
    pactl("set-sink-mute", "null", "1")
    wait_for("the output mute follows the sink", lambda: control("FXButton1")["stateEnabled"])
    pactl("set-sink-mute", "null", "0")
    wait_for("and unmute", lambda: not control("FXButton1")["stateEnabled"])

    # Both settings on through the system menu, then a restart.
    system_menu_command(3)  # Round volume
    wait_for("Round volume saved", lambda: "RoundVolume" in open(
        os.path.join(work, "config/vexo/registry/HKEY_CURRENT_USER.reg")).read())
    system_menu_command(4)  # Show Duplicate Channels
    wait_for("Show Duplicate Channels saved", lambda: '"ShowDuplicateChannels"=dword:00000001' in open(
        os.path.join(work, "config/vexo/registry/HKEY_CURRENT_USER.reg")).read())
    stop_mixer()

    two = spawn([TONE_CLIENT], stdin=subprocess.PIPE)  # one process, two streams
    wait_for("two more streams", lambda: len(sink_inputs()) == 4)
    start_mixer()
    wait_for("duplicate channels shown after the restart",
             lambda: sorted(r[0] for r in rows()) == ["Alpha", "Beta", "tone-client", "tone-client"])
    time.sleep(0.5)
    drag(row("Alpha")[1], 0.55)
    wait_for("volume rounded to whole percent after the restart",
             lambda: abs(percent(stream_of("Alpha")) - round(percent(stream_of("Alpha")))) < 0.01
             and abs(percent(stream_of("Alpha")) - 55) < 5)
    print("  Alpha: slider %d, pactl %.3f%%" % (row("Alpha")[1]["position"], percent(stream_of("Alpha"))))
    stop_mixer()
    print("end-to-end: all checks passed")
finally:
    for c in reversed(children):
        if c.poll() is None:
            c.kill()
            c.wait()
    subprocess.run(["rm", "-rf", work])
