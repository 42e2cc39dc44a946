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

// Adapts a std::function to the callback interface, so a test can write its receiver as a lambda.
// The function runs on the thread that delivers the notification, so what it captures must outlive
// the registration. The data pointer is dereferenced unchecked and must not be null.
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

// Logs the name a session has when its creation is delivered, read through a getter from inside
// the delivery. The log is held by reference and must outlive this object.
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

// Holds one enumerator for a backend and the lookups the tests repeat. A failed step in the
// constructor or in Activate is recorded as a test failure, but the test runs on.
struct TLayer {
  TComPtr<IMMDeviceEnumerator> en;
  explicit TLayer(TAudioBackend& b) { EXPECT_EQ(b.CreateEnumerator(en.Put()), S_OK); }
  // The result code is dropped, so a failed lookup shows as an empty pointer, which callers test
  // with EXPECT_FALSE or ASSERT_TRUE. The default is looked up anew on each call, so the answer
  // follows a change of default.
  TComPtr<IMMDevice> Default() {
    TComPtr<IMMDevice> d;
    en->GetDefaultAudioEndpoint(eRender, eMultimedia, d.Put());
    return d;
  }
  // The device hands out a plain IUnknown, which is then queried for T. The kind and T must name
  // the same interface, or the second expectation fails.
  template <class T>
  static TComPtr<T> Activate(IMMDevice* d, TActivateKind kind) {
    TComPtr<IUnknown> u;
    TComPtr<T> t;
    EXPECT_EQ(d->Activate(kind, CLSCTX_ALL, u.Put()), S_OK);
    EXPECT_EQ(QueryInterface(u.Get(), t.Put()), S_OK);
    return t;
  }
  // Takes a new enumerator on each call, so the names are those of the sessions there now, in the
  // enumerator's order. Use it only while the manager's device exists: once the device is removed,
  // GetSessionEnumerator fails.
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
  // The default is set before the streams are added, because a stream given no device goes to the
  // default: "on b" names none and is found on b below.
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
  // Indexes start at 0, so with two devices 2 is the first one out of range. The last result is
  // read straight after, before another call can come between.
  EXPECT_EQ(all->Item(2, second.Put()), E_INVALIDARG);
  EXPECT_EQ(GetLastResult(), E_INVALIDARG);

  TComPtr<IMMDevice> def = layer.Default();
  ASSERT_TRUE(def);
  auto sessions = TLayer::Activate<IAudioSessionManager2>(def.Get(), TActivateKind::SessionManager2);
  EXPECT_EQ(TLayer::SessionNames(sessions.Get()), std::vector<std::string>{"on b"});

  TEventLog log;
  auto watcher = MakeObject<TNewStreams>(log);
  // Registered when "on b" already exists, so the log holds only what is created later.
  ASSERT_EQ(sessions->RegisterSessionNotification(watcher.Get()), S_OK);
  sim->AddStream(TSimBackend::TNewStream().WithName("new on b"));
  sim->AddStream(TSimBackend::TNewStream().WithName("new on a").WithDevice("a"));
  uint32_t moved = sim->AddStream(TSimBackend::TNewStream().WithName("moves to b").WithDevice("a"));
  // To the manager of b, a stream moved there from a is a new session, so it is reported as
  // created just like an added one.
  sim->MoveStream(moved, "b");
  // Deliveries run on the notifier thread. Without waiting for the queue to empty, the log could
  // be read before its lines are written.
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
  // The temporary pointer lives until the end of the full expression, so the address from Put
  // stays valid during the call. The manager was activated before the removal, and its methods can
  // still be called to report the error.
  EXPECT_EQ(sessions->GetSessionEnumerator(TComPtr<IAudioSessionEnumerator>().Put()), AUDCLNT_E_DEVICE_INVALIDATED);
  // Device a is still present, yet it does not take over as the default when b is removed.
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
  // The count stays at 1 because the default just set is a device the layer knows, so the lookup
  // needs no further question to the server.
  EXPECT_EQ(sim->DefaultQueries(), 1);
}

