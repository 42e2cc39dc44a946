#include "audio/audioservice.h"

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>


namespace audio {

namespace {

using TClock = std::chrono::steady_clock;

// How long a connection attempt may wait for a server that exists but does not answer.
constexpr int kFirstConnectTimeoutMs = 5000;
constexpr int kReconnectTimeoutMs = 2000;

constexpr int kWatchMs = 100;

class TService;

// Registered in each connection; passes its endpoint notifications on to the service's clients
// (on that connection's notifier thread) while that connection is the current one.
class TRelay final : public TInterfacedObject, public IMMNotificationClient {
 public:
  TRelay(TService* s, const TAudioBackend* from) : FService(s), FFrom(from) {}
  HRESULT OnDeviceStateChanged(const std::string& id, uint32_t state) override;
  HRESULT OnDeviceAdded(const std::string& id) override;
  HRESULT OnDeviceRemoved(const std::string& id) override;
  HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const std::string& id) override;

 private:
  TService* FService;
  const TAudioBackend* FFrom;
};

// One for the process, never destroyed: connections and their notifier threads may refer to it
// until the process ends.
class TService {
 public:

  std::shared_ptr<TAudioBackend> Backend() {
    {
      std::lock_guard<std::mutex> l(FLock);
      if (FCurrent && FCurrent->Connected()) return FCurrent;
      // Later tries belong to the background while anybody listens, and are spaced otherwise.
      if (FTried && (!FClients.empty() || TClock::now() - FLastTry < std::chrono::milliseconds(kRetryMs)))
        return FCurrent;
    }
    TryConnect(false);
    std::lock_guard<std::mutex> l(FLock);
    if (!(FCurrent && FCurrent->Connected()) && !FClients.empty()) Schedule(kRetryMs);
    return FCurrent;
  }

  void Set(std::shared_ptr<TAudioBackend> b) {
    std::shared_ptr<TAudioBackend> old;  // let go once the locks are
    std::lock_guard<std::mutex> cl(FConnectLock);
    std::lock_guard<std::mutex> l(FLock);
    FOverride = b;
    old = std::move(FCurrent);
    FTried = false;
    if (b && b->Connected()) {
      FTried = true;
      (void)Install(b, !FClients.empty());  // replaces nothing: the current one was moved out above
    } else if (!FClients.empty()) {
      Schedule(0);
    }
  }

  void SetConnector(TAudioConnector c) {
    std::lock_guard<std::mutex> l(FLock);
    FConnector = std::move(c);
  }

  HRESULT Register(IMMNotificationClient* c) {
    if (!c) return E_POINTER;
    std::lock_guard<std::mutex> l(FLock);
    for (auto& x : FClients)
      if (x.Get() == c) return S_OK;
    FClients.emplace_back(c);
    if (FTried && !(FCurrent && FCurrent->Connected())) Schedule(0);
    return S_OK;
  }

  HRESULT Unregister(IMMNotificationClient* c) {
    std::lock_guard<std::mutex> l(FLock);
    for (auto it = FClients.begin(); it != FClients.end(); ++it)
      if (it->Get() == c) {
        FClients.erase(it);
        return S_OK;
      }
    return E_NOTFOUND;
  }

  template <class F>
  void Forward(const TAudioBackend* from, F call) {
    std::vector<TComPtr<IMMNotificationClient>> clients;
    {
      std::lock_guard<std::mutex> l(FLock);
      if (FCurrent.get() != from) return;  // an old connection's news
      clients = FClients;
    }
    for (auto& c : clients) call(c.Get());
  }

