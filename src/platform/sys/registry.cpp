/*
 * Implements the registry object over a store of keys and values, with an optional fallback that
 * answers for what the store does not hold. Names are resolved against the open key, and Need
 * compares the rights of an operation with those the object was given. Value reads meet in
 * GetValue, where a stored value hides the fallback's one of the same name, and value writes meet
 * in WriteRaw. Fail turns errors into exceptions and sets errno to the same code.
 */
#include "platform/sys/registry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/sys/strings.h"

namespace sys {

namespace {
std::mutex gFallbackMutex;
std::shared_ptr<IRegistryFallback> gFallback;

// Hands out a shared copy, so a caller can finish with its fallback after SetRegistryFallback has
// swapped it, and the lock is not held during calls into it.
std::shared_ptr<IRegistryFallback> Fallback() {
  std::lock_guard lk(gFallbackMutex);
  return gFallback;
}

// The backslash is refused because it separates segments. Reading the bytes as unsigned matters:
// UTF-8 bytes from 0x80 up would be negative in a signed char and be taken for control characters.
bool ValidName(const std::string& n) {
  if (n.empty()) return false;
  for (unsigned char c : n)
    if (c < 0x20 || c == '\\') return false;
  return true;
}

// Splits "a\b\c" into segments, ignoring empty ones.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t e = path.find('\\', i);
    if (e == std::string::npos) e = path.size();
    if (e > i) out.push_back(path.substr(i, e - i));
    i = e + 1;
  }
  return out;
}

// Joining what Segments returned gives a path its normal form: "\a\\b\" becomes "a\b".
std::string Join(const std::vector<std::string>& segs) {
  std::string r;
  for (auto& s : segs) r += (r.empty() ? "" : "\\") + s;
  return r;
}

TRegDataType TypeOf(std::uint32_t t) {
  switch (t) {
    case REG_SZ: return TRegDataType::rdString;
    case REG_EXPAND_SZ: return TRegDataType::rdExpandString;
    case REG_DWORD: return TRegDataType::rdInteger;
    case REG_BINARY: return TRegDataType::rdBinary;
    default: return TRegDataType::rdUnknown;
  }
}

TRegValue Bytes(const std::string& name, std::uint32_t type, const void* p, size_t n) {
  TRegValue v;
  v.Name = name;
  v.Type = type;
  const auto* b = static_cast<const std::uint8_t*>(p);
  v.Data.assign(b, b + n);
  return v;
}

// The terminating zero belongs to the stored data, so "ab" takes 3 bytes and GetDataSize reports
// 3.
TRegValue StringValue(const std::string& name, std::uint32_t type, const std::string& s) {
  TRegValue v = Bytes(name, type, s.data(), s.size());
  v.Data.push_back(0);
  return v;
}
}  // namespace

void SetRegistryFallback(std::shared_ptr<IRegistryFallback> fallback) {
  std::lock_guard lk(gFallbackMutex);
  gFallback = std::move(fallback);
}

TRegistry::TRegistry(std::uint32_t access, TRegistryStore* store)
    : FStore(store ? store : &TRegistryStore::Default()), FAccess(access) {}

namespace {
// The errno of a failed write as the registry object reports it.
int WriteError(int code) { return code == EACCES ? EACCES : EIO; }
}  // namespace

// Does not return; ReadKey and GetValue end with it and have no return statement after it.
void TRegistry::Fail(int code, const std::string& what) const {
  errno = code;
  throw ERegistryException(code, what);
}

// The open path belongs to the old hive, so it is closed before the root changes.
void TRegistry::SetRootKey(HKEY hive) {
  CloseKey();
  FRoot = hive;
}

// With "Software\App" open, "Sub" gives "Software\App\Sub", "\Sub" gives "Sub", and an empty key
// gives the open key itself.
std::string TRegistry::Resolve(const std::string& key) const {
  bool absolute = !key.empty() && key[0] == '\\';
  std::vector<std::string> segs = Segments(absolute || !FOpen ? std::string() : FPath);
  for (auto& s : Segments(key)) segs.push_back(s);
  return Join(segs);
}

std::string TRegistry::WriteFailure(const std::string& what) const {
  const std::string why = FStore->LastWriteProblem();
  return why.empty() ? what : what + ": " + why;
}

