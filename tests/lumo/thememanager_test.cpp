// The theme manager: the two system values from the registry, the modes, and the passes that
// reach themed forms.
#include "lumo/thememanager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../platform/ui/ui_fixture.h"
#include "lumo/graphics.h"
#include "platform/sys/registry.h"
#include "platform/sys/test_store.h"
#include "platform/ui/extctrls.h"

namespace lumo {
namespace {

class TThemedForm : public ui::TForm, public FXControl {
 public:
  explicit TThemedForm(ui::TComponent* owner) : ui::TForm(owner) {}
  bool IsContainer() override { return true; }
  void UpdateTheme(bool) override {
    ++updates;
    lastDark = ThemeManager->DarkTheme();
    at = ui::Application->Now();
  }
  TColor Background() override { return 0; }
  int updates = 0;
  bool lastDark = false;
  std::int64_t at = 0;
};

class ThemeTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    place = std::make_unique<sys::test::TTestStorePlace>("theme-test");
    store = sys::OpenRegistryStore(place->Place());
    other = sys::OpenRegistryStore(place->Place());  // what another program writes through
    FXThemeManager::SetStore(store.get());
  }
  void TearDown() override {
    FreeThemeManager();
    FXThemeManager::SetStore(nullptr);
    UiTest::TearDown();
    store.reset();
    other.reset();
    place.reset();
  }
  void Write(const char* key, const char* name, std::int64_t value) {
    sys::TRegistry reg(sys::KEY_ALL_ACCESS, other.get());
    reg.SetRootKey(sys::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger(name, static_cast<int>(static_cast<std::uint32_t>(value)));
  }
  void Remove(const char* key, const char* name) {
    sys::TRegistry reg(sys::KEY_ALL_ACCESS, other.get());
    reg.SetRootKey(sys::HKEY_CURRENT_USER);
    if (reg.OpenKey(key, false)) reg.DeleteValue(name);
  }
  std::unique_ptr<sys::test::TTestStorePlace> place;
  std::unique_ptr<sys::TRegistryStore> store, other;
};

TEST_F(ThemeTest, SystemDarkModeAndAccentFromTheRegistry) {
  EXPECT_FALSE(GetSystemDarkTheme()) << "no value: light";
  for (auto [value, dark] : {std::pair{1, false}, std::pair{0, true}, std::pair{2, true}}) {
    Write(kPersonalizeKey, "AppsUseLightTheme", value);
    EXPECT_EQ(GetSystemDarkTheme(), dark) << value;
  }
  CreateThemeManager();
  EXPECT_EQ(ThemeManager->AccentColor(), 0xFFAA32u) << "no accent: the lightened fallback";
  EXPECT_EQ(ThemeManager->IconFont(), "Segoe MDL2 Assets");
  Write(kDwmKey, "AccentColor", 0xFF204060);
  EXPECT_EQ(GetSystemAccentColor(false), 0x204060u);
  EXPECT_EQ(GetSystemAccentColor(true), 0x527292u);
  Write(kDwmKey, "AccentColor", 0xFFD47800);
  EXPECT_EQ(GetSystemAccentColor(true), 0xFFAA32u);  // blue 212 + 50 clamped
  ThemeManager->UpdateSettings();
  EXPECT_EQ(ThemeManager->SystemColor->Accent(), 0xFFAA32u);
  EXPECT_EQ(ThemeManager->SystemAccentInteractStates->Hover(), ShiftColor(0xFFAA32, 25));
}

TEST_F(ThemeTest, ModesAndSettersSendOnePassToThemedFormsOnly) {
  Write(kPersonalizeKey, "AppsUseLightTheme", 0);  // a dark system
  CreateThemeManager();
  ASSERT_TRUE(ThemeManager->DarkTheme());
  auto* themed = ui::TCustomForm::CreateNew<TThemedForm>(app.get());
  auto* plain = MakeForm();  // not themed: skipped
  (void)plain;
  ThemeManager->SetDarkThemeMode(FXDarkSetting::ForceDark);
  EXPECT_EQ(themed->updates, 0) << "already dark: nothing to send";
  ThemeManager->SetDarkThemeMode(FXDarkSetting::ForceLight);
  EXPECT_EQ(themed->updates, 1);
  EXPECT_FALSE(themed->lastDark);
  ThemeManager->SetAccentColor(ThemeManager->AccentColor());  // same value: still a pass, auto off
  EXPECT_EQ(themed->updates, 2);
  EXPECT_FALSE(ThemeManager->AutoAccentColor());
  ThemeManager->SetAutoAccentColor(false);
  EXPECT_EQ(themed->updates, 2);
  // At most one measured update a second.
  ThemeManager->LastUpdate = app->Now() - 1500;
  ThemeManager->MeasuredUpdateSettings();
  ThemeManager->MeasuredUpdateSettings();
  EXPECT_EQ(themed->updates, 3);
  ThemeManager->SetDarkThemeMode(FXDarkSetting::Auto);  // the mode alone reads nothing
  EXPECT_EQ(themed->updates, 3);
}

// Another program flips the desktop to dark; the poll brings it to the forms through the loop.
TEST_F(ThemeTest, ADarkModeFlipInTheStoreReachesTheFormsWithinAPoll) {
  Write(kPersonalizeKey, "AppsUseLightTheme", 1);
  CreateThemeManager();
  auto* themed = ui::TCustomForm::CreateNew<TThemedForm>(app.get());
  themed->Show();
  app->RunFor(150);
  ASSERT_EQ(themed->updates, 0) << "no change, no pass";
  Write(kPersonalizeKey, "AppsUseLightTheme", 0);
  std::int64_t written = app->Now();
  for (int i = 0; i < 40 && themed->updates == 0; ++i) app->RunFor(25);
  ASSERT_EQ(themed->updates, 1);
  EXPECT_TRUE(themed->lastDark);
  std::printf("[ info ] dark-mode flip reached the form after %lld ms\n", static_cast<long long>(themed->at - written));
  // Forcing dark while the system is light: one pass, and in Auto the next poll brings light back.
  Remove(kPersonalizeKey, "AppsUseLightTheme");
  for (int i = 0; i < 40 && themed->updates == 1; ++i) app->RunFor(25);
  EXPECT_EQ(themed->updates, 2);
  ThemeManager->SetDarkTheme(true);
  EXPECT_EQ(themed->updates, 3);
  for (int i = 0; i < 40 && themed->updates == 3; ++i) app->RunFor(25);
  EXPECT_EQ(themed->updates, 4);
  EXPECT_FALSE(ThemeManager->DarkTheme());
}

// The desktop's accent changes: the forms hear of it within a poll, also with the mode forced; with
// the accent set by the program, the desktop's is left alone.
TEST_F(ThemeTest, AnAccentChangeReachesTheFormsWithinAPoll) {
  CreateThemeManager();
  auto* themed = ui::TCustomForm::CreateNew<TThemedForm>(app.get());
  themed->Show();
  ThemeManager->SetDarkThemeMode(FXDarkSetting::ForceDark);
  const int before = themed->updates;
  app->RunFor(150);
  ASSERT_EQ(themed->updates, before) << "no change, no pass";
  Write(kDwmKey, "AccentColor", 0xFF204060);
  for (int i = 0; i < 40 && themed->updates == before; ++i) app->RunFor(25);
  EXPECT_EQ(themed->updates, before + 1);
  EXPECT_EQ(ThemeManager->AccentColor(), 0x527292u);
  EXPECT_EQ(ThemeManager->SystemColor->Accent(), 0x527292u);
  ThemeManager->SetAccentColor(0x123456);
  Write(kDwmKey, "AccentColor", 0xFF000000);
  app->RunFor(300);
  EXPECT_EQ(themed->updates, before + 2) << "only the program's own setting";
  EXPECT_EQ(ThemeManager->AccentColor(), 0x123456u);
}

// The desktop's high-contrast flag (text, as the system keeps it) reaches the forms within a poll:
// black and white grounds and text, the accent at 4.5:1 against the ground in both modes; the
// measure itself on known pairs.
TEST_F(ThemeTest, HighContrastFromTheRegistryGivesBlackAndWhiteAndAReadableAccent) {
  struct TPair {
    TColor a, b;
    double ratio;
  } pairs[] = {{0x000000, 0xFFFFFF, 21.0}, {0xFFFFFF, 0xFFFFFF, 1.0}, {0x767676, 0xFFFFFF, 4.54}, {0xFFAA32, 0xFBFBFB, 2.44}};
  for (const TPair& p : pairs) EXPECT_NEAR(ContrastRatio(p.a, p.b), p.ratio, 0.01) << std::hex << p.a;
  EXPECT_GE(ContrastRatio(WithContrast(0xFFAA32, 0xFFFFFF, 4.5), 0xFFFFFF), 4.5);
  EXPECT_GE(ContrastRatio(WithContrast(0x204060, 0x000000, 4.5), 0x000000), 4.5);

  CreateThemeManager();
  auto* themed = ui::TCustomForm::CreateNew<TThemedForm>(app.get());
  themed->Show();
  EXPECT_FALSE(ThemeManager->HighContrast());
  const int before = themed->updates;
  sys::TRegistry reg(sys::KEY_ALL_ACCESS, other.get());
  reg.SetRootKey(sys::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kHighContrastKey, true));
  reg.WriteString("Flags", "127");
  for (int i = 0; i < 40 && themed->updates == before; ++i) app->RunFor(25);
  EXPECT_TRUE(ThemeManager->HighContrast());
  EXPECT_EQ(themed->updates, before + 1);
  for (bool dark : {false, true}) {
    ThemeManager->SetDarkThemeMode(dark ? FXDarkSetting::ForceDark : FXDarkSetting::ForceLight);
    const FXCompleteColorSet& c = *ThemeManager->SystemColor;
    EXPECT_EQ(c.BackGround(), dark ? 0x000000u : 0xFFFFFFu);
    EXPECT_EQ(c.ForeGround(), dark ? 0xFFFFFFu : 0x000000u);
    EXPECT_GE(ContrastRatio(c.Accent(), c.BackGround()), 4.5) << dark;
  }
  reg.WriteString("Flags", "126");  // the lowest bit off
  for (int i = 0; i < 40 && ThemeManager->HighContrast(); ++i) app->RunFor(25);
  EXPECT_FALSE(ThemeManager->HighContrast());
  EXPECT_NE(ThemeManager->SystemColor->BackGround(), 0x000000u);
}

TEST_F(ThemeTest, ColorByRole) {
  CreateThemeManager();
  FXColorSets plain(false);
  FXCompleteColorSets complete;
  EXPECT_EQ(GetColorByRole(&plain, FXColorRole::BackgroundInterior), 0u);
  EXPECT_EQ(GetColorByRole(&complete, FXColorRole::BackgroundInterior), 0xFBFBFBu);
  ThemeManager->SetDarkThemeMode(FXDarkSetting::ForceDark);
  EXPECT_EQ(GetColorByRole(&complete, FXColorRole::BackgroundInterior), 0x2B2B2Bu);
  EXPECT_EQ(GetColorByRole(&plain, FXColorRole::Foreground), 0xFFFFFFu);
  EXPECT_EQ(GetColorByRole(&plain, static_cast<FXColorRole>(7)), 0u);
}

}  // namespace
}  // namespace lumo
