#include "audio/pulse/pulsebackend.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <thread>

#include "platform/sys/fileicon.h"

namespace audio {

const char* const kSystemSoundsName = "@%SystemRoot%\\System32\\AudioSrv.Dll,-202";

namespace {

// The mainloop lock, held for a scope.
class TLoopLock {
 public:
  explicit TLoopLock(pa_threaded_mainloop* l) : FLoop(l) { pa_threaded_mainloop_lock(FLoop); }
  ~TLoopLock() { pa_threaded_mainloop_unlock(FLoop); }

 private:
  pa_threaded_mainloop* FLoop;
};

std::vector<float> ChannelsOf(const pa_cvolume& v) {
  std::vector<float> out(v.channels);
  for (unsigned i = 0; i < v.channels; ++i) out[i] = static_cast<float>(v.values[i]) / PA_VOLUME_NORM;
  return out;
}

bool ToVolume(const std::vector<float>& ch, pa_cvolume& v) {
  if (ch.empty() || ch.size() > PA_CHANNELS_MAX) return false;
  pa_cvolume_init(&v);
  v.channels = static_cast<uint8_t>(ch.size());
  for (size_t i = 0; i < ch.size(); ++i) {
    double x = std::nearbyint(std::max(0.0f, ch[i]) * static_cast<double>(PA_VOLUME_NORM));
    v.values[i] = static_cast<pa_volume_t>(std::min<double>(x, PA_VOLUME_MAX));
  }
  return true;
}

std::string Prop(pa_proplist* p, const char* key) {
  const char* v = p ? pa_proplist_gets(p, key) : nullptr;
  return v ? v : "";
}

// A process id from another program's property: decimal digits only, else 0.
uint32_t ParsePid(const std::string& s) {
  if (s.empty() || s.size() > 10) return 0;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(v);
}

struct TSetResult {
  pa_threaded_mainloop* loop;
  bool success = false;
};

void OnSuccess(pa_context*, int success, void* ud) {
  auto* r = static_cast<TSetResult*>(ud);
  r->success = success != 0;
  pa_threaded_mainloop_signal(r->loop, 0);
}

}  // namespace

uint32_t TPulseBackend::PeerPid(pa_proplist* clientProps) {
  if (Prop(clientProps, "client.api") == "pipewire-pulse") return 0;
  return ParsePid(Prop(clientProps, "pipewire.sec.pid"));
}

TStreamInfo TPulseBackend::StreamFromProperties(uint32_t index, const std::string& device, uint32_t client,
                                                pa_proplist* props, const TFindEntry& findEntry, uint32_t peerPid) {
  TStreamInfo s;
  s.index = index;
  s.device = device;
  s.client = client == PA_INVALID_INDEX ? kNoClient : client;
  s.eventSounds = Prop(props, PA_PROP_MEDIA_ROLE) == "event";
  s.pid = peerPid ? peerPid : ParsePid(Prop(props, PA_PROP_APPLICATION_PROCESS_ID));
  s.displayName = kSystemSoundsName;
  // A stream that gives no application name (PipeWire's native clients often do not) is named by
  // the next thing it says of itself; the media name is no program's name and comes last, after
  // the process (the window's business).
  if (!s.eventSounds)
    for (const char* key : {PA_PROP_APPLICATION_NAME, PA_PROP_APPLICATION_PROCESS_BINARY, "node.name"})
      if (!(s.displayName = Prop(props, key)).empty()) break;
  s.mediaName = Prop(props, PA_PROP_MEDIA_NAME);
  for (const char* key : {PA_PROP_MEDIA_ICON_NAME, PA_PROP_WINDOW_ICON_NAME, PA_PROP_APPLICATION_ICON_NAME}) {
    std::string name = Prop(props, key);
    if (name.empty()) continue;
    s.iconPath = name;
    break;
  }
  s.program = Prop(props, PA_PROP_APPLICATION_PROCESS_BINARY);
  if (findEntry && !s.eventSounds) {
    // The client library names a stream after the command that started it when the program
    // gives no name: such a name is a command, which the entry's Exec may run.
    sys::TDesktopEntry e = findEntry(Prop(props, PA_PROP_APPLICATION_ID), {s.program, s.displayName});
    const bool nameIsCommand =
        s.displayName.empty() || s.displayName == s.program || (!e.program.empty() && s.displayName == e.program);
    if (s.iconPath.empty()) s.iconPath = e.icon;
    if (nameIsCommand && !e.name.empty()) s.displayName = e.name;
  }
  return s;
}

EndpointFormFactor TPulseBackend::FormFactorOf(pa_proplist* props, const char* portName, int portType,
                                               EDataFlow flow) {
  switch (portType) {
    case PA_DEVICE_PORT_TYPE_HEADPHONES: return Headphones;
    case PA_DEVICE_PORT_TYPE_HEADSET:
    case PA_DEVICE_PORT_TYPE_HANDSFREE: return Headset;
    case PA_DEVICE_PORT_TYPE_HANDSET:
    case PA_DEVICE_PORT_TYPE_EARPIECE: return Handset;
    case PA_DEVICE_PORT_TYPE_HDMI:
    case PA_DEVICE_PORT_TYPE_TV: return DigitalAudioDisplayDevice;
    case PA_DEVICE_PORT_TYPE_SPDIF: return SPDIF;
    case PA_DEVICE_PORT_TYPE_SPEAKER: return Speakers;
    case PA_DEVICE_PORT_TYPE_MIC: return Microphone;
    case PA_DEVICE_PORT_TYPE_LINE: return LineLevel;
    default: break;
  }
  // Older servers give no port types; their port names say it ("analog-output-headphones").
  std::string port = portName ? portName : "";
  std::transform(port.begin(), port.end(), port.begin(), [](unsigned char c) { return std::tolower(c); });
  if (port.find("headphone") != std::string::npos) return Headphones;
  if (port.find("headset") != std::string::npos) return Headset;
  if (port.find("hdmi") != std::string::npos || port.find("displayport") != std::string::npos) return DigitalAudioDisplayDevice;
  if (port.find("iec958") != std::string::npos || port.find("spdif") != std::string::npos) return SPDIF;
  const std::string ff = Prop(props, PA_PROP_DEVICE_FORM_FACTOR);
  if (ff == "headphone") return Headphones;
  if (ff == "headset" || ff == "hands-free") return Headset;
  if (ff == "handset") return Handset;
  if (ff == "tv") return DigitalAudioDisplayDevice;
  if (ff == "microphone" || ff == "webcam") return Microphone;
  return flow == eCapture ? Microphone : Speakers;
}

TPulseBackend::TPulseBackend() = default;

std::shared_ptr<TPulseBackend> TPulseBackend::Connect(const std::string& server, int timeoutMs) {
  std::shared_ptr<TPulseBackend> b(new TPulseBackend());
  if (!b->Start(server, timeoutMs)) return nullptr;
  return b;
}

bool TPulseBackend::Start(const std::string& server, int timeoutMs) {
  FLoop = pa_threaded_mainloop_new();
  if (!FLoop) return false;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Volume Mixer");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "multimedia-volume-control");
  FContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(FLoop), "Volume Mixer", props);
  pa_proplist_free(props);
  if (!FContext) return false;
  pa_context_set_state_callback(FContext, &TPulseBackend::OnContextState, this);
  if (pa_context_connect(FContext, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return false;
  if (pa_threaded_mainloop_start(FLoop) < 0) return false;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pa_context_state_t st;
    {
      TLoopLock l(FLoop);
      st = pa_context_get_state(FContext);
    }
    if (st == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(st) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  TLoopLock l(FLoop);
  pa_context_set_subscribe_callback(FContext, &TPulseBackend::OnSubscription, this);
  auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                  PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER |
                                                  PA_SUBSCRIPTION_MASK_CLIENT);
  // Subscribe first, so that nothing changing during the first load is missed; the replies come in
  // order: devices, the default, the clients, then the streams that refer to them.
  bool ok = Await(pa_context_subscribe(FContext, mask, nullptr, nullptr));
  ok = ok && Await(pa_context_get_sink_info_list(FContext, &TPulseBackend::OnSinkInfo, this));
  ok = ok && Await(pa_context_get_source_info_list(FContext, &TPulseBackend::OnSourceInfo, this));
  ok = ok && Await(pa_context_get_server_info(FContext, &TPulseBackend::OnServerInfo, this));
  ok = ok && Await(pa_context_get_client_info_list(FContext, &TPulseBackend::OnClientInfo, this));
  ok = ok && Await(pa_context_get_sink_input_info_list(FContext, &TPulseBackend::OnSinkInputInfo, this));
  return ok;
}

TPulseBackend::~TPulseBackend() {
  // No delivery may run while the connection goes away.
  StopNotifier();
  if (FLoop) pa_threaded_mainloop_stop(FLoop);
  if (FDefaultRead) pa_operation_unref(FDefaultRead);
  if (FAskedDefaultTimer) pa_threaded_mainloop_get_api(FLoop)->time_free(FAskedDefaultTimer);
  if (FContext) {
    pa_context_set_state_callback(FContext, nullptr, nullptr);
    pa_context_set_subscribe_callback(FContext, nullptr, nullptr);
    pa_context_disconnect(FContext);
    pa_context_unref(FContext);
  }
  if (FLoop) pa_threaded_mainloop_free(FLoop);
}

bool TPulseBackend::ContextReady() const { return pa_context_get_state(FContext) == PA_CONTEXT_READY; }

bool TPulseBackend::Await(pa_operation* op) {
  if (!op) return false;
  struct TWait {
    pa_threaded_mainloop* loop;
    bool timedOut = false;
  } w{FLoop};
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* ud) { pa_threaded_mainloop_signal(static_cast<TWait*>(ud)->loop, 0); }, &w);
  pa_time_event* timer = pa_context_rttime_new(
      FContext, pa_rtclock_now() + static_cast<pa_usec_t>(kOperationTimeoutMs) * 1000,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
        auto* tw = static_cast<TWait*>(ud);
        tw->timedOut = true;
        pa_threaded_mainloop_signal(tw->loop, 0);
      },
      &w);
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && ContextReady() && !w.timedOut)
    pa_threaded_mainloop_wait(FLoop);
  bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  if (!done) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  if (timer) pa_threaded_mainloop_get_api(FLoop)->time_free(timer);
  return done;
}

