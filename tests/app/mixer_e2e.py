#!/usr/bin/env python3
"""The real program in a window on $DISPLAY against a private sound server of its own (PulseAudio,
or PipeWire with its PulseAudio server): rows come and go with real programs' streams, a program's
streams share one row, drags and clicks reach the server, changes made elsewhere reach the sliders
and mute buttons, the window follows the default output, the two settings survive a restart, and
the server killed and started again (also before the window) is followed with no error shown.

Usage: mixer_e2e.py [--server pulseaudio|pipewire] MIXER_BINARY TONE_CLIENT_BINARY"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import Screen, available, end_test, make_server  # noqa: E402
from sound_server import print_stacks as shared_print_stacks  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--server", default="pulseaudio", choices=["pulseaudio", "pipewire"])
parser.add_argument("--pipewire-client", default="", help="a native PipeWire client (tests/audio/pipewire_client)")
parser.add_argument("mixer")
parser.add_argument("tone_client")
opts = parser.parse_args()
if not available(opts.server):
    print("skipped: %s is not installed" % opts.server)
    sys.exit(0)

work = tempfile.mkdtemp()
dump = os.path.join(work, "tree.json")
server = make_server(opts.server, os.path.join(work, "server"))
env = dict(server.env, MIXER_TREE_DUMP=dump, XDG_CONFIG_HOME=os.path.join(work, "config"))
children = []
timings = {}


def spawn(args, **kw):
    p = subprocess.Popen(args, env=server.env, **kw)
    children.append(p)
    return p


def tone(name, device=None, media=None):
    """An endless quiet tone played by one process (pacat) as application `name` (its stream named
    `media`, when given)."""
    sox = subprocess.Popen(["sox", "-q", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-",
                            "synth", "3600", "sine", "440", "vol", "0.05"], stdout=subprocess.PIPE)
    children.append(sox)
    extra = (["--device=" + device] if device else []) + (["--stream-name=" + media] if media else [])
    return spawn(["pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=" + name,
                  "--property=application.name=" + name, *extra], stdin=sox.stdout, stderr=subprocess.DEVNULL)


def tone_client(name, streams=2, connections="shared"):
    p = spawn([opts.tone_client, str(streams), name, connections], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
              text=True)
    assert p.stdout.readline().strip() == "ready", "tone_client did not start"
    return p


def command(p, line):
    p.stdin.write(line + "\n")
    p.stdin.flush()


def stop_all_tones():
    for c in children:
        if c is not mixer and c.poll() is None:
            c.kill()
            c.wait()


def pactl(*args):
    return server.pactl(*args)


def sink_inputs():
    return json.loads(pactl("-f", "json", "list", "sink-inputs"))


def streams_of(name):
    return [s for s in sink_inputs() if s["properties"].get("application.name") == name]


def stream_of(name):
    s = streams_of(name)
    if not s:
        raise AssertionError("no stream of " + name)
    return s[0]


def percent(stream):  # average channel volume in percent of normal
    vols = [int(v["value"]) for v in stream["volume"].values()]
    return sum(vols) / len(vols) / 65536 * 100


def playing_on(sink):
    """The programs whose streams play on a sink, as rows name them (one per program)."""
    index = next(s["index"] for s in json.loads(pactl("-f", "json", "list", "sinks")) if s["name"] == sink)
    return sorted({s["properties"].get("application.name") for s in sink_inputs() if s["sink"] == index})


def sink_of(name):
    sinks = {s["index"]: s["name"] for s in json.loads(pactl("-f", "json", "list", "sinks"))}
    return sinks.get(stream_of(name)["sink"])


def move(name, sink):
    """Moves a program's stream to a sink. PipeWire's session manager sometimes puts a moved stream
    back where it was; the move is asked again until the server reports it done."""
    for _ in range(5):
        pactl("move-sink-input", str(stream_of(name)["index"]), sink)
        end = time.time() + 1
        while time.time() < end:
            if sink_of(name) == sink:
                return
            time.sleep(0.02)
    raise AssertionError("the server did not move %s to %s" % (name, sink))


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


def main_window():
    d = tree()
    if not d:
        return None
    return next((w for w in d["windows"] if w["name"] == "SoundVolume"), None)


def message_boxes():
    d = tree()
    return [w["caption"] for w in (d["windows"] if d else []) if w["visible"] and w["name"] != "SoundVolume"]


def control(name):
    w = main_window()
    if not w:
        return None
    return next((c for c in walk(w["controls"]) if c["name"] == name), None)


def rows():
    """Session rows top to bottom: (name, slider, mute button, playing indicator)."""
    w = main_window()
    if not w:
        return []
    box = next((c for c in walk(w["controls"]) if c["name"] == "FXScrollBox1"), None)
    out = []
    for r in box["children"] if box else []:
        if not r["name"].startswith("SoundLeveler_"):
            continue
        parts = {c["name"].split("_")[0]: c for c in r["children"]}
        out.append((r["bounds"]["top"], parts["VolumeName"]["text"], parts["VolumeSlider"], parts["VolumeMute"],
                    parts["VolumePlay"]))
    return [r[1:] for r in sorted(out, key=lambda r: r[0])]


def rows_with_hints(name):
    """The name boxes of the rows of `name` (with their hints)."""
    w = main_window()
    return [(c,) for c in walk(w["controls"]) if c["name"].startswith("VolumeName_") and c.get("text") == name] if w else []


def names():
    return sorted(r[0] for r in rows())


def row(name):
    return next((r for r in rows() if r[0] == name), None)


def settled():  # every row has finished sliding in
    return all(r[1]["opacity"] == 255 for r in rows())


def wait_for(what, cond, seconds=15):
    start = time.time()
    while time.time() < start + seconds:
        try:
            if cond():
                elapsed = time.time() - start
                print("ok: %s (%.2f s)" % (what, elapsed))
                return elapsed
        except (KeyError, TypeError, OSError, AssertionError, StopIteration, subprocess.CalledProcessError):
            pass
        time.sleep(0.02)
    print("timed out:", what, file=sys.stderr)
    print(json.dumps([r[0] for r in rows()]), control("FXTextBox3"), file=sys.stderr)
    try:  # where each slider stands and who holds the pointer, beside the server's levels below
        print("sliders:", [(r[0], r[1]["position"], r[2]["stateEnabled"]) for r in rows()],
              "output:", control("FXSlider1")["position"], "capture:", tree().get("capture"),
              "window:", main_window()["bounds"], file=sys.stderr)
        print("levels:", [(s["properties"].get("application.name"), round(percent(s), 1), s["mute"])
                          for s in sink_inputs()], file=sys.stderr)
    except Exception as e:  # noqa: BLE001 - a diagnostic only
        print("no state to show:", e, file=sys.stderr)
    try:  # what the server itself says, to tell a slow server from a mixer that missed a change
        print(pactl("info"), pactl("list", "short", "sinks"), pactl("list", "short", "sink-inputs"),
              pactl("list", "short", "clients"), file=sys.stderr)
    except Exception as e:  # noqa: BLE001 - a diagnostic only
        print("the server does not answer:", e, file=sys.stderr)
    print(server.log_tails(), file=sys.stderr)
    try:
        with open(mixer_log) as f:
            print("--- the mixer's output\n" + f.read()[-4000:], file=sys.stderr)
    except OSError:
        pass
    print_stacks()
    raise SystemExit(1)


def print_stacks():
    shared_print_stacks(mixer)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def drag(slider, fraction):
    """Press on the slider at its middle and drag to `fraction` of its width."""
    b = slider["bounds"]
    y = b["top"] + b["height"] // 2
    x0 = b["left"] + b["width"] // 2
    x1 = b["left"] + int(b["width"] * fraction)
    xdo("mousemove", str(x0), str(y), "mousedown", "1")
    for i in range(1, 6):
        xdo("mousemove", str(x0 + (x1 - x0) * i // 5), str(y))
        time.sleep(0.03)
    xdo("mouseup", "1")


def click(c):
    b = c["bounds"]
    xdo("mousemove", str(b["left"] + b["width"] // 2), str(b["top"] + b["height"] // 2), "click", "1")


def system_menu_command(ups):
    """Opens the system menu with Alt+Space and picks the item `ups` places above the end."""
    wid = subprocess.run(["xdotool", "search", "--sync", "--name", "Volume Mixer"], capture_output=True,
                         text=True).stdout.split()[0]
    xdo("windowfocus", "--sync", wid)  # no window manager under Xvfb: focus directly
    xdo("mousemove", "0", "0")  # no item under the pointer: the keys count from the end
    shown = len(visible_windows())
    xdo("key", "alt+space")
    wait_for("the system menu open", lambda: len(visible_windows()) > shown)
    for _ in range(ups):
        xdo("key", "Up")
        time.sleep(0.05)
    xdo("key", "Return")
    # The command may be done before the menu is off the screen; the next one counts windows.
    wait_for("the system menu closed", lambda: len(visible_windows()) <= shown)


def system_menu_by_right_click():
    """A right click on the title bar opens the system menu; Escape closes it, and so does a click
    elsewhere."""
    wid = subprocess.run(["xdotool", "search", "--sync", "--name", "Volume Mixer"], capture_output=True,
                         text=True).stdout.split()[0]
    geo = dict(line.split("=") for line in subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                                                           capture_output=True, text=True).stdout.split())
    x, y = int(geo["X"]) + 120, int(geo["Y"]) + 12
    shown = len(visible_windows())
    for close in (["key", "Escape"], ["mousemove", str(x - 60), str(y), "click", "1"]):  # left of the menu
        xdo("mousemove", str(x), str(y), "click", "3")
        wait_for("the system menu open by a right click", lambda: len(visible_windows()) > shown)
        xdo(*close)
        wait_for("the system menu closed by " + ("Escape" if close[0] == "key" else "a click elsewhere"), lambda: len(visible_windows()) <= shown)


def move_by_keys():
    """Move from the system menu (the first item that can be chosen): three Right and one Down
    move the window by (30, 10); Return ends there."""
    wid = subprocess.run(["xdotool", "search", "--sync", "--name", "Volume Mixer"], capture_output=True,
                         text=True).stdout.split()[0]
    xdo("windowfocus", "--sync", wid)
    xdo("mousemove", "0", "0")
    before = main_window()["bounds"]
    shown = len(visible_windows())
    xdo("key", "alt+space")
    wait_for("the system menu open", lambda: len(visible_windows()) > shown)
    xdo("key", "Down", "Return")
    wait_for("the system menu closed", lambda: len(visible_windows()) <= shown)
    xdo("key", "Right", "Right", "Right", "Down", "Return")
    wait_for("Move by keys moves the window by (30, 10)",
             lambda: (main_window()["bounds"]["left"], main_window()["bounds"]["top"]) ==
             (before["left"] + 30, before["top"] + 10))


def visible_windows():
    """The program's windows on the screen (the menu is one of its own)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(mixer.pid)], capture_output=True, text=True)
    return out.stdout.split()


