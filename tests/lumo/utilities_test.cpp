/*
 * Checks the helpers that report the user, Windows version, folders and file sizes, and that open
 * programs and documents. Expected answers are got another way or planted by the test, and the
 * path cases build theirs from User(), so they hold for whoever runs them. Tests that need files
 * use a temporary directory with the process id in its name, which keeps parallel runs apart.
 * Tests that change environment variables put them back before they end, because later tests share
 * the process.
 */
#include "lumo/utilities.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <pwd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lumo/registry.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/ui/forms.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

std::string User() {
  std::string u;
  GetCurrentUserName(u);
  return u;
}

TEST(Utilities, UserNameIsTheProcesssUser) {
#ifdef _WIN32
  const char* name = std::getenv("USERNAME");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(User(), name);
#else
  EXPECT_EQ(User(), getpwuid(geteuid())->pw_name);
#endif
}

// The results are Windows paths on each platform. Variables are replaced one by one with nothing
// put between them, so %SystemDrive%%SystemRoot% gives C: followed by C:\Windows. Quotes around
// the input are dropped, and an unknown name stays as it was, percent signs included.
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

// The callers' checks (the form's themed title bar wants 6 or more) pass whatever the kernel's
// version is: on a 4.18 kernel the title bar stayed white over a dark window.
TEST(Utilities, VersionIsTheOneTheCallersCheckFor) { EXPECT_FLOAT_EQ(GetWinVersion(), 10.0f); }

// The size lies above 4294967296, so a result cut to 32 bits would show as 705032704. A missing
// file gives -1, which can't be mistaken for the 0 of an empty file.
TEST(Utilities, FileSizeOfFindsTheFirstMatch) {
  fs::path dir = fs::path(::testing::TempDir()) / ("fsize_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string big = (dir / "big.bin").string();
  // resize_file needs a file that exists, so an empty one is created and closed first.
  std::ofstream(big).close();
  fs::resize_file(big, 5000000000LL);  // sparse: no disk used
  EXPECT_EQ(FileSizeOf(big), 5000000000LL);
  EXPECT_EQ(FileSizeOf((dir / "*.bin").string()), 5000000000LL);
  EXPECT_EQ(FileSizeOf((dir / "missing").string()), -1);
  fs::remove_all(dir);
}

#ifndef _WIN32  // the desktop's own forms; Windows's are checked in sys/windows/services_test.cpp
TEST(Utilities, ShellOpenPassesParametersAsOneArgumentWithoutAShell) {
  fs::path dir = fs::path(::testing::TempDir()) / ("shopen_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path script = dir / "record.sh", out = dir / "out.txt";
  // Records the argument count and the first argument. A parameter split at its spaces would give
  // a count above 1.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" >> '" << out.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  // Polls, because the script may not have finished when ShellOpen returns: 200 tries 10 ms apart,
  // about two seconds. On a timeout it returns what the file holds, so the failure message shows
  // the real text.
  auto wait = [&](const std::string& want) {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(out);
      std::string got((std::istreambuf_iterator<char>(in)), {});
      if (got == want) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  ShellOpen(script.string(), "a b; touch " + (dir / "pwned").string());
  EXPECT_EQ(wait("1|a b; touch " + (dir / "pwned").string()), "1|a b; touch " + (dir / "pwned").string());
  // Means something only after the wait above: before the script has run, the file would be absent
  // anyway.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  // Documents and addresses go to the desktop's opener (here the script in its place); a name that
  // starts with "-" would be an option to it and is refused.
  fs::remove(out);
  fs::copy_file(script, dir / "xdg-open");
  // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
  const std::string path = std::getenv("PATH");
  // The test's directory goes in front, so its xdg-open is found before an installed one.
  setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
  // The script appends, so if this call ran it, its text would be added to the address's and spoil
  // the exact match below.
  ShellOpen("--help", "");
  ShellOpen("https://example.org/a b", "ignored");
  EXPECT_EQ(wait("1|https://example.org/a b"), "1|https://example.org/a b");
  setenv("PATH", path.c_str(), 1);
  fs::remove_all(dir);
}

// The user's folders come from the desktop's XDG folders: the base folders, and user-dirs.dirs
// with $HOME expanded and its defaults.
TEST(Utilities, UserShellFoldersAreTheDesktopsFolders) {
  fs::path home = fs::path(::testing::TempDir()) / ("home_" + std::to_string(getpid()));
  fs::create_directories(home / "cfg");
  std::ofstream(home / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                    "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                                    "XDG_PICTURES_DIR=relative/ignored\n";
  const char* saved[] = {std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME")};
  // Holds copies of the text, because setenv may invalidate the pointers in saved. Those are used
  // later only to tell a variable that was unset from one that was empty.
  const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
  // With this unset, the data folder has to come from the default below HOME.
  unsetenv("XDG_DATA_HOME");
  const std::string H = home.string();
  struct TCase {
    FXUserShellFolder kind;
    std::string path;
  } cases[] = {
      {FXUserShellFolder::UserProfile, H},
      {FXUserShellFolder::AppData, H + "/cfg"},
      {FXUserShellFolder::LocalAppData, H + "/.local/share"},
      {FXUserShellFolder::Documents, H + "/Dokumente"},
      {FXUserShellFolder::Music, "/srv/music"},
      {FXUserShellFolder::Pictures, H + "/Pictures"},  // the default when the line is no setting
      {FXUserShellFolder::Downloads, H + "/Downloads"},
      {FXUserShellFolder::Startup, H + "/cfg/autostart"},
      {FXUserShellFolder::Programs, H + "/.local/share/applications"},
      {FXUserShellFolder::NetworkShortcuts, ""},
  };
  for (const TCase& c : cases) {
    // A starting text that no case expects shows that the folder without a counterpart is answered
    // with an empty string, not left untouched.
    std::string s = "unchanged";
    GetUserShellFolder(c.kind, s);
    EXPECT_EQ(s, c.path) << static_cast<int>(c.kind);
  }
  const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  for (int i = 0; i < 3; ++i)
    if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
    else unsetenv(names[i]);
  fs::remove_all(home);
}

#endif

}  // namespace
}  // namespace lumo
