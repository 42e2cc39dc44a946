/*
 * Plays an audio server in memory: the devices and streams are kept by the base class, and two
 * kinds of calls change them. Script calls that alter an entry go through ChangeDevice or
 * ChangeStream and take effect even while writes fail. Write calls, the program's own requests,
 * first wait out a stall, are then counted and perhaps refused, and only then reach the same
 * UpdateDevice or UpdateStream. FLock makes the read, change and update of an entry one step. The
 * stall has a lock of its own, so the script can go on while writes wait.
 */
#include "audio/sim/simbackend.h"

#include <cmath>

namespace audio {

// The constructor is private, so std::make_shared could not reach it.
std::shared_ptr<TSimBackend> TSimBackend::Create() { return std::shared_ptr<TSimBackend>(new TSimBackend()); }

// Stops the notifier while this class's members still exist; they are destroyed right after this
// body.
TSimBackend::~TSimBackend() { StopNotifier(); }

void TSimBackend::AddDevice(const std::string& id, const std::string& description, size_t channels, float level) {
  AddDeviceOf(eRender, id, description, channels, level);
}

void TSimBackend::AddInputDevice(const std::string& id, const std::string& description, size_t channels, float level) {
  AddDeviceOf(eCapture, id, description, channels, level);
}

void TSimBackend::AddDeviceOf(EDataFlow flow, const std::string& id, const std::string& description, size_t channels,
                              float level) {
  std::lock_guard<std::mutex> l(FLock);
  TDeviceInfo d;
  d.index = FNextDevice++;
  d.id = id;
  d.description = description;
  d.channels.assign(channels, level);
  d.flow = flow;
  d.formFactor = flow == eCapture ? Microphone : Speakers;
  // The device is entered before it can be made the default below, so the default names a device
  // that is already known.
  UpdateDevice(d);
  std::string& def = flow == eCapture ? FDefaultInput : FDefault;
  // Only an empty default is filled. RemoveDevice leaves FDefault and FDefaultInput as they are,
  // so after the default is removed the script has to call SetDefault to name another.
  if (def.empty()) {
    def = id;
    SetDefaultDevice(id, flow);
  }
}

void TSimBackend::SetDeviceKind(const std::string& id, EndpointFormFactor formFactor, const std::string& bus) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeDevice(id, [&](TDeviceInfo& d) {
    d.formFactor = formFactor;
    d.bus = bus;
  });
}

void TSimBackend::SetDeviceDescription(const std::string& id, const std::string& description) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeDevice(id, [&](TDeviceInfo& d) { d.description = description; });
}

void TSimBackend::RemoveDevice(const std::string& id) {
  std::lock_guard<std::mutex> l(FLock);
  TAudioBackend::RemoveDevice(id);
}

void TSimBackend::SetDefault(const std::string& id, EDataFlow flow) {
  std::lock_guard<std::mutex> l(FLock);
  (flow == eCapture ? FDefaultInput : FDefault) = id;
  // FDefault is this class's own copy, which AddStream uses for streams that name no device; it
  // has to change together with the base class's default. The id is not checked here, unlike in
  // WriteDefaultDevice.
  SetDefaultDevice(id, flow);
}

template <class F>
void TSimBackend::ChangeDevice(const std::string& id, F change) {
  // Works on a copy and hands it back whole through UpdateDevice. The caller must hold FLock, or a
  // write could come between the read and the update and be lost. An unknown id is ignored.
  TDeviceInfo d;
  if (!ReadDevice(id, d)) return;
  change(d);
  UpdateDevice(d);
}

template <class F>
void TSimBackend::ChangeStream(uint32_t index, F change) {
  TStreamInfo s;
  if (!ReadStream(index, s)) return;
  change(s);
  UpdateStream(s);
}

void TSimBackend::SetDeviceChannels(const std::string& id, const std::vector<float>& channels) {
  std::lock_guard<std::mutex> l(FLock);
  // The script may change the number of channels here, while WriteDeviceVolume insists on the
  // present number.
  ChangeDevice(id, [&](TDeviceInfo& d) { d.channels = channels; });
}

void TSimBackend::SetDeviceMute(const std::string& id, bool mute) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeDevice(id, [&](TDeviceInfo& d) { d.mute = mute; });
}

