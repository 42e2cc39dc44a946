// The two audio managers on the simulated backend.
#include "audio/mastervolume.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "audio/event_log.h"
#include "audio/sim/simbackend.h"
#include "platform/sys/oserror.h"
#include "platform/sys/process.h"

using namespace vexo;
using audio::TSimBackend;
using testaudio::Line;
using testaudio::TEventLog;

namespace {

// Each test gets a simulated backend installed as the process-wide one, so the managers reach it
// through the same global entry points as usual, while the test changes the simulated system
// directly through sim. Handlers capture the fixture and write to log, so no delivery may still be
// running when the fixture goes.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = TSimBackend::Create();
    // The first device added serves as the default output without a SetDefault call. Its two
    // channels at 0.5 are the starting state that the expected log lines below are worked out
    // from.
    sim->AddDevice("speakers", "Speakers", 2, 0.5f);
    audio::SetAudioBackend(sim);
  }
  void TearDown() override {
    // Deliveries are asynchronous. Flushing first lets the pending ones finish while log still
    // exists; only then is the global backend dropped.
    sim->Flush();
    audio::SetAudioBackend(nullptr);
  }
  // A system manager that logs its two events.
  TSystemAudioManager* LoggedSystem() {
    // The caller owns the result and gives it back with Free, not delete, because a running
    // delivery can keep the manager alive for longer.
    auto* m = new TSystemAudioManager();
    m->SetOnChannelsChange([this](TSystemAudioManager*, int n) { log.Add(Line("channels", n)); });
    // Line streams its values with the default precision, so 0.25f becomes "0.25" and the mute
    // flag 0 or 1. The expected strings in the tests depend on this format.
    m->SetOnVolumeChange([this](TSystemAudioManager*, float v, bool mute) { log.Add(Line("volume", v, mute)); });
    return m;
  }
  std::shared_ptr<TSimBackend> sim;
  TEventLog log;
};

TEST_F(ManagerTest, SystemManagerReadsWritesAndHearsItsOwnChanges) {
  TSystemAudioManager* m = LoggedSystem();
  ASSERT_TRUE(m->HasEndpoint());
  EXPECT_FLOAT_EQ(m->Volume(), 0.5f);
  EXPECT_FALSE(m->Mute());
  EXPECT_EQ(m->Channels(), 2u);
  ASSERT_TRUE(m->RegisterEventNotifier());

  // Each setter's change comes back as a notification, so three calls give three lines. The step
  // up adds 0.02, from 0.25 to 0.27, and leaves the mute on, hence the final 1.
  m->SetVolume(0.25f);
  EXPECT_FLOAT_EQ(m->Volume(), 0.25f);  // a getter right after the setter sees the change
  m->SetMute(true);
  m->VolumeUp();
  // Getters see a change at once, but the log is filled by deliveries, so it may be compared only
  // after a flush.
  sim->Flush();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"volume 0.25 0", "volume 0.25 1", "volume 0.27 1"}));
  m->VolumeDown();
  // The argument is in decibels: -60 * log10(2) is about -18.06 dB. On the cubic curve the level
  // is 10^(dB/60), which gives 10^(-log10(2)) = 0.5. The VolumeDown before it has no effect on the
  // result, as this sets an absolute level.
  m->SetVolumeNonScalar(-60.0f * std::log10(2.0f));  // half the level on the cubic curve
  EXPECT_NEAR(m->Volume(), 0.5f, 1e-5);
  EXPECT_NEAR(m->VolumeNonScalar(), 0.5f, 1e-5);
  m->Free();
}

