"""A private sound server for the end-to-end tests and benchmarks: PulseAudio, or PipeWire with its
PulseAudio server (pipewire, wireplumber and pipewire-pulse on a private session bus), in a
temporary runtime folder, with a null output "Null Output" as the default. Both can be killed and
started again on the same socket. Nothing here touches the user's own sound server.

    server = make_server("pipewire", folder)
    server.start(); ...; server.kill(); server.start(); ...; server.stop()
    subprocess.run(["pactl", "info"], env=server.env)
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time


class SoundServer:
    kind = ""

    def __init__(self, folder):
        self.dir = folder
        os.makedirs(folder, exist_ok=True)
        self.socket = None  # set by each kind
        self.env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                        XDG_STATE_HOME=os.path.join(folder, "state"))
        self.procs = []

    def _spawn(self, args, log):
        p = subprocess.Popen(args, env=self.env, stdout=open(os.path.join(self.dir, log), "ab"),
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        return p

    def pactl(self, *args, check=True):
        return subprocess.run(["pactl", *args], env=self.env, check=check, capture_output=True, text=True).stdout

    def answering(self):
        return subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0

    def wait_answering(self, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            if self.answering():
                return True
            time.sleep(0.02)
        raise RuntimeError("the private %s did not start (logs in %s)" % (self.kind, self.dir))

    def log_tails(self, chars=1500):
        """The end of each of the server's logs, for a test's failure report."""
        out = []
        for name in sorted(os.listdir(self.dir)):
            if name.endswith(".log"):
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    out.append("--- %s\n%s" % (name, f.read()[-chars:]))
        return "\n".join(out)

    def kill(self):
        """Ends the server at once (SIGKILL), as a crash would."""
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                p.wait()
        self.procs = []

    def stop(self):
        self.kill()

    def pause(self):
        """Stops the server's processes where they are (SIGSTOP): a server that does not answer."""
        for p in self.procs:
            p.send_signal(signal.SIGSTOP)

    def resume(self):
        for p in self.procs:
            p.send_signal(signal.SIGCONT)


