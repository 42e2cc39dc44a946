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
#include <set>
#include <thread>

#include "../platform/ui/ui_fixture.h"
#include "app/volumelist.h"
#include "audio/simbackend.h"
#include "lumo/thememanager.h"
#include "platform/sys/sound.h"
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
    sys::SetSoundPlayer([this](const std::string& id) {
      sounds.push_back(id);
      return true;
    });
  }
  void TearDown() override {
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
  uint32_t Session(uint32_t pid, const std::string& name, bool playing = true, float level = 1.0f) {
    return sim->AddSession(audio::TSimBackend::TNewSession().WithPid(pid).WithName(name).WithPlaying(playing).WithLevel(level));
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
      if (r->Margins()->Top() != 20) return false;
    return true;
  }
  void SysCommand(std::uint32_t id) { window->Perform(ui::WM_SYSCOMMAND, id); }
  std::vector<ui::TMenuItemInfo>& Menu() { return static_cast<ui::TSystemMenu*>(SystemMenu)->Items; }

  std::shared_ptr<audio::TSimBackend> sim;
  TSoundVolume* window = nullptr;
  std::vector<std::string> sounds;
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
  ASSERT_GE(Menu().size(), 11u);
  struct TItem {
    std::uintptr_t id;
    const char* text;
    bool checked;
  } expected[] = {{24, "Open Classic Sound Mixer", false},
                  {25, "Show Duplicate Channels", false},
                  {27, "Round volume", true},
                  {26, "Visit Marwen Software", false},
                  {0, "", false}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const ui::TMenuItemInfo& item = Menu()[size_t(6 + i)];
    EXPECT_EQ(item.Id, expected[i].id);
    EXPECT_EQ(item.Text, expected[i].text);
    EXPECT_EQ((item.Flags & ui::MF_CHECKED) != 0, expected[i].checked);
    EXPECT_EQ((item.Flags & ui::MF_SEPARATOR) != 0, i == 4);
  }
  EXPECT_EQ(Menu()[11].Id, ui::SC_CLOSE);  // the new separator sits between them and Close

  // "Round volume" off: saved at once, no slider moves.
  window->FXSlider1->SetPosition(523456);
  const int writes = sim->WriteCount();
  SysCommand(kCmdRoundVolume);
  EXPECT_FALSE(RoundVolume);
  EXPECT_EQ(Menu()[8].Flags & ui::MF_CHECKED, 0u);
  EXPECT_EQ(window->FXSlider1->Position(), 523456);
  EXPECT_EQ(sim->WriteCount(), writes);
  vexo::TWinRegistry reg;
  EXPECT_FALSE(reg.GetBooleanValue(kSettingsKey, kRoundVolumeValue));
  SysCommand(kCmdShowDuplicates);
  EXPECT_TRUE(ShowDuplicateChannels);
  EXPECT_TRUE(reg.GetBooleanValue(kSettingsKey, kShowDuplicatesValue));
  EXPECT_NE(Menu()[7].Flags & ui::MF_CHECKED, 0u);
}

TEST_F(MixerTest, AbsentSettingsStayOffAndWriteNothing) {
  sim->AddDevice("out", "Speakers");
  Start();
  EXPECT_FALSE(RoundVolume);
  EXPECT_FALSE(ShowDuplicateChannels);
  vexo::TWinRegistry reg;
  EXPECT_FALSE(reg.KeyExists(kSettingsKey));
  EXPECT_EQ(Menu()[7].Flags & ui::MF_CHECKED, 0u);
  EXPECT_EQ(Menu()[8].Flags & ui::MF_CHECKED, 0u);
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

TEST_F(MixerTest, MuteClickAsksTheBackendAndTheButtonFollowsItsNotification) {
  sim->AddDevice("out", "Speakers");
  Session(4000001, "Player");
  Start();
  ASSERT_TRUE(LoopUntil([&] { return Rows().size() == 1 && Settled(); }));
  auto* mute = Part<lumo::FXButton>(Rows()[0], "VolumeMute_");
  ASSERT_FALSE(mute->StateEnabled());
  window->MuteChange(mute);  // what a click runs
  EXPECT_TRUE(AppManagers.at(0)->Mute());
  EXPECT_FALSE(mute->StateEnabled());  // not until the notification comes back
  EXPECT_TRUE(LoopUntil([&] { return mute->StateEnabled(); }));
  // A real click on the muted row's button asks to unmute; the output row likewise.
  host->Click(At(mute, 20, 20).X, At(mute, 20, 20).Y);
  EXPECT_TRUE(LoopUntil([&] { return !AppManagers.at(0)->Mute() && !mute->StateEnabled(); }));
  host->Click(At(window->FXButton1, 20, 20).X, At(window->FXButton1, 20, 20).Y);
  EXPECT_TRUE(LoopUntil([&] { return SystemAudio->Mute() && window->FXButton1->StateEnabled(); }));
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
  EXPECT_EQ(sounds, std::vector<std::string>{"audio-volume-change"});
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

  sim->SetSessionPlaying(b, true);
  EXPECT_TRUE(LoopUntil([&] { return play(1); }));
  sim->SetSessionPlaying(a, false);  // inactive keeps its row
  EXPECT_TRUE(LoopUntil([&] { return !play(0); }));
  EXPECT_EQ(Rows().size(), 3u);

  // Renames are shown as they come, unlike the name chosen when the row was built.
  sim->SetSessionName(c, kSystemSoundsDisplayName);
  EXPECT_TRUE(LoopUntil([&] { return RowNames()[2] == kSystemSoundsDisplayName; }));
  sim->SetSessionName(c, "");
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
  sim->SetSessionIcon(b, png);
  EXPECT_TRUE(LoopUntil([&] { return icon->Image()->IconType() == lumo::FXIconType::Image; }));

  // A volume change made elsewhere moves the slider and writes nothing back.
  const int writes = sim->WriteCount();
  sim->SetSessionLevel(b, 0.3f);
  sim->SetSessionMute(b, true);
  auto* slider = Part<lumo::FXSlider>(Rows()[1], "VolumeSlider_");
  auto* mute = Part<lumo::FXButton>(Rows()[1], "VolumeMute_");
  EXPECT_TRUE(LoopUntil([&] { return slider->Position() == 300000 && mute->StateEnabled(); }));
  EXPECT_EQ(sim->WriteCount(), writes);

  // Expired (ended or moved to another output) loses the row and its manager.
  sim->EndSession(a);
  EXPECT_TRUE(LoopUntil([&] { return Rows().size() == 2; }));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"Second", ""}));
  EXPECT_EQ(AppManagers.size(), 2u);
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
      sim->SetSessionLevel(sessions[size_t(n) % 4], float(n % 100) / 100);
      sim->SetDeviceChannels("out", {float(n % 50) / 50, float(n % 50) / 50});
      if (n % 20 == 0) Session(5000000 + n, "New");
      if (n % 7 == 0) sim->SetSessionPlaying(sessions[size_t(n) % 4], n % 2 == 0);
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

}  // namespace
}  // namespace app