def proc_status(pid):
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            out[k] = v.split()[0] if v.split() else ""
    return int(out["VmRSS"]), int(out["Threads"])


mixer = None
mixer_log = os.path.join(work, "mixer.log")


def start_mixer():
    global mixer
    if os.path.exists(dump):
        os.remove(dump)
    mixer = subprocess.Popen([opts.mixer], env=env, stderr=open(mixer_log, "ab"))
    children.append(mixer)
    wait_for("window shown", lambda: main_window()["visible"])
    # Tall enough for every row this test makes to be in view (no window manager: sized directly).
    wid = subprocess.run(["xdotool", "search", "--sync", "--name", "Volume Mixer"], capture_output=True,
                         text=True).stdout.split()[0]
    xdo("windowsize", wid, "420", "980")
    wait_for("window enlarged", lambda: main_window()["bounds"]["height"] >= 900)


def stop_mixer():
    mixer.send_signal(signal.SIGTERM)
    mixer.wait(timeout=20)


def no_message_box():
    assert not message_boxes(), "a message box: %s" % message_boxes()


def check_drag_and_mute(name):
    """A drag on the row of `name` and a click on its mute button reach the server."""
    r = row(name)
    before = percent(stream_of(name))
    target = 0.35 if before > 50 else 0.8
    drag(r[1], target)
    wait_for("a drag on %s reaches the server" % name,
             lambda: abs(percent(stream_of(name)) - row(name)[1]["position"] / 10000) < 0.6
             and abs(percent(stream_of(name)) - before) > 10)
    muted = stream_of(name)["mute"]
    click(row(name)[2])
    wait_for("a click on its mute button reaches the server", lambda: stream_of(name)["mute"] != muted)