uint32_t TSimBackend::NewClient() {
  std::lock_guard<std::mutex> l(FLock);
  return FNextClient++;
}

uint32_t TSimBackend::AddStream(const TNewStream& n) {
  std::lock_guard<std::mutex> l(FLock);
  TStreamInfo s;
  s.index = FNextStream++;
  s.device = n.device.empty() ? FDefault : n.device;
  // Shares its counter with NewClient, so a stream without a client cannot get a number NewClient
  // has handed out. On a new backend the first such stream gets index 0 and client 1000000.
  s.client = n.client == kNoClient ? FNextClient++ : n.client;
  s.eventSounds = n.eventSounds;
  s.pid = n.pid;
  s.displayName = n.name;
  s.iconPath = n.iconPath;
  s.mediaName = n.mediaName;
  s.program = "sim";
  s.playing = n.playing;
  s.channels.assign(n.channels, n.level);
  UpdateStream(s);
  return s.index;
}

void TSimBackend::SetStreamChannels(uint32_t index, const std::vector<float>& channels) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.channels = channels; });
}

void TSimBackend::SetStreamLevel(uint32_t index, float level) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.channels = ScaleToLevel(s.channels, level); });
}

void TSimBackend::SetStreamMute(uint32_t index, bool mute) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.mute = mute; });
}

void TSimBackend::SetStreamName(uint32_t index, const std::string& name) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.displayName = name; });
}

void TSimBackend::SetStreamIcon(uint32_t index, const std::string& path) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.iconPath = path; });
}

void TSimBackend::SetStreamMediaName(uint32_t index, const std::string& name) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.mediaName = name; });
}

void TSimBackend::SetStreamPlaying(uint32_t index, bool playing) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.playing = playing; });
}

void TSimBackend::MoveStream(uint32_t index, const std::string& device) {
  std::lock_guard<std::mutex> l(FLock);
  ChangeStream(index, [&](TStreamInfo& s) { s.device = device; });
}

void TSimBackend::EndStream(uint32_t index) {
  std::lock_guard<std::mutex> l(FLock);
  RemoveStream(index);
}

void TSimBackend::Shutdown() {
  std::lock_guard<std::mutex> l(FLock);
  // Set under FLock together with the disconnect, so a write comes either wholly before both or
  // finds the server down. Nothing here sets it back.
  FDown = true;
  Disconnect();
}

void TSimBackend::FailWrites(HRESULT hr) {
  std::lock_guard<std::mutex> l(FLock);
  FWriteFailure = hr;
}

void TSimBackend::StallWrites(bool stalled) {
  {
    std::lock_guard<std::mutex> l(FStallLock);
    FStalled = stalled;
  }
  // Wakes all waiters, since several threads may be held up in writes at once.
  FUnstalled.notify_all();
}

void TSimBackend::AwaitUnstalled() {
  std::unique_lock<std::mutex> l(FStallLock);
  FUnstalled.wait(l, [this] { return !FStalled; });
}

void TSimBackend::OnListening(std::function<void(const std::string&)> script) {
  std::lock_guard<std::mutex> l(FLock);
  FOnListening = std::move(script);
}

void TSimBackend::SessionNotificationRegistered(const std::string& device) {
  std::function<void(const std::string&)> script;
  {
    std::lock_guard<std::mutex> l(FLock);
    // Copied under the lock but run after it is released: the script may call methods such as
    // AddStream, which take FLock themselves and would deadlock on a mutex that is not recursive.
    script = FOnListening;
  }
  if (script) script(device);
}

int TSimBackend::WriteCount() {
  std::lock_guard<std::mutex> l(FLock);
  return FWrites;
}

HRESULT TSimBackend::BeginWrite() {
  // The caller holds FLock. Counting comes first, so refused writes count too; a server that is
  // down takes precedence over the result set by FailWrites.
  ++FWrites;
  if (FDown) return AUDCLNT_E_SERVICE_NOT_RUNNING;
  return FWriteFailure;
}