// The first receiver holds up the notifier thread while the test changes the level again and
// unregisters the second receiver. That leaves a delivery of 0.25 to the second one queued at the
// moment it is unregistered, which is the case under test.
TEST(AudioLayer, DeliveriesRunUnlockedInOrderAndStopAtUnregistration) {
  auto sim = TSimBackend::Create();
  sim->AddDevice("a", "Speakers", 2, 0.5f);
  TLayer layer(*sim);
  auto vol = TLayer::Activate<IAudioEndpointVolume>(layer.Default().Get(), TActivateKind::EndpointVolume);

  std::promise<void> entered, release;
  auto released = release.get_future().share();
  TEventLog log;
  // Read and written only inside the receiver, which runs on the one notifier thread, so it needs
  // no lock. It also keeps entered from being set twice, which would throw std::future_error.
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
  // Waits until the first delivery has read the level and logged it. If 0.75 were set sooner, the
  // getter could already return it and the first line would read "blocker 0.25 0.75 1".
  entered.get_future().wait();
  ASSERT_EQ(vol->SetMasterVolumeLevelScalar(0.75f), S_OK);
  ASSERT_EQ(vol->UnregisterControlChangeNotify(late.Get()), S_OK);  // does not wait for the delivery
  release.set_value();
  sim->Flush();
  // Each line gives the level delivered, the level the getter returned and 1 for the notifier
  // thread. No "late" line appears: neither the 0.25 that was queued nor the 0.75 reaches the
  // unregistered receiver.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"blocker 0.25 0.25 1", "blocker 0.75 0.75 1"}));
  EXPECT_EQ(vol->UnregisterControlChangeNotify(late.Get()), E_NOTFOUND);
  EXPECT_EQ(vol->SetMasterVolumeLevelScalar(-0.1f), E_INVALIDARG);
}

// Turns session events into lines of text, so that a test can compare their content and order at
// once. States and reasons are logged as their enum numbers. Channel and grouping changes are
// accepted without a line, so expected logs need not account for them.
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

// Two interfaces of the same session, both queried from one control.
struct TSessionOf {
  TComPtr<IAudioSessionControl2> control;
  TComPtr<ISimpleAudioVolume> volume;
};

