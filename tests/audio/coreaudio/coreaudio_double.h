// A stand-in for Windows's audio service behind its real interfaces, behaving as the platform
// documents it: notifications arrive on a thread of the service's own (never the caller's), the
// new-session notification only once the sessions were listed, a device removed makes its objects
// answer AUDCLNT_E_DEVICE_INVALIDATED, a stopped service answers AUDCLNT_E_SERVICE_NOT_RUNNING and
// disconnects every session with DisconnectReasonServerShutdown. Wine's gaps can be switched on:
// no session enumerator, no new-session notification, no writing of the endpoint volume.
#pragma once

#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakecore {

// Reference counting and QueryInterface for objects of one or more interfaces.
template <class Self, class... I>
class TObject : public I... {
 public:
  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // With several interfaces the object has several IUnknown bases, so a direct cast would be
    // ambiguous. Going through the first interface also gives the same pointer on each query,
    // which is how COM callers compare identity.
    if (riid == __uuidof(::IUnknown)) *out = static_cast<::IUnknown*>(static_cast<First*>(this));
    ((riid == __uuidof(I) ? (void)(*out = static_cast<I*>(this)) : (void)0), ...);
    if (!*out) return E_NOINTERFACE;
    // The pointer handed out carries a reference of its own, which the caller gives back with
    // Release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, and FRefs with it, is gone after the
    // delete.
    const ULONG n = --FRefs;
    if (n == 0) delete static_cast<Self*>(this);
    return n;
  }
  ULONG Refs() const { return FRefs; }

 protected:
  // Protected, so an object is not deleted through a TObject pointer; its life ends in Release,
  // which deletes it as Self.
  virtual ~TObject() = default;

 private:
  using First = std::tuple_element_t<0, std::tuple<I...>>;
  // Starts at one: whoever creates the object owns that first reference. A new object can
  // therefore go straight to an out parameter without AddRef.
  std::atomic<ULONG> FRefs{1};
};

// Adds a reference and returns the same pointer, so a pointer can be stored or handed out in one
// expression. Null passes through untouched.
template <class T>
T* Ref(T* p) {
  if (p) p->AddRef();
  return p;
}

// Takes a registered receiver off its list, as the system's unregistration does.
template <class T>
::HRESULT Unregister(std::vector<T*>& list, T* receiver) {
  // Matches by pointer and takes off the first match only, so a receiver registered twice must be
  // unregistered twice. The list is shared, so the callers hold the system's lock here.
  auto it = std::find(list.begin(), list.end(), receiver);
  if (it == list.end()) return E_NOTFOUND;
  (*it)->Release();
  list.erase(it);
  return S_OK;
}

// Copies a string into memory from the COM allocator, since the receiver of such a string frees it
// with CoTaskMemFree. One more character is allocated for the ending zero: "abc" takes four.
inline LPWSTR CoString(const std::wstring& s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  std::copy(s.c_str(), s.c_str() + s.size() + 1, p);
  return p;
}

// Declared ahead because a session keeps a pointer to the system while the system lists sessions.
// The session methods that use it are therefore defined below the full TSystem.
class TSystem;

// Plain values, so the whole state can be copied out under the lock and read afterwards without
// it.
struct TSessionState {
  std::wstring name, icon, instance;
  DWORD pid = 0;
  bool systemSounds = false;
  ::AudioSessionState state = ::AudioSessionStateActive;
  float level = 1.0f;
  BOOL mute = FALSE;
};

