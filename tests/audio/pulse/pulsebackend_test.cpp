// The device layer and the managers on a real PulseAudio server of the test's own.
#include "audio/audioservice.h"
#include "audio/pulse/pulsebackend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "audio/event_log.h"
#include "audio/mastervolume.h"
#include "audio/private_pulse.h"
#include "platform/sys/oserror.h"

using namespace vexo;
using testaudio::Line;
using testaudio::TEndpointLog;
using testaudio::TEventLog;
using testpulse::TPrivatePulse;

namespace {

// Polls cond until it holds; false after timeout.
template <class F>
bool Eventually(F cond, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

TEST(PulseProperties, StreamPropertiesMapToSessions) {
  struct TCase {
    std::vector<std::pair<const char*, const char*>> props;
    uint32_t pid;
    std::string name, icon;
  } cases[] = {
      {{{"application.name", "Firefox"}, {"application.process.id", "1234"}}, 1234, "Firefox", ""},
      {{{"application.name", "paplay"}, {"media.role", "event"}}, 0, audio::kSystemSoundsName, ""},
      {{{"application.process.id", "12x"}}, 0, "", ""},
      {{{"application.process.id", "99999999999"}}, 0, "", ""},
      {{{"application.process.id", "-5"}}, 0, "", ""},
      // The first icon key present decides, even when the theme has no such icon.
      {{{"application.icon_name", "app"}, {"window.icon_name", "win"}}, 0, "", "win"},
      {{{"application.icon_name", "app"}, {"media.icon_name", "missing"}}, 0, "", "missing"},
      // Without an application name, what else the stream says of itself (as gst's pipewiresink
      // gives); the media name is what it plays, never its name.
      {{{"node.name", "gst-launch-1.0"}, {"media.name", "gst-launch-1.0"}}, 0, "gst-launch-1.0", ""},
      {{{"application.process.binary", "mpv"}, {"node.name", "audio-out"}}, 0, "mpv", ""},
      {{{"media.name", "Track 1"}}, 0, "", ""},
      {{{"application.name", "paplay"}, {"node.name", "n"}, {"media.role", "event"}}, 0, audio::kSystemSoundsName, ""},
  };
  for (const TCase& c : cases) {
    pa_proplist* p = pa_proplist_new();
    for (auto& [k, v] : c.props) pa_proplist_sets(p, k, v);
    audio::TStreamInfo s = audio::TPulseBackend::StreamFromProperties(3, "sink", 7, p);
    pa_proplist_free(p);
    EXPECT_EQ(s.pid, c.pid);
    EXPECT_EQ(s.displayName, c.name);
    EXPECT_EQ(s.iconPath, c.icon);
    EXPECT_EQ(s.device, "sink");
    EXPECT_EQ(s.client, 7u);
    EXPECT_EQ(s.eventSounds, c.name == audio::kSystemSoundsName);
    const auto media = std::find_if(c.props.begin(), c.props.end(), [](auto& kv) { return kv.first == std::string("media.name"); });
    EXPECT_EQ(s.mediaName, media == c.props.end() ? "" : media->second);
  }
}

// The process id the server knows of a connection (PipeWire's, for its native clients) wins over
// the one a stream claims; PipeWire's PulseAudio server names itself there, which is no client's.
TEST(PulseProperties, TheServersOwnProcessIdOfAConnectionWinsOverTheClaimedOne) {
  struct TCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> client;
    uint32_t peer;
  } cases[] = {
      {"a native client of PipeWire", {{"pipewire.sec.pid", "4321"}, {"application.process.id", "1"}}, 4321},
      {"a client of PipeWire's PulseAudio server",
       {{"pipewire.sec.pid", "777"}, {"client.api", "pipewire-pulse"}, {"application.process.id", "1"}}, 0},
      {"a client of PulseAudio", {{"application.process.id", "1"}}, 0},
      {"an unreadable id", {{"pipewire.sec.pid", "12x"}}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    pa_proplist* client = pa_proplist_new();
    for (auto& [k, v] : c.client) pa_proplist_sets(client, k, v);
    const uint32_t peer = audio::TPulseBackend::PeerPid(client);
    pa_proplist_free(client);
    EXPECT_EQ(peer, c.peer);
    pa_proplist* stream = pa_proplist_new();
    pa_proplist_sets(stream, "application.process.id", "1");  // claimed
    audio::TStreamInfo s = audio::TPulseBackend::StreamFromProperties(3, "sink", 7, stream, nullptr, peer);
    pa_proplist_free(stream);
    EXPECT_EQ(s.pid, c.peer ? c.peer : 1u);
  }
}

// A program's desktop entry fills in what its stream leaves out: the icon when it names none, the
// name when it is only the binary's (what the client library puts there by itself).
TEST(PulseProperties, ProgramsTakeWhatTheirStreamLeavesOutFromTheirDesktopEntry) {
  // As the lookup answers: by id, else by the first command an entry runs.
  auto entry = [](const std::string& id, const std::vector<std::string>& commands) -> sys::TDesktopEntry {
    if (id == "org.example.Player") return {"Example Player", "example-player", ""};
    for (const std::string& c : commands)
      if (c == "paplay") return {"Sound Player", "sound-player", "paplay"};
    return {};
  };
  struct TCase {
    std::vector<std::pair<const char*, const char*>> props;
    std::string name, icon;
  } cases[] = {
      {{{"application.name", "paplay"}, {"application.process.binary", "paplay"}}, "Sound Player", "sound-player"},
      {{{"application.name", "My Tune"}, {"application.process.binary", "paplay"}}, "My Tune", "sound-player"},
      {{{"application.name", "x"}, {"application.process.binary", "x"}, {"application.id", "org.example.Player"}},
       "Example Player", "example-player"},
      {{{"application.name", "paplay"}, {"application.process.binary", "paplay"}, {"application.icon_name", "own"}},
       "Sound Player", "own"},
      {{{"application.name", "paplay"}, {"application.process.binary", "paplay"}, {"media.role", "event"}},
       audio::kSystemSoundsName, ""},
      {{{"application.name", "other"}, {"application.process.binary", "other"}}, "other", ""},
      // paplay is pacat under another name: the stream's name is the command it was started as.
      {{{"application.name", "paplay"}, {"application.process.binary", "pacat"}}, "Sound Player", "sound-player"},
  };
  for (const TCase& c : cases) {
    pa_proplist* p = pa_proplist_new();
    for (auto& [k, v] : c.props) pa_proplist_sets(p, k, v);
    audio::TStreamInfo s = audio::TPulseBackend::StreamFromProperties(3, "sink", 7, p, entry);
    pa_proplist_free(p);
    EXPECT_EQ(s.displayName, c.name);
    EXPECT_EQ(s.iconPath, c.icon);
  }
}

class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testpulse::HaveProgram("pulseaudio") || !testpulse::HaveProgram("pactl"))
      GTEST_SKIP() << "pulseaudio and pactl are needed (scripts/setup installs them)";
    pulse = std::make_unique<TPrivatePulse>();
    ASSERT_TRUE(pulse->Ready()) << "the private server did not start";
    backend = audio::TPulseBackend::Connect(pulse->Server());
    ASSERT_TRUE(backend);
    audio::SetAudioBackend(backend);
  }
  void TearDown() override {
    audio::SetAudioBackend(nullptr);
    backend.reset();
    pulse.reset();
  }
  // The sessions of the default device, as managers (the caller frees them).
  std::vector<TAppAudioManager*> Sessions() {
    std::vector<TAppAudioManager*> out;
    TComPtr<audio::IMMDeviceEnumerator> en;
    TComPtr<audio::IMMDevice> dev;
    TComPtr<audio::IUnknown> made;
    TComPtr<audio::IAudioSessionManager2> mgr;
    TComPtr<audio::IAudioSessionEnumerator> list;
    int n = 0;
    if (audio::Failed(audio::CreateDeviceEnumerator(audio::CLSCTX_ALL, en.Put())) ||
        audio::Failed(en->GetDefaultAudioEndpoint(audio::eRender, audio::eMultimedia, dev.Put())) ||
        audio::Failed(dev->Activate(audio::TActivateKind::SessionManager2, 0, made.Put())) ||
        audio::Failed(audio::QueryInterface(made.Get(), mgr.Put())) ||
        audio::Failed(mgr->GetSessionEnumerator(list.Put())) || audio::Failed(list->GetCount(&n)))
      return out;
    for (int i = 0; i < n; ++i) {
      TComPtr<audio::IAudioSessionControl> c;
      TComPtr<IAudioSessionControl2> c2;
      if (audio::Failed(list->GetSession(i, c.Put())) || audio::Failed(audio::QueryInterface(c.Get(), c2.Put())))
        continue;
      auto* m = new TAppAudioManager();
      m->SetSessionControl2(c2);
      m->LoadVolumeController();
      out.push_back(m);
    }
    return out;
  }
  static void FreeAll(std::vector<TAppAudioManager*>& v) {
    for (auto* m : v) m->Free();
    v.clear();
  }
  size_t SessionCount() {
    auto v = Sessions();
    size_t n = v.size();
    FreeAll(v);
    return n;
  }

  std::unique_ptr<TPrivatePulse> pulse;
  std::shared_ptr<audio::TPulseBackend> backend;
  TEventLog log;
};