 private:
  // One attempt; announce says whether the clients are told of the new connection (not when the
  // caller of the first connection reads the state itself).
  bool TryConnect(bool announce) {
    std::lock_guard<std::mutex> cl(FConnectLock);
    TAudioConnector connector;
    std::shared_ptr<TAudioBackend> over;
    int timeout;
    {
      std::lock_guard<std::mutex> l(FLock);
      if (FCurrent && FCurrent->Connected()) return true;
      connector = FConnector;
      over = FOverride;
      timeout = FTried ? kReconnectTimeoutMs : kFirstConnectTimeoutMs;
      FTried = true;
      FLastTry = TClock::now();
    }
    std::shared_ptr<TAudioBackend> b;
    if (over) b = over->Connected() ? over : nullptr;
    else if (connector) b = connector();
    else b = ConnectToSoundServer(timeout);
    if (!b) return false;
    // What the lost connection was asked and could not confirm is asked again before anybody hears
    // of this one, so that the window reads the state the user last asked for.
    std::shared_ptr<TAudioBackend> lost;
    {
      std::lock_guard<std::mutex> l(FLock);
      lost = FCurrent;
    }
    if (lost && lost != b) b->TakeOver(*lost);
    lost.reset();
    std::shared_ptr<TAudioBackend> old;  // let go once the lock is
    std::lock_guard<std::mutex> l(FLock);
    old = Install(b, announce && !FClients.empty());
    return FCurrent->Connected();
  }

  // FLock held. Returns the connection it replaces, which the caller lets go only after FLock: a
  // connection's end waits for its mainloop, which may be waiting for FLock (see Lost).
  [[nodiscard]] std::shared_ptr<TAudioBackend> Install(const std::shared_ptr<TAudioBackend>& b, bool announce) {
    std::shared_ptr<TAudioBackend> old = std::exchange(FCurrent, b);
    FWantReconnect = false;
    TAudioBackend* which = b.get();
    b->SetOnConnectionLost([this, which] { Lost(which); });
    auto relay = MakeObject<TRelay>(this, b.get());
    TComPtr<IMMDeviceEnumerator> en;
    if (Succeeded(b->CreateEnumerator(en.Put()))) en->RegisterEndpointNotificationCallback(relay.Get());
    if (!b->Connected()) {  // lost before the handler was in place
      if (!FClients.empty()) Schedule(kFirstRetryMs);
      return old;
    }
    if (announce) b->PostEndpointSnapshot(relay.Get());
    return old;
  }

  // Called on the thread that noticed (the connection's own mainloop, its lock held): the lost
  // connection stays current, failing every call, until a new one replaces it elsewhere; it must
  // not end here.
  void Lost(TAudioBackend* which) {
    std::lock_guard<std::mutex> l(FLock);
    if (FCurrent.get() != which) return;  // an old connection
    FLostStamp = Watching() ? SoundServerStamp() : "";
    if (!FClients.empty()) Schedule(kFirstRetryMs);
  }

  // FLock held: whether the next server is the environment's, whose socket can be watched.
  bool Watching() const { return !FOverride && !FConnector; }

  // FLock held: the next try in ms at the latest.
  void Schedule(int ms) {
    TClock::time_point at = TClock::now() + std::chrono::milliseconds(ms);
    if (!FWantReconnect || at < FNextTry) FNextTry = at;
    FWantReconnect = true;
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
    FCv.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> l(FLock);
    for (;;) {
      if (!FWantReconnect) {
        FCv.wait(l);
        continue;
      }
      if (TClock::now() < FNextTry) {
        // Waiting for the next try; a new socket of the server's brings it forward.
        FCv.wait_until(l, std::min(FNextTry, TClock::now() + std::chrono::milliseconds(kWatchMs)));
        if (Watching() && TClock::now() < FNextTry) {
          const std::string stamp = SoundServerStamp();
          if (!stamp.empty() && stamp != FLostStamp) {
            FLostStamp = stamp;
            FNextTry = TClock::now();
          }
        }
        continue;
      }
      if (FClients.empty() || (FCurrent && FCurrent->Connected())) {
        FWantReconnect = false;
        continue;
      }
      l.unlock();
      const bool ok = TryConnect(true);
      l.lock();
      if (!ok) {
        FNextTry = TClock::now() + std::chrono::milliseconds(kRetryMs);
        if (Watching()) FLostStamp = SoundServerStamp();  // this socket has been tried
      }
    }
  }