// False means just that the store has no such key, which lets callers turn to the fallback. Other
// errors throw, so an unreadable hive is not mistaken for an absent key.
bool TRegistry::ReadKey(const std::string& path, TRegKeyData& out) const {
  const int e = FStore->ReadKey(FRoot, path, out);
  if (e == 0) return true;
  if (e == ENOENT) return false;
  // ENXIO is passed on as ENOENT, which ReadRaw later reports as a missing value.
  Fail(e == EACCES ? EACCES : e == ENXIO ? ENOENT : EIO, "Cannot read the registry hive");
}

// With no key open the empty path stands for the hive's root. The string is static because a
// reference to it is returned.
const std::string& TRegistry::CurrentKey() const {
  static const std::string root;
  return FOpen ? FPath : root;
}

// All the bits in rights must be present, not just one of them.
void TRegistry::Need(std::uint32_t rights, const char* what) const {
  if ((FAccess & rights) != rights) Fail(EACCES, std::string("Access denied: ") + what);
}

// The open key changes only at the end, so a failed call leaves the previous one open. A key that
// only the fallback knows is opened without being created in the store.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string path = Resolve(key);
  for (auto& s : Segments(path))
    if (!ValidName(s)) return false;
  TRegKeyData data;
  bool exists = ReadKey(path, data);
  if (!exists) {
    auto fb = Fallback();
    exists = fb && fb->HasKey(FRoot, path);
  }
  if (!exists) {
    // A missing right to create gives false here, whereas CreateKey throws for it.
    if (!canCreate || (FAccess & KEY_CREATE_SUB_KEY) == 0) return false;
    if (FStore->CreateKey(FRoot, path) != 0) return false;
  }
  FPath = path;
  FOpen = true;
  return true;
}

// The narrowed rights remain after success, and CloseKey does not bring the old ones back, so they
// also apply to keys opened later with this object. Only the flags for the 32-bit or 64-bit view
// are carried over.
bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  std::uint32_t saved = FAccess;
  FAccess = KEY_READ | (saved & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
  bool ok = OpenKey(key, false);
  if (!ok) FAccess = saved;
  return ok;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FPath.clear();
}

// Failures throw, so the result is true whenever the call returns. The hive's root, which has no
// segments, is refused.
bool TRegistry::CreateKey(const std::string& key) {
  std::string path = Resolve(key);
  auto segs = Segments(path);
  if (segs.empty()) Fail(EINVAL, "Failed to create key " + key);
  for (auto& s : segs)
    if (!ValidName(s)) Fail(EINVAL, "Invalid key name " + key);
  Need(KEY_CREATE_SUB_KEY, "create key");
  if (const int e = FStore->CreateKey(FRoot, Join(segs)); e != 0)
    Fail(WriteError(e), WriteFailure("Failed to create key " + key));
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  auto segs = Segments(Resolve(key));
  if (segs.empty()) return false;  // never the hive root
  // Either of the two rights is enough, which is why Need is not used.
  if ((FAccess & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) == 0) Fail(EACCES, "Access denied: delete key");
  bool found = false;
  if (FStore->DeleteKey(FRoot, Join(segs), found) != 0) Fail(EIO, WriteFailure("Failed to delete key " + key));
  return found;
}

// A key counts as existing when the store or the fallback has it, the same rule as in OpenKey.
bool TRegistry::KeyExists(const std::string& key) {
  std::string path = Resolve(key);
  TRegKeyData data;
  if (ReadKey(path, data)) return true;
  auto fb = Fallback();
  return fb && fb->HasKey(FRoot, path);
}

// Looks at stored subkeys alone; a key that only the fallback knows gives false.
bool TRegistry::HasSubKeys() {
  TRegKeyData k;
  return ReadKey(CurrentKey(), k) && !k.SubKeys.empty();
}

// Both names are resolved against the open key. A hive's root as source or target is ignored
// without an error, while an invalid target name throws.
void TRegistry::MoveKey(const std::string& oldName, const std::string& newName, bool del) {
  std::string from = Resolve(oldName), to = Resolve(newName);
  auto toSegs = Segments(to);
  if (Segments(from).empty() || toSegs.empty()) return;
  for (auto& s : toSegs)
    if (!ValidName(s)) Fail(EINVAL, "Invalid key name " + newName);
  Need(KEY_CREATE_SUB_KEY, "move key");
  bool done = false;  // nothing to move, or the target is taken: nothing happens
  if (FStore->CopyKey(FRoot, Join(Segments(from)), Join(toSegs), del, done) != 0)
    Fail(EIO, WriteFailure("Failed to move key " + oldName));
}

