/*
 * Keeps a cache of the audio server's devices, streams and sessions and serves it through
 * interfaces shaped like the Windows Core Audio ones. Update calls change the cache under the
 * model's lock and post what differs; one notifier thread then runs those deliveries in order.
 * Interface objects hold the shared records: they read them under the lock and pass writes to the
 * backend's Write functions after releasing it. Streams are grouped into sessions by device and
 * client, and what a session reports is recomputed whenever one of its streams joins, changes or
 * leaves.
 */
#include "audio/audiobackend.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace audio {

namespace {

// For results that come straight from a backend write: a failure goes through Fail like the other
// failures here, and a success code is passed on unchanged.
HRESULT Result(HRESULT hr) { return Failed(hr) ? Fail(hr) : hr; }

// Interface objects share this record, so it outlives its removal from the cache. present goes
// false then, which is how an interface still held by a caller learns that its device is gone.
struct TDeviceRec {
  TDeviceInfo info;
  bool present = true;
  std::vector<TComPtr<IAudioEndpointVolumeCallback>> callbacks;
  std::vector<TComPtr<IAudioSessionNotification>> notifications;
};

// What a session reports, derived from its streams: the first stream names it, the loudest gives
// its volume, it is muted only when all are, and plays while any does.
struct TSessionView {
  std::string displayName, iconPath, program, mediaName;
  uint32_t pid = 0;
  float level = 0;
  float fullLevel = 0;  // level, not clamped to full
  std::vector<float> channels;  // the loudest stream's
  bool mute = false;
  bool playing = false;
};

// Each index in streams must also be in TModel::streams, because ViewOf and WriteAll look it up
// with at(), which throws on a missing one. serial grows with each new session and gives the
// enumeration order.
struct TSessionRec {
  std::string key, device, identifier, instance;
  uint64_t serial = 0;
  std::vector<uint32_t> streams;  // in the order they joined
  TSessionView view;
  AudioSessionState state = AudioSessionStateActive;
  std::vector<TComPtr<IAudioSessionEvents>> events;
};

// The link runs both ways: session points to the group, and the group's streams list holds this
// stream's index. LeaveSession undoes both sides.
struct TStreamRec {
  TStreamInfo info;
  std::shared_ptr<TSessionRec> session;
};

template <class T>
bool Contains(const std::vector<TComPtr<T>>& list, T* p) {
  return std::any_of(list.begin(), list.end(), [p](const TComPtr<T>& x) { return x.Get() == p; });
}
// Registering the same receiver twice keeps one entry and still succeeds, so a single
// unregistration ends it, however many times it was registered.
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

// The plain mean of the channels, summed in double: {0.5, 1.0} gives 0.75. No channels or a
// negative mean gives 0. It is not limited upwards, so an amplified {1.5, 1.3} gives 1.4, which
// MasterLevel cuts to 1.0.
float AverageLevel(const std::vector<float>& channels) {
  if (channels.empty()) return 0;
  double sum = 0;
  for (float c : channels) sum += c;
  const double avg = sum / channels.size();
  return static_cast<float>(avg < 0 ? 0 : avg);  // NaN stays NaN: a change each time
}

float MasterLevel(const std::vector<float>& channels) { return std::min(AverageLevel(channels), 1.0f); }

// Multiplies each channel by the same factor so that their mean becomes level and the balance
// stays: {0.2, 0.6} has the mean 0.4, so level 0.8 gives the factor 2 and {0.4, 1.2}. A single
// channel may thus end above level. Silent channels hold no balance to keep, so each gets level
// itself; an empty list yields one channel.
std::vector<float> ScaleToLevel(const std::vector<float>& channels, float level) {
  std::vector<float> out(channels.empty() ? 1 : channels.size(), level);
  double sum = 0;
  for (float c : channels) sum += c;
  if (channels.empty() || sum <= 0) return out;
  double factor = level / (sum / channels.size());
  for (size_t i = 0; i < channels.size(); ++i) out[i] = static_cast<float>(channels[i] * factor);
  return out;
}

// Shared by the backend, its interface objects and the notifier thread, so it can outlive the
// backend. Two locks are used in one order: callers of Post hold m and then take qm. The notifier
// lets go of qm before a delivery takes m; taking m while holding qm would risk a deadlock.
struct TAudioBackend::TModel {
  std::mutex m;  // the cache and the registrations
  std::map<std::string, std::shared_ptr<TDeviceRec>> devices;
  std::string defaultId[2];  // by flow: eRender, eCapture
  std::map<uint32_t, TStreamRec> streams;
  std::map<std::string, std::shared_ptr<TSessionRec>> sessions;  // live sessions by key
  uint64_t nextSerial = 1;
  std::vector<TComPtr<IMMNotificationClient>> endpointClients;
  // Atomic because Connected and the session writes' callers may look while other threads change
  // it. Disconnect sets it to false and nothing sets it back, so one model serves one connection.
  std::atomic<bool> connected{true};
  std::function<void()> onLost;

  // The notifier: deliveries run in order on one thread, with no lock held.
  std::mutex qm;
  std::condition_variable qcv, doneCv;
  std::deque<std::function<void()>> queue;
  // Both only grow, under qm. Flush notes posted and waits until delivered has caught up with it.
  uint64_t posted = 0, delivered = 0;
  bool stop = false;
  bool busy = false;  // a delivery is running
  std::thread thread;
  std::thread::id threadId;

  // Work posted after stop is dropped without a word, since no thread would run it.
  void Post(std::function<void()> f) {
    std::lock_guard<std::mutex> l(qm);
    if (stop) return;
    queue.push_back(std::move(f));
    ++posted;
    qcv.notify_one();
  }

