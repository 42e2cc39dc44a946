// The registry store on Windows: the system's own registry. A store opened for tests keeps its
// hives as keys under HKEY_CURRENT_USER\<place>, apart from the user's own keys.
#include "platform/sys/registry.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace sys {
namespace {
// The hives by their handles, read before the system's header makes their names macros.
struct THive {
  HKEY hive;
  const char* name;
};
constexpr THive kHives[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},   {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                            {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}, {HKEY_USERS, "HKEY_USERS"},
                            {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
                            {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}, {HKEY_DYN_DATA, "HKEY_DYN_DATA"}};
constexpr HKEY kCurrentUser = HKEY_CURRENT_USER;
}  // namespace
}  // namespace sys

#include <windows.h>

#include "platform/sys/strings.h"
#include "platform/sys/windows/wide.h"

namespace sys {

namespace {

const char* HiveName(HKEY hive) {
  for (const THive& h : kHives)
    if (h.hive == hive) return h.name;
  return nullptr;
}

int ErrnoOf(LSTATUS status) {
  switch (status) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return EIO;
  }
}

// The predefined handles are 32-bit values the system sign-extends on 64-bit Windows.
::HKEY NativeHive(HKEY hive) {
  return reinterpret_cast<::HKEY>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(hive))));
}

// An open key, closed at the end of its scope.
class TKey {
 public:
  TKey() = default;
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  ~TKey() {
    if (FKey) RegCloseKey(FKey);
  }
  ::HKEY* Put() { return &FKey; }
  ::HKEY Get() const { return FKey; }

 private:
  ::HKEY FKey = nullptr;
};