void TRegistry::GetKeyNames(std::vector<std::string>& out) {
  out.clear();
  Need(KEY_ENUMERATE_SUB_KEYS, "enumerate keys");
  TRegKeyData k;
  if (!ReadKey(CurrentKey(), k)) {
    auto fb = Fallback();
    // A key that only the fallback knows is listed as having no subkeys, not reported as missing.
    if (fb && fb->HasKey(FRoot, FPath)) return;
    Fail(ENOENT, "The key does not exist");
  }
  out = std::move(k.SubKeys);
}

void TRegistry::GetValueNames(std::vector<std::string>& out) {
  out.clear();
  Need(KEY_QUERY_VALUE, "read values");
  TRegKeyData k;
  const bool stored = ReadKey(CurrentKey(), k);
  auto fb = Fallback();
  if (!stored && !(fb && fb->HasKey(FRoot, FPath))) Fail(ENOENT, "The key does not exist");
  for (auto& v : k.Values) out.push_back(v.Name);
  // The fallback's names follow the stored ones, and a name already stored is not listed twice.
  if (fb)
    for (auto& n : fb->ValueNames(FRoot, FPath))
      if (std::none_of(k.Values.begin(), k.Values.end(), [&](const TRegValue& v) { return SameTextAscii(v.Name, n); }))
        out.push_back(n);
}

// Asks the store first and then the fallback. A missing key and a missing value both throw ENOENT
// and differ only in their text, so ReadRaw can treat them alike.
TRegValue TRegistry::GetValue(const std::string& name) {
  Need(KEY_QUERY_VALUE, "read value");
  TRegKeyData k;
  const bool stored = ReadKey(CurrentKey(), k);
  for (const TRegValue& v : k.Values)
    if (SameTextAscii(v.Name, name)) return v;
  if (auto fb = Fallback())
    if (auto v = fb->Value(FRoot, FPath, name)) return *v;
  Fail(ENOENT, stored ? "Failed to get data for '" + name + "'" : "The key does not exist");
}

// Turns "not there" into false for the query methods below, while denied access and unreadable
// hives still throw.
bool TRegistry::ReadRaw(const std::string& name, TRegValue& out) {
  try {
    out = GetValue(name);
    return true;
  } catch (const ERegistryException& e) {
    if (e.Code() == ENOENT) return false;
    throw;
  }
}

bool TRegistry::ValueExists(const std::string& name) {
  TRegValue v;
  return ReadRaw(name, v);
}

// -1 tells a missing value from an empty one, whose size is 0.
int TRegistry::GetDataSize(const std::string& name) {
  TRegValue v;
  return ReadRaw(name, v) ? static_cast<int>(v.Data.size()) : -1;
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  TRegValue v;
  return ReadRaw(name, v) ? TypeOf(v.Type) : TRegDataType::rdUnknown;
}

bool TRegistry::GetDataInfo(const std::string& name, TRegDataInfo& info) {
  TRegValue v;
  if (!ReadRaw(name, v)) {
    info = {};
    return false;
  }
  info = {TypeOf(v.Type), static_cast<int>(v.Data.size())};
  return true;
}

std::string TRegistry::ReadString(const std::string& name) {
  TRegValue v = GetValue(name);
  if (v.Type != REG_SZ && v.Type != REG_EXPAND_SZ) Fail(EINVAL, "Invalid data type for '" + name + "'");
  std::string s(v.Data.begin(), v.Data.end());
  // Removes the zero that StringValue appended, with anything that follows it.
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

int TRegistry::ReadInteger(const std::string& name) {
  TRegValue v = GetValue(name);
  if (v.Type != REG_DWORD || v.Data.size() != 4) Fail(EINVAL, "Invalid data type for '" + name + "'");
  // The lowest byte comes first whatever the machine's own order: FF FF FF FF gives -1. The top
  // byte is made unsigned before the shift so that it does not run into the sign bit of an int.
  std::uint32_t x = v.Data[0] | (v.Data[1] << 8) | (v.Data[2] << 16) | (std::uint32_t(v.Data[3]) << 24);
  return static_cast<int>(x);
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const std::string& name) {
  TRegValue v = GetValue(name);
  if (v.Type != REG_BINARY || v.Data.size() != sizeof(double)) Fail(EINVAL, "Invalid data type for '" + name + "'");
  double d;
  // Copied because the byte vector holds no double object to point at; the bytes are in the
  // machine's own order, as WriteFloat stored them.
  std::memcpy(&d, v.Data.data(), sizeof d);
  return d;
}

double TRegistry::ReadCurrency(const std::string& name) {
  TRegValue v = GetValue(name);
  if (v.Type != REG_BINARY || v.Data.size() != 8) Fail(EINVAL, "Invalid data type for '" + name + "'");
  std::int64_t c;
  std::memcpy(&c, v.Data.data(), sizeof c);
  // The amount is stored as a whole number of ten-thousandths: 125000 reads as 12.5.
  return static_cast<double>(c) / 10000.0;
}

double TRegistry::ReadDateTime(const std::string& name) { return ReadFloat(name); }

// Copies the raw bytes of a value of any type and returns their count. A buffer that is too small
// throws and nothing is copied, so there is no partial result.
int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int size) {
  TRegValue v = GetValue(name);
  if (size < 0 || static_cast<size_t>(size) < v.Data.size()) Fail(EINVAL, "Buffer too small for '" + name + "'");
  if (!v.Data.empty()) std::memcpy(buffer, v.Data.data(), v.Data.size());
  return static_cast<int>(v.Data.size());
}

