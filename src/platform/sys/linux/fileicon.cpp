/*
 * Turns a file, or an icon named by a desktop entry, into PNG bytes. AssociatedIconPng drives the
 * chain: icon resources inside the file, then the file read as an image, then the icon of a
 * desktop entry that starts it, looked up in the icon themes. The image readers end in PNG data
 * that was decoded once as a check or in a surface written out by cairo. The theme lookup goes
 * from the current theme's name to its index.theme, its folders and its parents. Parsed themes and
 * the display's theme name are kept between calls, each behind its own mutex.
 */
#include "platform/sys/fileicon.h"

#include <cairo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/gfx/cairo/svglib.h"
#include "platform/sys/linux/desktop_settings.h"
#include "platform/sys/peresource.h"
#include "platform/sys/strings.h"

namespace sys {

namespace {
namespace fs = std::filesystem;
constexpr int kMaxSide = 1024;                   // icons are small; anything larger is refused
constexpr std::uintmax_t kMaxFile = 16u << 20;  // image and icon files read whole
constexpr std::uintmax_t kMaxSvgFile = 2u << 20;  // far above any real icon's drawing
constexpr int kSvgSide = 96;


// Reads the file whole into out. A file over kMaxFile is refused before memory is taken for it,
// and one that shrinks between the size check and the read gives a short read and so false.
bool ReadFile(const std::string& path, TBytes& out) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFile) return false;
  std::ifstream in(path, std::ios::binary);
  out.resize(size);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)));
}

// Encodes the surface into memory: cairo hands over the PNG in pieces, and the callback appends
// them to the vector passed as closure. What png held before is dropped first.
bool SurfaceToPng(cairo_surface_t* s, TBytes& png) {
  png.clear();
  cairo_status_t st = cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int len) -> cairo_status_t {
        auto* v = static_cast<TBytes*>(closure);
        v->insert(v->end(), data, data + len);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  return st == CAIRO_STATUS_SUCCESS && !png.empty();
}

// The 24 bytes asked for cover the 8-byte signature, the first chunk's length and type, and the
// width and height, so ValidPng can read bytes 16 to 23 without a further check.
bool IsPng(const TBytes& b) { return b.size() >= 24 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

// Checks a PNG's stated size before anything decodes it, then decodes it to prove it whole.
bool ValidPng(const TBytes& b) {
  if (!IsPng(b)) return false;
  // PNG stores its numbers high byte first: the bytes 0, 0, 1, 0 give 256. The limit is tested on
  // these before cairo allocates a surface for them.
  std::uint32_t w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  std::uint32_t h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
  struct Cursor {
    const TBytes* b;
    size_t pos = 0;
  } cur{&b};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int len) -> cairo_status_t {
        auto* c = static_cast<Cursor*>(closure);
        // cairo asks for exact amounts, so a request past the end of the data is an error and a
        // truncated file fails here. pos stays at or below the size, which keeps the subtraction
        // from wrapping.
        if (c->b->size() - c->pos < len) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, c->b->data() + c->pos, len);
        c->pos += len;
        return CAIRO_STATUS_SUCCESS;
      },
      &cur);
  bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// A BMP icon image: BITMAPINFOHEADER, palette, colour rows bottom-up, then the 1-bit mask.