// A write the program asks for: refused when the server is down or failing, or when the object is
// gone; otherwise changed like a change from elsewhere (and reported the same way).
template <class F>
HRESULT TSimBackend::WriteDevice(const std::string& id, F change) {
  // Waits before taking FLock. Waiting with it held would block the script's calls for as long as
  // the stall lasts.
  AwaitUnstalled();
  std::lock_guard<std::mutex> l(FLock);
  if (HRESULT hr = BeginWrite(); Failed(hr)) return hr;
  TDeviceInfo d;
  if (!ReadDevice(id, d)) return AUDCLNT_E_DEVICE_INVALIDATED;
  // The change may refuse, as for a wrong channel count; only the copy has been touched by then,
  // so the stored device stays as it was and no update goes out.
  if (HRESULT hr = change(d); Failed(hr)) return hr;
  UpdateDevice(d);
  return S_OK;
}

template <class F>
HRESULT TSimBackend::WriteStream(uint32_t index, F change) {
  AwaitUnstalled();
  std::lock_guard<std::mutex> l(FLock);
  if (HRESULT hr = BeginWrite(); Failed(hr)) return hr;
  TStreamInfo s;
  if (!ReadStream(index, s)) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (HRESULT hr = change(s); Failed(hr)) return hr;
  UpdateStream(s);
  return S_OK;
}

HRESULT TSimBackend::WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) {
  return WriteDevice(id, [&](TDeviceInfo& d) {
    if (channels.size() != d.channels.size()) return E_INVALIDARG;
    d.channels = channels;
    return S_OK;
  });
}

HRESULT TSimBackend::WriteDeviceMute(const std::string& id, bool mute) {
  return WriteDevice(id, [&](TDeviceInfo& d) {
    d.mute = mute;
    return S_OK;
  });
}

HRESULT TSimBackend::WriteStreamVolume(uint32_t index, const std::vector<float>& channels) {
  return WriteStream(index, [&](TStreamInfo& s) {
    if (channels.size() != s.channels.size()) return E_INVALIDARG;
    s.channels = channels;
    return S_OK;
  });
}

HRESULT TSimBackend::WriteStreamMute(uint32_t index, bool mute) {
  return WriteStream(index, [&](TStreamInfo& s) {
    s.mute = mute;
    return S_OK;
  });
}

// The simulated streams belong to the test, which may rename them like their own program would.
HRESULT TSimBackend::WriteStreamDisplayName(uint32_t index, const std::string& name) {
  return WriteStream(index, [&](TStreamInfo& s) {
    s.displayName = name;
    return S_OK;
  });
}

HRESULT TSimBackend::WriteStreamIconPath(uint32_t index, const std::string& path) {
  return WriteStream(index, [&](TStreamInfo& s) {
    s.iconPath = path;
    return S_OK;
  });
}

HRESULT TSimBackend::WriteDefaultDevice(const std::string& id, EDataFlow flow) {
  AwaitUnstalled();
  std::lock_guard<std::mutex> l(FLock);
  if (HRESULT hr = BeginWrite(); Failed(hr)) return hr;
  TDeviceInfo d;
  // The flow has to match as well: asking for an input device as the default output gives
  // E_NOTFOUND and leaves both defaults alone.
  if (!ReadDevice(id, d) || d.flow != flow) return E_NOTFOUND;
  (flow == eCapture ? FDefaultInput : FDefault) = id;
  SetDefaultDevice(id, flow);
  return S_OK;
}

HRESULT TSimBackend::WriteStreamDevice(uint32_t index, const std::string& device) {
  TDeviceInfo d;
  // Streams play to outputs, so an input device is refused just like an unknown id.
  if (!ReadDevice(device, d) || d.flow != eRender) return E_NOTFOUND;
  return WriteStream(index, [&](TStreamInfo& s) {
    s.device = device;
    return S_OK;
  });
}

// The same cubic volume curve as the real server: level = 10^(dB/60).
float TSimBackend::LevelFromDecibels(float db) const {
  // Plus infinity gives 1, while minus infinity and NaN give 0. Finite values are not clamped: -60
  // dB gives 0.1, 0 dB gives 1, and +6 dB about 1.26.
  if (!std::isfinite(db)) return db > 0 ? 1.0f : 0.0f;
  return static_cast<float>(std::pow(10.0, db / 60.0));
}

float TSimBackend::DecibelsFromLevel(float level) const {
  // The logarithm has no finite value here; LevelFromDecibels turns minus infinity back into 0. A
  // level of 0.5 gives about -18.06 dB.
  if (level <= 0) return -INFINITY;
  return static_cast<float>(60.0 * std::log10(level));
}

}  // namespace audio