print("== end to end on", opts.server)
try:
    server.start()
    tone("Alpha")
    tone("Beta")
    wait_for("two streams", lambda: len(sink_inputs()) == 2)
    start_mixer()
    wait_for("a row per program", lambda: names() == ["Alpha", "Beta"])
    wait_for("the output row names the output", lambda: control("FXTextBox3")["text"] == "Null Output...")

    gamma = tone("Gamma")
    wait_for("a new program's row at the bottom", lambda: [r[0] for r in rows()][-1] == "Gamma")
    gamma.kill()
    wait_for("its row gone when it ends", lambda: names() == ["Alpha", "Beta"])

    wait_for("rows settled", settled)
    drag(row("Alpha")[1], 0.3)
    wait_for("the drag reaches the stream", lambda: abs(percent(stream_of("Alpha")) - row("Alpha")[1]["position"] / 10000) < 0.6
             and row("Alpha")[1]["position"] < 400000)
    time.sleep(0.3)  # the position hint of the first drag is still up
    drag(row("Alpha")[1], 0.8)
    wait_for("a second drag 0.3 s later follows the pointer",
             lambda: abs(percent(stream_of("Alpha")) - row("Alpha")[1]["position"] / 10000) < 0.6
             and row("Alpha")[1]["position"] > 700000)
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
    pactl("set-sink-input-mute", str(stream_of("Beta")["index"]), "0")

    # The wheel over a slider: a notch up is one small step (2 %) louder at the server, down softer.
    def wheel(c, button, notches):
        b = c["bounds"]
        xdo("mousemove", str(b["left"] + b["width"] // 2), str(b["top"] + b["height"] // 2))
        for _ in range(notches):
            xdo("click", button)

    def null_percent():
        s = next(s for s in json.loads(pactl("-f", "json", "list", "sinks")) if s["name"] == "null")
        return percent(s)

    wheel(row("Beta")[1], "4", 2)
    wait_for("two notches up over a row's slider: 4 % louder at the server",
             lambda: abs(percent(stream_of("Beta")) - 44) < 0.6)
    wheel(control("FXSlider1"), "5", 3)
    wait_for("three notches down over the output slider: 6 % softer at the sink", lambda: abs(null_percent() - 24) < 0.6)

    # A fast drag past the left end of the output slider, out of the window: zero and muted, each time.
    for attempt in range(5):
        pactl("set-sink-volume", "null", "60%")
        pactl("set-sink-mute", "null", "0")
        wait_for("the output at 60 %", lambda: abs(control("FXSlider1")["position"] - 600000) <= 100
                 and not control("FXButton1")["stateEnabled"])
        b = control("FXSlider1")["bounds"]
        y, x0 = b["top"] + b["height"] // 2, b["left"] + b["width"] // 2
        xdo("mousemove", str(x0), str(y), "mousedown", "1")
        xdo("mousemove", str(x0 - 60), str(y), "mousemove", "5", str(y))  # out of the window at once
        xdo("mouseup", "1")
        wait_for("a fast drag past the left end, attempt %d of 5: zero and muted" % (attempt + 1),
                 lambda: null_percent() == 0 and control("FXButton1")["stateEnabled"])
    pactl("set-sink-mute", "null", "0")
    pactl("set-sink-volume", "null", "24%")
    wait_for("the output at 24 %", lambda: abs(control("FXSlider1")["position"] - 240000) <= 100)

    # Keys on a slider: its value hint shows and takes no focus; five presses are five steps.
    window_id = subprocess.run(["xdotool", "search", "--name", "^Volume Mixer$"], capture_output=True,
                               text=True).stdout.split()
    for _ in range(5):
        xdo("key", "Left")
    wait_for("five Left presses on the output slider: five steps", lambda: abs(null_percent() - 14) < 0.6)
    focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
    assert focus in window_id, "the focus went to window %s, not the form's %s" % (focus, window_id)
    pactl("set-sink-volume", "null", "24%")

    # Back in the window, the pointer rests and clicks where nothing is: under a sanitizer on a
    # busy machine the next press or turn after the drags above has landed where the last drag was
    # pressed (the output slider) or nowhere; that is the program's open fault, not what the steps
    # below check.
    t = control("FXTextBox1")["bounds"]  # the "Output" heading (the device's name opens a list)
    xdo("mousemove", str(t["left"] + t["width"] - 5), str(t["top"] + t["height"] // 2))
    time.sleep(0.3)
    xdo("click", "1")
    time.sleep(0.3)
    # Above full (the server allows it) the slider shows full; a notch down is 2 % softer, not 98 %.
    pactl("set-sink-input-volume", str(stream_of("Beta")["index"]), "150%")
    wait_for("a level above full shows as full", lambda: row("Beta")[1]["position"] == row("Beta")[1]["max"])
    wheel(row("Beta")[1], "5", 1)
    wait_for("a notch down from 150 %: 148 %", lambda: abs(percent(stream_of("Beta")) - 148) < 0.6)
    time.sleep(0.3)
    assert abs(percent(stream_of("Beta")) - 148) < 0.6, percent(stream_of("Beta"))
    pactl("set-sink-input-volume", str(stream_of("Beta")["index"]), "44%")

    # Two instances of one program: the hint of each row's name says what it plays.
    radios = [tone("Radio", media="Channel A"), tone("Radio", media="Channel B")]
    wait_for("two rows of one program, told apart by their hints",
             lambda: sorted(r[0]["hint"] for r in rows_with_hints("Radio")) == ["Radio \u2014 Channel A", "Radio \u2014 Channel B"])
    for r in radios:
        r.kill()
    wait_for("their rows gone", lambda: names() == ["Alpha", "Beta"])

    # One program, two streams over one connection: one row for both, living while either does.
    twin = tone_client("Twin", 2)
    wait_for("one row for a program's two streams", lambda: names() == ["Alpha", "Beta", "Twin"] and settled())
    drag(row("Twin")[1], 0.4)
    wait_for("a drag sets both streams", lambda: len(streams_of("Twin")) == 2
             and all(abs(percent(s) - row("Twin")[1]["position"] / 10000) < 0.6 for s in streams_of("Twin"))
             and row("Twin")[1]["position"] < 600000)
    command(twin, "end 0")
    wait_for("the first stream ends", lambda: len(streams_of("Twin")) == 1)
    time.sleep(0.3)
    assert row("Twin"), "the row went with the first stream"
    drag(row("Twin")[1], 0.75)
    wait_for("the row still controls the second", lambda: abs(percent(stream_of("Twin")) - row("Twin")[1]["position"] / 10000) < 0.6
             and row("Twin")[1]["position"] > 600000)
    command(twin, "quit")
    wait_for("the row goes with the last stream", lambda: names() == ["Alpha", "Beta"])

    if opts.server == "pipewire":
        # Native clients give no process id: each is a row of its own, also after one ends.
        wav = os.path.join(work, "long.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "2", wav, "synth", "60", "sine", "440", "vol", "0.05"],
                       check=True)
        first = spawn(["pw-play", wav])
        spawn(["pw-play", wav])
        wait_for("two pid-less programs, two rows",
                 lambda: sum(1 for r in rows() if r[0] not in ("Alpha", "Beta")) == 2)
        first.kill()
        wait_for("one goes, the other stays",
                 lambda: sum(1 for r in rows() if r[0] not in ("Alpha", "Beta")) == 1)
        stop = [c for c in children if c.args[:1] == ["pw-play"]]
        for c in stop:
            c.kill()
        wait_for("pid-less rows gone", lambda: names() == ["Alpha", "Beta"])
        # A native client that starts playing the way media players do: PipeWire links its stream
        # to the output without any news of it; every start gets its row all the same.
        if opts.pipewire_client:
            for start in range(20):
                client = spawn([opts.pipewire_client, "Native Player"])
                wait_for("a native player's row, start %d of 20" % (start + 1), lambda: "Native Player" in names(),
                         seconds=5)
                client.kill()
                client.wait()
                wait_for("its row gone", lambda: names() == ["Alpha", "Beta"])

    # The default output moves to a second output with its own stream, and back.
    second_module = pactl("load-module", "module-null-sink", "sink_name=second",
                          "sink_properties=device.description=Second").strip()
    tone("OnSecond", device="second")
    wait_for("the stream on the second output", lambda: len(streams_of("OnSecond")) == 1)
    time.sleep(0.3)
    assert names() == ["Alpha", "Beta"], names()
    # Streams with no chosen output move with the default (PulseAudio and PipeWire both do):
    # the rows are whatever plays on the new default.
    pactl("set-default-sink", "second")
    timings["set-default-sink"] = wait_for(
        "output row and rows follow set-default-sink",
        lambda: control("FXTextBox3")["text"] == "Second..." and "OnSecond" in names()
        and names() == playing_on("second"))
    move("OnSecond", "null")
    wait_for("a stream moved out leaves", lambda: "OnSecond" not in names() and names() == playing_on("second"))
    move("OnSecond", "second")
    wait_for("a stream moved in arrives", lambda: "OnSecond" in names() and names() == playing_on("second"))
    pactl("unload-module", second_module)
    wait_for("the default output unloaded: the next default",
             lambda: control("FXTextBox3")["text"] == "Null Output..." and "OnSecond" in names()
             and names() == playing_on("null"))
    no_message_box()

    # Both settings on through the system menu, then a restart.
    system_menu_command(3)  # Round volume
    wait_for("Round volume saved", lambda: "RoundVolume" in open(
        os.path.join(work, "config/vexo/registry/HKEY_CURRENT_USER.reg")).read())
    system_menu_command(4)  # Show Duplicate Channels
    wait_for("Show Duplicate Channels saved", lambda: '"ShowDuplicateChannels"=dword:00000001' in open(
        os.path.join(work, "config/vexo/registry/HKEY_CURRENT_USER.reg")).read())
    system_menu_by_right_click()
    move_by_keys()
    stop_mixer()

    tone_client("Pair", 2, "each")  # one process, two connections
    wait_for("two more streams", lambda: len(streams_of("Pair")) == 2)
    start_mixer()
    wait_for("duplicate channels shown after the restart", lambda: [n for n in names() if n == "Pair"] == ["Pair", "Pair"])
    wait_for("rows settled", settled)
    drag(row("Alpha")[1], 0.55)
    wait_for("volume rounded to whole percent after the restart",
             lambda: abs(percent(stream_of("Alpha")) - round(percent(stream_of("Alpha")))) < 0.01
             and abs(percent(stream_of("Alpha")) - 55) < 5)

    # The server killed and started again, five times, while programs play.
    samples = []
    for cycle in range(1, 6):
        print("-- restart", cycle)
        server.kill()
        stop_all_tones()
        wait_for("the window says the server is gone", lambda: control("FXTextBox3")["text"] == "Sound server not running"
                 and not rows() and not control("FXSlider1")["enabled"])
        server.start()
        answered = time.time()
        tone("Alpha")
        tone("Beta")
        wait_for("the new server's streams", lambda: names() == ["Alpha", "Beta"] and control("FXSlider1")["enabled"])
        timings.setdefault("server answering -> rows", []).append(time.time() - answered)
        wait_for("rows settled", settled)
        check_drag_and_mute("Beta")
        no_message_box()
        time.sleep(1.0)  # short-lived helpers end
        samples.append(proc_status(mixer.pid))
        print("   memory %d kB, %d threads" % samples[-1])
    rss = [s[0] for s in samples]
    threads = [s[1] for s in samples]
    assert max(threads[1:]) - min(threads[1:]) <= 1, "threads grow over restarts: %s" % threads
    # A sanitizer's allocator holds freed memory back (its quarantine), so only a plain build's
    # resident size tells a leak; the sanitizer builds check leaks in the unit tests.
    libs = subprocess.run(["ldd", opts.mixer], capture_output=True, text=True).stdout
    if "libasan" in libs or "libtsan" in libs:
        print("   (memory not compared: a sanitizer build)")
    else:
        assert rss[-1] - rss[1] < 8000, "memory grows over restarts: %s kB" % rss

    # A server that stops answering (SIGSTOP): a click on the output slider and one on a row's mute
    # button neither freeze the window nor show a box; the window shows what was asked, gives the
    # server up like one that went away, and once it answers again the server holds what was asked.
    wait_for("rows settled", settled)
    screen = Screen()
    server.pause()
    try:
        b = control("FXSlider1")["bounds"]
        xdo("mousemove", str(b["left"] + int(b["width"] * 0.42)), str(b["top"] + b["height"] // 2), "click", "1")
        wait_for("the output slider moves at once", lambda: 380000 < control("FXSlider1")["position"] < 460000)
        asked = control("FXSlider1")["position"]
        muted = not row("Beta")[2]["stateEnabled"]
        click(row("Beta")[2])
        wait_for("the mute shown at once", lambda: row("Beta")[2]["stateEnabled"] == muted)
        # The window still paints: a hover over a button changes its pixels.
        mb = row("Alpha")[2]["bounds"]
        area = (mb["left"], mb["top"], mb["width"], mb["height"])
        xdo("mousemove", "5", "5")
        time.sleep(0.3)
        before = screen.grab(*area)
        xdo("mousemove", str(mb["left"] + mb["width"] // 2), str(mb["top"] + mb["height"] // 2))
        moved = time.time()
        while time.time() - moved < 2 and screen.grab(*area) == before:
            time.sleep(0.002)
        hover = time.time() - moved
        print("ok: a hover over a button repainted it %.0f ms after the move, the server stopped" % (hover * 1000))
        timings["hover repaint with the server stopped"] = hover
        assert hover < 1, "the window did not repaint for %.1f s" % hover
        no_message_box()
        wait_for("a server that does not answer is given up",
                 lambda: control("FXTextBox3")["text"] == "Sound server not running" and not rows())
        no_message_box()
    finally:
        server.resume()
    wait_for("followed again once it answers", lambda: names() == ["Alpha", "Beta"] and control("FXSlider1")["enabled"])
    wait_for("the server holds what was asked last",
             lambda: stream_of("Beta")["mute"] == muted and abs(null_percent() - asked / 10000) < 0.6
             and row("Beta")[2]["stateEnabled"] == muted and abs(control("FXSlider1")["position"] - asked) <= 100)
    no_message_box()

    # Started before the server: it says so, then fills in.
    stop_mixer()
    server.kill()
    stop_all_tones()
    start_mixer()
    wait_for("started with no server", lambda: control("FXTextBox3")["text"] == "Sound server not running")
    server.start()
    tone("Alpha")
    wait_for("filled in when the server starts", lambda: names() == ["Alpha"] and control("FXTextBox3")["text"] == "Null Output...")
    wait_for("rows settled", settled)
    check_drag_and_mute("Alpha")
    no_message_box()

    # The desktop's scale changes while it runs (the Xft.dpi resource, as desktops set it): the
    # window and its rows are drawn at the new scale, in place, and back.
    before = dict(main_window()["bounds"])
    slider_before = dict(row("Alpha")[1]["bounds"])
    def set_dpi(dpi):
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                        "Xft.dpi:\t%d\n" % dpi], check=True)
    set_dpi(192)
    wait_for("twice the size when the desktop's scale doubles",
             lambda: main_window()["bounds"] == dict(before, width=2 * before["width"], height=2 * before["height"])
             and row("Alpha")[1]["bounds"]["width"] == 2 * slider_before["width"])
    set_dpi(96)
    wait_for("its own size again", lambda: main_window()["bounds"] == before
             and row("Alpha")[1]["bounds"]["width"] == slider_before["width"])
    check_drag_and_mute("Alpha")
    stop_mixer()

    with open(mixer_log) as f:
        log = f.read()
        errors = [l for l in log.splitlines() if "server" in l.lower() or "unplugged" in l.lower() or "error" in l.lower()]
        if errors: print(log, file=sys.stderr)
    assert not errors, "the program reported: %s" % errors
    print("timings:", json.dumps({k: (round(v, 3) if isinstance(v, float) else [round(x, 3) for x in v])
                                  for k, v in timings.items()}))
    print("memory (kB) and threads over the restarts:", samples)
    print("end-to-end on %s: all checks passed" % opts.server)
finally:
    end_test(children, server, work)