  // Takes the model as a shared pointer, not the backend, so that a detached thread can finish its
  // last delivery after the backend is gone.
  static void Run(const std::shared_ptr<TModel>& self) {
    std::unique_lock<std::mutex> l(self->qm);
    for (;;) {
      self->qcv.wait(l, [&] { return self->stop || !self->queue.empty(); });
      // Checked before the queue, so deliveries still waiting at the stop are discarded, not run.
      if (self->stop) break;
      std::function<void()> f = std::move(self->queue.front());
      self->queue.pop_front();
      self->busy = true;
      l.unlock();
      try {
        f();
      } catch (...) {
        // A receiver's failure must not end the deliveries of the others.
      }
      f = nullptr;  // release what the delivery held before the next one
      l.lock();
      self->busy = false;
      ++self->delivered;
      self->doneCv.notify_all();
    }
    // Lets go of the receivers and records the dropped deliveries held, then wakes a Flush, which
    // would otherwise wait for deliveries that no longer come.
    self->queue.clear();
    self->doneCv.notify_all();
  }

  // Call with m held. The server is checked first because Disconnect also marks the devices as not
  // present; the other way round, a lost server would be reported as a lost device and Writable
  // would refuse the write.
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

class TSessionControl final : public TInterfacedObject,
                              public IAudioSessionControl2,
                              public ISimpleAudioVolume,
                              public IAudioSessionExtras,
                              public IAudioSessionRouting {
 public:
  // A control is a thin view of a shared record, and a new one is made for each GetSession and
  // each new-session delivery. Two controls of one session therefore differ as pointers; the
  // instance identifier tells sessions apart. Receivers are kept in the record, so one control can
  // unregister what another registered.
  TSessionControl(TBackendPtr b, TModelPtr m, std::shared_ptr<TSessionRec> r)
      : FBackend(std::move(b)), FModel(std::move(m)), FRec(std::move(r)) {}

  HRESULT GetState(AudioSessionState* out) override {
    return Read(out, [&] { return FRec->state; });
  }
  HRESULT GetDisplayName(std::string* out) override {
    return Read(out, [&] { return FRec->view.displayName; });
  }
  HRESULT GetIconPath(std::string* out) override {
    return Read(out, [&] { return FRec->view.iconPath; });
  }
  HRESULT GetSessionIdentifier(std::string* out) override {
    return Read(out, [&] { return FRec->identifier; });
  }
  HRESULT GetSessionInstanceIdentifier(std::string* out) override {
    return Read(out, [&] { return FRec->instance; });
  }
  HRESULT GetProcessId(uint32_t* out) override {
    return Read(out, [&] { return FRec->view.pid; });
  }
  HRESULT GetMasterVolume(float* out) override {
    return Read(out, [&] { return FRec->view.level; });
  }
  HRESULT GetMute(BOOL* out) override {
    return Read(out, [&] { return BOOL(FRec->view.mute ? 1 : 0); });
  }
  HRESULT GetMediaName(std::string* out) override {
    return Read(out, [&] { return FRec->view.mediaName; });
  }
  // Differs from GetMasterVolume only above full: with the loudest stream at {1.5, 1.5} this gives
  // 1.5, while the master volume gives 1.0.
  HRESULT GetVolumeBeyondFull(float* out) override {
    return Read(out, [&] { return FRec->view.fullLevel; });
  }

  // The context argument is ignored, and receivers are told with a null context, so they cannot
  // recognise their own change by it. The setters leave the record alone; it changes when
  // UpdateStream brings the stream's new values.
  HRESULT SetDisplayName(const std::string& v, const void*) override {
    return WriteAll([&](uint32_t i, const TStreamInfo&) { return FBackend->WriteStreamDisplayName(i, v); });
  }
  HRESULT SetIconPath(const std::string& v, const void*) override {
    return WriteAll([&](uint32_t i, const TStreamInfo&) { return FBackend->WriteStreamIconPath(i, v); });
  }
  // Every stream of the session gets the level, each keeping its own balance.
  HRESULT SetMasterVolume(float level, const void*) override {
    // Written as a negated range so that NaN is refused too, since each comparison with NaN is
    // false.
    if (!(level >= 0.0f && level <= 1.0f)) return Fail(E_INVALIDARG);
    return WriteAll([&](uint32_t i, const TStreamInfo& s) {
      return FBackend->WriteStreamVolume(i, ScaleToLevel(s.channels, level));
    });
  }
  HRESULT SetVolumeBeyondFull(float level, const void*) override {
    if (!(level >= 0.0f && level <= kMostBeyondFull)) return Fail(E_INVALIDARG);
    return WriteAll([&](uint32_t i, const TStreamInfo& s) {
      return FBackend->WriteStreamVolume(i, ScaleToLevel(s.channels, level));
    });
  }
  HRESULT SetMute(BOOL mute, const void*) override {
    return WriteAll([&](uint32_t i, const TStreamInfo&) { return FBackend->WriteStreamMute(i, mute != 0); });
  }

  HRESULT GetEndpointId(std::string* out) override {
    return Read(out, [&] { return FRec->device; });
  }
  // Only an output the cache knows is accepted as the target. The lock is released before
  // WriteAll, which takes the same non-recursive mutex again.
  HRESULT MoveToEndpoint(const std::string& id) override {
    if (!FBackend->CanRoute()) return Fail(E_NOTIMPL);
    {
      std::lock_guard<std::mutex> l(FModel->m);
      auto d = FModel->devices.find(id);
      if (d == FModel->devices.end() || d->second->info.flow != eRender) return Fail(E_NOTFOUND);
    }
    return WriteAll([&](uint32_t i, const TStreamInfo&) { return FBackend->WriteStreamDevice(i, id); });
  }

  HRESULT RegisterAudioSessionNotification(IAudioSessionEvents* e) override {
    std::lock_guard<std::mutex> l(FModel->m);
    if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
    return AddReceiver(FRec->events, e);
  }
  // Needs no connection, unlike registering, so a receiver can still be taken out after the server
  // has gone.
  HRESULT UnregisterAudioSessionNotification(IAudioSessionEvents* e) override {
    std::lock_guard<std::mutex> l(FModel->m);
    return RemoveReceiver(FRec->events, e);
  }

 private:
  // The getter runs with m held and must not call anything that locks it. Only the connection is
  // checked, so a control of an expired session still answers with the last values of its record.
  template <class T, class F>
  HRESULT Read(T* out, F get) {
    if (!out) return Fail(E_POINTER);
    std::lock_guard<std::mutex> l(FModel->m);
    if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
    *out = get();
    return S_OK;
  }
  // Runs a write for each stream the session has now. A stream that ends meanwhile does not make
  // the write fail; it fails when no stream took it. With the server away the writes still go to
  // the backend, which keeps them for its next connection to that server (TakeOver), and fail.
  template <class F>
  HRESULT WriteAll(F write) {
    // The streams are copied under the lock and written to after it is released. With m held, a
    // write that came back into ReadStream or UpdateStream would lock the mutex twice.
    std::vector<TStreamInfo> targets;
    bool connected;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      connected = FModel->connected;
      if (connected && FRec->state == AudioSessionStateExpired) return Fail(AUDCLNT_E_DEVICE_INVALIDATED);
      // Disconnect leaves the sessions' streams in the cache, so a write made while the server is
      // away still has its targets here.
      for (uint32_t i : FRec->streams) targets.push_back(FModel->streams.at(i).info);
    }
    // This start value is the answer when the session has no stream left. With two streams, one
    // success is enough for S_OK; if both fail, the failure of the second is returned.
    HRESULT last = AUDCLNT_E_DEVICE_INVALIDATED;
    bool any = false;
    for (const TStreamInfo& s : targets) {
      HRESULT hr = write(s.index, s);
      if (Succeeded(hr)) any = true;
      else last = hr;
    }
    if (!connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
    return any ? S_OK : Fail(last);
  }

  TBackendPtr FBackend;
  TModelPtr FModel;
  std::shared_ptr<TSessionRec> FRec;
};

class TSessionEnumerator final : public TInterfacedObject, public IAudioSessionEnumerator {
 public:
  // The list is fixed when the enumerator is made: sessions that start later are missing, and one
  // that ends meanwhile stays in it and reports the expired state. A new enumerator is needed for
  // the current sessions.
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
    // This reference belongs to the caller, who must release it; the local pointer gives up its
    // own on return.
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
      for (auto& [key, s] : FModel->sessions)
        if (s->device == FDev->info.id) list.push_back(s);
    }
    // The map is ordered by key text, where "client#10" comes before "client#9". Sorting by serial
    // gives the order in which the sessions appeared.
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a->serial < b->serial; });
    auto e = MakeObject<TSessionEnumerator>(FBackend, FModel, std::move(list));
    e->AddRef();
    *out = e.Get();
    return S_OK;
  }
  HRESULT RegisterSessionNotification(IAudioSessionNotification* n) override {
    HRESULT hr;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      hr = FModel->Alive(*FDev);
      if (Succeeded(hr)) hr = AddReceiver(FDev->notifications, n);
      else Fail(hr);
    }
    // Called after m is released, so the backend can use the cache from it. A repeated
    // registration of the same receiver also succeeds and is reported again.
    if (Succeeded(hr)) FBackend->SessionNotificationRegistered(FDev->info.id);
    return hr;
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
  // Shares the device's record and not a copy of its values, so reads follow UpdateDevice, and
  // after a removal they fail as invalidated.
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
  // Unlike the scalar setter, a value out of range is not refused but limited to 0..1 after the
  // backend's conversion. NaN must be refused first, because clamp lets it through.
  HRESULT SetMasterVolumeLevel(float db) override {
    if (std::isnan(db)) return Fail(E_INVALIDARG);
    float level = std::clamp(FBackend->LevelFromDecibels(db), 0.0f, 1.0f);
    return WriteLevel([level](float) { return level; });
  }
  // The step is added to the mean level and the balance is kept. Channels {0.4, 0.6} have the mean
  // 0.5, which becomes 0.52, so they are scaled by 1.04 to {0.416, 0.624}. Near the ends the step
  // is cut short: 0.99 goes to 1.0.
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
      if (HRESULT hr = Writable(); Failed(hr)) return Fail(hr);
      // Copied so that the write below runs with the lock released.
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
  // Whether a write may go to the backend (model locked): also while the server is away, which
  // the backend answers, keeping the write for its next connection to that server (TakeOver).
  HRESULT Writable() const {
    const HRESULT hr = FModel->Alive(*FDev);
    // A removed device still refuses the write. A lost server does not, although its devices are
    // marked as not present too, because Alive reports the server first.
    return hr == AUDCLNT_E_SERVICE_NOT_RUNNING ? S_OK : hr;
  }
  // target receives the current mean, limited to full, and returns the wanted one. It runs under
  // the lock together with the scaling, so both work on the same channel values; the write itself
  // follows after the lock is released.
  template <class F>
  HRESULT WriteLevel(F target) {
    std::string id;
    std::vector<float> ch;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (HRESULT hr = Writable(); Failed(hr)) return Fail(hr);
      id = FDev->info.id;
      ch = ScaleToLevel(FDev->info.channels, target(MasterLevel(FDev->info.channels)));
    }
    return Result(FBackend->WriteDeviceVolume(id, ch));
  }

  TBackendPtr FBackend;
  TModelPtr FModel;
  std::shared_ptr<TDeviceRec> FDev;
};

