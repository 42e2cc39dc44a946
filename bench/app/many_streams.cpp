// A test program that plays N silent streams from one process, so that a mixer sees N new
// sessions at once. Prints "ready" when every stream plays; ends on end of standard input.
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {
pa_threaded_mainloop* gLoop;
// The state callbacks run on the loop's own thread and only wake main, which then rereads the
// state itself.
void Signal(pa_context*, void*) { pa_threaded_mainloop_signal(gLoop, 0); }
void StreamSignal(pa_stream*, void*) { pa_threaded_mainloop_signal(gLoop, 0); }
void Write(pa_stream* s, size_t bytes, void*) {
  // The buffer may die on return: with a null free callback, pa_stream_write copies the data.
  std::vector<char> zeros(bytes, 0);
  pa_stream_write(s, zeros.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
}
}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  const char* name = argc > 2 ? argv[2] : "Many Streams";
  gLoop = pa_threaded_mainloop_new();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name);
  pa_context* ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(gLoop), name, props);
  pa_proplist_free(props);
  pa_context_set_state_callback(ctx, Signal, nullptr);
  // Locked before the loop starts, so no state change slips between main's check and its wait,
  // which releases the lock while sleeping.
  pa_threaded_mainloop_lock(gLoop);
  pa_threaded_mainloop_start(gLoop);
  if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  while (pa_context_get_state(ctx) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx))) return 1;
    pa_threaded_mainloop_wait(gLoop);
  }
  // 16-bit mono at 8000 Hz is 16000 bytes a second per stream, which keeps the load small.
  pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
  std::vector<pa_stream*> streams;
  for (int i = 0; i < n; ++i) {
    pa_stream* s = pa_stream_new(ctx, ("stream " + std::to_string(i)).c_str(), &spec, nullptr);
    pa_stream_set_write_callback(s, Write, nullptr);
    pa_stream_set_state_callback(s, StreamSignal, nullptr);
    pa_stream_connect_playback(s, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    streams.push_back(s);
  }
  // Waiting in creation order is enough: a stream that became ready earlier passes its check at
  // once.
  for (pa_stream* s : streams)
    while (pa_stream_get_state(s) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return 1;
      pa_threaded_mainloop_wait(gLoop);
    }
  // The loop thread needs the lock to go on feeding the streams, and pa_threaded_mainloop_stop
  // must be called without it.
  pa_threaded_mainloop_unlock(gLoop);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  pa_threaded_mainloop_stop(gLoop);
  return 0;
}
