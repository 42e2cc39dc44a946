// The system services on Windows (Wine's here): the user, the version, folders, files, programs,
// sounds and icons, each checked against what the system itself says.
#include <gtest/gtest.h>

#include "platform/sys/desktop.h"
#include "platform/sys/fileicon.h"
#include "platform/sys/files.h"
#include "platform/sys/peresource.h"
#include "platform/sys/shell.h"
#include "platform/sys/sound.h"
#include "platform/sys/userdirs.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

// Our version readers, named before the system's header makes their names macros.
namespace ours {
inline std::uint32_t VersionInfoSize(const std::string& f) { return sys::GetFileVersionInfoSize(f); }
inline bool VersionInfo(const std::string& f, std::vector<std::uint8_t>& d) { return sys::GetFileVersionInfo(f, d); }
inline bool VersionValue(const std::vector<std::uint8_t>& b, const std::string& q, std::vector<std::uint8_t>& v) {
  return sys::VerQueryValue(b, q, v);
}
}  // namespace ours

#include <windows.h>

#include "platform/sys/windows/wide.h"

namespace {

std::string Temp(const std::string& name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return sys::Narrow(dir) + "mixer_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

bool Exists(const std::string& path) { return GetFileAttributesW(sys::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// A PNG's size from its header; {0, 0} when the bytes are none.
std::pair<std::uint32_t, std::uint32_t> PngSize(const sys::TBytes& png) {
  if (png.size() < 24 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return {0, 0};
  auto be = [&](size_t at) { return std::uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
  return {be(16), be(20)};
}

TEST(WindowsServices, TheUserAndTheSystemsVersion) {
  wchar_t name[256];
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(sys::CurrentUserName(), sys::Narrow(name));
  // The version the system is, not the one GetVersionEx would admit to without a manifest.
  const sys::TSystemVersion v = sys::SystemVersion();
  OSVERSIONINFOW compat{};
  compat.dwOSVersionInfoSize = sizeof compat;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&compat);
#pragma GCC diagnostic pop
  EXPECT_GE(v.major, static_cast<int>(compat.dwMajorVersion));
  EXPECT_GT(v.build, 0);
  std::cout << "Windows " << v.major << "." << v.minor << " build " << v.build << " (GetVersionEx: "
            << compat.dwMajorVersion << "." << compat.dwMinorVersion << ")\n";
}

TEST(WindowsServices, TheUsersFoldersAreTheSystemsKnownFolders) {
  for (const std::string& dir : {sys::HomeFolder(), sys::ConfigHome(), sys::CacheHome(), sys::UserFolder("DOCUMENTS")}) {
    EXPECT_FALSE(dir.empty());
    EXPECT_TRUE(Exists(dir)) << dir;
  }
  wchar_t appData[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH), 0u);
  EXPECT_EQ(sys::ConfigHome(), sys::Narrow(appData));
  EXPECT_EQ(sys::UserFolder("NOT-A-FOLDER"), sys::HomeFolder());
}

TEST(WindowsServices, FoldersAndFilesWrittenWhole) {
  const std::string dir = Temp("files");
  const std::string nested = dir + "\\a\\b";
  ASSERT_TRUE(sys::MakePrivateFolders(nested));
  EXPECT_TRUE(sys::MakePrivateFolders(nested));  // there already
  const std::string file = nested + "\\settings.reg";
  ASSERT_TRUE(sys::WriteFileAtomically(file, "first"));
  ASSERT_TRUE(sys::WriteFileAtomically(file, "second, longer"));  // replaces the one there
  std::ifstream in(std::filesystem::path(sys::Widen(file)));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  EXPECT_EQ(text, "second, longer");
  EXPECT_EQ(sys::FirstMatchingFileSize(nested + "\\*.reg"), 14);
  EXPECT_EQ(sys::FirstMatchingFileSize(nested + "\\*.tmp.*"), -1);  // no temporary left
  EXPECT_EQ(sys::FirstMatchingFileSize(nested + "\\none*"), -1);
  // A folder where a file stands cannot be made.
  EXPECT_FALSE(sys::MakePrivateFolders(file + "\\c"));
  std::filesystem::remove_all(std::filesystem::path(sys::Widen(dir)));
}

// The child of the next test: this program, writing the arguments it was given to the file named
// by the first.
TEST(WindowsServices, DISABLED_WriteArguments) {
  const std::vector<std::string> args = ::testing::internal::GetArgvs();
  ASSERT_GE(args.size(), 4u);
  std::ofstream out(std::filesystem::path(sys::Widen(args[3])), std::ios::binary);
  for (size_t i = 4; i < args.size(); ++i) out << args[i] << "|";
}

TEST(WindowsServices, ProgramsStartedWithTheirArgumentsWhole) {
  const std::string out = Temp("spawned.txt");
  DeleteFileW(sys::Widen(out).c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Arguments with spaces, quotes and backslashes reach the program as they were.
  ASSERT_TRUE(sys::Spawn({sys::Narrow(self), "--gtest_filter=WindowsServices.DISABLED_WriteArguments",
                          "--gtest_also_run_disabled_tests", out, "two words", "a \\\"quoted\\\" one", "C:\\dir\\", ""}));
  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {
    Sleep(50);
    std::ifstream in(std::filesystem::path(sys::Widen(out)), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(text, "two words|a \\\"quoted\\\" one|C:\\dir\\||");
  DeleteFileW(sys::Widen(out).c_str());
  EXPECT_FALSE(sys::Spawn({"no-such-program-here.exe"}));
  EXPECT_FALSE(sys::ShellExecute("open", "C:\\no\\such\\document.txt", "", "", true));
  EXPECT_TRUE(sys::IsExecutableFile(sys::Narrow(self)));
  EXPECT_FALSE(sys::IsExecutableFile(sys::ConfigHome()));
}

TEST(WindowsServices, SystemSoundsByTheirSchemeNames) {
  std::mutex m;
  std::vector<std::string> played;
  sys::SetSoundPlayer([&](const std::string& id) {
    std::lock_guard l(m);
    played.push_back(id);
    return true;
  });
  EXPECT_TRUE(sys::PlaySound("SystemAsterisk", 0, sys::SND_ALIAS | sys::SND_ASYNC));
  EXPECT_FALSE(sys::PlaySound("", 0, sys::SND_ALIAS));
  sys::SetSoundPlayer(nullptr);
  EXPECT_EQ(played, std::vector<std::string>{"SystemAsterisk"});
}

TEST(WindowsServices, IconsOfExecutablesAndIconFiles) {
  // A program of the system's with icons of its own.
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::string notepad = sys::Narrow(windows) + "\\notepad.exe";
  sys::TBytes png;
  ASSERT_TRUE(sys::AssociatedIconPng(notepad, 0, png)) << notepad;
  EXPECT_EQ(PngSize(png), std::make_pair(48u, 48u));
  EXPECT_FALSE(sys::AssociatedIconPng("C:\\no\\such.exe", 0, png));

  // An icon file of one 2x2 32-bit image, and the same damaged.
  sys::TBytes bmp(40 + 16 + 8, 0);
  bmp[0] = 40;
  bmp[4] = 2;
  bmp[8] = 4;  // height counts image and mask
  bmp[12] = 1;
  bmp[14] = 32;
  for (int i = 0; i < 4; ++i) {
    bmp[40 + i * 4 + 0] = 0x10;
    bmp[40 + i * 4 + 3] = 0xFF;
  }
  sys::TBytes out;
  ASSERT_TRUE(sys::IconImageToPng(bmp, out));
  EXPECT_EQ(PngSize(out), std::make_pair(2u, 2u));
  sys::TBytes broken(bmp.begin(), bmp.begin() + 30);
  EXPECT_FALSE(sys::IconImageToPng(broken, out));
  sys::TBytes garbage(200, 0xAB);
  EXPECT_FALSE(sys::IconFileToPng(garbage, out));
  EXPECT_FALSE(sys::ImageFileToPng("C:\\no\\such.png", out));
}

TEST(WindowsServices, TheProductNameOfAnExecutable) {
  // The version resource read by our own parser, as the system's version functions read it.
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring file = std::wstring(windows) + L"\\system32\\kernel32.dll";
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  ASSERT_GT(size, 0u);
  // The system asks for room beyond the resource itself (for its own conversions).
  EXPECT_GT(ours::VersionInfoSize(sys::Narrow(file)), 0u);
  EXPECT_LE(ours::VersionInfoSize(sys::Narrow(file)), size);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  wchar_t* product = nullptr;
  UINT len = 0;
  std::vector<std::uint8_t> mine;
  ASSERT_TRUE(ours::VersionInfo(sys::Narrow(file), mine));
  std::string text;
  // The system's own block holds the translations it lists; the product name under the first.
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  wchar_t sub[64];
  swprintf(sub, 64, L"\\StringFileInfo\\%04x%04x\\ProductName", LOWORD(*translation), HIWORD(*translation));
  ASSERT_TRUE(VerQueryValueW(block.data(), sub, reinterpret_cast<void**>(&product), &len));
  ASSERT_TRUE(sys::VerQueryString(mine, sys::Narrow(sub), text));
  EXPECT_EQ(text, sys::Narrow(product));
}

}  // namespace