class TDeviceProperties final : public TInterfacedObject, public IPropertyStore {
 public:
  // Holds a copy of the properties as they were at opening. After a new port or name the store
  // must be opened again to see the change.
  explicit TDeviceProperties(const TDeviceInfo& info) : FInfo(info) {}
  HRESULT GetValue(TPropertyKey key, std::string* out) override {
    if (!out) return Fail(E_POINTER);
    // Values are handed out as text, the form factor as a decimal number. A key not listed here
    // fails with E_INVALIDARG.
    switch (key) {
      case PKEY_Device_FriendlyName: *out = FInfo.description; return S_OK;
      case PKEY_AudioEndpoint_FormFactor: *out = std::to_string(FInfo.formFactor); return S_OK;
      case PKEY_Device_EnumeratorName: *out = FInfo.bus; return S_OK;
    }
    return Fail(E_INVALIDARG);
  }

 private:
  TDeviceInfo FInfo;
};

class TDevice final : public TInterfacedObject, public IMMDevice {
 public:
  TDevice(TBackendPtr b, TModelPtr m, std::shared_ptr<TDeviceRec> d)
      : FBackend(std::move(b)), FModel(std::move(m)), FDev(std::move(d)) {}
  // Refuses before making anything when the server or the device is gone. What it makes shares
  // this device's record, so it keeps following the device and does not need this interface object
  // to stay alive.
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
  // Does not fail when the server is away or the device was removed, as the other reads do, but
  // reports the device as not present.
  HRESULT GetState(uint32_t* out) override {
    if (!out) return Fail(E_POINTER);
    std::lock_guard<std::mutex> l(FModel->m);
    *out = FModel->connected && FDev->present ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
    return S_OK;
  }
  HRESULT OpenPropertyStore(uint32_t, IPropertyStore** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    std::lock_guard<std::mutex> l(FModel->m);
    if (HRESULT hr = FModel->Alive(*FDev); Failed(hr)) return Fail(hr);
    *out = new TDeviceProperties(FDev->info);
    (*out)->AddRef();
    return S_OK;
  }