// One session: its control and its volume are one object, as the system's are.
class TSession final : public TObject<TSession, ::IAudioSessionControl2, ::ISimpleAudioVolume> {
 public:
  // The system is held by plain pointer and has to outlive the session, since nearly every call
  // goes back to it for the lock or the checks.
  TSession(TSystem* sys, std::wstring device, TSessionState s) : FSys(sys), FDevice(std::move(device)), FState(s) {}
  // IAudioSessionControl
  ::HRESULT STDMETHODCALLTYPE GetState(::AudioSessionState* out) override;
  ::HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* out) override;
  ::HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR v, LPCGUID) override;
  ::HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* out) override;
  ::HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR v, LPCGUID) override;
  ::HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(::IAudioSessionEvents* e) override;
  ::HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(::IAudioSessionEvents* e) override;
  // IAudioSessionControl2
  ::HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* out) override;
  ::HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* out) override;
  ::HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* out) override;
  ::HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override;
  ::HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL) override { return S_OK; }
  // ISimpleAudioVolume
  ::HRESULT STDMETHODCALLTYPE SetMasterVolume(float level, LPCGUID ctx) override;
  ::HRESULT STDMETHODCALLTYPE GetMasterVolume(float* out) override;
  ::HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID ctx) override;
  ::HRESULT STDMETHODCALLTYPE GetMute(BOOL* out) override;

  const std::wstring& Device() const { return FDevice; }
  // Returns a copy taken under the system's lock, so it must not be called while that lock is
  // already held.
  TSessionState State();
  // The system's side: what another program or the system does to the session.
  void Change(const std::function<void(TSessionState&)>& f, const std::function<void(::IAudioSessionEvents*)>& tell);
  // A snapshot for inspection; no references are added to the receivers in it.
  std::vector<::IAudioSessionEvents*> Receivers();

 private:
  ::HRESULT Alive();
  TSystem* FSys;
  std::wstring FDevice;
  TSessionState FState;
  // Each entry holds a reference, taken at registration and released at unregistration. Guarded by
  // the system's lock.
  std::vector<::IAudioSessionEvents*> FEvents;
};

struct TDeviceState {
  std::wstring id, name;
  std::vector<float> channels{0.5f, 0.5f};
  BOOL mute = FALSE;
  // A removed device stays in the list with this cleared, so objects made for it still find its
  // entry and can answer that it was invalidated.
  bool present = true;
};

// The service: devices, sessions, registrations, and a thread of its own for its notifications.
class TSystem {
 public:
  // The thread starts running at once, which works because FThread is the last member declared and
  // the queue it waits on is already built.
  TSystem() : FThread([this] { Run(); }) {}
  ~TSystem() {
    // Lets the posted notifications reach their receivers while the system is still whole.
    // Notifications held back are not waited for.
    Flush();
    {
      std::lock_guard l(m);
      FStop = true;
    }
    FCv.notify_all();
    FThread.join();
    // Gives up the list's own references, only after the thread has ended and no posted call can
    // still be using the system.
    for (auto& s : sessions) s->Release();
  }

  // Wine's gaps.
  bool noSessionEnumerator = false, noSessionNotification = false, noEndpointWrites = false;

  std::mutex m;  // guards the state below; never held while a receiver is called
  std::vector<TDeviceState> devices;
  std::wstring defaultId;
  std::vector<TSession*> sessions;
  // The three receiver lists hold a reference for each entry. They outlast a stop and restart of
  // the service, so a client stays registered through both.
  std::vector<::IMMNotificationClient*> endpointClients;
  std::map<std::wstring, std::vector<::IAudioEndpointVolumeCallback*>> volumeClients;
  std::map<std::wstring, std::vector<::IAudioSessionNotification*>> sessionClients;
  // Set when a manager lists the sessions, read when a session is added, and cleared when the
  // service starts again.
  std::map<std::wstring, bool> listed;  // sessions of the device listed once
  bool running = true;
  // Counted in Gate, so calls that answer without passing it, such as GetId or the registrations,
  // do not show up here.
  int calls = 0;  // calls from the backend

  // Calls f on the service's own thread, after what was posted before.
  void Post(std::function<void()> f) {
    {
      // The queue has a lock apart from the state's, so posting never needs the state's lock.
      std::lock_guard l(FQueueLock);
      FQueue.push_back(std::move(f));
    }
    FCv.notify_all();
  }
  // Waits until every posted notification has been made.
  void Flush() {
    std::unique_lock l(FQueueLock);
    // An empty queue is not enough, because the last call is taken off before it runs; FBusy
    // covers that time. A held queue counts as done, or the wait would not end until it was let
    // go. A receiver must not call this: it would wait for its own call to return.
    FDone.wait(l, [&] { return (FQueue.empty() || FHeld) && !FBusy; });
  }
  // Holds the notifications back (a busy system) until let go.
  void Hold(bool held) {
    {
      std::lock_guard l(FQueueLock);
      FHeld = held;
    }
    FCv.notify_all();
  }
  std::thread::id ThreadId() const { return FThread.get_id(); }

