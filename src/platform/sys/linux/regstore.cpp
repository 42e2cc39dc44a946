#include "platform/sys/linux/regstore.h"

#include "platform/sys/files.h"
#include "platform/sys/strings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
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

TRegistryFileStore::TRegistryFileStore(std::string dir) : FDir(std::move(dir)) {}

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

bool ReadWhole(const std::string& path, std::string& out, int& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxFileSize) {
      error = EFBIG;
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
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
}  // namespace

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

std::shared_ptr<const TRegKeyNode> TRegistryFileStore::Load(HKEY hive, TStoreError* err, std::string* movedTo,
                                                        bool locked) {
  if (err) *err = TStoreError::None;
  std::string hiveName = HiveFileName(hive);
  if (hiveName.empty()) {
    if (err) *err = TStoreError::NotFound;
    return nullptr;
  }
  std::string path = PathOf(hive);
  Cached& c = FCache[hive];
  auto empty = [&] {
    auto root = std::make_shared<TRegKeyNode>();
    root->Name = hiveName;
    return root;
  };
  // A file that cannot be read is left as it is and reads as empty; its user hears why.
  auto unreadable = [&](TStoreError kind, const std::string& why) {
    Problem(hive, why);
    if (err) *err = kind;
    c = Cached{};
    return std::shared_ptr<const TRegKeyNode>(empty());
  };
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    if (e == ENOTDIR) return unreadable(TStoreError::IO, FDir + " is a file, not a folder");
    if (e != ENOENT) return unreadable(e == EACCES ? TStoreError::AccessDenied : TStoreError::IO,
                                       "Cannot read " + path + ": " + std::strerror(e));
    if (c.present || !c.root) {
      c = Cached{};
      c.root = empty();
    }
    return c.root;
  }
  if (!S_ISREG(st.st_mode)) return unreadable(TStoreError::IO, path + " is not a file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize)
    return unreadable(TStoreError::TooLarge, path + " is too large to be a settings file (" +
                                                 std::to_string(st.st_size >> 20) + " MB)");
  if (c.root && c.present && c.dev == static_cast<long long>(st.st_dev) && c.ino == static_cast<long long>(st.st_ino) &&
      c.size == st.st_size && c.mtimeNs == Ns(st.st_mtim) && c.ctimeNs == Ns(st.st_ctim))
    return c.root;  // unchanged since the last read: no parse
  std::string text;
  int e = 0;
  if (!ReadWhole(path, text, e))
    return unreadable(e == EACCES ? TStoreError::AccessDenied : e == EFBIG ? TStoreError::TooLarge : TStoreError::IO,
                      "Cannot read " + path + ": " + std::strerror(e));
  TParseDamage damage;
  std::unique_ptr<TRegKeyNode> root = ParseHiveKeeping(text, hiveName, damage);
  if (damage.lines > 0) {
    // The file as it was is kept aside under a new name, never overwritten; what could be read of
    // it becomes the hive.
    std::unique_ptr<FileLock> lock;
    if (!locked) lock = std::make_unique<FileLock>(FDir + "/." + hiveName + ".lock");
    struct stat again;
    const std::string lost = "Some settings in " + path + " could not be read (" + damage.firstError + ")";
    if (::stat(path.c_str(), &again) == 0 && again.st_ino == st.st_ino) {
      const std::string aside = AsideName(path);
      if (::rename(path.c_str(), aside.c_str()) == 0) {
        if (movedTo) *movedTo = aside;
        int we = 0;
        WriteFile(hive, *root, we);  // if this fails, the file kept aside still has everything
        std::fprintf(stderr, "registry: %s is damaged (%s); kept as %s\n", path.c_str(), damage.firstError.c_str(),
                     aside.c_str());
        Problem(hive, lost + "; the others are kept, and the file as it was is saved as " + aside + ".");
      } else {
        Problem(hive, lost + "; the others are used, and the file is left as it is.");
      }
    }
    if (err) *err = TStoreError::Damaged;
    c = Cached{};  // the next read looks at the file written now
    c.root = std::shared_ptr<const TRegKeyNode>(std::move(root));
    return c.root;
  }
  c.root = std::shared_ptr<const TRegKeyNode>(std::move(root));
  c.present = true;
  c.dev = static_cast<long long>(st.st_dev);
  c.ino = static_cast<long long>(st.st_ino);
  c.size = st.st_size;
  c.mtimeNs = Ns(st.st_mtim);
  c.ctimeNs = Ns(st.st_ctim);
  return c.root;
}

std::shared_ptr<const TRegKeyNode> TRegistryFileStore::Read(HKEY hive, TStoreError* err, std::string* movedTo) {
  std::lock_guard lk(FMutex);
  return Load(hive, err, movedTo, false);
}

// Writes the hive atomically: a temporary file, flushed, renamed over the hive. FMutex and the
// file lock held.
bool TRegistryFileStore::WriteFile(HKEY hive, const TRegKeyNode& root, int& error) {
  std::string text = SerializeHive(root, HiveFileName(hive));
  std::string path = PathOf(hive);
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  error = fd < 0 ? errno : 0;
  size_t off = 0;
  while (!error && off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else off += static_cast<size_t>(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (fd >= 0) ::close(fd);
  if (!error && ::rename(tmp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(tmp.c_str());
    return false;
  }
  int dfd = ::open(FDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // the rename itself survives a crash
    ::close(dfd);
  }
  return true;
}

bool TRegistryFileStore::Modify(HKEY hive, const std::function<bool(TRegKeyNode& root)>& fn, TStoreError* err) {
  std::lock_guard lk(FMutex);
  if (err) *err = TStoreError::None;
  std::string hiveName = HiveFileName(hive);
  auto fail = [&](TStoreError kind, const std::string& why) {
    FLastWriteProblem = why;
    if (err) *err = kind;
    return false;
  };
  if (hiveName.empty()) return fail(TStoreError::NotFound, "no such hive");
  if (!MakePrivateFolders(FDir)) {
    const int e = errno;
    return fail(e == EACCES ? TStoreError::AccessDenied : TStoreError::IO,
                "Cannot create the settings folder " + FDir + ": " + std::strerror(e));
  }
  const std::string lockPath = FDir + "/." + hiveName + ".lock";
  FileLock lock(lockPath);
  if (!lock.ok()) {
    const int e = errno;
    return fail(e == EACCES || e == EROFS ? TStoreError::AccessDenied : TStoreError::IO,
                "Cannot write the settings in " + FDir + ": " + std::strerror(e));
  }
  TStoreError le;
  auto current = Load(hive, &le, nullptr, true);
  if (!current) return fail(le, "no such hive");
  if (le == TStoreError::IO || le == TStoreError::AccessDenied || le == TStoreError::TooLarge)
    return fail(le, "Cannot save the settings: " + PathOf(hive) + " could not be read, and is left as it is");
  std::unique_ptr<TRegKeyNode> copy = current->Clone();
  if (!fn(*copy)) return true;
  int e = 0;
  if (!WriteFile(hive, *copy, e))
    return fail(e == EACCES || e == EROFS ? TStoreError::AccessDenied : TStoreError::IO,
                "Cannot write " + PathOf(hive) + ": " + std::strerror(e));
  FLastWriteProblem.clear();
  Load(hive, nullptr, nullptr, true);  // refresh the cache with the new file's identity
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
