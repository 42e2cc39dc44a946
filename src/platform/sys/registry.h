// The platform registry object: a handle-like view of one key of the registry store, opened
// with an access mask, with typed and raw value access. Failures raise ERegistryException and
// set errno (ENOENT: missing key or value, EACCES: access, EINVAL: type or name, EIO: store).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sys/linux/regstore.h"

namespace sys {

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
  std::shared_ptr<const TRegKeyNode> Snapshot();
  const TRegKeyNode* CurrentNode(const TRegKeyNode& root) const;
  TRegValue GetValue(const std::string& name);
  void Need(std::uint32_t rights, const char* what) const;
  void Write(const std::string& what, const std::function<bool(TRegKeyNode& key)>& fn);
  [[noreturn]] void Fail(int code, const std::string& what) const;

  TRegistryStore* FStore;
  std::uint32_t FAccess;
  HKEY FRoot = HKEY_CURRENT_USER;
  std::string FPath;
  bool FOpen = false;
};

}  // namespace sys
