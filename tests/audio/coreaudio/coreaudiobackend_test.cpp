// The Core Audio backend against a stand-in of the system's interfaces: what the managers read
// through the device layer, and what the system's news become.
#include "audio/coreaudio/coreaudiobackend.h"

#include "audio/audioservice.h"
#include "audio/audiosessionservice.h"
#include "audio/event_log.h"

#include <gtest/gtest.h>

#include <cmath>

// The system's headers last: they make some of the layer's names macros.
#include "audio/coreaudio/coreaudio_double.h"

namespace {

using audio::TComPtr;
using testaudio::Line;
using testaudio::TEventLog;

// What a session of the layer tells, as lines: "volume NAME LEVEL MUTE", "state NAME N",
// "disconnected NAME REASON", "name NAME"; and on which thread it was told.
class TSessionLog final : public audio::TInterfacedObject, public audio::IAudioSessionEvents {
 public:
  TSessionLog(TEventLog& log, std::string name, std::shared_ptr<audio::TAudioBackend> b)
      : FLog(log), FName(std::move(name)), FBackend(std::move(b)) {}
  audio::HRESULT OnDisplayNameChanged(const std::string& n, const void*) override {
    return Add(Line("name", FName, n));
  }
  audio::HRESULT OnIconPathChanged(const std::string&, const void*) override { return 0; }
  audio::HRESULT OnSimpleVolumeChanged(float v, audio::BOOL m, const void*) override {
    // A getter called from inside a notification answers (no lock of the cache is held here).
    float now = -1;
    if (volume) volume->GetMasterVolume(&now);
    if (volume) Add(Line("inside", FName, std::lround(now * 100)));
    return Add(Line("volume", FName, std::lround(v * 100), m));
  }
  audio::HRESULT OnChannelVolumeChanged(uint32_t, const float*, uint32_t, const void*) override { return 0; }
  audio::HRESULT OnGroupingParamChanged(const audio::TGroupingParam*, const void*) override { return 0; }
  audio::HRESULT OnStateChanged(audio::AudioSessionState s) override {
    return Add(Line("state", FName, static_cast<int>(s)));
  }
  audio::HRESULT OnSessionDisconnected(audio::AudioSessionDisconnectReason r) override {
    return Add(Line("disconnected", FName, static_cast<int>(r)));
  }
  // Every notification came on the backend's notifier, never on the system's own thread.
  std::atomic<bool> offNotifier{false};
  TComPtr<audio::ISimpleAudioVolume> volume;  // read from inside the volume notification

 private:
  audio::HRESULT Add(const std::string& line) {
    if (!FBackend->OnNotifierThread()) offNotifier = true;
    FLog.Add(line);
    return 0;
  }
  TEventLog& FLog;
  std::string FName;
  std::shared_ptr<audio::TAudioBackend> FBackend;
};

class TNewSessionLog final : public audio::TInterfacedObject, public audio::IAudioSessionNotification {
 public:
  explicit TNewSessionLog(TEventLog& log) : FLog(log) {}
  audio::HRESULT OnSessionCreated(audio::IAudioSessionControl* s) override {
    std::string name;
    s->GetDisplayName(&name);
    FLog.Add(Line("new", name));
    return 0;
  }

