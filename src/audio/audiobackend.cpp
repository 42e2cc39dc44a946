#include "audio/audiobackend.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace audio {

namespace {

HRESULT Fail(HRESULT hr) {
  SetLastResult(hr);
  return hr;
}
HRESULT Result(HRESULT hr) { return Failed(hr) ? Fail(hr) : hr; }

struct TDeviceRec {
  TDeviceInfo info;
  bool present = true;
  std::vector<TComPtr<IAudioEndpointVolumeCallback>> callbacks;
  std::vector<TComPtr<IAudioSessionNotification>> notifications;
};

struct TSessionRec {
  TSessionInfo info;
  AudioSessionState state = AudioSessionStateActive;
  std::vector<TComPtr<IAudioSessionEvents>> events;
};

template <class T>
bool Contains(const std::vector<TComPtr<T>>& list, T* p) {
  return std::any_of(list.begin(), list.end(), [p](const TComPtr<T>& x) { return x.Get() == p; });
}
template <class T>
HRESULT AddReceiver(std::vector<TComPtr<T>>& list, T* p) {
  if (!p) return Fail(E_POINTER);
  if (!Contains(list, p)) list.emplace_back(p);
  return S_OK;
}
template <class T>
HRESULT RemoveReceiver(std::vector<TComPtr<T>>& list, T* p) {
  auto it = std::find_if(list.begin(), list.end(), [p](const TComPtr<T>& x) { return x.Get() == p; });
  if (!p || it == list.end()) return Fail(E_NOTFOUND);
  list.erase(it);
  return S_OK;
}

}  // namespace

float MasterLevel(const std::vector<float>& channels) {
  if (channels.empty()) return 0;
  double sum = 0;
  for (float c : channels) sum += c;
  double avg = sum / channels.size();
  return static_cast<float>(std::clamp(avg, 0.0, 1.0));
}

std::vector<float> ScaleToLevel(const std::vector<float>& channels, float level) {
  std::vector<float> out(channels.empty() ? 1 : channels.size(), level);
  double sum = 0;
  for (float c : channels) sum += c;
  if (channels.empty() || sum <= 0) return out;
  double factor = level / (sum / channels.size());
  for (size_t i = 0; i < channels.size(); ++i) out[i] = static_cast<float>(channels[i] * factor);
  return out;
}

struct TAudioBackend::TModel {
  std::mutex m;  // the cache and the registrations
  std::map<std::string, std::shared_ptr<TDeviceRec>> devices;
  std::string defaultId;
  std::map<uint32_t, std::shared_ptr<TSessionRec>> sessions;
  bool connected = true;

  // The notifier: deliveries run in order on one thread, with no lock held.
  std::mutex qm;
  std::condition_variable qcv, doneCv;
  std::deque<std::function<void()>> queue;
  uint64_t posted = 0, delivered = 0;
  bool stop = false;
  std::thread thread;
  std::thread::id threadId;

  void Post(std::function<void()> f) {
    std::lock_guard<std::mutex> l(qm);
    if (stop) return;
    queue.push_back(std::move(f));
    ++posted;
    qcv.notify_one();
  }

  static void Run(const std::shared_ptr<TModel>& self) {
    std::unique_lock<std::mutex> l(self->qm);
    for (;;) {
      self->qcv.wait(l, [&] { return self->stop || !self->queue.empty(); });
      if (self->stop) break;
      std::function<void()> f = std::move(self->queue.front());
      self->queue.pop_front();
      l.unlock();
      try {
        f();
      } catch (...) {
        // A receiver's failure must not end the deliveries of the others.
      }
      f = nullptr;  // release what the delivery held before the next one
      l.lock();
      ++self->delivered;
      self->doneCv.notify_all();
    }
    self->queue.clear();
    self->doneCv.notify_all();
  }

  HRESULT Alive(const TDeviceRec& d) const {
    if (!connected) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    return d.present ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
  }
};

namespace {

using TModel = TAudioBackend::TModel;
using TModelPtr = std::shared_ptr<TModel>;
using TBackendPtr = std::shared_ptr<TAudioBackend>;

// ---- sessions ----

class TSessionControl final : public TInterfacedObject, public IAudioSessionControl2, public ISimpleAudioVolume {
 public:
  TSessionControl(TBackendPtr b, TModelPtr m, std::shared_ptr<TSessionRec> r)
      : FBackend(std::move(b)), FModel(std::move(m)), FRec(std::move(r)) {}

