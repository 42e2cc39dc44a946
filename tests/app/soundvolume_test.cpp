// The mixer window on the simulated audio backend in the headless host: the stored layout, the
// output row, the session rows following their sessions, the two settings and the system menu,
// the row animation, and closing while notifications arrive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../platform/ui/ui_fixture.h"
#include "app/devicechoice.h"
#include "app/iconloader.h"
#include "app/rowanimation.h"
#include "app/sessionrows.h"
#include "app/volumelist.h"
#include "audio/audioservice.h"
#include "audio/sim/simbackend.h"
#include "lumo/thememanager.h"
#include "platform/sys/sound.h"
#include "platform/sys/utf8.h"
#include "platform/ui/msgbox.h"
#include "vexo/registry.h"

namespace app {
namespace {

// The settings go to a registry of this test program only.
const std::string kConfig = [] {
  std::string dir = std::filesystem::temp_directory_path() / ("mixer-window-" + std::to_string(::getpid()));
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  return dir;
}();

class MixerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(kConfig);
    UiTest::SetUp();
    lumo::CreateThemeManager();
    sim = audio::TSimBackend::Create();
    audio::SetAudioBackend(sim);
    sys::SetSoundPlayer([this](const std::string& id) {  // on the sounds' thread
      std::lock_guard<std::mutex> l(soundLock);
      sounds.push_back(id);
      return true;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHandler(nullptr);
    audio::SetAudioConnector(nullptr);
    if (window) {
      window->Close();
      Pump();
      ui::TComponent::Free(window);
    }
    EXPECT_TRUE(ui::TThread::WaitForAll(3000));  // no animation or hand-off left behind
    FinalizeVolumeList();
    sys::SetSoundPlayer(nullptr);
    lumo::FreeThemeManager();
    UiTest::TearDown();
    audio::SetAudioBackend(nullptr);
    std::filesystem::remove_all(kConfig);
  }
  void Start() {
    app->CreateForm(window);
    window->Show();
    Pump();
  }
  // Message boxes are counted, not shown.
  void CountMessageBoxes() {
    ui::SetMessageBoxHandler([this](const std::string& text, const std::string&) {
      boxes.push_back(text);
      return ui::mrOk;
    });
  }
  uint32_t Session(uint32_t pid, const std::string& name, bool playing = true, float level = 1.0f) {
    return sim->AddStream(audio::TSimBackend::TNewStream().WithPid(pid).WithName(name).WithPlaying(playing).WithLevel(level));
  }
  // The session rows top to bottom.
  std::vector<lumo::FXPanel*> Rows() {
    std::vector<lumo::FXPanel*> rows;
    for (int i = 0; i < window->FXScrollBox1->ControlCount(); ++i)
      if (auto* r = dynamic_cast<lumo::FXPanel*>(window->FXScrollBox1->Controls(i))) rows.push_back(r);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->Top() < b->Top(); });
    return rows;
  }
  std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    for (auto* r : Rows()) names.push_back(Part<lumo::FXTextBox>(r, "VolumeName_")->Caption());
    return names;
  }
  template <class T>
  T* Part(lumo::FXPanel* row, const std::string& prefix) {
    return dynamic_cast<T*>(TSoundVolume::FindControl(row, prefix + std::to_string(row->Tag())));
  }
  bool Settled() {  // every row has finished appearing
    for (auto* r : Rows())
      if (r->Margins()->Top() != window->Scaled(20)) return false;
    return true;
  }
  void SysCommand(std::uint32_t id) { window->Perform(ui::WM_SYSCOMMAND, id); }
  std::vector<ui::TMenuItemInfo>& Menu() { return static_cast<ui::TSystemMenu*>(SystemMenu)->Items; }

  // The average channel level of a stream, in thousandths.
  long StreamLevel(uint32_t index) {
    audio::TStreamInfo info;
    if (!sim->PeekStream(index, info)) return -1;
    return std::lround(audio::MasterLevel(info.channels) * 1000);
  }

  std::vector<std::string> Sounds() {
    std::lock_guard<std::mutex> l(soundLock);
    return sounds;
  }

  std::shared_ptr<audio::TSimBackend> sim;
  TSoundVolume* window = nullptr;
  std::mutex soundLock;
  std::vector<std::string> sounds, boxes;
};

TEST_F(MixerTest, TheStoredLayoutPlacesEveryControl) {
  sim->AddDevice("out", "Speakers");
  Start();
  struct TCase {
    const char* name;
    const char* cls;
    const char* parent;
    int left, top, width, height;
  } cases[] = {
      {"FXPanel1", "FXPanel", "SoundVolume", 10, 20, 364, 421},
      {"FXPanel2", "FXPanel", "FXPanel1", 0, 0, 364, 150},
      {"FXPanel5", "FXPanel", "FXPanel2", 10, -1, 344, -1},  // below the auto-sized heading
      {"CImage1", "CImage", "FXPanel5", 10, 6, 40, 30},
      {"FXIconView1", "FXIconView", "FXPanel5", 10, 6, 40, 30},
      {"FXSlider1", "FXSlider", "FXPanel5", 56, 42, 275, 40},
      {"FXButton1", "FXButton", "FXPanel5", 10, 42, 40, 40},
      {"FXTextBox3", "FXTextBox", "FXPanel5", 56, 5, 274, 31},
      {"Button1", "TButton", "FXPanel2", 44, 38, 0, 0},
      {"FXPanel3", "FXPanel", "FXPanel1", 0, 150, 364, 271},
      {"FXPanel6", "FXPanel", "FXPanel3", 0, -1, 364, -1},
      {"FXScrollBox1", "FXScrollBox", "FXPanel6", 0, 0, 364, -1},
  };
  EXPECT_EQ(window->ClientWidth(), 384);
  EXPECT_EQ(window->ClientHeight(), 461);
  EXPECT_EQ(window->Caption(), "Volume Mixer");
  ASSERT_NE(window->Icon(), nullptr);  // the program's own picture in the title bar
  EXPECT_GT(window->Icon()->Width(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ctl = dynamic_cast<ui::TControl*>(window->FindComponent(c.name));
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->ClassName(), c.cls);
    EXPECT_EQ(ctl->Parent()->Name(), c.parent);
    EXPECT_EQ(ctl->Left(), c.left);
    if (c.top >= 0) {
      EXPECT_EQ(ctl->Top(), c.top);
    }
    EXPECT_EQ(ctl->Width(), c.width);
    if (c.height >= 0) {
      EXPECT_EQ(ctl->Height(), c.height);
    }
  }
  // Tab order inside the output row, and the anchored controls widen with the window.
  EXPECT_EQ(window->FXButton1->TabOrder(), 0);
  EXPECT_EQ(window->FXSlider1->TabOrder(), 1);
  EXPECT_EQ(window->FXTextBox3->TabOrder(), 2);
  window->SetClientWidth(484);
  Pump();
  EXPECT_EQ(window->FXSlider1->Width(), 375);
  EXPECT_EQ(window->FXTextBox3->Width(), 374);
  EXPECT_EQ(window->FXTextBox3->Caption(), "Speakers...");
}

TEST_F(MixerTest, SystemMenuCommandsAndSettings) {
  sim->AddDevice("out", "Speakers");
  {  // stored: round on, duplicates off
    vexo::TWinRegistry reg;
    ASSERT_TRUE(reg.CreateKey(kSettingsKey));
    reg.WriteBooleanValue(kSettingsKey, kRoundVolumeValue, true);
    reg.WriteBooleanValue(kSettingsKey, kShowDuplicatesValue, false);
  }
  Start();
  EXPECT_TRUE(RoundVolume);
  EXPECT_FALSE(ShowDuplicateChannels);
  ASSERT_GE(Menu().size(), 13u);
  struct TItem {
    std::uintptr_t id;
    const char* text;
    bool checked;
  } expected[] = {{24, "Open Classic Sound Mixer", false},
                  {28, "Show all outputs", false},
                  {29, "Show microphone", false},
                  {25, "Show Duplicate Channels", false},
                  {27, "Round volume", true},
                  {26, "Visit Marwen Software", false},
                  {0, "", false}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const ui::TMenuItemInfo& item = Menu()[size_t(6 + i)];
    EXPECT_EQ(item.Id, expected[i].id);
    EXPECT_EQ(item.Text, expected[i].text);
    EXPECT_EQ((item.Flags & ui::MF_CHECKED) != 0, expected[i].checked);
    EXPECT_EQ((item.Flags & ui::MF_SEPARATOR) != 0, i == 6);
  }
  EXPECT_EQ(Menu()[13].Id, ui::SC_CLOSE);  // the new separator sits between them and Close

  // "Round volume" off: saved at once, no slider moves.
  window->FXSlider1->SetPosition(523456);
  const int writes = sim->WriteCount();
  SysCommand(kCmdRoundVolume);
  EXPECT_FALSE(RoundVolume);
  EXPECT_EQ(Menu()[10].Flags & ui::MF_CHECKED, 0u);
  EXPECT_EQ(window->FXSlider1->Position(), 523456);
  EXPECT_EQ(sim->WriteCount(), writes);
  vexo::TWinRegistry reg;
  EXPECT_FALSE(reg.GetBooleanValue(kSettingsKey, kRoundVolumeValue));
  SysCommand(kCmdShowDuplicates);
  EXPECT_TRUE(ShowDuplicateChannels);
  EXPECT_TRUE(reg.GetBooleanValue(kSettingsKey, kShowDuplicatesValue));
  EXPECT_NE(Menu()[9].Flags & ui::MF_CHECKED, 0u);
}

TEST_F(MixerTest, AbsentSettingsStayOffAndWriteNothing) {
  sim->AddDevice("out", "Speakers");
  Start();
  EXPECT_FALSE(RoundVolume);
  EXPECT_FALSE(ShowDuplicateChannels);
  vexo::TWinRegistry reg;
  EXPECT_FALSE(reg.KeyExists(kSettingsKey));
  EXPECT_EQ(Menu()[9].Flags & ui::MF_CHECKED, 0u);
  EXPECT_EQ(Menu()[10].Flags & ui::MF_CHECKED, 0u);
}

