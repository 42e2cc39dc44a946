#include "platform/sys/linux/regstore.h"

#include "platform/sys/files.h"
#include "platform/sys/strings.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace sys {

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr size_t kMaxFileSize = 16u << 20;  // a settings store has no business being larger

using sys::LowerAscii;
bool SameName(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

const char* kHexDigits = "0123456789abcdef";

void AppendHexData(std::string& out, std::vector<std::uint8_t> const& data, size_t lineStart) {
  size_t col = out.size() - lineStart;
  for (size_t i = 0; i < data.size(); ++i) {
    out += kHexDigits[data[i] >> 4];
    out += kHexDigits[data[i] & 15];
    col += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++col;
      if (col > 75) {
        out += "\\\n  ";
        col = 2;
      }
    }
  }
}

std::string Quote(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') r += '\\';
    r += c;
  }
  return r + '"';
}

bool PrintableText(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void SerializeKey(std::string& out, const TRegKeyNode& k, const std::string& path, bool isRoot) {
  if (!isRoot || !k.Values.empty()) {
    out += "\n[" + path + "]\n";
    for (const auto& v : k.Values) {
      out += v.Name.empty() ? std::string("@") : Quote(v.Name);
      out += '=';
      size_t lineStart = out.rfind('\n') + 1;
      const auto& d = v.Data;
      if (v.Type == REG_SZ && !d.empty() && d.back() == 0 &&
          PrintableText(std::string_view(reinterpret_cast<const char*>(d.data()), d.size() - 1))) {
        out += Quote(std::string_view(reinterpret_cast<const char*>(d.data()), d.size() - 1));
      } else if (v.Type == REG_DWORD && d.size() == 4) {
        std::uint32_t x = d[0] | (d[1] << 8) | (d[2] << 16) | (std::uint32_t(d[3]) << 24);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        out += buf;
      } else {
        if (v.Type == REG_BINARY) out += "hex:";
        else {
          char buf[24];
          std::snprintf(buf, sizeof buf, "hex(%x):", v.Type);
          out += buf;
        }
        AppendHexData(out, d, lineStart);
      }
      out += '\n';
    }
  }
  for (const std::string& n : k.ChildNames()) SerializeKey(out, *k.FindChild(n), path + "\\" + n, false);
}

// ---- parsing ----

struct Reader {
  std::string_view t;
  size_t p = 0;
  int line = 0;  // number of the line last returned

  [[noreturn]] void Fail(const std::string& what) { throw EStoreFormat(line, what); }
  bool AtEnd() const { return p >= t.size(); }
  std::string_view Line() {
    size_t e = t.find('\n', p);
    if (e == std::string_view::npos) e = t.size();
    std::string_view l = t.substr(p, e - p);
    p = e < t.size() ? e + 1 : e;
    ++line;  // counts the line being returned
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  }
};

std::string ParseQuoted(std::string_view l, size_t& i, Reader& r) {
  if (i >= l.size() || l[i] != '"') r.Fail("'\"' expected");
  ++i;
  std::string s;
  for (;;) {
    if (i >= l.size()) r.Fail("closing '\"' expected");
    char c = l[i++];
    if (c == '"') return s;
    if (c == '\\') {
      if (i >= l.size() || (l[i] != '\\' && l[i] != '"')) r.Fail("only \\\\ and \\\" may be escaped");
      c = l[i++];
    }
    s += c;
  }
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::vector<std::uint8_t> ParseHexBytes(std::string_view l, size_t i, Reader& r) {
  std::vector<std::uint8_t> out;
  for (;;) {
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    if (i >= l.size()) {
      if (!out.empty()) r.Fail("byte expected after ','");
      return out;
    }
    if (l[i] == '\\' && i + 1 == l.size()) {  // continues on the next line
      if (r.AtEnd()) r.Fail("continuation line expected");
      l = r.Line();
      i = 0;
      continue;
    }
    if (i + 1 >= l.size() || HexVal(l[i]) < 0 || HexVal(l[i + 1]) < 0) r.Fail("two hexadecimal digits expected");
    out.push_back(static_cast<std::uint8_t>(HexVal(l[i]) * 16 + HexVal(l[i + 1])));
    i += 2;
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    if (i >= l.size()) return out;
    if (l[i] != ',') r.Fail("',' expected between bytes");
    ++i;
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    if (i >= l.size()) r.Fail("byte expected after ','");
    if (l[i] == '\\' && i + 1 == l.size()) {
      if (r.AtEnd()) r.Fail("continuation line expected");
      l = r.Line();
      i = 0;
    }
  }
}

TRegValue ParseValue(std::string_view l, Reader& r) {
  TRegValue v;
  size_t i = 0;
  if (l[0] == '@') {
    i = 1;
  } else {
    v.Name = ParseQuoted(l, i, r);
    if (v.Name.empty()) r.Fail("empty value name (the default value is written @)");
  }
  if (i >= l.size() || l[i] != '=') r.Fail("'=' expected");
  ++i;
  std::string_view rest = l.substr(i);
  if (!rest.empty() && rest[0] == '"') {
    size_t j = 0;
    std::string s = ParseQuoted(rest, j, r);
    if (j != rest.size()) r.Fail("end of line expected after the string");
    v.Type = REG_SZ;
    v.Data.assign(s.begin(), s.end());
    v.Data.push_back(0);
    return v;
  }
  if (rest.substr(0, 6) == "dword:") {
    std::string_view h = rest.substr(6);
    if (h.empty() || h.size() > 8) r.Fail("1 to 8 hexadecimal digits expected after dword:");
    std::uint32_t x = 0;
    for (char c : h) {
      int d = HexVal(c);
      if (d < 0) r.Fail("hexadecimal digit expected after dword:");
      x = x * 16 + static_cast<std::uint32_t>(d);
    }
    v.Type = REG_DWORD;
    v.Data = {std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(x >> 16), std::uint8_t(x >> 24)};
    return v;
  }
  if (rest.substr(0, 4) == "hex:") {
    v.Type = REG_BINARY;
    v.Data = ParseHexBytes(rest, 4, r);
    return v;
  }
  if (rest.substr(0, 4) == "hex(") {
    size_t close = rest.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) r.Fail("hex(type): expected");
    std::uint32_t type = 0;
    for (char c : rest.substr(4, close - 4)) {
      int d = HexVal(c);
      if (d < 0) r.Fail("hexadecimal type expected in hex(type):");
      type = type * 16 + static_cast<std::uint32_t>(d);
    }
    v.Type = type;
    v.Data = ParseHexBytes(rest, close + 2, r);
    return v;
  }
  r.Fail("a string, dword: or hex data expected");
}

bool ValidKeyName(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n)
    if (c < 0x20 || c == '\\') return false;
  return true;
}

}  // namespace