// What one notification fires, after the state the manager last saw.
TEST_F(ManagerTest, SystemManagerFiresOnlyForRealChanges) {
  // Volume means the average of the channels, so 0.4 and 0.6 still give 0.5 and fire nothing. When
  // both the channel count and the volume change, the channels event comes first.
  struct TCase {
    const char* what;
    std::function<void(TSimBackend&)> change;
    std::vector<std::string> fired;
  } cases[] = {
      {"one channel changes, the average stays", [](TSimBackend& s) { s.SetDeviceChannels("speakers", {0.4f, 0.6f}); },
       {}},
      {"mute toggles", [](TSimBackend& s) { s.SetDeviceMute("speakers", true); }, {"volume 0.5 1"}},
      {"channel count and volume change", [](TSimBackend& s) { s.SetDeviceChannels("speakers", {0.3f, 0.3f, 0.3f}); },
       {"channels 3", "volume 0.3 0"}},
      {"a NaN volume always counts as a change",
       [](TSimBackend& s) {
         // NaN compares unequal even to itself, so the second, identical write is seen as another
         // change and fires again.
         s.SetDeviceChannels("speakers", {NAN, NAN});
         s.SetDeviceChannels("speakers", {NAN, NAN});
       },
       {"volume nan 0", "volume nan 0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is reset while no manager is registered, so the reset itself logs nothing and
    // every case starts from 0.5, unmuted, with two channels.
    sim->SetDeviceChannels("speakers", {0.5f, 0.5f});
    sim->SetDeviceMute("speakers", false);
    TSystemAudioManager* m = LoggedSystem();
    ASSERT_TRUE(m->RegisterEventNotifier());
    c.change(*sim);
    sim->Flush();
    EXPECT_EQ(log.Lines(), c.fired);
    // The manager is freed before the log is cleared, so the next case's reset has no listener and
    // starts with an empty log.
    m->Free();
    log.Clear();
  }
}

TEST_F(ManagerTest, RegisteringTakesAFreshSnapshot) {
  TSystemAudioManager* m = LoggedSystem();
  // The manager already exists with 0.5 and unmuted as the state at its creation. If registration
  // kept that old state, the later notification would look like a change to 0.8 and muted, and
  // would fire.
  sim->SetDeviceChannels("speakers", {0.8f, 0.8f});  // before registration: nobody hears this
  sim->SetDeviceMute("speakers", true);
  ASSERT_TRUE(m->RegisterEventNotifier());
  // The average of 0.6 and 1.0 is 0.8, equal to the level at registration, so only the balance
  // differs.
  sim->SetDeviceChannels("speakers", {0.6f, 1.0f});  // same average and mute as at registration
  sim->Flush();
  EXPECT_TRUE(log.Lines().empty());
  m->Free();
}

// Changes race the registration; whatever interleaving happened, the manager ends up with the real
// state, so a change that keeps volume, mute and channel count fires nothing.
TEST_F(ManagerTest, NotificationRacingRegistrationLeavesNoTornSnapshot) {
  for (int round = 0; round < 30; ++round) {
    std::atomic<bool> stop{false};
    std::thread other([&] {
      // The writer makes at least 200 rounds and goes on until stop is set, so it is still able to
      // write throughout the registration, however late that happens.
      for (int i = 0; i < 200 || !stop; ++i) {
        // Both channels get the same value, so the level left at the end is exactly 0.2f or 0.6f
        // and can be compared with == below.
        sim->SetDeviceChannels("speakers", {i % 2 ? 0.2f : 0.6f, i % 2 ? 0.2f : 0.6f});
        sim->SetDeviceMute("speakers", i % 3 == 0);
      }
    });
    TSystemAudioManager* m = LoggedSystem();
    ASSERT_TRUE(m->RegisterEventNotifier());
    stop = true;
    other.join();
    // Only after the join and the flush has the manager received the last change. The events of
    // the race itself vary from run to run and are thrown away.
    sim->Flush();
    log.Clear();
    float level = m->Volume();
    // Unequal channels with the same average: only the balance changes.
    std::vector<float> balance = level == 0.2f ? std::vector<float>{0.1f, 0.3f} : std::vector<float>{0.4f, 0.8f};
    // The averages must match to the last bit: 0.1 and 0.3 for 0.2, 0.4 and 0.8 for 0.6. A
    // rounding difference would be a real volume change and make the test fail for the wrong
    // reason.
    ASSERT_EQ(audio::MasterLevel(balance), level);
    sim->SetDeviceChannels("speakers", balance);
    sim->Flush();
    EXPECT_TRUE(log.Lines().empty()) << "round " << round << ": " << (log.Lines().empty() ? "" : log.Lines()[0]);
    m->Free();
  }
}

TEST_F(ManagerTest, NoOutputDeviceFailsCleanly) {
  auto empty = TSimBackend::Create();
  // Replaces the fixture's backend with one that has no devices. The manager must be created after
  // this, or it would find the speakers.
  audio::SetAudioBackend(empty);
  TSystemAudioManager* m = LoggedSystem();
  EXPECT_FALSE(m->HasEndpoint());
  // Methods that return bool report the missing device as false, whereas getters and setters have
  // no such result and raise the error instead.
  EXPECT_FALSE(m->RegisterEventNotifier());
  EXPECT_THROW(m->Volume(), sys::EOSError);
  EXPECT_THROW(m->SetMute(true), sys::EOSError);
  EXPECT_EQ(GetDefaultOutputIndex(), -1);
  std::vector<std::string> names;
  GetOutputDeviceNames(names);
  EXPECT_TRUE(names.empty());
  m->Free();
  // CreateApp returns an object even when it finds no session, so the caller checks Connected and
  // still has to free it.
  TAppAudioManager* app = TAppAudioManager::CreateApp();
  EXPECT_FALSE(app->Connected());
  app->Free();
}

TEST_F(ManagerTest, DeviceNamesAndDefaultIndex) {
  // The two leading spaces count towards the 31 characters, which leaves 29 of the text: the cut
  // falls after the "g" of "graphics", and trimming comes second. Trimming first would keep two
  // characters more.
  sim->AddDevice("hdmi", "  HDMI / DisplayPort 2 of the graphics card  ");
  std::vector<std::string> names{"kept"};
  GetOutputDeviceNames(names);
  // Appended; cut to the 31 characters of the name field, then trimmed.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "Speakers", "HDMI / DisplayPort 2 of the g"}));
  EXPECT_EQ(GetDefaultOutputIndex(), 0);
  // The index follows the order in which the devices were added, the same order as the names. An
  // id that matches no device gives -1.
  sim->SetDefault("hdmi");
  EXPECT_EQ(GetDefaultOutputIndex(), 1);
  sim->SetDefault("gone");
  EXPECT_EQ(GetDefaultOutputIndex(), -1);
}

TEST_F(ManagerTest, FailedCallsRaiseTheOsErrorWithCodeAndText) {
  TSystemAudioManager* m = LoggedSystem();
  // The write fails with a known code, so the exception's code and its text can both be checked
  // against it.
  sim->FailWrites(audio::E_FAIL);
  try {
    m->SetVolume(0.3f);
    FAIL() << "no exception";
  } catch (const sys::EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), audio::E_FAIL);
    EXPECT_NE(std::string(e.what()).find("Unspecified error"), std::string::npos) << e.what();
  }
  EXPECT_THROW(m->SetVolume(1.5f), sys::EOSError);  // out of range, refused by the layer
  m->Free();
}