 private:
  TBackendPtr FBackend;
  TModelPtr FModel;
  std::shared_ptr<TDeviceRec> FDev;
};

class TDeviceCollection final : public TInterfacedObject, public IMMDeviceCollection {
 public:
  // Like the session enumerator, a list fixed at its making: a device removed later is still
  // handed out by Item, and its calls then fail as invalidated.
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

class TDeviceEnumerator final : public TInterfacedObject, public IMMDeviceEnumerator, public IAudioEndpointRouting {
 public:
  bool Supported() override { return FBackend->CanRoute(); }
  // The device must be of the given flow: an output's id with eCapture fails with E_NOTFOUND. The
  // cached default is not touched here; it changes, and receivers are told, through
  // SetDefaultDevice.
  HRESULT SetDefaultEndpoint(const std::string& id, EDataFlow flow) override {
    if (!FBackend->CanRoute()) return Fail(E_NOTIMPL);
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
      auto d = FModel->devices.find(id);
      if (d == FModel->devices.end() || d->second->info.flow != flow) return Fail(E_NOTFOUND);
    }
    return Result(FBackend->WriteDefaultDevice(id, flow));
  }
  TDeviceEnumerator(TBackendPtr b, TModelPtr m) : FBackend(std::move(b)), FModel(std::move(m)) {}
  // A mask without the active state is no error: it succeeds with an empty collection.
  HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t stateMask, IMMDeviceCollection** out) override {
    if (!out) return Fail(E_POINTER);
    *out = nullptr;
    std::vector<std::shared_ptr<TDeviceRec>> list;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
      // Every device the cache holds is active.
      if (stateMask & DEVICE_STATE_ACTIVE)
        for (auto& [id, d] : FModel->devices)
          if (flow == eAll || d->info.flow == flow) list.push_back(d);
    }
    // The map is ordered by id; the collection is put in the order of the server's indexes
    // instead.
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
    std::string named;
    {
      std::lock_guard<std::mutex> l(FModel->m);
      if (!FModel->connected) return Fail(AUDCLNT_E_SERVICE_NOT_RUNNING);
      // Must come before defaultId is indexed, which has entries for these two flows only; eAll
      // would read past its end.
      if (flow != eRender && flow != eCapture) return Fail(E_INVALIDARG);
      named = FModel->defaultId[flow];
      auto it = FModel->devices.find(named);
      // The default may name a device the cache does not hold, not yet or no longer; d then stays
      // null and the call ends in E_NOTFOUND.
      if (it != FModel->devices.end() && it->second->info.flow == flow) d = it->second;
    }
    if (!d) {
      // Runs with the lock released. The name passed is the server's default as last told, and is
      // empty when none was named.
      if (flow == eRender) FBackend->DefaultUnknown(named);
      return Fail(E_NOTFOUND);
    }
    auto dev = MakeObject<TDevice>(FBackend, FModel, d);
    dev->AddRef();
    *out = dev.Get();
    return S_OK;
  }
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* c) override {
    std::lock_guard<std::mutex> l(FModel->m);
    return AddReceiver(FModel->endpointClients, c);
  }
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* c) override {
    std::lock_guard<std::mutex> l(FModel->m);
    return RemoveReceiver(FModel->endpointClients, c);
  }

 private:
  TBackendPtr FBackend;
  TModelPtr FModel;
};