TEST_F(PulseTest, OutputVolumeAndMuteAreReadWrittenAndFollowed) {
  auto* m = new TSystemAudioManager();
  ASSERT_TRUE(m->HasEndpoint());
  m->SetOnVolumeChange([this](TSystemAudioManager*, float v, bool mute) {
    log.Add(Line("volume", std::lround(v * 100), mute));
  });
  ASSERT_TRUE(m->RegisterEventNotifier());
  EXPECT_EQ(m->Channels(), 2u);
  EXPECT_FLOAT_EQ(m->Volume(), 1.0f);

  m->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(m->Volume(), 0.5f);
  EXPECT_NE(pulse->Output("pactl get-sink-volume null").find("50%"), std::string::npos);
  EXPECT_TRUE(log.WaitForLine("volume 50 0")) << "the program's own change was not reported";

  ASSERT_EQ(pulse->Run("pactl set-sink-volume null 30%"), 0);
  EXPECT_TRUE(log.WaitForLine("volume 30 0"));
  EXPECT_NEAR(m->Volume(), 0.3f, 0.001);
  ASSERT_EQ(pulse->Run("pactl set-sink-mute null 1"), 0);
  EXPECT_TRUE(log.WaitForLine("volume 30 1"));
  EXPECT_TRUE(m->Mute());
  m->SetMute(false);
  EXPECT_NE(pulse->Output("pactl get-sink-mute null").find("no"), std::string::npos);
  m->Free();
}