 private:
  TEventLog& FLog;
};

// The backend's view, read through the device layer as the managers read it.
struct TView {
  explicit TView(std::shared_ptr<audio::TAudioBackend> b) : backend(std::move(b)) {
    EXPECT_GE(backend->CreateEnumerator(enumerator.Put()), 0);
  }
  TComPtr<audio::IAudioSessionManager2> Manager(const std::string& id) {
    TComPtr<audio::IMMDeviceCollection> list;
    enumerator->EnumAudioEndpoints(audio::eRender, 1, list.Put());
    uint32_t n = 0;
    list->GetCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      TComPtr<audio::IMMDevice> d;
      std::string did;
      list->Item(i, d.Put());
      d->GetId(&did);
      if (did != id) continue;
      TComPtr<audio::IUnknown> u;
      TComPtr<audio::IAudioSessionManager2> m;
      d->Activate(audio::TActivateKind::SessionManager2, 0, u.Put());
      audio::QueryInterface(u.Get(), m.Put());
      return m;
    }
    return nullptr;
  }
  TComPtr<audio::IAudioEndpointVolume> Volume() {
    TComPtr<audio::IMMDevice> d;
    enumerator->GetDefaultAudioEndpoint(audio::eRender, audio::eConsole, d.Put());
    if (!d) return nullptr;
    TComPtr<audio::IUnknown> u;
    TComPtr<audio::IAudioEndpointVolume> v;
    d->Activate(audio::TActivateKind::EndpointVolume, 0, u.Put());
    audio::QueryInterface(u.Get(), v.Put());
    return v;
  }
  // Calls f with each session of a device, its control and its volume, until f returns true.
  template <class F>
  void EachSession(const std::string& id, F f) {
    auto m = Manager(id);
    TComPtr<audio::IAudioSessionEnumerator> list;
    if (!m || m->GetSessionEnumerator(list.Put()) < 0) return;
    int n = 0;
    list->GetCount(&n);
    for (int i = 0; i < n; ++i) {
      TComPtr<audio::IAudioSessionControl> c;
      TComPtr<audio::ISimpleAudioVolume> v;
      list->GetSession(i, c.Put());
      audio::QueryInterface(c.Get(), v.Put());
      if (f(c, v)) return;
    }
  }
  // "name level mute pid" of each session of a device.
  std::vector<std::string> Sessions(const std::string& id) {
    std::vector<std::string> out;
    EachSession(id, [&](auto& c, auto& v) {
      TComPtr<audio::IAudioSessionControl2> c2;
      audio::QueryInterface(c.Get(), c2.Put());
      std::string name;
      float level = 0;
      audio::BOOL mute = 0;
      uint32_t pid = 0;
      c->GetDisplayName(&name);
      v->GetMasterVolume(&level);
      v->GetMute(&mute);
      c2->GetProcessId(&pid);
      out.push_back(Line(name, std::lround(level * 100), mute, pid));
      return false;
    });
    return out;
  }
  // A session's control and volume by name.
  bool Find(const std::string& id, const std::string& name, TComPtr<audio::IAudioSessionControl>& c,
            TComPtr<audio::ISimpleAudioVolume>& v) {
    bool found = false;
    EachSession(id, [&](auto& sc, auto& sv) {
      std::string got;
      sc->GetDisplayName(&got);
      if (got != name) return false;
      c = sc;
      v = sv;
      return found = true;
    });
    return found;
  }
  std::shared_ptr<audio::TAudioBackend> backend;
  TComPtr<audio::IMMDeviceEnumerator> enumerator;
};

// A system with two outputs, the first the default, and two programs playing on it.
class CoreAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys.devices.push_back({L"{0.0.0.00000000}.{speakers}", L"Speakers (High Definition Audio)", {0.5f, 0.7f}});
    sys.devices.push_back({L"{0.0.0.00000000}.{usb}", L"Headphones (USB Audio)", {0.25f, 0.25f}});
    sys.defaultId = L"{0.0.0.00000000}.{speakers}";
    sys.AddSession(kSpeakers, {L"Music", L"", L"inst-music", 4242, false, ::AudioSessionStateActive, 0.8f, FALSE});
    sys.AddSession(kSpeakers, {L"Call", L"", L"inst-call", 4343, false, ::AudioSessionStateInactive, 0.3f, TRUE});
    sys.AddSession(kSpeakers, {L"@%SystemRoot%\\System32\\AudioSrv.Dll,-202", L"", L"inst-sys", 0, true,
                               ::AudioSessionStateInactive, 1.0f, FALSE});
    sys.Flush();
  }
  std::shared_ptr<audio::TAudioBackend> Connect() {
    auto* en = new fakecore::TEnumerator(&sys);
    auto b = audio::ConnectToCoreAudio(en, 5000);
    en->Release();
    return b;
  }
  static constexpr const wchar_t* kSpeakers = L"{0.0.0.00000000}.{speakers}";
  static constexpr const char* kSpeakersId = "{0.0.0.00000000}.{speakers}";
  static constexpr const char* kUsbId = "{0.0.0.00000000}.{usb}";
  fakecore::TSystem sys;
  TEventLog log;
};