template <class StartOp, class Refresh>
HRESULT TPulseBackend::RunSet(StartOp start, Refresh refresh) {
  if (pa_threaded_mainloop_in_thread(FLoop)) return E_FAIL;  // would wait for itself
  TLoopLock l(FLoop);
  if (!ContextReady()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  TSetResult r{FLoop};
  bool done = Await(start(&OnSuccess, &r));
  if (!ContextReady()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  if (!done) {
    // A server that does not answer in time is treated as one that went away: the window shows
    // it so and the service connects again, instead of every call waiting on it.
    pa_context_disconnect(FContext);
    return AUDCLNT_E_TIMEOUT;
  }
  if (!r.success) return E_FAIL;
  // The change event follows on its own; reading the object now makes the cache current for a
  // getter called right after this setter, and the notification comes from this read.
  Await(refresh());
  return S_OK;
}

HRESULT TPulseBackend::WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) {
  TWrite w;
  if (TDeviceInfo d; ReadDevice(id, d)) w.flow = d.flow;
  w.kind = TWrite::DeviceVolume;
  w.device = id;
  w.channels = channels;
  return Send(w);
}

HRESULT TPulseBackend::WriteDeviceMute(const std::string& id, bool mute) {
  TWrite w;
  if (TDeviceInfo d; ReadDevice(id, d)) w.flow = d.flow;
  w.kind = TWrite::DeviceMute;
  w.device = id;
  w.mute = mute;
  return Send(w);
}

HRESULT TPulseBackend::WriteStreamVolume(uint32_t index, const std::vector<float>& channels) {
  TWrite w;
  w.kind = TWrite::StreamVolume;
  w.stream = index;
  w.channels = channels;
  return Send(w);
}

HRESULT TPulseBackend::WriteStreamMute(uint32_t index, bool mute) {
  TWrite w;
  w.kind = TWrite::StreamMute;
  w.stream = index;
  w.mute = mute;
  return Send(w);
}

HRESULT TPulseBackend::Send(const TWrite& w0) {
  TWrite w = w0;
  pa_cvolume v;
  const bool volume = w.kind == TWrite::DeviceVolume || w.kind == TWrite::StreamVolume;
  if (volume && !ToVolume(w.channels, v)) return E_INVALIDARG;
  const bool stream = w.kind == TWrite::StreamVolume || w.kind == TWrite::StreamMute;
  if (stream) {
    TStreamInfo s;
    if (ReadStream(w.stream, s)) {
      w.pid = s.pid;
      w.name = s.displayName;
    }
  }
  {
    std::lock_guard<std::mutex> l(FUnconfirmedLock);
    FUnconfirmed[w.Target()] = w;
  }
  const char* dev = w.device.c_str();
  HRESULT hr = E_FAIL;
  switch (w.kind) {
    case TWrite::DeviceVolume:
      if (w.flow == eCapture)
        hr = RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_source_volume_by_name(FContext, dev, &v, cb, ud); },
                    [&] { return pa_context_get_source_info_by_name(FContext, dev, &OnSourceInfo, this); });
      else
        hr = RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_sink_volume_by_name(FContext, dev, &v, cb, ud); },
                    [&] { return pa_context_get_sink_info_by_name(FContext, dev, &OnSinkInfo, this); });
      break;
    case TWrite::DeviceMute:
      if (w.flow == eCapture)
        hr = RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_source_mute_by_name(FContext, dev, w.mute, cb, ud); },
                    [&] { return pa_context_get_source_info_by_name(FContext, dev, &OnSourceInfo, this); });
      else
        hr = RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_sink_mute_by_name(FContext, dev, w.mute, cb, ud); },
                    [&] { return pa_context_get_sink_info_by_name(FContext, dev, &OnSinkInfo, this); });
      break;
    case TWrite::StreamVolume:
      hr = RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_sink_input_volume(FContext, w.stream, &v, cb, ud); },
                  [&] { return pa_context_get_sink_input_info(FContext, w.stream, &OnSinkInputInfo, this); });
      break;
    case TWrite::StreamMute:
      hr = RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_sink_input_mute(FContext, w.stream, w.mute, cb, ud); },
                  [&] { return pa_context_get_sink_input_info(FContext, w.stream, &OnSinkInputInfo, this); });
      break;
  }
  // Kept while the server has not answered: a later connection to it asks again.
  if (hr != AUDCLNT_E_TIMEOUT && hr != AUDCLNT_E_SERVICE_NOT_RUNNING) {
    std::lock_guard<std::mutex> l(FUnconfirmedLock);
    auto it = FUnconfirmed.find(w.Target());
    if (it != FUnconfirmed.end() && it->second.channels == w.channels && it->second.mute == w.mute) FUnconfirmed.erase(it);
  }
  return hr;
}

