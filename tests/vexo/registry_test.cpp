/*
 * Drives the registry wrappers against a store opened in a place of the test's own. The fixture
 * gives the same store to the wrapper object and to the static shortcuts, and collects errors in
 * two lists: kinds from the object's callback, texts from the message box. Tests usually write
 * through a wrapper and then look with a plain sys::TRegistry on that store, which shows the hive
 * and key that were really used. The message handler and the shortcuts' store are global, so they
 * are set before each test and put back after it.
 */
#include "vexo/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "lumo/registry.h"
#include "platform/sys/test_store.h"
#include "platform/sys/oserror.h"
#include "platform/ui/forms.h"
#include "platform/ui/msgbox.h"

namespace vexo {
namespace {


// Errors of reg land in the errors list as kinds. A wrapper without a callback, like the static
// shortcuts, reports through the message box, so its texts land in messages, in the order of the
// calls.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the place's name, so tests do not see each other's keys.
    place = std::make_unique<sys::test::TTestStorePlace>(
        std::string("winreg_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    store = sys::OpenRegistryStore(place->Place());
    reg.SetStore(store.get());
    reg.OnRaiseError = [this](TRegistryError e) { errors.push_back(e); };
    // The replacement answers at once with 1, so no box waits for a user. The handler it displaces
    // is kept for TearDown.
    previous = ui::SetMessageBoxHandler([this](const std::string& t, const std::string&) {
      messages.push_back(t);
      return 1;
    });
    lumo::FXQuickReg::SetStore(store.get());
  }
  // The global handler and the static store pointer refer to this fixture, so they are withdrawn
  // before anything is destroyed. The store goes before the place it was opened in.
  void TearDown() override {
    ui::SetMessageBoxHandler(previous);
    lumo::FXQuickReg::SetStore(nullptr);
    store.reset();
    place.reset();
  }
  std::unique_ptr<sys::test::TTestStorePlace> place;
  std::unique_ptr<sys::TRegistryStore> store;
  TWinRegistry reg;
  std::vector<TRegistryError> errors;
  std::vector<std::string> messages;
  ui::TMessageBoxHandler previous;
};

TEST_F(RegistryTest, PathFormsNameTheSameKey) {
  ASSERT_TRUE(reg.CreateKey("HKEY_CURRENT_USER\\Software\\MarwenSoft\\"));
  ASSERT_TRUE(reg.WriteBooleanValue("HKEY_CURRENT_USER\\Software\\MarwenSoft\\", "RoundVolume", true));
  // The spellings differ in the trailing backslash, the hive's short or long name, the Computer
  // prefix and the letter case of the keys. A path without a hive name falls under the user hive,
  // and HKEY_USER is accepted as a name for that hive as well.
  for (const char* path : {"HKEY_CURRENT_USER\\Software\\MarwenSoft\\", "hkcu\\Software\\MarwenSoft",
                           "Computer\\HKEY_CURRENT_USER\\Software\\MarwenSoft", "Software\\MarwenSoft",
                           "HKEY_USER\\software\\marwensoft"}) {
    EXPECT_TRUE(reg.KeyExists(path)) << path;
    EXPECT_TRUE(reg.GetBooleanValue(path, "RoundVolume")) << path;
  }
  // The prefix is stripped only as written; lower case leaves "computer" as a key name.
  EXPECT_FALSE(reg.KeyExists("computer\\HKEY_CURRENT_USER\\Software\\MarwenSoft"));
  // A machine-hive path is another hive.
  EXPECT_FALSE(reg.KeyExists("HKLM\\Software\\MarwenSoft"));
  // A manual hive turns detection off: the hive name is then a key name.
  reg.SetManualHive(sys::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.AutomaticHive);
  ASSERT_TRUE(reg.CreateKey("HKEY_CURRENT_USER\\Inner"));
  sys::TRegistry raw(sys::KEY_READ, store.get());
  raw.SetRootKey(sys::HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(raw.KeyExists("HKEY_CURRENT_USER\\Inner"));
  EXPECT_TRUE(errors.empty());

  // The component library's wrapper knows only the exact long names.
  lumo::FXRegistry fx;
  fx.SetStore(store.get());
  EXPECT_TRUE(fx.KeyExists("HKEY_CURRENT_USER\\Software\\MarwenSoft\\"));
  EXPECT_FALSE(fx.KeyExists("hkcu\\Software\\MarwenSoft"));  // a key named hkcu under the user hive
  ASSERT_TRUE(fx.CreateKey("hkcu\\Software"));
  // No root key is set, as a TRegistry starts at the user hive. Finding the key there proves that
  // the wrapper took hkcu for a key name and not for a hive.
  sys::TRegistry user(sys::KEY_READ, store.get());
  EXPECT_TRUE(user.KeyExists("hkcu\\Software"));
}

TEST_F(RegistryTest, HiveNamesTable) {
  struct Case {
    const char* name;
    HKEY hive;
  } cases[] = {{"HKCR", sys::HKEY_CLASSES_ROOT},     {"HKEY_CLASSES", sys::HKEY_CLASSES_ROOT},
               {"HKLM", sys::HKEY_LOCAL_MACHINE},   {"HKU", sys::HKEY_USERS},
               {"HKEY_CONFIG", sys::HKEY_CURRENT_CONFIG}, {"HKPD", sys::HKEY_PERFORMANCE_DATA},
               {"HKEY_DD", sys::HKEY_DYN_DATA}};
  for (const auto& c : cases) EXPECT_EQ(TWinRegistry::StringToHive(c.name, 0), c.hive) << c.name;
  // A value that is no hive shows that a failed lookup leaves the output as it was. The path
  // parser is more lenient than this table: it does accept hkcu in lower case.
  HKEY h = 42;
  EXPECT_FALSE(TWinRegistry::StringToHiveEx("hkcu", h));  // letter case matters here
  EXPECT_EQ(h, 42u);
  EXPECT_EQ(TWinRegistry::HiveToString(sys::HKEY_CURRENT_CONFIG), "HKEY_CURRENT_CONFIG");
  // An unknown handle gives a fixed text, not an empty string or an error.
  EXPECT_EQ(TWinRegistry::HiveToString(12345), "Unknown");
}

TEST_F(RegistryTest, ErrorsAreReportedByKindAndLastErrorSticks) {
  // The three calls separate the cases: a missing key, a missing value in an existing key, and a
  // write to a missing key. Reads that fail return the type's empty value, "" or 0, and the write
  // does not create the key.
  TWinRegistry plain;  // default settings: the message box
  plain.SetStore(store.get());
  EXPECT_EQ(plain.GetStringValue("HKEY_CURRENT_USER\\Nope\\", "x"), "");
  reg.CreateKey("HKCU\\K");
  EXPECT_EQ(plain.GetIntValue("HKCU\\K", "missing"), 0);
  EXPECT_FALSE(plain.WriteIntValue("HKCU\\Nope", "v", 1));
  EXPECT_EQ(messages, (std::vector<std::string>{"Windows Registry Error: The specified key does not exist",
                                                "Windows Registry Error: Cannot read from the Windows Registry",
                                                "Windows Registry Error: The specified key does not exist"}));
  EXPECT_EQ(plain.LastError(), TRegistryError::KeyNoExist);
  EXPECT_TRUE(plain.WriteIntValue("HKCU\\K", "v", 1));
  // LastError therefore tells only what failed last, not whether the latest call worked; for that,
  // use the call's own result.
  EXPECT_EQ(plain.LastError(), TRegistryError::KeyNoExist);  // a success does not clear it
  // Nothing went to the hive root in place of the missing key.
  sys::TRegistry root(sys::KEY_READ, store.get());
  EXPECT_FALSE(root.ValueExists("v"));

  // Asking whether something exists is an answer, not an error.
  EXPECT_FALSE(reg.KeyExists("HKCU\\No\\Such\\Key"));
  EXPECT_FALSE(reg.GetValueExists("HKCU\\No\\Such", "v"));
  EXPECT_TRUE(errors.empty());

  // Disabled silences the callback, but the call still returns false and LastError is still set.
  reg.ErrorKind = TRegistryErrorKind::Disabled;
  EXPECT_FALSE(reg.DeleteValue("HKCU\\Nope", "v"));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(reg.LastError(), TRegistryError::KeyNoExist);
  // In this mode a failed read throws, so callers cannot count on getting 0 back.
  reg.ErrorKind = TRegistryErrorKind::OperatingSystem;
  EXPECT_THROW(reg.GetIntValue("HKCU\\K", "missing"), sys::EOSError);
}

TEST_F(RegistryTest, CloneRenameAndMoveKeepSubkeysAndRawValues) {
  ASSERT_TRUE(reg.CreateKey("HKCU\\Root\\A\\Sub\\Deeper"));
  reg.WriteStringValue("HKCU\\Root\\A", "s", "text");
  reg.WriteFloatValue("HKCU\\Root\\A\\Sub", "f", 2.5);
  // Writes two kinds of value below the key directly, to see whether copying keeps the stored type
  // and bytes instead of passing values through the typed getters. The key must already exist, as
  // OpenKey is told not to create it.
  sys::TRegistry raw(sys::KEY_ALL_ACCESS, store.get());
  ASSERT_TRUE(raw.OpenKey("Root\\A\\Sub\\Deeper", false));
  raw.WriteRaw({"multi", sys::REG_MULTI_SZ, {'x', 0, 0}});
  raw.WriteExpandString("e", "%TEMP%");

  // The result is the new key's name alone, not its path. The number is the first free one from 2,
  // so a second clone of the same source becomes A(3).
  EXPECT_EQ(reg.CloneKey("HKCU\\Root\\A"), "A(2)");
  EXPECT_EQ(reg.CloneKey("HKCU\\Root\\A"), "A(3)");
  EXPECT_EQ(reg.GetStringValue("HKCU\\Root\\A(2)", "s"), "text");

  // The target is given without a hive and lies in the source's hive. Its parent, Moved, does not
  // exist yet and is created on the way.
  ASSERT_TRUE(reg.MoveKey("HKCU\\Root\\A(3)", "Moved\\Here", true));
  EXPECT_FALSE(reg.KeyExists("HKCU\\Root\\A(3)"));
  EXPECT_DOUBLE_EQ(reg.GetFloatValue("HKCU\\Moved\\Here\\Sub", "f"), 2.5);
  sys::TRegistry check(sys::KEY_READ, store.get());
  ASSERT_TRUE(check.OpenKey("Moved\\Here\\Sub\\Deeper", false));
  sys::TRegValue v;
  ASSERT_TRUE(check.ReadRaw("multi", v));
  EXPECT_EQ(v.Type, sys::REG_MULTI_SZ);
  EXPECT_EQ(v.Data, (std::vector<std::uint8_t>{'x', 0, 0}));
  EXPECT_EQ(check.GetDataType("e"), sys::TRegDataType::rdExpandString);

  ASSERT_TRUE(reg.CopyKey("HKCU\\Root\\A", "Copy"));
  EXPECT_TRUE(reg.KeyExists("HKCU\\Root\\A"));
  // The second argument is a bare name: the key stays under its parent.
  EXPECT_TRUE(reg.RenameKey("HKCU\\Copy", "Renamed"));
  EXPECT_FALSE(reg.KeyExists("HKCU\\Copy"));
  // Only direct subkeys are listed, so Deeper, one level further down, does not appear.
  EXPECT_EQ(reg.GetKeyNames("HKCU\\Renamed"), (std::vector<std::string>{"Sub"}));
  EXPECT_FALSE(reg.RenameKey("HKCU\\Nothing", "X"));
  // The list covers the whole test, so this also shows that none of the earlier clones, moves and
  // copies reported an error.
  EXPECT_EQ(errors, (std::vector<TRegistryError>{TRegistryError::KeyNoExist}));
}

// A key moved or copied into itself, or below itself, is refused at once (it wrote nested copies
// of itself without end, rewriting the hive at each step).
TEST_F(RegistryTest, AKeyIsNotCopiedIntoItself) {
  ASSERT_TRUE(reg.CreateKey("HKCU\\Root\\A\\Sub"));
  struct TCase {
    const char* to;
    bool move;
  } cases[] = {{"Root\\A\\Sub\\Inside", false}, {"Root\\A", true}, {"ROOT\\a\\x", true}, {"Root\\A\\", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.to);
    // The list grows over the whole test; clearing it lets each round expect exactly one error.
    errors.clear();
    EXPECT_FALSE(c.move ? reg.MoveKey("HKCU\\Root\\A", c.to, true) : reg.CopyKey("HKCU\\Root\\A", c.to));
    EXPECT_EQ(errors, (std::vector<TRegistryError>{TRegistryError::AccessDenied}));
    // The subkeys must be as before, which shows that the refusal came before anything was
    // written.
    EXPECT_EQ(reg.GetKeyNames("HKCU\\Root\\A"), (std::vector<std::string>{"Sub"}));
    EXPECT_EQ(reg.GetKeyNames("HKCU\\Root\\A\\Sub"), (std::vector<std::string>{}));
  }
  // A sibling whose name starts the same is not inside.
  errors.clear();
  // Root\AB begins with the text Root\A, so the check has to compare whole key names, not just
  // leading characters.
  EXPECT_TRUE(reg.CopyKey("HKCU\\Root\\A", "Root\\AB"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryTest, TypedValuesAndTheirTextForms) {
  reg.CreateKey("HKCU\\T");
  // The type of the argument picks the kind of value stored: text, integer, boolean or floating
  // point.
  reg.WriteValue("HKCU\\T", "s", "abc");
  reg.WriteValue("HKCU\\T", "i", 42);
  reg.WriteValue("HKCU\\T", "b", false);
  reg.WriteValue("HKCU\\T", "d", 45000.5);
  reg.WriteCurrency("HKCU\\T", "c", 1.5);
  EXPECT_EQ(reg.GetValueType("HKCU\\T", "i"), TRegDataType::rdInteger);
  EXPECT_EQ(reg.GetValueAsString("HKCU\\T", "i"), "42");
  EXPECT_EQ(reg.GetValueAsString("HKCU\\T", "s"), "abc");
  // Currency is stored as a 64-bit integer of ten-thousandths: 1.5 * 10000 = 15000 = 0x3A98,
  // lowest byte first. As binary data, its text form is the bytes in hex.
  EXPECT_EQ(reg.GetValueAsString("HKCU\\T", "c"), "98 3A 00 00 00 00 00 00");
  EXPECT_FALSE(reg.GetBooleanValue("HKCU\\T", "b"));
  EXPECT_DOUBLE_EQ(reg.GetDateTimeValue("HKCU\\T", "d"), 45000.5);
  EXPECT_DOUBLE_EQ(reg.GetCurrencyValue("HKCU\\T", "c"), 1.5);
  auto names = reg.GetValueNames("HKCU\\T");
  EXPECT_EQ(names.size(), 5u);
  EXPECT_TRUE(reg.DeleteValue("HKCU\\T", "s"));
  EXPECT_FALSE(reg.GetValueExists("HKCU\\T", "s"));
  // The key still holds four values; DeleteKey does not need it to be empty.
  EXPECT_TRUE(reg.DeleteKey("HKCU\\T"));
  EXPECT_TRUE(errors.empty());
}

// The static calls use the store set in SetUp and have no callback. Reading the missing value
// gives the single message, while asking whether it exists gives none.
TEST_F(RegistryTest, QuickRegShortcutsShowEveryError) {
  EXPECT_TRUE(lumo::FXQuickReg::CreateKey("HKEY_CURRENT_USER\\Q\\"));
  EXPECT_TRUE(lumo::FXQuickReg::KeyExists("HKEY_CURRENT_USER\\Q"));
  EXPECT_EQ(lumo::FXQuickReg::GetStringValue("HKEY_CURRENT_USER\\Q", "none"), "");
  EXPECT_FALSE(lumo::FXQuickReg::GetValueExists("HKEY_CURRENT_USER\\Q", "none"));
  EXPECT_TRUE(lumo::FXQuickReg::RenameKey("HKEY_CURRENT_USER\\Q", "R"));
  EXPECT_TRUE(lumo::FXQuickReg::DeleteKey("HKEY_CURRENT_USER\\R"));
  EXPECT_EQ(messages, (std::vector<std::string>{"Windows Registry Error: Cannot read from the Windows Registry"}));
}

}  // namespace
}  // namespace vexo
