// The registry on Windows: the system's own, through the same object as everywhere. Each test
// keeps its keys under a key of its own in HKEY_CURRENT_USER (Wine's registry here).
#include "platform/sys/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

// Taken before the system's header makes these names macros.
namespace {
constexpr sys::HKEY kUser = sys::HKEY_CURRENT_USER;
constexpr sys::HKEY kMachine = sys::HKEY_LOCAL_MACHINE;
constexpr std::uint32_t kMultiSz = sys::REG_MULTI_SZ, kQword = sys::REG_QWORD, kAll = sys::KEY_ALL_ACCESS,
                        kRead = sys::KEY_READ;
}  // namespace

#include <windows.h>

#include "platform/sys/windows/wide.h"

namespace {

// The place of a test's keys, and the system's own reading of them.
class WindowsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    place = "Software\\VolumeMixerTests\\" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RegDeleteTreeW(HKEY_CURRENT_USER, sys::Widen(place).c_str());
    store = sys::OpenRegistryStore(place);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, sys::Widen(place).c_str()); }
  // Where the store keeps a path of its HKEY_CURRENT_USER.
  std::wstring Native(const std::string& path) const { return sys::Widen(place + "\\HKEY_CURRENT_USER\\" + path); }
  // A value as the system reads it: its type and bytes; type 0 when missing.
  std::pair<DWORD, std::wstring> ReadNative(const std::string& path, const std::string& name) const {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Native(path).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {0, {}};
    DWORD type = 0, size = 0;
    std::wstring data;
    if (RegQueryValueExW(k, sys::Widen(name).c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      data.resize((size + 1) / 2);
      RegQueryValueExW(k, sys::Widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(k);
    return {type, data};
  }
  std::string place;
  std::unique_ptr<sys::TRegistryStore> store;
};

TEST_F(WindowsRegistryTest, ValuesOfEveryTypeAreTheSystemsOwn) {
  sys::TRegistry r(kAll, store.get());
  r.SetRootKey(kUser);
  ASSERT_TRUE(r.OpenKey("Software\\MarwenSoft", true));
  r.WriteString("Name", "Lautstärke ♪");
  r.WriteExpandString("Path", "%SystemRoot%\\x");
  r.WriteInteger("Dword", -2);
  const std::uint8_t bytes[] = {0, 1, 0xFE, 0xFF};
  r.WriteBinaryData("Bytes", bytes, 4);
  r.WriteRaw({"Multi", kMultiSz, {'a', 0, 0xC3, 0xA9, 0, 0}});
  r.WriteRaw({"Q", kQword, {1, 2, 3, 4, 5, 6, 7, 8}});

  // The system stores UTF-16 text, numbers little-endian.
  EXPECT_EQ(ReadNative("Software\\MarwenSoft", "Name"), std::make_pair(DWORD(REG_SZ), std::wstring(L"Lautst\u00e4rke \u266a") + L'\0'));
  EXPECT_EQ(ReadNative("Software\\MarwenSoft", "Path").first, DWORD(REG_EXPAND_SZ));
  EXPECT_EQ(ReadNative("Software\\MarwenSoft", "Multi").second, std::wstring(L"a\0\u00e9\0\0", 5));
  EXPECT_EQ(ReadNative("Software\\MarwenSoft", "Dword").first, DWORD(REG_DWORD));

  // And the program reads back what it wrote, by type.
  sys::TRegistry back(kRead, store.get());
  back.SetRootKey(kUser);
  ASSERT_TRUE(back.OpenKeyReadOnly("Software\\MarwenSoft"));
  EXPECT_EQ(back.ReadString("Name"), "Lautstärke ♪");
  EXPECT_EQ(back.ReadString("Path"), "%SystemRoot%\\x");
  EXPECT_EQ(back.ReadInteger("Dword"), -2);
  std::uint8_t got[4] = {};
  EXPECT_EQ(back.ReadBinaryData("Bytes", got, 4), 4);
  EXPECT_EQ(std::memcmp(got, bytes, 4), 0);
  sys::TRegValue multi, q;
  ASSERT_TRUE(back.ReadRaw("Multi", multi));
  EXPECT_EQ(multi.Type, kMultiSz);
  EXPECT_EQ(multi.Data, (std::vector<std::uint8_t>{'a', 0, 0xC3, 0xA9, 0, 0}));
  ASSERT_TRUE(back.ReadRaw("Q", q));
  EXPECT_EQ(q.Type, kQword);
  EXPECT_EQ(q.Data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::vector<std::string> names;
  back.GetValueNames(names);
  EXPECT_EQ(names.size(), 6u);
}

TEST_F(WindowsRegistryTest, AnotherProgramsStringWithoutItsEndIsReadWhole) {
  // Programs may store text without the terminating zero, or with an odd byte count.
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Native("Other").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, L"NoEnd", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 6);
  RegSetValueExW(k, L"Odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"xy"), 5);
  RegSetValueExW(k, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"default"), 16);
  RegCloseKey(k);
  sys::TRegistry r(kRead, store.get());
  r.SetRootKey(kUser);
  ASSERT_TRUE(r.OpenKeyReadOnly("Other"));
  EXPECT_EQ(r.ReadString("NoEnd"), "abc");
  EXPECT_EQ(r.ReadString("Odd"), "xy");
  EXPECT_EQ(r.ReadString(""), "default");
}

TEST_F(WindowsRegistryTest, KeysAreMadeCopiedMovedAndDeletedWithTheirSubkeys) {
  sys::TRegistry r(kAll, store.get());
  r.SetRootKey(kUser);
  ASSERT_TRUE(r.OpenKey("A\\B\\C", true));
  r.WriteInteger("Deep", 7);
  r.CloseKey();
  EXPECT_TRUE(r.KeyExists("A\\B"));
  EXPECT_FALSE(r.KeyExists("A\\X"));

  ASSERT_TRUE(r.OpenKey("A", false));
  r.MoveKey("B", "Moved", false);  // copied
  EXPECT_TRUE(r.KeyExists("B\\C"));
  r.MoveKey("B", "Gone", true);  // moved
  EXPECT_FALSE(r.KeyExists("B"));
  r.CloseKey();
  EXPECT_EQ(ReadNative("A\\Moved\\C", "Deep").first, DWORD(REG_DWORD));
  EXPECT_EQ(ReadNative("A\\Gone\\C", "Deep").first, DWORD(REG_DWORD));

  // Into its own subtree: the copy is of the key as it was.
  ASSERT_TRUE(r.OpenKey("A", false));
  r.MoveKey("Moved", "Moved\\Inside", false);
  r.CloseKey();
  EXPECT_EQ(ReadNative("A\\Moved\\Inside\\C", "Deep").first, DWORD(REG_DWORD));
  EXPECT_FALSE(r.KeyExists("A\\Moved\\Inside\\Inside"));
  ASSERT_TRUE(r.OpenKey("A\\Moved", false));
  r.DeleteKey("Inside");
  r.CloseKey();

  std::vector<std::string> keys;
  ASSERT_TRUE(r.OpenKey("A", false));
  r.GetKeyNames(keys);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Gone", "Moved"}));
  r.CloseKey();
  EXPECT_TRUE(r.DeleteKey("A"));
  EXPECT_FALSE(r.KeyExists("A"));
  EXPECT_EQ(ReadNative("A\\Gone\\C", "Deep").first, 0u);
}

TEST_F(WindowsRegistryTest, MissingKeysAndValuesAreReportedNotMade) {
  sys::TRegistry r(kAll, store.get());
  r.SetRootKey(kUser);
  EXPECT_FALSE(r.OpenKey("Nothing\\Here", false));
  EXPECT_FALSE(r.KeyExists("Nothing"));
  ASSERT_TRUE(r.OpenKey("Some", true));
  EXPECT_FALSE(r.ValueExists("Missing"));
  EXPECT_FALSE(r.DeleteValue("Missing"));
  EXPECT_THROW(r.ReadInteger("Missing"), sys::ERegistryException);
  r.WriteInteger("There", 1);
  EXPECT_TRUE(r.DeleteValue("There"));
  EXPECT_EQ(ReadNative("Some", "There").first, 0u);
  r.CloseKey();
  // A read-only object changes nothing.
  sys::TRegistry ro(kRead, store.get());
  ro.SetRootKey(kUser);
  ASSERT_TRUE(ro.OpenKeyReadOnly("Some"));
  EXPECT_THROW(ro.WriteInteger("No", 1), sys::ERegistryException);
  EXPECT_EQ(ReadNative("Some", "No").first, 0u);
}

TEST(WindowsRegistry, TheDefaultStoreIsTheUsersOwnRegistry) {
  // The settings' place as any other program sees it.
  const std::string key = "Software\\VolumeMixerTests\\Default" + std::to_string(GetCurrentProcessId());
  {
    sys::TRegistry r;
    r.SetRootKey(kUser);
    ASSERT_TRUE(r.OpenKey(key, true));
    r.WriteInteger("DarkMode", 1);
    r.WriteString("Name", "x");
  }
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, sys::Widen(key).c_str(), L"DarkMode", RRF_RT_REG_DWORD, nullptr, &value,
                         &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  // A machine-wide key the system has, read as the system has it.
  sys::TRegistry m(kRead);
  m.SetRootKey(kMachine);
  EXPECT_TRUE(m.OpenKeyReadOnly("Software\\Microsoft\\Windows NT\\CurrentVersion"));
  EXPECT_FALSE(m.ReadString("CurrentBuildNumber").empty());
  RegDeleteTreeW(HKEY_CURRENT_USER, sys::Widen(key).c_str());
}

}  // namespace