bool BmpIconToPng(const TBytes& b, TBytes& png) {
  if (b.size() < 40) return false;
  std::uint32_t hsize = LoadU32LE(&b[0]);
  // The height field counts the colour rows and the mask rows together, so a 32 by 32 icon states
  // 64. That is why an odd value is refused and h is half of it.
  auto w = static_cast<std::int32_t>(LoadU32LE(&b[4])), h2 = static_cast<std::int32_t>(LoadU32LE(&b[8]));
  std::uint16_t bpp = LoadU16LE(&b[14]);
  std::uint32_t compression = LoadU32LE(&b[16]), used = LoadU32LE(&b[32]);
  if (hsize < 40 || hsize > b.size() || compression != 0) return false;
  if (w <= 0 || w > kMaxSide || h2 <= 0 || h2 % 2 || h2 / 2 > kMaxSide) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  int h = h2 / 2;
  // A palette exists at 8 bits or fewer. A stated count of zero, or one above what the depth can
  // index, means the full palette: at 8 bits, 0 gives 256 entries (1024 bytes), while 16 gives 16
  // entries (64 bytes).
  size_t colors = bpp <= 8 ? (used && used <= (1u << bpp) ? used : (1u << bpp)) : 0;
  size_t pal = hsize, xorOff = pal + colors * 4;
  // Rows are padded to whole 4-byte units. A 33 pixel row at 4 bits has 132 bits, (132 + 31) / 32
  // = 5 units, so 20 bytes; its mask row has 33 bits and takes 8 bytes.
  size_t xorStride = ((size_t(w) * bpp + 31) / 32) * 4, andStride = ((size_t(w) + 31) / 32) * 4;
  size_t andOff = xorOff + xorStride * size_t(h);
  // Comparing with what remains after xorOff, once xorOff is known to lie inside the data, avoids
  // a wrapped subtraction. The row reads below rely on this check.
  if (xorOff > b.size() || xorStride * size_t(h) > b.size() - xorOff) return false;
  // A missing or cut-off mask does not fail the image; the pixels that would have asked it become
  // opaque.
  bool haveMask = andOff <= b.size() && andStride * size_t(h) <= b.size() - andOff;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  // cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards, or
  // it may work from stale contents.
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  int dstride = cairo_image_surface_get_stride(s);
  // Set once a 32-bit pixel has a non-zero alpha byte. If it stays false the alpha bytes carry no
  // information, and taking them literally would make the whole icon invisible; the mask decides
  // instead.
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom-up, so output row 0 comes from stored row h - 1.
    const std::uint8_t* row = &b[xorOff + xorStride * size_t(h - 1 - y)];
    auto* out = reinterpret_cast<std::uint32_t*>(dst + y * dstride);
    for (int x = 0; x < w; ++x) {
      std::uint32_t r, g, bl, a = 255;
      if (bpp == 32) {
        bl = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2], a = row[x * 4 + 3];
        if (a) anyAlpha = true;
      } else if (bpp == 24) {
        bl = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
      } else {
        size_t bit = size_t(x) * bpp;
        // Pixels are packed from the high bits down. At 4 bits, pixel 0 shifts by 8 - 4 - 0 = 4
        // and gets the high half of the byte, pixel 1 shifts by 8 - 4 - 4 = 0 and gets the low
        // half.
        unsigned idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // With a shortened palette a pixel can index past its end; such pixels take entry 0, which
        // keeps the read inside the palette.
        if (idx >= colors) idx = 0;
        const std::uint8_t* c = &b[pal + idx * 4];
        bl = c[0], g = c[1], r = c[2];
      }
      out[x] = (a << 24) | (r << 16) | (g << 8) | bl;
    }
  }
  // Without alpha in the colours, the mask says which pixels are transparent.
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(dst + y * dstride);
    const std::uint8_t* mrow = haveMask ? &b[andOff + andStride * size_t(h - 1 - y)] : nullptr;
    for (int x = 0; x < w; ++x) {
      std::uint32_t px = out[x];
      std::uint32_t a = px >> 24;
      // A set mask bit means transparent. The highest bit of a mask byte is its leftmost pixel.
      if (bpp != 32 || !anyAlpha) a = (mrow && ((mrow[x / 8] >> (7 - x % 8)) & 1)) ? 0 : 255;
      // cairo's ARGB32 wants colours already multiplied by alpha. The 127 rounds to nearest: 200
      // at alpha 128 gives (25600 + 127) / 255 = 100, and at alpha 255 a colour comes out
      // unchanged.
      auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      out[x] = (a << 24) | (mul((px >> 16) & 255) << 16) | (mul((px >> 8) & 255) << 8) | mul(px & 255);
    }
  }
  cairo_surface_mark_dirty(s);
  bool ok = SurfaceToPng(s, png);
  cairo_surface_destroy(s);
  return ok;
}

// Picks the best of an icon directory's entries: the largest, then the deepest colours.
struct IconEntry {
  int side = 0, bpp = 0;
  // In an .ico file this is the image's byte offset; in a program's group resource it is the id of
  // the RT_ICON resource holding the image.
  std::uint32_t idOrOffset = 0, size = 0;
};
// Returns the index of the preferred entry, or -1 for an empty list. Among equals the earlier
// entry stays, since only a strictly better one replaces it.
int BestEntry(const std::vector<IconEntry>& e) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(e.size()); ++i)
    if (best < 0 || e[i].side > e[best].side || (e[i].side == e[best].side && e[i].bpp > e[best].bpp)) best = i;
  return best;
}

