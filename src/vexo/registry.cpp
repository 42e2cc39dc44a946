/*
 * Reads, writes, copies and deletes registry keys and values that are named by one text path. A
 * key or value operation first calls ParseLocation, which stores the hive in FHive and returns the
 * path below it, then runs its work inside Guard. The work opens a new FRegistry on FStore with
 * the access it needs, and Guard turns exceptions into a ReportError call and a failure value.
 * ErrorKind decides whether an error is silent, goes to OnRaiseError or is thrown. FHive,
 * FRegistry and the last-error fields are shared by the operations, so a location must be parsed
 * just before its key is opened.
 */
#include "vexo/registry.h"

#include "platform/sys/strings.h"

#include <cerrno>
#include <cctype>

#include "platform/sys/oserror.h"
#include "platform/ui/forms.h"
#include "platform/ui/msgbox.h"

namespace vexo {

namespace {

// The order of names matters: the first is the full name, which HiveToString returns and which is
// the only one accepted under LongHiveNamesOnly.
struct HiveNames {
  HKEY hive;
  std::vector<std::string> names;
};

// Built on the first call and kept. The names must be upper case, because ParseLocation
// upper-cases its input before looking it up here.
const std::vector<HiveNames>& HiveTable() {
  static const std::vector<HiveNames> t = {
      {sys::HKEY_CLASSES_ROOT, {"HKEY_CLASSES_ROOT", "HKCR", "HKEY_CLASSES"}},
      {sys::HKEY_CURRENT_USER, {"HKEY_CURRENT_USER", "HKCU", "HKEY_USER"}},
      {sys::HKEY_LOCAL_MACHINE, {"HKEY_LOCAL_MACHINE", "HKLM", "HKEY_MACHINE"}},
      {sys::HKEY_USERS, {"HKEY_USERS", "HKU"}},
      {sys::HKEY_CURRENT_CONFIG, {"HKEY_CURRENT_CONFIG", "HKCC", "HKEY_CONFIG"}},
      {sys::HKEY_PERFORMANCE_DATA, {"HKEY_PERFORMANCE_DATA", "HKPD"}},
      {sys::HKEY_DYN_DATA, {"HKEY_DYN_DATA", "HKEY_DD"}},
  };
  return t;
}

// Raised inside an operation when the key it needs does not exist.
struct KeyMissing {};

// Removes backslashes at both ends and keeps those between: "\A\B\" becomes "A\B", and a string of
// backslashes alone becomes empty.
std::string StripSlashes(std::string s) {
  while (!s.empty() && s.back() == '\\') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == '\\') ++i;
  return s.substr(i);
}

}  // namespace

namespace {
const char* const kWriteErrorText = "Windows Registry Error: Cannot write to the Windows Registry";
}  // namespace

// Codes without a text of their own give an empty string, on which RegistryReceiveError shows no
// message.
std::string RegistryErrorText(TRegistryError e) {
  switch (e) {
    case TRegistryError::AccessDenied: return "Windows Registry Error: Access Denied";
    case TRegistryError::KeyNoExist: return "Windows Registry Error: The specified key does not exist";
    case TRegistryError::ReadError: return "Windows Registry Error: Cannot read from the Windows Registry";
    default: return "";
  }
}

// The message box is the default handler and can be replaced through OnRaiseError. The handler
// holds this, so a copy of it must not be called after the object is gone.
TWinRegistry::TWinRegistry() { OnRaiseError = [this](TRegistryError e) { RegistryReceiveError(e); }; }

TWinRegistry::~TWinRegistry() = default;

void TWinRegistry::ResetRegistryMode() {
  // There is no 32-bit registry view here: the probe for it fails, which selects the 64-bit view.
  RegistryMode = TRegistryMode::Windows64;
}

// Picks the registry view only while none is set, so a mode chosen earlier stays. Mask adds no
// view flag while the mode is Unloaded.
bool TWinRegistry::WinModeLoaded() {
  if (RegistryMode != TRegistryMode::Unloaded) return true;
  ResetRegistryMode();
  return true;
}

