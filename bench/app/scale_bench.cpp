// Cost growth with the number of streams, and a slider dragged for ten seconds, side by side with
// the desktop's own volume control (pavucontrol) when it is installed. Needs an X display and a
// private PulseAudio; bench/app/run_scale_bench.sh provides both. MIXER_BASELINE=path adds another
// build of the mixer to the comparison.
//
//   scale  for 1, 10, 50 and 150 streams (from up to 25 programs: a row per program in the mixer,
//          a row per stream in pavucontrol): spawn -> first painted frame (median of runs), first
//          frame -> every row faded in (the mixer's tree dump), resident memory two seconds
//          later, process CPU while idle
//   drag   a stream's slider dragged back and forth for ten seconds with the pointer: process CPU
//          and the changes of the stream the server announced (one per volume write that arrived)
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/x11_probe.h"

namespace {

using namespace probe;

struct TProgram {
  std::string label, title;
  std::vector<std::string> args, env;
  std::string dump;  // the mixer's tree dump; empty for the other program
};

// `count` streams from min(count, 25) programs, each program over one connection (a private
// server refused connections well before 50 programs with both mixers and pactl connected),
// until it is stopped.
struct TStreams {
  std::vector<pid_t> pids;
  std::vector<int> inputs;
  static int Programs(int count) { return std::min(count, 25); }
  TStreams(const std::string& tones, int count) {
    const int programs = Programs(count);
    for (int p = 0; p < programs; ++p) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return;
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      std::string n = std::to_string(count / programs + (p < count % programs)), name = "Scale " + std::to_string(p);
      char* args[] = {const_cast<char*>(tones.c_str()), n.data(), name.data(), nullptr};
      pid_t pid;
      if (posix_spawn(&pid, tones.c_str(), &fa, nullptr, args, environ) == 0) pids.push_back(pid);
      posix_spawn_file_actions_destroy(&fa);
      close(fds[0]);
      inputs.push_back(fds[1]);
    }
    for (int i = 0; i < 500 && Count() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TStreams() {
    for (int fd : inputs) close(fd);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
  static int Count() {
    std::string out = Run("pactl list short sink-inputs");
    return int(std::count(out.begin(), out.end(), '\n'));
  }
  // The programs that play (a program that could not connect shows no row anywhere).
  static int Playing() { return std::atoi(Run("pactl list short sink-inputs | cut -f3 | sort -u | wc -l").c_str()); }
};

// Spawns the program; the time to its first painted frame, and (the mixer) on to every one of
// `rows` rows faded in.
std::pair<double, double> Launch(const TProgram& p, int rows, pid_t& pid, Window& win) {
  if (!p.dump.empty()) std::filesystem::remove(p.dump);
  auto t0 = Clock::now();
  pid = Spawn(p.args, p.env);
  double painted = -1;
  if (auto found = WaitFirstPaint(p.title, t0, 30000)) {
    win = found->first;
    painted = found->second;
  }
  if (p.dump.empty() || painted < 0) return {painted, -1};
  while (Ms(Clock::now() - t0) < 60000) {
    auto [n, faded] = Rows(ReadDump(p.dump));
    if (n >= rows && faded >= rows) return {painted, Ms(Clock::now() - t0) - painted};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {painted, -1};
}

// Where to press on a stream's slider, in root coordinates.
std::optional<std::pair<int, int>> SliderPoint(const TProgram& p, Window win) {
  if (!p.dump.empty()) {
    std::function<std::optional<std::pair<int, int>>(const nlohmann::json&)> find =
        [&](const nlohmann::json& cs) -> std::optional<std::pair<int, int>> {
      for (const auto& c : cs) {
        if (c.value("name", "").rfind("VolumeSlider_", 0) == 0) {
          const auto& b = c["bounds"];
          return std::make_pair(b["left"].get<int>() + b["width"].get<int>() / 2, b["top"].get<int>() + b["height"].get<int>() / 2);
        }
        if (auto f = find(c["children"])) return f;
      }
      return std::nullopt;
    };
    nlohmann::json d = ReadDump(p.dump);
    if (d.is_discarded() || d["windows"].empty()) return std::nullopt;
    return find(d["windows"][0]["controls"]);
  }
  // pavucontrol's playback tab: the first stream's slider runs along y = 102 from x = 25 to 357.
  int x, y;
  Window child;
  XTranslateCoordinates(gDisplay, win, DefaultRootWindow(gDisplay), 0, 0, &x, &y, &child);
  return std::make_pair(x + 190, y + 102);
}

}  // namespace

int main(int argc, char** argv) {
  TArgs args;
  if (!Start(argc, argv, 5, 10, args)) return 2;
  const std::string mixer = args.mixer, tones = args.tones;
  const int runs = args.runs, idleSeconds = args.idleSeconds;
  const std::string config = args.config;
  std::vector<TProgram> programs = {{"volume-mixer", "Volume Mixer", {mixer},
                                     {"XDG_CONFIG_HOME=" + config, "MIXER_TREE_DUMP=" + config + "/tree.json"},
                                     config + "/tree.json"}};
  // Another build of the mixer side by side (MIXER_BASELINE=path), e.g. the one before a change.
  if (const char* base = std::getenv("MIXER_BASELINE"); base && *base)
    programs.push_back({"mixer (base)", "Volume Mixer", {base},
                        {"XDG_CONFIG_HOME=" + config, "MIXER_TREE_DUMP=" + config + "/tree-base.json"},
                        config + "/tree-base.json"});
  if (!Run("command -v pavucontrol").empty())
    programs.push_back({"pavucontrol", "Volume Control", {"pavucontrol", "--tab=1"}, {"NO_AT_BRIDGE=1"}, ""});
  else
    std::printf("(pavucontrol not installed: the mixer alone)\n");

  std::printf("%-8s %-5s %-13s %10s %11s %8s %9s\n", "streams", "rows", "program", "launch ms", "settled ms", "RSS MiB",
              "idle CPU%");
  // SCALE_BENCH_ONLY=scale or =drag runs one of the two parts.
  const std::string only = std::getenv("SCALE_BENCH_ONLY") ? std::getenv("SCALE_BENCH_ONLY") : "";
  // SCALE_BENCH_STREAMS=n measures that count alone.
  std::vector<int> counts = {1, 10, 50, 150};
  if (const char* n = std::getenv("SCALE_BENCH_STREAMS"); n && std::atoi(n) > 0) counts = {std::atoi(n)};
  for (int count : counts) {
    if (only == "drag") break;
    TStreams streams(tones, count);
    const int rows = TStreams::Playing();
    // Interleaved runs: both programs meet the same moments of a shared machine, and swap places
    // every run, so that neither always follows the other.
    std::vector<std::vector<double>> launch(programs.size()), settle(programs.size());
    for (int r = 0; r < runs; ++r)
      for (size_t k = 0; k < programs.size(); ++k) {
        const size_t i = r % 2 ? programs.size() - 1 - k : k;
        pid_t pid;
        Window win;
        auto [l, s] = Launch(programs[i], rows, pid, win);
        launch[i].push_back(l);
        if (s >= 0) settle[i].push_back(s);
        Stop(pid);
      }
    for (size_t i = 0; i < programs.size(); ++i) {
      pid_t pid;
      Window win;
      Launch(programs[i], rows, pid, win);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const double rss = double(Field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Rss:")) / 1024;
      const double cpu0 = CpuSeconds(pid);
      std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
      const double idle = (CpuSeconds(pid) - cpu0) * 100 / idleSeconds;
      Stop(pid);
      std::printf("%-8d %-5d %-13s %10.0f %11s %8.1f %9.2f\n", TStreams::Count(), rows, programs[i].label.c_str(), Median(launch[i]),
                  settle[i].empty() ? "-" : std::to_string(int(Median(settle[i]))).c_str(), rss, idle);
      std::fflush(stdout);
    }
  }

  // The drag: ten seconds back and forth over a stream's slider, 100 pointer moves a second.
  if (only == "scale") programs.clear();
  TStreams one(tones, 1);
  std::printf("%-13s %12s %16s %14s\n", "drag 10 s", "CPU %", "server changes", "pointer moves");
  for (const TProgram& p : programs) {
    pid_t pid;
    Window win;
    Launch(p, 1, pid, win);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto at = SliderPoint(p, win);
    if (!at) {
      std::printf("%-13s (no slider found)\n", p.label.c_str());
      Stop(pid);
      continue;
    }
    if (!p.dump.empty()) {
      // The tree dump found the slider; the drag is measured as a user runs the program, without
      // it (it writes the whole tree ten times a second while anything changes).
      auto origin = [&] {
        int x, y;
        Window child;
        XTranslateCoordinates(gDisplay, win, DefaultRootWindow(gDisplay), 0, 0, &x, &y, &child);
        return std::make_pair(x, y);
      };
      const auto [wx, wy] = origin();
      Stop(pid);
      TProgram plain = p;
      plain.dump.clear();
      std::erase_if(plain.env, [](const std::string& e) { return e.rfind("MIXER_TREE_DUMP=", 0) == 0; });
      Launch(plain, 1, pid, win);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const auto [nx, ny] = origin();
      at = std::make_pair(at->first - wx + nx, at->second - wy + ny);
    }
    std::string script = "mousemove " + std::to_string(at->first) + " " + std::to_string(at->second) + " mousedown 1";
    const int moves = 1000;
    for (int i = 0; i < moves; ++i) {
      const int dx = (i / 50) % 2 ? 50 - i % 50 * 2 : -50 + i % 50 * 2;  // sweeps of half a second
      script += " mousemove " + std::to_string(at->first + dx) + " " + std::to_string(at->second) + " sleep 0.01";
    }
    script += " mouseup 1";
    const std::string events = config + "/events.txt";
    pid_t watch = Spawn({"sh", "-c", "exec pactl subscribe > " + events});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu0 = CpuSeconds(pid);
    auto t0 = Clock::now();
    Run("xdotool " + script);
    const double seconds = Ms(Clock::now() - t0) / 1000;
    const double cpu = (CpuSeconds(pid) - cpu0) * 100 / seconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Stop(watch);
    std::ifstream in(events);
    int changes = 0;
    for (std::string line; std::getline(in, line);)
      changes += line.find("'change' on sink-input") != std::string::npos;
    std::printf("%-13s %12.1f %16d %14d\n", p.label.c_str(), cpu, changes, moves);
    std::fflush(stdout);
    Stop(pid);
  }
  std::filesystem::remove_all(config);
  XCloseDisplay(gDisplay);
  return 0;
}