// ---- deliveries ----

// A delivery runs only if its receiver is still registered when its turn comes, so nothing reaches
// a receiver after its unregistration returned.
template <class T, class F>
void PostToList(const TModelPtr& model, std::vector<TComPtr<T>>* list, std::shared_ptr<void> keep, F call) {
  // Called with m held, and makes one delivery for each receiver registered now. list points into
  // a record, so keep holds that record until the delivery is done. The endpoint clients live in
  // the model itself, which the delivery locks, so keep is null for them.
  for (const TComPtr<T>& r : *list) {
    TComPtr<T> receiver = r;
    // The queue belongs to the model, so a strong pointer in a queued delivery would make the
    // model hold itself.
    std::weak_ptr<TModel> wm = model;
    model->Post([wm, list, keep, receiver, call] {
      auto m = wm.lock();
      if (!m) return;
      {
        std::lock_guard<std::mutex> l(m->m);
        if (!Contains(*list, receiver.Get())) return;
      }
      call(receiver.Get());
    });
  }
}

template <class Rec, class T, class F>
void PostTo(const TModelPtr& model, const std::shared_ptr<Rec>& rec, std::vector<TComPtr<T>> Rec::*list, F call) {
  // The member pointer picks the receiver list inside the record, and the record itself is passed
  // as what keeps that list alive.
  PostToList(model, &((*rec).*list), rec, std::move(call));
}

void PostSessionEvent(const TModelPtr& model, const std::shared_ptr<TSessionRec>& rec,
                      std::function<void(IAudioSessionEvents*)> call) {
  PostTo(model, rec, &TSessionRec::events, std::move(call));
}

template <class F>
void PostEndpointEvent(const TModelPtr& model, F call) {
  PostToList(model, &model->endpointClients, nullptr, std::move(call));
}

// The backend has one default per flow, told once for each of the three roles, so one change makes
// three calls to each receiver. An empty id means that the flow has no default now.
void PostDefaultChanged(const TModelPtr& model, EDataFlow flow, const std::string& id) {
  for (ERole role : {eConsole, eMultimedia, eCommunications})
    PostEndpointEvent(model, [flow, role, id](IMMNotificationClient* c) { c->OnDefaultDeviceChanged(flow, role, id); });
}

// ---- sessions from streams (model lock held) ----

std::string SessionKey(const TStreamInfo& s) {
  // Client 7 on device "out" gives "out|client#7", and its event sounds get "out|client#7|events",
  // a session of their own. A stream 12 without a client gives "out|stream#12" and so stays alone.
  // As the device is part of the key, a client playing on two devices has two sessions.
  std::string key = s.device + "|";
  key += s.client == kNoClient ? "stream#" + std::to_string(s.index) : "client#" + std::to_string(s.client);
  if (s.eventSounds) key += "|events";
  return key;
}

// Take a muted stream at 0.3 followed by an unmuted one at 1.4: the names and process come from
// the first, fullLevel is 1.4, level is 1.0, the channels are the second's, and the session is not
// muted.
TSessionView ViewOf(const TModel& m, const TSessionRec& rec) {
  TSessionView v;
  bool first = true;
  // The start value for combining with "and". It would make a session without streams look muted,
  // so callers compute a view only while there is at least one stream.
  v.mute = true;
  for (uint32_t i : rec.streams) {
    const TStreamInfo& s = m.streams.at(i).info;
    if (first) {
      v.displayName = s.displayName;
      v.iconPath = s.iconPath;
      v.program = s.program;
      v.pid = s.pid;
    }
    // The first name that is not empty counts, so a later stream supplies it when the first has
    // none.
    if (v.mediaName.empty()) v.mediaName = s.mediaName;
    const float level = AverageLevel(s.channels);
    // Strictly greater, so of equally loud streams the earlier one keeps giving the channels.
    if (first || level > v.fullLevel) {
      v.fullLevel = level;
      v.level = std::min(level, 1.0f);
      v.channels = s.channels;
    }
    v.mute = v.mute && s.mute;
    v.playing = v.playing || s.playing;
    first = false;
  }
  return v;
}

// Marks a session expired and tells its receivers; the caller removes it from the cache.
void Expire(const TModelPtr& model, const std::shared_ptr<TSessionRec>& s) {
  // A session expires once; a second call posts nothing.
  if (s->state == AudioSessionStateExpired) return;
  s->state = AudioSessionStateExpired;
  PostSessionEvent(model, s, [](IAudioSessionEvents* e) { e->OnStateChanged(AudioSessionStateExpired); });
}