// Keeps the enumerator's order, so an index here matches the same index in SessionNames.
std::vector<TSessionOf> SessionsOf(IAudioSessionManager2* m) {
  TComPtr<IAudioSessionEnumerator> e;
  int n = 0;
  EXPECT_EQ(m->GetSessionEnumerator(e.Put()), S_OK);
  e->GetCount(&n);
  // A negative count is raised to 0 before the cast, since as a size_t it would become a huge
  // size.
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
  // Every stream built here shares the client and the process id. The client is what joins them:
  // the last stream below has the same process id but its own connection, and forms its own
  // session.
  auto stream = [&] { return TSimBackend::TNewStream().WithClient(client).WithPid(77); };
  const uint32_t first = sim->AddStream(stream().WithName("Browser").WithLevel(0.5f));
  const uint32_t second = sim->AddStream(stream().WithName("Browser tab").WithLevel(0.8f).WithPlaying(false));
  sim->AddStream(stream().WithEventSounds(true).WithName("Clicks"));
  sim->AddStream(TSimBackend::TNewStream().WithPid(77).WithName("Browser"));  // another connection
  TLayer layer(*sim);
  auto manager = TLayer::Activate<IAudioSessionManager2>(layer.Default().Get(), TActivateKind::SessionManager2);
  // Four streams make three sessions: the two plain ones of the client join under the first one's
  // name, while the event sound and the other connection stand alone.
  EXPECT_EQ(TLayer::SessionNames(manager.Get()), (std::vector<std::string>{"Browser", "Clicks", "Browser"}));
  std::vector<TSessionOf> sessions = SessionsOf(manager.Get());
  // A reference into the vector, so sessions must not grow or shrink while s is in use.
  TSessionOf& s = sessions[0];
  std::string a, b;
  s.control->GetSessionInstanceIdentifier(&a);
  sessions[2].control->GetSessionInstanceIdentifier(&b);
  EXPECT_NE(a, b) << "two connections of one program are two sessions";

  float level = 0;
  BOOL mute = 0;
  AudioSessionState state;
  s.volume->GetMasterVolume(&level);
  // The level comes from the second stream, 0.8 against 0.5, although that stream is not playing.
  EXPECT_FLOAT_EQ(level, 0.8f);
  TEventLog log;
  auto events = MakeObject<TSessionLog>(log);
  ASSERT_EQ(s.control->RegisterAudioSessionNotification(events.Get()), S_OK);

  // A stream's level is the mean of its channels, here (0.2 + 0.6) / 2 = 0.4. The session stays at
  // 0.8, so no volume line is logged.
  sim->SetStreamChannels(first, {0.2f, 0.6f});  // the other is louder: nothing changes
  ASSERT_EQ(s.volume->SetMasterVolume(0.3f, nullptr), S_OK);
  // Rounding to whole thousandths lets the channels be compared exactly, without float error.
  auto channels = [&](uint32_t i) {  // in thousandths, rounded
    TStreamInfo info;
    EXPECT_TRUE(sim->PeekStream(i, info));
    std::vector<long> out;
    for (float c : info.channels) out.push_back(std::lround(c * 1000));
    return out;
  };
  // The stream's mean goes from 0.4 to 0.3, a factor of 0.75, so 0.2 becomes 0.15 and 0.6 becomes
  // 0.45. One channel may therefore end above the level that was set.
  EXPECT_EQ(channels(first), (std::vector<long>{150, 450})) << "the balance is kept";
  EXPECT_EQ(channels(second), (std::vector<long>{300, 300}));
  ASSERT_EQ(s.volume->SetMute(1, nullptr), S_OK);
  s.volume->GetMute(&mute);
  EXPECT_EQ(mute, 1);
  sim->SetStreamMute(second, false);  // muted only while every stream is
  sim->Flush();
  s.volume->GetMute(&mute);
  EXPECT_EQ(mute, 0);

  // The second stream was added as not playing, so stopping the first leaves none that plays and
  // the session turns inactive.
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
  // Device a still exists, but the expired session has no stream left to write to and answers with
  // the same error as a removed device.
  EXPECT_EQ(s.volume->SetMasterVolume(0.5f, nullptr), AUDCLNT_E_DEVICE_INVALIDATED);
  // A volume line holds the level and then the mute flag; states are 0 inactive, 1 active and 2
  // expired. The write that reached two streams gives a single line, and the name line comes from
  // ending the first stream.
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
  // Removing the default output gives two notices in this order: "removed b", then "default -" for
  // no default.
  sim->RemoveDevice("b");
  TComPtr<IMMDevice> none;
  EXPECT_EQ(layer.en->GetDefaultAudioEndpoint(eRender, eMultimedia, none.Put()), E_NOTFOUND);
  // The server's default still names b, so adding a device under that id restores the default
  // without another SetDefault. The log shows "added b" followed by "default b".
  sim->AddDevice("b", "Headphones again");  // made anew under the name the server's default has
  sim->Flush();
  std::string id;
  ASSERT_TRUE(layer.Default());
  layer.Default()->GetId(&id);
  EXPECT_EQ(id, "b");
  sim->AddDevice("c", "Dock");
  sim->SetDefault("c");
  // An input is an endpoint of the other flow, with a default of its own.
  sim->AddInputDevice("mic", "Microphone");
  sim->Flush();
  // The outputs are a, b and c, the only input is mic, and eAll counts both flows: 3 + 1 = 4.
  for (auto [flow, count] : {std::pair{eRender, 3u}, {eCapture, 1u}, {eAll, 4u}}) {
    TComPtr<IMMDeviceCollection> list;
    uint32_t n = 0;
    ASSERT_EQ(layer.en->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, list.Put()), S_OK);
    list->GetCount(&n);
    EXPECT_EQ(n, count) << flow;
  }
  TComPtr<IMMDevice> input;
  ASSERT_EQ(layer.en->GetDefaultAudioEndpoint(eCapture, eMultimedia, input.Put()), S_OK);
  input->GetId(&id);
  EXPECT_EQ(id, "mic");
  ASSERT_EQ(layer.en->GetDefaultAudioEndpoint(eRender, eMultimedia, input.Put()), S_OK);
  input->GetId(&id);
  EXPECT_EQ(id, "c");
  // Only outputs are described here; the microphone is missing from the list although it is
  // present.
  EXPECT_EQ(sim->DeviceDescriptions(), (std::vector<std::string>{"Speakers", "Headphones again", "Dock"}));
  sim->Shutdown();
  sim->Flush();
  // The input became the default of its own flow merely by being added. At shutdown all devices
  // are removed first, outputs before the input, and only then are both defaults reported as gone.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"added b", "default b", "removed b", "default -", "added b",
                                                   "default b", "added c", "default c", "added mic",
                                                   "default input mic", "removed a", "removed b", "removed c",
                                                   "removed mic", "default -", "default input -"}));
  EXPECT_EQ(layer.en->UnregisterEndpointNotificationCallback(client.Get()), S_OK);
  EXPECT_EQ(layer.en->UnregisterEndpointNotificationCallback(client.Get()), E_NOTFOUND);
}