// A delivery may be waiting for the thread that frees the manager (the window thread, in the
// mixer): unregistering must not wait for it, and the manager must outlive it.
TEST_F(ManagerTest, FreeingWhileADeliveryWaitsNeitherBlocksNorFreesTooEarly) {
  // The first promise tells the test that the handler is running, the second holds the handler
  // there until the test lets it go.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  // A probe for the manager's lifetime: the handler captures it by value, so its use count shows
  // how many copies of the handler still exist.
  auto alive = std::make_shared<int>(0);
  TSystemAudioManager* m = new TSystemAudioManager();
  m->SetOnVolumeChange([&, alive, released](TSystemAudioManager* sender, float, bool) {
    // A promise can be set only once, so the handler must run exactly once; the test therefore
    // makes a single change.
    entered.set_value();
    released.wait();
    sender->SetOnChannelsChange(nullptr);  // touches the manager after it was freed by the other thread
  });
  ASSERT_TRUE(m->RegisterEventNotifier());
  sim->SetDeviceMute("speakers", true);
  entered.get_future().wait();
  // The handler is released only further down, so a Free that waited for the delivery would hang
  // here for good.
  m->Free();  // returns although the delivery is still inside the handler
  // Held by this test, by the manager's handler and by the running delivery's copy of it.
  EXPECT_EQ(alive.use_count(), 3) << "the manager went while its delivery ran";
  release.set_value();
  // Once the flush returns the delivery is over. Its copy of the handler and the manager's own are
  // gone, which leaves only the test's reference.
  sim->Flush();
  EXPECT_EQ(alive.use_count(), 1) << "the manager was not deleted after its delivery";
}

