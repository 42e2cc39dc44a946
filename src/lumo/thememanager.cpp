/*
 * Keeps the application's theme state (dark mode, high contrast, accent, fonts) and passes changes
 * on to the open forms. A timer polls the user's registry settings every 100 ms; a difference
 * found there, or a setter that changes the state, leads to UpdateSettings, which reloads the
 * fonts, rebuilds the colours and then has the themed forms update themselves. Registry reads
 * share one store, chosen through SetStore, and fall back to light mode, no high contrast and a
 * fixed accent when a value is absent. CreateThemeManager sets up the global instance that the
 * controls consult.
 */
#include "lumo/thememanager.h"

#include <algorithm>
#include <cstdlib>

#include "lumo/graphics.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"

namespace lumo {

// Null before CreateThemeManager and after FreeThemeManager, and also while the constructor runs,
// since the assignment follows it. Users have to test it first.
FXThemeManager* ThemeManager = nullptr;

namespace {
// Borrowed, not owned: the store has to outlive the reads, which the timer keeps making.
sys::TRegistryStore* gStore = nullptr;
constexpr TColor kFallbackAccent = 0xD77800;

std::int64_t Now() { return ui::Application ? ui::Application->Now() : 0; }

// The integer value name under key of the current user, when there is one that reads as such.
bool ReadUserInteger(const char* key, const char* name, std::int64_t& out) {
  sys::TRegistry reg(sys::KEY_READ, gStore);
  reg.SetRootKey(sys::HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return false;
  try {
    // Going through an unsigned 32-bit type keeps a value with its top bit set positive in the
    // 64-bit result. On failure out is left untouched, so the caller's default survives.
    out = static_cast<std::uint32_t>(reg.ReadInteger(name));
    return true;
  } catch (const sys::ERegistryException&) {
    return false;  // a value of another type counts as absent
  }
}
}  // namespace

void FXThemeManager::SetStore(sys::TRegistryStore* store) { gStore = store; }

bool GetSystemDarkTheme() {
  std::int64_t v = 0;
  // A missing value means light. A stored 1 is light too, and 0 gives dark.
  return ReadUserInteger(kPersonalizeKey, "AppsUseLightTheme", v) && v != 1;
}

bool GetSystemHighContrast() {
  sys::TRegistry reg(sys::KEY_READ, gStore);
  reg.SetRootKey(sys::HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly(kHighContrastKey) || !reg.ValueExists("Flags")) return false;
  try {
    // The system keeps the flags as a number in text; the lowest bit says on.
    if (reg.GetDataType("Flags") == sys::TRegDataType::rdInteger) return (reg.ReadInteger("Flags") & 1) != 0;
    const std::string text = reg.ReadString("Flags");
    char* end = nullptr;
    const unsigned long flags = std::strtoul(text.c_str(), &end, 10);
    // Text without a leading number leaves end at the start and counts as off. "127" is odd and
    // reads as on, "126" as off.
    return end != text.c_str() && (flags & 1) != 0;
  } catch (const sys::ERegistryException&) {
    return false;
  }
}

TColor GetSystemAccentColor(bool Lighten) {
  TColor c = kFallbackAccent;
  std::int64_t v = 0;
  // The remainder drops a top byte of FF: 0xFFD77800 becomes 0xD77800.
  if (ReadUserInteger(kDwmKey, "AccentColor", v)) c = static_cast<TColor>(static_cast<std::uint32_t>(v) % 0xFF000000u);
  return Lighten ? ShiftColor(c, 50) : c;
}

// Gives 0 when the set or the manager is missing. The interior background exists only in complete
// sets, so a plain set gives 0 for that role as well.
TColor GetColorByRole(const FXColorSets* Sets, FXColorRole Role) {
  if (!Sets || !ThemeManager) return 0;
  const bool dark = ThemeManager->DarkTheme();
  switch (Role) {
    case FXColorRole::Foreground: return dark ? Sets->DarkForeGround() : Sets->LightForeGround();
    case FXColorRole::Accent: return Sets->Accent();
    case FXColorRole::Background: return dark ? Sets->DarkBackGround() : Sets->LightBackGround();
    case FXColorRole::BackgroundInterior:
      if (auto* c = dynamic_cast<const FXCompleteColorSets*>(Sets))
        return dark ? c->DarkBackGroundInterior() : c->LightBackGroundInterior();
      return 0;
  }
  return 0;
}

FXThemeManager::FXThemeManager() {
  FDesigning = false;  // no visual-style manager exists here
  FDarkTheme = FDesigning ? false : GetSystemDarkTheme();
  FHighContrast = FDesigning ? false : GetSystemHighContrast();
  FDarkThemeMode = FXDarkSetting::Auto;
  FAutoAccentColor = true;
  LastUpdate = Now();
  LoadFontSettings();
  SystemColorSet = std::make_unique<FXCompleteColorSets>();
  SystemColor = std::make_unique<FXCompleteColorSet>(SystemColorSet.get(), FDarkTheme);
  SystemGrayControl = std::make_unique<FXSingleColorStateSets>();
  SystemAccentInteractStates = std::make_unique<FXSingleColorStateSet>(SystemGrayControl.get(), FDarkTheme);
  // UpdateColors writes into the sets created above, so they have to exist by now.
  UpdateColors();
  FSystemToolTip = std::make_unique<FXCompleteColorSets>();
  if (!FDesigning) {
    FRegistryMonitor = std::make_unique<ui::TTimer>(nullptr);
    FRegistryMonitor->SetInterval(100);
    FRegistryMonitor->OnTimer = [this](ui::TObject*) { UpdateThemeInformation(); };
    FRegistryMonitor->SetEnabled(true);
  }
}

FXThemeManager::~FXThemeManager() {
  // The timer's callback holds this, so it is stopped and destroyed before the other members go.
  if (FRegistryMonitor) FRegistryMonitor->SetEnabled(false);
  FRegistryMonitor.reset();
}

// In Auto mode the next poll puts the system's value back, so a lasting choice needs a forced mode
// through SetDarkThemeMode.
void FXThemeManager::SetDarkTheme(bool Value) {
  if (Value == FDarkTheme) return;
  FDarkTheme = Value;
  UpdateSettings();
}

void FXThemeManager::SetHighContrast(bool Value) {
  if (Value == FHighContrast) return;
  FHighContrast = Value;
  UpdateSettings();
}

void FXThemeManager::SetDarkThemeMode(FXDarkSetting Value) {
  FDarkThemeMode = Value;
  // Auto keeps the current theme for the moment; the next poll brings in the system's value.
  bool want = Value == FXDarkSetting::ForceDark ? true : Value == FXDarkSetting::ForceLight ? false : FDarkTheme;
  if (want != FDarkTheme) {
    FDarkTheme = want;
    UpdateSettings();
  }
}

void FXThemeManager::SetAccentColor(TColor Value) {
  // Automatic mode is switched off first, otherwise UpdateColors would replace the given colour
  // with the system's.
  FAutoAccentColor = false;
  FAccentColor = Value;
  UpdateSettings();
}

void FXThemeManager::SetAutoAccentColor(bool Value) {
  FAutoAccentColor = Value;
  if (Value) UpdateSettings();
}

// The four overloads hand out the current colours and ignore a null target. Sets that hold both
// modes take SystemColorSet, single-mode ones the resolved SystemColor.
void FXThemeManager::LoadColorSet(FXColorSet* Target) const {
  if (Target) Target->Assign(SystemColor.get());
}
void FXThemeManager::LoadColorSet(FXCompleteColorSet* Target) const {
  if (Target) Target->Assign(SystemColor.get());
}
void FXThemeManager::LoadColorSet(FXColorSets* Target) const {
  if (Target) Target->Assign(SystemColorSet.get());
}
void FXThemeManager::LoadColorSet(FXCompleteColorSets* Target) const {
  if (Target) Target->Assign(SystemColorSet.get());
}

void FXThemeManager::LoadFontSettings() {
  bool fluent = false;
  if (ui::Screen) {
    const auto& fonts = ui::Screen->Fonts();
    // The newer icon font is used only if the screen lists it; without a screen object the older
    // one is chosen.
    fluent = std::find(fonts.begin(), fonts.end(), "Segoe Fluent Icons") != fonts.end();
  }
  FIconFont = fluent ? "Segoe Fluent Icons" : "Segoe MDL2 Assets";
  FFormFont = "Segoe UI";
  FFormFontHeight = -16;
  FLargeFontHeight = -20;
}

// Runs at most one update pass per tick. A mode change returns early, so a contrast change
// arriving with it is picked up on the next tick. A forced mode skips the dark check but still
// follows contrast and accent.
void FXThemeManager::UpdateThemeInformation() {
  if (FDarkThemeMode == FXDarkSetting::Auto) {
    bool dark = GetSystemDarkTheme();
    if (dark != FDarkTheme) {
      SetDarkTheme(dark);  // the pass takes the accent too
      return;
    }
  }
  if (const bool hc = GetSystemHighContrast(); hc != FHighContrast) {
    SetHighContrast(hc);
    return;
  }
  // Nothing here sends the desktop's colorization message, so the accent is polled with the mode:
  // a new accent reaches the forms within one poll, whatever the mode.
  if (FAutoAccentColor && GetSystemAccentColor(true) != FAccentColor) UpdateSettings();
}

void FXThemeManager::UpdateColors() {
  {
    FXCompleteColorSets palette;  // the usual greys (its accent is replaced below)
    if (FHighContrast) {
      palette.SetLightForeGround(0x000000);
      palette.SetLightBackGround(0xFFFFFF);
      palette.SetLightBackGroundInterior(0xFFFFFF);
      palette.SetDarkForeGround(0xFFFFFF);
      palette.SetDarkBackGround(0x000000);
      palette.SetDarkBackGroundInterior(0x000000);
    }
    // Assigned in place, so pointers to SystemColorSet stay valid. SystemColor is replaced by a
    // new object at each pass, so a pointer to it must not be kept.
    SystemColorSet->Assign(&palette);
  }
  // Has to precede the contrast step, which measures the accent against this background. The final
  // accent is then written to the sets, replacing the one they were built with.
  SystemColor = std::make_unique<FXCompleteColorSet>(SystemColorSet.get(), FDarkTheme);
  if (FAutoAccentColor) FAccentColor = GetSystemAccentColor(true);
  // The accent draws values and states: as readable as text on the window's grounds.
  if (FHighContrast) FAccentColor = WithContrast(FAccentColor, SystemColor->BackGround(), 4.5);
  SystemColor->SetAccent(FAccentColor);
  SystemColorSet->SetAccent(FAccentColor);
  SystemGrayControl->SetAccent(FAccentColor);
  SystemAccentInteractStates = std::make_unique<FXSingleColorStateSet>(FAccentColor, ShiftColor(FAccentColor, 25),
                                                                       ShiftColor(FAccentColor, -25));
}

void FXThemeManager::UpdateSettings() {
  LastUpdate = Now();
  LoadFontSettings();
  UpdateColors();
  // Comes last because the forms read the fonts and colours prepared above.
  NotifyUpdate();
}

void FXThemeManager::NotifyUpdate() {
  if (!ui::Screen) return;
  for (int i = 0; i < ui::Screen->FormCount(); ++i) {
    ui::TCustomForm* f = ui::Screen->Forms(i);
    // Forms that are not themed controls are passed over; true asks the others to update their
    // children too.
    if (auto* themed = f ? dynamic_cast<FXControl*>(f) : nullptr) themed->UpdateTheme(true);
  }
}

void FXThemeManager::MeasuredUpdateSettings() {
  // Whole-number division makes this a threshold: a difference of 999 gives 0 and is skipped, 1000
  // gives 1 and updates. The absolute value lets a clock set back by as much count as well.
  if (std::llabs(Now() - LastUpdate) / 1000 >= 1) UpdateSettings();
}

void CreateThemeManager() {
  // A second call keeps the existing manager.
  if (!ThemeManager) ThemeManager = new FXThemeManager();
}

void FreeThemeManager() {
  delete ThemeManager;
  ThemeManager = nullptr;
}

}  // namespace lumo
