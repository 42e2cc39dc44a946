// A timing harness for the mixer as a person meets it, side by side with the desktop's own
// volume control (pavucontrol) when that is installed. Needs an X display ($DISPLAY) and a
// private PulseAudio ($PULSE_SERVER); bench/app/run_mixer_bench.sh provides both.
//
//   launch   spawn -> the first frame of the window with content (median of N runs)
//   repaint  `pactl set-sink-input-volume` spawned -> the window's pixels change (median, p90)
//   memory   resident and proportional set size two seconds after the first frame
//   idle     process CPU over S seconds with a playing (silent) stream, both programs at once
//   rows     one program opening 50 connections -> 50 rows shown and faded in (the mixer's tree dump);
//            with MIXER_BASELINE=path, that build and this one take turns, runs times each
//   wine     with MIXER_WINE_PROGRAM=volume-mixer.exe: its launch under Wine beside this build's
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/x11_probe.h"

namespace {

using namespace probe;

constexpr int kBurst = 50;

struct TProgram {
  std::string label, title;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

// Spawns the program and waits for its first frame with content; returns the time it took.
double Launch(const TProgram& p, pid_t& pid, Window& win) {
  auto t0 = Clock::now();
  pid = Spawn(p.args, p.env);
  auto painted = WaitFirstPaint(p.title, t0, 20000);
  if (!painted) return -1;
  win = painted->first;
  return painted->second;
}

std::string FirstSinkInput() {
  std::string out = Run("pactl list short sink-inputs");
  return out.substr(0, out.find('\t'));
}

struct TBurst {
  double all = -1, settled = -1;
  int threads = 0;  // the most seen while the rows came
};

// Starts the program, then one client opening kBurst connections; when the rows were all shown
// and all faded in.
TBurst Burst(TProgram p, const std::string& config, const std::string& tones) {
  const std::string dump = config + "/tree.json";
  pid_t pid;
  Window win;
  p.env.push_back("MIXER_TREE_DUMP=" + dump);
  Launch(p, pid, win);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto t0 = Clock::now();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};  // the client must not hold its own input open
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::string n = std::to_string(kBurst), name = "Many Streams", each = "each";  // a connection each
  char* args[] = {const_cast<char*>(tones.c_str()), n.data(), name.data(), each.data(), nullptr};
  pid_t client;
  posix_spawn(&client, tones.c_str(), &fa, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[0]);
  TBurst result;
  double& all = result.all;
  double& settled = result.settled;
  int& threads = result.threads;
  while (Ms(Clock::now() - t0) < 60000 && settled < 0) {
    const auto [rows, faded] = Rows(ReadDump(dump));
    threads = std::max<int>(threads, int(Field("/proc/" + std::to_string(pid) + "/status", "Threads:")));
    if (all < 0 && rows >= kBurst + 1) all = Ms(Clock::now() - t0);  // the new rows and the bench tone's
    if (all >= 0 && faded >= kBurst + 1) settled = Ms(Clock::now() - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (std::getenv("BENCH_KEEP_DUMP")) std::filesystem::copy_file(dump, std::getenv("BENCH_KEEP_DUMP"), std::filesystem::copy_options::overwrite_existing);
  close(fds[1]);
  waitpid(client, nullptr, 0);
  Stop(pid);
  std::filesystem::remove(dump);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  TArgs args;
  if (!Start(argc, argv, 10, 60, args)) return 2;
  const std::string mixer = args.mixer, tones = args.tones;
  const int runs = args.runs, idleSeconds = args.idleSeconds;
  const std::string config = args.config;
  std::vector<TProgram> programs = {
      {"volume-mixer", "Volume Mixer", {mixer}, {"XDG_CONFIG_HOME=" + config}}};
  if (!Run("command -v pavucontrol").empty())
    programs.push_back({"pavucontrol", "Volume Control", {"pavucontrol", "--tab=1"}, {"NO_AT_BRIDGE=1"}});
  else
    std::printf("(pavucontrol not installed: the mixer alone)\n");

  // One silent stream, so that both programs show a playback row.
  pid_t stream = Spawn({"pacat", "--raw", "--format=s16le", "--rate=8000", "--channels=1", "--client-name=Bench Tone",
                        "--property=application.name=Bench Tone", "/dev/zero"});
  for (int i = 0; i < 100 && FirstSinkInput().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string input = FirstSinkInput();

  std::printf("%-14s %10s %10s %10s %10s %9s %9s\n", "program", "launch ms", "repaint ms", "p90 ms", "pactl ms",
              "RSS MiB", "PSS MiB");
  std::vector<pid_t> idlePids;
  for (const TProgram& p : programs) {
    std::vector<double> launches;
    pid_t pid = -1;
    Window win = 0;
    for (int r = 0; r < runs; ++r) {
      launches.push_back(Launch(p, pid, win));
      if (r + 1 < runs) Stop(pid);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    const double rss = double(Field(proc + "smaps_rollup", "Rss:")) / 1024, pss = double(Field(proc + "smaps_rollup", "Pss:")) / 1024;

    std::vector<double> repaint, pactl;
    for (int i = 0; i < 3 * runs; ++i) {
      std::vector<std::uint32_t> before = Capture(win);
      const std::string level = i % 2 ? "70%" : "30%";
      auto t0 = Clock::now();
      pid_t c = Spawn({"pactl", "set-sink-input-volume", input, level});
      double seen = -1, exited = -1;
      while (Ms(Clock::now() - t0) < 3000 && (seen < 0 || exited < 0)) {
        if (exited < 0 && waitpid(c, nullptr, WNOHANG) == c) exited = Ms(Clock::now() - t0);
        if (seen < 0 && Capture(win) != before) seen = Ms(Clock::now() - t0);
        if (seen < 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      if (exited < 0) waitpid(c, nullptr, 0);
      if (seen >= 0) repaint.push_back(seen);
      pactl.push_back(exited);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));  // let any transition finish
    }
    std::printf("%-14s %10.1f %10.1f %10.1f %10.1f %9.1f %9.1f\n", p.label.c_str(), Median(launches), Median(repaint),
                Pct(repaint, 0.9), Median(pactl), rss, pss);
    std::fflush(stdout);
    idlePids.push_back(pid);
  }

  // Both programs idle at once with the stream playing.
  std::vector<double> cpu0;
  for (pid_t p : idlePids) cpu0.push_back(CpuSeconds(p));
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  for (size_t i = 0; i < idlePids.size(); ++i)
    std::printf("idle %-9s CPU over %d s: %.3f s (%.3f %% of one core)\n", programs[i].label.c_str(), idleSeconds,
                CpuSeconds(idlePids[i]) - cpu0[i], (CpuSeconds(idlePids[i]) - cpu0[i]) * 100 / idleSeconds);
  std::fflush(stdout);
  for (pid_t p : idlePids) Stop(p);

  // The Windows build under Wine (MIXER_WINE_PROGRAM; the prefix in WINEPREFIX): launch to the
  // first frame with content, taking turns with this build on the same display. Information, not a
  // goal: Wine is not Windows. Wine's server runs before and between the launches, as a Windows
  // desktop's services do.
  if (const char* exe = std::getenv("MIXER_WINE_PROGRAM"); exe && *exe) {
    Run("wineserver -p 120");
    const TProgram builds[] = {programs[0], {"mixer (Wine)", "Volume Mixer", {"wine", exe}, {}}};
    std::vector<double> launches[2];
    for (int r = 0; r < runs; ++r)
      for (int b = 0; b < 2; ++b) {
        pid_t pid = -1;
        Window win = 0;
        launches[b].push_back(Launch(builds[b], pid, win));
        Stop(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    for (int b = 0; b < 2; ++b)
      std::printf("launch to the first frame, %s: median %.1f ms of %d (min %.1f, max %.1f)\n", builds[b].label.c_str(),
                  Median(launches[b]), runs, *std::min_element(launches[b].begin(), launches[b].end()),
                  *std::max_element(launches[b].begin(), launches[b].end()));
    std::fflush(stdout);
    Run("wineserver -k");
  }

  // 50 new sessions: the mixer shows duplicate channels here, so one program's 50 connections are
  // 50 rows (a PulseAudio server takes 64 connections at most); rows are counted in its tree dump
  // (written at most every 100 ms). With MIXER_BASELINE=path another build of the mixer takes turns
  // with this one, runs times each.
  {
    std::filesystem::create_directories(config + "/vexo/registry");
    std::ofstream(config + "/vexo/registry/HKEY_CURRENT_USER.reg")
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\MarwenSoft]\r\n"
           "\"ShowDuplicateChannels\"=dword:00000001\r\n\r\n";
    std::vector<TProgram> builds = {programs[0]};
    if (const char* base = std::getenv("MIXER_BASELINE"); base && *base)
      builds.push_back({"mixer (base)", "Volume Mixer", {base}, {"XDG_CONFIG_HOME=" + config}});
    const int rounds = builds.size() > 1 ? runs : 1;
    std::vector<std::vector<double>> shown(builds.size()), faded(builds.size());
    // The builds swap places every round: the first of a round meets the server still letting go of
    // the last round's connections.
    for (int r = 0; r < rounds; ++r)
      for (size_t k = 0; k < builds.size(); ++k) {
        const size_t b = r % 2 ? builds.size() - 1 - k : k;
        const TBurst result = Burst(builds[b], config, tones);
        shown[b].push_back(result.all);
        faded[b].push_back(result.settled);
        std::printf("%d new sessions (one program), %s: all rows shown after %.0f ms, all faded in after %.0f ms "
                    "(dump resolution 100 ms), %d threads\n", kBurst, builds[b].label.c_str(), result.all,
                    result.settled, result.threads);
        std::fflush(stdout);
      }
    if (rounds > 1)
      for (size_t b = 0; b < builds.size(); ++b)
        std::printf("%s: medians of %d, rows shown %.0f ms, faded in %.0f ms\n", builds[b].label.c_str(), rounds,
                    Median(shown[b]), Median(faded[b]));
  }
  Stop(stream);
  std::filesystem::remove_all(config);
  XCloseDisplay(gDisplay);
  return 0;
}