  // What may fail first: the service stopped.
  ::HRESULT Gate() {
    std::lock_guard l(m);
    // Counted before the answer is chosen, so attempts against a stopped service count too.
    ++calls;
    return running ? S_OK : AUDCLNT_E_SERVICE_NOT_RUNNING;
  }
  // The caller must hold the lock and use the pointer only while holding it, since adding a device
  // can move the vector's elements. Null means the id was never added; a removed device is still
  // found.
  TDeviceState* Device(const std::wstring& id) {
    for (auto& d : devices)
      if (d.id == id) return &d;
    return nullptr;
  }
  // False both for a device that was removed and for an id that was never added. Takes the lock
  // itself, so it cannot be called under it.
  bool Present(const std::wstring& id) {
    std::lock_guard l(m);
    TDeviceState* d = Device(id);
    return d && d->present;
  }

  // ---- what happens on the system ----
  void AddDevice(TDeviceState d) {
    // Copied before the device is moved into the list. The notification takes its own copy as
    // well, because it runs later on the service's thread.
    std::wstring id = d.id;
    {
      std::lock_guard l(m);
      devices.push_back(std::move(d));
    }
    TellEndpoints([id](::IMMNotificationClient* c) {
      c->OnDeviceAdded(id.c_str());
      c->OnDeviceStateChanged(id.c_str(), DEVICE_STATE_ACTIVE);
    });
  }
  void RemoveDevice(const std::wstring& id) {
    std::vector<TSession*> gone;
    {
      std::lock_guard l(m);
      // Only marks the device. The default device is left as it was, so a test that wants it to
      // move calls SetDefault as well.
      if (TDeviceState* d = Device(id)) d->present = false;
      for (TSession* s : sessions)
        if (s->Device() == id) gone.push_back(s);
    }
    // Done after the lock is released, since Change takes it again. The empty first function
    // alters nothing; Change is used here just to reach the session's receivers. These calls are
    // posted before the endpoint ones, so the disconnections arrive first.
    for (TSession* s : gone)
      s->Change([](TSessionState&) {},
                [](::IAudioSessionEvents* e) { e->OnSessionDisconnected(::DisconnectReasonDeviceRemoval); });
    TellEndpoints([id](::IMMNotificationClient* c) {
      c->OnDeviceStateChanged(id.c_str(), DEVICE_STATE_NOTPRESENT);
      c->OnDeviceRemoved(id.c_str());
    });
  }
  void SetDefault(const std::wstring& id) {
    {
      std::lock_guard l(m);
      // The new id is not compared with the old one, so setting the same default again is
      // announced again. Each client hears three calls, one for each role, and an empty id is told
      // as null.
      defaultId = id;
    }
    TellEndpoints([id](::IMMNotificationClient* c) {
      for (::ERole role : {::eConsole, ::eMultimedia, ::eCommunications})
        c->OnDefaultDeviceChanged(::eRender, role, id.empty() ? nullptr : id.c_str());
    });
  }
  // Another program sets the device's volume.
  void SetDeviceLevel(const std::wstring& id, float level) {
    {
      std::lock_guard l(m);
      if (TDeviceState* d = Device(id)) std::fill(d->channels.begin(), d->channels.end(), level);
    }
    TellVolume(id);
  }
  TSession* AddSession(const std::wstring& device, TSessionState s) {
    // The first reference goes to the session list. The pointer returned to the test has none of
    // its own and is good until the service is started again or the system is destroyed.
    auto* session = new TSession(this, device, s);
    std::vector<::IAudioSessionNotification*> tell;
    {
      std::lock_guard l(m);
      sessions.push_back(session);
      // The system announces new sessions only to managers whose sessions were listed.
      if (listed[device]) tell = sessionClients[device];
      for (auto* c : tell) c->AddRef();
    }
    // A reference for the posted call, so the session is still alive when it runs even if
    // StartService has dropped it from the list meanwhile.
    session->AddRef();
    Post([tell, session] {
      for (auto* c : tell) {
        c->OnSessionCreated(session);
        c->Release();
      }
      session->Release();
    });
    return session;
  }
  void StopService() {
    std::vector<TSession*> all;
    {
      std::lock_guard l(m);
      // Cleared before the disconnections are posted, so a receiver that calls back from one
      // already finds the service stopped. The sessions stay listed until StartService.
      running = false;
      all = sessions;
    }
    for (TSession* s : all)
      s->Change([](TSessionState&) {},
                [](::IAudioSessionEvents* e) { e->OnSessionDisconnected(::DisconnectReasonServerShutdown); });
  }
  void StartService() {
    std::lock_guard l(m);
    // Nothing is posted on a start, so clients get no notification that the service is back and
    // have to find out by calling.
    running = true;
    // The sessions of before are gone with the service that had them.
    for (auto& s : sessions) s->Release();
    sessions.clear();
    // Managers must list the sessions again before new ones are announced to them, even though
    // their registrations were kept.
    listed.clear();
  }