TEST_F(CoreAudioTest, DevicesSessionsAndTheDefaultAreReadAsTheSystemHasThem) {
  auto b = Connect();
  ASSERT_TRUE(b);
  TView view(b);
  EXPECT_EQ(b->DeviceDescriptions(),
            (std::vector<std::string>{"Speakers (High Definition Audio)", "Headphones (USB Audio)"}));
  TComPtr<audio::IMMDevice> def;
  ASSERT_GE(view.enumerator->GetDefaultAudioEndpoint(audio::eRender, audio::eConsole, def.Put()), 0);
  std::string id;
  def->GetId(&id);
  EXPECT_EQ(id, kSpeakersId);
  // The endpoint's level is its channels' average; sessions keep their names, levels, mutes, pids.
  float level = 0;
  view.Volume()->GetMasterVolumeLevelScalar(&level);
  EXPECT_NEAR(level, 0.6f, 1e-4);
  EXPECT_EQ(view.Sessions(kSpeakersId),
            (std::vector<std::string>{"Music 80 0 4242", "Call 30 1 4343", "@%SystemRoot%\\System32\\AudioSrv.Dll,-202 100 0 0"}));
  EXPECT_TRUE(view.Sessions(kUsbId).empty());
}

TEST_F(CoreAudioTest, TheSystemsNewsArriveOnTheNotifierAndGettersWorkInside) {
  auto b = Connect();
  ASSERT_TRUE(b);
  TView view(b);
  TComPtr<audio::IAudioSessionControl> music;
  TComPtr<audio::ISimpleAudioVolume> musicVolume;
  ASSERT_TRUE(view.Find(kSpeakersId, "Music", music, musicVolume));
  auto events = audio::MakeObject<TSessionLog>(log, "Music", b);
  events->volume = musicVolume;
  music->RegisterAudioSessionNotification(events.Get());
  auto created = audio::MakeObject<TNewSessionLog>(log);
  view.Manager(kSpeakersId)->RegisterSessionNotification(created.Get());

  // Another program changes the session's volume, on the system's thread.
  fakecore::TSession* raw = nullptr;
  {
    std::lock_guard l(sys.m);
    raw = sys.sessions[0];
  }
  raw->SetMasterVolume(0.25f, nullptr);
  EXPECT_TRUE(log.WaitForLine("volume Music 25 0"));
  EXPECT_TRUE(log.WaitForLine("inside Music 25"));
  float level = 0;
  musicVolume->GetMasterVolume(&level);
  EXPECT_NEAR(level, 0.25f, 1e-4);

  // A program starts playing: announced, then listed.
  sys.AddSession(kSpeakers, {L"Video", L"", L"inst-video", 5000, false, ::AudioSessionStateActive, 0.5f, FALSE});
  EXPECT_TRUE(log.WaitForLine("new Video"));
  EXPECT_EQ(view.Sessions(kSpeakersId).size(), 4u);

  // The music program ends: its session expires and leaves the list.
  raw->Change([](fakecore::TSessionState& s) { s.state = ::AudioSessionStateExpired; },
              [](::IAudioSessionEvents* e) { e->OnStateChanged(::AudioSessionStateExpired); });
  EXPECT_TRUE(log.WaitForLine("state Music 2"));
  EXPECT_EQ(view.Sessions(kSpeakersId).size(), 3u);
  EXPECT_FALSE(events->offNotifier);
  view.Manager(kSpeakersId)->UnregisterSessionNotification(created.Get());
}