TEST_F(PulseTest, ASecondSinkChangesNamesAndTheDefaultIndex) {
  std::vector<std::string> names;
  GetOutputDeviceNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Null Output"});
  EXPECT_EQ(GetDefaultOutputIndex(), 0);
  ASSERT_EQ(pulse->Run("pactl load-module module-null-sink sink_name=second "
                       "\"sink_properties='device.description=\\\"A second output with a very long name\\\"'\""),
            0);
  ASSERT_TRUE(Eventually([] { return audio::waveOutGetNumDevs() == 2; }));
  names.clear();
  GetOutputDeviceNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Null Output", "A second output with a very lon"}));
  ASSERT_EQ(pulse->Run("pactl set-default-sink second"), 0);
  EXPECT_TRUE(Eventually([] { return GetDefaultOutputIndex() == 1; }));
}

// A new default whose own news never arrives is still followed: the streams that chose no output
// move to it, and their moves have the default read again.
TEST_F(PulseTest, ADefaultChangeSeenOnlyInItsStreamsMovesIsFollowed) {
  ASSERT_EQ(pulse->Run("pactl load-module module-null-sink sink_name=second"), 0);
  ASSERT_TRUE(Eventually([] { return audio::waveOutGetNumDevs() == 2; }));
  pid_t player = pulse->Start({"paplay", pulse->Tone(30)});
  ASSERT_GT(player, 0);
  ASSERT_TRUE(Eventually([&] { return SessionCount() == 1; }));
  backend->IgnoreServerEvents();
  ASSERT_EQ(pulse->Run("pactl set-default-sink second"), 0);
  EXPECT_TRUE(Eventually([] { return GetDefaultOutputIndex() == 1; }));
  EXPECT_TRUE(Eventually([&] { return SessionCount() == 1; })) << "the stream's session is not on the new default";
}

