// A soak of the whole program: programs come and go for a long time, and what it holds must not
// grow. Needs an X display and a private PulseAudio; bench/app/run_soak_bench.sh provides both.
//
//   soak_bench MIXER [cycles]
//
// Each cycle a new connection plays a stream with a hostile name (control characters, text that
// runs right to left, invalid UTF-8, format strings, ten thousand characters) and one of twenty
// large icons (1024 x 1024 PNG files), then ends; a few play at a time. The program's resident
// memory, threads and open files are read at the start, in the middle and at the end (after the
// churn stops and the program settles), and its rows are compared with the server's streams.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/x11_probe.h"

namespace {

using namespace probe;

pa_threaded_mainloop* gLoop;

void Signal(pa_context*, void*) { pa_threaded_mainloop_signal(gLoop, 0); }
void StreamSignal(pa_stream*, void*) { pa_threaded_mainloop_signal(gLoop, 0); }
void Silence(pa_stream* s, size_t bytes, void*) {
  std::vector<char> zero(bytes);
  pa_stream_write(s, zero.data(), zero.size(), nullptr, 0, PA_SEEK_RELATIVE);
}

// One program: a connection and a stream, mainloop locked by the caller.
struct TPlayer {
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
};

std::string HostileName(int i) {
  static const std::vector<std::string> kinds = {
      "Tab\tNew\nLine\rReturn",           "\u202eRight to left\u202c text",
      std::string("Bad \xC3\x28 \xFF UTF-8"), "%s%n%x%99999999s",
      std::string(10000, 'W'),             "Emoji \U0001F50A\U0001F3B5 and combining e\u0301",
      "<b>markup</b> &amp; \"quotes\"",    "\x01\x02\x1B[31mescape",
  };
  return kinds[size_t(i) % kinds.size()] + " #" + std::to_string(i);
}

bool StartPlayer(TPlayer& p, int i, const std::string& icon) {
  pa_proplist* props = pa_proplist_new();
  const std::string name = HostileName(i);
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name.c_str());
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, icon.c_str());
  p.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(gLoop), "soak", props);
  pa_proplist_free(props);
  pa_context_set_state_callback(p.context, Signal, nullptr);
  if (pa_context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  while (pa_context_get_state(p.context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(p.context))) return false;
    pa_threaded_mainloop_wait(gLoop);
  }
  pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
  p.stream = pa_stream_new(p.context, name.c_str(), &spec, nullptr);
  pa_stream_set_write_callback(p.stream, Silence, nullptr);
  pa_stream_set_state_callback(p.stream, StreamSignal, nullptr);
  pa_stream_connect_playback(p.stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
  while (pa_stream_get_state(p.stream) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(p.stream))) return false;
    pa_threaded_mainloop_wait(gLoop);
  }
  return true;
}

void EndPlayer(TPlayer& p) {
  if (p.stream) {
    pa_stream_disconnect(p.stream);
    pa_stream_unref(p.stream);
  }
  if (p.context) {
    pa_context_disconnect(p.context);
    pa_context_unref(p.context);
  }
  p = {};
}

struct TSample {
  double rssMiB;
  long threads, fds;
};

TSample Sample(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  long fds = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++fds;
  return {double(Field(proc + "/status", "VmRSS:")) / 1024, Field(proc + "/status", "Threads:"), fds};
}

int ServerStreams() { return std::atoi(Run("pactl list short sink-inputs | wc -l").c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: soak_bench MIXER [cycles]\n");
    return 2;
  }
  const std::string mixer = argv[1];
  const int cycles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
  constexpr int kAtOnce = 4, kIcons = 20;
  const std::string dir = std::filesystem::temp_directory_path() / ("soak-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir + "/config");
  std::vector<std::string> icons;
  for (int i = 0; i < kIcons; ++i) {
    icons.push_back(dir + "/icon" + std::to_string(i) + ".png");
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02x%02x80", i * 12, 255 - i * 12);
    Run("convert -size 1024x1024 xc:'" + std::string(colour) + "' " + icons.back());
  }
  const std::string dump = dir + "/tree.json";
  const pid_t pid = Spawn({mixer}, {"XDG_CONFIG_HOME=" + dir + "/config", "MIXER_TREE_DUMP=" + dump});
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const TSample start = Sample(pid);
  std::printf("start:  %.1f MiB, %ld threads, %ld files open\n", start.rssMiB, start.threads, start.fds);
  std::fflush(stdout);

  gLoop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_start(gLoop);
  std::deque<TPlayer> playing;
  TSample middle{};
  const auto t0 = Clock::now();
  int failed = 0;
  for (int i = 0; i < cycles; ++i) {
    pa_threaded_mainloop_lock(gLoop);
    if (playing.size() >= kAtOnce) {
      EndPlayer(playing.front());
      playing.pop_front();
    }
    TPlayer p;
    if (StartPlayer(p, i, icons[size_t(i) % kIcons])) {
      playing.push_back(p);
    } else {
      EndPlayer(p);
      ++failed;
    }
    pa_threaded_mainloop_unlock(gLoop);
    if (i == cycles / 2) {
      middle = Sample(pid);
      std::printf("middle: %.1f MiB, %ld threads, %ld files open (%d cycles, %.0f s)\n", middle.rssMiB, middle.threads,
                  middle.fds, i, Ms(Clock::now() - t0) / 1000);
      std::fflush(stdout);
    }
  }
  pa_threaded_mainloop_lock(gLoop);
  while (!playing.empty()) {
    EndPlayer(playing.front());
    playing.pop_front();
  }
  pa_threaded_mainloop_unlock(gLoop);
  const double seconds = Ms(Clock::now() - t0) / 1000;
  // The churn is over: the rows the window shows settle to the server's streams (none of ours).
  int rows = -1;
  for (int i = 0; i < 200 && rows != ServerStreams(); ++i) {
    rows = Rows(ReadDump(dump)).first;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const TSample end = Sample(pid);
  std::printf("end:    %.1f MiB, %ld threads, %ld files open (%d cycles in %.0f s, %d failed to start)\n", end.rssMiB,
              end.threads, end.fds, cycles, seconds, failed);
  std::printf("rows at the end: %d, the server's streams: %d\n", Rows(ReadDump(dump)).first, ServerStreams());
  std::printf("memory end - start: %+.1f MiB\n", end.rssMiB - start.rssMiB);
  Stop(pid);
  pa_threaded_mainloop_stop(gLoop);
  pa_threaded_mainloop_free(gLoop);
  std::filesystem::remove_all(dir);
  return 0;
}