// A user's slider change through the shared handler: the position kept, the volume applied and
// the mute that follows, for the output row and a session row.
TEST_F(MixerTest, SliderChangesRoundAndMuteAtZero) {
  sim->AddDevice("out", "Speakers");
  const uint32_t s = Session(4000001, "Player");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1; }));
  auto* rowSlider = Part<lumo::FXSlider>(Rows()[0], "VolumeSlider_");
  ASSERT_NE(rowSlider, nullptr);
  struct TCase {
    bool round;
    std::int64_t dragged, shown;
    float volume;
    bool muted;
  } cases[] = {
      {true, 523456, 520000, 0.52f, false}, {true, 505000, 500000, 0.50f, false},
      {true, 515000, 520000, 0.52f, false}, {true, 5000, 0, 0.0f, true},  // rounds to zero: mutes
      {true, 10000, 10000, 0.01f, false},                                   // up from zero: unmutes
      {false, 523456, 523456, 0.523456f, false}, {false, 0, 0, 0.0f, true},
      {false, 1, 1, 0.000001f, false},
  };
  for (lumo::FXSlider* slider : {window->FXSlider1, rowSlider}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.dragged) + (slider == rowSlider ? " row" : " output"));
      RoundVolume = c.round;
      slider->SetPosition(c.dragged);
      window->SliderVolumeChange(slider);
      window->WaitForVolumeWrites();  // the level is sent away from the window thread
      EXPECT_EQ(slider->Position(), c.shown);
      if (slider == rowSlider) {
        auto* m = AppManagers.at(0);
        EXPECT_FLOAT_EQ(m->Volume(), c.volume);
        EXPECT_EQ(m->Mute(), c.muted);
      } else {
        EXPECT_NEAR(SystemAudio->Volume(), c.volume, 1e-6);
        EXPECT_EQ(SystemAudio->Mute(), c.muted);
      }
      std::string hint;
      window->ShortIntValue(slider, hint);
      EXPECT_EQ(hint, VolumeHintText(c.shown, c.round));
    }
  }
  (void)s;
}

TEST_F(MixerTest, LevelsAreSentAwayFromTheWindowAndTheirFailuresStillTold) {
  sim->AddDevice("out", "Speakers");
  Session(4000001, "Player");
  CountMessageBoxes();
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  auto* slider = Part<lumo::FXSlider>(Rows()[0], "VolumeSlider_");
  // A failure of the server is the window's to show, as when the level was sent from it; the
  // server going away is not.
  struct {
    audio::HRESULT failure;
    size_t boxes;
  } cases[] = {{audio::E_FAIL, 1}, {audio::AUDCLNT_E_SERVICE_NOT_RUNNING, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    boxes.clear();
    sim->FailWrites(c.failure);
    slider->SetPosition(500000);
    window->SliderVolumeChange(slider);
    window->WaitForVolumeWrites();
    Pump();
    EXPECT_EQ(boxes.size(), c.boxes);
    // The level did not arrive: the slider goes back to what the server holds.
    EXPECT_TRUE(LoopUntil([&] { return slider->Position() == 1000000; }));
    sim->FailWrites(audio::S_OK);
  }
  slider->SetPosition(250000);
  window->SliderVolumeChange(slider);
  window->WaitForVolumeWrites();
  EXPECT_TRUE(LoopUntil([&] { return AppManagers.at(0)->Volume() == 0.25f; }));
  Pump();
  EXPECT_EQ(slider->Position(), 250000);
}

TEST_F(MixerTest, MuteClickShowsAtOnceAndAsksTheBackendAwayFromTheWindow) {
  sim->AddDevice("out", "Speakers");
  Session(4000001, "Player");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  auto* mute = Part<lumo::FXButton>(Rows()[0], "VolumeMute_");
  ASSERT_FALSE(mute->StateEnabled());
  window->MuteChange(mute);  // what a click runs
  EXPECT_TRUE(mute->StateEnabled());  // shown at once
  window->WaitForVolumeWrites();
  EXPECT_TRUE(AppManagers.at(0)->Mute());
  EXPECT_TRUE(LoopUntil([&] { return mute->StateEnabled(); }));
  // A real click on the muted row's button asks to unmute; the output row likewise.
  host->Click(At(mute, 20, 20).X, At(mute, 20, 20).Y);
  EXPECT_TRUE(LoopUntil([&] { return !AppManagers.at(0)->Mute() && !mute->StateEnabled(); }));
  host->Click(At(window->FXButton1, 20, 20).X, At(window->FXButton1, 20, 20).Y);
  EXPECT_TRUE(LoopUntil([&] { return SystemAudio->Mute() && window->FXButton1->StateEnabled(); }));
}

// A server that does not answer: clicks and drags never wait for it, the window shows what was
// asked, and the server ends holding it; a server giving up is no error to show, one refusing is
// put right and told.
TEST_F(MixerTest, AStalledServerHoldsUpNoClickAndEndsWithWhatWasAsked) {
  sim->AddDevice("out", "Speakers");
  const uint32_t s = Session(4000001, "Player");
  CountMessageBoxes();
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  auto* mute = Part<lumo::FXButton>(Rows()[0], "VolumeMute_");
  sim->StallWrites(true);
  const auto start = std::chrono::steady_clock::now();
  window->MuteChange(mute);
  window->FXSlider1->SetPosition(300000);
  window->SliderVolumeChange(window->FXSlider1);
  window->MuteChange(window->FXButton1);
  window->MuteChange(mute);  // changed again while the first is on its way: the last one counts
  window->MuteChange(mute);
  app->RunFor(50);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(mute->StateEnabled());
  EXPECT_TRUE(window->FXButton1->StateEnabled());
  EXPECT_EQ(window->FXSlider1->Position(), 300000);
  sim->StallWrites(false);
  window->WaitForVolumeWrites();
  audio::TStreamInfo info;
  ASSERT_TRUE(sim->PeekStream(s, info));
  EXPECT_TRUE(info.mute);
  EXPECT_TRUE(LoopUntil([&] { return SystemAudio->Mute() && std::lround(SystemAudio->Volume() * 100) == 30; }));
  Pump();
  EXPECT_TRUE(mute->StateEnabled());
  EXPECT_TRUE(boxes.empty());

  struct {
    audio::HRESULT failure;
    size_t boxes;
  } cases[] = {{audio::AUDCLNT_E_TIMEOUT, 0}, {audio::E_FAIL, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    boxes.clear();
    sim->FailWrites(c.failure);
    window->MuteChange(mute);
    EXPECT_FALSE(mute->StateEnabled());
    window->WaitForVolumeWrites();
    Pump();
    EXPECT_TRUE(LoopUntil([&] { return mute->StateEnabled(); })) << "back to what the server holds";
    EXPECT_EQ(boxes.size(), c.boxes);
    sim->FailWrites(audio::S_OK);
  }
}

TEST_F(MixerTest, OutputRowFollowsChangesFromElsewhereAndReleasingItPlaysTheSound) {
  sim->AddDevice("out", "Speakers", 2, 0.25f);
  Session(4000001, "Player");
  Start();
  EXPECT_EQ(window->FXSlider1->Position(), 250000);
  sim->SetDeviceChannels("out", {0.6f, 0.6f});
  EXPECT_TRUE(LoopUntil([&] { return window->FXSlider1->Position() == 600000; }));
  sim->SetDeviceMute("out", true);
  EXPECT_TRUE(LoopUntil([&] { return window->FXButton1->StateEnabled(); }));
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));

  // Releasing the output slider plays the notification sound; a row's slider plays nothing.
  for (ui::TControl* s : {static_cast<ui::TControl*>(Part<lumo::FXSlider>(Rows()[0], "VolumeSlider_")),
                          static_cast<ui::TControl*>(window->FXSlider1)}) {
    ui::TPoint p = At(s, s->Width() / 2, s->Height() / 2);
    host->MouseMoveTo(p.X, p.Y);
    host->MouseDown(p.X, p.Y);
    host->MouseUp(p.X, p.Y);
    Pump();
  }
  EXPECT_TRUE(LoopUntil([&] { return !Sounds().empty(); }));
  app->RunFor(100);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"audio-volume-change"});
}

TEST_F(MixerTest, RowsFollowTheirSessions) {
  sim->AddDevice("out", "Speakers");
  const uint32_t a = Session(4000001, "First");
  const uint32_t b = Session(4000002, "Second", /*playing=*/false);
  const uint32_t c = Session(4000003, "Third");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 3 && Settled(); }));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"First", "Second", "Third"}));
  auto play = [&](int i) { return Part<lumo::FXTextBox>(Rows()[size_t(i)], "VolumePlay_")->Visible(); };
  EXPECT_TRUE(play(0));
  EXPECT_FALSE(play(1));  // built inactive

  sim->SetStreamPlaying(b, true);
  EXPECT_TRUE(LoopUntil([&] { return play(1); }));
  sim->SetStreamPlaying(a, false);  // inactive keeps its row
  EXPECT_TRUE(LoopUntil([&] { return !play(0); }));
  EXPECT_EQ(Rows().size(), 3u);

  // Renames are shown as they come, unlike the name chosen when the row was built.
  sim->SetStreamName(c, kSystemSoundsDisplayName);
  EXPECT_TRUE(LoopUntil([&] { return RowNames()[2] == kSystemSoundsDisplayName; }));
  sim->SetStreamName(c, "");
  EXPECT_TRUE(LoopUntil([&] { return RowNames()[2].empty(); }));

  // An icon change reads the icon again: an image file is its own icon.
  const std::string png = kConfig + "/icon.png";
  std::filesystem::create_directories(kConfig);
  {
    gfx::TBitmap bmp;
    bmp.SetSize(16, 16);
    ASSERT_TRUE(bmp.SaveToPNG(png));
  }
  auto* icon = Part<lumo::FXIconView>(Rows()[1], "VolumeIcon_");
  EXPECT_EQ(icon->Image()->IconType(), lumo::FXIconType::SegoeIcon);
  sim->SetStreamIcon(b, png);
  EXPECT_TRUE(LoopUntil([&] { return icon->Image()->IconType() == lumo::FXIconType::Image; }));

  // A volume change made elsewhere moves the slider and writes nothing back.
  const int writes = sim->WriteCount();
  sim->SetStreamLevel(b, 0.3f);
  sim->SetStreamMute(b, true);
  auto* slider = Part<lumo::FXSlider>(Rows()[1], "VolumeSlider_");
  auto* mute = Part<lumo::FXButton>(Rows()[1], "VolumeMute_");
  EXPECT_TRUE(LoopUntil([&] { return slider->Position() == 300000 && mute->StateEnabled(); }));
  EXPECT_EQ(sim->WriteCount(), writes);

  // Expired (ended or moved to another output) loses the row and its manager.
  sim->EndStream(a);
  EXPECT_TRUE(LoopUntil([&] { return Rows().size() == 2; }));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"Second", ""}));
  EXPECT_EQ(AppManagers.size(), 2u);
}

