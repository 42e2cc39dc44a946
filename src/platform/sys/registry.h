// The platform registry object: a handle-like view of one key of the registry store, opened
// with an access mask, with typed and raw value access. Failures raise ERegistryException and
// set errno (ENOENT: missing key or value, EACCES: access, EINVAL: type or name, EIO: store).
// Where the keys live is the platform's store (sys/linux: a file per hive).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sys {

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000, HKEY_CURRENT_USER = 0x80000001,
                      HKEY_LOCAL_MACHINE = 0x80000002, HKEY_USERS = 0x80000003,
                      HKEY_PERFORMANCE_DATA = 0x80000004, HKEY_CURRENT_CONFIG = 0x80000005,
                      HKEY_DYN_DATA = 0x80000006;

// Value types.
inline constexpr std::uint32_t REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4,
                               REG_MULTI_SZ = 7, REG_QWORD = 11;

struct TRegValue {
  std::string Name;  // "" is the key's default value
  std::uint32_t Type = REG_NONE;
  // Raw data: strings are UTF-8 with a terminating zero, DWORD and QWORD little-endian.
  std::vector<std::uint8_t> Data;
};

inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001, KEY_SET_VALUE = 0x0002, KEY_CREATE_SUB_KEY = 0x0004,
                               KEY_ENUMERATE_SUB_KEYS = 0x0008, KEY_NOTIFY = 0x0010, KEY_WOW64_64KEY = 0x0100,
                               KEY_WOW64_32KEY = 0x0200, KEY_READ = 0x20019, KEY_WRITE = 0x20006,
                               KEY_ALL_ACCESS = 0xF003F;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = TRegDataType::rdUnknown;
  int DataSize = 0;
};

class ERegistryException : public std::runtime_error {
 public:
  ERegistryException(int code, const std::string& what) : std::runtime_error(what), FCode(code) {}
  int Code() const { return FCode; }

 private:
  int FCode;
};

// Values the store does not hold but the desktop can answer (read only). A stored value wins.
class IRegistryFallback {
 public:
  virtual ~IRegistryFallback() = default;
  virtual bool HasKey(HKEY hive, const std::string& path) = 0;
  virtual std::optional<TRegValue> Value(HKEY hive, const std::string& path, const std::string& name) = 0;
  virtual std::vector<std::string> ValueNames(HKEY hive, const std::string& path) = 0;
};
void SetRegistryFallback(std::shared_ptr<IRegistryFallback> fallback);

// One key's contents: the names of its subkeys and its values.
struct TRegKeyData {
  std::vector<std::string> SubKeys;
  std::vector<TRegValue> Values;
};

// Where the keys live: the platform's store, or one apart from the user's for tests. Paths are
// backslash-separated, relative to the hive ("" is the hive's root). Each operation returns 0 or
// an errno code: ENOENT (no such key), ENXIO (no such hive), EACCES, EIO.
class TRegistryStore {
 public:
  virtual ~TRegistryStore() = default;
  // The store of this user.
  static TRegistryStore& Default();

  virtual int ReadKey(HKEY hive, const std::string& path, TRegKeyData& out) = 0;
  // Creates the key and every missing key above it.
  virtual int CreateKey(HKEY hive, const std::string& path) = 0;
  // Deletes the key with its subkeys; found: whether there was one.
  virtual int DeleteKey(HKEY hive, const std::string& path, bool& found) = 0;
  // Copies the key to another path (its values and subkeys, the keys above made as needed), and
  // deletes it after when move; done: false when there is no such key or the target is taken.
  virtual int CopyKey(HKEY hive, const std::string& from, const std::string& to, bool move, bool& done) = 0;
  // Sets the value (replacing one of its name) in the key; a missing key is made when createKey,
  // else ENOENT.
  virtual int SetValue(HKEY hive, const std::string& path, const TRegValue& value, bool createKey) = 0;
  virtual int DeleteValue(HKEY hive, const std::string& path, const std::string& name, bool& found) = 0;
  // Why the last failed write failed, naming where; empty after a success.
  virtual std::string LastWriteProblem() = 0;
  // What went wrong with a hive that its user should hear of, once: the text is given out by the
  // first call after it happened, then forgotten. Empty when nothing.
  virtual std::string TakeProblem(HKEY hive) = 0;
};