// An icon directory's entries; beyond kMaxIconEntries (more sizes than any real icon has) they are
// not looked at, so that a crafted directory of thousands cannot make work without end.
constexpr size_t kMaxIconEntries = 64;

// Reads both forms of the directory: 16-byte entries in an .ico file, 14-byte ones in a group
// resource. They agree up to byte 12, where the file has a 4-byte offset and the resource a 2-byte
// id. A wrong header gives an empty list.
std::vector<IconEntry> ParseIconDir(const TBytes& b, size_t entrySize) {
  std::vector<IconEntry> out;
  if (b.size() < 6 || LoadU16LE(&b[0]) != 0 || LoadU16LE(&b[2]) != 1) return out;
  size_t n = LoadU16LE(&b[4]);
  // The stated entries must fit in the data or none are taken: 3 entries of 16 bytes need 6 + 48 =
  // 54 bytes.
  if ((b.size() - 6) / entrySize < n) return out;
  for (size_t i = 0; i < std::min(n, kMaxIconEntries); ++i) {
    const std::uint8_t* e = &b[6 + i * entrySize];
    IconEntry ie;
    // The width is one byte, so 256 cannot be written and is stored as 0.
    ie.side = e[0] ? e[0] : 256;
    ie.bpp = LoadU16LE(e + 6);
    ie.size = LoadU32LE(e + 8);
    ie.idOrOffset = entrySize == 14 ? LoadU16LE(e + 12) : LoadU32LE(e + 12);
    out.push_back(ie);
  }
  return out;
}

// An index of zero or more is a position in the list of icon groups; a negative one names a group
// by its id, so -5 asks for group 5.
bool PeIconToPng(const std::string& file, int index, TBytes& png) {
  TPEResources res;
  if (!res.Open(file)) return false;
  std::vector<std::uint32_t> groups = res.Ids(RT_GROUP_ICON);
  std::uint32_t groupId;
  if (index >= 0) {
    if (static_cast<size_t>(index) >= groups.size()) return false;
    groupId = groups[static_cast<size_t>(index)];
  } else {
    // Widened before negating because the lowest int has no positive counterpart in an int.
    groupId = static_cast<std::uint32_t>(-static_cast<long long>(index));
  }
  TBytes dir;
  if (!res.Read(RT_GROUP_ICON, groupId, dir)) return false;
  auto entries = ParseIconDir(dir, 14);
  // The best image first; a broken one makes room for the next best.
  while (!entries.empty()) {
    int best = BestEntry(entries);
    TBytes image;
    if (res.Read(RT_ICON, entries[best].idOrOffset, image) && IconImageToPng(image, png)) return true;
    entries.erase(entries.begin() + best);
  }
  return false;
}

// Fails when the file is too large, when Rsvg() yields no library, or when parsing or drawing
// fails, so callers must cope with SVG icons giving nothing. The file goes to librsvg by path and
// is not passed through ReadFile.
bool SvgToPng(const std::string& path, TBytes& png) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxSvgFile) return false;
  const gfx::cairo::TRsvg* rsvg = gfx::cairo::Rsvg();
  if (!rsvg) return false;
  GError* err = nullptr;
  RsvgHandle* h = rsvg->NewFromFile(path.c_str(), &err);
  if (!h) {
    g_clear_error(&err);
    return false;
  }
  // Drawn at about the size it is shown: filters cost with the pixels drawn, and an icon full of
  // them took seconds at 256.
  const int side = kSvgSide;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(s);
  RsvgRectangle vp{0, 0, side, side};
  bool ok = rsvg->RenderDocument(h, cr, &vp, &err);
  g_clear_error(&err);
  // The drawing context is released before the surface is encoded; the surface lives on through
  // its own reference until it is destroyed below.
  cairo_destroy(cr);
  if (ok) ok = SurfaceToPng(s, png);
  cairo_surface_destroy(s);
  g_object_unref(h);
  return ok;
}


// The user's data folder comes first, then the system ones in their listed order, so lookups that
// stop at the first hit prefer the user's files. Relative and empty entries in XDG_DATA_DIRS are
// dropped.
std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home == '/') dirs.push_back(home);
  else if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.local/share");
  std::string list = std::getenv("XDG_DATA_DIRS") && *std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS")
                                                                                   : "/usr/local/share:/usr/share";
  std::stringstream ss(list);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty() && d[0] == '/') dirs.push_back(d);
  return dirs;
}