TEST_F(MixerTest, EachControlIsNamedForScreenReadersAndTabWalksTheRows) {
  sim->AddDevice("out", "Speakers");
  Session(4000001, "First");
  const uint32_t b = Session(4000002, "Second");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 2 && Settled(); }));
  EXPECT_EQ(window->AccessibleRole(), ui::TAccRole::Frame);
  EXPECT_EQ(window->AccessibleName(), "Volume Mixer");
  EXPECT_EQ(window->FXSlider1->AccessibleName(), "Volume Speakers");
  EXPECT_EQ(window->FXButton1->AccessibleName(), "Mute Speakers");
  EXPECT_EQ(window->FXButton1->AccessibleRole(), ui::TAccRole::ToggleButton);

  auto* row = Rows()[1];
  auto* mute = Part<lumo::FXButton>(row, "VolumeMute_");
  auto* slider = Part<lumo::FXSlider>(row, "VolumeSlider_");
  EXPECT_EQ(row->AccessibleName(), "Second");
  EXPECT_EQ(mute->AccessibleName(), "Mute Second");
  EXPECT_EQ(mute->AccessibleRole(), ui::TAccRole::ToggleButton);
  EXPECT_EQ(slider->AccessibleName(), "Volume Second");
  EXPECT_EQ(Part<lumo::FXIconView>(row, "VolumeIcon_")->AccessibleName(), "Second");

  // The mute button reads checked while the session is muted, from wherever it was muted.
  EXPECT_FALSE(mute->AccessibleStates() & ui::asChecked);
  sim->SetStreamMute(b, true);
  EXPECT_TRUE(LoopUntil([&] { return (mute->AccessibleStates() & ui::asChecked) != 0; }));
  // Its action is the click: it asks the server, as a click does.
  EXPECT_TRUE(mute->DoAccessibleAction());
  EXPECT_TRUE(LoopUntil([&] { return !(mute->AccessibleStates() & ui::asChecked); }));

  // A value set by assistive technology reaches the session like a key step.
  ui::TAccValue v;
  ASSERT_TRUE(slider->AccessibleValue(v));
  EXPECT_EQ(v.Maximum, 100);
  EXPECT_EQ(v.Step, 2);
  EXPECT_TRUE(slider->SetAccessibleValue(30));
  EXPECT_TRUE(LoopUntil([&] { return StreamLevel(b) == 300; }));
  // As the window's hint shows it, once the server's news (the mute's first) have come back.
  EXPECT_TRUE(LoopUntil([&] { return slider->AccessibleValue(v) && v.Text == "30 %"; })) << v.Text;

  // A rename renames what is said.
  sim->SetStreamName(b, "Renamed");
  EXPECT_TRUE(LoopUntil([&] { return slider->AccessibleName() == "Volume Renamed"; }));
  EXPECT_EQ(mute->AccessibleName(), "Mute Renamed");

  // The focus starts on the output's mute button; Tab walks the output row (its button, slider
  // and the name that opens the list of outputs), then each row's button and slider, and comes
  // round again.
  std::vector<std::string> order;
  ASSERT_NE(window->ActiveControl(), nullptr);
  order.push_back(window->ActiveControl()->AccessibleName());
  for (int i = 0; i < 7; ++i) {
    host->Key(ui::VK_TAB);
    Pump();
    order.push_back(window->ActiveControl() ? window->ActiveControl()->AccessibleName() : "(none)");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Mute Speakers", "Volume Speakers", "Speakers", "Mute First",
                                             "Volume First", "Mute Renamed", "Volume Renamed", "Mute Speakers"}));
  host->Key(ui::VK_TAB, ui::ssShift);  // and back
  Pump();
  ASSERT_NE(window->ActiveControl(), nullptr);
  EXPECT_EQ(window->ActiveControl()->AccessibleName(), "Volume Renamed");
}

// On a screen the desktop scales by two, the stored layout, the title bar and every new row are
// twice the size, fonts included; at scale one nothing changes.
// The keyboard focus is never lost: the focused row's program ends (the next row's control of the
// same kind takes it), the rows are rebuilt (it stays at its place), the
// server goes (the controls are disabled and give up the focus; a key then does nothing). The
// output row reads in the order it is seen, without the empty image or the hidden button, and by
// what it shows while the server is away.
TEST_F(MixerTest, TheFocusStaysInTheWindowAndTheOutputRowReadsAsShown) {
  CountMessageBoxes();
  sim->AddDevice("out", "Speakers");
  Session(4000001, "First");
  const uint32_t b = Session(4000002, "Second");
  Session(4000003, "Third");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 3 && Settled(); }));
  std::vector<ui::TAccRole> roles;
  for (ui::TControl* c : window->FXPanel5->AccessibleChildren()) roles.push_back(c->AccessibleRole());
  using R = ui::TAccRole;
  EXPECT_EQ(roles, (std::vector<R>{R::Image, R::PushButton, R::ToggleButton, R::Slider}));
  std::vector<std::string> row;
  for (ui::TControl* c : Rows()[1]->AccessibleChildren()) row.push_back(c->AccessibleName());
  EXPECT_EQ(row, (std::vector<std::string>{"Second", "Playing", "Second", "Mute Second", "Volume Second"}));

  auto focused = [&] { return window->ActiveControl() ? window->ActiveControl()->AccessibleName() : "(none)"; };
  Part<lumo::FXSlider>(Rows()[1], "VolumeSlider_")->SetFocus();
  sim->EndStream(b);
  EXPECT_TRUE(LoopUntil([&] { return Rows().size() == 2 && Settled() && focused() == "Volume Third"; })) << focused();

  SysCommand(kCmdShowDuplicates);  // every row built again
  EXPECT_TRUE(LoopUntil([&] { return Settled() && focused() == "Volume Third"; })) << focused();

  window->FXButton1->SetFocus();
  sim->Shutdown();
  EXPECT_TRUE(LoopUntil([&] { return window->FXTextBox3->Caption() == kNoServerCaption && Rows().empty(); }));
  EXPECT_EQ(window->FXTextBox3->AccessibleName(), kNoServerCaption);
  EXPECT_EQ(window->ActiveControl(), nullptr) << "nothing left that can take the keys";
  host->Key(ui::VK_SPACE);
  host->Key(ui::VK_TAB);
  Pump();
  EXPECT_EQ(window->ActiveControl(), nullptr);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
}

// What assistive technology is told as a row comes: no control is ever named by an icon glyph
// (the playing label was, for a moment, before its name was set).
TEST_F(MixerTest, ANewRowsControlsAreNeverNamedByAGlyph) {
  struct TNames : ui::IAccessibleBridge {
    std::vector<std::string> names;
    void Notify(ui::TControl* c, ui::TAccEvent e, ui::TControl* o) override {
      if (e == ui::TAccEvent::ChildAdded && o) names.push_back(o->AccessibleName());
      if (e == ui::TAccEvent::NameChanged && c) names.push_back(c->AccessibleName());
    }
    void NotifyItem(ui::TControl*, ui::TAccEvent, int) override {}
  } bridge;
  sim->AddDevice("out", "Speakers");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Settled(); }));
  ui::SetAccessibleBridge(&bridge);
  Session(4000001, "Player");
  const bool built = LoopUntil([&] { return Rows().size() == 1 && Settled(); });
  ui::SetAccessibleBridge(nullptr);
  ASSERT_TRUE(built);
  EXPECT_NE(std::find(bridge.names.begin(), bridge.names.end(), "Playing"), bridge.names.end());
  for (const std::string& n : bridge.names) EXPECT_EQ(n.find("\xEF\x96\xB0"), std::string::npos) << "named by U+F5B0";
}

