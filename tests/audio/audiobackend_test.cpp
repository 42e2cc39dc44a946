// The device layer's interfaces on the simulated backend: enumeration, sessions per device, and how
// notifications are delivered.
#include "audio/audiobackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "audio/event_log.h"
#include "audio/sim/simbackend.h"

using namespace audio;
using testaudio::Line;
using testaudio::TEndpointLog;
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

class TNewStreams final : public TInterfacedObject, public IAudioSessionNotification {
 public:
  explicit TNewStreams(TEventLog& log) : FLog(log) {}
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
  sim->AddStream(TSimBackend::TNewStream().WithName("on b"));
  sim->AddStream(TSimBackend::TNewStream().WithName("on a").WithDevice("a"));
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
  auto watcher = MakeObject<TNewStreams>(log);
  ASSERT_EQ(sessions->RegisterSessionNotification(watcher.Get()), S_OK);
  sim->AddStream(TSimBackend::TNewStream().WithName("new on b"));
  sim->AddStream(TSimBackend::TNewStream().WithName("new on a").WithDevice("a"));
  uint32_t moved = sim->AddStream(TSimBackend::TNewStream().WithName("moves to b").WithDevice("a"));
  sim->MoveStream(moved, "b");
  sim->Flush();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"created new on b", "created moves to b"}));
  EXPECT_EQ(TLayer::SessionNames(sessions.Get()), (std::vector<std::string>{"on b", "new on b", "moves to b"}));
  // A stream that is linked to no device is nobody's session.
  sim->MoveStream(moved, "");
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
// A default output the layer does not know is asked of the server again; a known one is not.
TEST(AudioLayer, AnUnknownDefaultIsAskedForAgain) {
  auto sim = TSimBackend::Create();
  TLayer layer(*sim);
  EXPECT_FALSE(layer.Default());
  EXPECT_EQ(sim->DefaultQueries(), 1);
  sim->AddDevice("a", "Speakers");
  sim->SetDefault("a");
  EXPECT_TRUE(layer.Default());
  EXPECT_EQ(sim->DefaultQueries(), 1);
}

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

class TSessionLog final : public TInterfacedObject, public IAudioSessionEvents {
 public:
  explicit TSessionLog(TEventLog& log) : FLog(log) {}
  HRESULT OnDisplayNameChanged(const std::string& n, const void*) override { return Add(Line("name", n)); }
  HRESULT OnIconPathChanged(const std::string& p, const void*) override { return Add(Line("icon", p)); }
  HRESULT OnSimpleVolumeChanged(float v, BOOL m, const void*) override { return Add(Line("volume", v, m)); }
  HRESULT OnChannelVolumeChanged(uint32_t, const float*, uint32_t, const void*) override { return S_OK; }
  HRESULT OnGroupingParamChanged(const TGroupingParam*, const void*) override { return S_OK; }
  HRESULT OnStateChanged(AudioSessionState s) override { return Add(Line("state", int(s))); }
  HRESULT OnSessionDisconnected(AudioSessionDisconnectReason r) override { return Add(Line("disconnected", int(r))); }

 private:
  HRESULT Add(const std::string& l) {
    FLog.Add(l);
    return S_OK;
  }
  TEventLog& FLog;
};

struct TSessionOf {
  TComPtr<IAudioSessionControl2> control;
  TComPtr<ISimpleAudioVolume> volume;
};

std::vector<TSessionOf> SessionsOf(IAudioSessionManager2* m) {
  TComPtr<IAudioSessionEnumerator> e;
  int n = 0;
  EXPECT_EQ(m->GetSessionEnumerator(e.Put()), S_OK);
  e->GetCount(&n);
  std::vector<TSessionOf> out(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    TComPtr<IAudioSessionControl> c;
    e->GetSession(i, c.Put());
    QueryInterface(c.Get(), out[size_t(i)].control.Put());
    QueryInterface(c.Get(), out[size_t(i)].volume.Put());
  }
  return out;
}

