// A native PipeWire client for the end-to-end tests, playing silence the way media players do:
// the stream is connected inactive and made active a moment later, when playback starts (PipeWire
// then links it to an output without any news of it on its PulseAudio server).
//   pipewire_client [name [ms]]   plays until killed; made active ms after it is made (20)
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct TData {
  pw_main_loop* loop = nullptr;
  pw_stream* stream = nullptr;
};

void OnProcess(void* userdata) {
  auto* d = static_cast<TData*>(userdata);
  pw_buffer* b = pw_stream_dequeue_buffer(d->stream);
  if (!b) return;
  spa_buffer* buf = b->buffer;
  if (buf->datas[0].data) {
    const uint32_t size = buf->datas[0].maxsize;
    std::memset(buf->datas[0].data, 0, size);
    buf->datas[0].chunk->offset = 0;
    buf->datas[0].chunk->stride = 4;
    buf->datas[0].chunk->size = size;
  }
  pw_stream_queue_buffer(d->stream, b);
}

pw_stream_events Events() {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.process = OnProcess;
  return e;
}

void Activate(void* userdata, uint64_t) {
  auto* d = static_cast<TData*>(userdata);
  pw_stream_set_active(d->stream, true);
}

}  // namespace

int main(int argc, char** argv) {
  pw_init(&argc, &argv);
  static const pw_stream_events kEvents = Events();
  TData d;
  d.loop = pw_main_loop_new(nullptr);
  const char* name = argc > 1 ? argv[1] : "PipeWire Client";
  d.stream = pw_stream_new_simple(pw_main_loop_get_loop(d.loop), name,
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                    PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME, name,
                                                    PW_KEY_NODE_ALWAYS_PROCESS, "true", PW_KEY_NODE_LATENCY,
                                                    "960/48000", PW_KEY_NODE_RATE, "1/48000", nullptr),
                                  &kEvents, &d);
  uint8_t buffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16;
  info.channels = 2;
  info.rate = 48000;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  pw_stream_connect(d.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE |
                                                 PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                    params, 1);
  // Playback starts a moment after the stream is made.
  timespec later{0, std::max(1, argc > 2 ? std::atoi(argv[2]) : 20) * 1000 * 1000};
  spa_source* timer = pw_loop_add_timer(pw_main_loop_get_loop(d.loop), Activate, &d);
  pw_loop_update_timer(pw_main_loop_get_loop(d.loop), timer, &later, nullptr, false);
  pw_main_loop_run(d.loop);
  pw_stream_destroy(d.stream);
  pw_main_loop_destroy(d.loop);
  pw_deinit();
  return 0;
}