TEST_F(MixerTest, TheWindowAndItsRowsFollowTheDesktopScale) {
  sim->AddDevice("out", "Speakers");
  Session(4000001, "First");
  struct TSize {
    int ppi, slider, sliderHeight, rowHeight, rowSliderLeft, rowMuteWidth, nameFont, formFont, titleBar, outputTop,
        icon;
  };
  auto measure = [&](const char* scale) {
    if (scale) setenv("MIXER_SCALE", scale, 1);
    else unsetenv("MIXER_SCALE");
    Start();
    EXPECT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); })) << (scale ? scale : "1") << " " << Rows().size();
    auto* row = Rows().at(0);
    TSize s{window->PixelsPerInch(), window->FXSlider1->Left(), window->FXSlider1->Height(), row->Height(),
            Part<lumo::FXSlider>(row, "VolumeSlider_")->Left(), Part<lumo::FXButton>(row, "VolumeMute_")->Width(),
            Part<lumo::FXTextBox>(row, "VolumeName_")->TextFont()->Height(), window->Font()->Height(),
            window->TitleBarHeight(), window->FXSlider1->ClientToScreen({0, 0}).Y - window->Top(),
            window->Icon() ? window->Icon()->Width() : 0};
    window->Close();
    Pump();
    ui::TComponent::Free(window);
    window = nullptr;
    FinalizeVolumeList();
    unsetenv("MIXER_SCALE");
    return s;
  };
  const TSize one = measure(nullptr), two = measure("2");
  EXPECT_EQ(one.ppi, 96);
  EXPECT_EQ(two.ppi, 192);
  for (auto [a, b] : {std::pair{one.slider, two.slider}, {one.sliderHeight, two.sliderHeight}, {one.rowHeight, two.rowHeight},
                      {one.rowSliderLeft, two.rowSliderLeft}, {one.rowMuteWidth, two.rowMuteWidth},
                      {one.nameFont, two.nameFont}, {one.formFont, two.formFont}, {one.titleBar, two.titleBar},
                      {one.icon, two.icon}})
    EXPECT_EQ(2 * a, b);
  EXPECT_EQ(one.icon, 16) << "the title bar's picture is drawn at its size, not stretched";
  EXPECT_NEAR(2 * one.outputTop, two.outputTop, 1);  // below the title bar, centred to the pixel
}

TEST_F(MixerTest, ManyNewRowsAnimateTogetherAndThoseOutOfViewAreInPlaceAtOnce) {
  TCreateNewAnim::SetStepMs(1000000);  // the test takes the steps
  struct TRestore {
    ~TRestore() { TCreateNewAnim::SetStepMs(TCreateNewAnim::kStepMs); }
  } restore;
  sim->AddDevice("out", "Speakers");
  Start();
  for (uint32_t i = 0; i < 40; ++i) Session(4100000 + i, "Program " + std::to_string(i));
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 40; }));
  EXPECT_LT(ui::TThread::LiveCount(), 5) << "no thread per row";
  EXPECT_EQ(TCreateNewAnim::Running(), 40u);
  auto settled = [&](lumo::FXPanel* r) {
    return r->Margins()->Top() == 20 && Part<lumo::FXSlider>(r, "VolumeSlider_")->Opacity() == 255;
  };
  // One step: the rows in view have begun to fade in, those below the view are in their place.
  const int view = window->FXScrollBox1->ClientHeight();
  std::map<lumo::FXPanel*, bool> below;  // where each row was when the step began
  for (auto* r : Rows()) below[r] = r->Top() >= view;
  TCreateNewAnim::Step();
  int inView = 0;
  for (auto* r : Rows()) {
    if (below[r]) {
      EXPECT_TRUE(settled(r)) << r->Name();
    } else {
      ++inView;
      EXPECT_EQ(Part<lumo::FXSlider>(r, "VolumeSlider_")->Opacity(), 15) << r->Name();
    }
  }
  EXPECT_GT(inView, 0);
  EXPECT_LT(inView, 40);
  EXPECT_EQ(TCreateNewAnim::Running(), size_t(inView));
  // They all take the same steps together, and are done after the last.
  for (int i = 1; i < TCreateNewAnim::kSteps; ++i) TCreateNewAnim::Step();
  EXPECT_EQ(TCreateNewAnim::Running(), 0u);
  for (auto* r : Rows()) EXPECT_TRUE(settled(r)) << r->Name();
}

TEST_F(MixerTest, ANewSessionAppearsAtTheBottomAfterTheProcessListRefresh) {
  sim->AddDevice("out", "Speakers");
  Session(4000001, "First");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  // A process started after the window: only a fresh snapshot knows its name.
  pid_t child = fork();
  if (child == 0) {
    execlp("sleep", "sleep", "30", nullptr);
    _exit(127);
  }
  ASSERT_GT(child, 0);
  for (int i = 0; i < 100 && std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe").filename() != "sleep"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Session(static_cast<uint32_t>(child), "");
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 2; }));
  lumo::FXPanel* row = Rows()[1];
  EXPECT_EQ(Part<lumo::FXTextBox>(row, "VolumeName_")->Caption(), "sleep");
  // It slides in: controls fade from transparent, the margin ends at 20.
  EXPECT_TRUE(LoopUntil([&] { return Settled(); }));
  EXPECT_EQ(Part<lumo::FXSlider>(row, "VolumeSlider_")->Opacity(), 255);
  EXPECT_EQ(Part<lumo::FXButton>(row, "VolumeMute_")->Opacity(), 255);
  EXPECT_GT(row->Top(), Rows()[0]->Top());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(MixerTest, DuplicateChannelsOneRowPerProcessUntilSwitchedOn) {
  sim->AddDevice("out", "Speakers");
  Session(4000001, "Game");
  Session(4000001, "Game");
  Session(4000002, "Chat");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 2 && Settled(); }));
  std::set<int> before;
  for (auto* r : Rows()) before.insert(r->Tag());
  SysCommand(kCmdShowDuplicates);
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 3 && Settled(); }));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"Game", "Game", "Chat"}));
  for (auto* r : Rows()) EXPECT_EQ(before.count(r->Tag()), 0u) << "a full reload gives new IDs";
  EXPECT_EQ(AppManagers.size(), 3u);
  // Tags are shared by the row, its controls and its manager, and are in range.
  for (size_t i = 0; i < AppManagers.size(); ++i) {
    const int id = AppManagers[i]->Tag();
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 999998);
    EXPECT_EQ(Rows()[i]->Tag(), id);
    EXPECT_EQ(Part<lumo::FXSlider>(Rows()[i], "VolumeSlider_")->Tag(), id);
  }
}

// A session given no row as a duplicate of its process's row takes that row's place when the row's
// session ends: a program's second connection, and a stream that claims another program's process
// id (any program can; it then hides the other only while it plays itself). One that ended while
// hidden stays gone.
TEST_F(MixerTest, AHiddenDuplicateTakesTheRowWhenTheRowsSessionEnds) {
  sim->AddDevice("out", "Speakers");
  Start();
  struct {
    const char* what;
    const char* first;
    const char* hidden;
  } cases[] = {{"a program's second connection", "Twin", "Twin"}, {"a claimed process id", "Claimer", "Victim"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t first = Session(4000007, c.first);
    ASSERT_TRUE(LoopUntil([&] { return RowNames() == std::vector<std::string>{c.first} && Settled(); }));
    const uint32_t ended = Session(4000007, "Ended");  // hidden, then gone while hidden
    const uint32_t hidden = Session(4000007, c.hidden);
    app->RunFor(100);
    EXPECT_EQ(RowNames(), std::vector<std::string>{c.first});
    sim->EndStream(ended);
    app->RunFor(50);
    sim->EndStream(first);
    EXPECT_TRUE(LoopUntil([&] { return RowNames() == std::vector<std::string>{c.hidden} && Settled(); }));
    sim->EndStream(hidden);
    EXPECT_TRUE(LoopUntil([&] { return Rows().empty(); }));
    EXPECT_EQ(window->HiddenDuplicates(), 0u);
  }
}

// Programs come and go all day: the process list the rows are matched against keeps the living
// ones, and does not grow with every program ever seen.
TEST_F(MixerTest, TheProcessListDoesNotGrowWithProgramsThatEnded) {
  sim->AddDevice("out", "Speakers");
  Start();
  const size_t base = ProcessList.size();
  for (int i = 0; i < 100; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
    ASSERT_GT(child, 0);
    const uint32_t s = Session(static_cast<uint32_t>(child), "Brief " + std::to_string(i));
    ASSERT_TRUE(LoopUntil([&] { return !Rows().empty(); }));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    sim->EndStream(s);
    ASSERT_TRUE(LoopUntil([&] { return Rows().empty(); }));
  }
  EXPECT_LE(ProcessList.size(), base + TSoundVolume::kPruneStep);
}

TEST_F(MixerTest, UnknownIdsAndARowRemovedWhileItAnimates) {
  sim->AddDevice("out", "Speakers");
  Start();
  window->AddSoundLeveler(12345);  // no manager carries it
  window->DeleteSoundLeveler(12345);
  EXPECT_TRUE(Rows().empty());
  // The new row's animation thread waits for the window thread; the row goes first.
  Session(4000001, "Brief");
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1; }, 2000));
  window->DeleteSoundLeveler(Rows()[0]->Tag());
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(AppManagers.empty());
  EXPECT_TRUE(LoopUntil([&] { return ui::TThread::LiveCount() == 0; }));
}

TEST_F(MixerTest, NoOutputDeviceLeavesAnEmptyRowThatStillWorks) {
  Start();
  EXPECT_FALSE(window->FXSlider1->Enabled());
  EXPECT_FALSE(window->FXButton1->Enabled());
  EXPECT_EQ(window->FXSlider1->Position(), 0);
  EXPECT_TRUE(Rows().empty());
  SysCommand(kCmdShowDuplicates);  // a reload without a device
  EXPECT_TRUE(Rows().empty());
}

// Closing while another thread keeps changing sessions and adding new ones: nothing runs
// against the closed window, no delivery is left blocked, nothing is freed too early.
TEST_F(MixerTest, ClosingWhileNotificationsArrive) {
  sim->AddDevice("out", "Speakers");
  std::vector<uint32_t> sessions;
  for (int i = 0; i < 4; ++i) sessions.push_back(Session(4000001 + i, "S" + std::to_string(i)));
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 4; }));
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    for (int n = 0; !stop; ++n) {
      sim->SetStreamLevel(sessions[size_t(n) % 4], float(n % 100) / 100);
      sim->SetDeviceChannels("out", {float(n % 50) / 50, float(n % 50) / 50});
      if (n % 20 == 0) Session(5000000 + n, "New");
      if (n % 7 == 0) sim->SetStreamPlaying(sessions[size_t(n) % 4], n % 2 == 0);
    }
  });
  LoopUntil([] { return false; }, 200);
  window->Close();
  // The window itself goes while deliveries may still be waiting for this thread.
  ui::TComponent::Free(window);
  window = nullptr;
  LoopUntil([] { return false; }, 100);
  stop = true;
  noise.join();
  LoopUntil([] { return false; }, 50);
  EXPECT_TRUE(AppManagers.empty());
  EXPECT_EQ(SystemAudio, nullptr);
  EXPECT_EQ(SoundVolume, nullptr);
}

