// The layer's own declarations first: the system's headers define some of the same names (S_OK,
// DEVICE_STATE_ACTIVE...) as macros, which would garble the declarations read after them.
#include "audio/coreaudio/coreaudiobackend.h"

#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
// The property keys defined here, not only declared.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/sys/process.h"
#include "platform/sys/windows/wide.h"

namespace {

using audio::TComPtr;

// The bus an endpoint's device is on (the device properties' enumerator name, pid 24).
const PROPERTYKEY kEnumeratorName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 24};

// The calls of the system: made on one thread of the multithreaded apartment, in order. Shared
// with the receivers the system holds, which may be called after the connection ended: once
// stopped, what they post is dropped.
class TApartment {
 public:
  TApartment() : FThread([this] { Run(); }) {}
  ~TApartment() { Stop(); }
  // Runs what was posted, ends the thread; from the owner, never from the apartment's thread.
  void Stop() {
    {
      std::lock_guard l(FLock);
      FStop = true;
    }
    FCv.notify_all();
    if (FThread.joinable()) FThread.join();
  }
  // Runs f on the apartment's thread later; false (and nothing) once the apartment is stopping.
  bool Post(std::function<void()> f) {
    {
      std::lock_guard l(FLock);
      if (FStop) return false;
      FTasks.push_back(std::move(f));
    }
    FCv.notify_all();
    return true;
  }
  // Runs f there and waits for it; false when it did not end within timeoutMs (it still runs) or
  // the apartment has stopped (it never runs).
  bool Call(std::function<void()> f, int timeoutMs = -1) {
    if (std::this_thread::get_id() == FThread.get_id()) {
      f();
      return true;
    }
    struct TDone {
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
    };
    auto done = std::make_shared<TDone>();
    if (!Post([f = std::move(f), done] {
          f();
          std::lock_guard l(done->m);
          done->done = true;
          done->cv.notify_all();
        }))
      return false;
    std::unique_lock l(done->m);
    if (timeoutMs < 0) {
      done->cv.wait(l, [&] { return done->done; });
      return true;
    }
    return done->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return done->done; });
  }

 private:
  void Run() {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    std::unique_lock l(FLock);
    for (;;) {
      FCv.wait(l, [&] { return FStop || !FTasks.empty(); });
      if (FTasks.empty()) break;  // stopping, and every task run
      std::function<void()> f = std::move(FTasks.front());
      FTasks.pop_front();
      l.unlock();
      f();
      l.lock();
    }
    l.unlock();
    if (com) CoUninitialize();
  }

  std::mutex FLock;
  std::condition_variable FCv;
  std::deque<std::function<void()>> FTasks;
  bool FStop = false;
  std::thread FThread;  // last: started once the rest is made
};

// A receiver the system calls: one interface and IUnknown, counted references.
template <class I>
class TReceiver : public I {
 public:
  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(::IUnknown) || riid == __uuidof(I)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ::ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ::ULONG STDMETHODCALLTYPE Release() override {
    const ::ULONG n = --FRefs;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~TReceiver() = default;

 private:
  std::atomic<::ULONG> FRefs{1};
};

// The system hands out strings it allocated; they are the caller's to free.
std::string TakeString(LPWSTR s) {
  if (!s) return {};
  std::string out = sys::Narrow(s);
  CoTaskMemFree(s);
  return out;
}

// Marks the changes this program makes, as the system's notifications carry it back.
const GUID kOwnChange = {0x6d1f4b52, 0x8a3e, 0x4c41, {0x9b, 0x0e, 0x51, 0x7a, 0x2c, 0x33, 0x90, 0x1d}};

}  // namespace

namespace audio {

namespace {

class TCoreAudioBackend;

// What the system tells: each news handed to the backend's apartment, where the backend reads
// what changed. The receivers outlive the backend when the system holds them a little longer:
// the apartment's queue ignores them once it stops.
class TEndpointReceiver final : public TReceiver<::IMMNotificationClient> {
 public:
  explicit TEndpointReceiver(std::function<void(std::function<void()>)> post, TCoreAudioBackend* b)
      : FPost(std::move(post)), FBackend(b) {}
  ::HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override;
  ::HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override;
  ::HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override;
  ::HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(::EDataFlow flow, ::ERole role, LPCWSTR id) override;
  ::HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