TEST_F(ManagerTest, ServerShutdownDisconnectsSessionsAndFailsCalls) {
  uint32_t idx = sim->AddStream(TSimBackend::TNewStream().WithPid(42).WithName("Player"));
  (void)idx;
  TSystemAudioManager* out = LoggedSystem();
  ASSERT_TRUE(out->RegisterEventNotifier());
  TComPtr<IAudioSessionControl2> ctl;
  // The predicate accepts whatever session it is offered, which is enough with a single stream.
  ASSERT_TRUE(FindAudioSession(ctl, [](IAudioSessionControl2*) { return true; }));
  auto* app = new TAppAudioManager();
  // The order matters: the volume controller is taken from the session control, so the control has
  // to be set first.
  app->SetSessionControl2(ctl);
  ASSERT_TRUE(app->LoadVolumeController());
  app->SetOnDisconnectChange([this](TAppAudioManager*, AudioSessionDisconnectReason r) { log.Add(Line("disc", r)); });
  ASSERT_TRUE(app->RegisterEventNotifier());
  sim->Shutdown();
  // Waits for the line itself, up to the log's timeout of five seconds. From then on both managers
  // raise errors, yet both can still be freed.
  EXPECT_TRUE(log.WaitForLine(Line("disc", audio::DisconnectReasonServerShutdown)));
  EXPECT_THROW(out->Volume(), sys::EOSError);
  EXPECT_THROW(app->SetVolume(0.5f), sys::EOSError);
  EXPECT_THROW(app->DisplayName(), sys::EOSError);
  out->Free();
  app->Free();
}

// ---- sessions ----

class SessionTest : public ManagerTest {
 protected:
  // A manager adopting the session at position i, as the mixer does.
  TAppAudioManager* Adopt(int i) {
    // Walks the device layer from the enumerator through the default device and its session
    // manager to one session. The checks are EXPECT because ASSERT needs a function returning
    // void. The caller frees the manager.
    TComPtr<audio::IMMDeviceEnumerator> en;
    TComPtr<audio::IMMDevice> dev;
    TComPtr<audio::IUnknown> made;
    TComPtr<audio::IAudioSessionManager2> mgr;
    TComPtr<audio::IAudioSessionEnumerator> list;
    TComPtr<audio::IAudioSessionControl> ctl;
    TComPtr<IAudioSessionControl2> ctl2;
    EXPECT_EQ(audio::CreateDeviceEnumerator(audio::CLSCTX_ALL, en.Put()), audio::S_OK);
    EXPECT_EQ(en->GetDefaultAudioEndpoint(audio::eRender, audio::eMultimedia, dev.Put()), audio::S_OK);
    EXPECT_EQ(dev->Activate(audio::TActivateKind::SessionManager2, 0, made.Put()), audio::S_OK);
    EXPECT_EQ(audio::QueryInterface(made.Get(), mgr.Put()), audio::S_OK);
    EXPECT_EQ(mgr->GetSessionEnumerator(list.Put()), audio::S_OK);
    EXPECT_EQ(list->GetSession(i, ctl.Put()), audio::S_OK);
    EXPECT_EQ(audio::QueryInterface(ctl.Get(), ctl2.Put()), audio::S_OK);
    auto* m = new TAppAudioManager();
    m->SetSessionControl2(ctl2);
    EXPECT_TRUE(m->LoadVolumeController());
    return m;
  }
  void LogAll(TAppAudioManager* m) {
    m->SetOnNotifyChange([this](TAppAudioManager*, TAudioNotifyKind k) { log.Add(Line("kind", int(k))); });
    m->SetOnDisplayNameChange([this](TAppAudioManager*, const std::string& s) { log.Add(Line("name", s)); });
    m->SetOnIconChange([this](TAppAudioManager*, const std::string& s) { log.Add(Line("icon", s)); });
    m->SetOnVolumeChange([this](TAppAudioManager*, float v, bool mute) { log.Add(Line("volume", v, mute)); });
    m->SetOnChannelVolumeChange(
        [this](TAppAudioManager*, int n, float first, int changed) { log.Add(Line("channel", n, first, changed)); });
    // Only the first byte of the grouping parameter is logged, and -1 stands for a null pointer.
    m->SetOnGroupingChanged([this](TAppAudioManager*, const audio::TGroupingParam* p) {
      log.Add(Line("grouping", p ? int(p->bytes[0]) : -1));
    });
    m->SetOnStateChanged([this](TAppAudioManager*, AudioSessionState s) { log.Add(Line("state", int(s))); });
    m->SetOnDisconnectChange(
        [this](TAppAudioManager*, AudioSessionDisconnectReason r) { log.Add(Line("disc", int(r))); });
  }
};