// A program's streams are one session: one row controls them all and lives while any plays.
TEST_F(MixerTest, AProgramsStreamsShareOneRowThatOutlivesTheFirst) {
  sim->AddDevice("out", "Speakers");
  const uint32_t client = sim->NewClient();
  auto stream = [&](float level) {
    return sim->AddStream(audio::TSimBackend::TNewStream().WithClient(client).WithPid(4000001).WithName("Browser").WithLevel(level));
  };
  const uint32_t first = stream(0.5f), second = stream(1.0f);
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  auto* slider = Part<lumo::FXSlider>(Rows()[0], "VolumeSlider_");
  EXPECT_EQ(slider->Position(), 1000000) << "the loudest stream's level";
  slider->SetPosition(400000);
  window->SliderVolumeChange(slider);
  window->WaitForVolumeWrites();
  EXPECT_EQ(StreamLevel(first), 400);
  EXPECT_EQ(StreamLevel(second), 400);
  window->MuteChange(Part<lumo::FXButton>(Rows()[0], "VolumeMute_"));
  EXPECT_TRUE(LoopUntil([&] { return Part<lumo::FXButton>(Rows()[0], "VolumeMute_")->StateEnabled(); }));

  sim->EndStream(first);
  const uint32_t third = stream(0.2f);  // joins the row that is there
  LoopUntil([] { return false; }, 100);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(AppManagers.size(), 1u);
  EXPECT_EQ(RowNames(), std::vector<std::string>{"Browser"});
  sim->EndStream(second);
  sim->EndStream(third);
  EXPECT_TRUE(LoopUntil([&] { return Rows().empty() && AppManagers.empty(); }));
}

// The output row names the output whole, however long its name (the row cuts it where it ends).
TEST_F(MixerTest, TheOutputRowShowsTheOutputsWholeName) {
  const std::string name = "Built-in Audio Analog Stereo (High Definition Audio Controller)";
  sim->AddDevice("out", name);
  Start();
  EXPECT_EQ(window->FXTextBox3->Caption(), name + "...");
  EXPECT_TRUE(window->FXTextBox3->Elipsis());
  EXPECT_EQ(window->FXSlider1->AccessibleName(), "Volume " + name);
}

// Two instances of one program are told apart by what each plays (the name's hint says it, and
// follows it); a stream that says nothing else of itself is named by what it plays.
TEST_F(MixerTest, RowsOfOneProgramAreToldApartByWhatTheyPlay) {
  using TNew = audio::TSimBackend::TNewStream;
  sim->AddDevice("out", "Speakers");
  const uint32_t a = sim->AddStream(TNew().WithPid(4000001).WithName("Player").WithMediaName("Song A"));
  sim->AddStream(TNew().WithPid(4000002).WithName("Player").WithMediaName("Song B"));
  sim->AddStream(TNew().WithMediaName("Radio One"));  // no name, no process
  sim->AddStream(TNew().WithPid(4000003).WithName("Same").WithMediaName("Same"));
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 4 && Settled(); }));
  auto hints = [&] {
    std::vector<std::string> h;
    for (auto* r : Rows()) h.push_back(Part<lumo::FXTextBox>(r, "VolumeName_")->Hint());
    return h;
  };
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"Player", "Player", "Radio One", "Same"}));
  EXPECT_EQ(hints(), (std::vector<std::string>{"Player \u2014 Song A", "Player \u2014 Song B", "Radio One", "Same"}));
  sim->SetStreamMediaName(a, "Song C");
  EXPECT_TRUE(LoopUntil([&] { return hints()[0] == "Player \u2014 Song C"; }));
  EXPECT_EQ(RowNames()[0], "Player");
}

// A level above full (the server allows it) shows as full; a key or wheel step moves it by the
// step from where it is, never down to just under full; a step up leaves it.
TEST_F(MixerTest, AStepFromALevelAboveFullMovesItByTheStep) {
  sim->AddDevice("out", "Speakers");
  const uint32_t s = Session(4000001, "Player", true, 1.5f);
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  auto* slider = Part<lumo::FXSlider>(Rows()[0], "VolumeSlider_");
  auto level = [&] {  // thousandths, not clamped
    audio::TStreamInfo info;
    return sim->PeekStream(s, info) ? std::lround(audio::AverageLevel(info.channels) * 1000) : -1;
  };
  auto hint = [&] {
    std::string h;
    window->ShortIntValue(slider, h);
    return h;
  };
  EXPECT_EQ(slider->Position(), slider->Max());
  EXPECT_EQ(hint(), "150");
  const ui::TPoint p = At(slider, slider->Width() / 2, slider->Height() / 2);
  slider->SetFocus();
  struct TStep {
    const char* what;
    std::function<void()> take;
    long level;
    std::int64_t position;
  } steps[] = {
      {"a wheel notch down", [&] { host->Wheel(p.X, p.Y, -120); }, 1480, 1000000},
      {"two notches down", [&] { host->Wheel(p.X, p.Y, -240); }, 1440, 1000000},
      {"the left key", [&] { host->Key(ui::VK_LEFT); }, 1420, 1000000},
      {"a notch up", [&] { host->Wheel(p.X, p.Y, 120); }, 1420, 1000000},
      {"the right key", [&] { host->Key(ui::VK_RIGHT); }, 1420, 1000000},
  };
  for (const TStep& st : steps) {
    SCOPED_TRACE(st.what);
    st.take();
    Pump();
    window->WaitForVolumeWrites();
    EXPECT_EQ(level(), st.level);
    EXPECT_EQ(slider->Position(), st.position);
  }
  EXPECT_EQ(hint(), "142");
  // Just above full, a step down crosses it as any step would.
  sim->SetStreamLevel(s, 1.01f);
  ASSERT_TRUE(LoopUntil([&] { return level() == 1010 && hint() == "101"; }));
  host->Key(ui::VK_LEFT);
  Pump();
  window->WaitForVolumeWrites();
  EXPECT_EQ(level(), 990);
  EXPECT_EQ(slider->Position(), 990000);
  EXPECT_EQ(hint(), "99");
}

// Programs that give no process id (native clients of some servers) each get a row; a program's
// second connection is still a duplicate channel.
TEST_F(MixerTest, ProgramsWithoutAProcessIdAreNeverDuplicates) {
  sim->AddDevice("out", "Speakers");
  Session(0, "pw-play");
  Session(0, "mpv");
  Session(4000001, "Game");
  Session(4000001, "Game");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 3 && Settled(); }));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"pw-play", "mpv", "Game"}));
  Session(0, "pw-cat");
  EXPECT_TRUE(LoopUntil([&] { return Rows().size() == 4; }));
}

// A stream that starts while the window registers for new sessions and then reads the list comes
// both ways: it gets one row.
TEST_F(MixerTest, ASessionIsAdoptedOnce) {
  sim->AddDevice("out", "Speakers");
  bool once = true;
  sim->OnListening([&](const std::string&) {
    if (!once) return;
    once = false;
    Session(0, "Racer");  // no process id: the duplicate rule cannot hide a second adoption
  });
  Start();
  LoopUntil([] { return false; }, 200);  // the news of it has been handled too
  EXPECT_EQ(RowNames(), std::vector<std::string>{"Racer"});
  EXPECT_EQ(AppManagers.size(), 1u);
  sim->OnListening(nullptr);
}

TEST_F(MixerTest, TheDefaultMissingForAMomentWhileTheWindowBindsIsFollowed) {
  // The server says there is no default just while the window binds its device (after the
  // device, before the output row's volume), then names the same device again.
  sim->AddDevice("out", "Speakers");
  bool once = true;
  sim->OnListening([&](const std::string&) {
    if (!once) return;
    once = false;
    sim->SetDefault("");
  });
  Start();
  EXPECT_EQ(window->FXTextBox3->Caption(), "No output device");
  sim->SetDefault("out");
  EXPECT_TRUE(LoopUntil([&] { return window->FXTextBox3->Caption() == "Speakers..." && window->FXSlider1->Enabled(); }));
  sim->OnListening(nullptr);
}

// A session that ends while the window is busy (its news waits for the window thread) gets no
// row: nothing would ever remove it.
TEST_F(MixerTest, ASessionEndedBeforeItsRowGetsNone) {
  sim->AddDevice("out", "Speakers");
  Start();
  const uint32_t brief = Session(4000001, "Brief");
  for (int i = 0; i < 400 && !ui::SynchronizePending(); ++i)  // without running the window thread
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ui::SynchronizePending());
  sim->EndStream(brief);  // before the window thread gets to the news
  LoopUntil([] { return false; }, 100);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(AppManagers.empty());
  // Many short ones in a row, the window pumping between: none is left behind.
  for (int i = 0; i < 40; ++i) {
    const uint32_t s = Session(4100000 + uint32_t(i), "Short");
    if (i % 3 == 0) Pump();
    sim->EndStream(s);
  }
  EXPECT_TRUE(LoopUntil([&] { return Rows().empty() && AppManagers.empty(); }));
}