  // Posts f for the clients registered at this moment: one that registers later is not told, and
  // one that unregisters before the call still is, kept alive by the reference taken here. As f
  // runs later, it must capture by value.
  template <class F>
  void TellEndpoints(F f) {
    std::vector<::IMMNotificationClient*> to;
    {
      std::lock_guard l(m);
      to = endpointClients;
      for (auto* c : to) c->AddRef();
    }
    Post([to, f] {
      for (auto* c : to) {
        f(c);
        c->Release();
      }
    });
  }
  void TellVolume(const std::wstring& id) {
    std::vector<::IAudioEndpointVolumeCallback*> to;
    // Zeroed first, and the event context is not filled in: the context given to the volume's
    // setters is not passed on to the receivers.
    AUDIO_VOLUME_NOTIFICATION_DATA data{};
    {
      std::lock_guard l(m);
      to = volumeClients[id];
      for (auto* c : to) c->AddRef();
      if (TDeviceState* d = Device(id)) {
        data.bMuted = d->mute;
        data.fMasterVolume = d->channels.empty() ? 0 : d->channels[0];
        // The structure has room for one channel level, so one is reported however many channels
        // the device has.
        data.nChannels = 1;
        data.afChannelVolumes[0] = data.fMasterVolume;
      }
    }
    // The call owns its copy of the data, which has to live until the last receiver returns. It is
    // mutable because OnNotify takes a pointer that is not const.
    Post([to, data]() mutable {
      for (auto* c : to) {
        c->OnNotify(&data);
        c->Release();
      }
    });
  }

 private:
  void Run() {
    std::unique_lock l(FQueueLock);
    for (;;) {
      FCv.wait(l, [&] { return FStop || (!FQueue.empty() && !FHeld); });
      // With nothing held, an empty queue here means a stop was asked for. Work still queued is
      // therefore run before the thread ends, one call on each pass.
      if (FQueue.empty() || FHeld) return;
      auto f = std::move(FQueue.front());
      FQueue.pop_front();
      // Set before the lock is released, so Flush cannot see an empty queue and take the call now
      // starting for finished.
      FBusy = true;
      // The call runs without the queue's lock, so a receiver may cause new notifications to be
      // posted from inside it.
      l.unlock();
      f();
      l.lock();
      FBusy = false;
      FDone.notify_all();
    }
  }
  std::mutex FQueueLock;
  std::condition_variable FCv, FDone;
  std::deque<std::function<void()>> FQueue;
  bool FBusy = false, FStop = false, FHeld = false;
  // Must stay the last member: the thread uses the lock, the conditions, the queue and the flags
  // as soon as it is constructed.
  std::thread FThread;
};