std::string HiveFileName(HKEY hive) {
  switch (hive) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_PERFORMANCE_DATA: return "HKEY_PERFORMANCE_DATA";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    case HKEY_DYN_DATA: return "HKEY_DYN_DATA";
    default: return "";
  }
}

// ---- TRegKeyNode ----

TRegKeyNode* TRegKeyNode::FindChild(std::string_view name) const {
  auto it = FChildren.find(LowerAscii(name));
  return it == FChildren.end() ? nullptr : it->second.get();
}

TRegKeyNode* TRegKeyNode::AddChild(const std::string& name) {
  auto& slot = FChildren[LowerAscii(name)];
  if (!slot) {
    slot = std::make_unique<TRegKeyNode>();
    slot->Name = name;
  }
  return slot.get();
}

TRegKeyNode* TRegKeyNode::PutChild(const std::string& name, std::unique_ptr<TRegKeyNode> node) {
  node->Name = name;
  auto& slot = FChildren[LowerAscii(name)];
  slot = std::move(node);
  return slot.get();
}

bool TRegKeyNode::RemoveChild(std::string_view name) { return FChildren.erase(LowerAscii(name)) > 0; }

std::vector<std::string> TRegKeyNode::ChildNames() const {
  std::vector<std::string> out;
  out.reserve(FChildren.size());
  for (const auto& [k, v] : FChildren) out.push_back(v->Name);
  return out;
}