// The window follows the default output: its row, and the rows of the streams that play there;
// streams moved in and out; the default removed.
TEST_F(MixerTest, FollowsTheDefaultOutput) {
  sim->AddDevice("a", "Speakers");
  sim->AddDevice("b", "Headset", 2, 0.3f);
  const uint32_t onA = Session(4000001, "On A");
  const uint32_t onB = sim->AddStream(audio::TSimBackend::TNewStream().WithPid(4000002).WithName("On B").WithDevice("b"));
  Start();
  ASSERT_TRUE(LoopUntil([&] { return RowNames() == std::vector<std::string>{"On A"}; }));
  EXPECT_EQ(window->FXTextBox3->Caption(), "Speakers...");
  sim->SetDefault("b");
  EXPECT_TRUE(LoopUntil([&] {
    return window->FXTextBox3->Caption() == "Headset..." && RowNames() == std::vector<std::string>{"On B"} &&
           window->FXSlider1->Position() == 300000;
  }));
  // The output slider now moves the new default.
  window->FXSlider1->SetPosition(700000);
  window->SliderVolumeChange(window->FXSlider1);
  window->WaitForVolumeWrites();
  EXPECT_NEAR(SystemAudio->Volume(), 0.7f, 1e-6);
  sim->MoveStream(onA, "b");
  EXPECT_TRUE(LoopUntil([&] { return RowNames() == (std::vector<std::string>{"On B", "On A"}); }));
  sim->MoveStream(onB, "a");
  EXPECT_TRUE(LoopUntil([&] { return RowNames() == std::vector<std::string>{"On A"}; }));
  // The default goes: no device until the next default is named.
  sim->RemoveDevice("b");
  EXPECT_TRUE(LoopUntil([&] { return window->FXTextBox3->Caption() == kNoDeviceCaption && Rows().empty(); }));
  EXPECT_FALSE(window->FXSlider1->Enabled());
  sim->SetDefault("a");
  EXPECT_TRUE(LoopUntil([&] {
    return window->FXTextBox3->Caption() == "Speakers..." && RowNames() == std::vector<std::string>{"On B"} &&
           window->FXSlider1->Enabled();
  }));
}

// The sound server goes away and comes back, again and again: the window says so at once, shows no
// error for what was under way, and fills in from the new server; the settings stay.
TEST_F(MixerTest, TheServerGoesAwayAndComesBack) {
  CountMessageBoxes();
  sim->AddDevice("out", "Speakers");
  Session(4000001, "Player");
  {
    vexo::TWinRegistry reg;
    ASSERT_TRUE(reg.CreateKey(kSettingsKey));
    reg.WriteBooleanValue(kSettingsKey, kRoundVolumeValue, true);
  }
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  // The stored "Round volume" is how assistive technology reads the output's volume too.
  EXPECT_EQ(window->FXSlider1->AccessibleDecimals(), 0);
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    auto* mute = Part<lumo::FXButton>(Rows()[0], "VolumeMute_");
    sim->Shutdown();
    // What a click does in the moment before the window has heard of it.
    window->MuteChange(mute);
    window->MuteChange(window->FXButton1);
    EXPECT_TRUE(LoopUntil([&] { return window->FXTextBox3->Caption() == kNoServerCaption && Rows().empty(); }));
    EXPECT_FALSE(window->FXSlider1->Enabled());
    EXPECT_FALSE(window->FXButton1->Enabled());
    EXPECT_TRUE(AppManagers.empty());

    sim = audio::TSimBackend::Create();
    sim->AddDevice("out2", "Speakers " + std::to_string(cycle));
    Session(4000002, "Player " + std::to_string(cycle));
    audio::SetAudioBackend(sim);
    ASSERT_TRUE(LoopUntil([&] {
      return window->FXTextBox3->Caption() == "Speakers " + std::to_string(cycle) + "..." &&
             RowNames() == std::vector<std::string>{"Player " + std::to_string(cycle)} && Settled();
    }));
    EXPECT_TRUE(window->FXSlider1->Enabled());
    const int writes = sim->WriteCount();
    window->MuteChange(Part<lumo::FXButton>(Rows()[0], "VolumeMute_"));
    window->WaitForVolumeWrites();
    EXPECT_GT(sim->WriteCount(), writes) << "a click reaches the new server";
  }
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
  EXPECT_TRUE(RoundVolume);
  EXPECT_EQ(AppManagers.size(), 1u);
}

TEST_F(MixerTest, StartsWithoutAServerAndFillsInWhenOneStarts) {
  audio::SetAudioBackend(nullptr);
  audio::SetAudioConnector([]() -> std::shared_ptr<audio::TAudioBackend> { return nullptr; });
  Start();
  EXPECT_EQ(window->FXTextBox3->Caption(), kNoServerCaption);
  EXPECT_FALSE(window->FXSlider1->Enabled());
  sim->AddDevice("out", "Speakers");
  Session(4000001, "Player");
  audio::SetAudioBackend(sim);
  EXPECT_TRUE(LoopUntil([&] {
    return window->FXTextBox3->Caption() == "Speakers..." && RowNames() == std::vector<std::string>{"Player"};
  }));
}

// Whatever a stream's properties hold, its row is whole, its name one line of plain text no wider
// than the row, and the window goes on working.
TEST_F(MixerTest, HostileStreamPropertiesGiveWholeRows) {
  CountMessageBoxes();
  sim->AddDevice("out", "Speakers");
  std::filesystem::create_directories(kConfig);
  const std::string huge = kConfig + "/huge.png";
  {  // a picture far larger than any icon (its header says 40000 x 40000)
    gfx::TBitmap bmp;
    bmp.SetSize(4, 4);
    ASSERT_TRUE(bmp.SaveToPNG(huge));
    std::fstream f(huge, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(16);
    const unsigned char side[8] = {0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40};
    f.write(reinterpret_cast<const char*>(side), 8);
  }
  const std::string slowSvg = kConfig + "/blurred.svg";
  {
    std::ofstream f(slowSvg);
    f << "<svg xmlns='http://www.w3.org/2000/svg' width='512' height='512'><defs><filter id='b'>"
         "<feGaussianBlur stdDeviation='6'/></filter></defs>";
    for (int i = 0; i < 3000; ++i)
      f << "<circle cx='" << (i * 37) % 512 << "' cy='" << (i * 91) % 512 << "' r='" << 5 + i % 50
        << "' fill='#" << std::hex << (i * 2654435761u) % 0xFFFFFF << std::dec << "' filter='url(#b)'/>";
    f << "</svg>";
  }
  struct TCase {
    const char* what;
    std::string name, icon;
  } cases[] = {
      {"long name", std::string(5000, 'W'), ""},
      {"markup", "<b>bold</b> &amp; <span foreground='red'>x</span>", ""},
      {"invalid UTF-8", "bad \xC3\x28 \xFF\xFE bytes \xE2\x82", ""},
      {"line breaks", "first\nsecond\r\nthird\tend", ""},
      {"right to left", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xE2\x80\xAE reversed", ""},
      {"icon is a folder", "Folder icon", kConfig},
      {"icon is /dev/zero", "Zero icon", "/dev/zero"},
      {"icon is huge", "Huge icon", huge},
      {"icon is slow", "Slow icon", slowSvg},
  };
  uint32_t pid = 4000001;
  for (const TCase& c : cases) sim->AddStream(audio::TSimBackend::TNewStream().WithPid(pid++).WithName(c.name).WithIconPath(c.icon));
  Start();
  Session(pid++, "After");
  const size_t n = std::size(cases) + 1;
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == n && Settled(); }, 10000));
  ASSERT_TRUE(TIconLoader::WaitIdle(20000));
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i < std::size(cases) ? cases[i].what : "after");
    lumo::FXPanel* row = Rows()[i];
    auto* name = Part<lumo::FXTextBox>(row, "VolumeName_");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(Part<lumo::FXSlider>(row, "VolumeSlider_"), nullptr);
    ASSERT_NE(Part<lumo::FXButton>(row, "VolumeMute_"), nullptr);
    ASSERT_NE(Part<lumo::FXTextBox>(row, "VolumePlay_"), nullptr);
    auto* icon = Part<lumo::FXIconView>(row, "VolumeIcon_");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(name->Width(), row->Width() - 66);
    EXPECT_EQ(name->Height(), 30);
    const std::string& text = name->Caption();
    EXPECT_LE(text.size(), 4 * kRowNameChars);
    EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos);
    EXPECT_EQ(sys::PlainLine(text, kRowNameChars), text) << "valid UTF-8, one line";
    EXPECT_FALSE(name->Hint().empty());
    if (i < std::size(cases) && !cases[i].icon.empty() && cases[i].icon != slowSvg) {
      EXPECT_EQ(icon->Image()->IconType(), lumo::FXIconType::SegoeIcon) << "the fallback glyph";
    }
  }
  EXPECT_EQ(Part<lumo::FXTextBox>(Rows()[0], "VolumeName_")->Hint().size(), kRowHintChars);
  EXPECT_EQ(Part<lumo::FXTextBox>(Rows()[1], "VolumeName_")->Caption(), cases[1].name) << "markup stays text";
  window->Repaint();
  Pump();
  EXPECT_TRUE(boxes.empty());
}

// A settings file that cannot be read: the window starts with the default settings and says once
// which file and why; switching a setting then says why it cannot be saved, and the file stays.
TEST_F(MixerTest, UnreadableSettingsStartWithDefaultsAndAreToldOnce) {
  CountMessageBoxes();
  sim->AddDevice("out", "Speakers");
  const std::string hive = kConfig + "/vexo/registry/HKEY_CURRENT_USER.reg";
  std::filesystem::create_directories(hive);  // a folder where the file belongs
  Start();
  ASSERT_TRUE(LoopUntil([&] { return !boxes.empty(); }));
  LoopUntil([] { return false; }, 300);  // the theme's poll reads the hive again meanwhile
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(hive + " is a folder, not a settings file"), std::string::npos) << boxes[0];
  EXPECT_FALSE(RoundVolume);
  EXPECT_TRUE(window->Showing());
  SysCommand(kCmdRoundVolume);
  ASSERT_EQ(boxes.size(), 2u);
  // Not access: the store cannot hold it; the box says so, and why.
  EXPECT_NE(boxes[1].find("Windows Registry Error: Cannot write to the Windows Registry"), std::string::npos)
      << "[" << boxes[1] << "]";
  EXPECT_NE(boxes[1].find(hive + " is a folder"), std::string::npos) << boxes[1];
  EXPECT_TRUE(std::filesystem::is_directory(hive));
}