// ---- the session ----
inline ::HRESULT TSession::Alive() {
  // A stopped service is reported ahead of a removed device when both are true. Both checks take
  // the lock in turn, so callers must not hold it.
  if (::HRESULT hr = FSys->Gate(); FAILED(hr)) return hr;
  return FSys->Present(FDevice) ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
}
inline TSessionState TSession::State() {
  std::lock_guard l(FSys->m);
  return FState;
}
inline std::vector<::IAudioSessionEvents*> TSession::Receivers() {
  std::lock_guard l(FSys->m);
  return FEvents;
}
inline void TSession::Change(const std::function<void(TSessionState&)>& f,
                             const std::function<void(::IAudioSessionEvents*)>& tell) {
  std::vector<::IAudioSessionEvents*> to;
  {
    std::lock_guard l(FSys->m);
    // Runs at once under the lock, so it may capture by reference but must not call State, which
    // would lock again.
    f(FState);
    to = FEvents;
    for (auto* e : to) e->AddRef();
  }
  // Here tell is copied and runs later on the service's thread, so what it needs must be captured
  // by value. The references taken above keep the receivers alive until it has run.
  FSys->Post([to, tell] {
    for (auto* e : to) {
      tell(e);
      e->Release();
    }
  });
}
inline ::HRESULT TSession::GetState(::AudioSessionState* out) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  *out = State().state;
  return S_OK;
}
inline ::HRESULT TSession::GetDisplayName(LPWSTR* out) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  *out = CoString(State().name);
  return S_OK;
}
inline ::HRESULT TSession::SetDisplayName(LPCWSTR v, LPCGUID) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  // The caller's string is good only during this call, while the notification is made later; hence
  // the copy, captured by value below.
  std::wstring name = v;
  Change([&](TSessionState& s) { s.name = name; },
         [name](::IAudioSessionEvents* e) { e->OnDisplayNameChanged(name.c_str(), nullptr); });
  return S_OK;
}
inline ::HRESULT TSession::GetIconPath(LPWSTR* out) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  *out = CoString(State().icon);
  return S_OK;
}
inline ::HRESULT TSession::SetIconPath(LPCWSTR v, LPCGUID) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  std::wstring icon = v;
  Change([&](TSessionState& s) { s.icon = icon; },
         [icon](::IAudioSessionEvents* e) { e->OnIconPathChanged(icon.c_str(), nullptr); });
  return S_OK;
}
inline ::HRESULT TSession::RegisterAudioSessionNotification(::IAudioSessionEvents* e) {
  if (!e) return E_POINTER;
  // No check that the service runs or the device is present: receivers can be registered and taken
  // off in either state.
  std::lock_guard l(FSys->m);
  FEvents.push_back(Ref(e));
  return S_OK;
}
inline ::HRESULT TSession::UnregisterAudioSessionNotification(::IAudioSessionEvents* e) {
  // A notification posted before this still reaches the receiver, as Change took a reference of
  // its own.
  std::lock_guard l(FSys->m);
  return Unregister(FEvents, e);
}
// The same text for every session, so it cannot tell two apart; the instance identifier can, if
// the test gives each its own. Neither asks whether the service is running.
inline ::HRESULT TSession::GetSessionIdentifier(LPWSTR* out) {
  *out = CoString(L"{0.0.0.00000000}.{fake}|program%b{00000000-0000-0000-0000-000000000000}");
  return S_OK;
}
inline ::HRESULT TSession::GetSessionInstanceIdentifier(LPWSTR* out) {
  *out = CoString(State().instance);
  return S_OK;
}
inline ::HRESULT TSession::GetProcessId(DWORD* out) {
  // One copy for both fields, so the process id and the flag come from the same moment. The id is
  // filled in for the system's sounds too.
  const TSessionState s = State();
  *out = s.pid;
  // The system's sounds belong to no one process: AUDCLNT_S_NO_SINGLE_PROCESS.
  return s.systemSounds ? static_cast<::HRESULT>(0x0889000D) : S_OK;
}
// S_FALSE is also a success code, so callers have to compare with S_OK rather than use SUCCEEDED.
inline ::HRESULT TSession::IsSystemSoundsSession() { return State().systemSounds ? S_OK : S_FALSE; }
inline ::HRESULT TSession::SetMasterVolume(float level, LPCGUID ctx) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  // Both ends are allowed: 0 and 1 pass, 1.5 is refused with nothing changed and nobody told.
  if (level < 0 || level > 1) return E_INVALIDARG;
  // The context is copied because the pointer may not outlive the call. Receivers get it back and
  // can recognise a change of their own.
  GUID c = ctx ? *ctx : GUID{};
  // The event carries volume and mute together, so the half that stays is read beforehand; it
  // cannot be read inside the change, where the lock is held.
  BOOL mute = State().mute;
  Change([&](TSessionState& s) { s.level = level; },
         [level, mute, c](::IAudioSessionEvents* e) { e->OnSimpleVolumeChanged(level, mute, &c); });
  return S_OK;
}
inline ::HRESULT TSession::GetMasterVolume(float* out) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  *out = State().level;
  return S_OK;
}
inline ::HRESULT TSession::SetMute(BOOL mute, LPCGUID ctx) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  GUID c = ctx ? *ctx : GUID{};
  // The level is not altered by muting, and goes along in the event as it stands.
  float level = State().level;
  Change([&](TSessionState& s) { s.mute = mute; },
         [level, mute, c](::IAudioSessionEvents* e) { e->OnSimpleVolumeChanged(level, mute, &c); });
  return S_OK;
}
inline ::HRESULT TSession::GetMute(BOOL* out) {
  if (::HRESULT hr = Alive(); FAILED(hr)) return hr;
  *out = State().mute;
  return S_OK;
}