// What each kind of device is called by the server: the active port's type or name, then the
// form factor the device states, then what its flow usually is.
TEST(PulseProperties, ADevicesKindComesFromItsPortThenItsFormFactor) {
  struct TCase {
    const char* formFactor;
    const char* port;
    int portType;
    audio::EDataFlow flow;
    audio::EndpointFormFactor kind;
  } cases[] = {
      {nullptr, nullptr, PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eRender, audio::Speakers},
      {nullptr, nullptr, PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eCapture, audio::Microphone},
      {"internal", "analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, audio::eRender, audio::Headphones},
      {nullptr, "analog-output-headphones", PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eRender, audio::Headphones},
      {nullptr, "hdmi-output-0", PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eRender, audio::DigitalAudioDisplayDevice},
      {nullptr, "[Out] HDMI1", PA_DEVICE_PORT_TYPE_HDMI, audio::eRender, audio::DigitalAudioDisplayDevice},
      {nullptr, "iec958-stereo-output", PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eRender, audio::SPDIF},
      {"headset", "headset-output", PA_DEVICE_PORT_TYPE_HEADSET, audio::eRender, audio::Headset},
      {"hands-free", nullptr, PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eCapture, audio::Headset},
      {"headphone", "analog-output", PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eRender, audio::Headphones},
      {"tv", nullptr, PA_DEVICE_PORT_TYPE_UNKNOWN, audio::eRender, audio::DigitalAudioDisplayDevice},
      {"webcam", "analog-input-mic", PA_DEVICE_PORT_TYPE_MIC, audio::eCapture, audio::Microphone},
      {"internal", "analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER, audio::eRender, audio::Speakers},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.formFactor ? c.formFactor : "-") + " " + (c.port ? c.port : "-"));
    pa_proplist* p = pa_proplist_new();
    if (c.formFactor) pa_proplist_sets(p, PA_PROP_DEVICE_FORM_FACTOR, c.formFactor);
    EXPECT_EQ(audio::TPulseBackend::FormFactorOf(p, c.port, c.portType, c.flow), c.kind);
    pa_proplist_free(p);
  }
}

// The level of each of the server's streams of a program, in percent, by its process id.
std::vector<int> StreamPercents(TPrivatePulse& pulse, pid_t pid) {
  std::vector<int> out;
  std::string inputs = pulse.Output("pactl list sink-inputs");
  const std::string key = "application.process.id = \"" + std::to_string(pid) + "\"";
  for (size_t at = inputs.find(key); at != std::string::npos; at = inputs.find(key, at + 1)) {
    size_t start = inputs.rfind("Sink Input #", at);
    size_t vol = inputs.find("Volume:", start);
    size_t pct = inputs.find('%', vol);
    size_t num = inputs.rfind(' ', pct);
    out.push_back(std::atoi(inputs.substr(num + 1, pct - num - 1).c_str()));
  }
  return out;
}

// The inputs are the server's sources but the outputs' monitors; the defaults of both are chosen
// as the desktop's settings choose them, and a program's streams are moved to another output.
TEST_F(PulseTest, InputsDefaultsAndMovingAProgramsStreams) {
  ASSERT_EQ(pulse->Run("pactl load-module module-null-sink sink_name=phones "
                       "\"sink_properties='device.description=Phones device.form_factor=headphone device.bus=usb'\""),
            0);
  ASSERT_EQ(pulse->Run("pactl load-module module-null-source source_name=mic 'description=\"Desk Mic\"'"), 0);
  ASSERT_TRUE(Eventually([] { return GetAudioDevices(audio::eCapture).size() == 1 && GetAudioDevices(audio::eRender).size() == 2; }));
  std::vector<TAudioDevice> outputs = GetAudioDevices(audio::eRender), inputs = GetAudioDevices(audio::eCapture);
  EXPECT_EQ(inputs[0].Id, "mic");
  EXPECT_EQ(inputs[0].Name, "Desk Mic");
  EXPECT_EQ(inputs[0].Kind, TDeviceKind::Microphone);
  EXPECT_EQ(outputs[1].Name, "Phones");
  EXPECT_EQ(outputs[1].Kind, TDeviceKind::Headphones);
  EXPECT_EQ(outputs[0].Default + outputs[1].Default, 1) << "one default, marked";
  EXPECT_TRUE(outputs[outputs[0].Default ? 0 : 1].Id == GetDefaultDeviceId(audio::eRender));
  EXPECT_TRUE(CanChooseDevices());

  SetDefaultDevice("phones", audio::eRender);
  EXPECT_NE(pulse->Output("pactl info").find("Default Sink: phones"), std::string::npos);
  EXPECT_TRUE(Eventually([] { return GetDefaultDeviceId(audio::eRender) == "phones"; }));
  SetDefaultDevice("mic", audio::eCapture);
  EXPECT_NE(pulse->Output("pactl info").find("Default Source: mic"), std::string::npos);
  EXPECT_THROW(SetDefaultDevice("null.monitor", audio::eCapture), sys::EOSError) << "a monitor is no input";

  // The input's own volume and mute.
  audio::TComPtr<audio::IAudioEndpointVolume> mic;
  ASSERT_TRUE(GetEndpointVolume("mic", mic));
  auto* m = new TSystemAudioManager(mic);
  m->SetMute(true);
  m->SetVolume(0.5f);
  EXPECT_NE(pulse->Output("pactl get-source-mute mic").find("yes"), std::string::npos);
  EXPECT_NE(pulse->Output("pactl get-source-volume mic").find("50%"), std::string::npos);
  m->Free();

  // A program with two streams, on the first output, moved whole to the second.
  ASSERT_EQ(pulse->Run("pactl set-default-sink null"), 0);
  int input = -1;
  pid_t client = pulse->StartWithInput({TONE_CLIENT}, input);
  ASSERT_GT(client, 0);
  ASSERT_TRUE(Eventually([&] { return SessionCount() == 1 && StreamPercents(*pulse, client).size() == 2; }));
  std::vector<TAppAudioManager*> s = Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]->DeviceId(), "null");
  s[0]->MoveToDevice("phones");
  const std::string streams = pulse->Output("pactl list short sink-inputs");
  const std::string phones = pulse->Output("pactl list short sinks | awk '$2==\"phones\"{print $1}'");
  size_t moved = 0;
  std::istringstream lines(streams);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, sink;
    fields >> index >> sink;
    if (sink + "\n" == phones) ++moved;
  }
  EXPECT_EQ(moved, 2u) << streams;
  EXPECT_TRUE(Eventually([&] { return SessionCount() == 0; })) << "the session left the first output";
  close(input);
  FreeAll(s);
}