 private:
  std::function<void(std::function<void()>)> FPost;
  TCoreAudioBackend* FBackend;
};

class TVolumeReceiver final : public TReceiver<::IAudioEndpointVolumeCallback> {
 public:
  TVolumeReceiver(std::function<void(std::function<void()>)> post, TCoreAudioBackend* b, std::string device)
      : FPost(std::move(post)), FBackend(b), FDevice(std::move(device)) {}
  ::HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;

 private:
  std::function<void(std::function<void()>)> FPost;
  TCoreAudioBackend* FBackend;
  std::string FDevice;
};

class TSessionReceiver final : public TReceiver<::IAudioSessionNotification> {
 public:
  TSessionReceiver(std::function<void(std::function<void()>)> post, TCoreAudioBackend* b, std::string device)
      : FPost(std::move(post)), FBackend(b), FDevice(std::move(device)) {}
  ::HRESULT STDMETHODCALLTYPE OnSessionCreated(::IAudioSessionControl* session) override;

 private:
  std::function<void(std::function<void()>)> FPost;
  TCoreAudioBackend* FBackend;
  std::string FDevice;
};

class TSessionEventsReceiver final : public TReceiver<::IAudioSessionEvents> {
 public:
  TSessionEventsReceiver(std::function<void(std::function<void()>)> post, TCoreAudioBackend* b, uint32_t stream)
      : FPost(std::move(post)), FBackend(b), FStream(stream) {}
  ::HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override;
  ::HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override;
  ::HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float, ::BOOL, LPCGUID) override;
  ::HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override { return S_OK; }
  ::HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
  ::HRESULT STDMETHODCALLTYPE OnStateChanged(::AudioSessionState state) override;
  ::HRESULT STDMETHODCALLTYPE OnSessionDisconnected(::AudioSessionDisconnectReason reason) override;

 private:
  std::function<void(std::function<void()>)> FPost;
  TCoreAudioBackend* FBackend;
  uint32_t FStream;
};

class TCoreAudioBackend final : public TAudioBackend {
 public:
  TCoreAudioBackend() = default;

  ~TCoreAudioBackend() override {
    StopNotifier();
    FApartment->Call([this] { Release(); });
    // What is still queued runs now, while the backend is whole; news the system sends later are
    // dropped by the stopped apartment.
    FApartment->Stop();
  }