// Relies on FLastErrorOs and FLastErrorDetail, which Guard fills before it reports. With an OS
// code of 0 the text for AccessDenied stays as it is.
void TWinRegistry::RegistryReceiveError(TRegistryError AError) {
  std::string text = RegistryErrorText(AError);
  if (text.empty()) return;
  if (AError == TRegistryError::AccessDenied) {
    // A failed write is called what it is: refused access, a key gone meanwhile, or the store
    // itself (a folder or a pipe where the file belongs, a file too large or damaged...).
    if (FLastErrorOs == ENOENT) text = RegistryErrorText(TRegistryError::KeyNoExist);
    else if (FLastErrorOs != 0 && FLastErrorOs != EACCES && FLastErrorOs != EPERM && FLastErrorOs != EROFS)
      text = kWriteErrorText;
    // Which file, and why, follow.
    if (!FLastErrorDetail.empty()) text += "\n" + FLastErrorDetail;
  }
  ui::ShowMessageBox(text);
}

std::string TWinRegistry::HiveToString(HKEY Hive) {
  for (const auto& h : HiveTable())
    if (h.hive == Hive) return h.names.front();
  return "Unknown";
}

// Compares exactly, so short names must already be in upper case. Hive is left untouched when
// nothing matches, and StringToHive depends on that to return its default.
bool TWinRegistry::StringToHiveEx(const std::string& AString, HKEY& Hive) {
  for (const auto& h : HiveTable())
    for (const auto& n : h.names)
      if (n == AString) {
        Hive = h.hive;
        return true;
      }
  return false;
}

HKEY TWinRegistry::StringToHive(const std::string& AString, HKEY Default) {
  HKEY h = Default;
  StringToHiveEx(AString, h);
  return h;
}

// FLastError is recorded for Disabled and Receive, after the handler has returned; with
// OperatingSystem the exception leaves before that line.
void TWinRegistry::ReportError(TRegistryError code, int osError) {
  switch (ErrorKind) {
    case TRegistryErrorKind::Disabled:
      break;
    case TRegistryErrorKind::Receive:
      if (OnRaiseError) OnRaiseError(code);
      break;
    case TRegistryErrorKind::OperatingSystem:
      throw sys::EOSError(osError, "registry");
  }
  FLastError = code;
}

