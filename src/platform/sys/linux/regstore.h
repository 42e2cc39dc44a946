// The registry store of this platform: hives of keys and typed values, one text file per hive in
// the user's configuration folder, in the registry editor's export format. Writes are atomic and
// serialised between processes; reads see other processes' writes and cost one stat when nothing
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/registry.h"

namespace sys {

// The file name of a hive ("HKEY_CURRENT_USER"), or empty for an unknown handle.
std::string HiveFileName(HKEY hive);

class TRegKeyNode {
 public:
  std::string Name;  // as created (letter case kept)
  std::vector<TRegValue> Values;

  TRegKeyNode* FindChild(std::string_view name) const;
  TRegKeyNode* AddChild(const std::string& name);  // the existing child when there is one
  bool RemoveChild(std::string_view name);
  // Puts node under this key as name, replacing a child of that name.
  TRegKeyNode* PutChild(const std::string& name, std::unique_ptr<TRegKeyNode> node);
  std::vector<std::string> ChildNames() const;
  bool HasChildren() const { return !FChildren.empty(); }
  const TRegValue* FindValue(std::string_view name) const;
  TRegValue* FindValue(std::string_view name);
  void SetValue(TRegValue v);
  bool RemoveValue(std::string_view name);
  // Follows a backslash-separated path; null when a key is missing.
  const TRegKeyNode* Walk(std::string_view path) const;
  TRegKeyNode* Walk(std::string_view path);
  std::unique_ptr<TRegKeyNode> Clone() const;

 private:
  std::map<std::string, std::unique_ptr<TRegKeyNode>> FChildren;  // by lower-case name
};

enum class TStoreError { None, NotFound, AccessDenied, Damaged, IO, TooLarge };

class EStoreFormat : public std::runtime_error {
 public:
  EStoreFormat(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), FLine(line) {}
  int Line() const { return FLine; }

 private:
  int FLine;
};

// The text form of a hive. The root key itself is named by hiveName in the file.
std::string SerializeHive(const TRegKeyNode& root, const std::string& hiveName);
// Parses a hive file; throws EStoreFormat for anything malformed.
std::unique_ptr<TRegKeyNode> ParseHive(std::string_view text, const std::string& hiveName);
// What a damaged file lost: the lines that could not be read, and the first of them.
struct TParseDamage {
  int lines = 0;
  int firstLine = 0;
  std::string firstError;
};
// Parses a hive file keeping every value that can be read; what could not is told in damage.
std::unique_ptr<TRegKeyNode> ParseHiveKeeping(std::string_view text, const std::string& hiveName, TParseDamage& damage);

class TRegistryFileStore final : public TRegistryStore {
 public:
  // dir: the folder of the hive files; created on first write.
  explicit TRegistryFileStore(std::string dir);
  // The folder of this user's store: $XDG_CONFIG_HOME/vexo/registry (or ~/.config/...).
  static std::string DefaultDirectory();
  const std::string& Directory() const { return FDir; }

  // The current content of a hive, shared and never changed in place. A damaged file is moved
  // aside (named in *movedTo) and reported as Damaged; what could be read of it is kept and written
  // back as the hive. A hive file that cannot be read (a folder, no permission, far too large)
  // reads as empty with the reason in *err, and is left as it is.
  std::shared_ptr<const TRegKeyNode> Read(HKEY hive, TStoreError* err = nullptr, std::string* movedTo = nullptr);
  // Applies fn to the hive under the inter-process lock and writes the result atomically when fn
  // returns true. Returns false (with *err) when the hive cannot be read or written; a hive that
  // could not be read is never written over.
  bool Modify(HKEY hive, const std::function<bool(TRegKeyNode& root)>& fn, TStoreError* err = nullptr);
  // What went wrong with a hive's file that its user should hear of (which file, and why), once:
  // the text is given out by the first call after it happened, then forgotten. Empty when nothing.
  std::string TakeProblem(HKEY hive) override;
  // Why the last failed Modify failed, naming the file; empty after a success.
  std::string LastWriteProblem() override;

  // The store's operations on keys, over Read and Modify.
  int ReadKey(HKEY hive, const std::string& path, TRegKeyData& out) override;
  int CreateKey(HKEY hive, const std::string& path) override;
  int DeleteKey(HKEY hive, const std::string& path, bool& found) override;
  int CopyKey(HKEY hive, const std::string& from, const std::string& to, bool move, bool& done) override;
  int SetValue(HKEY hive, const std::string& path, const TRegValue& value, bool createKey) override;
  int DeleteValue(HKEY hive, const std::string& path, const std::string& name, bool& found) override;

 private:
  struct Cached {
    std::shared_ptr<const TRegKeyNode> root;
    bool present = false;
    long long dev = 0, ino = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
  };
  std::string PathOf(HKEY hive) const;
  // Loads the file when its identity changed; call with FMutex held.
  std::shared_ptr<const TRegKeyNode> Load(HKEY hive, TStoreError* err, std::string* movedTo, bool locked);
  // Records a problem of a hive for TakeProblem, unless the same one is already told.
  void Problem(HKEY hive, const std::string& text);
  bool WriteFile(HKEY hive, const TRegKeyNode& root, int& error);
  std::string FDir;
  std::mutex FMutex;
  std::map<HKEY, Cached> FCache;
  std::map<HKEY, std::string> FProblems, FToldProblems;
  std::string FLastWriteProblem;
};

}  // namespace sys