const TRegValue* TRegKeyNode::FindValue(std::string_view name) const {
  for (const auto& v : Values)
    if (SameName(v.Name, name)) return &v;
  return nullptr;
}

TRegValue* TRegKeyNode::FindValue(std::string_view name) {
  for (auto& v : Values)
    if (SameName(v.Name, name)) return &v;
  return nullptr;
}

void TRegKeyNode::SetValue(TRegValue v) {
  if (TRegValue* old = FindValue(v.Name)) {
    old->Type = v.Type;
    old->Data = std::move(v.Data);
    return;
  }
  Values.push_back(std::move(v));
}

bool TRegKeyNode::RemoveValue(std::string_view name) {
  for (auto it = Values.begin(); it != Values.end(); ++it)
    if (SameName(it->Name, name)) {
      Values.erase(it);
      return true;
    }
  return false;
}

const TRegKeyNode* TRegKeyNode::Walk(std::string_view path) const {
  return const_cast<TRegKeyNode*>(this)->Walk(path);
}

TRegKeyNode* TRegKeyNode::Walk(std::string_view path) {
  TRegKeyNode* k = this;
  while (!path.empty()) {
    size_t s = path.find('\\');
    std::string_view seg = path.substr(0, s);
    path = s == std::string_view::npos ? std::string_view{} : path.substr(s + 1);
    if (seg.empty()) continue;
    k = k->FindChild(seg);
    if (!k) return nullptr;
  }
  return k;
}

std::unique_ptr<TRegKeyNode> TRegKeyNode::Clone() const {
  auto c = std::make_unique<TRegKeyNode>();
  c->Name = Name;
  c->Values = Values;
  for (const auto& [k, v] : FChildren) c->FChildren[k] = v->Clone();
  return c;
}

// ---- text form ----

std::string SerializeHive(const TRegKeyNode& root, const std::string& hiveName) {
  std::string out = kHeader;
  out += '\n';
  SerializeKey(out, root, hiveName, true);
  return out;
}

namespace {
// The parse of a whole file. Strict: the first malformed line throws. Lenient: a malformed line
// (or a value under a malformed key line) is skipped and counted, the rest is kept. Each key's
// values are found through an index while parsing, so that loading is linear in the file.
std::unique_ptr<TRegKeyNode> Parse(std::string_view text, const std::string& hiveName, TParseDamage* damage) {
  Reader r{text};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") r.p = 3;
  auto bad = [&](const EStoreFormat& e) {
    if (!damage) throw e;
    if (damage->lines++ == 0) damage->firstLine = e.Line(), damage->firstError = e.what();
  };
  const size_t start = r.p;
  if (r.Line() != kHeader) {
    bad(EStoreFormat(1, std::string("the first line must be \"") + kHeader + "\""));
    r.p = start;  // kept: the line may be a key or a value
    r.line = 0;
  }
  auto root = std::make_unique<TRegKeyNode>();
  root->Name = hiveName;
  TRegKeyNode* current = nullptr;
  bool skipping = false;  // the values of a key line that could not be read
  std::unordered_map<std::string, size_t> index;  // current's values by lower-case name
  while (!r.AtEnd()) {
    std::string_view l = r.Line();
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    if (l.empty() || l[0] == ';') continue;
    try {
      if (l[0] == '[') {
        skipping = true;
        if (l.back() != ']') r.Fail("']' expected at the end of a key line");
        std::string_view path = l.substr(1, l.size() - 2);
        std::string_view first = path.substr(0, path.find('\\'));
        if (!SameName(first, hiveName)) r.Fail("key outside " + hiveName);
        path = first.size() < path.size() ? path.substr(first.size() + 1) : std::string_view{};
        TRegKeyNode* key = root.get();
        while (!path.empty()) {
          size_t s = path.find('\\');
          std::string_view seg = path.substr(0, s);
          if (!ValidKeyName(seg)) r.Fail("invalid key name");
          key = key->AddChild(std::string(seg));
          path = s == std::string_view::npos ? std::string_view{} : path.substr(s + 1);
          if (s != std::string_view::npos && path.empty()) r.Fail("key name expected after '\\'");
        }
        current = key;
        skipping = false;
        index.clear();
        for (size_t i = 0; i < current->Values.size(); ++i) index.emplace(LowerAscii(current->Values[i].Name), i);
        continue;
      }
      if (skipping) r.Fail("a value of a key that could not be read");
      if (!current) r.Fail("a value before any [key] line");
      if (l[0] != '"' && l[0] != '@') r.Fail("a value or a [key] line expected");
      TRegValue v = ParseValue(l, r);
      auto [it, fresh] = index.emplace(LowerAscii(v.Name), current->Values.size());
      if (fresh) current->Values.push_back(std::move(v));
      else current->Values[it->second] = std::move(v);
    } catch (const EStoreFormat& e) {
      bad(e);
    }
  }
  return root;
}
}  // namespace

