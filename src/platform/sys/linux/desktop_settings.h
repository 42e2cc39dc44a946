// The desktop's appearance (dark or light preference, accent colour) from the freedesktop
// settings portal on the session bus, kept current by its change signal on a thread of its own,
// and offered to the registry as the two values the theme reads when the store has none. The same
// thread follows whether assistive technology is in use (the accessibility bus's status).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/sys/desktop.h"
#include "platform/sys/registry.h"

namespace sys {

// Whether XDG_CURRENT_DESKTOP names that desktop (one of its colon-separated names).
bool DesktopIs(const char* name);
// A string setting of a GNOME-family desktop (GNOME, Unity, Budgie, Cinnamon, MATE), read through
// GSettings where the desktop is one and has the schema; empty otherwise.
std::string GnomeDesktopSetting(const char* schema, const char* key);

inline constexpr const char* kPersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const char* kDwmKey = "Software\\Microsoft\\Windows\\DWM";
// Where the desktop's high-contrast preference reads as the system keeps it: "Flags", a number as
// text whose lowest bit says on.
inline constexpr const char* kHighContrastKey = "Control Panel\\Accessibility\\HighContrast";

class TDesktopSettings : public IRegistryFallback {
 public:
  // Connects and reads the current values on its thread. The first look at a value waits for
  // that first answer until initialWaitMs after the start (so the program's other start-up work
  // overlaps the wait); without a session bus or portal the values stay unknown.
  static std::shared_ptr<TDesktopSettings> Start(int initialWaitMs = 300);
  ~TDesktopSettings() override;

  std::optional<bool> PreferDark() const;
  std::optional<std::uint32_t> AccentColor() const;  // as the registry stores it: $AABBGGRR
  // The portal's contrast preference or GNOME's high-contrast setting, whichever says on.
  std::optional<bool> HighContrast() const;
  // The icon theme's name, where the portal offers the desktop's interface settings.
  std::optional<std::string> IconTheme() const;
  int Updates() const;                                // answers and change signals taken in
  // Calls OnInUse (on any thread) once it is in use, at once when it already is; null stops.
  void WatchAccessibility(std::function<void()> OnInUse);

  bool HasKey(HKEY hive, const std::string& path) override;
  std::optional<TRegValue> Value(HKEY hive, const std::string& path, const std::string& name) override;
  std::vector<std::string> ValueNames(HKEY hive, const std::string& path) override;

  // Internal: called on the bridge thread.
  void Take(const std::string& ns, const std::string& key, void* variant);
  void TakeAccessibility(const char* name, bool on);
  struct Impl;

 private:
  TDesktopSettings();
  // Waits (once) until the first answer or the start's deadline.
  void AwaitFirstAnswer() const;
  mutable std::mutex FMutex;
  std::optional<bool> FDark;
  std::optional<std::uint32_t> FAccent;
  std::optional<bool> FContrast, FGnomeHighContrast;
  std::optional<std::string> FIconTheme;
  int FUpdates = 0;
  bool FIsEnabled = false, FScreenReader = false;
  std::function<void()> FAccessibilityWatch;
  std::unique_ptr<Impl> FImpl;
};

// Where no session bus can be found (no address in the environment, no bus socket in the runtime
// folder) and no launcher is installed that could start one, points the session bus's address at
// one that fails at once. Otherwise the D-Bus libraries fork a launcher that cannot exist: a fork
// of a program whose threads are running, which has been seen to hang the display's opening.
// Call before any thread starts; `launcher` is where the D-Bus library looks besides PATH.
void SkipHopelessBusAutolaunch(const char* launcher = "/usr/bin/dbus-launch");
// X11's input method reads the locale's compose table, thousands of lines, at every start unless
// a cache folder of the user's holds it compiled (9 ms against 0.3 ms). Where neither
// $XCOMPOSECACHE nor ~/.compose-cache names one, makes CacheHome()/volume-mixer/compose (for the
// user alone, as libX11 requires) and names it in $XCOMPOSECACHE. Call before threads start.
void UseComposeCache();

// Makes the registry answer the theme's two values from the desktop when the store has none.
void InstallDesktopRegistryBridge();
// The settings that bridge reads from, or null before it is installed.
std::shared_ptr<TDesktopSettings> InstalledDesktopSettings();

}  // namespace sys
