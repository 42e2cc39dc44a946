// A test program that plays tone streams from one process: tone_client [streams [application
// [connections]]] (two streams of "tone-client" by default, over one connection to the server;
// connections "each" gives every stream a connection of its own, as some programs do). Prints
// "ready" when every stream plays. Commands on standard input, one per line: "cork N",
// "uncork N", "end N" (N counts from 0), "quit". Ends on end of input.
#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Set once in main before any context exists. The callbacks run on this loop's own thread, so main
// holds the loop's lock around its calls into the library while that thread runs.
pa_threaded_mainloop* gLoop;

// Handed to Write by address, so an element must stay where it is while its stream can still ask
// for data.
struct TTone {
  pa_stream* stream = nullptr;
  double phase = 0;
  double freq = 440;
};

// Runs on the loop thread whenever the server wants more data. A frame is two 16-bit samples, 4
// bytes, so a request for 4096 bytes gives 1024 frames. With no free callback passed,
// pa_stream_write copies the samples, and buf may go at return.
void Write(pa_stream* s, size_t bytes, void* ud) {
  auto* t = static_cast<TTone*>(ud);
  size_t frames = bytes / (2 * sizeof(int16_t));
  std::vector<int16_t> buf(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(3000 * std::sin(t->phase));
    // The phase carries over from one request to the next, which keeps the wave free of clicks at
    // the joints. At 440 Hz it grows by about 0.063 a frame, a full turn in about 100 frames.
    t->phase += 2 * M_PI * t->freq / 44100;
    buf[2 * i] = buf[2 * i + 1] = v;
  }
  pa_stream_write(s, buf.data(), frames * 4, nullptr, 0, PA_SEEK_RELATIVE);
}

void Signal(pa_context*, void*) { pa_threaded_mainloop_signal(gLoop, 0); }
void StreamSignal(pa_stream*, void*) { pa_threaded_mainloop_signal(gLoop, 0); }

}  // namespace

// Call with the loop locked: the wait below gives the lock up while it sleeps and holds it again
// on return. Gives null when the connection fails or ends before it is ready.
pa_context* Connect(const char* name) {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name);
  pa_context* ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(gLoop), name, props);
  pa_proplist_free(props);
  pa_context_set_state_callback(ctx, Signal, nullptr);
  if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  while (pa_context_get_state(ctx) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx))) return nullptr;
    pa_threaded_mainloop_wait(gLoop);
  }
  return ctx;
}

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so "abc" means one stream, not none.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  const char* name = argc > 2 ? argv[2] : "tone-client";
  const bool each = argc > 3 && std::strcmp(argv[3], "each") == 0;
  gLoop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_lock(gLoop);
  pa_threaded_mainloop_start(gLoop);
  std::vector<pa_context*> contexts;
  for (int i = 0; i < (each ? count : 1); ++i) {
    pa_context* ctx = Connect(name);
    if (!ctx) return 1;
    contexts.push_back(ctx);
  }
  pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
  // Sized once and never resized, because &t goes to Write as user data.
  std::vector<TTone> tones(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TTone& t = tones[static_cast<size_t>(i)];
    // 440, 660, 880 and 1100 Hz, then from 440 again.
    t.freq = 440 + 220 * (i % 4);
    const std::string stream = i < 26 ? std::string("tone ") + char('A' + i) : "tone " + std::to_string(i);
    t.stream = pa_stream_new(contexts[each ? size_t(i) : 0], stream.c_str(), &spec, nullptr);
    pa_stream_set_write_callback(t.stream, Write, &t);
    pa_stream_set_state_callback(t.stream, StreamSignal, nullptr);
    pa_stream_connect_playback(t.stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
  }
  // The streams connect side by side; one that became ready during an earlier wait passes at once.
  for (TTone& t : tones)
    while (pa_stream_get_state(t.stream) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(t.stream))) return 1;
      pa_threaded_mainloop_wait(gLoop);
    }
  pa_threaded_mainloop_unlock(gLoop);
  std::printf("ready\n");
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    char cmd[16];
    int n = -1;
    // A command without a number leaves n at -1 and is skipped below; "quit" is tested before that
    // check.
    if (std::sscanf(line.c_str(), "%15s %d", cmd, &n) < 1) continue;
    if (std::strcmp(cmd, "quit") == 0) break;
    if (n < 0 || n >= count) continue;
    // A reference, so that "end" clears the slot itself: later commands for this stream and the
    // shutdown loop then pass over it.
    pa_stream*& stream = tones[static_cast<size_t>(n)].stream;
    if (!stream) continue;
    pa_threaded_mainloop_lock(gLoop);
    if (std::strcmp(cmd, "end") == 0) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    } else {
      pa_operation* op = pa_stream_cork(stream, std::strcmp(cmd, "cork") == 0 ? 1 : 0, nullptr, nullptr);
      if (op) pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(gLoop);
  }
  // Must be called unlocked, as it waits for the loop thread to end. After it no callback can run,
  // so the disconnects below take no lock.
  pa_threaded_mainloop_stop(gLoop);
  for (auto& t : tones)
    if (t.stream) pa_stream_disconnect(t.stream);
  for (pa_context* ctx : contexts) pa_context_disconnect(ctx);
  return 0;
}