void TPulseBackend::TakeOver(TAudioBackend& lost) {
  auto* previous = dynamic_cast<TPulseBackend*>(&lost);
  if (!previous || previous == this) return;
  std::map<std::tuple<int, std::string, uint32_t>, TWrite> writes;
  {
    std::lock_guard<std::mutex> l(previous->FUnconfirmedLock);
    writes.swap(previous->FUnconfirmed);
  }
  // Only on the same server: another one (restarted) numbers its streams anew.
  const uint32_t cookie = FCookie.load();
  if (writes.empty() || cookie == 0 || cookie != previous->FCookie.load()) return;
  for (const auto& [target, w] : writes) {
    if (w.kind == TWrite::DeviceVolume || w.kind == TWrite::DeviceMute) {
      TDeviceInfo d;
      if (ReadDevice(w.device, d)) Send(w);
    } else {
      TStreamInfo s;
      if (ReadStream(w.stream, s) && s.pid == w.pid && s.displayName == w.name) Send(w);
    }
  }
}

// As the desktop's settings do it: the server's default, which the streams that chose no output
// follow, and which it keeps.
HRESULT TPulseBackend::WriteDefaultDevice(const std::string& id, EDataFlow flow) {
  if (flow != eRender && flow != eCapture) return E_INVALIDARG;
  const char* name = id.c_str();
  auto refresh = [&] {
    // Set before the server's answer is read: that read already compares.
    FAskedDefault[flow] = id;
    FAskedDefaultLooks = 0;
    return pa_context_get_server_info(FContext, &OnServerInfo, this);
  };
  if (flow == eCapture)
    return RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_default_source(FContext, name, cb, ud); },
                  refresh);
  return RunSet([&](pa_context_success_cb_t cb, void* ud) { return pa_context_set_default_sink(FContext, name, cb, ud); },
                refresh);
}