  // Loads the cache on the apartment's thread; false when the service cannot be reached.
  bool Start(::IMMDeviceEnumerator* given, int timeoutMs) {
    auto ok = std::make_shared<std::atomic<bool>>(false);
    TComPtr<::IMMDeviceEnumerator> en(given);
    const bool answered = FApartment->Call(
        [this, en, ok] {
          FEnumerator = en;
          if (!FEnumerator &&
              FAILED(CoCreateInstance(__uuidof(::MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(::IMMDeviceEnumerator), reinterpret_cast<void**>(FEnumerator.Put()))))
            return;
          *ok = Load();
        },
        timeoutMs);
    return answered && *ok;
  }

  HRESULT WriteDeviceVolume(const std::string& id, const std::vector<float>& channels) override {
    return Run([&]() -> HRESULT {
      auto d = FDevices.find(id);
      if (d == FDevices.end() || !d->second.volume) return AUDCLNT_E_DEVICE_INVALIDATED;
      ::IAudioEndpointVolume* v = d->second.volume.Get();
      UINT count = 0;
      ::HRESULT hr = v->GetChannelCount(&count);
      if (SUCCEEDED(hr) && count == channels.size()) {
        for (UINT c = 0; c < count && SUCCEEDED(hr); ++c)
          hr = v->SetChannelVolumeLevelScalar(c, std::clamp(channels[c], 0.0f, 1.0f), &kOwnChange);
      } else {
        hr = v->SetMasterVolumeLevelScalar(MasterLevel(channels), &kOwnChange);
      }
      if (SUCCEEDED(hr)) RefreshDevice(id);
      return hr;
    });
  }

  HRESULT WriteDeviceMute(const std::string& id, bool mute) override {
    return Run([&]() -> HRESULT {
      auto d = FDevices.find(id);
      if (d == FDevices.end() || !d->second.volume) return AUDCLNT_E_DEVICE_INVALIDATED;
      ::HRESULT hr = d->second.volume->SetMute(mute, &kOwnChange);
      if (SUCCEEDED(hr)) RefreshDevice(id);
      return hr;
    });
  }

  HRESULT WriteStreamVolume(uint32_t index, const std::vector<float>& channels) override {
    return RunOnSession(index, [&](TSession& s) { return s.volume->SetMasterVolume(MasterLevel(channels), &kOwnChange); });
  }

  HRESULT WriteStreamMute(uint32_t index, bool mute) override {
    return RunOnSession(index, [&](TSession& s) { return s.volume->SetMute(mute, &kOwnChange); });
  }

  HRESULT WriteStreamDisplayName(uint32_t index, const std::string& name) override {
    return RunOnSession(index,
                        [&](TSession& s) { return s.control->SetDisplayName(sys::Widen(name).c_str(), &kOwnChange); });
  }

  HRESULT WriteStreamIconPath(uint32_t index, const std::string& path) override {
    return RunOnSession(index,
                        [&](TSession& s) { return s.control->SetIconPath(sys::Widen(path).c_str(), &kOwnChange); });
  }

  // The endpoint's scalar is an amplitude: 20 dB a tenfold.
  float LevelFromDecibels(float db) const override { return std::pow(10.0f, db / 20.0f); }
  float DecibelsFromLevel(float level) const override {
    return level <= 0 ? -96.0f : std::max(-96.0f, 20.0f * std::log10(level));
  }

  // ---- the system's news, on the apartment's thread ----

  void DevicesChanged() {
    if (!FConnected) return;
    ListDevices();
  }

  void DefaultChanged(const std::string& id, audio::EDataFlow flow = audio::eRender) {
    if (FConnected) SetDefaultDevice(id, flow);
  }

  void DeviceChanged(const std::string& id) {
    if (FConnected) RefreshDevice(id);
  }

  void SessionCreated(const std::string& device, TComPtr<::IAudioSessionControl> control) {
    if (FConnected && FDevices.count(device)) AddSession(device, control);
  }

  void SessionChanged(uint32_t index) {
    if (FConnected) RefreshSession(index);
  }

  void SessionGone(uint32_t index) { DropSession(index, true); }

  void ServiceStopped() { Lost(); }

 private:
  struct TDevice {
    uint32_t index = 0;
    audio::EDataFlow flow = audio::eRender;  // an input's sessions are not followed
    TComPtr<::IMMDevice> device;
    TComPtr<::IAudioEndpointVolume> volume;
    TComPtr<::IAudioEndpointVolumeCallback> volumeReceiver;
    TComPtr<::IAudioSessionManager2> sessions;
    TComPtr<::IAudioSessionNotification> sessionReceiver;
  };
  struct TSession {
    std::string device;
    std::wstring instance;
    DWORD pid = 0;
    std::string program;  // the process's image, read once: a session keeps its process
    TComPtr<::IAudioSessionControl2> control;
    TComPtr<::ISimpleAudioVolume> volume;
    TComPtr<::IAudioSessionEvents> events;
  };

  // What the receivers post with: the apartment, not the backend, which may be gone by then.
  std::function<void(std::function<void()>)> Poster() {
    return [apartment = FApartment](std::function<void()> f) { apartment->Post(std::move(f)); };
  }

  // Runs a setter on the apartment and hands its result on; a stopped service ends the connection.
  template <class F>
  HRESULT Run(F f) {
    ::HRESULT hr = E_FAIL;
    FApartment->Call([&] {
      if (!FConnected) {
        hr = AUDCLNT_E_SERVICE_NOT_RUNNING;
        return;
      }
      hr = f();
      Check(hr);
    });
    return SUCCEEDED(hr) ? S_OK : Fail(static_cast<HRESULT>(hr));
  }

  template <class F>
  HRESULT RunOnSession(uint32_t index, F f) {
    return Run([&]() -> HRESULT {
      auto s = FSessions.find(index);
      if (s == FSessions.end()) return AUDCLNT_E_DEVICE_INVALIDATED;
      ::HRESULT hr = f(s->second);
      if (SUCCEEDED(hr)) RefreshSession(index);
      return hr;
    });
  }

  // What a failed call says about the connection: a stopped service ends it; an endpoint gone
  // since it was listed is looked for again.
  void Check(::HRESULT hr) {
    if (hr == AUDCLNT_E_SERVICE_NOT_RUNNING) Lost();
    else if (hr == AUDCLNT_E_DEVICE_INVALIDATED) ListDevices();
  }

  bool Load() {
    if (!ListDevices()) return false;
    auto receiver = TComPtr<::IMMNotificationClient>::Attach(new TEndpointReceiver(Poster(), this));
    if (SUCCEEDED(FEnumerator->RegisterEndpointNotificationCallback(receiver.Get()))) FEndpointReceiver = receiver;
    ReadDefault();
    return FConnected;
  }

  void ReadDefault() {
    for (auto [flow, ours] : {std::pair{::eRender, audio::eRender}, {::eCapture, audio::eCapture}}) {
      TComPtr<::IMMDevice> d;
      ::HRESULT hr = FEnumerator->GetDefaultAudioEndpoint(flow, ::eConsole, d.Put());
      LPWSTR id = nullptr;
      if (SUCCEEDED(hr) && SUCCEEDED(d->GetId(&id))) {
        SetDefaultDevice(TakeString(id), ours);
      } else if (hr == AUDCLNT_E_SERVICE_NOT_RUNNING) {
        Lost();
        return;
      } else {
        SetDefaultDevice("", ours);  // none of the flow at all (E_NOTFOUND)
      }
    }
  }

  // The active endpoints in the system's order, the outputs first; those gone dropped with their
  // sessions. False when the service cannot list the outputs (a system that lists no inputs
  // still has its outputs).
  bool ListDevices() {
    std::map<std::string, TComPtr<::IMMDevice>> present;
    std::map<std::string, audio::EDataFlow> flows;
    std::vector<std::string> order;
    for (auto [flow, ours] : {std::pair{::eRender, audio::eRender}, {::eCapture, audio::eCapture}}) {
      TComPtr<::IMMDeviceCollection> list;
      ::HRESULT hr = FEnumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, list.Put());
      UINT count = 0;
      if (SUCCEEDED(hr)) hr = list->GetCount(&count);
      if (FAILED(hr)) {
        if (hr == AUDCLNT_E_SERVICE_NOT_RUNNING) Lost();
        if (ours == audio::eRender) return false;
        continue;
      }
      for (UINT i = 0; i < count; ++i) {
        TComPtr<::IMMDevice> d;
        LPWSTR id = nullptr;
        if (FAILED(list->Item(i, d.Put())) || FAILED(d->GetId(&id))) continue;
        std::string key = TakeString(id);
        if (present.count(key)) continue;
        order.push_back(key);
        present[key] = d;
        flows[key] = ours;
      }
    }
    for (auto it = FDevices.begin(); it != FDevices.end();) {
      if (present.count(it->first)) {
        ++it;
        continue;
      }
      std::string id = it->first;
      DropDevice(it->second, id);
      it = FDevices.erase(it);
      RemoveDevice(id);
    }
    for (uint32_t i = 0; i < order.size(); ++i) {
      const std::string& id = order[i];
      auto [it, fresh] = FDevices.try_emplace(id);
      it->second.index = i;
      if (fresh) {
        it->second.device = present[id];
        it->second.flow = flows[id];
        if (!OpenDevice(id, it->second)) {
          FDevices.erase(it);
          if (!FConnected) return false;
          continue;
        }
      }
      RefreshDevice(id);
    }
    return true;
  }