TEST_F(CoreAudioTest, SettersReachTheSystemAndAreConfirmedByIt) {
  auto b = Connect();
  ASSERT_TRUE(b);
  TView view(b);
  TComPtr<audio::IAudioSessionControl> call;
  TComPtr<audio::ISimpleAudioVolume> v;
  ASSERT_TRUE(view.Find(kSpeakersId, "Call", call, v));
  // The system's own news of the change come late; the setter does not wait for them.
  sys.Hold(true);
  ASSERT_GE(v->SetMasterVolume(0.9f, nullptr), 0);
  ASSERT_GE(v->SetMute(0, nullptr), 0);
  const fakecore::TSessionState s = sys.sessions[1]->State();
  EXPECT_NEAR(s.level, 0.9f, 1e-4);
  EXPECT_EQ(s.mute, FALSE);
  // The layer reads the new state at once (the setter returns once the cache has it).
  float level = 0;
  v->GetMasterVolume(&level);
  EXPECT_NEAR(level, 0.9f, 1e-4);
  sys.Hold(false);

  auto endpoint = view.Volume();
  ASSERT_GE(endpoint->SetMasterVolumeLevelScalar(0.4f), 0);
  ASSERT_GE(endpoint->SetMute(1), 0);
  {
    std::lock_guard l(sys.m);
    // The balance is kept: 0.5/0.7 scaled to an average of 0.4.
    EXPECT_NEAR(sys.devices[0].channels[0], 0.4f * 0.5f / 0.6f, 1e-3);
    EXPECT_NEAR(sys.devices[0].channels[1], 0.4f * 0.7f / 0.6f, 1e-3);
    EXPECT_EQ(sys.devices[0].mute, TRUE);
  }
  ASSERT_GE(call->SetDisplayName("Renamed", nullptr), 0);
  EXPECT_EQ(sys.sessions[1]->State().name, L"Renamed");
}

TEST_F(CoreAudioTest, DefaultChangesAndADeviceRemovedMidCall) {
  auto b = Connect();
  ASSERT_TRUE(b);
  TView view(b);
  auto endpoints = audio::MakeObject<testaudio::TEndpointLog>(log);
  view.enumerator->RegisterEndpointNotificationCallback(endpoints.Get());

  sys.SetDefault(L"{0.0.0.00000000}.{usb}");
  EXPECT_TRUE(log.WaitForLine(Line("default", kUsbId)));

  // The speakers are unplugged while the window holds their session: the call fails as the
  // system's does, and the device leaves the list.
  TComPtr<audio::IAudioSessionControl> music;
  TComPtr<audio::ISimpleAudioVolume> v;
  ASSERT_TRUE(view.Find(kSpeakersId, "Music", music, v));
  {
    std::lock_guard l(sys.m);
    sys.devices[0].present = false;  // gone, and not yet told
  }
  EXPECT_LT(v->SetMasterVolume(0.1f, nullptr), 0);
  EXPECT_TRUE(log.WaitForLine(Line("removed", kSpeakersId)));
  EXPECT_EQ(b->DeviceDescriptions(), (std::vector<std::string>{"Headphones (USB Audio)"}));

  // Plugged in again.
  {
    std::lock_guard l(sys.m);
    sys.devices.erase(sys.devices.begin());
  }
  sys.AddDevice({L"{0.0.0.00000000}.{speakers}", L"Speakers (High Definition Audio)", {0.5f, 0.5f}});
  EXPECT_TRUE(log.WaitForLine(Line("added", kSpeakersId)));
  view.enumerator->UnregisterEndpointNotificationCallback(endpoints.Get());
}