TEST_F(SessionTest, PropertiesAndTheProgramsOwnChangesComeBackAsEvents) {
  sim->AddStream(TSimBackend::TNewStream().WithPid(77).WithName("Player").WithIconPath("/icons/player.png").WithLevel(0.8f));
  TAppAudioManager* m = Adopt(0);
  EXPECT_EQ(m->DisplayName(), "Player");
  EXPECT_EQ(m->IconPath(), "/icons/player.png");
  EXPECT_EQ(m->ProcessID(), 77u);
  EXPECT_EQ(m->State(), audio::AudioSessionStateActive);
  EXPECT_FLOAT_EQ(m->Volume(), 0.8f);
  EXPECT_FALSE(m->SessionIdentifier().empty());
  LogAll(m);
  ASSERT_TRUE(m->RegisterEventNotifier());
  m->SetVolume(0.25f);
  m->SetMute(true);
  m->SetDisplayName("Renamed");
  sim->Flush();
  // SetVolume gives two notifications, the volume and then the channels, where -1 means that no
  // single channel is the changed one. SetMute leaves the levels alone and gives only the first.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"kind 2", "volume 0.25 0", "kind 3", "channel 2 0.25 -1",
                                                    "kind 2", "volume 0.25 1", "kind 0", "name Renamed"}));
  EXPECT_TRUE(m->UnRegisterEventNotifier());
  EXPECT_FALSE(m->UnRegisterEventNotifier());  // refused: no longer registered
  // The change still happens, but the log must stay at the eight lines counted above.
  m->SetVolume(0.5f);
  sim->Flush();
  EXPECT_EQ(log.Lines().size(), 8u) << "an event after unregistering";
  m->Free();
}