// ---- a device's interfaces ----
class TSessionList final : public TObject<TSessionList, ::IAudioSessionEnumerator> {
 public:
  // Takes over the references that come with the pointers and releases them in the destructor. The
  // list is a snapshot: sessions added later do not appear in it.
  explicit TSessionList(std::vector<TSession*> s) : FSessions(std::move(s)) {}
  ~TSessionList() override {
    for (auto* s : FSessions) s->Release();
  }
  ::HRESULT STDMETHODCALLTYPE GetCount(int* n) override {
    *n = static_cast<int>(FSessions.size());
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetSession(int i, ::IAudioSessionControl** out) override {
    if (i < 0 || i >= static_cast<int>(FSessions.size())) return E_INVALIDARG;
    *out = Ref(static_cast<::IAudioSessionControl2*>(FSessions[i]));
    return S_OK;
  }

 private:
  std::vector<TSession*> FSessions;
};

// Holds no state but the system and the device id. Managers made for the same device therefore
// share one set of registrations and one listed mark.
class TSessionManager final : public TObject<TSessionManager, ::IAudioSessionManager2> {
 public:
  TSessionManager(TSystem* sys, std::wstring id) : FSys(sys), FId(std::move(id)) {}
  ::HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, ::IAudioSessionControl**) override {
    return E_NOTIMPL;
  }
  ::HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ::ISimpleAudioVolume**) override {
    return E_NOTIMPL;
  }
  ::HRESULT STDMETHODCALLTYPE GetSessionEnumerator(::IAudioSessionEnumerator** out) override {
    // Answered before Gate, so with this gap switched on the call is not counted.
    if (FSys->noSessionEnumerator) return E_NOTIMPL;
    if (::HRESULT hr = FSys->Gate(); FAILED(hr)) return hr;
    std::vector<TSession*> all, mine;
    {
      std::lock_guard l(FSys->m);
      // Marked under the same lock that copies the sessions. For a manager already registered, a
      // session added at the same time is either in this list or announced, so none slips between.
      FSys->listed[FId] = true;
      for (TSession* s : FSys->sessions)
        if (s->Device() == FId) all.push_back(Ref(s));
    }
    // Sorted out after the lock is released, because State takes it. Expired sessions are left out
    // and their reference dropped: of three sessions with one expired, two are listed.
    for (TSession* s : all) {
      if (s->State().state != ::AudioSessionStateExpired) mine.push_back(s);
      else s->Release();
    }
    *out = new TSessionList(std::move(mine));
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE RegisterSessionNotification(::IAudioSessionNotification* n) override {
    if (FSys->noSessionNotification) return E_NOTIMPL;
    std::lock_guard l(FSys->m);
    // Filed under the device's id, so registering has no effect on other devices' sessions.
    FSys->sessionClients[FId].push_back(Ref(n));
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(::IAudioSessionNotification* n) override {
    std::lock_guard l(FSys->m);
    return Unregister(FSys->sessionClients[FId], n);
  }
  ::HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, ::IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }
  ::HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(::IAudioVolumeDuckNotification*) override { return E_NOTIMPL; }

 private:
  TSystem* FSys;
  std::wstring FId;
};