  HRESULT GetState(AudioSessionState* out) override {
    return Read(out, [&] { return FRec->state; });
  }
  HRESULT GetDisplayName(std::string* out) override {
    return Read(out, [&] { return FRec->info.displayName; });
  }
  HRESULT GetIconPath(std::string* out) override {
    return Read(out, [&] { return FRec->info.iconPath; });
  }
  HRESULT GetSessionIdentifier(std::string* out) override {
    return Read(out, [&] { return FRec->info.identifier; });
  }
  HRESULT GetProcessId(uint32_t* out) override {
    return Read(out, [&] { return FRec->info.pid; });
  }
  HRESULT GetMasterVolume(float* out) override {
    return Read(out, [&] { return MasterLevel(FRec->info.channels); });
  }
  HRESULT GetMute(BOOL* out) override {
    return Read(out, [&] { return BOOL(FRec->info.mute ? 1 : 0); });
  }

  HRESULT SetDisplayName(const std::string& v, const void*) override {
    uint32_t idx;
    if (HRESULT hr = Writable(idx); Failed(hr)) return Fail(hr);
    return Result(FBackend->WriteSessionDisplayName(idx, v));
  }
  HRESULT SetIconPath(const std::string& v, const void*) override {
    uint32_t idx;
    if (HRESULT hr = Writable(idx); Failed(hr)) return Fail(hr);
    return Result(FBackend->WriteSessionIconPath(idx, v));
  }
  HRESULT SetMasterVolume(float level, const void*) override {
    if (!(level >= 0.0f && level <= 1.0f)) return Fail(E_INVALIDARG);
    uint32_t idx;
    std::vector<float> ch;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (HRESULT hr = WritableLocked(idx); Failed(hr)) return Fail(hr);
      ch = ScaleToLevel(FRec->info.channels, level);
    }
    return Result(FBackend->WriteSessionVolume(idx, ch));
  }
  HRESULT SetMute(BOOL mute, const void*) override {
    uint32_t idx;
    if (HRESULT hr = Writable(idx); Failed(hr)) return Fail(hr);
    return Result(FBackend->WriteSessionMute(idx, mute != 0));
  }

  HRESULT RegisterAudioSessionNotification(IAudioSessionEvents* e) override {
    std::lock_guard<std::mutex> l(FModel->m);
    if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
    return AddReceiver(FRec->events, e);
  }
  HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents* e) override {
    std::lock_guard<std::mutex> l(FModel->m);
    return RemoveReceiver(FRec->events, e);
  }

 private:
  template <class T, class F>
  HRESULT Read(T* out, F get) {
    if (!out) return Fail(E_POINTER);
    std::lock_guard<std::mutex> l(FModel->m);
    if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
    *out = get();
    return S_OK;
  }
  HRESULT WritableLocked(uint32_t& idx) {
    if (!FModel->connected) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    if (FRec->state == AudioSessionStateExpired) return AUDCLNT_E_DEVICE_INVALIDATED;
    idx = FRec->info.index;
    return S_OK;
  }
  HRESULT Writable(uint32_t& idx) {
    std::lock_guard<std::mutex> l(FModel->m);
    return WritableLocked(idx);
  }

  TBackendPtr FBackend;
  TModelPtr FModel;
  std::shared_ptr<TSessionRec> FRec;
};

class TSessionEnumerator final : public TInterfacedObject, public IAudioSessionEnumerator {
 public:
  TSessionEnumerator(TBackendPtr b, TModelPtr m, std::vector<std::shared_ptr<TSessionRec>> list)
      : FBackend(std::move(b)), FModel(std::move(m)), FList(std::move(list)) {}
  HRESULT GetCount(int* out) override {
    if (!out) return Fail(E_POINTER);
    *out = static_cast<int>(FList.size());
    return S_OK;
  }
  HRESULT GetSession(int i, IAudioSessionControl** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    if (i < 0 || i >= static_cast<int>(FList.size())) return Fail(E_INVALIDARG);
    auto c = MakeObject<TSessionControl>(FBackend, FModel, FList[i]);
    c->AddRef();
    *out = c.Get();
    return S_OK;
  }

 private:
  TBackendPtr FBackend;
  TModelPtr FModel;
  std::vector<std::shared_ptr<TSessionRec>> FList;
};