// The absolute path with symbolic links resolved, or empty when the path cannot be resolved, as
// for a missing file.
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// The program an Exec line starts: its first word, past "env" and VAR=value words.
std::string ExecProgram(const std::string& exec) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false;
  for (char c : exec) {
    // Quotes are removed but keep spaces inside a word. From: env LANG=C "/opt/My App/run" %U the
    // words are env, LANG=C, /opt/My App/run and %U, and the third is the answer.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (!w.empty()) words.push_back(w), w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  for (const auto& word : words) {
    if (word == "env" || word.find('=') != std::string::npos) continue;
    return word;
  }
  return "";
}

// Finds a bare program name along PATH; a name with a slash is returned as it is, unchecked. Empty
// means no folder holds an executable of that name.
std::string Which(const std::string& prog) {
  if (prog.find('/') != std::string::npos) return prog;
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string d; std::getline(ss, d, ':');) {
    std::string full = d + "/" + prog;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}
}  // namespace

// An icon's image is either a complete PNG, passed on byte for byte once it proves valid, or else
// it is taken for the headerless bitmap form.
bool IconImageToPng(const TBytes& image, TBytes& png) {
  if (IsPng(image)) {
    if (!ValidPng(image)) return false;
    png = image;
    return true;
  }
  return BmpIconToPng(image, png);
}

bool IconFileToPng(const TBytes& icoFile, TBytes& png) {
  auto entries = ParseIconDir(icoFile, 16);
  while (!entries.empty()) {
    int best = BestEntry(entries);
    const IconEntry& e = entries[best];
    // The offset is tested first so that the subtraction for the remaining length cannot wrap. An
    // entry pointing outside the file is dropped like a broken image, and the next best is tried.
    if (e.idOrOffset <= icoFile.size() && e.size <= icoFile.size() - e.idOrOffset && e.size > 0) {
      TBytes image(icoFile.begin() + e.idOrOffset, icoFile.begin() + e.idOrOffset + e.size);
      if (IconImageToPng(image, png)) return true;
    }
    entries.erase(entries.begin() + best);
  }
  return false;
}

// SVG is chosen by extension, PNG by content whatever the file is called, and .ico by extension
// after the PNG test. Other formats give false.
bool ImageFileToPng(const std::string& path, TBytes& png) {
  std::string ext = LowerAscii(fs::path(path).extension().string());
  if (ext == ".svg" || ext == ".svgz") return SvgToPng(path, png);
  TBytes data;
  if (!ReadFile(path, data)) return false;
  if (IsPng(data)) {
    if (!ValidPng(data)) return false;
    png = std::move(data);
    return true;
  }
  if (ext == ".ico") return IconFileToPng(data, png);
  return false;
}