std::unique_ptr<TRegKeyNode> ParseHive(std::string_view text, const std::string& hiveName) {
  return Parse(text, hiveName, nullptr);
}

std::unique_ptr<TRegKeyNode> ParseHiveKeeping(std::string_view text, const std::string& hiveName, TParseDamage& damage) {
  damage = TParseDamage{};
  return Parse(text, hiveName, &damage);
}

// ---- TRegistryFileStore ----

namespace {
long long Ns(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// An exclusive lock on the hive's lock file, between processes.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd >= 0) ::close(fd);  // closing releases the lock
  }
  bool ok() const { return fd >= 0; }

 private:
  int fd = -1;
};

using TLook = TStoreFileLook;

TLook Unreadable(TStoreError e, const std::string& why) {
  TLook l;
  l.error = e;
  l.why = why;
  return l;
}

// Why a file of the store cannot be used, in the user's words.
std::string Cause(const std::string& path, int e) {
  switch (e) {
    case ELOOP: return path + " is a loop of symbolic links";
    case EACCES:
    case EPERM: return path + " may not be read or written by this user";
    case ENOTDIR: return "a file stands where a folder of " + path + " should be";
    default: return path + ": " + std::strerror(e);
  }
}

TLook Identity(const std::string& path, const struct stat& st) {
  TLook l;
  if (S_ISDIR(st.st_mode)) return Unreadable(TStoreError::IO, path + " is a folder, not a settings file");
  if (!S_ISREG(st.st_mode)) return Unreadable(TStoreError::IO, path + " is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize)
    return Unreadable(TStoreError::TooLarge, path + " is too large to be a settings file (" +
                                                 std::to_string(st.st_size >> 20) + " MB)");
  l.present = true;
  l.dev = static_cast<long long>(st.st_dev);
  l.ino = static_cast<long long>(st.st_ino);
  l.size = st.st_size;
  l.mtimeNs = Ns(st.st_mtim);
  l.ctimeNs = Ns(st.st_ctim);
  l.mode = st.st_mode & 07777;
  return l;
}

TLook Look(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    if (e == ENOENT) return {};
    return Unreadable(e == EACCES || e == EPERM ? TStoreError::AccessDenied : TStoreError::IO, Cause(path, e));
  }
  return Identity(path, st);
}

// Reads a regular file whole. Opened without waiting (a pipe put in its place must not hang the
// reader) and looked at again once open: only a regular file of a settings file's size is read.
TLook ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return {};
    return Unreadable(e == EACCES || e == EPERM ? TStoreError::AccessDenied : TStoreError::IO, Cause(path, e));
  }
  struct stat st;
  TLook look = ::fstat(fd, &st) == 0 ? Identity(path, st) : Unreadable(TStoreError::IO, Cause(path, errno));
  char buf[65536];
  while (look.present) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      look = Unreadable(TStoreError::IO, Cause(path, errno));
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxFileSize) look = Unreadable(TStoreError::TooLarge, path + " is too large to be a settings file");
  }
  ::close(fd);
  return look;
}

