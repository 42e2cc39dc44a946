// The component library's registry wrapper: the same operations as the utility library's, with
// exact long hive names only, and every error shown as a message.
#pragma once

#include "vexo/registry.h"

namespace lumo {

using vexo::HKEY;
// Converted to and from vexo::TRegistryMode by plain casts, so both enums must keep the same
// order; a value inserted in one alone would silently change the meaning of those after it.
enum class TRegistryMode { rmUnloaded, rmWindows32, rmWindows64, rmAutomatic };
// Cast from vexo::TRegistryError by number in LastError, so its order is tied to that enum in the
// same way.
enum class TRegistryError { reNone, reAccessDenied, reKeyNoExist, reReadError };

// The base is private, so outside code can't treat this object as a vexo::TWinRegistry and reaches
// just what is wrapped or named in a using line below. An operation added to the base stays hidden
// until it is listed here too.
class FXRegistry : private vexo::TWinRegistry {
 public:
  FXRegistry();

  // Shown for every error unless switched off.
  bool ErrorMessage = true;
  TRegistryError LastError() const { return static_cast<TRegistryError>(vexo::TWinRegistry::LastError()); }
  TRegistryMode RegistryMode() const { return static_cast<TRegistryMode>(vexo::TWinRegistry::RegistryMode); }
  // Stores straight into the base's field and checks nothing, so the caller must pass a valid
  // mode.
  void SetRegistryMode(TRegistryMode m) { vexo::TWinRegistry::RegistryMode = static_cast<vexo::TRegistryMode>(m); }
  bool AutomaticHive() const { return vexo::TWinRegistry::AutomaticHive; }
  void SetAutomaticHive(bool v) { vexo::TWinRegistry::AutomaticHive = v; }
  HKEY DefaultHive() const { return vexo::TWinRegistry::DefaultHive; }
  void SetDefaultHive(HKEY h) { vexo::TWinRegistry::DefaultHive = h; }
  using vexo::TWinRegistry::ManualHive;
  using vexo::TWinRegistry::SetManualHive;
  using vexo::TWinRegistry::SetStore;

  using vexo::TWinRegistry::CloneKey;
  using vexo::TWinRegistry::CopyKey;
  using vexo::TWinRegistry::CreateKey;
  using vexo::TWinRegistry::DeleteKey;
  using vexo::TWinRegistry::DeleteValue;
  using vexo::TWinRegistry::GetBooleanValue;
  using vexo::TWinRegistry::GetCurrencyValue;
  using vexo::TWinRegistry::GetDateTimeValue;
  using vexo::TWinRegistry::GetDateValue;
  using vexo::TWinRegistry::GetFloatValue;
  using vexo::TWinRegistry::GetIntValue;
  using vexo::TWinRegistry::GetKeyNames;
  using vexo::TWinRegistry::GetStringValue;
  using vexo::TWinRegistry::GetTimeValue;
  using vexo::TWinRegistry::GetValueAsString;
  using vexo::TWinRegistry::GetValueAsStringEx;
  using vexo::TWinRegistry::GetValueExists;
  using vexo::TWinRegistry::GetValueNames;
  using vexo::TWinRegistry::GetValueType;
  using vexo::TWinRegistry::KeyExists;
  using vexo::TWinRegistry::MoveKey;
  using vexo::TWinRegistry::RenameKey;
  using vexo::TWinRegistry::ResetRegistryMode;
  using vexo::TWinRegistry::SetNewRegistryMode;
  using vexo::TWinRegistry::WinModeLoaded;
  using vexo::TWinRegistry::WriteBooleanValue;
  using vexo::TWinRegistry::WriteCurrency;
  using vexo::TWinRegistry::WriteDate;
  using vexo::TWinRegistry::WriteDateTimeValue;
  using vexo::TWinRegistry::WriteFloatValue;
  using vexo::TWinRegistry::WriteIntValue;
  using vexo::TWinRegistry::WriteStringValue;
  using vexo::TWinRegistry::WriteTime;
  using vexo::TWinRegistry::WriteValue;

 protected:
  // Called through the base's virtual hook, so errors raised inside the inherited operations
  // arrive here. The operating system's own code is ignored.
  void ReportError(vexo::TRegistryError code, int osError) override;
};

// One-call shortcuts, each on a fresh FXRegistry with its defaults.
class FXQuickReg {
 public:
  // A failure can show a message, as ErrorMessage starts true. The registry object is gone on
  // return, so the caller is left with the bool and can't ask for LastError.
  static bool CreateKey(const std::string& KeyLocation);
  static bool KeyExists(const std::string& KeyLocation);
  static bool DeleteKey(const std::string& KeyLocation);
  static bool RenameKey(const std::string& KeyLocation, const std::string& NewName);
  // The result carries no success flag; GetValueExists answers separately whether the value is
  // there.
  static std::string GetStringValue(const std::string& KeyLocation, const std::string& ValueName);
  static bool GetValueExists(const std::string& KeyLocation, const std::string& ValueName);
  static bool DeleteValue(const std::string& KeyLocation, const std::string& ValueName);
  // Tests point every shortcut at their own store; null = the user's store.
  static void SetStore(sys::TRegistryStore* store);
};

}  // namespace lumo
