// A session row's name and icon: the session's own, else its process's, in the order of sources.
#include "app/iconloader.h"
#include "app/volumelist.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../platform/sys/pe_builder.h"
#include "../platform/ui/ui_fixture.h"
#include "audio/sim/simbackend.h"
#include "lumo/thememanager.h"

namespace app {
extern const char* const kAppIconSvg;  // the program's picture, compiled in

namespace {

class IdentityTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    lumo::CreateThemeManager();
    sim = audio::TSimBackend::Create();
    sim->AddDevice("out", "Speakers");
    audio::SetAudioBackend(sim);
    dir = std::filesystem::temp_directory_path() / ("identity-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    form = MakeForm(200, 200);
    view = new lumo::FXIconView(form);
    view->SetParent(form);
  }
  void TearDown() override {
    for (auto* m : managers) m->Free();
    ProcessList.clear();
    audio::SetAudioBackend(nullptr);
    lumo::FreeThemeManager();
    UiTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  // The manager of a new session of the simulated backend.
  vexo::TAppAudioManager* Session(uint32_t pid, const std::string& name, const std::string& icon = "") {
    const uint32_t client = sim->NewClient();
    sim->AddStream(audio::TSimBackend::TNewStream().WithClient(client).WithPid(pid).WithName(name).WithIconPath(icon));
    static std::string wanted;  // the test of CreateApp is a plain function
    wanted = "|client#" + std::to_string(client) + "|";
    auto* m = vexo::TAppAudioManager::CreateApp([](vexo::IAudioSessionControl2* c) {
      std::string id;
      return audio::Succeeded(c->GetSessionIdentifier(&id)) && id.find(wanted) != std::string::npos;
    });
    EXPECT_TRUE(m->Connected());
    managers.push_back(m);
    return m;
  }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  // The icon as it shows once its picture (decoded elsewhere) has come.
  void LoadIcon(vexo::TAppAudioManager* m) {
    LoadSessionIcon(m, view);
    ASSERT_TRUE(TIconLoader::WaitIdle(5000));
  }
  std::string ShownGlyph() const {
    return view->Image()->IconType() == lumo::FXIconType::SegoeIcon ? view->Image()->SelectSegoe() : "";
  }
  std::shared_ptr<audio::TSimBackend> sim;
  std::filesystem::path dir;
  ui::TForm* form = nullptr;
  lumo::FXIconView* view = nullptr;
  std::vector<vexo::TAppAudioManager*> managers;
};

TEST_F(IdentityTest, CaptionsInTheOrderOfSources) {
  std::string us = Write("player.exe", sys::test::PeWithVersion(sys::test::VersionInfo("040904E4", "Media Player")));
  std::string other = Write("spieler.exe", sys::test::PeWithVersion(sys::test::VersionInfo("040704B0", "Spieler")));
  ProcessList = {{"player.exe", us, "", 10}, {"spieler.exe", other, "", 20}};
  struct TCase {
    uint32_t pid;
    std::string name, caption;
  } cases[] = {
      {10, "Named Stream", "Named Stream"},  // the session's own name wins over the product name
      {10, "", "Media Player"},               // the 040904E4 product name
      {20, "", "spieler.exe"},                // only another language: the executable's name
      {30, "", "Unknown application"},        // not in the snapshot
      {10, kSystemSoundsDisplayName, "System Sounds"},
  };
  for (const TCase& c : cases) EXPECT_EQ(GetSessionCaption(Session(c.pid, c.name)), c.caption) << c.pid << " " << c.name;
}

TEST_F(IdentityTest, IconsInTheOrderOfSources) {
  gfx::TPngImage red;
  gfx::TBytes rgba;
  for (int i = 0; i < 8 * 8; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
  red.SetPixels(8, 8, rgba);
  std::string png = Write("icon.png", red.SaveToBytes());

  auto* sounds = Session(1, kSystemSoundsDisplayName, png);
  LoadIcon(sounds);
  EXPECT_EQ(ShownGlyph(), "\xEE\x84\x95") << "system sounds: U+E115 whatever the icon path";

  auto* withIcon = Session(2, "With icon", png);
  LoadIcon(withIcon);
  EXPECT_EQ(view->Image()->IconType(), lumo::FXIconType::Image);
  EXPECT_EQ(view->Image()->SelectPicture()->Width(), 8);

  // An icon path that names nothing, in the file,index form with a bad number, or no picture at all:
  // the process has none either, so the default glyph U+E93C.
  for (const std::string& bad : {std::string("/nowhere/icon.png"), png + ",x", (dir / "none.exe,0").string()}) {
    auto* m = Session(3, "Bad " + bad, bad);
    LoadIcon(m);
    EXPECT_EQ(ShownGlyph(), "\xEE\xA4\xBC") << bad;
  }
  // An unusable icon path falls back to the process's own icon: an image file is its own icon.
  ProcessList = {{"viewer", png, "", 4}};
  auto* fallback = Session(4, "Fallback", "/nowhere/icon.png");
  LoadIcon(fallback);
  EXPECT_EQ(view->Image()->IconType(), lumo::FXIconType::Image);
}

// The pictures rows show stay decoded; beyond them, what was decoded is remembered within bounds
// (bytes, and sources failures included), and no picture is larger than the bound's side.
TEST_F(IdentityTest, DecodedPicturesAreBoundedInSizeAndInNumber) {
  // Asks for every path at once; the pictures, once all are there.
  auto answers = [](const std::vector<std::string>& paths) {
    std::vector<TIconLoader::TPicture> got(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
      TIconLoader::Request({paths[i], {}}, [&got, i](TIconLoader::TPicture p) { got[i] = std::move(p); });
    EXPECT_TRUE(TIconLoader::WaitIdle(20000));
    return got;
  };
  TIconLoader::Reset();
  std::vector<std::string> large;
  for (int i = 0; i < 20; ++i) {  // each its own colour, so each file differs
    gfx::TPngImage big;
    gfx::TBytes rgba(size_t(1024) * 1024 * 4, 255);
    for (size_t k = 0; k < rgba.size(); k += 4) rgba[k] = static_cast<std::uint8_t>(i);
    big.SetPixels(1024, 1024, rgba);
    large.push_back(Write("large" + std::to_string(i) + ".png", big.SaveToBytes()));
  }
  const TIconLoader::TPicture shown = answers({large[0]})[0];  // a row shows it
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Width(), TIconLoader::kMaxSide);
  EXPECT_EQ(shown->Row(0)[0], 0);  // the colour survives the scaling
  for (const auto& p : answers(std::vector<std::string>(large.begin() + 1, large.end()))) EXPECT_TRUE(p);
  const int decodes = TIconLoader::DecodeCount();
  EXPECT_EQ(answers({large[0]})[0], shown) << "what a row shows is not decoded again";
  EXPECT_EQ(TIconLoader::DecodeCount(), decodes);
  const size_t each = size_t(TIconLoader::kMaxSide) * TIconLoader::kMaxSide * 4;
  EXPECT_LE(TIconLoader::Remembered(), 1 + TIconLoader::kKeptBytes / each);
  std::vector<std::string> missing;
  for (int i = 0; i < 2 * TIconLoader::kKeptSources; ++i) missing.push_back((dir / ("missing" + std::to_string(i))).string());
  for (const auto& p : answers(missing)) EXPECT_FALSE(p);
  EXPECT_LE(TIconLoader::Remembered(), size_t(TIconLoader::kKeptSources));
}

TEST(ProcessList, HoldsThisProcess) {
  std::vector<vexo::TProcess> list = vexo::GetProcessList();
  auto me = std::find_if(list.begin(), list.end(), [](const vexo::TProcess& p) { return p.PID == ::getpid(); });
  ASSERT_NE(me, list.end());
  EXPECT_EQ(me->Module, "app_tests");
  EXPECT_FALSE(me->FileName.empty());
}

TEST(ProcessList, APreparedSnapshotIsTakenOnceThenTheListIsFresh) {
  vexo::PrepareProcessList();
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  auto holds = [child](const std::vector<vexo::TProcess>& list) {
    return std::any_of(list.begin(), list.end(), [child](const vexo::TProcess& p) { return p.PID == child; });
  };
  EXPECT_FALSE(holds(vexo::GetProcessList()));  // the snapshot from before the child
  EXPECT_TRUE(holds(vexo::GetProcessList()));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// At 16 pixels the build's drawing, at 32 (a title bar at scale 2) the picture drawn at 32.
TEST(TitleBarIcon, IsThePictureDrawnAtTheTitleBarsSize) {
  for (int size : {16, 32}) {
    std::shared_ptr<gfx::TBitmap> icon = TitleBarIcon(size);
    gfx::TSvgImage svg;
    const std::string text = kAppIconSvg;
    svg.LoadFromBytes(gfx::TBytes(text.begin(), text.end()));
    svg.SetRenderSize(size, size);
    gfx::TBitmap drawn;
    svg.RenderTo(drawn);
    ASSERT_EQ(icon->Width(), size);
    ASSERT_EQ(icon->Height(), size);
    int worst = 0, opaque = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size * 4; ++x) {
        worst = std::max(worst, std::abs(int(icon->ScanLine(y)[x]) - int(drawn.ScanLine(y)[x])));
        opaque += x % 4 == 3 && drawn.ScanLine(y)[x] == 255;
      }
    EXPECT_GT(opaque, size);  // a picture, not an empty square
    EXPECT_LE(worst, 2) << size << ": the drawing differs from the picture";  // straight alpha in the PNG
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {
TEST(VolumeScale, RoundingHalfToEvenAndTheHintText) {
  struct TCase {
    std::int64_t position, rounded;
  } rounding[] = {{523456, 520000}, {505000, 500000}, {515000, 520000}, {5000, 0},       {1000000, 1000000},
                  {545000, 540000}, {575000, 580000}, {15000, 20000},   {25000, 20000}, {995000, 1000000}};
  for (const TCase& c : rounding) EXPECT_EQ(RoundToPercent(c.position), c.rounded) << c.position;
  EXPECT_EQ(VolumeToPosition(0.52f), 520000);
  EXPECT_EQ(VolumeToPosition(1.0f), 1000000);
  EXPECT_EQ(VolumeToPosition(0.0f), 0);
  struct THint {
    std::int64_t position;
    bool round;
    const char* text;
  } hints[] = {{523456, false, "52.3"}, {1000000, false, "100"}, {0, false, "0"},  {523500, false, "52.4"},
               {524500, false, "52.4"}, {523456, true, "52"},     {545000, true, "54"}, {575000, true, "58"},
               {50, false, "0"},        {950, false, "0.1"}};
  for (const THint& h : hints) EXPECT_EQ(VolumeHintText(h.position, h.round), h.text) << h.position;
  // The user's decimal separator (a German desktop writes 52,3).
  EXPECT_EQ(VolumeHintText(523456, false, ","), "52,3");
  EXPECT_EQ(VolumeHintText(520000, false, ","), "52");
}
}  // namespace
}  // namespace app
