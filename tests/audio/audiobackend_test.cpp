// The device layer's interfaces on the simulated backend: enumeration, sessions per device, and how
// notifications are delivered.
#include "audio/audiobackend.h"

#include <gtest/gtest.h>

#include <future>

#include "audio/event_log.h"
#include "audio/simbackend.h"

using namespace audio;
using testaudio::Line;
using testaudio::TEventLog;

namespace {

class TCallback final : public TInterfacedObject, public IAudioEndpointVolumeCallback {
 public:
  explicit TCallback(std::function<void(const AUDIO_VOLUME_NOTIFICATION_DATA&)> f) : FCall(std::move(f)) {}
  HRESULT OnNotify(const AUDIO_VOLUME_NOTIFICATION_DATA* d) override {
    FCall(*d);
    return S_OK;
  }

 private:
  std::function<void(const AUDIO_VOLUME_NOTIFICATION_DATA&)> FCall;
};

class TNewSessions final : public TInterfacedObject, public IAudioSessionNotification {
 public:
  explicit TNewSessions(TEventLog& log) : FLog(log) {}
  HRESULT OnSessionCreated(IAudioSessionControl* s) override {
    std::string name;
    s->GetDisplayName(&name);
    FLog.Add(Line("created", name));
    return S_OK;
  }

 private:
  TEventLog& FLog;
};

struct TLayer {
  TComPtr<IMMDeviceEnumerator> en;
  explicit TLayer(TAudioBackend& b) { EXPECT_EQ(b.CreateEnumerator(en.Put()), S_OK); }
  TComPtr<IMMDevice> Default() {
    TComPtr<IMMDevice> d;
    en->GetDefaultAudioEndpoint(eRender, eMultimedia, d.Put());
    return d;
  }
  template <class T>
  static TComPtr<T> Activate(IMMDevice* d, TActivateKind kind) {
    TComPtr<IUnknown> u;
    TComPtr<T> t;
    EXPECT_EQ(d->Activate(kind, CLSCTX_ALL, u.Put()), S_OK);
    EXPECT_EQ(QueryInterface(u.Get(), t.Put()), S_OK);
    return t;
  }
  static std::vector<std::string> SessionNames(IAudioSessionManager2* m) {
    TComPtr<IAudioSessionEnumerator> e;
    int n = 0;
    EXPECT_EQ(m->GetSessionEnumerator(e.Put()), S_OK);
    e->GetCount(&n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      TComPtr<IAudioSessionControl> c;
      std::string s;
      e->GetSession(i, c.Put());
      c->GetDisplayName(&s);
      out.push_back(s);
    }
    return out;
  }
};

TEST(AudioLayer, DevicesAndTheSessionsOfEachDevice) {
  auto sim = TSimBackend::Create();
  sim->AddDevice("a", "Speakers");
  sim->AddDevice("b", "Headphones");
  sim->SetDefault("b");
  sim->AddSession(TSimBackend::TNewSession().WithName("on b"));
  sim->AddSession(TSimBackend::TNewSession().WithName("on a").WithDevice("a"));
  TLayer layer(*sim);

  TComPtr<IMMDeviceCollection> all;
  uint32_t n = 0;
  ASSERT_EQ(layer.en->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, all.Put()), S_OK);
  all->GetCount(&n);
  ASSERT_EQ(n, 2u);
  std::string id;
  TComPtr<IMMDevice> second;
  all->Item(1, second.Put());
  second->GetId(&id);
  EXPECT_EQ(id, "b");
  EXPECT_EQ(all->Item(2, second.Put()), E_INVALIDARG);
  EXPECT_EQ(GetLastResult(), E_INVALIDARG);

  TComPtr<IMMDevice> def = layer.Default();
  ASSERT_TRUE(def);
  auto sessions = TLayer::Activate<IAudioSessionManager2>(def.Get(), TActivateKind::SessionManager2);
  EXPECT_EQ(TLayer::SessionNames(sessions.Get()), std::vector<std::string>{"on b"});

  TEventLog log;
  auto watcher = MakeObject<TNewSessions>(log);
  ASSERT_EQ(sessions->RegisterSessionNotification(watcher.Get()), S_OK);
  sim->AddSession(TSimBackend::TNewSession().WithName("new on b"));
  sim->AddSession(TSimBackend::TNewSession().WithName("new on a").WithDevice("a"));
  uint32_t moved = sim->AddSession(TSimBackend::TNewSession().WithName("moves to b").WithDevice("a"));
  sim->MoveSession(moved, "b");
  sim->Flush();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"created new on b", "created moves to b"}));
  EXPECT_EQ(TLayer::SessionNames(sessions.Get()), (std::vector<std::string>{"on b", "new on b", "moves to b"}));
  // A stream that is linked to no device is nobody's session.
  sim->MoveSession(moved, "");
  EXPECT_EQ(TLayer::SessionNames(sessions.Get()), (std::vector<std::string>{"on b", "new on b"}));
  EXPECT_EQ(sessions->UnregisterSessionNotification(watcher.Get()), S_OK);
  EXPECT_EQ(sessions->UnregisterSessionNotification(watcher.Get()), E_NOTFOUND);

  // A removed device's interfaces fail from then on.
  sim->RemoveDevice("b");
  EXPECT_EQ(sessions->GetSessionEnumerator(TComPtr<IAudioSessionEnumerator>().Put()), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(layer.en->GetDefaultAudioEndpoint(eRender, eConsole, def.Put()), E_NOTFOUND);
}

// Receivers run on the notifier thread with no lock held (they may call getters), and a receiver
// unregistered while its delivery was still queued gets nothing.
TEST(AudioLayer, DeliveriesRunUnlockedInOrderAndStopAtUnregistration) {
  auto sim = TSimBackend::Create();
  sim->AddDevice("a", "Speakers", 2, 0.5f);
  TLayer layer(*sim);
  auto vol = TLayer::Activate<IAudioEndpointVolume>(layer.Default().Get(), TActivateKind::EndpointVolume);

  std::promise<void> entered, release;
  auto released = release.get_future().share();
  TEventLog log;
  bool first = true;
  auto blocker = MakeObject<TCallback>([&](const AUDIO_VOLUME_NOTIFICATION_DATA& d) {
    float now = -1;
    vol->GetMasterVolumeLevelScalar(&now);  // a getter from inside a delivery
    log.Add(Line("blocker", d.fMasterVolume, now, sim->OnNotifierThread()));
    if (first) {
      first = false;
      entered.set_value();
      released.wait();
    }
  });
  auto late = MakeObject<TCallback>([&](const AUDIO_VOLUME_NOTIFICATION_DATA& d) { log.Add(Line("late", d.fMasterVolume)); });
  ASSERT_EQ(vol->RegisterControlChangeNotify(blocker.Get()), S_OK);
  ASSERT_EQ(vol->RegisterControlChangeNotify(late.Get()), S_OK);

  ASSERT_EQ(vol->SetMasterVolumeLevelScalar(0.25f), S_OK);  // returns although the receiver is blocked
  entered.get_future().wait();
  ASSERT_EQ(vol->SetMasterVolumeLevelScalar(0.75f), S_OK);
  ASSERT_EQ(vol->UnregisterControlChangeNotify(late.Get()), S_OK);  // does not wait for the delivery
  release.set_value();
  sim->Flush();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"blocker 0.25 0.25 1", "blocker 0.75 0.75 1"}));
  EXPECT_EQ(vol->UnregisterControlChangeNotify(late.Get()), E_NOTFOUND);
  EXPECT_EQ(vol->SetMasterVolumeLevelScalar(-0.1f), E_INVALIDARG);
}

}  // namespace