TEST_F(CoreAudioTest, TheServiceStoppingAndComingBack) {
  // Through the process's audio service, as the window connects.
  audio::SetAudioConnector([this] { return Connect(); });
  TComPtr<audio::IMMDeviceEnumerator> en;
  ASSERT_GE(audio::CreateDeviceEnumerator(0, en.Put()), 0);
  auto endpoints = audio::MakeObject<testaudio::TEndpointLog>(log);
  en->RegisterEndpointNotificationCallback(endpoints.Get());
  auto b = audio::GetAudioBackend();
  ASSERT_TRUE(b && b->Connected());
  TView view(b);
  TComPtr<audio::IAudioSessionControl> music;
  TComPtr<audio::ISimpleAudioVolume> v;
  ASSERT_TRUE(view.Find(kSpeakersId, "Music", music, v));
  auto events = audio::MakeObject<TSessionLog>(log, "Music", b);
  music->RegisterAudioSessionNotification(events.Get());

  sys.StopService();
  EXPECT_TRUE(log.WaitForLine("disconnected Music 1"));  // DisconnectReasonServerShutdown
  EXPECT_TRUE(log.WaitForLine("default -"));
  EXPECT_TRUE(log.WaitForLine(Line("removed", kSpeakersId)));
  TComPtr<audio::IMMDevice> none;
  EXPECT_EQ(en->GetDefaultAudioEndpoint(audio::eRender, audio::eConsole, none.Put()), AUDCLNT_E_SERVICE_NOT_RUNNING);

  log.Clear();
  sys.StartService();
  sys.AddSession(kSpeakers, {L"Music", L"", L"inst-music-2", 4242, false, ::AudioSessionStateActive, 0.8f, FALSE});
  EXPECT_TRUE(log.WaitForLine(Line("default", kSpeakersId)));
  auto again = audio::GetAudioBackend();
  ASSERT_TRUE(again && again->Connected());
  EXPECT_NE(again, b);
  EXPECT_EQ(TView(again).Sessions(kSpeakersId), (std::vector<std::string>{"Music 80 0 4242"}));
  en->UnregisterEndpointNotificationCallback(endpoints.Get());
  audio::SetAudioConnector(nullptr);
  audio::SetAudioBackend(nullptr);
}

TEST_F(CoreAudioTest, NewsTheSystemSendsAfterTheConnectionEndedAreIgnored) {
  // The system may still be delivering a notification when the receiver is unregistered, and
  // hold the receiver a moment longer: the receiver outlives the connection.
  ::IAudioSessionEvents* late = nullptr;
  {
    auto b = Connect();
    ASSERT_TRUE(b);
    const auto receivers = sys.sessions[0]->Receivers();
    ASSERT_EQ(receivers.size(), 1u);
    late = receivers[0];
    late->AddRef();
  }
  EXPECT_TRUE(sys.sessions[0]->Receivers().empty());  // unregistered as the connection ended
  for (int i = 0; i < 100; ++i) EXPECT_EQ(late->OnSimpleVolumeChanged(0.5f, FALSE, nullptr), S_OK);
  EXPECT_EQ(late->OnStateChanged(::AudioSessionStateExpired), S_OK);
  late->Release();
}

TEST_F(CoreAudioTest, WithoutTheSessionInterfacesAsUnderWineTheDeviceStillWorks) {
  sys.noSessionEnumerator = sys.noSessionNotification = sys.noEndpointWrites = true;
  auto b = Connect();
  ASSERT_TRUE(b);
  TView view(b);
  EXPECT_EQ(b->DeviceDescriptions().size(), 2u);
  EXPECT_TRUE(view.Sessions(kSpeakersId).empty());
  float level = 0;
  auto endpoint = view.Volume();
  ASSERT_TRUE(endpoint);
  EXPECT_GE(endpoint->GetMasterVolumeLevelScalar(&level), 0);
  EXPECT_NEAR(level, 0.6f, 1e-4);
  // A write the system refuses fails with its code, and the level stays.
  EXPECT_EQ(endpoint->SetMasterVolumeLevelScalar(0.1f), E_NOTIMPL);
  endpoint->GetMasterVolumeLevelScalar(&level);
  EXPECT_NEAR(level, 0.6f, 1e-4);
  EXPECT_TRUE(b->Connected());
}

}  // namespace