void TPulseBackend::LookForAskedDefault() {
  if (FAskedDefaultTimer || (FAskedDefault[0].empty() && FAskedDefault[1].empty())) return;
  if (++FAskedDefaultLooks > kAskedDefaultLooks) {
    FAskedDefault[0].clear();
    FAskedDefault[1].clear();
    // A fresh connection reads what the server holds (also when somebody chose again meanwhile).
    pa_context_disconnect(FContext);
    return;
  }
  FAskedDefaultTimer = pa_context_rttime_new(
      FContext, pa_rtclock_now() + static_cast<pa_usec_t>(kAskedDefaultLookMs) * 1000,
      [](pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* ud) {
        auto* b = static_cast<TPulseBackend*>(ud);
        api->time_free(e);
        b->FAskedDefaultTimer = nullptr;
        if (pa_operation* op = pa_context_get_server_info(b->FContext, &OnServerInfo, b)) pa_operation_unref(op);
      },
      this);
}

// A moved stream stays where it was moved: the server remembers the choice for its program.
HRESULT TPulseBackend::WriteStreamDevice(uint32_t index, const std::string& device) {
  const char* name = device.c_str();
  return RunSet(
      [&](pa_context_success_cb_t cb, void* ud) { return pa_context_move_sink_input_by_name(FContext, index, name, cb, ud); },
      [&] { return pa_context_get_sink_input_info(FContext, index, &OnSinkInputInfo, this); });
}

