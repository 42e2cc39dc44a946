#!/usr/bin/python3
"""Prints what a screen reader reads of the program: the window, the open system menu and a
message box (the one a damaged settings file brings), each object's role, name, value, key
binding, states and extents, from a private accessibility bus and sound server on $DISPLAY.

Usage: atspi_dump.py MIXER_BINARY"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_client import AtspiBus, usable  # noqa: E402
from sound_server import end_test, make_server, play_tone, spawner  # noqa: E402

if not usable():
    print("skipped: pyatspi or the accessibility bus launcher is missing")
    sys.exit(0)
mixer_binary = sys.argv[1]
work = tempfile.mkdtemp()
server = make_server("pulseaudio", os.path.join(work, "server"))
children = []
spawn = spawner(children)


try:
    server.start()
    env = dict(server.env, XDG_CONFIG_HOME=os.path.join(work, "cfg"))
    log = os.path.join(work, "mixer.log")
    bus = AtspiBus(env, work, spawn, log)
    bus.enable()
    subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=second",
                    "sink_properties=device.description=Second"], env=server.env, capture_output=True)
    play_tone(spawn, server.env, "Alpha")

    def start(extra_env=None):
        m = spawn([mixer_binary], dict(env, **(extra_env or {})), stderr=open(log, "ab"))
        wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Volume Mixer"], capture_output=True,
                             text=True, timeout=30).stdout.split()[0]
        bus.wait_for("the window on the bus", lambda: bus.find("slider", "Volume Alpha") is not None)
        return m, wid

    mixer, wid = start()
    # No item under the pointer (an X server with no window moves none: after the window shows).
    subprocess.run(["xdotool", "mousemove", "1", "1"], check=True)
    bus.pump(1.0)
    print("==== the window")
    print(bus.dump(bus.app()))
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    subprocess.run(["xdotool", "key", "--window", wid, "alt+space"], check=True)
    bus.pump(1.0)
    subprocess.run(["xdotool", "key", "Down"], check=True)
    bus.pump(0.6)
    print("==== the system menu, opened with Alt+Space, Down pressed once")
    print(bus.dump(bus.app()))
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    mixer.terminate()
    mixer.wait(timeout=20)

    hive = os.path.join(env["XDG_CONFIG_HOME"], "vexo", "registry")
    os.makedirs(hive, exist_ok=True)
    with open(os.path.join(hive, "HKEY_CURRENT_USER.reg"), "wb") as f:
        f.write(b"\x00\xffnot a settings file")
    mixer, wid = start()
    subprocess.run(["xdotool", "mousemove", "1", "1"], check=True)
    # The damage is told when a setting is written: "Round volume", the third item up from none.
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    subprocess.run(["xdotool", "key", "--window", wid, "alt+space"], check=True)
    bus.pump(1.0)
    for key in ["Up", "Up", "Up", "Return"]:
        subprocess.run(["xdotool", "key", key], check=True)
        bus.pump(0.3)
    bus.wait_for("a message box on the bus", lambda: bus.find("push button", "OK") is not None)
    bus.pump(1.0)
    print("==== a message box (a damaged settings file)")
    print(bus.dump(bus.app()))
    mixer.terminate()
    mixer.wait(timeout=20)
finally:
    for c in children:
        try:
            os.killpg(c.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    end_test(children, server, work)