class TSessionManager final : public TInterfacedObject, public IAudioSessionManager2 {
 public:
  TSessionManager(TBackendPtr b, TModelPtr m, std::shared_ptr<TDeviceRec> d)
      : FBackend(std::move(b)), FModel(std::move(m)), FDev(std::move(d)) {}
  HRESULT GetSessionEnumerator(IAudioSessionEnumerator** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    std::vector<std::shared_ptr<TSessionRec>> list;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
      for (auto& [idx, s] : FModel->sessions)
        if (s->info.device == FDev->info.id) list.push_back(s);
    }
    auto e = MakeObject<TSessionEnumerator>(FBackend, FModel, std::move(list));
    e->AddRef();
    *out = e.Get();
    return S_OK;
  }
  HRESULT RegisterSessionNotification(IAudioSessionNotification* n) override {
    std::lock_guard<std::mutex> l(FModel->m);
    if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
    return AddReceiver(FDev->notifications, n);
  }
  HRESULT UnregisterSessionNotification(IAudioSessionNotification* n) override {
    std::lock_guard<std::mutex> l(FModel->m);
    return RemoveReceiver(FDev->notifications, n);
  }

 private:
  TBackendPtr FBackend;
  TModelPtr FModel;
  std::shared_ptr<TDeviceRec> FDev;
};

// ---- devices ----

class TEndpointVolume final : public TInterfacedObject, public IAudioEndpointVolume {
 public:
  TEndpointVolume(TBackendPtr b, TModelPtr m, std::shared_ptr<TDeviceRec> d)
      : FBackend(std::move(b)), FModel(std::move(m)), FDev(std::move(d)) {}

  HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* cb) override {
    std::lock_guard<std::mutex> l(FModel->m);
    if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
    return AddReceiver(FDev->callbacks, cb);
  }
  HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* cb) override {
    std::lock_guard<std::mutex> l(FModel->m);
    return RemoveReceiver(FDev->callbacks, cb);
  }
  HRESULT GetChannelCount(uint32_t* out) override {
    return Read(out, [&] { return static_cast<uint32_t>(FDev->info.channels.size()); });
  }
  HRESULT GetMasterVolumeLevelScalar(float* out) override {
    return Read(out, [&] { return MasterLevel(FDev->info.channels); });
  }
  HRESULT GetMasterVolumeLevel(float* out) override {
    return Read(out, [&] { return FBackend->DecibelsFromLevel(MasterLevel(FDev->info.channels)); });
  }
  HRESULT GetMute(BOOL* out) override {
    return Read(out, [&] { return BOOL(FDev->info.mute ? 1 : 0); });
  }
  HRESULT SetMasterVolumeLevelScalar(float level) override {
    if (!(level >= 0.0f && level <= 1.0f)) return Fail(E_INVALIDARG);
    return WriteLevel([level](float) { return level; });
  }
  HRESULT SetMasterVolumeLevel(float db) override {
    if (std::isnan(db)) return Fail(E_INVALIDARG);
    float level = std::clamp(FBackend->LevelFromDecibels(db), 0.0f, 1.0f);
    return WriteLevel([level](float) { return level; });
  }
  HRESULT VolumeStepUp() override {
    return WriteLevel([](float cur) { return std::min(1.0f, cur + kStep); });
  }
  HRESULT VolumeStepDown() override {
    return WriteLevel([](float cur) { return std::max(0.0f, cur - kStep); });
  }
  HRESULT SetMute(BOOL mute) override {
    std::string id;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
      id = FDev->info.id;
    }
    return Result(FBackend->WriteDeviceMute(id, mute != 0));
  }

 private:
  static constexpr float kStep = 0.02f;

  template <class T, class F>
  HRESULT Read(T* out, F get) {
    if (!out) return Fail(E_POINTER);
    std::lock_guard<std::mutex> l(FModel->m);
    if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
    *out = get();
    return S_OK;
  }
  template <class F>
  HRESULT WriteLevel(F target) {
    std::string id;
    std::vector<float> ch;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
      id = FDev->info.id;
      ch = ScaleToLevel(FDev->info.channels, target(MasterLevel(FDev->info.channels)));
    }
    return Result(FBackend->WriteDeviceVolume(id, ch));
  }

  TBackendPtr FBackend;
  TModelPtr FModel;
  std::shared_ptr<TDeviceRec> FDev;
};