std::string AsideName(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = path + ".damaged-" + stamp;
  std::string name = base;
  struct stat st;
  for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n);
  return name;
}

// The file a write replaces: the hive's file, or the file its symbolic link names (written there,
// so that the link stays a link). ELOOP and the like in error.
std::string WriteTarget(const std::string& path, int& error) {
  error = 0;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string target = real;
    std::free(real);
    return target;
  }
  if (errno != ENOENT) {
    error = errno;
    return path;
  }
  // A link to a file not made yet: the file is made where the link points.
  std::string link(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
  if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
    error = n < 0 ? errno : ENAMETOOLONG;
    return path;
  }
  link.resize(static_cast<size_t>(n));
  if (link[0] == '/') return link;
  return path.substr(0, path.rfind('/') + 1) + link;
}

// Removes the temporary files of writers that ended between making and renaming them; the lock
// of the hive is held, so no living writer of this store is between the two.
void RemoveStaleTemporaries(const std::string& dir, const std::string& file) {
  const std::string prefix = file + ".tmp.";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}
}  // namespace

// Counts the changes in the store's folder (inotify): reads answer from what they read last while
// nothing has changed, without looking at the file. The kernel queues the news of a change as it
// is made, so a read that drains the queue first sees every change made before it.
class TRegistryFileStore::TWatch {
 public:
  explicit TWatch(const std::string& dir) {
    FNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FNotify < 0) return;
    constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    FWatching = ::inotify_add_watch(FNotify, dir.c_str(), kEvents) >= 0;
  }
  ~TWatch() {
    if (FNotify >= 0) ::close(FNotify);
  }
  // Takes the news queued since the last call; false when the folder is not (or no longer) watched.
  bool Watching() {
    Drain();
    return FWatching;
  }
  std::uint64_t Changes() const { return FChanges; }

 private:
  void Drain() {
    if (!FWatching) return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(FNotify, buf, sizeof buf);
      if (n <= 0) return;  // nothing more queued (EAGAIN)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) FWatching = false;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
      ++FChanges;
    }
  }

  int FNotify = -1;
  bool FWatching = false;
  std::uint64_t FChanges = 0;
};

TRegistryFileStore::TRegistryFileStore(std::string dir) : FDir(std::move(dir)) {}

TRegistryFileStore::~TRegistryFileStore() = default;

std::string TRegistryFileStore::DefaultDirectory() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = "/tmp";
  return base + "/vexo/registry";
}

TRegistryStore& TRegistryStore::Default() {
  static TRegistryFileStore* s = new TRegistryFileStore(TRegistryFileStore::DefaultDirectory());
  return *s;
}

std::unique_ptr<TRegistryStore> OpenRegistryStore(const std::string& place) {
  return std::make_unique<TRegistryFileStore>(place);
}

std::string TRegistryFileStore::PathOf(HKEY hive) const { return FDir + "/" + HiveFileName(hive) + ".reg"; }

void TRegistryFileStore::Problem(HKEY hive, const std::string& text) {
  if (FToldProblems[hive] == text) return;  // told already; the poll of the theme reads every 100 ms
  FProblems[hive] = text;
}

std::string TRegistryFileStore::TakeProblem(HKEY hive) {
  std::lock_guard lk(FMutex);
  std::string text = std::move(FProblems[hive]);
  FProblems.erase(hive);
  if (!text.empty()) FToldProblems[hive] = text;
  return text;
}

std::string TRegistryFileStore::LastWriteProblem() {
  std::lock_guard lk(FMutex);
  return FLastWriteProblem;
}