// A stream's name and icon belong to the program that plays it; the server offers no way to change
// them from outside.
HRESULT TPulseBackend::WriteStreamDisplayName(uint32_t, const std::string&) { return E_NOTIMPL; }
HRESULT TPulseBackend::WriteStreamIconPath(uint32_t, const std::string&) { return E_NOTIMPL; }

float TPulseBackend::LevelFromDecibels(float db) const {
  return static_cast<float>(pa_sw_volume_from_dB(db)) / PA_VOLUME_NORM;
}

float TPulseBackend::DecibelsFromLevel(float level) const {
  double v = std::nearbyint(std::max(0.0f, level) * static_cast<double>(PA_VOLUME_NORM));
  return static_cast<float>(pa_sw_volume_to_dB(static_cast<pa_volume_t>(std::min<double>(v, PA_VOLUME_MAX))));
}

void TPulseBackend::DefaultUnknown(const std::string& named) {
  // Asked (from the window, for its once-a-second look) while no default is known: read the
  // outputs and the server's default again, without waiting for the answers. A server may choose
  // or re-create its default without telling. Never from the mainloop's own thread.
  if (!FLoop || pa_threaded_mainloop_in_thread(FLoop)) return;
  TLoopLock lock(FLoop);
  if (!ContextReady()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastLook > std::chrono::seconds(3)) FNamedButUnseen = 0;  // not the same spell of looks
  FLastLook = now;
  if (FDefaultRead) {
    const bool pending = pa_operation_get_state(FDefaultRead) == PA_OPERATION_RUNNING;
    if (pending && now - FDefaultReadAt < std::chrono::milliseconds(kOperationTimeoutMs)) return;  // still waiting
    pa_operation_unref(FDefaultRead);
    FDefaultRead = nullptr;
    // Given up, and made again by the service as after a lost server: a connection whose read the
    // server has not answered for the time a setter waits, and one to which the server keeps naming
    // a default output it never describes (PipeWire's server can leave a connection made while it
    // starts without the outputs made after).
    if (pending || (!named.empty() && ++FNamedButUnseen >= kNamedButUnseenLooks)) {
      FNamedButUnseen = 0;
      pa_context_disconnect(FContext);
      return;
    }
  }
  if (pa_operation* op = pa_context_get_sink_info_list(FContext, &TPulseBackend::OnSinkInfo, this)) pa_operation_unref(op);
  FDefaultRead = pa_context_get_server_info(FContext, &TPulseBackend::OnServerInfo, this);
  FDefaultReadAt = now;
}