std::string TRegistry::GetDataAsString(const std::string& name) {
  TRegValue v = GetValue(name);
  switch (v.Type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return ReadString(name);
    case REG_DWORD:
      return std::to_string(ReadInteger(name));
    case REG_MULTI_SZ: {
      // The strings are separated by zeros and closed by more of them: "a\0b\0\0" becomes "a" and
      // "b" on two lines.
      std::string s(v.Data.begin(), v.Data.end());
      while (!s.empty() && s.back() == '\0') s.pop_back();
      for (auto& c : s)
        if (c == '\0') c = '\n';
      return s;
    }
    default: {
      static const char* hex = "0123456789ABCDEF";
      std::string s;
      // Two digits per byte with spaces between: 0x1F, 0xA0 gives "1F A0".
      for (size_t i = 0; i < v.Data.size(); ++i) {
        if (i) s += ' ';
        s += hex[v.Data[i] >> 4];
        s += hex[v.Data[i] & 15];
      }
      return s;
    }
  }
}

// ENOENT gets its own message, since there the key is absent; other codes are reduced by
// WriteError to EACCES or EIO.
void TRegistry::CheckWrite(int code, const std::string& what) const {
  if (code == ENOENT) Fail(ENOENT, "The key does not exist");
  if (code != 0) Fail(WriteError(code), WriteFailure("Failed to set data for '" + what + "'"));
}

void TRegistry::WriteRaw(const TRegValue& value) {
  Need(KEY_SET_VALUE, "write value");
  // A key the desktop answers for is stored as soon as something is written to it.
  auto fb = Fallback();
  // The fallback is asked only while a key is open, so at the hive's root this stays false.
  const bool provided = FOpen && fb && fb->HasKey(FRoot, FPath);
  CheckWrite(FStore->SetValue(FRoot, CurrentKey(), value, provided), value.Name);
}

// Removes the stored value only. If the fallback has one of the same name, GetValue returns that
// from then on.
bool TRegistry::DeleteValue(const std::string& name) {
  Need(KEY_SET_VALUE, "write value");
  bool found = false;
  CheckWrite(FStore->DeleteValue(FRoot, CurrentKey(), name, found), name);
  return found;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  WriteRaw(StringValue(name, REG_SZ, value));
}
void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  WriteRaw(StringValue(name, REG_EXPAND_SZ, value));
}
void TRegistry::WriteInteger(const std::string& name, int value) {
  auto x = static_cast<std::uint32_t>(value);
  // Lowest byte first, as ReadInteger expects: 258 is stored as 02 01 00 00.
  std::uint8_t b[4] = {std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(x >> 16), std::uint8_t(x >> 24)};
  WriteRaw(Bytes(name, REG_DWORD, b, 4));
}
void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
void TRegistry::WriteFloat(const std::string& name, double value) {
  WriteRaw(Bytes(name, REG_BINARY, &value, sizeof value));
}
void TRegistry::WriteCurrency(const std::string& name, double value) {
  // Rounds because the product may fall just below a whole number, where a plain cast would lose
  // one unit: 12.3456 has to become 123456.
  auto c = static_cast<std::int64_t>(std::nearbyint(value * 10000.0));
  WriteRaw(Bytes(name, REG_BINARY, &c, sizeof c));
}
// Stored exactly like a float, so ReadFloat and ReadDateTime can each read what the other's writer
// stored.
void TRegistry::WriteDateTime(const std::string& name, double value) { WriteFloat(name, value); }
void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int size) {
  // A negative size would become a huge count in the cast to size_t.
  if (size < 0) Fail(EINVAL, "Invalid size for '" + name + "'");
  WriteRaw(Bytes(name, REG_BINARY, buffer, static_cast<size_t>(size)));
}

}  // namespace sys