class TDevice final : public TInterfacedObject, public IMMDevice {
 public:
  TDevice(TBackendPtr b, TModelPtr m, std::shared_ptr<TDeviceRec> d)
      : FBackend(std::move(b)), FModel(std::move(m)), FDev(std::move(d)) {}
  HRESULT Activate(TActivateKind kind, uint32_t, IUnknown** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
    }
    IUnknown* made = nullptr;
    if (kind == TActivateKind::EndpointVolume)
      made = static_cast<IAudioEndpointVolume*>(new TEndpointVolume(FBackend, FModel, FDev));
    else if (kind == TActivateKind::SessionManager2)
      made = static_cast<IAudioSessionManager2*>(new TSessionManager(FBackend, FModel, FDev));
    else
      return Fail(E_NOINTERFACE);
    made->AddRef();
    *out = made;
    return S_OK;
  }
  HRESULT GetId(std::string* out) override {
    if (!out) return Fail(E_POINTER);
    *out = FDev->info.id;  // fixed for the device's life
    return S_OK;
  }

 private:
  TBackendPtr FBackend;
  TModelPtr FModel;
  std::shared_ptr<TDeviceRec> FDev;
};

class TDeviceCollection final : public TInterfacedObject, public IMMDeviceCollection {
 public:
  TDeviceCollection(TBackendPtr b, TModelPtr m, std::vector<std::shared_ptr<TDeviceRec>> list)
      : FBackend(std::move(b)), FModel(std::move(m)), FList(std::move(list)) {}
  HRESULT GetCount(uint32_t* out) override {
    if (!out) return Fail(E_POINTER);
    *out = static_cast<uint32_t>(FList.size());
    return S_OK;
  }
  HRESULT Item(uint32_t i, IMMDevice** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    if (i >= FList.size()) return Fail(E_INVALIDARG);
    auto d = MakeObject<TDevice>(FBackend, FModel, FList[i]);
    d->AddRef();
    *out = d.Get();
    return S_OK;
  }

 private:
  TBackendPtr FBackend;
  TModelPtr FModel;
  std::vector<std::shared_ptr<TDeviceRec>> FList;
};

class TDeviceEnumerator final : public TInterfacedObject, public IMMDeviceEnumerator {
 public:
  TDeviceEnumerator(TBackendPtr b, TModelPtr m) : FBackend(std::move(b)), FModel(std::move(m)) {}
  HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t stateMask, IMMDeviceCollection** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    std::vector<std::shared_ptr<TDeviceRec>> list;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
      // Only output devices exist here, and all of them are active.
      if (flow != eCapture && (stateMask & DEVICE_STATE_ACTIVE))
        for (auto& [id, d] : FModel->devices) list.push_back(d);
    }
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a->info.index < b->info.index; });
    auto c = MakeObject<TDeviceCollection>(FBackend, FModel, std::move(list));
    c->AddRef();
    *out = c.Get();
    return S_OK;
  }
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    std::shared_ptr<TDeviceRec> d;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
      auto it = FModel->devices.find(FModel->defaultId);
      if (flow != eRender || it == FModel->devices.end()) return Fail(E_NOTFOUND);
      d = it->second;
    }
    auto dev = MakeObject<TDevice>(FBackend, FModel, d);
    dev->AddRef();
    *out = dev.Get();
    return S_OK;
  }

 private:
  TBackendPtr FBackend;
  TModelPtr FModel;
};

// ---- deliveries ----

// A delivery runs only if its receiver is still registered when its turn comes, so nothing reaches
// a receiver after its unregistration returned.
template <class Rec, class T, class F>
void PostTo(const TModelPtr& model, const std::shared_ptr<Rec>& rec, std::vector<TComPtr<T>> Rec::*list, F call) {
  for (const TComPtr<T>& r : (*rec).*list) {
    TComPtr<T> receiver = r;
    std::weak_ptr<TModel> wm = model;
    model->Post([wm, rec, list, receiver, call] {
      auto m = wm.lock();
      if (!m) return;
      {
        std::lock_guard<std::mutex> l(m->m);
        if (!Contains((*rec).*list, receiver.Get())) return;
      }
      call(receiver.Get());
    });
  }
}

void PostSessionEvent(const TModelPtr& model, const std::shared_ptr<TSessionRec>& rec,
                      std::function<void(IAudioSessionEvents*)> call) {
  PostTo(model, rec, &TSessionRec::events, std::move(call));
}

}  // namespace