bool IsString(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The stored form (UTF-16 strings) from the program's (UTF-8 strings with their zero).
std::vector<BYTE> ToNative(const TRegValue& v) {
  if (!IsString(v.Type)) return {v.Data.begin(), v.Data.end()};
  std::string text(v.Data.begin(), v.Data.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();  // its own terminator comes back below
  std::wstring w = Widen(text);
  w.push_back(L'\0');
  if (v.Type == REG_MULTI_SZ && (w.size() < 2 || w[w.size() - 2] != L'\0')) w.push_back(L'\0');
  std::vector<BYTE> out(w.size() * sizeof(wchar_t));
  std::memcpy(out.data(), w.data(), out.size());
  return out;
}

// The program's form of stored data: strings as UTF-8 ending in one zero (a string stored without
// its terminator gets one; an odd trailing byte of another program's write is dropped).
std::vector<std::uint8_t> FromNative(std::uint32_t type, const BYTE* data, DWORD size) {
  if (!IsString(type)) return {data, data + size};
  std::wstring w(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  if (type != REG_MULTI_SZ) {
    if (const size_t end = w.find(L'\0'); end != std::wstring::npos) w.resize(end);
  } else {
    while (w.size() >= 2 && w.back() == L'\0' && w[w.size() - 2] == L'\0') w.pop_back();
    if (!w.empty() && w.back() == L'\0') w.pop_back();
    w.push_back(L'\0');  // the list ends with an empty string
  }
  std::string s = Narrow(w);
  std::vector<std::uint8_t> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

class TWindowsRegistryStore final : public TRegistryStore {
 public:
  // place: empty for the hives themselves, else a key under HKEY_CURRENT_USER that holds them.
  explicit TWindowsRegistryStore(std::string place) : FPlace(std::move(place)) {}

  int ReadKey(HKEY hive, const std::string& path, TRegKeyData& out) override {
    out = {};
    TKey key;
    if (int e = Open(hive, path, KEY_READ, key)) return e;
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxData = 0;
    if (LSTATUS s = RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                                     &maxValueName, &maxData, nullptr, nullptr))
      return ErrnoOf(s);
    std::wstring name(std::max(maxSubKey, maxValueName) + 2, L'\0');
    for (DWORD i = 0; i < subKeys; ++i) {
      DWORD n = static_cast<DWORD>(name.size());
      if (RegEnumKeyExW(key.Get(), i, name.data(), &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        out.SubKeys.push_back(Narrow({name.data(), n}));
    }
    std::vector<BYTE> data(maxData + 2);
    for (DWORD i = 0; i < values; ++i) {
      DWORD n = static_cast<DWORD>(name.size()), type = 0, size = static_cast<DWORD>(data.size());
      LSTATUS s = RegEnumValueW(key.Get(), i, name.data(), &n, nullptr, &type, data.data(), &size);
      if (s == ERROR_MORE_DATA) {  // grown since the key was measured
        data.resize(size + 2);
        n = static_cast<DWORD>(name.size());
        s = RegEnumValueW(key.Get(), i, name.data(), &n, nullptr, &type, data.data(), &size);
      }
      if (s != ERROR_SUCCESS) continue;
      out.Values.push_back({Narrow({name.data(), n}), type, FromNative(type, data.data(), size)});
    }
    return 0;
  }

  int CreateKey(HKEY hive, const std::string& path) override {
    TKey key;
    return Written(hive, path, Create(hive, path, KEY_READ, key));
  }

  int DeleteKey(HKEY hive, const std::string& path, bool& found) override {
    found = false;
    if (path.empty()) return Written(hive, path, EACCES);  // never the hive itself
    TKey key;
    if (int e = Open(hive, path, KEY_READ, key)) return e == ENOENT ? 0 : e;
    found = true;
    TKey root;
    if (int e = Open(hive, "", KEY_ALL_ACCESS, root)) return Written(hive, path, e);
    const LSTATUS s = RegDeleteTreeW(root.Get(), Widen(path).c_str());
    return Written(hive, path, ErrnoOf(s), s);
  }

  int CopyKey(HKEY hive, const std::string& from, const std::string& to, bool move, bool& done) override {
    done = false;
    TKey source, probe;
    if (int e = Open(hive, from, KEY_READ, source)) return e == ENOENT ? 0 : e;
    if (Open(hive, to, KEY_READ, probe) == 0) return 0;  // the target is taken
    if (Inside(to, from)) {
      // Into its own subtree: what is there now is read first, so the copy stops at the copy
      // (the system's tree copy would walk into what it writes).
      TTree tree;
      if (int e = Snapshot(hive, from, tree)) return e;
      if (int e = Put(hive, to, tree)) return Written(hive, to, e);
    } else {
      TKey target;
      if (int e = Create(hive, to, KEY_ALL_ACCESS, target)) return Written(hive, to, e);
      if (LSTATUS s = RegCopyTreeW(source.Get(), nullptr, target.Get())) return Written(hive, to, ErrnoOf(s), s);
    }
    if (move) {
      bool found = false;
      if (int e = DeleteKey(hive, from, found)) return e;
    }
    done = true;
    return Written(hive, to, 0);
  }

  int SetValue(HKEY hive, const std::string& path, const TRegValue& value, bool createKey) override {
    TKey key;
    if (int e = createKey ? Create(hive, path, KEY_SET_VALUE, key) : Open(hive, path, KEY_SET_VALUE, key))
      return Written(hive, path, e);
    const std::vector<BYTE> data = ToNative(value);
    const LSTATUS s = RegSetValueExW(key.Get(), Widen(value.Name).c_str(), 0, value.Type, data.data(),
                                     static_cast<DWORD>(data.size()));
    return Written(hive, path, ErrnoOf(s), s);
  }

  int DeleteValue(HKEY hive, const std::string& path, const std::string& name, bool& found) override {
    found = false;
    TKey key;
    if (int e = Open(hive, path, KEY_SET_VALUE | KEY_QUERY_VALUE, key)) return e;
    const LSTATUS s = RegDeleteValueW(key.Get(), Widen(name).c_str());
    if (s == ERROR_FILE_NOT_FOUND) return 0;
    found = s == ERROR_SUCCESS;
    return Written(hive, path, ErrnoOf(s), s);
  }

  std::string LastWriteProblem() override {
    std::lock_guard lk(FMutex);
    return FLastWriteProblem;
  }

  // The system keeps its registry whole: there is no damaged file to tell of.
  std::string TakeProblem(HKEY) override { return {}; }

 private:
  struct TTree {
    TRegKeyData data;
    std::vector<std::pair<std::string, TTree>> children;
  };

  // Whether path is base or a key under it (names compare without regard to case).
  static bool Inside(const std::string& path, const std::string& base) {
    const std::string p = LowerAscii(path), b = LowerAscii(base);
    return p == b || (p.size() > b.size() && p.compare(0, b.size(), b) == 0 && p[b.size()] == '\\');
  }

  int Snapshot(HKEY hive, const std::string& path, TTree& out) {
    if (int e = ReadKey(hive, path, out.data)) return e;
    for (const std::string& sub : out.data.SubKeys) {
      out.children.emplace_back(sub, TTree{});
      if (int e = Snapshot(hive, path + "\\" + sub, out.children.back().second)) return e;
    }
    return 0;
  }

  int Put(HKEY hive, const std::string& path, const TTree& tree) {
    TKey key;
    if (int e = Create(hive, path, KEY_ALL_ACCESS, key)) return e;
    for (const TRegValue& v : tree.data.Values) {
      const std::vector<BYTE> data = ToNative(v);
      if (LSTATUS s = RegSetValueExW(key.Get(), Widen(v.Name).c_str(), 0, v.Type, data.data(),
                                     static_cast<DWORD>(data.size())))
        return ErrnoOf(s);
    }
    for (const auto& [name, child] : tree.children)
      if (int e = Put(hive, path + "\\" + name, child)) return e;
    return 0;
  }

  // Where a key of a hive is, as the system's hive and the path below it.
  bool Locate(HKEY hive, const std::string& path, ::HKEY& root, std::wstring& where) const {
    const char* name = HiveName(hive);
    if (!name) return false;
    if (FPlace.empty()) {
      root = NativeHive(hive);
      where = Widen(path);
    } else {
      root = NativeHive(kCurrentUser);
      where = Widen(FPlace + "\\" + name + (path.empty() ? "" : "\\" + path));
    }
    return true;
  }

  int Open(HKEY hive, const std::string& path, REGSAM access, TKey& key) {
    ::HKEY root;
    std::wstring where;
    if (!Locate(hive, path, root, where)) return ENXIO;
    return ErrnoOf(RegOpenKeyExW(root, where.c_str(), 0, access, key.Put()));
  }

  int Create(HKEY hive, const std::string& path, REGSAM access, TKey& key) {
    ::HKEY root;
    std::wstring where;
    if (!Locate(hive, path, root, where)) return ENXIO;
    return ErrnoOf(RegCreateKeyExW(root, where.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                   key.Put(), nullptr));
  }

  // Records how a write ended: its problem named with the key, or none after a success.
  int Written(HKEY hive, const std::string& path, int error, LSTATUS status = ERROR_SUCCESS) {
    std::lock_guard lk(FMutex);
    if (!error) {
      FLastWriteProblem.clear();
      return 0;
    }
    const char* name = HiveName(hive);
    const std::string key = std::string(name ? name : "?") + (path.empty() ? "" : "\\" + path);
    DWORD code = status != ERROR_SUCCESS ? static_cast<DWORD>(status)
                 : error == ENOENT       ? ERROR_FILE_NOT_FOUND
                 : error == EACCES       ? ERROR_ACCESS_DENIED
                                         : ERROR_INVALID_HANDLE;
    FLastWriteProblem = key + ": " + SystemErrorText(code);
    return error;
  }

  const std::string FPlace;
  std::mutex FMutex;
  std::string FLastWriteProblem;
};

}  // namespace

TRegistryStore& TRegistryStore::Default() {
  static TWindowsRegistryStore* s = new TWindowsRegistryStore("");
  return *s;
}

std::unique_ptr<TRegistryStore> OpenRegistryStore(const std::string& place) {
  return std::make_unique<TWindowsRegistryStore>(place);
}

}  // namespace sys