// Recomputes what a session reports after its streams changed and tells its receivers the
// differences.
void Refresh(const TModelPtr& M, const std::shared_ptr<TSessionRec>& s) {
  // A copy, because now refers to the view inside the record, which the next line overwrites. The
  // deliveries below likewise capture values, since the record may have changed again when their
  // turn comes.
  const TSessionView old = s->view;
  const TSessionView& now = s->view = ViewOf(*M, *s);
  if (old.displayName != now.displayName)
    PostSessionEvent(M, s, [n = now.displayName](IAudioSessionEvents* e) { e->OnDisplayNameChanged(n, nullptr); });
  if (old.iconPath != now.iconPath)
    PostSessionEvent(M, s, [p = now.iconPath](IAudioSessionEvents* e) { e->OnIconPathChanged(p, nullptr); });
  if (old.mediaName != now.mediaName)
    PostSessionEvent(M, s, [n = now.mediaName](IAudioSessionEvents* e) {
      // Media names belong to an extra interface; a receiver without it is passed over.
      if (auto* x = dynamic_cast<IAudioSessionExtrasEvents*>(e)) x->OnMediaNameChanged(n);
    });
  // Compares the unlimited level: a change from 1.2 to 1.4 is told although the level sent is 1.0
  // both times. The receiver can then ask GetVolumeBeyondFull for the real one.
  if (old.fullLevel != now.fullLevel || old.mute != now.mute) {
    BOOL mute = now.mute ? 1 : 0;
    float level = now.level;
    PostSessionEvent(M, s, [level, mute](IAudioSessionEvents* e) { e->OnSimpleVolumeChanged(level, mute, nullptr); });
  }
  // Told only while the channel count stays the same. From {0.5, 0.5} to {0.5, 0.7} one channel
  // differs, so its index 1 is sent; when both differ, the value for all channels is sent instead.
  if (old.channels != now.channels && old.channels.size() == now.channels.size()) {
    uint32_t changed = kAllChannelsChanged;
    int count = 0;
    for (size_t i = 0; i < now.channels.size(); ++i)
      if (old.channels[i] != now.channels[i]) {
        changed = static_cast<uint32_t>(i);
        ++count;
      }
    if (count > 1) changed = kAllChannelsChanged;
    std::vector<float> ch = now.channels;
    PostSessionEvent(M, s, [ch, changed](IAudioSessionEvents* e) {
      e->OnChannelVolumeChanged(static_cast<uint32_t>(ch.size()), ch.data(), changed, nullptr);
    });
  }
  // Playing switches between active and inactive. An expired session is left out, so that nothing
  // brings it back to life.
  if (old.playing != now.playing && s->state != AudioSessionStateExpired) {
    s->state = now.playing ? AudioSessionStateActive : AudioSessionStateInactive;
    AudioSessionState st = s->state;
    PostSessionEvent(M, s, [st](IAudioSessionEvents* e) { e->OnStateChanged(st); });
  }
}

// Takes a stream out of its session; the last one to leave ends the session.
void LeaveSession(const TModelPtr& M, TStreamRec& stream) {
  // Moving empties the stream's own link, by which UpdateStream sees that the stream needs a
  // session again. The local pointer keeps the record alive until its key has been used for the
  // erase at the end.
  std::shared_ptr<TSessionRec> s = std::move(stream.session);
  if (!s) return;
  s->streams.erase(std::remove(s->streams.begin(), s->streams.end(), stream.info.index), s->streams.end());
  if (!s->streams.empty()) {
    Refresh(M, s);
    return;
  }
  Expire(M, s);
  M->sessions.erase(s->key);
}

}  // namespace

// ---- the backend ----

TAudioBackend::TAudioBackend() : FModel(std::make_shared<TModel>()) {
  std::shared_ptr<TModel> m = FModel;
  // The thread holds the model and not the backend, so it does not keep the backend alive; the
  // destructor can run and stop it.
  FModel->thread = std::thread([m] { TModel::Run(m); });
  FModel->threadId = FModel->thread.get_id();
}

TAudioBackend::~TAudioBackend() { StopNotifier(); }

void TAudioBackend::StopNotifier() {
  bool join;
  {
    std::lock_guard<std::mutex> l(FModel->qm);
    FModel->stop = true;
    FModel->qcv.notify_all();
    // A delivery under way may be waiting for the very thread that lets this backend go (a
    // receiver hands its work to the user-interface thread, which releases the last interface
    // inside that work): then the notifier ends on its own after the delivery, holding the model,
    // not this object. No new delivery starts once stop is set.
    join = !FModel->busy && std::this_thread::get_id() != FModel->threadId;
  }
  // Once joined or detached the thread is no longer joinable, so a further call, such as the
  // destructor's after an earlier stop, ends here.
  if (!FModel->thread.joinable()) return;
  if (join)
    FModel->thread.join();
  else
    FModel->thread.detach();
}

bool TAudioBackend::OnNotifierThread() const { return std::this_thread::get_id() == FModel->threadId; }

// Waits for what was posted before the call; later posts do not prolong it. It must not run on the
// notifier thread, whose current delivery counts only after it returns, nor with m held, which a
// delivery may need.
void TAudioBackend::Flush() {
  std::unique_lock<std::mutex> l(FModel->qm);
  uint64_t target = FModel->posted;
  FModel->doneCv.wait(l, [&] { return FModel->stop || FModel->delivered >= target; });
}

void TAudioBackend::SetOnConnectionLost(std::function<void()> handler) {
  std::lock_guard<std::mutex> l(FModel->m);
  FModel->onLost = std::move(handler);
}

// Tells one client the present state as if it had just come about: the devices in index order,
// then the defaults. It is a single delivery and does not check that the client is registered.
// Reading the cache and posting happen under one lock, so a later change is also delivered later.
void TAudioBackend::PostEndpointSnapshot(IMMNotificationClient* client) {
  std::lock_guard<std::mutex> l(FModel->m);
  if (!client || !FModel->connected) return;
  TComPtr<IMMNotificationClient> c(client);
  std::vector<std::pair<uint32_t, std::string>> ids;
  for (auto& [id, d] : FModel->devices) ids.emplace_back(d->info.index, id);
  std::sort(ids.begin(), ids.end());
  // Stays empty for a flow whose named default is not a device in the cache, so the client is told
  // of no default.
  std::string def[2];
  for (EDataFlow flow : {eRender, eCapture})
    if (auto d = FModel->devices.find(FModel->defaultId[flow]); d != FModel->devices.end() && d->second->info.flow == flow)
      def[flow] = d->first;
  FModel->Post([c, ids, def] {
    for (auto& [index, id] : ids) c->OnDeviceAdded(id);
    for (EDataFlow flow : {eRender, eCapture})
      for (ERole role : {eConsole, eMultimedia, eCommunications}) c->OnDefaultDeviceChanged(flow, role, def[flow]);
  });
}