// A client's streams are one session: it plays while any of them does, and a volume set through it
// reaches every stream. Other programs, and a client's event sounds, are sessions of their own.
TEST_F(PulseTest, SessionsOfTwoProcessesWithStatesAndVolume) {
  int input = -1;
  pid_t client = pulse->StartWithInput({TONE_CLIENT}, input);
  ASSERT_GT(client, 0);
  pid_t player = pulse->Start({"paplay", pulse->Tone(30)});
  pid_t chime = pulse->Start({"paplay", "--property=media.role=event", pulse->Tone(0.3, "chime.wav")});
  ASSERT_GT(player, 0);
  ASSERT_TRUE(Eventually([&] { return SessionCount() == 3 && StreamPercents(*pulse, client).size() == 2; }));

  std::vector<TAppAudioManager*> s = Sessions();
  std::multiset<std::string> seen;
  TAppAudioManager *tones = nullptr, *ending = nullptr, *paplay = nullptr;
  for (auto* m : s) {
    seen.insert(Line(m->DisplayName(), m->ProcessID() == uint32_t(client) ? "client"
                                       : m->ProcessID() == uint32_t(player) ? "player"
                                       : m->ProcessID() == uint32_t(chime) ? "chime"
                                                                           : "?"));
    if (m->ProcessID() == uint32_t(client)) tones = m;
    if (m->ProcessID() == uint32_t(chime)) ending = m;
    if (m->ProcessID() == uint32_t(player)) paplay = m;
    EXPECT_EQ(m->State(), audio::AudioSessionStateActive);
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{"tone-client client", "paplay player",
                                               std::string(audio::kSystemSoundsName) + " chime"}));
  ASSERT_TRUE(tones && ending && paplay);
  for (auto* m : {tones, ending}) {
    m->SetOnStateChanged([this](TAppAudioManager* sender, AudioSessionState st) {
      log.Add(Line("state", sender->ProcessID(), int(st)));
    });
    ASSERT_TRUE(m->RegisterEventNotifier());
  }

  // One of the two streams corked: the session still plays; both: Inactive.
  ASSERT_EQ(write(input, "cork 0\n", 7), 7);
  ASSERT_TRUE(Eventually([&] { return pulse->Output("pactl list sink-inputs").find("Corked: yes") != std::string::npos; }));
  EXPECT_EQ(tones->State(), audio::AudioSessionStateActive);
  ASSERT_EQ(write(input, "cork 1\n", 7), 7);
  EXPECT_TRUE(log.WaitForLine(Line("state", client, int(audio::AudioSessionStateInactive))));
  EXPECT_EQ(tones->State(), audio::AudioSessionStateInactive);
  // The short chime ends: Expired.
  EXPECT_TRUE(log.WaitForLine(Line("state", chime, int(audio::AudioSessionStateExpired))));

  // A volume set through a session is what the server reports for each of its streams.
  paplay->SetVolume(0.4f);
  EXPECT_EQ(StreamPercents(*pulse, player), std::vector<int>{40});
  tones->SetVolume(0.25f);
  EXPECT_EQ(StreamPercents(*pulse, client), (std::vector<int>{25, 25}));
  tones->SetMute(true);
  EXPECT_TRUE(tones->Mute());
  close(input);
  FreeAll(s);
}