TEST_F(SessionTest, ChangesFromElsewhereReachTheirEvents) {
  uint32_t s = sim->AddStream(TSimBackend::TNewStream().WithPid(5).WithName("A").WithLevel(0.5f));
  TAppAudioManager* m = Adopt(0);
  LogAll(m);
  ASSERT_TRUE(m->RegisterEventNotifier());
  // The cases build on each other and can't be reordered. From 0.5 and 0.5, the right channel at
  // 0.3 averages 0.4 with changed index 1; then the left at 0.7 averages 0.5 with index 0. The
  // value logged for the channels is always that of the first one.
  struct TCase {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> fired;
  } cases[] = {
      {"right channel only", [&] { sim->SetStreamChannels(s, {0.5f, 0.3f}); },
       {"kind 2", "volume 0.4 0", "kind 3", "channel 2 0.5 1"}},
      {"left channel only", [&] { sim->SetStreamChannels(s, {0.7f, 0.3f}); },
       {"kind 2", "volume 0.5 0", "kind 3", "channel 2 0.7 0"}},
      {"icon", [&] { sim->SetStreamIcon(s, "/x.png"); }, {"kind 1", "icon /x.png"}},
      {"paused", [&] { sim->SetStreamPlaying(s, false); }, {"kind 5", "state 0"}},
      {"playing again", [&] { sim->SetStreamPlaying(s, true); }, {"kind 5", "state 1"}},
      {"moved to another device", [&] {
         // The session belongs to its device, so moving the stream ends this one with state 2,
         // expired. That is why this case comes last.
         sim->AddDevice("usb", "USB");
         sim->MoveStream(s, "usb");
       },
       {"kind 5", "state 2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    c.change();
    sim->Flush();
    EXPECT_EQ(log.Lines(), c.fired);
  }
  // Expired: values stay readable, changes are refused.
  EXPECT_EQ(m->State(), audio::AudioSessionStateExpired);
  EXPECT_EQ(m->DisplayName(), "A");
  EXPECT_THROW(m->SetVolume(0.1f), sys::EOSError);
  m->Free();
}

// The receiver calls the manager's events in the order of the table: the kind first, then the
// specific event with its arguments; unassigned events are skipped.
TEST_F(SessionTest, EveryReceiverMethodDispatchesItsKindThenItsEvent) {
  auto* m = new TAppAudioManager();
  LogAll(m);
  auto events = audio::MakeObject<TAudioSessionEvents>();
  // Links the receiver to the manager without a session or a registration, so its methods can be
  // called directly and synchronously, with no flush before reading the log.
  events->Link.Attach(m);
  float channels[3] = {0.1f, 0.2f, 0.3f};
  audio::TGroupingParam g;
  g.bytes[0] = 9;
  EXPECT_EQ(events->OnDisplayNameChanged("N", nullptr), audio::S_OK);
  EXPECT_EQ(events->OnIconPathChanged("I", nullptr), audio::S_OK);
  EXPECT_EQ(events->OnSimpleVolumeChanged(0.5f, 1, nullptr), audio::S_OK);
  // Three channels with index 2 changed: the log shows the count, the first channel's 0.1 and the
  // index, "channel 3 0.1 2".
  EXPECT_EQ(events->OnChannelVolumeChanged(3, channels, 2, nullptr), audio::S_OK);
  EXPECT_EQ(events->OnGroupingParamChanged(&g, nullptr), audio::S_OK);
  EXPECT_EQ(events->OnStateChanged(audio::AudioSessionStateExpired), audio::S_OK);
  EXPECT_EQ(events->OnSessionDisconnected(audio::DisconnectReasonFormatChanged), audio::S_OK);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"kind 0", "name N", "kind 1", "icon I", "kind 2", "volume 0.5 1",
                                                    "kind 3", "channel 3 0.1 2", "kind 4", "grouping 9", "kind 5",
                                                    "state 2", "kind 6", "disc 2"}));
  log.Clear();
  // Without its specific handler the notification still reports its kind, so one line remains
  // instead of two.
  m->SetOnVolumeChange(nullptr);
  events->OnSimpleVolumeChanged(0.1f, 0, nullptr);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"kind 2"}));
  events->Link.Detach(nullptr);
  events->OnSimpleVolumeChanged(0.1f, 0, nullptr);  // detached: reaches nothing
  EXPECT_EQ(log.Lines().size(), 1u);
  m->Free();
}

TEST_F(SessionTest, CreateAppFindsTheProgramsOwnSessionOrTheTestedOne) {
  sim->AddStream(TSimBackend::TNewStream().WithPid(1).WithName("Other"));
  // The only session belongs to another process id, so the default search must not settle for it.
  TAppAudioManager* none = TAppAudioManager::CreateApp();
  EXPECT_FALSE(none->Connected());
  none->Free();

  sim->AddStream(TSimBackend::TNewStream().WithPid(static_cast<uint32_t>(sys::CurrentProcessId())).WithName("Me"));
  TAppAudioManager* own = TAppAudioManager::CreateApp();
  ASSERT_TRUE(own->Connected());
  EXPECT_EQ(own->DisplayName(), "Me");
  own->Free();

  // A predicate takes the place of the process id check: "Other" is found although the program's
  // own session is there too.
  TAppAudioManager* other = TAppAudioManager::CreateApp([](IAudioSessionControl2* c) {
    std::string n;
    return audio::Succeeded(c->GetDisplayName(&n)) && n == "Other";
  });
  ASSERT_TRUE(other->Connected());
  EXPECT_EQ(other->ProcessID(), 1u);
  other->Free();
}

TEST_F(SessionTest, ManagerWithoutSessionRaisesInsteadOfCrashing) {
  auto* m = new TAppAudioManager();
  EXPECT_FALSE(m->LoadVolumeController());
  EXPECT_FALSE(m->RegisterEventNotifier());
  EXPECT_THROW(m->Volume(), sys::EOSError);
  EXPECT_THROW(m->State(), sys::EOSError);
  m->Free();
}

}  // namespace
