#!/usr/bin/env python3
"""Where sound goes, in the real program against a private sound server (PulseAudio, or PipeWire
with its PulseAudio server) with three outputs and a microphone: the output row's list chooses
each output as the default by mouse and by keyboard (the time until the server names it is
printed); a program with two streams is moved to another output from its row's menu (both streams
move, its row leaves, a notice says where); "Show microphone" shows the input, whose mute and
slider reach the server's source; the list of inputs leaves the outputs' monitors out; "Show all
outputs" shows the moved program under its output, its slider setting its streams there. With
--screenshots DIR the open lists and the sections are saved there, light and dark.

Usage: routing_e2e.py [--server pulseaudio|pipewire] [--screenshots DIR] MIXER_BINARY TONE_CLIENT"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_server import available, end_test, make_server, poll, print_stacks, spawner  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--server", default="pulseaudio", choices=["pulseaudio", "pipewire"])
parser.add_argument("--screenshots", default="")
parser.add_argument("mixer")
parser.add_argument("tone_client")
opts = parser.parse_args()
if not available(opts.server):
    print("skipped: %s is not installed" % opts.server)
    sys.exit(0)

work = tempfile.mkdtemp()
server = make_server(opts.server, os.path.join(work, "server"))
dump = os.path.join(work, "tree.json")
mixer_log = os.path.join(work, "mixer.log")
children = []
spawn = spawner(children)
mixer = None
OUTPUTS = [("null", "Null Output"), ("phones", "Phones"), ("tv", "Living Room TV")]


def pactl(*args):
    return server.pactl(*args)


def tree():
    with open(dump) as f:
        return json.load(f)


def walk(controls):
    for c in controls:
        yield c
        yield from walk(c["children"])


def window(name="SoundVolume"):
    return next(w for w in tree()["windows"] if w["name"] == name)


def control(name):
    return next(c for c in walk(window()["controls"]) if c["name"] == name)


def menus():
    """The open menus' items, the last opened last: [[item, ...], ...]."""
    out = []
    for w in tree()["windows"]:
        if w["visible"] and w["caption"] == "Popup Menu":
            glass = next(c for c in walk(w["controls"]) if "items" in c)
            out.append(glass["items"])
    return out


def open_menu_items():
    """The last opened menu's items once it has finished opening (its window grows as it opens)."""
    def still():
        before = [w["bounds"] for w in tree()["windows"] if w["visible"] and w["caption"] == "Popup Menu"]
        time.sleep(0.12)
        after = [w["bounds"] for w in tree()["windows"] if w["visible"] and w["caption"] == "Popup Menu"]
        return before and before == after and menus()[-1]
    return wait_for("the menu opened", still)


def pick(open_menu, name, effect, what):
    """Opens a menu (open_menu leaves it open with `name` among its items), clicks `name` and waits
    for what choosing it does. A click that came while the menu was still opening (a slow machine's
    tree dump can lag behind the window) closes it unchosen: then it is opened again. Returns the
    time from the click that took to what it did."""
    for _ in range(4):
        open_menu()
        item = next(i for i in open_menu_items() if i["name"] == name)
        clicked = time.time()
        click_at(item["bounds"])
        while time.time() < clicked + 5:
            try:
                if effect():
                    took = time.time() - clicked
                    print("ok: %s (%.3f s after the click)" % (what, took))
                    return took
            except (OSError, ValueError, KeyError, TypeError, StopIteration, IndexError):
                pass
            time.sleep(0.005)
        xdo("key", "Escape", "Escape")
        poll(lambda: not menus(), 3)
    wait_for(what, effect, 1)


def menu_entries():
    m = menus()
    return [("*" if i["checked"] else "") + i["name"] for i in m[-1]] if m else None


def rows():
    box = control("FXScrollBox1")
    return sorted((r["bounds"]["top"], r) for r in box["children"] if r["name"].startswith("SoundLeveler_"))


def row_names():
    return [next(c["text"] for c in r["children"] if c["name"].startswith("VolumeName_")) for _, r in rows()]