// A damaged settings file is left alone while the window runs and reads it; switching a setting
// keeps it aside under a new name, saves what could be read with the new setting, and says where
// the file went; a read-only file refuses the save, saying so, and stays as it is.
TEST_F(MixerTest, ASettingsFileSetAsideOrReadOnlyIsToldWithItsPlaceAndCause) {
  CountMessageBoxes();
  sim->AddDevice("out", "Speakers");
  const std::string folder = kConfig + "/vexo/registry", hive = folder + "/HKEY_CURRENT_USER.reg";
  std::filesystem::create_directories(folder);
  const std::string damaged = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\MarwenSoft]\r\n"
                              "\"ShowDuplicateChannels\"=dword:00000001\r\n\"Other\"=garbled\r\n";
  std::ofstream(hive, std::ios::binary) << damaged;
  Start();
  EXPECT_TRUE(ShowDuplicateChannels) << "what can be read is used";
  app->RunFor(500);  // the theme's poll reads the file meanwhile
  std::ifstream in(hive, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged) << "reading changes nothing";
  boxes.clear();
  SysCommand(kCmdRoundVolume);
  ASSERT_EQ(boxes.size(), 1u);
  std::string aside;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().find(".damaged-") != std::string::npos) aside = e.path().string();
  ASSERT_FALSE(aside.empty());
  EXPECT_NE(boxes[0].find(aside), std::string::npos) << boxes[0];
  vexo::TWinRegistry reg;
  EXPECT_TRUE(reg.GetBooleanValue(kSettingsKey, kRoundVolumeValue));
  EXPECT_TRUE(reg.GetBooleanValue(kSettingsKey, kShowDuplicatesValue));

  std::filesystem::permissions(hive, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  boxes.clear();
  SysCommand(kCmdRoundVolume);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Access Denied"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("read-only"), std::string::npos) << boxes[0];
  EXPECT_TRUE(reg.GetBooleanValue(kSettingsKey, kRoundVolumeValue)) << "the file stays as it was";
  std::filesystem::permissions(hive, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// ---- where sound goes ----

// The entries of a menu level: "*" before the checked one, the kind's glyph after the name.
std::vector<std::string> Entries(lumo::FXPopupComponent* level) {
  std::vector<std::string> out;
  for (int i = 0; i < level->Items()->Count(); ++i) {
    lumo::FXPopupItem* it = level->Items()->Item(i);
    std::string e = (it->Checked() ? "*" : "") + it->Text();
    if (it->Image()->Enabled()) {
      size_t at = 0;
      const char32_t glyph = sys::NextUtf8(it->Image()->SelectSegoe(), at);
      for (auto [kind, name] : {std::pair{0xE7F5, "speakers"}, {0xE7F6, "headphones"}, {0xE95B, "headset"},
                                {0xE7F4, "screen"}, {0xE88E, "usb"}, {0xE702, "bluetooth"}, {0xE720, "mic"}})
        if (glyph == char32_t(kind)) e += std::string(" [") + name + "]";
    }
    out.push_back(e);
  }
  return out;
}

// The output row's list: every output with its kind (no input), the default checked, kept current
// while it is open; choosing one makes it the default, which the row then shows. The keys open it
// as a click does.
TEST_F(MixerTest, TheOutputListChoosesTheDefaultAndFollowsTheDevices) {
  sim->AddDevice("out", "Speakers");
  sim->AddDevice("hp", "Headphones");
  sim->SetDeviceKind("hp", audio::Headphones, "usb");
  sim->AddDevice("tv", "Living room TV");
  sim->SetDeviceKind("tv", audio::DigitalAudioDisplayDevice);
  sim->AddDevice("bt", "Earbuds");
  sim->SetDeviceKind("bt", audio::Headset, "bluetooth");
  sim->AddInputDevice("mic", "Microphone");
  Start();
  EXPECT_TRUE(window->FXTextBox3->TabStop());
  EXPECT_EQ(window->FXTextBox3->AccessibleRole(), ui::TAccRole::PushButton);
  EXPECT_EQ(window->FXTextBox3->AccessibleAction(), "click");
  window->FXTextBox3->Click();
  Pump();
  lumo::FXPopupMenu* menu = window->DeviceMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->WindowShown());
  EXPECT_EQ(Entries(menu), (std::vector<std::string>{"*Speakers [speakers]", "Headphones [headphones]",
                                                      "Living room TV [screen]", "Earbuds [headset]"}));
  sim->AddDevice("usb", "USB Audio");
  sim->SetDeviceKind("usb", audio::Speakers, "usb");
  sim->RemoveDevice("tv");
  EXPECT_TRUE(LoopUntil([&] { return menu->Items()->Count() == 4 && Entries(menu).back() == "USB Audio [usb]"; }));
  EXPECT_EQ(Entries(menu)[2], "Earbuds [headset]");
  menu->ExecuteItem(1);
  EXPECT_FALSE(menu->WindowShown());
  EXPECT_TRUE(LoopUntil([&] { return window->FXTextBox3->Caption() == "Headphones..."; }));
  EXPECT_EQ(vexo::GetDefaultDeviceId(audio::eRender), "hp");
  EXPECT_EQ(window->FXIconView1->Image()->SelectSegoe(), Glyph(0xE7F6));

  // By keyboard: Enter, Space and Alt+Down open it; other keys do not.
  struct TKey {
    std::uint16_t key;
    ui::TShiftState shift;
    bool opens;
  } keys[] = {{ui::VK_RETURN, 0, true}, {ui::VK_SPACE, 0, true}, {ui::VK_DOWN, ui::ssAlt, true},
              {ui::VK_DOWN, 0, false}, {ui::VK_SPACE, ui::ssCtrl, false}};
  for (const TKey& k : keys) {
    SCOPED_TRACE(k.key);
    menu->CloseMenu(false);
    std::uint16_t key = k.key;
    window->FXTextBox3->OnKeyDown(window->FXTextBox3, key, k.shift);
    EXPECT_EQ(menu->WindowShown(), k.opens);
    if (k.opens) {
      EXPECT_EQ(Entries(menu)[1], "*Headphones [headphones]");
    }
  }
  menu->CloseMenu(false);
}

// A row's menu moves every stream of its program to another output: the row leaves this output's
// list and a notice says where it went.
TEST_F(MixerTest, ARowsMenuMovesItsProgramToAnotherOutput) {
  sim->AddDevice("out", "Speakers");
  sim->AddDevice("hp", "Headphones");
  const uint32_t client = sim->NewClient();
  auto stream = [&] { return audio::TSimBackend::TNewStream().WithClient(client).WithPid(4000001).WithName("Music Player"); };
  const uint32_t first = sim->AddStream(stream());
  const uint32_t second = sim->AddStream(stream().WithLevel(0.5f));
  Session(4000002, "Browser");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 2 && Settled(); }));
  lumo::FXPanel* row = Rows()[0];
  const int id = static_cast<int>(row->Tag());
  window->OpenRowMenu(id, {100, 100});
  lumo::FXPopupMenu* menu = window->RowMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(Entries(menu), std::vector<std::string>{"Output device"});
  lumo::FXPopupItem* outputs = menu->Items()->Item(0);
  EXPECT_EQ(Entries(outputs), (std::vector<std::string>{"*Speakers [speakers]", "Headphones [speakers]"}));
  menu->OpenSubmenu(0);
  outputs->ExecuteItem(1);
  EXPECT_TRUE(LoopUntil([&] { return RowNames() == std::vector<std::string>{"Browser"}; }));
  for (uint32_t s : {first, second}) {
    audio::TStreamInfo info;
    ASSERT_TRUE(sim->PeekStream(s, info));
    EXPECT_EQ(info.device, "hp");
  }
  EXPECT_EQ(window->NoticeText(), "Music Player now plays on Headphones");
  EXPECT_EQ(MovedNotice("Music Player", "Headphones"), "Music Player now plays on Headphones");

  // The keys of a context menu open it on a row's control; a right click on the row does.
  row = Rows()[0];
  auto* slider = Part<lumo::FXSlider>(row, "VolumeSlider_");
  for (auto [key, shift] : {std::pair<std::uint16_t, ui::TShiftState>{ui::VK_APPS, 0}, {ui::VK_F10, ui::ssShift}}) {
    menu->CloseMenu(false);
    std::uint16_t k = key;
    slider->OnKeyDown(slider, k, shift);
    EXPECT_TRUE(menu->WindowShown());
    EXPECT_EQ(k, 0) << "kept from the slider";
  }
  menu->CloseMenu(false);
  std::uint16_t k = ui::VK_F10;
  slider->OnKeyDown(slider, k, 0);
  EXPECT_FALSE(menu->WindowShown());
  row->OnMouseUp(row, ui::TMouseButton::mbRight, 0, 5, 5);
  EXPECT_TRUE(menu->WindowShown());
  EXPECT_EQ(Entries(menu->Items()->Item(0)), (std::vector<std::string>{"*Speakers [speakers]", "Headphones [speakers]"}));
  menu->CloseMenu(false);
}

