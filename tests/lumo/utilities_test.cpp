#include "lumo/utilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lumo/registry.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless_host.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

std::string User() {
  std::string u;
  GetCurrentUserName(u);
  return u;
}

TEST(Utilities, UserNameIsTheProcesssUser) { EXPECT_EQ(User(), getpwuid(geteuid())->pw_name); }

TEST(Utilities, PathVariablesExpandToTheFixedTable) {
  const std::string U = User();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"%appdata%\\x", "C:\\Users\\" + U + "\\AppData\\Roaming\\x"},
      {"\"%Temp%\"", "C:\\Users\\" + U + "\\AppData\\Local\\Temp"},
      {"%USERPROFILE%\\AppData\\Roaming", "C:\\Users\\" + U + "\\\\AppData\\Roaming"},  // doubled separator kept
      {"%ProgramFiles(x86)%\\a;%ProgramFiles%", "C:\\Program Files (x86)\\a;C:\\Program Files"},
      {"%CommonProgramFiles(x86)%", "C:\\Program Files (x86)\\Common Files"},
      {"%SystemDrive%%SystemRoot%", "C:C:\\Windows"},
      {"%OneDrive%", "C:\\Users\\" + U + "\\Onedrive\\"},
      {"%NotAVariable%\\x", "%NotAVariable%\\x"},
  };
  for (const auto& c : cases) {
    std::string r;
    ExpandPathVariables(c.in, r);
    EXPECT_EQ(r, c.out) << c.in;
  }
}

TEST(Utilities, VersionIsMajorPlusMinorOverTen) {
  EXPECT_FLOAT_EQ(VersionNumber("6.1.0-18-amd64"), 6.1f);
  EXPECT_FLOAT_EQ(VersionNumber("10.0"), 10.0f);
  EXPECT_FLOAT_EQ(VersionNumber("5"), 5.0f);
  EXPECT_FLOAT_EQ(VersionNumber("garbage"), 0.0f);
  EXPECT_GT(GetWinVersion(), 2.0f);
}

TEST(Utilities, FileSizeOfFindsTheFirstMatch) {
  fs::path dir = fs::path(::testing::TempDir()) / ("fsize_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string big = (dir / "big.bin").string();
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 5000000000LL), 0);  // sparse: no disk used
  close(fd);
  EXPECT_EQ(FileSizeOf(big), 5000000000LL);
  EXPECT_EQ(FileSizeOf((dir / "*.bin").string()), 5000000000LL);
  EXPECT_EQ(FileSizeOf((dir / "missing").string()), -1);
  fs::remove_all(dir);
}

TEST(Utilities, ShellOpenPassesParametersAsOneArgumentWithoutAShell) {
  fs::path dir = fs::path(::testing::TempDir()) / ("shopen_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path script = dir / "record.sh", out = dir / "out.txt";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  ShellOpen(script.string(), "a b; touch " + (dir / "pwned").string());
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "1|a b; touch " + (dir / "pwned").string());
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  fs::remove_all(dir);
}

class ShellFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("shellf_" + std::to_string(getpid()));
    fs::remove_all(dir);
    store = std::make_unique<sys::TRegistryStore>(dir.string());
    FXQuickReg::SetStore(store.get());
    prev = ui::SetMessageBoxHandler([this](const std::string& t, const std::string&) {
      messages.push_back(t);
      return 1;
    });
  }
  void TearDown() override {
    FXQuickReg::SetStore(nullptr);
    ui::SetMessageBoxHandler(prev);
    fs::remove_all(dir);
  }
  fs::path dir;
  std::unique_ptr<sys::TRegistryStore> store;
  std::vector<std::string> messages;
  ui::TMessageBoxHandler prev;
};

TEST_F(ShellFolderTest, FoldersComeFromTheRegistryAndExpand) {
  sys::TRegistry r(sys::KEY_ALL_ACCESS, store.get());
  ASSERT_TRUE(r.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", true));
  r.WriteExpandString("AppData", "%USERPROFILE%\\AppData\\Roaming");
  r.WriteExpandString("{374DE290-123F-4565-9164-39C4925E467B}", "%USERPROFILE%\\Downloads");
  const std::string U = User();
  std::string s;
  GetUserShellFolder(FXUserShellFolder::AppData, s);
  EXPECT_EQ(s, "C:\\Users\\" + U + "\\\\AppData\\Roaming");
  GetUserShellFolder(FXUserShellFolder::Downloads, s);
  EXPECT_EQ(s, "C:\\Users\\" + U + "\\\\Downloads");
  GetUserShellFolder(FXUserShellFolder::UserProfile, s);
  EXPECT_EQ(s, "C:\\Users\\" + U + "\\");
  EXPECT_TRUE(messages.empty());
  GetUserShellFolder(FXUserShellFolder::Music, s);  // not stored: empty, and the read error is shown
  EXPECT_EQ(s, "");
  EXPECT_EQ(messages, (std::vector<std::string>{"Windows Registry Error: Cannot read from the Windows Registry"}));
}

TEST(Captures, MonitorAndWindowCapturesThroughTheHost) {
  ui::TApplication app(std::make_unique<ui::THeadlessHost>());
  auto* f = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  f->SetText("Captured");
  f->SetPosition(ui::TPosition::poDesigned);
  f->SetBounds(100, 50, 200, 150);
  f->SetColor(0x0000FF);
  f->Show();
  app.ProcessMessages();

  gfx::TBitmap screen;
  CaptureMonitor(&screen, -1);
  EXPECT_EQ(screen.Width(), 1920);
  EXPECT_EQ(screen.Height(), 1080);
  EXPECT_EQ(screen.Pixel(150, 150), 0x0000FFu);  // the form's client area
  EXPECT_EQ(screen.Pixel(10, 10), 0u);           // nothing there: black

  std::unique_ptr<gfx::TBitmap> win;
  CaptureWindowByCaption(win, "Captured");
  ASSERT_TRUE(win);
  EXPECT_EQ(win->Width(), 200);
  EXPECT_EQ(win->Height(), 150);
  EXPECT_EQ(win->Pixel(50, 100), 0x0000FFu);
  CaptureWindowByCaption(win, "Program Manager");
  EXPECT_EQ(win->Width(), 0);
  EXPECT_EQ(win->Height(), 0);
}

}  // namespace
}  // namespace lumo