sys::TDesktopEntry TPulseBackend::ResolveEntry(const std::string& appId, const std::vector<std::string>& commands) {
  std::string key = appId;
  for (const std::string& c : commands) key += '\n' + c;
  auto it = FEntryCache.find(key);
  if (it != FEntryCache.end()) return it->second;
  if (FEntryCache.size() > 256) FEntryCache.clear();
  sys::TDesktopEntry e = sys::FindDesktopEntry(appId, commands);
  FEntryCache.emplace(key, e);
  return e;
}

// ---- mainloop callbacks ----

void TPulseBackend::OnContextState(pa_context* c, void* self) {
  auto* b = static_cast<TPulseBackend*>(self);
  pa_context_state_t st = pa_context_get_state(c);
  if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) b->Disconnect();
  pa_threaded_mainloop_signal(b->FLoop, 0);
}

void TPulseBackend::OnSubscription(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self) {
  auto* b = static_cast<TPulseBackend*>(self);
  unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  pa_operation* op = nullptr;
  if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      auto it = b->FSinkNames.find(index);
      if (it != b->FSinkNames.end()) {
        b->RemoveDevice(it->second);
        b->FSinkNames.erase(it);
      }
    } else {
      op = pa_context_get_sink_info_by_index(c, index, &OnSinkInfo, self);
      // The server's default may change with a new device without a change of its own being
      // announced (PipeWire's session manager picks the first output so): read it again.
      if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
        if (op) pa_operation_unref(op);
        op = pa_context_get_server_info(c, &OnServerInfo, self);
      }
    }
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      auto it = b->FSourceNames.find(index);
      if (it != b->FSourceNames.end()) {
        b->RemoveDevice(it->second);
        b->FSourceNames.erase(it);
      }
    } else {
      op = pa_context_get_source_info_by_index(c, index, &OnSourceInfo, self);
      if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
        if (op) pa_operation_unref(op);
        op = pa_context_get_server_info(c, &OnServerInfo, self);
      }
    }
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      b->StopLookingAgain(index);
      b->RemoveStream(index);
    } else
      op = pa_context_get_sink_input_info(c, index, &OnSinkInputInfo, self);
  } else if (facility == PA_SUBSCRIPTION_EVENT_CLIENT) {
    // Read when it connects, before its streams' news: their replies come in the order asked.
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) b->FPeerPids.erase(index);
    else if (kind == PA_SUBSCRIPTION_EVENT_NEW) op = pa_context_get_client_info(c, index, &OnClientInfo, self);
  } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && !b->FIgnoreServerEvents) {
    op = pa_context_get_server_info(c, &OnServerInfo, self);
  }
  if (op) pa_operation_unref(op);
}