class PulseAudioServer(SoundServer):
    kind = "pulseaudio"

    def __init__(self, folder):
        super().__init__(folder)
        self.socket = os.path.join(folder, "native")
        self.env.update(PULSE_RUNTIME_PATH=folder, PULSE_SERVER="unix:" + self.socket)

    def start(self):
        self._spawn(["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                     "--disallow-exit=no", "--realtime=no", "--high-priority=no", "--log-target=stderr",
                     "-L", "module-null-sink sink_name=null sink_properties='device.description=\"Null Output\"'",
                     "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket], "pulse.log")
        self.wait_answering()


class PipeWireServer(SoundServer):
    kind = "pipewire"

    def __init__(self, folder):
        super().__init__(folder)
        self.socket = os.path.join(folder, "pulse", "native")
        self.env.update(PULSE_SERVER="unix:" + self.socket, PIPEWIRE_RUNTIME_DIR=folder)
        # wireplumber wants a session bus; a private one that lives as long as this object.
        bus = os.path.join(folder, "bus")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        for _ in range(200):
            if os.path.exists(bus):
                break
            time.sleep(0.01)

    def start(self):
        # A killed server leaves its socket file behind: waiting for the file alone let the session
        # manager start against the dead socket, give up, and leave the new server with no default
        # output. The file goes first, and the new one must accept a connection.
        path = os.path.join(self.dir, "pipewire-0")
        for stale in (path, path + ".lock"):
            if os.path.exists(stale):
                os.remove(stale)
        self._spawn(["pipewire"], "pipewire.log")
        end = time.time() + 10
        while time.time() < end and not self._accepts(path):
            time.sleep(0.01)
        self._spawn(["wireplumber"], "wireplumber.log")
        self._spawn(["pipewire-pulse"], "pipewire-pulse.log")
        self.wait_answering()
        # The null output lives in pipewire-pulse: made again at every start.
        self.pactl("load-module", "module-null-sink", "sink_name=null",
                   "sink_properties=\"device.description='Null Output'\"")
        end = time.time() + 10
        while "Default Sink: null" not in self.pactl("info"):
            if time.time() > end:
                raise RuntimeError("the private pipewire chose no default output\n" + self.log_tails())
            time.sleep(0.02)

    @staticmethod
    def _accepts(path):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(path)
                return True
            except OSError:
                return False

    def stop(self):
        super().stop()
        if self.bus.poll() is None:
            self.bus.kill()
            self.bus.wait()


def make_server(kind, folder):
    return {"pulseaudio": PulseAudioServer, "pipewire": PipeWireServer}[kind](folder)


def available(kind):
    needed = {"pulseaudio": ["pulseaudio", "pactl"],
              "pipewire": ["pipewire", "wireplumber", "pipewire-pulse", "pactl", "dbus-daemon"]}[kind]
    return all(shutil.which(n) for n in needed)


def spawner(children):
    """A Popen whose process joins children, which end_test ends (the last started first)."""
    def spawn(args, env, **kw):
        p = subprocess.Popen(args, env=env, **kw)
        children.append(p)
        return p
    return spawn


def play_tone(spawn, env, name):
    """A program named name playing a quiet tone for an hour: sox into pacat."""
    sox = spawn(["sox", "-q", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-", "synth",
                 "3600", "sine", "440", "vol", "0.05"], env, stdout=subprocess.PIPE)
    return spawn(["pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=" + name,
                  "--property=application.name=" + name], env, stdin=sox.stdout, stderr=subprocess.DEVNULL)


# What a test's condition may raise while the program rewrites what it reads (a tree dump half
# written, a window not there yet): not yet, not a failure.
NOT_YET = (OSError, ValueError, KeyError, TypeError, StopIteration)


def poll(cond, seconds):
    """cond's first true value within seconds (None if none) and the last exception it raised."""
    end = time.time() + seconds
    last = None
    while time.time() < end:
        try:
            v = cond()
            if v:
                return v, last
        except NOT_YET as e:
            last = e
        time.sleep(0.05)
    return None, last


def end_test(children, server, folder):
    """Ends a test's processes (last started first), its server and its folder."""
    for c in reversed(children):
        if c.poll() is None:
            c.kill()
            c.wait()
    server.stop()
    subprocess.run(["rm", "-rf", folder])


class Screen:
    """Reads the pixels of the X display ($DISPLAY) through Xlib, without a helper program (each of
    which takes longer to start than the changes timed with it)."""

    def __init__(self):
        import ctypes
        import ctypes.util
        self.ct = ctypes
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage = None  # a macro: the image's own destroy function is called below
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("no display")
        self.root = self.x.XDefaultRootWindow(self.dpy)

        class XImage(ctypes.Structure):
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                        ("obdata", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]
        self.XImage = XImage

    def grab(self, left, top, width, height):
        """The bytes of a screen rectangle, row after row."""
        ct = self.ct
        img = self.x.XGetImage(self.dpy, self.root, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return b""
        im = ct.cast(img, ct.POINTER(self.XImage)).contents
        data = ct.string_at(im.data, im.bytes_per_line * im.height)
        im.destroy_image(img)
        return data


def print_stacks(proc):
    """Where each of the program's threads is, or how it ended: tells a hung program from a missed
    change or a crash."""
    if proc is None or proc.poll() is not None:
        print("--- the program is not running (exit status %s)" % (proc.returncode if proc else None), file=sys.stderr)
        return
    try:
        out = subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-nx", "-ex", "thread apply all bt 30"],
                             capture_output=True, text=True, timeout=120).stdout
        print("--- the program's threads\n" + out[-30000:], file=sys.stderr)
    except (OSError, subprocess.TimeoutExpired) as e:
        print("--- no stacks:", e, file=sys.stderr)