namespace {

// ---- key files (index.theme, desktop entries, KDE's settings) ----------------------------------

using TKeyFile = std::map<std::string, std::map<std::string, std::string>>;

bool Readable(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

// The groups and keys of a freedesktop key file. The files may come from anyone: reading stops
// after 20000 lines or 4 MiB, and longer lines than 64 KiB are passed over.
TKeyFile ReadKeyFile(const std::string& path) {
  TKeyFile groups;
  std::ifstream in(path);
  std::string line, group;
  std::size_t bytes = 0;
  for (int n = 0; n < 20000 && bytes < (4u << 20) && std::getline(in, line); ++n) {
    bytes += line.size() + 1;
    if (line.size() > (64u << 10)) continue;
    std::string_view l = TrimAscii(line);
    if (l.empty() || l[0] == '#') continue;
    if (l.front() == '[' && l.back() == ']') {
      group = std::string(l.substr(1, l.size() - 2));
      continue;
    }
    const size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    // A repeated key takes its last value, and a group that appears twice is merged. Keys before
    // the first header land in a group with an empty name.
    groups[group][std::string(TrimAscii(l.substr(0, eq)))] = std::string(TrimAscii(l.substr(eq + 1)));
  }
  return groups;
}

// A missing group, a missing key and an empty value all read as empty, so callers cannot tell them
// apart.
std::string KeyOf(const TKeyFile& f, const std::string& group, const std::string& key) {
  auto g = f.find(group);
  if (g == f.end()) return "";
  auto k = g->second.find(key);
  return k == g->second.end() ? "" : k->second;
}

// ---- the freedesktop icon theme rules -----------------------------------------------------------

struct TIconDir {
  // Relative to the theme's folder, and also the name of the group in index.theme that describes
  // it.
  std::string path;
  enum { Fixed, Scalable, Threshold } type = Threshold;
  int size = 0, scale = 1, minSize = 0, maxSize = 0, threshold = 2;
};

struct TIconTheme {
  bool found = false;  // an index.theme was read
  std::string dirName;
  std::vector<TIconDir> dirs;
  std::vector<std::string> inherits;
};

// The folders that may hold themes, in order of preference: the user's .icons first, then icons
// under each data folder.
std::vector<std::string> IconBaseDirs() {
  std::vector<std::string> out;
  if (const char* h = std::getenv("HOME"); h && *h == '/') out.push_back(std::string(h) + "/.icons");
  for (const std::string& d : DataDirs()) out.push_back(d + "/icons");
  return out;
}

// A comma-separated list; names (of themes) may not hold a slash, folders may not climb.
std::vector<std::string> SplitList(const std::string& v, bool names) {
  std::vector<std::string> out;
  std::stringstream ss(v);
  for (std::string item; std::getline(ss, item, ',');) {
    item = std::string(TrimAscii(item));
    // These items become parts of file paths, so whatever contains two dots in a row or starts
    // with a slash is dropped to keep lookups below the theme folders.
    if (item.empty() || item.find("..") != std::string::npos || item[0] == '/') continue;
    if (names && item.find('/') != std::string::npos) continue;
    out.push_back(item);
  }
  return out;
}

// index.theme: the theme's directories with their sizes, and the themes it inherits from. Read
// from the first base folder that has it; a hostile file gives at most its first lines.
TIconTheme ReadTheme(const std::string& name, const std::vector<std::string>& bases) {
  TIconTheme t;
  t.dirName = name;
  for (const std::string& base : bases) {
    const std::string path = base + "/" + name + "/index.theme";
    if (!Readable(path)) continue;
    const TKeyFile groups = ReadKeyFile(path);
    t.found = true;
    t.inherits = SplitList(KeyOf(groups, "Icon Theme", "Inherits"), true);
    std::vector<std::string> dirs = SplitList(KeyOf(groups, "Icon Theme", "Directories"), false);
    for (const std::string& d : SplitList(KeyOf(groups, "Icon Theme", "ScaledDirectories"), false)) dirs.push_back(d);
    auto num = [](const std::map<std::string, std::string>& g, const char* key, int def) {
      auto it = g.find(key);
      if (it == g.end()) return def;
      const int v = std::atoi(it->second.c_str());
      // A value that is not a number, or lies outside 1 to 4096, counts as absent. This also keeps
      // the later products of size and scale far from overflowing an int.
      return v > 0 && v <= 4096 ? v : def;
    };
    for (const std::string& d : dirs) {
      if (t.dirs.size() >= 1000) continue;
      auto git = groups.find(d);
      if (git == groups.end()) continue;
      const auto& g = git->second;
      TIconDir dir;
      dir.path = d;
      dir.size = num(g, "Size", 0);
      // A listed folder without a usable Size cannot be matched and is left out.
      if (dir.size == 0) continue;
      dir.scale = num(g, "Scale", 1);
      dir.minSize = num(g, "MinSize", dir.size);
      dir.maxSize = num(g, "MaxSize", dir.size);
      dir.threshold = num(g, "Threshold", 2);
      auto type = g.find("Type");
      if (type != g.end() && type->second == "Fixed") dir.type = TIconDir::Fixed;
      else if (type != g.end() && type->second == "Scalable") dir.type = TIconDir::Scalable;
      t.dirs.push_back(dir);
    }
    break;
  }
  return t;
}

// Whether the folder serves this size as it stands. The scale must be equal, and a Threshold
// folder of size 48 with threshold 2 takes 46 to 50.
bool DirMatchesSize(const TIconDir& d, int size, int scale) {
  if (d.scale != scale) return false;
  switch (d.type) {
    case TIconDir::Fixed: return d.size == size;
    case TIconDir::Scalable: return d.minSize <= size && size <= d.maxSize;
    case TIconDir::Threshold: return d.size - d.threshold <= size && size <= d.size + d.threshold;
  }
  return false;
}

int DirSizeDistance(const TIconDir& d, int size, int scale) {
  // Distances are in real pixels, size times scale. A Fixed folder of 24 at scale 2 is therefore 0
  // away from a request for 48 at scale 1, although DirMatchesSize refuses it; a Scalable folder
  // up to 256 is 44 away from 300.
  const int want = size * scale;
  switch (d.type) {
    case TIconDir::Fixed: return std::abs(d.size * d.scale - want);
    case TIconDir::Scalable:
      if (want < d.minSize * d.scale) return d.minSize * d.scale - want;
      if (want > d.maxSize * d.scale) return want - d.maxSize * d.scale;
      return 0;
    case TIconDir::Threshold:
      if (want < (d.size - d.threshold) * d.scale) return d.minSize * d.scale - want;
      if (want > (d.size + d.threshold) * d.scale) return want - d.maxSize * d.scale;
      return 0;
  }
  return INT_MAX;
}

// The themes read so far, by name and the folders they were read from (the icon loaders ask
// from several threads).
std::mutex gThemesMutex;
std::map<std::string, std::shared_ptr<const TIconTheme>> gThemes;

std::shared_ptr<const TIconTheme> Theme(const std::string& name, const std::vector<std::string>& bases) {
  std::string key = name;
  // The base folders are part of the key because they come from the environment, and the same name
  // can mean another theme under other folders.
  for (const auto& b : bases) key += "\n" + b;
  // Held while the theme is read as well, so two threads asking for the same theme do not both
  // parse it. Themes without an index.theme are kept too.
  std::lock_guard lk(gThemesMutex);
  auto it = gThemes.find(key);
  if (it != gThemes.end()) return it->second;
  auto t = std::make_shared<const TIconTheme>(ReadTheme(name, bases));
  // Keeps the cache from growing without limit. Callers still using a dropped theme are
  // unaffected, as they share its ownership.
  if (gThemes.size() > 64) gThemes.clear();
  gThemes.emplace(key, t);
  return t;
}

// An exact size in this theme, else the closest it has.
std::string LookupIcon(const std::string& icon, int size, int scale, const TIconTheme& t,
                       const std::vector<std::string>& bases) {
  std::string closest;
  int best = INT_MAX;
  for (const TIconDir& d : t.dirs)
    for (const std::string& base : bases)
      for (const char* ext : {".png", ".svg"}) {
        const std::string p = base + "/" + t.dirName + "/" + d.path + "/" + icon + ext;
        if (!Readable(p)) continue;
        // An exact match ends the search, so the order counts: the theme's folders as listed, then
        // the base folders, then .png before .svg.
        if (DirMatchesSize(d, size, scale)) return p;
        const int dist = DirSizeDistance(d, size, scale);
        // On a tie the earlier candidate stays: with Fixed folders of 32 and 64 and 48 wanted,
        // both are 16 away and the one listed first wins.
        if (dist < best) {
          best = dist;
          closest = p;
        }
      }
  return closest;
}

// A theme folder without an index.theme: its tree, larger raster sizes up to 256 first, scalable
// best.
std::string ScanThemeTree(const std::string& icon, const std::string& theme, const std::vector<std::string>& bases) {
  std::string best;
  int bestScore = -1;
  for (const std::string& base : bases) {
    const fs::path dir = fs::path(base) / theme;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec || it.depth() > 3) break;
      const fs::path& p = it->path();
      const std::string stem = p.stem().string(), ext = p.extension().string();
      if (stem != icon || (ext != ".png" && ext != ".svg")) continue;
      // For 48x48/apps/name.png this is 48x48, which atoi reads as 48; a folder name that does not
      // start with a number gives 0. An .svg scores 300, above the 256 at which raster sizes are
      // capped.
      const std::string sizeDir = p.parent_path().parent_path().filename().string();
      const int score = ext == ".svg" ? 300 : std::min(256, std::atoi(sizeDir.c_str()));
      if (score > bestScore) {
        bestScore = score;
        best = p.string();
      }
    }
    if (!best.empty()) return best;
  }
  return best;
}