// A client's streams on a device are one session: the first names it, the loudest gives its
// level, it is muted when all are and plays while any does; a write reaches every stream; it
// lives until its last stream ends or leaves. Event sounds and other clients are sessions apart.
TEST(AudioLayer, AClientsStreamsAreOneSession) {
  auto sim = TSimBackend::Create();
  sim->AddDevice("a", "Speakers");
  sim->AddDevice("b", "Headphones");
  const uint32_t client = sim->NewClient();
  auto stream = [&] { return TSimBackend::TNewStream().WithClient(client).WithPid(77); };
  const uint32_t first = sim->AddStream(stream().WithName("Browser").WithLevel(0.5f));
  const uint32_t second = sim->AddStream(stream().WithName("Browser tab").WithLevel(0.8f).WithPlaying(false));
  sim->AddStream(stream().WithEventSounds(true).WithName("Clicks"));
  sim->AddStream(TSimBackend::TNewStream().WithPid(77).WithName("Browser"));  // another connection
  TLayer layer(*sim);
  auto manager = TLayer::Activate<IAudioSessionManager2>(layer.Default().Get(), TActivateKind::SessionManager2);
  EXPECT_EQ(TLayer::SessionNames(manager.Get()), (std::vector<std::string>{"Browser", "Clicks", "Browser"}));
  std::vector<TSessionOf> sessions = SessionsOf(manager.Get());
  TSessionOf& s = sessions[0];
  std::string a, b;
  s.control->GetSessionInstanceIdentifier(&a);
  sessions[2].control->GetSessionInstanceIdentifier(&b);
  EXPECT_NE(a, b) << "two connections of one program are two sessions";

  float level = 0;
  BOOL mute = 0;
  AudioSessionState state;
  s.volume->GetMasterVolume(&level);
  EXPECT_FLOAT_EQ(level, 0.8f);
  TEventLog log;
  auto events = MakeObject<TSessionLog>(log);
  ASSERT_EQ(s.control->RegisterAudioSessionNotification(events.Get()), S_OK);

  sim->SetStreamChannels(first, {0.2f, 0.6f});  // the other is louder: nothing changes
  ASSERT_EQ(s.volume->SetMasterVolume(0.3f, nullptr), S_OK);
  auto channels = [&](uint32_t i) {  // in thousandths, rounded
    TStreamInfo info;
    EXPECT_TRUE(sim->PeekStream(i, info));
    std::vector<long> out;
    for (float c : info.channels) out.push_back(std::lround(c * 1000));
    return out;
  };
  EXPECT_EQ(channels(first), (std::vector<long>{150, 450})) << "the balance is kept";
  EXPECT_EQ(channels(second), (std::vector<long>{300, 300}));
  ASSERT_EQ(s.volume->SetMute(1, nullptr), S_OK);
  s.volume->GetMute(&mute);
  EXPECT_EQ(mute, 1);
  sim->SetStreamMute(second, false);  // muted only while every stream is
  sim->Flush();
  s.volume->GetMute(&mute);
  EXPECT_EQ(mute, 0);

  sim->SetStreamPlaying(first, false);
  sim->Flush();
  s.control->GetState(&state);
  EXPECT_EQ(state, AudioSessionStateInactive);
  sim->SetStreamPlaying(second, true);
  sim->EndStream(first);  // the session lives on, named by the stream left
  sim->Flush();
  s.control->GetState(&state);
  EXPECT_EQ(state, AudioSessionStateActive);
  std::string name;
  s.control->GetDisplayName(&name);
  EXPECT_EQ(name, "Browser tab");
  sim->MoveStream(second, "b");  // the last stream leaves the device: expired
  sim->Flush();
  s.control->GetState(&state);
  EXPECT_EQ(state, AudioSessionStateExpired);
  EXPECT_EQ(s.volume->SetMasterVolume(0.5f, nullptr), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"volume 0.3 0", "volume 0.3 1", "volume 0.3 0", "state 0",
                                                   "state 1", "name Browser tab", "state 2"}));
}

// The enumerator tells its clients when devices come and go and when the default changes; a
// server that goes away takes every device and the default with it.
TEST(AudioLayer, EndpointNotifications) {
  auto sim = TSimBackend::Create();
  sim->AddDevice("a", "Speakers");
  TLayer layer(*sim);
  TEventLog log;
  auto client = MakeObject<TEndpointLog>(log);
  ASSERT_EQ(layer.en->RegisterEndpointNotificationCallback(client.Get()), S_OK);
  sim->AddDevice("b", "Headphones");
  sim->SetDefault("b");
  sim->SetDefault("b");  // no change, no news
  sim->RemoveDevice("b");
  TComPtr<IMMDevice> none;
  EXPECT_EQ(layer.en->GetDefaultAudioEndpoint(eRender, eMultimedia, none.Put()), E_NOTFOUND);
  sim->AddDevice("b", "Headphones again");  // made anew under the name the server's default has
  sim->Flush();
  std::string id;
  ASSERT_TRUE(layer.Default());
  layer.Default()->GetId(&id);
  EXPECT_EQ(id, "b");
  sim->AddDevice("c", "Dock");
  sim->SetDefault("c");
  sim->Shutdown();
  sim->Flush();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"added b", "default b", "removed b", "default -", "added b",
                                                   "default b", "added c", "default c", "removed a", "removed b",
                                                   "removed c", "default -"}));
  EXPECT_EQ(layer.en->UnregisterEndpointNotificationCallback(client.Get()), S_OK);
  EXPECT_EQ(layer.en->UnregisterEndpointNotificationCallback(client.Get()), E_NOTFOUND);
}

}  // namespace