// Where the system lets no program choose (Windows), neither list opens and the name is no button.
TEST_F(MixerTest, NoChoiceWhereTheSystemOffersNone) {
  sim->AddDevice("out", "Speakers");
  sim->AddDevice("hp", "Headphones");
  Session(4000001, "Player");
  sim->SetCanRoute(false);
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1; }));
  EXPECT_FALSE(window->FXTextBox3->TabStop());
  EXPECT_EQ(window->FXTextBox3->AccessibleRole(), ui::TAccRole::Label);
  window->FXTextBox3->Click();
  window->OpenRowMenu(static_cast<int>(Rows()[0]->Tag()), {10, 10});
  EXPECT_TRUE(window->DeviceMenu() == nullptr || !window->DeviceMenu()->WindowShown());
  EXPECT_TRUE(window->RowMenu() == nullptr || !window->RowMenu()->WindowShown());
  EXPECT_EQ(vexo::GetDefaultDeviceId(audio::eRender), "out");
}

// "Show microphone": stored and read back; the input section shows the default input, mutes and
// sets it, follows a new default input and goes when the setting is turned off.
TEST_F(MixerTest, TheMicrophoneSectionFollowsItsSetting) {
  sim->AddDevice("out", "Speakers");
  sim->AddInputDevice("mic", "Built-in Microphone");
  sim->AddInputDevice("usbmic", "Podcast Mic");
  sim->SetDeviceKind("usbmic", audio::Microphone, "usb");
  {
    vexo::TWinRegistry reg;
    ASSERT_TRUE(reg.CreateKey(kSettingsKey));
    reg.WriteBooleanValue(kSettingsKey, kShowInputValue, true);
  }
  Start();
  EXPECT_TRUE(ShowInputDevice);
  EXPECT_NE(Menu()[8].Flags & ui::MF_CHECKED, 0u);
  ASSERT_NE(window->InputSection(), nullptr);
  auto* name = dynamic_cast<lumo::FXTextBox*>(TSoundVolume::FindControl(window->InputSection(), kInputNameName));
  auto* mute = dynamic_cast<lumo::FXButton*>(TSoundVolume::FindControl(window->InputSection(), Named(kMuteName, kInputID)));
  auto* slider = dynamic_cast<lumo::FXSlider*>(TSoundVolume::FindControl(window->InputSection(), Named(kSliderName, kInputID)));
  ASSERT_TRUE(name && mute && slider);
  EXPECT_EQ(name->Caption(), "Built-in Microphone...");
  EXPECT_EQ(mute->AccessibleName(), "Mute Built-in Microphone");
  EXPECT_EQ(slider->Position(), 1000000);
  EXPECT_GE(window->InputSection()->Top(), window->FXPanel2->Top() + window->FXPanel2->Height());

  mute->Click();
  window->WaitForVolumeWrites();
  audio::TComPtr<audio::IAudioEndpointVolume> mic;
  ASSERT_TRUE(vexo::GetEndpointVolume("mic", mic));
  audio::BOOL muted = 0;
  mic->GetMute(&muted);
  EXPECT_TRUE(muted);
  slider->SetPosition(400000);
  window->SliderVolumeChange(slider);
  window->WaitForVolumeWrites();
  float level = 0;
  mic->GetMasterVolumeLevelScalar(&level);
  EXPECT_NEAR(level, 0.4f, 1e-6);
  sim->SetDeviceChannels("mic", {0.7f, 0.7f});  // changed elsewhere
  EXPECT_TRUE(LoopUntil([&] { return slider->Position() == 700000; }));

  // Its list: the inputs only; choosing one makes it the default input, which the row follows.
  name->Click();
  lumo::FXPopupMenu* menu = window->DeviceMenu();
  ASSERT_TRUE(menu && menu->WindowShown());
  EXPECT_EQ(Entries(menu), (std::vector<std::string>{"*Built-in Microphone [mic]", "Podcast Mic [usb]"}));
  menu->ExecuteItem(1);
  EXPECT_TRUE(LoopUntil([&] { return name->Caption() == "Podcast Mic..."; }));
  EXPECT_EQ(vexo::GetDefaultDeviceId(audio::eCapture), "usbmic");
  EXPECT_EQ(vexo::GetDefaultDeviceId(audio::eRender), "out");

  SysCommand(kCmdShowInput);
  EXPECT_FALSE(ShowInputDevice);
  EXPECT_EQ(window->InputSection(), nullptr);
  vexo::TWinRegistry reg;
  EXPECT_FALSE(reg.GetBooleanValue(kSettingsKey, kShowInputValue));
  SysCommand(kCmdShowInput);
  EXPECT_TRUE(reg.GetBooleanValue(kSettingsKey, kShowInputValue));
  ASSERT_NE(window->InputSection(), nullptr);
  sim->RemoveDevice("usbmic");
  sim->RemoveDevice("mic");
  name = dynamic_cast<lumo::FXTextBox*>(TSoundVolume::FindControl(window->InputSection(), kInputNameName));
  EXPECT_TRUE(LoopUntil([&] { return name->Caption() == "No input device"; }));
  EXPECT_FALSE(TSoundVolume::FindControl(window->InputSection(), Named(kSliderName, kInputID))->Enabled());
}

// "Show all outputs": each output that plays something gets a section (its row, then its
// programs' rows) after the default's, in the outputs' order; sections come and go with their
// programs and devices; a section's sliders reach that output and its programs. Stored and read.
TEST_F(MixerTest, ShowAllOutputsGivesEachPlayingOutputASection) {
  sim->AddDevice("out", "Speakers");
  sim->AddDevice("hp", "Headphones");
  sim->SetDeviceKind("hp", audio::Headphones);
  sim->AddDevice("tv", "TV");
  Session(4000001, "Browser");
  const uint32_t music = sim->AddStream(audio::TSimBackend::TNewStream().WithPid(4000002).WithName("Music").WithDevice("hp"));
  {
    vexo::TWinRegistry reg;
    ASSERT_TRUE(reg.CreateKey(kSettingsKey));
    reg.WriteBooleanValue(kSettingsKey, kShowAllDevicesValue, true);
  }
  Start();
  EXPECT_TRUE(ShowAllDevices);
  EXPECT_NE(Menu()[7].Flags & ui::MF_CHECKED, 0u);
  // The scroll box top to bottom: "name" for a program's row, "[name]" for an output's.
  auto layout = [&] {
    std::vector<std::string> out;
    for (lumo::FXPanel* r : Rows()) {
      auto* name = Part<lumo::FXTextBox>(r, "VolumeName_");
      out.push_back(r->Tag() >= kOtherOutputID ? "[" + name->Caption() + "]" : name->Caption());
    }
    return out;
  };
  EXPECT_TRUE(LoopUntil([&] { return layout() == std::vector<std::string>{"Browser", "[Headphones]", "Music"}; }));
  lumo::FXPanel* section = Rows()[1];
  EXPECT_EQ(Part<lumo::FXIconView>(section, "VolumeIcon_")->Image()->SelectSegoe(), Glyph(0xE7F6));
  EXPECT_EQ(Part<lumo::FXSlider>(section, "VolumeSlider_")->AccessibleName(), "Volume Headphones");

  // Its sliders: the output's and its program's.
  auto* outputSlider = Part<lumo::FXSlider>(section, "VolumeSlider_");
  outputSlider->SetPosition(300000);
  window->SliderVolumeChange(outputSlider);
  auto* musicSlider = Part<lumo::FXSlider>(Rows()[2], "VolumeSlider_");
  musicSlider->SetPosition(600000);
  window->SliderVolumeChange(musicSlider);
  window->WaitForVolumeWrites();
  audio::TComPtr<audio::IAudioEndpointVolume> hp;
  ASSERT_TRUE(vexo::GetEndpointVolume("hp", hp));
  float level = 0;
  hp->GetMasterVolumeLevelScalar(&level);
  EXPECT_NEAR(level, 0.3f, 1e-6);
  EXPECT_EQ(StreamLevel(music), 600);
  sim->SetDeviceMute("hp", true);  // from elsewhere
  EXPECT_TRUE(LoopUntil([&] { return Part<lumo::FXButton>(Rows()[1], "VolumeMute_")->StateEnabled(); }));

  // A program starts on the TV: its section follows the others; it ends: the section goes.
  const uint32_t film = sim->AddStream(audio::TSimBackend::TNewStream().WithPid(4000003).WithName("Film").WithDevice("tv"));
  EXPECT_TRUE(LoopUntil([&] {
    return layout() == std::vector<std::string>{"Browser", "[Headphones]", "Music", "[TV]", "Film"};
  }));
  const uint32_t tab = Session(4000004, "Mail");  // the default's rows stay first
  EXPECT_TRUE(LoopUntil([&] {
    return layout() == std::vector<std::string>{"Browser", "Mail", "[Headphones]", "Music", "[TV]", "Film"};
  }));
  sim->EndStream(film);
  EXPECT_TRUE(LoopUntil([&] { return layout() == std::vector<std::string>{"Browser", "Mail", "[Headphones]", "Music"}; }));
  // Moved from the row's menu: the row leaves the default's list and appears in the output's.
  window->MoveSession(static_cast<int>(Rows()[1]->Tag()), "hp", "Headphones");
  EXPECT_TRUE(LoopUntil([&] { return layout() == std::vector<std::string>{"Browser", "[Headphones]", "Music", "Mail"}; }));
  EXPECT_EQ(window->NoticeText(), "Mail now plays on Headphones");
  sim->RemoveDevice("hp");
  EXPECT_TRUE(LoopUntil([&] { return layout() == std::vector<std::string>{"Browser"}; }));
  sim->SetDefault("tv");  // the default changes: its section is the window's output row
  EXPECT_TRUE(LoopUntil([&] { return window->FXTextBox3->Caption() == "TV..." && layout() == std::vector<std::string>{"[Speakers]", "Browser"}; }));

  SysCommand(kCmdShowAllDevices);
  EXPECT_FALSE(ShowAllDevices);
  EXPECT_TRUE(LoopUntil([&] { return layout().empty(); }));
  vexo::TWinRegistry reg;
  EXPECT_FALSE(reg.GetBooleanValue(kSettingsKey, kShowAllDevicesValue));
  (void)tab;
}

}  // namespace
}  // namespace app