// Searches the theme, then its parents depth first. visited is shared by the whole lookup, so
// themes that inherit from one another in a circle end the recursion, and a theme reached twice is
// searched once.
std::string FindInTheme(const std::string& icon, int size, int scale, const std::string& theme,
                        const std::vector<std::string>& bases, std::vector<std::string>& visited) {
  if (visited.size() > 32 || std::find(visited.begin(), visited.end(), theme) != visited.end()) return "";
  visited.push_back(theme);
  auto t = Theme(theme, bases);
  if (!t->found) return ScanThemeTree(icon, theme, bases);
  if (std::string p = LookupIcon(icon, size, scale, *t, bases); !p.empty()) return p;
  for (const std::string& parent : t->inherits)
    if (std::string p = FindInTheme(icon, size, scale, parent, bases, visited); !p.empty()) return p;
  return "";
}

}  // namespace

namespace {
std::mutex gDisplayThemeMutex;
std::function<std::string()> gDisplayThemeSource;
std::optional<std::string> gDisplayTheme;

std::string DisplayIconTheme() {
  std::lock_guard lk(gDisplayThemeMutex);
  if (!gDisplayThemeSource) return "";  // no display (yet): asked again later
  // Asked once and then kept, even if the answer is empty. The source runs with the mutex held, so
  // it must not call back into DisplayIconTheme or SetDisplayIconThemeSource.
  if (!gDisplayTheme) gDisplayTheme = gDisplayThemeSource();
  return *gDisplayTheme;
}
}  // namespace