HRESULT TAudioBackend::CreateEnumerator(IMMDeviceEnumerator** out) {
  if (!out) return Fail(E_POINTER);
  // Needs a backend that is owned by a shared_ptr. The enumerator and the objects made from it
  // hold the backend, so it lives until the last of them is released, on whichever thread that
  // happens.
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
    for (auto& [id, d] : FModel->devices)
      if (d->info.flow == eRender) v.emplace_back(d->info.index, d->info.description);
  }
  // The pairs are sorted by server index first, which is then dropped.
  std::sort(v.begin(), v.end());
  std::vector<std::string> out;
  for (auto& p : v) out.push_back(p.second);
  return out;
}

bool TAudioBackend::Connected() { return FModel->connected; }

// Returns false and leaves out untouched for an unknown id. It does not look at the connection:
// Disconnect leaves the cache in place, so the last known values can still be read afterwards.
bool TAudioBackend::ReadDevice(const std::string& id, TDeviceInfo& out) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->devices.find(id);
  if (it == FModel->devices.end()) return false;
  out = it->second->info;
  return true;
}

bool TAudioBackend::ReadStream(uint32_t index, TStreamInfo& out) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->streams.find(index);
  if (it == FModel->streams.end()) return false;
  out = it->second.info;
  return true;
}

void TAudioBackend::UpdateDevice(const TDeviceInfo& info) {
  std::lock_guard<std::mutex> l(FModel->m);
  if (!FModel->connected || (info.flow != eRender && info.flow != eCapture)) return;
  // Makes an empty slot for an unknown id, which marks the device as new just below. A device that
  // returns after RemoveDevice gets a new record, and interfaces of the old one stay invalidated.
  auto& slot = FModel->devices[info.id];
  if (!slot) {
    slot = std::make_shared<TDeviceRec>();
    slot->info = info;
    PostEndpointEvent(FModel, [id = info.id](IMMNotificationClient* c) { c->OnDeviceAdded(id); });
    // The server may name a default before it has told about that device, or the default may come
    // back under its name.
    if (FModel->defaultId[info.flow] == info.id) PostDefaultChanged(FModel, info.flow, info.id);
    return;
  }
  std::shared_ptr<TDeviceRec> d = slot;
  // The comparisons must come before the fields are overwritten below.
  bool changed = d->info.channels != info.channels || d->info.mute != info.mute;
  // A new port (headphones plugged in) or name: the endpoint's properties, told like the system does.
  if (d->info.description != info.description || d->info.formFactor != info.formFactor || d->info.bus != info.bus)
    PostEndpointEvent(FModel, [id = info.id](IMMNotificationClient* c) { c->OnDeviceStateChanged(id, DEVICE_STATE_ACTIVE); });
  // Everything but the id, which the device's interface reads without the lock (it never changes).
  d->info.index = info.index;
  d->info.description = info.description;
  d->info.channels = info.channels;
  d->info.mute = info.mute;
  d->info.formFactor = info.formFactor;
  d->info.bus = info.bus;
  // A new name, port or index alone makes no volume notification.
  if (!changed) return;
  AUDIO_VOLUME_NOTIFICATION_DATA data;
  data.bMuted = info.mute ? 1 : 0;
  data.fMasterVolume = MasterLevel(info.channels);
  data.nChannels = static_cast<uint32_t>(info.channels.size());
  // Only the first channel's level is carried, though nChannels gives the full count; the master
  // volume is the mean, limited to full.
  data.afChannelVolumes[0] = info.channels.empty() ? 0.0f : info.channels[0];
  PostTo(FModel, d, &TDeviceRec::callbacks, [data](IAudioEndpointVolumeCallback* cb) { cb->OnNotify(&data); });
}

void TAudioBackend::RemoveDevice(const std::string& id) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->devices.find(id);
  if (it == FModel->devices.end()) return;
  // Set on the record before it leaves the map, because interfaces that still hold it have no
  // other way to learn of the removal.
  it->second->present = false;
  FModel->devices.erase(it);
  for (auto s = FModel->sessions.begin(); s != FModel->sessions.end();) {
    std::shared_ptr<TSessionRec> rec = s->second;
    if (rec->device != id) {
      ++s;
      continue;
    }
    PostSessionEvent(FModel, rec,
                     [](IAudioSessionEvents* e) { e->OnSessionDisconnected(DisconnectReasonDeviceRemoval); });
    // The streams are taken out directly and not through LeaveSession, which would recompute the
    // view and tell receivers of changes for each stream but the last. Receivers thus get the
    // disconnection and then the expiry. A later RemoveStream for these indexes finds nothing and
    // returns.
    for (uint32_t i : rec->streams) FModel->streams.erase(i);
    rec->streams.clear();
    Expire(FModel, rec);
    s = FModel->sessions.erase(s);
  }
  PostEndpointEvent(FModel, [id](IMMNotificationClient* c) {
    c->OnDeviceStateChanged(id, DEVICE_STATE_NOTPRESENT);
    c->OnDeviceRemoved(id);
  });
  // The server's default still names the device; one of that name that comes back is the default
  // again (PipeWire re-creates a sink under its name without announcing the default anew).
  for (EDataFlow flow : {eRender, eCapture})
    if (FModel->defaultId[flow] == id) PostDefaultChanged(FModel, flow, "");
}

