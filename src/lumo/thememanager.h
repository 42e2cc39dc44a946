// The theme every themed form and control shares: dark or light palette, accent colour, fonts and
// the system colour sets. It follows the desktop's app theme by polling the registry every 100 ms
// and tells every open themed form when anything changes.
#pragma once

#include <memory>
#include <string>

#include "lumo/colors.h"

namespace sys {
class TRegistryStore;
}
namespace ui {
class TTimer;
}

namespace lumo {

enum class FXColorRole { Foreground = 0, Accent = 1, Background = 2, BackgroundInterior = 3 };

inline constexpr const char* kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize\\";
inline constexpr const char* kDwmKey = "Software\\Microsoft\\Windows\\DWM\\";
inline constexpr const char* kHighContrastKey = "Control Panel\\Accessibility\\HighContrast\\";

class FXThemeManager : public ui::TObject {
 public:
  // Needs the application object (its timers); creates the 100 ms poll unless Designing.
  FXThemeManager();
  ~FXThemeManager() override;
  FXThemeManager(const FXThemeManager&) = delete;
  FXThemeManager& operator=(const FXThemeManager&) = delete;

  bool DarkTheme() const { return FDarkTheme; }
  void SetDarkTheme(bool Value);
  // The desktop asks for high contrast: black and white, the accent and every line that shows a
  // state at least 4.5:1 (text) and 3:1 (the rest) against what they are drawn on.
  bool HighContrast() const { return FHighContrast; }
  void SetHighContrast(bool Value);
  FXDarkSetting DarkThemeMode() const { return FDarkThemeMode; }
  void SetDarkThemeMode(FXDarkSetting Value);
  const std::string& FormFont() const { return FFormFont; }
  void SetFormFont(const std::string& v) { FFormFont = v; }
  int FormFontHeight() const { return FFormFontHeight; }
  void SetFormFontHeight(int v) { FFormFontHeight = v; }
  int LargeFontHeight() const { return FLargeFontHeight; }
  void SetLargeFontHeight(int v) { FLargeFontHeight = v; }
  const std::string& IconFont() const { return FIconFont; }
  void SetIconFont(const std::string& v) { FIconFont = v; }
  TColor AccentColor() const { return FAccentColor; }
  void SetAccentColor(TColor Value);
  bool AutoAccentColor() const { return FAutoAccentColor; }
  void SetAutoAccentColor(bool Value);
  bool Designing() const { return FDesigning; }

  void LoadColorSet(FXColorSet* Target) const;
  void LoadColorSet(FXCompleteColorSet* Target) const;
  void LoadColorSet(FXColorSets* Target) const;
  void LoadColorSet(FXCompleteColorSets* Target) const;
  TColor GetThemePrimaryColor() const { return FDarkTheme ? 0x000000 : 0xFFFFFF; }
  void LoadFontSettings();
  void UpdateThemeInformation();
  void UpdateColors();
  void UpdateSettings();
  void NotifyUpdate();
  // UpdateSettings when the last one is at least a whole second old.
  void MeasuredUpdateSettings();

  std::unique_ptr<FXCompleteColorSets> SystemColorSet;
  std::unique_ptr<FXCompleteColorSet> SystemColor;
  std::unique_ptr<FXSingleColorStateSets> SystemGrayControl;
  std::unique_ptr<FXSingleColorStateSet> SystemAccentInteractStates;
  std::unique_ptr<FXCompleteColorSets> FSystemToolTip;
  std::int64_t LastUpdate = 0;  // application clock, ms

  // The registry store the two system values are read from (null: the default store).
  static void SetStore(sys::TRegistryStore* store);

 private:
  std::unique_ptr<ui::TTimer> FRegistryMonitor;
  bool FDarkTheme = false;
  bool FHighContrast = false;
  FXDarkSetting FDarkThemeMode = FXDarkSetting::Auto;
  std::string FFormFont, FIconFont;
  int FFormFontHeight = -16, FLargeFontHeight = -20;
  TColor FAccentColor = 0;
  bool FAutoAccentColor = true;
  bool FDesigning = false;
};

// The one theme manager of the program.
extern FXThemeManager* ThemeManager;
// Creates it (after the application object, before any form) and frees it at shutdown.
void CreateThemeManager();
void FreeThemeManager();

TColor GetColorByRole(const FXColorSets* Sets, FXColorRole Role);
bool GetSystemDarkTheme();
TColor GetSystemAccentColor(bool Lighten);

}  // namespace lumo
