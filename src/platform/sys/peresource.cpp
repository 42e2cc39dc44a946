/*
 * Finds resources in a PE image by walking its headers, section table and resource directory, and
 * looks up values inside a version resource. Open or OpenMemory sets the byte source and runs
 * Parse, which fills the section list and the resource bounds that Ids and Read depend on. Entries
 * reads one directory level, and RvaToOffset turns an address in the loaded image into a file
 * offset. GetFileVersionInfo joins these steps for one file; VerQueryValue and VerQueryString then
 * need just the bytes it returned.
 */
#include "platform/sys/peresource.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sys/strings.h"
#include "platform/sys/utf8.h"

namespace sys {

namespace {
constexpr std::uint32_t kMaxResource = 16u << 20;  // no single resource of a program is larger
constexpr std::uint32_t kMaxEntries = 4096;        // per directory; real files have a handful

}  // namespace

// Random access to the image's bytes, so one parser serves files and buffers. Read succeeds only
// when all n bytes were delivered; after a false, dst may be partly filled.
struct TPEResources::Source {
  virtual ~Source() = default;
  virtual std::uint64_t Size() const = 0;
  virtual bool Read(std::uint64_t off, void* dst, size_t n) const = 0;
};

namespace {
struct FileSource : TPEResources::Source {
  // Mutable because the const Read moves the stream's position.
  mutable std::ifstream in;
  std::uint64_t size = 0;
  std::uint64_t Size() const override { return size; }
  bool Read(std::uint64_t off, void* dst, size_t n) const override {
    // n is compared with what is left after off, because off + n could wrap.
    if (off > size || n > size - off) return false;
    // A failed read leaves the stream's fail bit set, which would make later seeks fail as well.
    in.clear();
    in.seekg(static_cast<std::streamoff>(off));
    return in.read(static_cast<char*>(dst), static_cast<std::streamsize>(n)) && in.gcount() == static_cast<std::streamsize>(n);
  }
};

struct MemorySource : TPEResources::Source {
  std::vector<std::uint8_t> bytes;
  std::uint64_t Size() const override { return bytes.size(); }
  bool Read(std::uint64_t off, void* dst, size_t n) const override {
    if (off > bytes.size() || n > bytes.size() - off) return false;
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (n) std::memcpy(dst, bytes.data() + off, n);
    return true;
  }
};
}  // namespace

// Defined here because destroying the unique_ptr needs Source to be a complete type.
TPEResources::TPEResources() = default;
TPEResources::~TPEResources() = default;

bool TPEResources::Open(const std::string& path) {
  // Only a regular file: opening anything else (a pipe) could wait for ever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  auto src = std::make_unique<FileSource>();
  src->in.open(path, std::ios::binary);
  if (!src->in) return false;
  src->size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  // A failure before this point keeps the image opened earlier; from here on it is replaced,
  // whatever Parse returns.
  FSrc = std::move(src);
  return Parse();
}

bool TPEResources::OpenMemory(std::vector<std::uint8_t> bytes) {
  auto src = std::make_unique<MemorySource>();
  src->bytes = std::move(bytes);
  FSrc = std::move(src);
  return Parse();
}

bool TPEResources::Parse() {
  FSections.clear();
  FResRva = FResOffset = FResSize = 0;
  std::uint8_t dos[64];
  if (!FSrc->Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  std::uint32_t pe = LoadU32LE(dos + 0x3C);
  std::uint8_t hdr[24];
  // The 24 bytes are a 4-byte signature and the 20-byte COFF header, which puts the section count
  // at 6 and the optional header's size at 20.
  if (!FSrc->Read(pe, hdr, sizeof hdr) || std::memcmp(hdr, "PE\0\0", 4) != 0) return false;
  std::uint16_t nsec = LoadU16LE(hdr + 6), optSize = LoadU16LE(hdr + 20);
  if (nsec == 0 || nsec > 96) return false;
  std::vector<std::uint8_t> opt(optSize);
  if (!FSrc->Read(pe + 24ull, opt.data(), opt.size()) || optSize < 2) return false;
  std::uint16_t magic = LoadU16LE(opt.data());
  // PE32 and PE32+ differ in the width of some fields, so the directory count sits at 92 or 108.
  // Another magic gives 0 and is refused.
  size_t countOff = magic == 0x10b ? 92 : magic == 0x20b ? 108 : 0;
  if (!countOff || optSize < countOff + 4) return false;
  std::uint32_t ndirs = LoadU32LE(opt.data() + countOff);
  // Skips the 4-byte count and two 8-byte directories, as resources are the third: 92 + 4 + 16 =
  // 112 for PE32.
  size_t resDir = countOff + 4 + 2 * 8;
  if (ndirs < 3 || optSize < resDir + 8) return false;
  FResRva = LoadU32LE(opt.data() + resDir);
  FResSize = LoadU32LE(opt.data() + resDir + 4);
  if (!FResRva || !FResSize) return false;
  // The 64-bit constant keeps the sum from wrapping when pe is close to the 32-bit limit.
  std::uint64_t secOff = pe + 24ull + optSize;
  for (std::uint16_t i = 0; i < nsec; ++i) {
    std::uint8_t s[40];
    if (!FSrc->Read(secOff + i * 40ull, s, sizeof s)) return false;
    // The address at 12 comes before the memory size at 8 to match the field order of Section.
    FSections.push_back({LoadU32LE(s + 12), LoadU32LE(s + 8), LoadU32LE(s + 16), LoadU32LE(s + 20)});
  }
  std::uint64_t off;
  if (!RvaToOffset(FResRva, 16, off)) return false;
  FResOffset = static_cast<std::uint32_t>(off);
  // The directory cannot reach past the section's data in the file.
  for (const auto& s : FSections)
    if (FResRva >= s.va && FResRva - s.va < s.rawSize) FResSize = std::min(FResSize, s.rawSize - (FResRva - s.va));
  return true;
}

// The first section that holds the address decides. With va 0x3000 and rawOffset 0x1200, rva
// 0x3010 gives 0x1210, provided that all size bytes lie in the section's file data and within the
// file.
bool TPEResources::RvaToOffset(std::uint32_t rva, std::uint32_t size, std::uint64_t& off) const {
  for (const auto& s : FSections) {
    // Taking the larger size matches an address that exists only in memory to its own section,
    // where it is then refused.
    std::uint64_t extent = std::max(s.vsize, s.rawSize);
    if (rva >= s.va && rva - s.va < extent) {
      std::uint64_t within = rva - s.va;
      if (within + size > s.rawSize) return false;  // not backed by file data
      off = s.rawOffset + within;
      return off + size <= FSrc->Size();
    }
  }
  return false;
}

bool TPEResources::Entries(std::uint32_t dirOff, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) const {
  out.clear();
  std::uint8_t d[16];
  if (dirOff > FResSize || FResSize - dirOff < 16 || !FSrc->Read(FResOffset + std::uint64_t(dirOff), d, 16)) return false;
  // Named and numbered entries are counted apart but stored in one run, so the sum covers both.
  std::uint32_t n = std::uint32_t(LoadU16LE(d + 12)) + LoadU16LE(d + 14);
  // Checked before allocating: with 40 bytes left, (40 - 16) / 8 allows 3 entries at most.
  if (n > kMaxEntries || (FResSize - dirOff - 16) / 8 < n) return false;
  std::vector<std::uint8_t> e(n * 8u);
  if (!FSrc->Read(FResOffset + std::uint64_t(dirOff) + 16, e.data(), e.size())) return false;
  for (std::uint32_t i = 0; i < n; ++i) out.emplace_back(LoadU32LE(&e[i * 8]), LoadU32LE(&e[i * 8 + 4]));
  return true;
}

std::vector<std::uint32_t> TPEResources::Ids(std::uint32_t type) const {
  std::vector<std::uint32_t> ids;
  if (!FSrc || !FResSize) return ids;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> types, names;
  if (!Entries(0, types)) return ids;
  for (auto& [t, target] : types) {
    // The top bit of a target marks a subdirectory; the other 31 bits are its offset from the
    // start of the resource directory.
    if (t != type || !(target & 0x80000000u)) continue;
    if (!Entries(target & 0x7FFFFFFFu, names)) return ids;
    // The top bit of an id marks a resource that has a name and no number, so it is left out.
    for (auto& [id, sub] : names)
      if (!(id & 0x80000000u) && (sub & 0x80000000u)) ids.push_back(id);
    break;
  }
  return ids;
}

bool TPEResources::Read(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>& data) const {
  data.clear();
  if (!FSrc || !FResSize) return false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> level;
  std::uint32_t dir = 0;
  // Three levels: type, name, language; each step must go down into a subdirectory.
  for (std::uint32_t want : {type, id}) {
    if (!Entries(dir, level)) return false;
    bool found = false;
    for (auto& [key, target] : level)
      if (key == want && (target & 0x80000000u)) {
        dir = target & 0x7FFFFFFFu;  // a fixed depth of three: a looping file cannot loop us
        found = true;
        break;
      }
    if (!found) return false;
  }
  if (!Entries(dir, level) || level.empty()) return false;
  // The language the system's loader falls back on: neutral, then US English, then any English,
  // then the first listed.
  auto rank = [](std::uint32_t lang) { return lang == 0 ? 0 : lang == 0x409 ? 1 : (lang & 0x3FF) == 0x09 ? 2 : 3; };
  // Only a strictly better rank replaces the choice, so the earlier of two equals wins: 0x407,
  // 0x809, 0xC09 have ranks 3, 2, 2 and give 0x809.
  std::uint32_t leaf = level.front().second;
  int best = rank(level.front().first);
  for (auto& [lang, target] : level)
    if (rank(lang) < best) best = rank(lang), leaf = target;
  // Below the language level there must be a data entry, not another directory.
  if (leaf & 0x80000000u) return false;
  std::uint8_t entry[16];
  if (leaf > FResSize || FResSize - leaf < 16 || !FSrc->Read(FResOffset + std::uint64_t(leaf), entry, 16)) return false;
  // The entry gives an address in the loaded image, not an offset in the directory, so it needs
  // RvaToOffset.
  std::uint32_t rva = LoadU32LE(entry), size = LoadU32LE(entry + 4);
  if (size == 0 || size > kMaxResource) return false;
  std::uint64_t off;
  if (!RvaToOffset(rva, size, off)) return false;
  data.resize(size);
  if (!FSrc->Read(off, data.data(), size)) {
    data.clear();
    return false;
  }
  return true;
}

// ---- version information ----

namespace {
// One node of the version tree: a 6-byte header, a UTF-16 key, a value and child blocks. Offsets
// count from the start of the whole resource, and so does the alignment.
struct Block {
  size_t end = 0;  // one past the block
  std::string key;
  size_t valueOff = 0, valueLen = 0;  // bytes
  bool text = false;
  size_t childrenOff = 0;
};

size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// limit is the end of the enclosing block, so a child cannot reach past its parent. A header or
// key that does not fit fails; a value that is too long is cut at the block's end.
bool ParseBlock(const std::vector<std::uint8_t>& d, size_t off, size_t limit, Block& b) {
  if (off + 6 > limit) return false;
  std::uint16_t len = LoadU16LE(&d[off]), vlen = LoadU16LE(&d[off + 2]), type = LoadU16LE(&d[off + 4]);
  if (len < 6 || off + len > limit) return false;
  b.end = off + len;
  b.text = type == 1;
  b.key.clear();
  size_t p = off + 6;
  for (;; p += 2) {
    if (p + 2 > b.end) return false;
    std::uint16_t c = LoadU16LE(&d[p]);
    if (c == 0) break;
    b.key += c < 0x80 ? static_cast<char>(c) : '?';
  }
  b.valueOff = Align4(p + 2);
  // Text values give their length in 16-bit units, others in bytes: a vlen of 6 means 12 bytes or
  // 6.
  size_t bytes = b.text ? size_t(vlen) * 2 : vlen;
  // Padding after the key can step over the end of a block without a value; pulling it back keeps
  // the subtraction below from wrapping.
  if (b.valueOff > b.end) b.valueOff = b.end;
  b.valueLen = std::min(bytes, b.end - b.valueOff);
  b.childrenOff = Align4(b.valueOff + b.valueLen);
  return true;
}

}  // namespace

// Reads the whole resource to learn its size, so it costs as much as GetFileVersionInfo.
std::uint32_t GetFileVersionInfoSize(const std::string& file) {
  std::vector<std::uint8_t> data;
  return GetFileVersionInfo(file, data) ? static_cast<std::uint32_t>(data.size()) : 0;
}

bool GetFileVersionInfo(const std::string& file, std::vector<std::uint8_t>& data) {
  data.clear();
  TPEResources res;
  if (!res.Open(file)) return false;
  // A version resource that cannot be read is passed over for the next one.
  for (std::uint32_t id : res.Ids(RT_VERSION))
    if (res.Read(RT_VERSION, id, data)) return true;
  return false;
}

// Goes down one level of blocks for each part of the path; an empty path or a lone backslash gives
// the root block's value. A block that is found but has an empty value also returns false.
bool VerQueryValue(const std::vector<std::uint8_t>& block, const std::string& subBlock,
                   std::vector<std::uint8_t>& value) {
  value.clear();
  Block b;
  if (!ParseBlock(block, 0, block.size(), b)) return false;
  size_t i = 0;
  while (i < subBlock.size()) {
    while (i < subBlock.size() && subBlock[i] == '\\') ++i;
    if (i >= subBlock.size()) break;
    size_t e = subBlock.find('\\', i);
    if (e == std::string::npos) e = subBlock.size();
    std::string want = subBlock.substr(i, e - i);
    i = e;
    bool found = false;
    for (size_t pos = b.childrenOff; pos < b.end;) {
      Block c;
      if (!ParseBlock(block, pos, b.end, c)) return false;
      if (SameTextAscii(c.key, want)) {
        // The child becomes the parent in which the next part of the path is looked for.
        b = c;
        found = true;
        break;
      }
      pos = Align4(c.end);  // blocks are at least 6 bytes long, so this moves forward
    }
    if (!found) return false;
  }
  value.assign(block.begin() + static_cast<long>(b.valueOff), block.begin() + static_cast<long>(b.valueOff + b.valueLen));
  return !value.empty();
}

bool VerQueryString(const std::vector<std::uint8_t>& block, const std::string& subBlock, std::string& text) {
  text.clear();
  std::vector<std::uint8_t> v;
  if (!VerQueryValue(block, subBlock, v)) return false;
  // UTF-16LE up to the terminating zero, as UTF-8.
  for (size_t k = 0; k + 1 < v.size(); k += 2) {
    std::uint32_t c = LoadU16LE(&v[k]);
    if (c == 0) break;
    // A high surrogate joins with the low one after it: 0xD83D and 0xDE00 give 0x1F600. One
    // without its partner becomes U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && k + 3 < v.size()) {
      std::uint32_t lo = LoadU16LE(&v[k + 2]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        k += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(text, c);
  }
  return true;
}

}  // namespace sys