  std::mutex FConnectLock;  // one connection attempt at a time; taken before FLock
  std::mutex FLock;
  std::condition_variable FCv;
  std::shared_ptr<TAudioBackend> FCurrent, FOverride;
  TAudioConnector FConnector;
  std::vector<TComPtr<IMMNotificationClient>> FClients;
  bool FTried = false;
  TClock::time_point FLastTry;
  bool FWantReconnect = false;
  TClock::time_point FNextTry;
  std::string FLostStamp;  // the server's socket when the connection was lost
  std::thread FThread;
};

TService& Service() {
  static TService* service = new TService();
  return *service;
}

HRESULT TRelay::OnDeviceStateChanged(const std::string& id, uint32_t state) {
  FService->Forward(FFrom, [&](IMMNotificationClient* c) { c->OnDeviceStateChanged(id, state); });
  return S_OK;
}
HRESULT TRelay::OnDeviceAdded(const std::string& id) {
  FService->Forward(FFrom, [&](IMMNotificationClient* c) { c->OnDeviceAdded(id); });
  return S_OK;
}
HRESULT TRelay::OnDeviceRemoved(const std::string& id) {
  FService->Forward(FFrom, [&](IMMNotificationClient* c) { c->OnDeviceRemoved(id); });
  return S_OK;
}
HRESULT TRelay::OnDefaultDeviceChanged(EDataFlow flow, ERole role, const std::string& id) {
  FService->Forward(FFrom, [&](IMMNotificationClient* c) { c->OnDefaultDeviceChanged(flow, role, id); });
  return S_OK;
}

// The enumerator the process hands out: each call goes to the connection of the moment.
class TServiceEnumerator final : public TInterfacedObject, public IMMDeviceEnumerator, public IAudioEndpointRouting {
 public:
  bool Supported() override {
    std::shared_ptr<TAudioBackend> b = GetAudioBackend();
    return b && b->Connected() && b->CanRoute();
  }
  HRESULT SetDefaultEndpoint(const std::string& id, EDataFlow flow) override {
    TComPtr<IMMDeviceEnumerator> en;
    TComPtr<IAudioEndpointRouting> routing;
    if (HRESULT hr = Current(en); Failed(hr)) return Fail(hr);
    if (HRESULT hr = QueryInterface(static_cast<IUnknown*>(en.Get()), routing.Put()); Failed(hr)) return Fail(E_NOTIMPL);
    return routing->SetDefaultEndpoint(id, flow);
  }
  HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t stateMask, IMMDeviceCollection** out) override {
    TComPtr<IMMDeviceEnumerator> en;
    if (HRESULT hr = Current(en); Failed(hr)) return Clear(out, hr);
    return en->EnumAudioEndpoints(flow, stateMask, out);
  }
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
    TComPtr<IMMDeviceEnumerator> en;
    if (HRESULT hr = Current(en); Failed(hr)) return Clear(out, hr);
    return en->GetDefaultAudioEndpoint(flow, role, out);
  }
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* c) override {
    return Result(Service().Register(c));
  }
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* c) override {
    return Result(Service().Unregister(c));
  }

 private:
  static HRESULT Result(HRESULT hr) { return Failed(hr) ? Fail(hr) : hr; }
  template <class T>
  static HRESULT Clear(T** out, HRESULT hr) {
    if (out) *out = nullptr;
    return Fail(hr);
  }
  static HRESULT Current(TComPtr<IMMDeviceEnumerator>& en) {
    std::shared_ptr<TAudioBackend> b = GetAudioBackend();
    if (!b || !b->Connected()) return AUDCLNT_E_SERVICE_NOT_RUNNING;
    return b->CreateEnumerator(en.Put());
  }
};

}  // namespace

std::shared_ptr<TAudioBackend> GetAudioBackend() { return Service().Backend(); }

void SetAudioBackend(std::shared_ptr<TAudioBackend> backend) { Service().Set(std::move(backend)); }

void SetAudioConnector(TAudioConnector connector) { Service().SetConnector(std::move(connector)); }

HRESULT CreateDeviceEnumerator(uint32_t, IMMDeviceEnumerator** out) {
  if (!out) return Fail(E_POINTER);
  auto e = MakeObject<TServiceEnumerator>();
  e->AddRef();
  *out = e.Get();
  return S_OK;
}

}  // namespace audio