void SetDisplayIconThemeSource(std::function<std::string()> Source) {
  std::lock_guard lk(gDisplayThemeMutex);
  gDisplayThemeSource = std::move(Source);
  // Forgets the old source's answer so the next lookup asks the new one.
  gDisplayTheme.reset();
}

// The first usable name wins: the environment variable, the display's source, the desktop portal,
// GNOME's setting, then KDE's kdeglobals. Empty means no theme is set, which FindThemeIcon treats
// as a case of its own.
std::string CurrentIconTheme() {
  // The name is joined into folder paths, hence no slash and no parent folder.
  auto valid = [](const std::string& t) { return !t.empty() && t.size() < 256 && t.find('/') == std::string::npos && t != ".."; };
  if (const char* env = std::getenv("MIXER_ICON_THEME"); env && valid(env)) return env;
  if (std::string t = DisplayIconTheme(); valid(t)) return t;
  if (auto s = InstalledDesktopSettings())
    if (auto t = s->IconTheme(); t && valid(*t)) return *t;
  if (std::string t = GnomeDesktopSetting("org.gnome.desktop.interface", "icon-theme"); valid(t)) return t;
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::string config = cfg && *cfg == '/' ? cfg : (home ? std::string(home) + "/.config" : "");
  if (!config.empty()) {
    std::string kde = KeyOf(ReadKeyFile(config + "/kdeglobals"), "Icons", "Theme");
    if (valid(kde)) return kde;
  }
  return "";
}