def settled():
    """Every row has finished sliding in (and stays where it is shown)."""
    def still():
        return [(r["bounds"], [c["opacity"] for c in r["children"] if c["name"].startswith("VolumeSlider_")])
                for _, r in rows()]
    before = still()
    time.sleep(0.1)
    return before == still() and all(o == 255 for _, os_ in before for o in os_)


def wait_for(what, cond, seconds=15):
    start = time.time()
    v, last = poll(cond, seconds)
    if v:
        print("ok: %s (%.2f s)" % (what, time.time() - start))
        return v
    print("failed: %s (%s)" % (what, last), file=sys.stderr)
    try:
        print("menus:", menus(), "focus:", tree().get("focus"), file=sys.stderr)
        print(pactl("info"), pactl("list", "short", "sinks"), pactl("list", "short", "sink-inputs"), file=sys.stderr)
        print("rows:", [(r["name"], r["bounds"], [(c["name"], c.get("position"), c["bounds"]) for c in r["children"]])
                        for _, r in rows()], file=sys.stderr)
        print("levels:", [(i["properties"].get("application.name"), i["volume"]) for i in
                          json.loads(pactl("-f", "json", "list", "sink-inputs"))], file=sys.stderr)
    except Exception as e:  # noqa: BLE001 - a diagnostic only
        print("no state to show:", e, file=sys.stderr)
    with open(mixer_log, errors="replace") as f:
        print("--- the mixer's output\n" + f.read()[-3000:], file=sys.stderr)
    print(server.log_tails(), file=sys.stderr)
    print_stacks(mixer)
    raise AssertionError("timed out: " + what)


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def click_at(b, button="1"):
    xdo("mousemove", str(b["left"] + b["width"] // 2), str(b["top"] + b["height"] // 2), "click", button)


def streams_of(program):
    """The outputs a program's streams play on."""
    sinks = {s["index"]: s["name"] for s in json.loads(pactl("-f", "json", "list", "sinks"))}
    return sorted(sinks[s["sink"]] for s in json.loads(pactl("-f", "json", "list", "sink-inputs"))
                  if s["properties"].get("application.name") == program)


def move_back(program, sink):
    """Moves a program's streams with pactl. PipeWire's session manager may put a moved stream back
    where it was chosen to play for a moment; the move is asked again until it holds."""
    for _ in range(10):
        for s in json.loads(pactl("-f", "json", "list", "sink-inputs")):
            if s["properties"].get("application.name") == program:
                pactl("move-sink-input", str(s["index"]), sink)
        held, _ = poll(lambda: set(streams_of(program)) == {sink}, 1)
        if held:
            time.sleep(0.3)
            if set(streams_of(program)) == {sink}:
                return
    raise AssertionError("the server did not keep %s on %s" % (program, sink))


def default_sink():
    return next(l.split(": ", 1)[1] for l in pactl("info").splitlines() if l.startswith("Default Sink:"))


def default_source():
    return next(l.split(": ", 1)[1] for l in pactl("info").splitlines() if l.startswith("Default Source:"))


LATENCIES = {"mouse": [], "keys": []}


def chosen(sink, started, way):
    """Polls the server's default from the moment the choice was made; records the time it took
    (measured, not held to a limit here: the machines are noisy)."""
    while time.time() < started + 10:
        if default_sink() == sink:
            took = time.time() - started
            LATENCIES[way].append(took)
            print("ok: %s is the default %.3f s after it was chosen by %s" % (sink, took, way))
            return took
        time.sleep(0.005)
    raise AssertionError("%s never became the default (%s)" % (sink, default_sink()))


def focus_window():
    wid = subprocess.run(["xdotool", "search", "--sync", "--name", "^Volume Mixer$"], capture_output=True,
                         text=True).stdout.split()[0]
    xdo("windowfocus", "--sync", wid)
    return wid


def tab_to(name):
    """Tab round the window until the control a screen reader calls `name` has the keys."""
    focus_window()
    xdo("mousemove", "600", "600")
    for _ in range(10):
        if tree().get("focus") == name:
            break
        xdo("key", "Tab")
        time.sleep(0.1)
    wait_for("the keys on " + name, lambda: tree().get("focus") == name)


def shot(name):
    if opts.screenshots:
        os.makedirs(opts.screenshots, exist_ok=True)
        path = os.path.join(opts.screenshots, "%s-%s.png" % (name, opts.server))
        subprocess.run(["import", "-window", "root", "-crop", "700x880+0+0", path], check=True)
        print("saved", path)


try:
    server.start()
    if opts.server == "pulseaudio":
        pactl("load-module", "module-null-source", "source_name=mic", 'description="Desk Mic"')
    else:
        pactl("load-module", "module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=mic",
              "sink_properties=\"device.description='Desk Mic'\"")
    pactl("load-module", "module-null-sink", "sink_name=phones",
          "sink_properties=\"device.description='Phones' device.form_factor=headphone device.bus=usb\"")
    pactl("load-module", "module-null-sink", "sink_name=tv",
          "sink_properties=\"device.description='Living Room TV' device.form_factor=tv\"")
    pactl("set-default-sink", "null")
    wait_for("three outputs", lambda: pactl("list", "short", "sinks").count("\n") >= 3)

    env = dict(server.env, MIXER_TREE_DUMP=dump, XDG_CONFIG_HOME=os.path.join(work, "config"),
               GTK_THEME="Adwaita")
    mixer = spawn([opts.mixer], env, stderr=open(mixer_log, "ab"))
    wait_for("the window shown", lambda: window()["visible"] and control("FXTextBox3")["text"] == "Null Output...")
    wid = focus_window()
    xdo("windowmove", wid, "0", "0")
    xdo("windowsize", wid, "420", "860")
    wait_for("the window placed", lambda: window()["bounds"]["left"] == 0 and window()["bounds"]["height"] >= 820)

    # ---- the output list by mouse: each output in turn ----
    def open_output_list():
        xdo("mousemove", "600", "600")
        click_at(control("FXTextBox3")["bounds"])
        entries = wait_for("the list of outputs open", menu_entries)
        assert sorted(e.lstrip("*") for e in entries) == sorted(n for _, n in OUTPUTS), entries
        assert "Desk Mic" not in entries and not any("Monitor" in e for e in entries), entries

    for sink, name in OUTPUTS[1:] + OUTPUTS[:1]:
        if sink == "phones" and opts.screenshots:
            open_output_list()
            open_menu_items()
            shot("output-list-light")
            xdo("key", "Escape")
            wait_for("the list closed", lambda: not menus())
        LATENCIES["mouse"].append(
            pick(open_output_list, name, lambda: default_sink() == sink, "the server's default is " + sink))
        wait_for("the output row shows " + name, lambda: control("FXTextBox3")["text"] == name + "...")
        wait_for("the list closed", lambda: not menus())

    # ---- the same by keyboard: Tab to the name, then Return, Space or Alt+Down; Down and Return ----
    tab_to("Null Output")
    current = "null"
    for opener, (sink, name) in zip(["Return", "space", "alt+Down"], OUTPUTS[1:] + OUTPUTS[:1]):
        xdo("key", opener)
        wait_for("the list open by " + opener, lambda: menu_entries() and "*" + dict(OUTPUTS)[current] in menu_entries())
        here = [n for _, n in OUTPUTS].index(dict(OUTPUTS)[current])
        there = [n for _, n in OUTPUTS].index(name)
        for _ in range(abs(there - here)):
            xdo("key", "Down" if there > here else "Up")
            time.sleep(0.05)
        started = time.time()
        xdo("key", "Return")
        chosen(sink, started, "keys")
        wait_for("the output row shows " + name, lambda: control("FXTextBox3")["text"] == name + "...")
        wait_for("the keys back in the window", lambda: not menus() and tree().get("focus") == name)
        current = sink

    # ---- a program with two streams moved from its row's menu ----
    pactl("set-default-sink", "null")
    wait_for("back on the first output", lambda: control("FXTextBox3")["text"] == "Null Output...")
    player = spawn([opts.tone_client, "2", "Music Player"], server.env, stdin=subprocess.PIPE,
                   stdout=subprocess.PIPE, text=True)
    assert player.stdout.readline().strip() == "ready", "tone_client did not start"
    other = spawn([opts.tone_client, "1", "Radio"], server.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                  text=True)
    assert other.stdout.readline().strip() == "ready"
    wait_for("two rows", lambda: sorted(row_names()) == ["Music Player", "Radio"] and settled())
    def open_row_menu():
        music = next(r for _, r in rows() if any(c.get("text") == "Music Player" for c in r["children"]))
        xdo("mousemove", "600", "600")
        click_at(next(c for c in music["children"] if c["name"].startswith("VolumeName_"))["bounds"], "3")
        wait_for("the row's menu open", lambda: menu_entries() == ["Output device"])

    def open_outputs_of_row():
        pick(open_row_menu, "Output device", lambda: len(menus()) == 2, "its outputs listed")
        wait_for("the program's own output checked", lambda: menu_entries() == ["*Null Output", "Phones", "Living Room TV"])

    if opts.screenshots:
        open_outputs_of_row()
        open_menu_items()
        shot("row-menu-light")
        xdo("key", "Escape", "Escape")
        wait_for("the menus closed", lambda: not menus())
    pick(open_outputs_of_row, "Phones", lambda: streams_of("Music Player") == ["phones", "phones"],
         "a choice made")

    wait_for("both of its streams on Phones", lambda: streams_of("Music Player") == ["phones", "phones"])
    wait_for("its row gone from this output's list", lambda: row_names() == ["Radio"])
    wait_for("the notice says where it went",
             lambda: control("Notice")["visible"] and control("Notice")["text"] == "Music Player now plays on Phones")

    # ---- the same by keys: the Menu key (then Shift+F10) on a row's slider, Return opens "Output
    # device", Down and Return choose; the server puts the program back each time ----
    tab_to("Volume Radio")
    for opener in ("Menu", "shift+F10"):
        xdo("key", opener)
        wait_for("Radio's menu open by " + opener, lambda: menu_entries() == ["Output device"])
        xdo("key", "Return")
        wait_for("its outputs listed, Radio's own checked",
                 lambda: len(menus()) == 2 and menu_entries() == ["*Null Output", "Phones", "Living Room TV"])
        xdo("key", "Down", "Return")
        wait_for("Radio moved to Phones by keys", lambda: streams_of("Radio") == ["phones"] and not menus())
        wait_for("the notice, the row gone from this output's list",
                 lambda: control("Notice")["text"] == "Radio now plays on Phones" and row_names() == [])
        move_back("Radio", "null")
        wait_for("back, by the server's hand", lambda: row_names() == ["Radio"] and settled())
        tab_to("Volume Radio")

    # ---- the microphone ----
    def open_system_menu():
        focus_window()
        xdo("mousemove", "600", "600")
        xdo("key", "alt+space")
        wait_for("the system menu open", lambda: menus() and "Show microphone" in [i["name"] for i in menus()[-1]])

    pick(open_system_menu, "Show microphone", lambda: control("InputName")["text"] == "Desk Mic...",
         "the microphone section")
    settings = open(os.path.join(work, "config", "vexo", "registry", "HKEY_CURRENT_USER.reg")).read()
    assert '"ShowInputDevice"=dword:00000001' in settings, settings
    mute = control("VolumeMute_1000000")
    click_at(mute["bounds"])
    wait_for("the microphone muted at the server", lambda: "yes" in pactl("get-source-mute", "mic"))
    click_at(control("VolumeMute_1000000")["bounds"])
    wait_for("and unmuted", lambda: "no" in pactl("get-source-mute", "mic"))
    slider = control("VolumeSlider_1000000")["bounds"]
    xdo("mousemove", str(slider["left"] + slider["width"] * 3 // 10), str(slider["top"] + slider["height"] // 2),
        "click", "1")
    wait_for("the microphone's level set at the server",
             lambda: 20 <= int(pactl("get-source-volume", "mic").split("/")[1].strip().rstrip("%")) <= 40)
    pactl("set-source-volume", "mic", "70%")
    wait_for("its slider follows a change made elsewhere",
             lambda: abs(control("VolumeSlider_1000000")["position"] - 700000) < 10000)
    xdo("mousemove", "600", "600")
    if opts.screenshots:
        time.sleep(1.2)  # the slider's hint from the click above goes a second after the pointer left
    click_at(control("InputName")["bounds"])
    wait_for("the list of inputs: the microphone, no monitor",
             lambda: menu_entries() is not None and [e.lstrip("*") for e in menu_entries()] == ["Desk Mic"])
    open_menu_items()
    shot("input-list-light")
    xdo("key", "Escape")
    wait_for("the list closed", lambda: not menus())

    # ---- "Show all outputs": the moved program under its output, its slider reaching it there ----
    pick(open_system_menu, "Show all outputs", lambda: row_names() == ["Radio", "Phones", "Music Player"],
         "a section for Phones with the program that plays there")
    wait_for("the rows in place", settled)
    settings = open(os.path.join(work, "config", "vexo", "registry", "HKEY_CURRENT_USER.reg")).read()
    assert '"ShowAllDevices"=dword:00000001' in settings, settings
    music = next(r for _, r in rows() if any(c.get("text") == "Music Player" for c in r["children"]))
    slider = next(c for c in music["children"] if c["name"].startswith("VolumeSlider_"))["bounds"]
    xdo("mousemove", str(slider["left"] + slider["width"] * 4 // 10), str(slider["top"] + slider["height"] // 2),
        "click", "1")

    def music_levels():
        return [round(sum(int(v["value"]) for v in s["volume"].values()) / len(s["volume"]) / 655.36)
                for s in json.loads(pactl("-f", "json", "list", "sink-inputs"))
                if s["properties"].get("application.name") == "Music Player"]
    wait_for("its slider sets both of its streams on Phones",
             lambda: len(music_levels()) == 2 and all(30 <= v <= 50 for v in music_levels()) and
             streams_of("Music Player") == ["phones", "phones"])
    header = next(r for _, r in rows() if r["name"] == "SoundLeveler_2000000")
    click_at(next(c for c in header["children"] if c["name"].startswith("VolumeMute_"))["bounds"])
    wait_for("the section's own mute mutes Phones", lambda: "yes" in pactl("get-sink-mute", "phones"))
    xdo("mousemove", "200", "780")  # over the window's empty foot: the slider's hint goes after a second
    time.sleep(1.5)
    shot("all-outputs-light")

    if opts.screenshots:  # the same dark: the program started again with the desktop dark
        mixer.terminate()
        mixer.wait(timeout=20)
        reg = os.path.join(work, "config", "vexo", "registry", "HKEY_CURRENT_USER.reg")
        with open(reg, "a") as f:
            f.write("\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize]\n"
                    "\"AppsUseLightTheme\"=dword:00000000\n")
        os.remove(dump)
        mixer = spawn([opts.mixer], env, stderr=open(mixer_log, "ab"))
        wait_for("the window shown again, dark", lambda: window()["visible"] and row_names() == ["Radio", "Phones", "Music Player"])
        wid = focus_window()
        xdo("windowmove", wid, "0", "0")
        xdo("windowsize", wid, "420", "860")
        wait_for("the window placed", lambda: window()["bounds"]["left"] == 0 and window()["bounds"]["height"] >= 820)
        xdo("mousemove", "200", "780")
        time.sleep(0.5)
        shot("all-outputs-dark")
        click_at(control("FXTextBox3")["bounds"])
        open_menu_items()
        shot("output-list-dark")
        xdo("key", "Escape")
        wait_for("the list closed", lambda: not menus())
    print("the server named the chosen output the default after (s): mouse %s, keys %s" %
          (" ".join("%.3f" % t for t in LATENCIES["mouse"]), " ".join("%.3f" % t for t in LATENCIES["keys"])))
    print("PASS")
except BaseException:
    raise
finally:
    end_test(children, server, work)