class TEndpointVolume final : public TObject<TEndpointVolume, ::IAudioEndpointVolume> {
 public:
  TEndpointVolume(TSystem* sys, std::wstring id) : FSys(sys), FId(std::move(id)) {}
  ::HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(::IAudioEndpointVolumeCallback* c) override {
    std::lock_guard l(FSys->m);
    FSys->volumeClients[FId].push_back(Ref(c));
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(::IAudioEndpointVolumeCallback* c) override {
    std::lock_guard l(FSys->m);
    return Unregister(FSys->volumeClients[FId], c);
  }
  ::HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* n) override {
    return Read([&](TDeviceState& d) { *n = static_cast<UINT>(d.channels.size()); });
  }
  ::HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float, LPCGUID) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID) override {
    // Levels out the balance: channels at 0.2 and 0.8 set to 0.5 both become 0.5.
    return Write([&](TDeviceState& d) { std::fill(d.channels.begin(), d.channels.end(), level); });
  }
  ::HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* out) override {
    // The master level is that of the loudest channel: 0.2 and 0.8 read as 0.8. The device needs
    // at least one channel.
    return Read([&](TDeviceState& d) { *out = *std::max_element(d.channels.begin(), d.channels.end()); });
  }
  ::HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT c, float level, LPCGUID) override {
    if (level < 0 || level > 1) return E_INVALIDARG;
    // The function given to Write returns nothing, so a bad channel number comes out through this
    // flag. It is set only once the device was reached, so a stopped service or a removed device
    // keeps its own error.
    bool bad = false;
    ::HRESULT hr = Write([&](TDeviceState& d) {
      if (c >= d.channels.size()) bad = true;
      else d.channels[c] = level;
    });
    return bad ? E_INVALIDARG : hr;
  }
  ::HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT c, float* out) override {
    bool bad = false;
    ::HRESULT hr = Read([&](TDeviceState& d) {
      // Channels count from zero: with two of them, 2 is already out of range and out is left
      // alone.
      if (c >= d.channels.size()) bad = true;
      else *out = d.channels[c];
    });
    return bad ? E_INVALIDARG : hr;
  }
  ::HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID) override {
    return Write([&](TDeviceState& d) { d.mute = mute; });
  }
  ::HRESULT STDMETHODCALLTYPE GetMute(BOOL* out) override {
    return Read([&](TDeviceState& d) { *out = d.mute; });
  }
  ::HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE GetVolumeRange(float*, float*, float*) override { return E_NOTIMPL; }

 private:
  // The way to the device's state for reads and, through Write, for changes. The function runs
  // under the lock, so it must not call anything that takes it.
  template <class F>
  ::HRESULT Read(F f) {
    // Gate takes the lock itself and so has to come before it is taken here.
    if (::HRESULT hr = FSys->Gate(); FAILED(hr)) return hr;
    std::lock_guard l(FSys->m);
    TDeviceState* d = FSys->Device(FId);
    if (!d || !d->present) return AUDCLNT_E_DEVICE_INVALIDATED;
    f(*d);
    return S_OK;
  }
  template <class F>
  ::HRESULT Write(F f) {
    // Reads still work with this gap on; only changes are refused, before the device is looked at.
    if (FSys->noEndpointWrites) return E_NOTIMPL;
    ::HRESULT hr = Read(f);
    // Read has released the lock by now, which TellVolume needs. A failed change is not announced.
    if (SUCCEEDED(hr)) FSys->TellVolume(FId);
    return hr;
  }
  TSystem* FSys;
  std::wstring FId;
};