// ---- the backend ----

TAudioBackend::TAudioBackend() : FModel(std::make_shared<TModel>()) {
  std::shared_ptr<TModel> m = FModel;
  FModel->thread = std::thread([m] { TModel::Run(m); });
  FModel->threadId = FModel->thread.get_id();
}

TAudioBackend::~TAudioBackend() { StopNotifier(); }

void TAudioBackend::StopNotifier() {
  {
    std::lock_guard<std::mutex> l(FModel->qm);
    FModel->stop = true;
    FModel->qcv.notify_all();
  }
  if (!FModel->thread.joinable()) return;
  // The last reference may be dropped by a delivery on the notifier itself; the thread then ends on
  // its own after the delivery, holding the model, not this object.
  if (std::this_thread::get_id() == FModel->threadId)
    FModel->thread.detach();
  else
    FModel->thread.join();
}

bool TAudioBackend::OnNotifierThread() const { return std::this_thread::get_id() == FModel->threadId; }

void TAudioBackend::Flush() {
  std::unique_lock<std::mutex> l(FModel->qm);
  uint64_t target = FModel->posted;
  FModel->doneCv.wait(l, [&] { return FModel->stop || FModel->delivered >= target; });
}

HRESULT TAudioBackend::CreateEnumerator(IMMDeviceEnumerator** out) {
  if (!out) return Fail(E_POINTER);
  auto e = MakeObject<TDeviceEnumerator>(shared_from_this(), FModel);
  e->AddRef();
  *out = e.Get();
  return S_OK;
}

std::vector<std::string> TAudioBackend::DeviceDescriptions() {
  std::vector<std::pair<uint32_t, std::string>> v;
  {
    std::lock_guard<std::mutex> l(FModel->m);
    if (!FModel->connected) return {};
    for (auto& [id, d] : FModel->devices) v.emplace_back(d->info.index, d->info.description);
  }
  std::sort(v.begin(), v.end());
  std::vector<std::string> out;
  for (auto& p : v) out.push_back(p.second);
  return out;
}

bool TAudioBackend::Connected() {
  std::lock_guard<std::mutex> l(FModel->m);
  return FModel->connected;
}

bool TAudioBackend::ReadDevice(const std::string& id, TDeviceInfo& out) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->devices.find(id);
  if (it == FModel->devices.end()) return false;
  out = it->second->info;
  return true;
}

bool TAudioBackend::ReadSession(uint32_t index, TSessionInfo& out) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->sessions.find(index);
  if (it == FModel->sessions.end()) return false;
  out = it->second->info;
  return true;
}

void TAudioBackend::UpdateDevice(const TDeviceInfo& info) {
  std::lock_guard<std::mutex> l(FModel->m);
  if (!FModel->connected) return;
  auto& slot = FModel->devices[info.id];
  if (!slot) {
    slot = std::make_shared<TDeviceRec>();
    slot->info = info;
    return;
  }
  std::shared_ptr<TDeviceRec> d = slot;
  bool changed = d->info.channels != info.channels || d->info.mute != info.mute;
  d->info = info;
  if (!changed) return;
  AUDIO_VOLUME_NOTIFICATION_DATA data;
  data.bMuted = info.mute ? 1 : 0;
  data.fMasterVolume = MasterLevel(info.channels);
  data.nChannels = static_cast<uint32_t>(info.channels.size());
  data.afChannelVolumes[0] = info.channels.empty() ? 0.0f : info.channels[0];
  PostTo(FModel, d, &TDeviceRec::callbacks, [data](IAudioEndpointVolumeCallback* cb) { cb->OnNotify(&data); });
}

namespace {
// Marks a session expired and tells its receivers; the caller removes it from the cache.
void Expire(const TModelPtr& model, const std::shared_ptr<TSessionRec>& s) {
  if (s->state == AudioSessionStateExpired) return;
  s->state = AudioSessionStateExpired;
  PostSessionEvent(model, s, [](IAudioSessionEvents* e) { e->OnStateChanged(AudioSessionStateExpired); });
}
}  // namespace