// Sets FHive and returns the path below the hive. "Computer\HKLM\Software\App" selects
// HKEY_LOCAL_MACHINE and returns "Software\App". If the first part is no known hive name, it stays
// in the path and DefaultHive applies.
std::string TWinRegistry::ParseLocation(const std::string& KeyLocation) {
  std::string path = KeyLocation;
  // The closing backslash lets a bare hive name such as "HKCU" be split like a longer path,
  // leaving an empty path, which means the hive root.
  if (path.empty() || path.back() != '\\') path += '\\';
  if (path.rfind("Computer\\", 0) == 0) path = path.substr(path.find('\\') + 1);
  FHive = DefaultHive;
  if (AutomaticHive) {
    size_t slash = path.find('\\');
    std::string first = path.substr(0, slash);
    HKEY h = FHive;
    bool found = false;
    // This dialect takes only the full names, in their exact case, and leaves out the performance
    // and dynamic data hives; there such a name counts as an ordinary key.
    if (FDialect.LongHiveNamesOnly) {
      for (const auto& e : HiveTable())
        if (e.hive != sys::HKEY_PERFORMANCE_DATA && e.hive != sys::HKEY_DYN_DATA && e.names.front() == first) {
          h = e.hive;
          found = true;
        }
    } else {
      // Only the copy used for the lookup is upper-cased, so the returned path keeps its letter
      // case. The cast is needed because toupper is undefined for negative char values.
      for (auto& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      found = StringToHiveEx(first, h);
    }
    if (found) {
      FHive = h;
      path = path.substr(slash + 1);
    }
  }
  return StripSlashes(path);
}

// "A\B\C" gives parent "A\B" and name "C". A single part has an empty parent, the hive root; an
// empty path also gives an empty name, which callers use to recognise the root.
void TWinRegistry::SplitParent(const std::string& path, std::string& parent, std::string& name) const {
  size_t s = path.rfind('\\');
  if (s == std::string::npos) {
    parent.clear();
    name = path;
  } else {
    parent = path.substr(0, s);
    name = path.substr(s + 1);
  }
}

std::uint32_t TWinRegistry::Mask(Access kind) const {
  std::uint32_t m = kind == Access::Read ? sys::KEY_READ : kind == Access::Write ? sys::KEY_WRITE : sys::KEY_ALL_ACCESS;
  if (RegistryMode == TRegistryMode::Windows32) m |= sys::KEY_WOW64_32KEY;
  if (RegistryMode == TRegistryMode::Windows64) m |= sys::KEY_WOW64_64KEY;
  return m;
}

// Opens path below FHive without creating it. The reference is to FRegistry, so it is valid only
// until the next call replaces that object.
sys::TRegistry& TWinRegistry::OpenRegistry(Access kind, const std::string& path) {
  FRegistry = std::make_unique<sys::TRegistry>(Mask(kind), FStore);
  FRegistry->SetRootKey(FHive);
  // An empty path is the hive root itself; a missing key is an error, never the root instead.
  if (!path.empty() && !FRegistry->OpenKey(path, false)) throw KeyMissing{};
  return *FRegistry;
}

// Runs body and returns its result, or failure after reporting. A missing key is reported as
// KeyNoExist whatever code says; registry errors use code. When ReportError throws, the exception
// leaves Guard too, because the handlers beside it do not catch it.
template <class T, class F>
T TWinRegistry::Guard(TRegistryError code, T failure, F&& body) {
  // Cleared before each operation, so that a message never carries the detail or OS code of an
  // earlier failure.
  FLastErrorDetail.clear();
  FLastErrorOs = 0;
  try {
    return body();
  } catch (const KeyMissing&) {
    ReportError(TRegistryError::KeyNoExist, ENOENT);
  } catch (const sys::ERegistryException& e) {
    FLastErrorDetail = e.what();
    FLastErrorOs = e.Code();
    ReportError(code, e.Code());
  } catch (const sys::EOSError&) {
    // Passed on to the caller unreported, whatever ErrorKind is.
    throw;
  } catch (const std::exception&) {
    ReportError(code, EIO);
  }
  return failure;
}

// Does not use OpenRegistry, which would throw KeyMissing when the parent does not exist yet.
bool TWinRegistry::CreateKey(const std::string& KeyLocation) {
  std::string parent, name;
  SplitParent(ParseLocation(KeyLocation), parent, name);
  return Guard(TRegistryError::AccessDenied, false, [&] {
    // Like the system's own key creation, missing keys on the way are created too (in one write,
    // so that a failure to write is told as such, not as a missing key).
    FRegistry = std::make_unique<sys::TRegistry>(Mask(Access::Write), FStore);
    FRegistry->SetRootKey(FHive);
    return FRegistry->CreateKey(parent.empty() ? name : parent + "\\" + name);
  });
}

// A missing parent is caught inside the body, before Guard can report it. Other failures also
// return false, but they go through ReportError.
bool TWinRegistry::KeyExists(const std::string& KeyLocation) {
  std::string parent, name;
  SplitParent(ParseLocation(KeyLocation), parent, name);
  return Guard(TRegistryError::ReadError, false, [&] {
    try {
      return OpenRegistry(Access::Read, parent).KeyExists(name);
    } catch (const KeyMissing&) {
      return false;  // no parent, no key: an answer, not an error
    }
  });
}

bool TWinRegistry::DeleteKey(const std::string& KeyLocation) {
  std::string parent, name;
  SplitParent(ParseLocation(KeyLocation), parent, name);
  return Guard(TRegistryError::AccessDenied, false, [&] {
    sys::TRegistry& r = OpenRegistry(Access::Write, parent);
    // An empty name means the location is a hive root, which is reported as a missing key instead
    // of being passed to DeleteKey.
    if (name.empty()) throw KeyMissing{};
    return r.DeleteKey(name);
  });
}

// Copies a key beside itself and returns the new name without its path, or an empty string on
// failure.
std::string TWinRegistry::CloneKey(const std::string& KeyLocation) {
  std::string parent, name;
  SplitParent(ParseLocation(KeyLocation), parent, name);
  return Guard(TRegistryError::AccessDenied, std::string(), [&] {
    sys::TRegistry& r = OpenRegistry(Access::All, parent);
    if (name.empty() || !r.KeyExists(name)) throw KeyMissing{};
    std::string newName;
    // Numbering starts at 2 and takes the first free name: "App" becomes "App(2)", or "App(3)" if
    // that exists.
    for (int n = 2;; ++n) {
      newName = name + "(" + std::to_string(n) + ")";
      if (!r.KeyExists(newName)) break;
    }
    r.MoveKey(name, newName, false);
    return newName;
  });
}

// NewName is relative to the same parent, not a full location. Success is judged by whether a key
// of that name exists afterwards, and registry errors are reported as KeyNoExist.
bool TWinRegistry::RenameKey(const std::string& KeyLocation, const std::string& NewName) {
  std::string parent, name;
  SplitParent(ParseLocation(KeyLocation), parent, name);
  return Guard(TRegistryError::KeyNoExist, false, [&] {
    sys::TRegistry& r = OpenRegistry(Access::All, parent);
    if (name.empty() || !r.KeyExists(name)) throw KeyMissing{};
    r.MoveKey(name, NewName, true);
    return r.KeyExists(NewName);
  });
}

// NewLocation is not parsed: it is a path below the hive of KeyLocation, so a hive name in it
// would be taken as a key name.
bool TWinRegistry::MoveKey(const std::string& KeyLocation, const std::string& NewLocation, bool AlsoDelete) {
  std::string parent, name;
  SplitParent(ParseLocation(KeyLocation), parent, name);
  return Guard(TRegistryError::AccessDenied, false, [&] {
    sys::TRegistry& r = OpenRegistry(Access::All, parent);
    if (name.empty() || !r.KeyExists(name)) throw KeyMissing{};
    // A key copied into itself or below itself would copy its own copy without end.
    const std::string from = sys::LowerAscii(parent.empty() ? name : parent + "\\" + name);
    // Compared in lower case because registry key names ignore case. The added backslash confines
    // the test to real subkeys: from "A\B", the target "A\B\C" is refused but "A\BC" is allowed.
    const std::string to = sys::LowerAscii(StripSlashes(NewLocation));
    if (to == from || to.rfind(from + "\\", 0) == 0)
      throw sys::ERegistryException(EINVAL, "Cannot copy " + KeyLocation + " into itself (" + NewLocation + ")");
    return CopyRegistryKey(r, name, StripSlashes(NewLocation), AlsoDelete);
  });
}

// Copies keyName, a child of source's current key, with its values and subkeys to destination, a
// path from the hive root. With source at "A", keyName "B" and destination "X", it reads "\A\B",
// writes "\X", and for a subkey "C" calls itself with reader as the source and "X\C" as the
// destination.
bool TWinRegistry::CopyRegistryKey(sys::TRegistry& source, const std::string& keyName,
                                   const std::string& destination, bool alsoDelete) {
  std::string from = source.CurrentPath().empty() ? keyName : source.CurrentPath() + "\\" + keyName;
  {
    // Separate objects leave source positioned on the parent, which DeleteKey below needs. Both
    // are destroyed at the end of this block, before the deletion.
    sys::TRegistry reader(source.Access(), FStore), writer(source.Access(), FStore);
    reader.SetRootKey(source.RootKey());
    writer.SetRootKey(source.RootKey());
    if (!reader.OpenKey("\\" + from, false)) throw KeyMissing{};
    if (!writer.OpenKey("\\" + destination, true)) throw sys::ERegistryException(EACCES, "cannot create " + destination);
    std::vector<std::string> names;
    reader.GetValueNames(names);
    for (const auto& n : names) {
      sys::TRegValue v;
      if (reader.GetDataSize(n) >= 0 && reader.ReadRaw(n, v)) writer.WriteRaw(v);  // bytes and type unchanged
    }
    reader.GetKeyNames(names);
    // Nested calls never delete; only the outermost call removes the original, after the whole
    // tree has been walked.
    for (const auto& n : names) CopyRegistryKey(reader, n, writer.CurrentPath() + "\\" + n, false);
  }
  if (alsoDelete) source.DeleteKey(keyName);
  return true;
}

// An empty list can mean a key without subkeys or a failure; only the failure goes through
// ReportError.
std::vector<std::string> TWinRegistry::GetKeyNames(const std::string& KeyLocation) {
  std::string path = ParseLocation(KeyLocation);
  return Guard(TRegistryError::ReadError, std::vector<std::string>(), [&] {
    std::vector<std::string> out;
    OpenRegistry(Access::Read, path).GetKeyNames(out);
    return out;
  });
}

std::vector<std::string> TWinRegistry::GetValueNames(const std::string& KeyLocation) {
  std::string path = ParseLocation(KeyLocation);
  return Guard(TRegistryError::ReadError, std::vector<std::string>(), [&] {
    std::vector<std::string> out;
    OpenRegistry(Access::Read, path).GetValueNames(out);
    return out;
  });
}

bool TWinRegistry::GetValueExists(const std::string& KeyLocation, const std::string& ValueName) {
  std::string path = ParseLocation(KeyLocation);
  return Guard(TRegistryError::ReadError, false, [&] {
    try {
      return OpenRegistry(Access::Read, path).ValueExists(ValueName);
    } catch (const KeyMissing&) {
      return false;  // no key, no value: an answer, not an error
    }
  });
}

// Unlike GetValueExists, a missing key is reported as an error here.
bool TWinRegistry::DeleteValue(const std::string& KeyLocation, const std::string& ValueName) {
  std::string path = ParseLocation(KeyLocation);
  return Guard(TRegistryError::AccessDenied, false,
               [&] { return OpenRegistry(Access::Write, path).DeleteValue(ValueName); });
}

// Defines one typed reader. Type(Failure) also fixes the T that Guard deduces: a bare "" would
// make it const char* instead of std::string.
#define VEXO_READ(Method, Type, Failure, Call)                                                      \
  Type TWinRegistry::Method(const std::string& KeyLocation, const std::string& ValueName) {         \
    std::string path = ParseLocation(KeyLocation);                                                  \
    return Guard(TRegistryError::ReadError, Type(Failure),                                          \
                 [&] { return OpenRegistry(Access::Read, path).Call(ValueName); });                 \
  }
// The failure values can also be stored values, so a result of 0, false or "" does not by itself
// show that a read failed.
VEXO_READ(GetStringValue, std::string, "", ReadString)
VEXO_READ(GetIntValue, int, 0, ReadInteger)
VEXO_READ(GetBooleanValue, bool, false, ReadBool)
VEXO_READ(GetFloatValue, double, 0, ReadFloat)
VEXO_READ(GetCurrencyValue, double, 0, ReadCurrency)
VEXO_READ(GetDateTimeValue, TDateTime, 0, ReadDateTime)
VEXO_READ(GetDateValue, TDateTime, 0, ReadDate)
VEXO_READ(GetTimeValue, TDateTime, 0, ReadTime)
VEXO_READ(GetValueAsStringEx, std::string, "", GetDataAsString)
#undef VEXO_READ

TRegDataType TWinRegistry::GetValueType(const std::string& KeyLocation, const std::string& ValueName) {
  std::string path = ParseLocation(KeyLocation);
  return Guard(TRegistryError::ReadError, TRegDataType::rdUnknown, [&] {
    sys::TRegistry& r = OpenRegistry(Access::Read, path);
    // Raised so that a missing value is reported as a read error and not merely returned as
    // rdUnknown.
    if (!r.ValueExists(ValueName)) throw sys::ERegistryException(ENOENT, "no value " + ValueName);
    return r.GetDataType(ValueName);
  });
}

// Asks for the type first, then reads through the matching method, each call opening the key anew.
// An integer 42 becomes "42"; types without a case of their own are read as strings.
std::string TWinRegistry::GetValueAsString(const std::string& KeyLocation, const std::string& ValueName) {
  switch (GetValueType(KeyLocation, ValueName)) {
    case TRegDataType::rdInteger:
      return std::to_string(GetIntValue(KeyLocation, ValueName));
    case TRegDataType::rdBinary:
      return GetValueAsStringEx(KeyLocation, ValueName);
    default:
      return GetStringValue(KeyLocation, ValueName);
  }
}

// Defines one typed writer. The key must already exist, since OpenRegistry does not create it;
// true means that the write raised no exception.
#define VEXO_WRITE(Method, Type, Call)                                                                        \
  bool TWinRegistry::Method(const std::string& KeyLocation, const std::string& ItemName, Type Value) {        \
    std::string path = ParseLocation(KeyLocation);                                                            \
    return Guard(TRegistryError::AccessDenied, false, [&] {                                                  \
      OpenRegistry(Access::Write, path).Call(ItemName, Value);                                                \
      return true;                                                                                            \
    });                                                                                                       \
  }
VEXO_WRITE(WriteStringValue, const std::string&, WriteString)
VEXO_WRITE(WriteIntValue, int, WriteInteger)
VEXO_WRITE(WriteBooleanValue, bool, WriteBool)
VEXO_WRITE(WriteFloatValue, double, WriteFloat)
VEXO_WRITE(WriteCurrency, double, WriteCurrency)
VEXO_WRITE(WriteDateTimeValue, TDateTime, WriteDateTime)
VEXO_WRITE(WriteDate, TDateTime, WriteDate)
VEXO_WRITE(WriteTime, TDateTime, WriteTime)
#undef VEXO_WRITE

}  // namespace vexo