class TPropertyStore final : public TObject<TPropertyStore, ::IPropertyStore> {
 public:
  explicit TPropertyStore(std::wstring name) : FName(std::move(name)) {}
  ::HRESULT STDMETHODCALLTYPE GetCount(DWORD* n) override {
    *n = 1;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* v) override {
    // Makes the value empty first, so a key other than the friendly name succeeds with an empty
    // value instead of leaving the caller's memory as it was.
    PropVariantInit(v);
    if (key.fmtid != ::PKEY_Device_FriendlyName.fmtid || key.pid != ::PKEY_Device_FriendlyName.pid) return S_OK;
    v->vt = VT_LPWSTR;
    // Allocated by COM, so the caller's PropVariantClear can free it along with the value.
    v->pwszVal = CoString(FName);
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
  ::HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

 private:
  std::wstring FName;
};

class TDevice final : public TObject<TDevice, ::IMMDevice> {
 public:
  TDevice(TSystem* sys, std::wstring id) : FSys(sys), FId(std::move(id)) {}
  ::HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
    *out = nullptr;
    // The service and the device are checked before the interface asked for, so an unsupported
    // interface on a removed device answers that the device was invalidated.
    if (::HRESULT hr = FSys->Gate(); FAILED(hr)) return hr;
    if (!FSys->Present(FId)) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Cast to the interface before it becomes a void pointer, as the caller will use it as exactly
    // that. Each activation makes a new object, whose first reference is the caller's.
    if (iid == __uuidof(::IAudioEndpointVolume)) *out = static_cast<::IAudioEndpointVolume*>(new TEndpointVolume(FSys, FId));
    else if (iid == __uuidof(::IAudioSessionManager2))
      *out = static_cast<::IAudioSessionManager2*>(new TSessionManager(FSys, FId));
    else return E_NOINTERFACE;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, ::IPropertyStore** out) override {
    std::lock_guard l(FSys->m);
    // A removed device is still found, so its name can be read; an id that was never added gives
    // an empty name.
    TDeviceState* d = FSys->Device(FId);
    *out = new TPropertyStore(d ? d->name : L"");
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
    *out = CoString(FId);
    // Needs neither the service nor the device, so a client can still tell which device an object
    // stood for after it is gone.
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetState(DWORD* out) override {
    *out = FSys->Present(FId) ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT;
    return S_OK;
  }

 private:
  TSystem* FSys;
  std::wstring FId;
};

// Keeps the ids as they were when listed. A device removed since still yields an object, whose
// Activate then fails.
class TDeviceList final : public TObject<TDeviceList, ::IMMDeviceCollection> {
 public:
  TDeviceList(TSystem* sys, std::vector<std::wstring> ids) : FSys(sys), FIds(std::move(ids)) {}
  ::HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override {
    *n = static_cast<UINT>(FIds.size());
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE Item(UINT i, ::IMMDevice** out) override {
    if (i >= FIds.size()) return E_INVALIDARG;
    *out = new TDevice(FSys, FIds[i]);
    return S_OK;
  }

 private:
  TSystem* FSys;
  std::vector<std::wstring> FIds;
};

class TEnumerator final : public TObject<TEnumerator, ::IMMDeviceEnumerator> {
 public:
  explicit TEnumerator(TSystem* sys) : FSys(sys) {}
  ::HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(::EDataFlow flow, DWORD, ::IMMDeviceCollection** out) override {
    if (::HRESULT hr = FSys->Gate(); FAILED(hr)) return hr;
    std::vector<std::wstring> ids;
    {
      std::lock_guard l(FSys->m);
      // There are no capture devices: asking for them succeeds with an empty list. The state mask
      // is not looked at, and only present devices are listed.
      if (flow != ::eCapture)
        for (auto& d : FSys->devices)
          if (d.present) ids.push_back(d.id);
    }
    *out = new TDeviceList(FSys, std::move(ids));
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(::EDataFlow, ::ERole, ::IMMDevice** out) override {
    *out = nullptr;
    if (::HRESULT hr = FSys->Gate(); FAILED(hr)) return hr;
    std::lock_guard l(FSys->m);
    // No default is an answer of its own, apart from a stopped service. The data flow and role
    // make no difference to the device returned.
    if (FSys->defaultId.empty()) return E_NOTFOUND;
    *out = new TDevice(FSys, FSys->defaultId);
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, ::IMMDevice** out) override {
    *out = new TDevice(FSys, id);
    // The id is not looked up, so an unknown one gives an object too; it reports itself as not
    // present and fails to activate.
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(::IMMNotificationClient* c) override {
    std::lock_guard l(FSys->m);
    // Works with the service stopped as well, so a client can register first and hear of devices
    // later.
    FSys->endpointClients.push_back(Ref(c));
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(::IMMNotificationClient* c) override {
    std::lock_guard l(FSys->m);
    return Unregister(FSys->endpointClients, c);
  }

 private:
  TSystem* FSys;
};

}  // namespace fakecore