std::uint64_t TRegistryFileStore::Changes() {
  // The folder is watched once it exists; a folder that went away (or a watch that could not be
  // made) is looked for again at most once a second.
  if (FWatch && FWatch->Watching()) return FWatch->Changes();
  const auto now = std::chrono::steady_clock::now();
  if (now - FLastWatchTry >= std::chrono::seconds(1)) {
    FLastWatchTry = now;
    FWatch.reset();
    struct stat st;
    if (::stat(FDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      auto w = std::make_unique<TWatch>(FDir);
      if (w->Watching()) FWatch = std::move(w);
    }
  }
  return FWatch && FWatch->Watching() ? FWatch->Changes() : kUnwatched;
}

std::shared_ptr<const TRegKeyNode> TRegistryFileStore::Load(HKEY hive, TStoreError* err, bool locked) {
  if (err) *err = TStoreError::None;
  const std::string hiveName = HiveFileName(hive);
  if (hiveName.empty()) {
    if (err) *err = TStoreError::NotFound;
    return nullptr;
  }
  Cached& c = FCache[hive];
  // Nothing changed in the folder since the last look: the same answer, no look at the file. A
  // hive that is a link (its file may change elsewhere), or one being read again, is looked at.
  const std::uint64_t changes = Changes();
  if (!locked && changes != kUnwatched && changes == c.changes && c.root && !c.link && !c.damaged && c.error == TStoreError::None)
    return c.root;
  c.changes = changes;
  const std::string path = PathOf(hive);
  struct stat lst;
  c.link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  auto empty = [&] {
    auto root = std::make_shared<TRegKeyNode>();
    root->Name = hiveName;
    return std::shared_ptr<const TRegKeyNode>(std::move(root));
  };
  ++FLooks;
  TLook look = Look(path);
  if (look.error == TStoreError::None && look.present && c.root && c.look.SameFile(look) && !c.damaged) return c.root;
  std::string text;
  if (look.error == TStoreError::None && look.present) look = ReadWhole(path, text);
  c.look = look;
  c.error = look.error;
  if (look.error != TStoreError::None) {
    // A file that cannot be read is left as it is and reads as empty; its user hears why.
    Problem(hive, look.why);
    if (err) *err = look.error;
    c.root = empty();
    c.whole = c.damaged = false;
    return c.root;
  }
  if (!look.present) {
    c.root = empty();
    c.whole = c.damaged = false;
    return c.root;
  }
  TParseDamage damage;
  std::shared_ptr<const TRegKeyNode> parsed = ParseHiveKeeping(text, hiveName, damage);
  if (damage.lines == 0) {
    c.root = std::move(parsed);
    c.whole = true;
    c.damaged = false;
    c.partial.reset();
    return c.root;
  }
  // Read while another program rewrites it in place, or damaged for good: nothing is done to the
  // file here (only a write that would replace it sets it aside). The reads answer what was read
  // before (else what can be read of it) until the file reads whole again; when it is still the
  // same file a moment later, the user hears of it once.
  const auto now = std::chrono::steady_clock::now();
  if (!c.damaged || !c.damagedLook.SameFile(look)) {
    c.damaged = true;
    c.damagedLook = look;
    c.damagedSince = now;
  } else if (now - c.damagedSince >= std::chrono::milliseconds(kDamagedAfterMs) && !c.damagedTold) {
    c.damagedTold = true;
    std::fprintf(stderr, "registry: %s could not be read (%s)\n", path.c_str(), damage.firstError.c_str());
    Problem(hive, "Some settings in " + path + " could not be read (" + damage.firstError +
                      "); the settings read before are used, and the file is left as it is.");
  }
  c.partial = parsed;
  if (!c.whole) c.root = parsed;  // nothing read whole before: what can be read of it
  if (err) *err = TStoreError::Damaged;
  return c.root;
}

std::shared_ptr<const TRegKeyNode> TRegistryFileStore::Read(HKEY hive, TStoreError* err) {
  std::lock_guard lk(FMutex);
  return Load(hive, err, false);
}

// Writes the hive atomically into target: a temporary file beside it, flushed, renamed over it.
// FMutex and the file lock held.
bool TRegistryFileStore::WriteFile(HKEY hive, const TRegKeyNode& root, const std::string& target, unsigned mode,
                                   int& error) {
  std::string text = SerializeHive(root, HiveFileName(hive));
  const std::string dir = target.substr(0, target.rfind('/'));
  std::string tmp = target + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  error = fd < 0 ? errno : 0;
  if (fd >= 0) ::fchmod(fd, mode);  // as the file it replaces, whatever the user's mask
  size_t off = 0;
  while (!error && off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else off += static_cast<size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (fd >= 0) ::close(fd);
  if (!error && ::rename(tmp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(tmp.c_str());
    return false;
  }
  int dfd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // the rename itself survives a crash
    ::close(dfd);
  }
  return true;
}

bool TRegistryFileStore::Modify(HKEY hive, const std::function<bool(TRegKeyNode& root)>& fn, TStoreError* err) {
  std::lock_guard lk(FMutex);
  if (err) *err = TStoreError::None;
  const std::string hiveName = HiveFileName(hive);
  auto fail = [&](TStoreError kind, const std::string& why) {
    FLastWriteProblem = why;
    if (err) *err = kind;
    return false;
  };
  if (hiveName.empty()) return fail(TStoreError::NotFound, "no such hive");
  if (!MakePrivateFolders(FDir)) {
    const int e = errno;
    return fail(e == EACCES ? TStoreError::AccessDenied : TStoreError::IO,
                "Cannot create the settings folder " + FDir + ": " + Cause(FDir, e));
  }
  if (!FWatch) FLastWatchTry = {};  // the folder may have just been made: watched from now on
  FileLock lock(FDir + "/." + hiveName + ".lock");
  if (!lock.ok()) {
    const int e = errno;
    return fail(e == EACCES || e == EROFS ? TStoreError::AccessDenied : TStoreError::IO,
                "Cannot write the settings in " + FDir + ": " + std::strerror(e));
  }
  const std::string path = PathOf(hive);
  int linkError = 0;
  const std::string target = WriteTarget(path, linkError);
  if (linkError) return fail(TStoreError::IO, "Cannot save the settings: " + Cause(path, linkError));
  RemoveStaleTemporaries(target.substr(0, target.rfind('/')), target.substr(target.rfind('/') + 1));
  // The file as it is now, read whole: a read that saw it change meanwhile (another program
  // writing it in place) is made again.
  std::string text;
  TLook look;
  std::unique_ptr<TRegKeyNode> copy;
  TParseDamage damage;
  for (int attempt = 0;; ++attempt) {
    look = ReadWhole(target, text);
    if (look.error != TStoreError::None || !look.present) break;
    const TLook after = Look(target);
    damage = TParseDamage{};
    copy = ParseHiveKeeping(text, hiveName, damage);
    if ((after.SameFile(look) && damage.lines == 0) || attempt == kWriteReadAttempts - 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (look.error != TStoreError::None)
    return fail(look.error, "Cannot save the settings: " + look.why + "; it is left as it is");
  if (look.present && (look.mode & S_IWUSR) == 0)
    return fail(TStoreError::AccessDenied, "Cannot save the settings: " + target +
                                               " is read-only (its owner may not write it); it is left as it is");
  std::string setAside;
  if (look.present) {
    if (damage.lines > 0) {
      // A damaged file is replaced only once it is kept: under a new name beside it, never
      // overwritten; what could be read of it goes on as the hive.
      setAside = AsideName(target);
      if (::rename(target.c_str(), setAside.c_str()) != 0)
        return fail(TStoreError::IO, "Cannot save the settings: " + target + " could not be read whole, and could not be kept aside (" +
                                         std::strerror(errno) + "); it is left as it is");
      std::fprintf(stderr, "registry: %s is damaged (%s); kept as %s\n", target.c_str(), damage.firstError.c_str(),
                   setAside.c_str());
      FToldProblems.erase(hive);
      Problem(hive, "Some settings in " + target + " could not be read (" + damage.firstError +
                        "). The file as it was is kept as " + setAside + "; the settings that could be read are saved.");
    }
  } else {
    copy = std::make_unique<TRegKeyNode>();
    copy->Name = hiveName;
  }
  if (!fn(*copy) && setAside.empty()) return true;
  int e = 0;
  if (!WriteFile(hive, *copy, target, look.present ? look.mode : 0600, e))
    return fail(e == EACCES || e == EROFS ? TStoreError::AccessDenied : TStoreError::IO,
                "Cannot write " + target + ": " + std::strerror(e));
  FLastWriteProblem.clear();
  FCache[hive] = Cached{};
  Load(hive, nullptr, true);  // the cache takes the new file
  return true;
}

namespace {
// A failed Modify's errno: EACCES when access was refused, else EIO.
int StoreErrno(TStoreError e) {
  switch (e) {
    case TStoreError::AccessDenied: return EACCES;
    case TStoreError::NotFound: return ENXIO;
    default: return EIO;
  }
}

// The last segment of a path, and what comes before it.
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

TRegKeyNode* MakePath(TRegKeyNode& root, const std::string& path) {
  TRegKeyNode* k = &root;
  size_t from = 0;
  while (from <= path.size()) {
    size_t end = path.find('\\', from);
    if (end == std::string::npos) end = path.size();
    if (end > from) k = k->AddChild(path.substr(from, end - from));
    from = end + 1;
  }
  return k;
}
}  // namespace

int TRegistryFileStore::ReadKey(HKEY hive, const std::string& path, TRegKeyData& out) {
  out = {};
  TStoreError e;
  auto root = Read(hive, &e);
  if (!root) return StoreErrno(e);
  const TRegKeyNode* k = root->Walk(path);
  if (!k) return ENOENT;
  out.SubKeys = k->ChildNames();
  out.Values = k->Values;
  return 0;
}

int TRegistryFileStore::CreateKey(HKEY hive, const std::string& path) {
  TStoreError e;
  return Modify(hive, [&](TRegKeyNode& r) {
    MakePath(r, path);
    return true;
  }, &e) ? 0 : StoreErrno(e);
}

int TRegistryFileStore::DeleteKey(HKEY hive, const std::string& path, bool& found) {
  found = false;
  const auto [parent, last] = SplitLast(path);
  TStoreError e;
  return Modify(hive, [&](TRegKeyNode& r) {
    TRegKeyNode* p = r.Walk(parent);
    found = p && p->RemoveChild(last);
    return found;
  }, &e) ? 0 : StoreErrno(e);
}

int TRegistryFileStore::CopyKey(HKEY hive, const std::string& from, const std::string& to, bool move, bool& done) {
  done = false;
  TStoreError e;
  return Modify(hive, [&](TRegKeyNode& r) {
    const TRegKeyNode* src = r.Walk(from);
    if (!src || r.Walk(to)) return false;  // nothing to move, or the target is taken
    const auto [toParent, toLast] = SplitLast(to);
    // A deep copy taken first, so a key copied into its own subtree stops at the copy.
    MakePath(r, toParent)->PutChild(toLast, src->Clone());
    if (move) {
      const auto [fromParent, fromLast] = SplitLast(from);
      if (TRegKeyNode* fp = r.Walk(fromParent)) fp->RemoveChild(fromLast);
    }
    return done = true;
  }, &e) ? 0 : StoreErrno(e);
}

int TRegistryFileStore::SetValue(HKEY hive, const std::string& path, const TRegValue& value, bool createKey) {
  bool missing = false;
  TStoreError e;
  const bool ok = Modify(hive, [&](TRegKeyNode& r) {
    TRegKeyNode* k = r.Walk(path);
    if (!k && createKey) k = MakePath(r, path);
    if (!k) {
      missing = true;
      return false;
    }
    k->SetValue(value);
    return true;
  }, &e);
  if (missing) return ENOENT;
  return ok ? 0 : StoreErrno(e);
}

int TRegistryFileStore::DeleteValue(HKEY hive, const std::string& path, const std::string& name, bool& found) {
  found = false;
  bool missing = false;
  TStoreError e;
  const bool ok = Modify(hive, [&](TRegKeyNode& r) {
    TRegKeyNode* k = r.Walk(path);
    if (!k) {
      missing = true;
      return false;
    }
    return found = k->RemoveValue(name);
  }, &e);
  if (missing) return ENOENT;
  return ok ? 0 : StoreErrno(e);
}

}  // namespace sys