// A store apart from the user's (tests): its hives kept at place (a folder here).
std::unique_ptr<TRegistryStore> OpenRegistryStore(const std::string& place);

class TRegistry {
 public:
  explicit TRegistry(std::uint32_t access = KEY_ALL_ACCESS, TRegistryStore* store = nullptr);

  HKEY RootKey() const { return FRoot; }
  void SetRootKey(HKEY hive);
  std::uint32_t Access() const { return FAccess; }
  void SetAccess(std::uint32_t a) { FAccess = a; }
  // The open key's path inside the hive (no leading backslash); empty for the hive root.
  const std::string& CurrentPath() const { return FPath; }
  bool HasCurrentKey() const { return FOpen; }

  // Opens key, relative to the open key unless it starts with a backslash; creates the missing
  // keys when canCreate. False when it cannot.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();

  bool CreateKey(const std::string& key);
  bool DeleteKey(const std::string& key);
  bool KeyExists(const std::string& key);
  bool HasSubKeys();
  // Copies (and with del moves) a subkey of the open key, values and subkeys included.
  void MoveKey(const std::string& oldName, const std::string& newName, bool del);

  void GetKeyNames(std::vector<std::string>& out);
  void GetValueNames(std::vector<std::string>& out);
  bool ValueExists(const std::string& name);
  bool DeleteValue(const std::string& name);
  int GetDataSize(const std::string& name);  // -1 when there is no such value
  TRegDataType GetDataType(const std::string& name);
  bool GetDataInfo(const std::string& name, TRegDataInfo& info);

  std::string ReadString(const std::string& name);
  int ReadInteger(const std::string& name);
  bool ReadBool(const std::string& name);
  double ReadFloat(const std::string& name);
  double ReadCurrency(const std::string& name);  // stored as a 64-bit count of ten-thousandths
  double ReadDateTime(const std::string& name);  // days since 30 December 1899
  double ReadDate(const std::string& name) { return ReadDateTime(name); }
  double ReadTime(const std::string& name) { return ReadDateTime(name); }
  int ReadBinaryData(const std::string& name, void* buffer, int size);
  // The value's text form by type, without a type prefix.
  std::string GetDataAsString(const std::string& name);

  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int value);
  void WriteBool(const std::string& name, bool value);
  void WriteFloat(const std::string& name, double value);
  void WriteCurrency(const std::string& name, double value);
  void WriteDateTime(const std::string& name, double value);
  void WriteDate(const std::string& name, double value) { WriteDateTime(name, value); }
  void WriteTime(const std::string& name, double value) { WriteDateTime(name, value); }
  void WriteBinaryData(const std::string& name, const void* buffer, int size);

  // Raw access: the value's bytes and type exactly as stored.
  bool ReadRaw(const std::string& name, TRegValue& out);
  void WriteRaw(const TRegValue& value);

 private:
  std::string Resolve(const std::string& key) const;
  // what a failed write was about, and the store's reason for it (which file, why).
  std::string WriteFailure(const std::string& what) const;
  // The key at path, or false when there is none; raises when the hive cannot be read.
  bool ReadKey(const std::string& path, TRegKeyData& out) const;
  // The open key's path (the hive's root when none is open).
  const std::string& CurrentKey() const;
  TRegValue GetValue(const std::string& name);
  void Need(std::uint32_t rights, const char* what) const;
  // Raises the failure of a write to the open key (what: the value it was about).
  void CheckWrite(int code, const std::string& what) const;
  [[noreturn]] void Fail(int code, const std::string& what) const;

  TRegistryStore* FStore;
  std::uint32_t FAccess;
  HKEY FRoot = HKEY_CURRENT_USER;
  std::string FPath;
  bool FOpen = false;
};

}  // namespace sys