// Returns the path of a readable icon file, or empty. An absolute path, which a desktop entry's
// Icon may be, skips the themes and is only checked for being readable.
std::string FindThemeIcon(const std::string& name, int size, int scale) {
  if (name.empty() || name.size() > 255) return "";
  if (name[0] == '/') return access(name.c_str(), R_OK) == 0 ? name : "";
  if (name.find('/') != std::string::npos || name == "." || name == "..") return "";  // a name, not a path
  size = std::clamp(size, 1, 1024);
  scale = std::clamp(scale, 1, 8);
  const std::vector<std::string> bases = IconBaseDirs();
  std::vector<std::string> visited;
  const std::string current = CurrentIconTheme();
  // The user's theme and those it inherits, then hicolor (every theme's last resort); without a
  // theme set, the desktop's usual default as well.
  std::vector<std::string> order;
  if (!current.empty()) order.push_back(current);
  // If the current theme already inherits hicolor, it was searched in that pass, and visited makes
  // this second turn return at once.
  order.push_back("hicolor");
  if (current.empty()) order.push_back("Adwaita");
  for (const std::string& theme : order)
    if (std::string p = FindInTheme(name, size, scale, theme, bases, visited); !p.empty()) return p;
  // The last resort is the unthemed pixmaps folder, where size and scale play no part.
  for (const char* ext : {".png", ".svg"}) {
    std::string p = "/usr/share/pixmaps/" + name + ext;
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  return "";
}

namespace {
// What the program cares for in a desktop entry.
struct TEntryFile {
  std::string name, icon;
  std::vector<std::string> programs;  // of its Exec and TryExec
  bool hidden = false;
};

TEntryFile ReadEntry(const fs::path& p) {
  const TKeyFile f = ReadKeyFile(p.string());
  TEntryFile e;
  e.name = KeyOf(f, "Desktop Entry", "Name");
  e.icon = KeyOf(f, "Desktop Entry", "Icon");
  for (const char* key : {"Exec", "TryExec"})
    if (std::string v = KeyOf(f, "Desktop Entry", key); !v.empty()) e.programs.push_back(ExecProgram(v));
  e.hidden = KeyOf(f, "Desktop Entry", "Hidden") == "true";
  return e;
}
}  // namespace

// Returns the Icon value of the first desktop entry that starts this executable, which may be a
// theme name or a path. Links are resolved on both sides, so an entry naming a link in /usr/bin
// matches the program it leads to.
std::string DesktopEntryIcon(const std::string& executable) {
  std::string want = RealPath(executable);
  if (want.empty()) return "";
  std::string wantBase = fs::path(want).filename().string();
  for (const std::string& base : DataDirs()) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(fs::path(base) / "applications", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      const TEntryFile e = ReadEntry(it->path());
      const std::string& icon = e.icon;
      if (icon.empty()) continue;
      for (const auto& prog : e.programs) {
        if (prog.empty()) continue;
        std::string resolved = RealPath(Which(prog));
        // Equal file names are enough, so a copy of a program in another folder still finds its
        // icon. An unresolved program is kept from the name comparison.
        if (resolved == want || (!resolved.empty() && fs::path(resolved).filename() == wantBase)) return icon;
      }
    }
  }
  return "";
}


// Looks for the entry by its id first, then by command name. The result's third field is empty for
// a match by id and holds the matching command otherwise; with no match the result is empty.
TDesktopEntry FindDesktopEntry(const std::string& appId, const std::vector<std::string>& commands) {
  // The id becomes a file name, so one with a slash or a leading dot is not tried and the commands
  // decide.
  const bool idOk = !appId.empty() && appId.size() < 256 && appId.find('/') == std::string::npos && appId[0] != '.';
  std::vector<std::string> wanted;
  for (const std::string& c : commands)
    if (!c.empty() && c.size() < 256 && c.find('/') == std::string::npos) wanted.push_back(c);
  if (idOk)
    for (const std::string& base : DataDirs()) {
      const fs::path p = fs::path(base) / "applications" / (appId + ".desktop");
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
      TEntryFile e = ReadEntry(p);
      if (!e.hidden) return {e.name, e.icon, ""};
      // Stops at the first folder that has the id, so a hidden entry of the user's also covers a
      // system one further down the list. The commands are still tried.
      break;  // hidden: the user removed it
    }
  if (wanted.empty()) return {};
  std::vector<TEntryFile> entries;
  for (const std::string& base : DataDirs()) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::directory_iterator(fs::path(base) / "applications", ec);
         !ec && it != fs::directory_iterator() && files.size() < 5000; it.increment(ec))
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    // Directory order is not defined, so the files are sorted within each folder; the folders keep
    // their own order, the user's first.
    std::sort(files.begin(), files.end());  // the same answer on every machine
    for (const fs::path& p : files)
      if (TEntryFile e = ReadEntry(p); !e.hidden) entries.push_back(std::move(e));
  }
  // The order of the commands outweighs that of the entries: the first command that any entry
  // starts decides. Programs are compared by file name, so /usr/bin/foo answers to foo.
  for (const std::string& command : wanted)
    for (const TEntryFile& e : entries)
      for (const std::string& prog : e.programs)
        if (!prog.empty() && fs::path(prog).filename() == command) return {e.name, e.icon, command};
  return {};
}

bool AssociatedIconPng(const std::string& file, int index, TBytes& png) {
  png.clear();
  struct stat st;
  // Anything but a regular file is refused before it is opened, since reading a pipe, for example,
  // could block.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The index matters only to this step; the later ones ignore it.
  if (PeIconToPng(file, index, png)) return true;
  if (ImageFileToPng(file, png)) return true;
  std::string icon = DesktopEntryIcon(file);
  if (icon.empty()) return false;
  std::string path = FindThemeIcon(icon);
  return !path.empty() && ImageFileToPng(path, png);
}

}  // namespace sys