namespace {
// A sink or a source as the cache keeps a device (both describe themselves with the same fields).
template <class TInfo>
TDeviceInfo DeviceOf(const TInfo* i, EDataFlow flow) {
  TDeviceInfo d;
  d.index = i->index;
  d.id = i->name;
  d.description = i->description ? i->description : i->name;
  d.channels = ChannelsOf(i->volume);
  d.mute = i->mute != 0;
  d.flow = flow;
  d.formFactor = TPulseBackend::FormFactorOf(i->proplist, i->active_port ? i->active_port->name : nullptr,
                                             i->active_port ? i->active_port->type : 0, flow);
  d.bus = Prop(i->proplist, PA_PROP_DEVICE_BUS);
  return d;
}
}  // namespace

void TPulseBackend::OnSinkInfo(pa_context*, const pa_sink_info* i, int eol, void* self) {
  auto* b = static_cast<TPulseBackend*>(self);
  if (eol || !i || !i->name) return;
  TDeviceInfo d = DeviceOf(i, eRender);
  b->FSinkNames[i->index] = d.id;
  b->UpdateDevice(d);
}

void TPulseBackend::OnSourceInfo(pa_context*, const pa_source_info* i, int eol, void* self) {
  auto* b = static_cast<TPulseBackend*>(self);
  // An output's monitor records what plays: no input a user would speak into.
  if (eol || !i || !i->name || i->monitor_of_sink != PA_INVALID_INDEX) return;
  TDeviceInfo d = DeviceOf(i, eCapture);
  b->FSourceNames[i->index] = d.id;
  b->UpdateDevice(d);
}

void TPulseBackend::OnSinkInputInfo(pa_context* c, const pa_sink_input_info* i, int eol, void* self) {
  auto* b = static_cast<TPulseBackend*>(self);
  if (eol || !i) return;
  std::string device;
  if (i->sink != PA_INVALID_INDEX) {
    auto it = b->FSinkNames.find(i->sink);
    if (it != b->FSinkNames.end()) device = it->second;
  }
  if (device.empty()) b->LookAgainLater(i->index);
  else b->StopLookingAgain(i->index);
  uint32_t peer = 0;
  if (i->client != PA_INVALID_INDEX) {
    auto known = b->FPeerPids.find(i->client);
    if (known == b->FPeerPids.end()) return b->LookUpClient(c, i->client, i->index);  // the stream waits for it
    peer = known->second;
  }
  TStreamInfo s = StreamFromProperties(
      i->index, device, i->client, i->proplist,
      [b](const std::string& id, const std::vector<std::string>& commands) { return b->ResolveEntry(id, commands); },
      peer);
  s.playing = i->corked == 0;
  s.channels = ChannelsOf(i->volume);
  s.mute = i->mute != 0;
  // A stream that moves from one output to another may be following a new default (both servers
  // move the streams that chose no output). The default is read again, so that a change whose own
  // news was missed or read too early is caught up with at its streams' moves.
  if (b->UpdateStream(s))
    if (pa_operation* op = pa_context_get_server_info(c, &OnServerInfo, self)) pa_operation_unref(op);
}