void TAudioBackend::SetDefaultDevice(const std::string& id, EDataFlow flow) {
  std::lock_guard<std::mutex> l(FModel->m);
  // Naming the same default again does nothing, so receivers are not told twice.
  if (!FModel->connected || (flow != eRender && flow != eCapture) || FModel->defaultId[flow] == id) return;
  FModel->defaultId[flow] = id;
  // Announced once the device is known (see UpdateDevice).
  auto d = FModel->devices.find(id);
  if (d != FModel->devices.end() && d->second->info.flow == flow) PostDefaultChanged(FModel, flow, id);
}

// Adds a stream, refreshes it in its session or moves it to another. True means that a stream
// already known changed from one device to another: when stream 12 of client 7 goes from A to B,
// it leaves "A|client#7", joins "B|client#7", and the call returns true. A new stream, or one
// without a device, returns false.
bool TAudioBackend::UpdateStream(const TStreamInfo& info) {
  std::lock_guard<std::mutex> l(FModel->m);
  if (!FModel->connected) return false;
  // A stream without a device gets the empty key, which no session has, so the test below makes it
  // leave its session.
  const std::string key = info.device.empty() ? "" : SessionKey(info);
  auto it = FModel->streams.find(info.index);
  // Worked out now, because the old device is lost once the info is stored.
  const bool moved = it != FModel->streams.end() && !info.device.empty() && it->second.info.device != info.device;
  if (it != FModel->streams.end()) {
    // Moved to another device (or unlinked, or regrouped): it leaves the session it was in.
    if (it->second.session && it->second.session->key != key) LeaveSession(FModel, it->second);
    if (info.device.empty()) {
      FModel->streams.erase(it);
      return false;
    }
  } else if (info.device.empty()) {
    return false;  // not playing anywhere yet
  }
  TStreamRec& stream = FModel->streams[info.index];
  // Stored before a view is computed, as ViewOf reads the streams from this map.
  stream.info = info;
  if (stream.session) {
    Refresh(FModel, stream.session);
    return moved;
  }
  std::shared_ptr<TSessionRec>& slot = FModel->sessions[key];
  if (slot) {  // a later stream of a client joins its session
    slot->streams.push_back(info.index);
    stream.session = slot;
    Refresh(FModel, slot);
    return moved;
  }
  auto s = slot = std::make_shared<TSessionRec>();
  stream.session = s;
  s->key = key;
  s->device = info.device;
  s->serial = FModel->nextSerial++;
  s->streams.push_back(info.index);
  // Computed directly and not through Refresh: a record made just now has no receivers to tell of
  // differences.
  s->view = ViewOf(*FModel, *s);
  s->identifier = key + "|" + s->view.program;
  // The identifier repeats when the same client comes back to the same device; the serial makes
  // each instance different.
  s->instance = s->identifier + "%b#" + std::to_string(s->serial);
  s->state = s->view.playing ? AudioSessionStateActive : AudioSessionStateInactive;
  auto d = FModel->devices.find(info.device);
  // The server may tell of a stream before its device. The session is then in the cache without a
  // notification, and an enumerator taken once the device is known lists it.
  if (d == FModel->devices.end()) return moved;
  // A weak pointer, so a waiting notification does not keep the backend alive; if the backend is
  // gone by then, the notification is dropped.
  std::weak_ptr<TAudioBackend> wb = weak_from_this();
  std::shared_ptr<TModel> model = FModel;
  PostTo(FModel, d->second, &TDeviceRec::notifications, [wb, model, s](IAudioSessionNotification* n) {
    auto b = wb.lock();
    if (!b) return;
    // Each receiver gets a control of its own, released after the call; one that keeps it must
    // take a reference.
    auto c = MakeObject<TSessionControl>(b, model, s);
    n->OnSessionCreated(c.Get());
  });
  return moved;
}

void TAudioBackend::RemoveStream(uint32_t index) {
  std::lock_guard<std::mutex> l(FModel->m);
  auto it = FModel->streams.find(index);
  if (it == FModel->streams.end()) return;
  // Comes before the erase, since it needs the stream's record to find the session and the index
  // to take out. If this was the last stream, the session expires.
  LeaveSession(FModel, it->second);
  FModel->streams.erase(it);
}

void TAudioBackend::Disconnect() {
  std::function<void()> lost;
  {
    std::lock_guard<std::mutex> l(FModel->m);
    if (!FModel->connected) return;
    // Sessions are told of the shutdown but not expired, and they stay in the cache with their
    // streams, so that writes made afterwards still reach the backend.
    for (auto& [key, s] : FModel->sessions)
      PostSessionEvent(FModel, s,
                       [](IAudioSessionEvents* e) { e->OnSessionDisconnected(DisconnectReasonServerShutdown); });
    FModel->connected = false;
    // Every device is gone with the server, and so is the default.
    for (auto& [id, d] : FModel->devices) {
      d->present = false;
      PostEndpointEvent(FModel, [id = id](IMMNotificationClient* c) { c->OnDeviceRemoved(id); });
    }
    PostDefaultChanged(FModel, eRender, "");
    PostDefaultChanged(FModel, eCapture, "");
    // Moved out, so the handler runs at most once, and called below with the lock released, so it
    // may use the backend. It runs on the thread that called Disconnect.
    lost = std::move(FModel->onLost);
  }
  if (lost) lost();
}

}  // namespace audio
