// The registry store of this platform: hives of keys and typed values, one text file per hive in
// the user's configuration folder, in the registry editor's export format. Writes are atomic and
// serialised between processes; reads see other processes' writes and cost one stat when nothing
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <chrono>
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

// What a hive's file is now: whether it is there and which file it is, or why it cannot be read.
struct TStoreFileLook {
  bool present = false;
  TStoreError error = TStoreError::None;  // set when it cannot be read
  std::string why;                        // the reason, naming the file
  long long dev = 0, ino = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
  unsigned mode = 0;
  bool SameFile(const TStoreFileLook& o) const {
    return present == o.present && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs &&
           ctimeNs == o.ctimeNs;
  }
};

class TRegistryFileStore final : public TRegistryStore {
 public:
  // dir: the folder of the hive files; created on first write.
  explicit TRegistryFileStore(std::string dir);
  ~TRegistryFileStore() override;
  // The folder of this user's store: $XDG_CONFIG_HOME/vexo/registry (or ~/.config/...).
  static std::string DefaultDirectory();
  const std::string& Directory() const { return FDir; }

  // The current content of a hive, shared and never changed in place. Reading changes nothing on
  // the disk: a hive file that cannot be read (a folder, a pipe, no permission, far too large)
  // reads as empty with the reason in *err; one that cannot be parsed whole (being rewritten in
  // place by another program, or damaged) reads as before (Damaged in *err), and when it stays
  // so the user is told once. While nothing in the folder changes (inotify), no file is looked at.
  std::shared_ptr<const TRegKeyNode> Read(HKEY hive, TStoreError* err = nullptr);
  // Applies fn to the hive under the inter-process lock and writes the result atomically when fn
  // returns true: through a symbolic link to the file it names, keeping the file's mode. Returns
  // false (with *err) when the hive cannot be read or written: a hive that could not be read, and a
  // read-only one, are never written over; a damaged one is first kept aside under a new name,
  // which the user is told of (TakeProblem). Temporary files of writers that ended half way go.
  bool Modify(HKEY hive, const std::function<bool(TRegKeyNode& root)>& fn, TStoreError* err = nullptr);
  // What went wrong with a hive's file that its user should hear of (which file, and why), once:
  // the text is given out by the first call after it happened, then forgotten. Empty when nothing.
  std::string TakeProblem(HKEY hive) override;
  // Why the last failed Modify failed, naming the file; empty after a success.
  std::string LastWriteProblem() override;
  // How often a hive's file was looked at (tests: reads answer without looking while the folder
  // is watched and unchanged).
  int Looks() const { return FLooks; }

  // The store's operations on keys, over Read and Modify.
  int ReadKey(HKEY hive, const std::string& path, TRegKeyData& out) override;
  int CreateKey(HKEY hive, const std::string& path) override;
  int DeleteKey(HKEY hive, const std::string& path, bool& found) override;
  int CopyKey(HKEY hive, const std::string& from, const std::string& to, bool move, bool& done) override;
  int SetValue(HKEY hive, const std::string& path, const TRegValue& value, bool createKey) override;
  int DeleteValue(HKEY hive, const std::string& path, const std::string& name, bool& found) override;

 private:
  class TWatch;
  struct Cached {
    std::shared_ptr<const TRegKeyNode> root;     // what reads answer
    std::shared_ptr<const TRegKeyNode> partial;  // what could be read of a damaged file
    TStoreFileLook look, damagedLook;
    TStoreError error = TStoreError::None;
    bool link = false;  // the hive's file is a symbolic link
    bool whole = false;  // root is a file's, read whole
    bool damaged = false, damagedTold = false;
    std::chrono::steady_clock::time_point damagedSince;
    std::uint64_t changes = ~std::uint64_t(0);  // the folder's changes when last looked
  };
  static constexpr std::uint64_t kUnwatched = ~std::uint64_t(0) - 1;
  // A file read damaged and still the same file this much later is damaged for good.
  static constexpr int kDamagedAfterMs = 300;
  // Reads of a file another program is writing, before a write takes what it reads.
  static constexpr int kWriteReadAttempts = 5;
  std::string PathOf(HKEY hive) const;
  // The folder's change count (kUnwatched while it is not watched); FMutex held.
  std::uint64_t Changes();
  // Loads the file when it changed; call with FMutex held.
  std::shared_ptr<const TRegKeyNode> Load(HKEY hive, TStoreError* err, bool locked);
  // Records a problem of a hive for TakeProblem, unless the same one is already told.
  void Problem(HKEY hive, const std::string& text);
  bool WriteFile(HKEY hive, const TRegKeyNode& root, const std::string& target, unsigned mode, int& error);
  std::string FDir;
  std::mutex FMutex;
  std::map<HKEY, Cached> FCache;
  std::map<HKEY, std::string> FProblems, FToldProblems;
  std::string FLastWriteProblem;
  std::unique_ptr<TWatch> FWatch;
  std::atomic<int> FLooks{0};
  std::chrono::steady_clock::time_point FLastWatchTry;
};

}  // namespace sys
