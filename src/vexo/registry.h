// Registry access by one path string that names the hive, with typed values and error
// reporting by kind.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/registry.h"

namespace vexo {

using sys::HKEY;
using sys::TRegDataType;
using TDateTime = double;

enum class TRegistryMode { Unloaded, Windows32, Windows64, Automatic };
enum class TRegistryError { None, AccessDenied, KeyNoExist, ReadError };
enum class TRegistryErrorKind { Disabled, Receive, OperatingSystem };
using TRegistryOnError = std::function<void(TRegistryError AError)>;

// The message RegistryReceiveError shows for an error ("" for None).
std::string RegistryErrorText(TRegistryError e);

class TWinRegistry {
 public:
  TWinRegistry();
  virtual ~TWinRegistry();
  // With copying deleted and no move operations declared, an object is passed by reference or
  // pointer, so FRegistry keeps one owner.
  TWinRegistry(const TWinRegistry&) = delete;
  TWinRegistry& operator=(const TWinRegistry&) = delete;

  TRegistryMode RegistryMode = TRegistryMode::Unloaded;
  TRegistryErrorKind ErrorKind = TRegistryErrorKind::Receive;
  // Empty until someone sets it. Calling an empty std::function throws std::bad_function_call, so
  // test it before calling.
  TRegistryOnError OnRaiseError;
  bool AutomaticHive = true;
  HKEY DefaultHive = sys::HKEY_CURRENT_USER;
  TRegistryError LastError() const { return FLastError; }
  HKEY ManualHive() const { return DefaultHive; }
  // Clears AutomaticHive as well as storing the hive. No method in this class body sets the flag
  // again; a caller does that by assigning AutomaticHive, and DefaultHive still holds the last
  // manual hive.
  void SetManualHive(HKEY hive) {
    AutomaticHive = false;
    DefaultHive = hive;
  }

  void SetNewRegistryMode(TRegistryMode AMode) { RegistryMode = AMode; }
  void ResetRegistryMode();
  bool WinModeLoaded();
  void RegistryReceiveError(TRegistryError AError);

  static std::string HiveToString(HKEY Hive);
  static HKEY StringToHive(const std::string& AString, HKEY Default);
  static bool StringToHiveEx(const std::string& AString, HKEY& Hive);

  bool CreateKey(const std::string& KeyLocation);
  bool KeyExists(const std::string& KeyLocation);
  bool DeleteKey(const std::string& KeyLocation);
  std::string CloneKey(const std::string& KeyLocation);
  bool RenameKey(const std::string& KeyLocation, const std::string& NewName);
  bool MoveKey(const std::string& KeyLocation, const std::string& NewLocation, bool AlsoDelete);
  // The same path as a move, with AlsoDelete false, so a change to MoveKey changes copying too.
  bool CopyKey(const std::string& KeyLocation, const std::string& NewLocation) {
    return MoveKey(KeyLocation, NewLocation, false);
  }
  std::vector<std::string> GetKeyNames(const std::string& KeyLocation);
  std::vector<std::string> GetValueNames(const std::string& KeyLocation);
  bool GetValueExists(const std::string& KeyLocation, const std::string& ValueName);
  bool DeleteValue(const std::string& KeyLocation, const std::string& ValueName);

  std::string GetStringValue(const std::string& KeyLocation, const std::string& ValueName);
  int GetIntValue(const std::string& KeyLocation, const std::string& ValueName);
  bool GetBooleanValue(const std::string& KeyLocation, const std::string& ValueName);
  double GetFloatValue(const std::string& KeyLocation, const std::string& ValueName);
  double GetCurrencyValue(const std::string& KeyLocation, const std::string& ValueName);
  TDateTime GetDateTimeValue(const std::string& KeyLocation, const std::string& ValueName);
  TDateTime GetDateValue(const std::string& KeyLocation, const std::string& ValueName);
  TDateTime GetTimeValue(const std::string& KeyLocation, const std::string& ValueName);
  TRegDataType GetValueType(const std::string& KeyLocation, const std::string& ValueName);
  std::string GetValueAsString(const std::string& KeyLocation, const std::string& ValueName);
  std::string GetValueAsStringEx(const std::string& KeyLocation, const std::string& ValueName);