// A real program (paplay) that names no icon, with a desktop entry in the user's data folder: its
// session shows the entry's name and the entry's icon.
TEST_F(PulseTest, APlayersDesktopEntryGivesItsNameAndIcon) {
  const std::string data = ::testing::TempDir() + "entry_" + std::to_string(getpid());
  std::filesystem::create_directories(data + "/applications");
  std::filesystem::create_directories(data + "/icons/hicolor/48x48/apps");
  std::ofstream(data + "/applications/test-sound-player.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Sound Player\nExec=paplay %F\nIcon=test-sound-player\n";
  std::ofstream(data + "/icons/hicolor/48x48/apps/test-sound-player.png") << "png";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  pid_t player = pulse->Start({"paplay", pulse->Tone(30)});
  ASSERT_GT(player, 0);
  ASSERT_TRUE(Eventually([&] { return SessionCount() == 1; }));
  auto s = Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]->DisplayName(), "Test Sound Player");
  // The icon's name; the window finds it in the user's theme when it draws it.
  EXPECT_EQ(s[0]->IconPath(), "test-sound-player");
  EXPECT_EQ(sys::FindThemeIcon(s[0]->IconPath()), data + "/icons/hicolor/48x48/apps/test-sound-player.png");
  FreeAll(s);
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(data);
}