// Where sound goes: the default of each flow chosen, and a program's session moved whole to
// another output, where its streams make a new session; a device's kind in its properties. A
// server that lets no program choose says so and changes nothing.
TEST(AudioLayer, ChoosingDefaultsAndMovingSessions) {
  auto sim = TSimBackend::Create();
  sim->AddDevice("a", "Speakers");
  sim->AddDevice("b", "Headphones");
  sim->SetDeviceKind("b", Headphones, "usb");
  sim->AddInputDevice("mic", "Microphone");
  const uint32_t client = sim->NewClient();
  // No default has been set, so these streams land on a, the first output added. The two "Music"
  // streams share a client and form one session.
  const uint32_t first = sim->AddStream(TSimBackend::TNewStream().WithClient(client).WithName("Music").WithLevel(0.5f));
  const uint32_t second = sim->AddStream(TSimBackend::TNewStream().WithClient(client).WithName("Music"));
  const uint32_t other = sim->AddStream(TSimBackend::TNewStream().WithName("Call"));
  TLayer layer(*sim);

  TComPtr<IAudioEndpointRouting> routing;
  // Routing is another interface of the enumerator object itself, so it is queried from there and
  // not activated on a device.
  ASSERT_EQ(QueryInterface(static_cast<IUnknown*>(layer.en.Get()), routing.Put()), S_OK);
  EXPECT_TRUE(routing->Supported());
  EXPECT_EQ(routing->SetDefaultEndpoint("mic", eRender), E_NOTFOUND) << "an input is no output";
  EXPECT_EQ(routing->SetDefaultEndpoint("nothing", eRender), E_NOTFOUND);
  // This changes only the default. The streams already playing on a stay there, as the session
  // count on the speakers shows further down.
  ASSERT_EQ(routing->SetDefaultEndpoint("b", eRender), S_OK);
  std::string id;
  layer.Default()->GetId(&id);
  EXPECT_EQ(id, "b");
  TComPtr<IPropertyStore> props;
  ASSERT_EQ(layer.Default()->OpenPropertyStore(STGM_READ, props.Put()), S_OK);
  std::string formFactor, bus;
  props->GetValue(PKEY_AudioEndpoint_FormFactor, &formFactor);
  props->GetValue(PKEY_Device_EnumeratorName, &bus);
  EXPECT_EQ(formFactor, std::to_string(Headphones));
  EXPECT_EQ(bus, "usb");

  TComPtr<IMMDeviceCollection> outputs;
  TComPtr<IMMDevice> speakers;
  layer.en->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, outputs.Put());
  outputs->Item(0, speakers.Put());
  auto onSpeakers = TLayer::Activate<IAudioSessionManager2>(speakers.Get(), TActivateKind::SessionManager2);
  auto onHeadphones = TLayer::Activate<IAudioSessionManager2>(layer.Default().Get(), TActivateKind::SessionManager2);
  std::vector<TSessionOf> sessions = SessionsOf(onSpeakers.Get());
  ASSERT_EQ(sessions.size(), 2u);
  TComPtr<IAudioSessionRouting> music;
  ASSERT_EQ(QueryInterface(static_cast<IUnknown*>(sessions[0].control.Get()), music.Put()), S_OK);
  music->GetEndpointId(&id);
  EXPECT_EQ(id, "a");
  // Refused because mic is an input; the session stays where it is, so the move that follows
  // starts from a.
  EXPECT_EQ(music->MoveToEndpoint("mic"), E_NOTFOUND);
  ASSERT_EQ(music->MoveToEndpoint("b"), S_OK);
  for (uint32_t stream : {first, second}) {
    TStreamInfo s;
    ASSERT_TRUE(sim->PeekStream(stream, s));
    EXPECT_EQ(s.device, "b") << "every stream of the session moves";
  }
  TStreamInfo call;
  sim->PeekStream(other, call);
  EXPECT_EQ(call.device, "a");
  AudioSessionState state;
  // The control taken before the move still stands for the session on a. It does not follow its
  // streams to b but expires, and the streams show up there as a new session.
  sessions[0].control->GetState(&state);
  EXPECT_EQ(state, AudioSessionStateExpired);
  EXPECT_EQ(TLayer::SessionNames(onSpeakers.Get()), std::vector<std::string>{"Call"});
  // Both moved streams join again into one session on b, so the name appears once.
  EXPECT_EQ(TLayer::SessionNames(onHeadphones.Get()), std::vector<std::string>{"Music"});

  sim->SetCanRoute(false);
  EXPECT_FALSE(routing->Supported());
  // The device a is a known output, so the error tells that routing is not available rather than
  // that the device was not found.
  EXPECT_EQ(routing->SetDefaultEndpoint("a", eRender), E_NOTIMPL);
  EXPECT_EQ(music->MoveToEndpoint("a"), E_NOTIMPL);
  layer.Default()->GetId(&id);
  EXPECT_EQ(id, "b");
}

}  // namespace