  // Its volume and its sessions, with their receivers. A device whose sessions cannot be listed
  // (a system without the session enumerator) is kept without them.
  bool OpenDevice(const std::string& id, TDevice& d) {
    ::HRESULT hr = d.device->Activate(__uuidof(::IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void**>(d.volume.Put()));
    if (hr == AUDCLNT_E_SERVICE_NOT_RUNNING) {
      Lost();
      return false;
    }
    if (SUCCEEDED(hr)) {
      auto r = TComPtr<::IAudioEndpointVolumeCallback>::Attach(new TVolumeReceiver(Poster(), this, id));
      if (SUCCEEDED(d.volume->RegisterControlChangeNotify(r.Get()))) d.volumeReceiver = r;
    }
    if (d.flow == audio::eCapture) return true;  // the window shows an input's volume only
    hr = d.device->Activate(__uuidof(::IAudioSessionManager2), CLSCTX_ALL, nullptr,
                            reinterpret_cast<void**>(d.sessions.Put()));
    if (hr == AUDCLNT_E_SERVICE_NOT_RUNNING) {
      Lost();
      return false;
    }
    if (FAILED(hr)) return true;
    // The new-session notification starts only once the sessions have been listed.
    TComPtr<::IAudioSessionEnumerator> list;
    hr = d.sessions->GetSessionEnumerator(list.Put());
    auto r = TComPtr<::IAudioSessionNotification>::Attach(new TSessionReceiver(Poster(), this, id));
    if (SUCCEEDED(d.sessions->RegisterSessionNotification(r.Get()))) d.sessionReceiver = r;
    int count = 0;
    if (SUCCEEDED(hr) && SUCCEEDED(list->GetCount(&count))) {
      for (int i = 0; i < count; ++i) {
        TComPtr<::IAudioSessionControl> c;
        if (SUCCEEDED(list->GetSession(i, c.Put()))) AddSession(id, c);
      }
    }
    return true;
  }

  // Its receivers unregistered and its sessions dropped (the cache told when tell).
  void DropDevice(TDevice& d, const std::string& id, bool tell = true) {
    for (auto it = FSessions.begin(); it != FSessions.end();) {
      auto next = std::next(it);
      if (it->second.device == id) DropSession(it->first, tell);
      it = next;
    }
    if (d.volume && d.volumeReceiver) d.volume->UnregisterControlChangeNotify(d.volumeReceiver.Get());
    if (d.sessions && d.sessionReceiver) d.sessions->UnregisterSessionNotification(d.sessionReceiver.Get());
  }

  void RefreshDevice(const std::string& id) {
    auto it = FDevices.find(id);
    if (it == FDevices.end()) return;
    TDevice& d = it->second;
    TDeviceInfo info;
    info.index = d.index;
    info.id = id;
    info.flow = d.flow;
    if (d.flow == audio::eCapture) info.formFactor = audio::Microphone;
    TComPtr<::IPropertyStore> props;
    if (SUCCEEDED(d.device->OpenPropertyStore(STGM_READ, props.Put()))) {
      PROPVARIANT v;
      PropVariantInit(&v);
      if (SUCCEEDED(props->GetValue(::PKEY_Device_FriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal)
        info.description = sys::Narrow(v.pwszVal);
      PropVariantClear(&v);
      if (SUCCEEDED(props->GetValue(::PKEY_AudioEndpoint_FormFactor, &v)) && v.vt == VT_UI4 &&
          v.ulVal <= audio::UnknownFormFactor)
        info.formFactor = static_cast<audio::EndpointFormFactor>(v.ulVal);
      PropVariantClear(&v);
      // The bus, named as Linux names it: "USB", "BTHENUM" (Bluetooth), "HDAUDIO" (on the board).
      if (SUCCEEDED(props->GetValue(kEnumeratorName, &v)) && v.vt == VT_LPWSTR && v.pwszVal) {
        const std::string bus = sys::Narrow(v.pwszVal);
        info.bus = bus == "USB" ? "usb" : bus.rfind("BTH", 0) == 0 ? "bluetooth" : bus == "HDAUDIO" ? "pci" : "";
      }
      PropVariantClear(&v);
    }
    if (d.volume) {
      UINT count = 0;
      info.channels.clear();
      if (SUCCEEDED(d.volume->GetChannelCount(&count)))
        for (UINT c = 0; c < count; ++c) {
          float level = 0;
          if (FAILED(d.volume->GetChannelVolumeLevelScalar(c, &level))) break;
          info.channels.push_back(level);
        }
      if (info.channels.size() != count || count == 0) {
        float level = 0;
        d.volume->GetMasterVolumeLevelScalar(&level);
        info.channels = {level};
      }
      ::BOOL mute = FALSE;
      d.volume->GetMute(&mute);
      info.mute = mute != FALSE;
    }
    UpdateDevice(info);
  }

  void AddSession(const std::string& device, const TComPtr<::IAudioSessionControl>& c) {
    TSession s;
    s.device = device;
    if (!c || FAILED(c->QueryInterface(__uuidof(::IAudioSessionControl2), reinterpret_cast<void**>(s.control.Put()))) ||
        FAILED(c->QueryInterface(__uuidof(::ISimpleAudioVolume), reinterpret_cast<void**>(s.volume.Put()))))
      return;
    LPWSTR instance = nullptr;
    if (SUCCEEDED(s.control->GetSessionInstanceIdentifier(&instance)) && instance) {
      s.instance = instance;
      CoTaskMemFree(instance);
    }
    ::AudioSessionState state = ::AudioSessionStateExpired;
    if (FAILED(s.control->GetState(&state)) || state == ::AudioSessionStateExpired) return;
    s.control->GetProcessId(&s.pid);  // the system's sounds: 0 and AUDCLNT_S_NO_SINGLE_PROCESS
    if (sys::TProcessEntry e; s.pid && sys::ReadProcessEntry(static_cast<int>(s.pid), e)) s.program = e.FullPath;
    // A session both listed and announced (it began while the list was read) is one session.
    for (auto& [index, known] : FSessions)
      if (known.device == device && (known.control.Get() == s.control.Get() ||
                                     (!s.instance.empty() && known.instance == s.instance)))
        return;
    const uint32_t index = FNextStream++;
    s.events = TComPtr<::IAudioSessionEvents>::Attach(new TSessionEventsReceiver(Poster(), this, index));
    if (FAILED(s.control->RegisterAudioSessionNotification(s.events.Get()))) s.events = nullptr;
    FSessions.emplace(index, std::move(s));
    RefreshSession(index);
  }

  void RefreshSession(uint32_t index) {
    auto it = FSessions.find(index);
    if (it == FSessions.end()) return;
    TSession& s = it->second;
    ::AudioSessionState state = ::AudioSessionStateExpired;
    ::HRESULT hr = s.control->GetState(&state);
    if (FAILED(hr) || state == ::AudioSessionStateExpired) {
      DropSession(index, true);
      Check(hr);
      return;
    }
    TStreamInfo info;
    info.index = index;
    info.device = s.device;
    info.eventSounds = s.control->IsSystemSoundsSession() == S_OK;
    info.pid = s.pid;
    LPWSTR text = nullptr;
    if (SUCCEEDED(s.control->GetDisplayName(&text))) info.displayName = TakeString(text);
    text = nullptr;
    if (SUCCEEDED(s.control->GetIconPath(&text))) info.iconPath = TakeString(text);
    info.program = s.program;
    info.playing = state == ::AudioSessionStateActive;
    float level = 0;
    ::BOOL mute = FALSE;
    hr = s.volume->GetMasterVolume(&level);
    if (SUCCEEDED(hr)) hr = s.volume->GetMute(&mute);
    if (FAILED(hr)) {
      if (hr == AUDCLNT_E_DEVICE_INVALIDATED) DropSession(index, true);
      Check(hr);
      return;
    }
    info.channels = {level};
    info.mute = mute != FALSE;
    UpdateStream(info);
  }

  void DropSession(uint32_t index, bool tell) {
    auto it = FSessions.find(index);
    if (it == FSessions.end()) return;
    if (it->second.events) it->second.control->UnregisterAudioSessionNotification(it->second.events.Get());
    FSessions.erase(it);
    if (tell) RemoveStream(index);
  }

  // The service has stopped: the cache says so (every session disconnected, every device
  // removed) and the connection stays failed; the process's audio service makes a new one.
  void Lost() {
    if (!FConnected) return;
    FConnected = false;
    Disconnect();
  }

  // Every receiver unregistered and every reference given back, on the apartment's thread.
  void Release() {
    for (auto& [id, d] : FDevices) DropDevice(d, id, false);
    FDevices.clear();
    FSessions.clear();
    FConnected = false;  // news still queued find nothing to do
    if (FEnumerator && FEndpointReceiver) FEnumerator->UnregisterEndpointNotificationCallback(FEndpointReceiver.Get());
    FEndpointReceiver = nullptr;
    FEnumerator = nullptr;
  }

  // Only the apartment's thread reads or writes these.
  TComPtr<::IMMDeviceEnumerator> FEnumerator;
  TComPtr<::IMMNotificationClient> FEndpointReceiver;
  std::map<std::string, TDevice> FDevices;
  std::map<uint32_t, TSession> FSessions;
  uint32_t FNextStream = 1;
  bool FConnected = true;
  std::shared_ptr<TApartment> FApartment = std::make_shared<TApartment>();
};

::HRESULT TEndpointReceiver::OnDeviceStateChanged(LPCWSTR, DWORD) {
  FPost([b = FBackend] { b->DevicesChanged(); });
  return S_OK;
}
::HRESULT TEndpointReceiver::OnDeviceAdded(LPCWSTR) {
  FPost([b = FBackend] { b->DevicesChanged(); });
  return S_OK;
}
::HRESULT TEndpointReceiver::OnDeviceRemoved(LPCWSTR) {
  FPost([b = FBackend] { b->DevicesChanged(); });
  return S_OK;
}
::HRESULT TEndpointReceiver::OnDefaultDeviceChanged(::EDataFlow flow, ::ERole role, LPCWSTR id) {
  // The window follows the console role's devices, as the system's own volume control does.
  if ((flow != ::eRender && flow != ::eCapture) || role != ::eConsole) return S_OK;
  FPost([b = FBackend, id = id ? sys::Narrow(id) : std::string(), ours = flow == ::eCapture ? audio::eCapture : audio::eRender] {
    b->DefaultChanged(id, ours);
  });
  return S_OK;
}
::HRESULT TEndpointReceiver::OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) {
  if (!id || key.fmtid != ::PKEY_Device_FriendlyName.fmtid || key.pid != ::PKEY_Device_FriendlyName.pid) return S_OK;
  FPost([b = FBackend, id = sys::Narrow(id)] { b->DeviceChanged(id); });
  return S_OK;
}

::HRESULT TVolumeReceiver::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA) {
  FPost([b = FBackend, id = FDevice] { b->DeviceChanged(id); });
  return S_OK;
}

::HRESULT TSessionReceiver::OnSessionCreated(::IAudioSessionControl* session) {
  TComPtr<::IAudioSessionControl> c(session);
  FPost([b = FBackend, id = FDevice, c] { b->SessionCreated(id, c); });
  return S_OK;
}

::HRESULT TSessionEventsReceiver::OnDisplayNameChanged(LPCWSTR, LPCGUID) {
  FPost([b = FBackend, i = FStream] { b->SessionChanged(i); });
  return S_OK;
}
::HRESULT TSessionEventsReceiver::OnIconPathChanged(LPCWSTR, LPCGUID) {
  FPost([b = FBackend, i = FStream] { b->SessionChanged(i); });
  return S_OK;
}
::HRESULT TSessionEventsReceiver::OnSimpleVolumeChanged(float, ::BOOL, LPCGUID) {
  FPost([b = FBackend, i = FStream] { b->SessionChanged(i); });
  return S_OK;
}
::HRESULT TSessionEventsReceiver::OnStateChanged(::AudioSessionState state) {
  if (state == ::AudioSessionStateExpired) FPost([b = FBackend, i = FStream] { b->SessionGone(i); });
  else FPost([b = FBackend, i = FStream] { b->SessionChanged(i); });
  return S_OK;
}
::HRESULT TSessionEventsReceiver::OnSessionDisconnected(::AudioSessionDisconnectReason reason) {
  if (reason == ::DisconnectReasonServerShutdown) FPost([b = FBackend] { b->ServiceStopped(); });
  else if (reason == ::DisconnectReasonDeviceRemoval) FPost([b = FBackend] { b->DevicesChanged(); });
  else FPost([b = FBackend, i = FStream] { b->SessionGone(i); });
  return S_OK;
}

}  // namespace

std::shared_ptr<TAudioBackend> ConnectToCoreAudio(::IMMDeviceEnumerator* enumerator, int timeoutMs) {
  auto b = std::make_shared<TCoreAudioBackend>();
  if (!b->Start(enumerator, timeoutMs)) return nullptr;
  return b;
}

std::shared_ptr<TAudioBackend> ConnectToSoundServer(int timeoutMs) { return ConnectToCoreAudio(nullptr, timeoutMs); }

// The audio service has no rendezvous to watch: the process's service tries again on its timer.
std::string SoundServerStamp() { return {}; }

}  // namespace audio