void TPulseBackend::LookAgainLater(uint32_t stream) {
  TUnlinked& u = FUnlinked[stream];
  if (u.timer) return;  // a look is due already
  // 50 ms, doubled at each look, at most 2 s apart.
  const pa_usec_t delay = std::min<pa_usec_t>(pa_usec_t(50000) << std::min(u.looks, 6), 2000000);
  ++u.looks;
  struct TLook {
    TPulseBackend* b;
    uint32_t stream;
  };
  u.timer = pa_context_rttime_new(
      FContext, pa_rtclock_now() + delay,
      [](pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* ud) {
        const TLook look = *static_cast<TLook*>(ud);
        api->time_free(e);  // deletes ud
        auto it = look.b->FUnlinked.find(look.stream);
        if (it == look.b->FUnlinked.end() || it->second.timer != e) return;
        it->second.timer = nullptr;
        if (pa_operation* op = pa_context_get_sink_input_info(look.b->FContext, look.stream, &OnSinkInputInfo, look.b))
          pa_operation_unref(op);
      },
      new TLook{this, stream});
  if (u.timer)
    pa_threaded_mainloop_get_api(FLoop)->time_set_destroy(
        u.timer, [](pa_mainloop_api*, pa_time_event*, void* ud) { delete static_cast<TLook*>(ud); });
}

void TPulseBackend::StopLookingAgain(uint32_t stream) {
  auto it = FUnlinked.find(stream);
  if (it == FUnlinked.end()) return;
  if (it->second.timer) pa_threaded_mainloop_get_api(FLoop)->time_free(it->second.timer);
  FUnlinked.erase(it);
}

void TPulseBackend::OnClientInfo(pa_context*, const pa_client_info* i, int eol, void* self) {
  auto* b = static_cast<TPulseBackend*>(self);
  if (!eol && i) b->FPeerPids[i->index] = PeerPid(i->proplist);
  pa_threaded_mainloop_signal(b->FLoop, 0);
}

void TPulseBackend::LookUpClient(pa_context* c, uint32_t client, uint32_t stream) {
  struct TLookUp {
    TPulseBackend* b;
    uint32_t client, stream;
  };
  auto* l = new TLookUp{this, client, stream};
  pa_operation* op = pa_context_get_client_info(
      c, client,
      [](pa_context* c, const pa_client_info* i, int eol, void* ud) {
        auto* l = static_cast<TLookUp*>(ud);
        if (!eol && i) {
          l->b->FPeerPids[i->index] = PeerPid(i->proplist);
          return;
        }
        // Gone, or unreadable: its streams claim their own id.
        l->b->FPeerPids.emplace(l->client, 0);
        if (pa_operation* again = pa_context_get_sink_input_info(c, l->stream, &OnSinkInputInfo, l->b))
          pa_operation_unref(again);
        delete l;
      },
      l);
  if (op) pa_operation_unref(op);
  else delete l;
}

void TPulseBackend::OnServerInfo(pa_context*, const pa_server_info* i, void* self) {
  auto* b = static_cast<TPulseBackend*>(self);
  // A server with no outputs names none: then nothing is the default (not the last one it named).
  if (i) {
    b->FCookie = i->cookie;
    const std::string sink = i->default_sink_name ? i->default_sink_name : "";
    const std::string source = i->default_source_name ? i->default_source_name : "";
    b->SetDefaultDevice(sink);
    b->SetDefaultDevice(source, eCapture);
    if (b->FAskedDefault[eRender] == sink) b->FAskedDefault[eRender].clear();
    if (b->FAskedDefault[eCapture] == source) b->FAskedDefault[eCapture].clear();
    b->LookForAskedDefault();
  }
  pa_threaded_mainloop_signal(b->FLoop, 0);
}

std::shared_ptr<TAudioBackend> ConnectToSoundServer(int timeoutMs) { return TPulseBackend::Connect("", timeoutMs); }

// The server's socket (inode and change time): a server that starts makes a new one.
std::string SoundServerStamp() {
  std::string path;
  if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
    path = server;
    if (path.rfind("unix:", 0) == 0) path = path.substr(5);
    if (path.empty() || path[0] != '/') return "";  // a remote server: nothing to watch
  } else if (const char* dir = std::getenv("PULSE_RUNTIME_PATH"); dir && *dir) {
    path = std::string(dir) + "/native";
  } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    path = std::string(run) + "/pulse/native";
  } else {
    return "";
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace audio
