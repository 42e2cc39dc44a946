// A timing harness: how quickly the window follows the sound server coming back and the default
// output changing. Needs an X display ($DISPLAY); it runs a private PulseAudio of its own, which it
// kills and starts again. bench/app/run_follow_bench.sh provides the display.
//
//   restart   the server answering again (`pactl info` succeeds) -> every row of the two streams
//             started then shown in the window (its tree dump, written at most every 100 ms);
//             median and p90 of N restarts
//   default   `pactl set-default-sink` spawned -> the window's pixels change (the output row's
//             name, volume and the rows of the new default); median and p90 of N switches
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/x11_probe.h"

using namespace probe;

namespace {

std::string gDir, gDump;
pid_t gServer = -1;
std::vector<pid_t> gTones;

bool Answering() { return std::system("pactl info >/dev/null 2>&1") == 0; }

void StartServer() {
  gServer = Spawn({"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                   "--disallow-exit=no", "--realtime=no", "--high-priority=no", "-L",
                   "module-null-sink sink_name=a sink_properties='device.description=\"Speakers A\"'", "-L",
                   "module-null-sink sink_name=b sink_properties='device.description=\"Headset B\"'", "-L",
                   "module-native-protocol-unix socket=" + gDir + "/native auth-anonymous=1"});
}

void KillServer() {
  for (pid_t t : gTones) {
    kill(t, SIGKILL);
    waitpid(t, nullptr, 0);
  }
  gTones.clear();
  if (gServer > 0) {
    kill(gServer, SIGKILL);
    waitpid(gServer, nullptr, 0);
  }
  gServer = -1;
}

void Tone(const std::string& name) {
  gTones.push_back(Spawn({"pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=" + name,
                          "--property=application.name=" + name, "/dev/zero"}));
}

nlohmann::json Dump() {
  std::ifstream in(gDump);
  nlohmann::json d = nlohmann::json::parse(in, nullptr, false);
  return d.is_discarded() ? nlohmann::json() : d;
}

// The names of the rows and the output row's caption, from the tree dump.
std::vector<std::string> Rows(std::string* caption = nullptr) {
  std::vector<std::string> rows;
  nlohmann::json d = Dump();
  if (!d.contains("windows") || d["windows"].empty()) return rows;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& cs) {
    for (const auto& c : cs) {
      const std::string name = c.value("name", "");
      if (name.rfind("VolumeName_", 0) == 0) rows.push_back(c.value("text", ""));
      if (name == "FXTextBox3" && caption) *caption = c.value("text", "");
      walk(c["children"]);
    }
  };
  walk(d["windows"][0]["controls"]);
  std::sort(rows.begin(), rows.end());
  return rows;
}

template <class F>
bool WaitUntil(F cond, double ms) {
  auto t0 = Clock::now();
  while (Ms(Clock::now() - t0) < ms) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

double P90(std::vector<double> v) { return Pct(std::move(v), 0.9); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s VOLUME_MIXER [runs]\n", argv[0]);
    return 2;
  }
  const std::string mixer = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  gDisplay = XOpenDisplay(nullptr);
  if (!gDisplay) {
    std::fprintf(stderr, "needs DISPLAY\n");
    return 2;
  }
  XSetErrorHandler(XError);
  gDir = std::filesystem::temp_directory_path() / ("follow-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(gDir + "/config");
  gDump = gDir + "/tree.json";
  // Everything started from here (the server, pactl, the tones, the mixer) meets this server only.
  setenv("PULSE_SERVER", ("unix:" + gDir + "/native").c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", gDir.c_str(), 1);
  setenv("HOME", gDir.c_str(), 1);
  StartServer();
  if (!WaitUntil(Answering, 10000)) {
    std::fprintf(stderr, "the private PulseAudio did not start\n");
    return 1;
  }
  Run("pactl set-default-sink a");
  Tone("Tone One");
  Tone("Tone Two");
  const std::vector<std::string> both = {"Tone One", "Tone Two"};
  pid_t pid = Spawn({mixer}, {"XDG_CONFIG_HOME=" + gDir + "/config", "MIXER_TREE_DUMP=" + gDump});
  Window win = 0;
  if (!WaitUntil([&] {
        auto w = FindWindow(DefaultRootWindow(gDisplay), "Volume Mixer");
        if (w) win = *w;
        return w && Rows() == both;
      }, 20000)) {
    std::fprintf(stderr, "the window did not show its rows\n");
    return 1;
  }

  std::vector<double> restart;
  for (int r = 0; r < runs; ++r) {
    KillServer();
    std::string caption;
    WaitUntil([&] { return Rows(&caption).empty() && caption == "Sound server not running"; }, 5000);
    StartServer();
    WaitUntil(Answering, 10000);
    auto t0 = Clock::now();
    Tone("Tone One");
    Tone("Tone Two");
    if (WaitUntil([&] { return Rows() == both; }, 10000)) restart.push_back(Ms(Clock::now() - t0));
    Run("pactl set-default-sink a");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::printf("server answering again -> every row shown: median %.0f ms, p90 %.0f ms (%zu of %d restarts; "
              "tree dump resolution 100 ms)\n", Median(restart), P90(restart), restart.size(), runs);

  std::vector<double> follow;
  for (int r = 0; r < runs; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // every transition over
    std::vector<std::uint32_t> before = Capture(win);
    auto t0 = Clock::now();
    pid_t c = Spawn({"pactl", "set-default-sink", r % 2 ? "a" : "b"});
    double seen = -1;
    while (Ms(Clock::now() - t0) < 3000 && seen < 0) {
      if (Capture(win) != before) seen = Ms(Clock::now() - t0);
      else std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    waitpid(c, nullptr, 0);
    if (seen >= 0) follow.push_back(seen);
  }
  std::printf("set-default-sink -> the window repainted: median %.1f ms, p90 %.1f ms (%zu of %d switches)\n",
              Median(follow), P90(follow), follow.size(), runs);

  Stop(pid);
  KillServer();
  std::filesystem::remove_all(gDir);
  XCloseDisplay(gDisplay);
  return 0;
}