  bool WriteStringValue(const std::string& KeyLocation, const std::string& ItemName, const std::string& Value);
  bool WriteIntValue(const std::string& KeyLocation, const std::string& ItemName, int Value);
  bool WriteBooleanValue(const std::string& KeyLocation, const std::string& ItemName, bool Value);
  bool WriteFloatValue(const std::string& KeyLocation, const std::string& ItemName, double Value);
  bool WriteCurrency(const std::string& KeyLocation, const std::string& ItemName, double Value);
  bool WriteDateTimeValue(const std::string& KeyLocation, const std::string& ItemName, TDateTime Value);
  bool WriteDate(const std::string& KeyLocation, const std::string& ItemName, TDateTime Value);
  bool WriteTime(const std::string& KeyLocation, const std::string& ItemName, TDateTime Value);
  // TDateTime, TDate and TTime are doubles here; their writers store the same 8 bytes.
  bool WriteValue(const std::string& KeyLocation, const std::string& ItemName, const std::string& Value) {
    return WriteStringValue(KeyLocation, ItemName, Value);
  }
  // Needed for string literals: without it a const char* would pick the bool overload, since the
  // language ranks pointer-to-bool above the conversion to std::string, and "abc" would be written
  // as true. Value must not be null, because a std::string is built from it.
  bool WriteValue(const std::string& KeyLocation, const std::string& ItemName, const char* Value) {
    return WriteStringValue(KeyLocation, ItemName, Value);
  }
  // Takes int and the smaller types that promote to it. A long or unsigned argument converts to
  // int, bool and double equally well, so such a call is ambiguous and does not compile until the
  // caller casts.
  bool WriteValue(const std::string& KeyLocation, const std::string& ItemName, int Value) {
    return WriteIntValue(KeyLocation, ItemName, Value);
  }
  bool WriteValue(const std::string& KeyLocation, const std::string& ItemName, bool Value) {
    return WriteBooleanValue(KeyLocation, ItemName, Value);
  }
  // TDateTime is an alias of double, so a date passed to WriteValue lands here and goes through
  // WriteFloatValue.
  bool WriteValue(const std::string& KeyLocation, const std::string& ItemName, double Value) {
    return WriteFloatValue(KeyLocation, ItemName, Value);
  }

  // The store used (tests point it at a folder of their own); null = the user's store.
  void SetStore(sys::TRegistryStore* store) { FStore = store; }

 protected:
  // The component library's variant: exact long hive names only, and an empty path is the
  // hive root itself.
  struct Dialect {
    bool LongHiveNamesOnly = false;
  };
  // Sets the dialect alone; the other members take the defaults written in the class, so the
  // object starts Unloaded, with HKEY_CURRENT_USER as its hive and no FRegistry. FDialect is
  // private and has no setter, so a derived class chooses it here or not at all.
  explicit TWinRegistry(Dialect d) : FDialect(d) {}
  virtual void ReportError(TRegistryError code, int osError);
  TRegistryError FLastError = TRegistryError::None;
  std::string FLastErrorDetail;  // the platform's words for the last error (which file, why)
  int FLastErrorOs = 0;          // and its errno

 private:
  enum class Access { Read, Write, All };
  // Splits KeyLocation into FHive and the key path (no leading or trailing backslash).
  std::string ParseLocation(const std::string& KeyLocation);
  void SplitParent(const std::string& path, std::string& parent, std::string& name) const;
  sys::TRegistry& OpenRegistry(Access kind, const std::string& path);
  std::uint32_t Mask(Access kind) const;
  // T is deduced from the failure argument, so that argument must have the caller's own result
  // type: 0 makes T an int, where 0.0 makes it a double.
  template <class T, class F>
  T Guard(TRegistryError code, T failure, F&& body);
  bool CopyRegistryKey(sys::TRegistry& source, const std::string& keyName, const std::string& destination,
                       bool alsoDelete);

  Dialect FDialect;
  std::unique_ptr<sys::TRegistry> FRegistry;
  // ParseLocation overwrites this, so code that handles two locations has to use the first one's
  // hive before it parses the second, and threads sharing one object need a lock.
  HKEY FHive = sys::HKEY_CURRENT_USER;
  // SetStore copies only the address, so the store must stay alive for as long as this object uses
  // it.
  sys::TRegistryStore* FStore = nullptr;
};

}  // namespace vexo