void TAudioBackend::RemoveDevice(const std::string& id) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->devices.find(id);
  if (it == FModel->devices.end()) return;
  it->second->present = false;
  FModel->devices.erase(it);
  if (FModel->defaultId == id) FModel->defaultId.clear();
  for (auto s = FModel->sessions.begin(); s != FModel->sessions.end();) {
    if (s->second->info.device != id) {
      ++s;
      continue;
    }
    PostSessionEvent(FModel, s->second,
                     [](IAudioSessionEvents* e) { e->OnSessionDisconnected(DisconnectReasonDeviceRemoval); });
    Expire(FModel, s->second);
    s = FModel->sessions.erase(s);
  }
}

void TAudioBackend::SetDefaultDevice(const std::string& id) {
  std::lock_guard<std::mutex> l(FModel->m);
  FModel->defaultId = id;
}

void TAudioBackend::UpdateSession(const TSessionInfo& info) {
  std::lock_guard<std::mutex> l(FModel->m);
  if (!FModel->connected) return;
  auto it = FModel->sessions.find(info.index);
  if (it != FModel->sessions.end() && it->second->info.device != info.device) {
    // Moved to another device (or unlinked): the session on the old device has ended.
    Expire(FModel, it->second);
    FModel->sessions.erase(it);
    it = FModel->sessions.end();
  }
  if (it == FModel->sessions.end()) {
    if (info.device.empty()) return;  // not playing anywhere yet
    auto s = std::make_shared<TSessionRec>();
    s->info = info;
    s->state = info.playing ? AudioSessionStateActive : AudioSessionStateInactive;
    FModel->sessions[info.index] = s;
    auto d = FModel->devices.find(info.device);
    if (d == FModel->devices.end()) return;
    std::weak_ptr<TAudioBackend> wb = weak_from_this();
    std::shared_ptr<TModel> model = FModel;
    PostTo(FModel, d->second, &TDeviceRec::notifications, [wb, model, s](IAudioSessionNotification* n) {
      auto b = wb.lock();
      if (!b) return;
      auto c = MakeObject<TSessionControl>(b, model, s);
      n->OnSessionCreated(c.Get());
    });
    return;
  }
  std::shared_ptr<TSessionRec> s = it->second;
  TSessionInfo old = s->info;
  s->info = info;
  auto& M = FModel;
  if (old.displayName != info.displayName)
    PostSessionEvent(M, s, [n = info.displayName](IAudioSessionEvents* e) { e->OnDisplayNameChanged(n, nullptr); });
  if (old.iconPath != info.iconPath)
    PostSessionEvent(M, s, [p = info.iconPath](IAudioSessionEvents* e) { e->OnIconPathChanged(p, nullptr); });
  float oldLevel = MasterLevel(old.channels), level = MasterLevel(info.channels);
  if (oldLevel != level || old.mute != info.mute) {
    BOOL mute = info.mute ? 1 : 0;
    PostSessionEvent(M, s, [level, mute](IAudioSessionEvents* e) { e->OnSimpleVolumeChanged(level, mute, nullptr); });
  }
  if (old.channels != info.channels && old.channels.size() == info.channels.size()) {
    uint32_t changed = kAllChannelsChanged;
    int count = 0;
    for (size_t i = 0; i < info.channels.size(); ++i)
      if (old.channels[i] != info.channels[i]) {
        changed = static_cast<uint32_t>(i);
        ++count;
      }
    if (count > 1) changed = kAllChannelsChanged;
    std::vector<float> ch = info.channels;
    PostSessionEvent(M, s, [ch, changed](IAudioSessionEvents* e) {
      e->OnChannelVolumeChanged(static_cast<uint32_t>(ch.size()), ch.data(), changed, nullptr);
    });
  }
  if (old.playing != info.playing && s->state != AudioSessionStateExpired) {
    s->state = info.playing ? AudioSessionStateActive : AudioSessionStateInactive;
    AudioSessionState st = s->state;
    PostSessionEvent(M, s, [st](IAudioSessionEvents* e) { e->OnStateChanged(st); });
  }
}

void TAudioBackend::RemoveSession(uint32_t index) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->sessions.find(index);
  if (it == FModel->sessions.end()) return;
  Expire(FModel, it->second);
  FModel->sessions.erase(it);
}

void TAudioBackend::Disconnect() {
  std::lock_guard<std::mutex> l(FModel->m);
  if (!FModel->connected) return;
  for (auto& [idx, s] : FModel->sessions)
    PostSessionEvent(FModel, s,
                     [](IAudioSessionEvents* e) { e->OnSessionDisconnected(DisconnectReasonServerShutdown); });
  FModel->connected = false;
}

}  // namespace audio