// The server dies while managers are registered: events say so, later calls fail at once, nothing
// hangs.
// While no default output is known, each look asks the server again; a server that has stopped
// answering (here: stopped) is given up once a read has waited a setter's time-out, so that the
// service connects again, and nothing hangs meanwhile.
TEST_F(PulseTest, AServerThatStopsAnsweringIsGivenUp) {
  ASSERT_EQ(pulse->Run("pactl unload-module module-null-sink"), 0);
  TComPtr<audio::IMMDeviceEnumerator> en;
  ASSERT_TRUE(audio::Succeeded(backend->CreateEnumerator(en.Put())));
  auto look = [&] {
    TComPtr<audio::IMMDevice> dev;
    return en->GetDefaultAudioEndpoint(audio::eRender, audio::eMultimedia, dev.Put());
  };
  ASSERT_TRUE(Eventually([&] { return look() == audio::E_NOTFOUND; }));
  EXPECT_TRUE(backend->Connected());
  ASSERT_EQ(kill(pulse->ServerPid(), SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(Eventually(
      [&] {
        look();
        return !backend->Connected();
      },
      std::chrono::seconds(audio::TPulseBackend::kOperationTimeoutMs / 1000 + 5)));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(audio::TPulseBackend::kOperationTimeoutMs));
  kill(pulse->ServerPid(), SIGCONT);
}

// A server that stops answering is given up within the bound, and what it was asked meanwhile is
// not lost: a new connection to the same server asks again, so that the server ends holding the
// last state asked for; a new server (another instance) is asked nothing.
TEST_F(PulseTest, AStalledServerIsGivenUpAndTheNextConnectionAsksAgainWhatItWasAsked) {
  auto sinkState = [&] { return pulse->Output("pactl get-sink-volume null | head -n 1") + pulse->Output("pactl get-sink-mute null"); };
  const std::string before = sinkState();
  ASSERT_NE(before.find("100%"), std::string::npos) << before;
  ASSERT_EQ(kill(pulse->ServerPid(), SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(backend->WriteDeviceVolume("null", {0.3f, 0.3f}), audio::AUDCLNT_E_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped,
            std::chrono::milliseconds(audio::TPulseBackend::kOperationTimeoutMs + 1500));
  EXPECT_FALSE(backend->Connected()) << "given up like a server that went away";
  // Asked while the connection is given up: kept for the next one.
  EXPECT_EQ(backend->WriteDeviceMute("null", true), audio::AUDCLNT_E_SERVICE_NOT_RUNNING);
  ASSERT_EQ(kill(pulse->ServerPid(), SIGCONT), 0);
  auto next = audio::TPulseBackend::Connect(pulse->Server());
  ASSERT_TRUE(next);
  next->TakeOver(*backend);
  EXPECT_TRUE(Eventually([&] {
    const std::string now = sinkState();
    return now.find("30%") != std::string::npos && now.find("Mute: yes") != std::string::npos;
  })) << sinkState();

  // Another server: nothing is asked of it.
  EXPECT_EQ(next->WriteDeviceMute("null", false), audio::S_OK);
  ASSERT_EQ(kill(pulse->ServerPid(), SIGSTOP), 0);
  EXPECT_EQ(next->WriteDeviceMute("null", true), audio::AUDCLNT_E_TIMEOUT);
  ASSERT_EQ(kill(pulse->ServerPid(), SIGCONT), 0);
  pulse->KillServer();
  ASSERT_TRUE(pulse->StartServer());
  auto fresh = audio::TPulseBackend::Connect(pulse->Server());
  ASSERT_TRUE(fresh);
  fresh->TakeOver(*next);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(sinkState().find("Mute: no"), std::string::npos) << sinkState();
}

TEST_F(PulseTest, KillingTheServerNeitherHangsNorCrashes) {
  pid_t player = pulse->Start({"paplay", pulse->Tone(30)});
  ASSERT_GT(player, 0);
  ASSERT_TRUE(Eventually([&] { return SessionCount() == 1; }));
  std::vector<TAppAudioManager*> s = Sessions();
  s[0]->SetOnDisconnectChange([this](TAppAudioManager*, AudioSessionDisconnectReason r) { log.Add(Line("disc", int(r))); });
  ASSERT_TRUE(s[0]->RegisterEventNotifier());
  auto* out = new TSystemAudioManager();
  ASSERT_TRUE(out->RegisterEventNotifier());

  pulse->KillServer();
  EXPECT_TRUE(log.WaitForLine(Line("disc", int(audio::DisconnectReasonServerShutdown))));
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(out->SetVolume(0.5f), sys::EOSError);
  EXPECT_THROW(s[0]->Volume(), sys::EOSError);
  EXPECT_THROW(s[0]->SetMute(true), sys::EOSError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(backend->Connected());
  out->Free();
  FreeAll(s);
  // The process's enumerator finds no server either: its calls say so.
  audio::SetAudioBackend(nullptr);
  TComPtr<audio::IMMDeviceEnumerator> en;
  ASSERT_EQ(audio::CreateDeviceEnumerator(audio::CLSCTX_ALL, en.Put()), audio::S_OK);
  TComPtr<audio::IMMDevice> dev;
  EXPECT_EQ(en->GetDefaultAudioEndpoint(audio::eRender, audio::eMultimedia, dev.Put()),
            audio::AUDCLNT_E_SERVICE_NOT_RUNNING);
}

// The process's own connection (not one made by the test): the default sink is followed, and
// after the server dies and comes back the same enumerator works again and says so.
TEST_F(PulseTest, TheServiceFollowsTheDefaultAndReconnects) {
  audio::SetAudioBackend(nullptr);
  TComPtr<audio::IMMDeviceEnumerator> en;
  ASSERT_EQ(audio::CreateDeviceEnumerator(audio::CLSCTX_ALL, en.Put()), audio::S_OK);
  auto client = audio::MakeObject<TEndpointLog>(log);
  ASSERT_EQ(en->RegisterEndpointNotificationCallback(client.Get()), audio::S_OK);
  auto defaultId = [&] {
    TComPtr<audio::IMMDevice> dev;
    std::string id;
    if (audio::Succeeded(en->GetDefaultAudioEndpoint(audio::eRender, audio::eMultimedia, dev.Put()))) dev->GetId(&id);
    return id;
  };
  EXPECT_EQ(defaultId(), "null");
  ASSERT_EQ(pulse->Run("pactl load-module module-null-sink sink_name=second"), 0);
  EXPECT_TRUE(log.WaitForLine("added second"));
  ASSERT_EQ(pulse->Run("pactl set-default-sink second"), 0);
  EXPECT_TRUE(log.WaitForLine("default second"));
  EXPECT_EQ(defaultId(), "second");

  log.Clear();
  pulse->KillServer();
  EXPECT_TRUE(log.WaitForLine("default -"));
  EXPECT_EQ(defaultId(), "");
  ASSERT_TRUE(pulse->StartServer());
  // The new server has only its null sink, which is its default.
  EXPECT_TRUE(log.WaitForLine("default null", std::chrono::seconds(5)));
  EXPECT_EQ(defaultId(), "null");
  const auto lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "removed second"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "added null"), lines.end());
  EXPECT_EQ(en->UnregisterEndpointNotificationCallback(client.Get()), audio::S_OK);
}

}  // namespace
