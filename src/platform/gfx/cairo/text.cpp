#include "platform/gfx/cairo/text.h"

#include <fontconfig/fontconfig.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

#include "platform/sys/files.h"
#include "platform/sys/utf8.h"

namespace gfx {

namespace {

PangoFontDescription* MakeFontDesc(const std::string& name, int h, TFontStyles style) {
  PangoFontDescription* d = pango_font_description_new();
  // Windows family names resolve through fontconfig; list sensible fallbacks after the name.
  std::string family = name;
  if (IsIconFontName(family)) family = "Material Icons";
  else if (ui::SameText(family, "Segoe UI") || ui::SameText(family, "Tahoma") || ui::SameText(family, "MS Sans Serif"))
    family += ",Inter,Noto Sans,DejaVu Sans,sans-serif";
  pango_font_description_set_family(d, family.c_str());
  double px = h < 0 ? -h : std::max(1.0, h * 0.8);
  pango_font_description_set_absolute_size(d, px * PANGO_SCALE);
  pango_font_description_set_weight(d, (style & fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, (style & fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// Gives a new layout its font and text.
PangoLayout* SetUpLayout(PangoLayout* layout, const TFontWarmUp::TEntry& f, const std::string& text0) {
  PangoFontDescription* d = MakeFontDesc(f.Name, f.Height, f.Style);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  const std::string text = IsIconFontName(f.Name) ? MapIconText(text0) : text0;
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  if ((f.Style & (fsUnderline | fsStrikeOut)) || f.Tabular) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (f.Style & fsUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.Style & fsStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    if (f.Tabular) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}
}  // namespace


void NoteTextFont(const TFontWarmUp::TEntry& e, bool layout);

namespace {
std::atomic<TFontWarmUp*> gWarmUp{nullptr};
// The thread whose text is recorded and which takes the loaded fonts; other threads leave the
// warm-up alone, so only that thread ever touches it after it is made.
std::atomic<std::thread::id> gWarmOwner{};
TFontWarmUp* ActiveWarmUp() {
  if (std::this_thread::get_id() != gWarmOwner.load(std::memory_order_acquire)) return nullptr;
  return gWarmUp.load(std::memory_order_acquire);
}
void Withdraw(TFontWarmUp* w) {
  if (gWarmUp.compare_exchange_strong(w, nullptr)) gWarmOwner.store({}, std::memory_order_release);
}

}  // namespace

namespace {
// Text measures by font and text. Controls measure the same captions again at every change of
// size or property; a measure does not depend on the surface (text is never measured under a
// transformation), so one answer serves every canvas.
struct TExtentKey {
  std::string Font, Text;
  int Height;
  TFontStyles Style;
  bool Tabular;
  bool operator==(const TExtentKey&) const = default;
};
struct TExtentKeyHash {
  size_t operator()(const TExtentKey& k) const {
    return std::hash<std::string>()(k.Font) ^ (std::hash<std::string>()(k.Text) * 31) ^ (size_t(k.Height) << 8) ^
           (size_t(k.Style) << 24) ^ size_t(k.Tabular);
  }
};
constexpr size_t kMaxMeasuredText = 256, kMaxMeasures = 8192;
std::mutex gExtentLock;
std::unordered_map<TExtentKey, TPoint, TExtentKeyHash> gExtents;

std::optional<TPoint> KnownExtent(const TExtentKey& key) {
  std::lock_guard<std::mutex> g(gExtentLock);
  if (auto it = gExtents.find(key); it != gExtents.end()) return it->second;
  return std::nullopt;
}
void KeepExtent(TExtentKey key, TPoint extent) {
  std::lock_guard<std::mutex> g(gExtentLock);
  if (gExtents.size() >= kMaxMeasures) gExtents.clear();
  gExtents.emplace(std::move(key), extent);
}
TPoint LayoutExtent(PangoLayout* layout, bool empty) {
  int w, h;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return {empty ? 0 : w, h};
}
}  // namespace

namespace cairo {

PangoLayout* MakeLayout(cairo_t* cr, const TFont& f, const std::string& text) {
  TFontWarmUp::TEntry e{f.Name(), f.Height(), f.Style(), f.TabularFigures(), {}};
  if (ActiveWarmUp()) {
    e.Text = text;
    NoteTextFont(e, true);
  }
  return SetUpLayout(pango_cairo_create_layout(cr), e, text);
}

// A context for measuring text when no surface is at hand.
cairo_t* MeasureContext() {
  thread_local cairo_t* cr = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* c = cairo_create(s);
    cairo_surface_destroy(s);
    return c;
  }();
  return cr;
}

TPoint MeasureText(const TFont& font, const std::string& text, cairo_t* cr) {
  const bool keep = text.size() <= kMaxMeasuredText;  // long texts are rare and would only fill it
  if (ActiveWarmUp())  // a measure the warm-up made counts as used
    NoteTextFont({font.Name(), font.Height(), font.Style(), font.TabularFigures(), text}, false);
  TExtentKey key;
  if (keep) {
    key = {font.Name(), text, font.Height(), font.Style(), font.TabularFigures()};
    if (auto known = KnownExtent(key)) return *known;
  }
  const TPoint extent =
      LayoutExtent(MakeLayout(cr ? cr : MeasureContext(), font, text.empty() ? std::string(" ") : text), text.empty());
  if (keep) KeepExtent(std::move(key), extent);
  return extent;
}

}  // namespace cairo

std::vector<std::string> InstalledFontFamilies() {
  std::set<std::string> names;
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  if (fs) {
    for (int i = 0; i < fs->nfont; ++i) {
      FcChar8* fam = nullptr;
      if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch && fam)
        names.insert(reinterpret_cast<const char*>(fam));
    }
    FcFontSetDestroy(fs);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return {names.begin(), names.end()};
}

namespace {
constexpr const char* kWarmUpHeader = "fonts 2 ";
constexpr size_t kMaxWarmEntries = 128, kMaxWarmName = 64, kMaxWarmText = 64, kMaxWarmKey = 256, kMaxWarmLine = 512;

// Printable UTF-8 of at most max bytes: what a field of the list can carry.
bool Printable(const std::string& s, size_t max) {
  if (s.size() > max) return false;
  for (size_t i = 0; i < s.size();) {
    const char32_t cp = sys::NextUtf8(s, i);
    if (cp == 0xFFFD || cp < 0x20 || cp == 0x7F) return false;
  }
  return true;
}
bool Listable(const TFontWarmUp::TEntry& e) {
  return !e.Name.empty() && Printable(e.Name, kMaxWarmName) && Printable(e.Text, kMaxWarmText) && e.Height != 0 &&
         e.Height >= -1024 && e.Height <= 1024 && e.Style <= (fsBold | fsItalic | fsUnderline | fsStrikeOut);
}
template <typename T>
bool ReadNumber(const std::string& s, T& v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return f;
    from = tab + 1;
  }
}
// The installed fonts as fontconfig found them: every font folder and when it last changed. A font
// added, removed or replaced changes its folder's time.
std::string InstalledFontsStamp() {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  auto mix = [&h](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  if (FcStrList* dirs = FcConfigGetFontDirs(nullptr)) {
    while (FcChar8* dir = FcStrListNext(dirs)) {
      const char* path = reinterpret_cast<const char*>(dir);
      struct stat st {};
      if (stat(path, &st) != 0) continue;
      mix(path, std::strlen(path) + 1);
      mix(&st.st_mtim.tv_sec, sizeof st.st_mtim.tv_sec);
      mix(&st.st_mtim.tv_nsec, sizeof st.st_mtim.tv_nsec);
    }
    FcStrListDone(dirs);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}
}  // namespace

void NoteTextFont(const TFontWarmUp::TEntry& e, bool layout) {
  if (TFontWarmUp* w = ActiveWarmUp()) w->Use(e, layout);
}

TFontWarmUp::TFontWarmUp(std::string listFile) : FFile(std::move(listFile)), FOwner(std::this_thread::get_id()) {
  FPlanned = ReadList(FFile);
  std::vector<TEntry> plan = FPlanned.Texts;
  // Nothing listed yet: at least fontconfig's set-up and the default face.
  if (plan.empty()) plan.push_back({TFont().Name(), TFont().Height(), 0, false, "Ag"});
  FThread = std::thread([this, plan = std::move(plan)] {
    PangoFontMap* map = pango_cairo_font_map_new();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    // As pango_cairo_create_layout makes it, on this font map.
    PangoContext* ctx = pango_font_map_create_context(map);
    pango_cairo_update_context(cr, ctx);
    for (const auto& e : plan) {
      const TPoint extent = LayoutExtent(SetUpLayout(pango_layout_new(ctx), e, e.Text.empty() ? " " : e.Text), e.Text.empty());
      if (e.Text.size() <= kMaxMeasuredText) KeepExtent({e.Name, e.Text, e.Height, e.Style, e.Tabular}, extent);
    }
    g_object_unref(ctx);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    FFonts = InstalledFontsStamp();  // fontconfig is set up by now
    FMap = map;                      // both read by the starting thread after joining
  });
  TFontWarmUp* none = nullptr;
  if (gWarmUp.compare_exchange_strong(none, this)) gWarmOwner.store(FOwner, std::memory_order_release);
}

TFontWarmUp::~TFontWarmUp() {
  Withdraw(this);
  if (FThread.joinable()) FThread.join();
  if (FMap) g_object_unref(FMap);
}

void TFontWarmUp::Adopt() {
  if (FAdopted) return;
  FAdopted = true;
  if (FThread.joinable()) FThread.join();
  // The thread's own default from now on: the fonts already open, each size already searched.
  if (FMap) pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(FMap));
  // Answers worked out with other fonts are worked out again.
  if (FPlanned.Fonts != FFonts) FPlanned.Answers.clear();
}

void TFontWarmUp::Use(const TEntry& e, bool layout) {
  if (layout) Adopt();
  if (FRecording && FUsed.Texts.size() < kMaxWarmEntries && Listable(e) &&
      std::find(FUsed.Texts.begin(), FUsed.Texts.end(), e) == FUsed.Texts.end())
    FUsed.Texts.push_back(e);
}

std::optional<int> TFontWarmUp::Recall(const std::string& key) {
  TFontWarmUp* w = ActiveWarmUp();
  if (!w) return std::nullopt;
  w->Adopt();
  for (const auto& [k, v] : w->FPlanned.Answers)
    if (k == key) {
      Remember(key, v);  // still in use: kept for the next launch
      return v;
    }
  return std::nullopt;
}

void TFontWarmUp::Remember(const std::string& key, int value) {
  TFontWarmUp* w = ActiveWarmUp();
  if (!w || !w->FRecording || !Printable(key, kMaxWarmKey) || key.empty() || w->FUsed.Answers.size() >= kMaxWarmEntries)
    return;
  for (const auto& a : w->FUsed.Answers)
    if (a.first == key) return;
  w->FUsed.Answers.emplace_back(key, value);
}

void TFontWarmUp::Finish() {
  if (std::this_thread::get_id() != FOwner || !FRecording) return;
  Adopt();
  FRecording = false;
  // Nothing is recorded from here on: the text paths of every thread go back to skipping it.
  Withdraw(this);
  FUsed.Fonts = FFonts;
  if ((FUsed.Texts.empty() && FUsed.Answers.empty()) || FFile.empty()) return;
  if (FUsed.Texts == FPlanned.Texts && FUsed.Answers == FPlanned.Answers && FUsed.Fonts == FPlanned.Fonts) return;
  std::ostringstream out;
  out << kWarmUpHeader << FUsed.Fonts << '\n';
  for (const auto& e : FUsed.Texts)
    out << "t\t" << e.Height << '\t' << e.Style << '\t' << (e.Tabular ? 1 : 0) << '\t' << e.Name << '\t' << e.Text << '\n';
  for (const auto& [k, v] : FUsed.Answers) out << "a\t" << v << '\t' << k << '\n';
  // A list that cannot be written costs the next launch only its head start.
  if (const size_t slash = FFile.rfind('/'); slash != std::string::npos && slash > 0)
    sys::MakePrivateFolders(FFile.substr(0, slash));
  sys::WriteFileAtomically(FFile, out.str(), 0600);
}

void TFontWarmUp::FinishActive() {
  if (TFontWarmUp* w = ActiveWarmUp()) w->Finish();
}

TFontWarmUp::TList TFontWarmUp::ReadList(const std::string& file) {
  TList list;
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.rfind(kWarmUpHeader, 0) != 0) return list;
  list.Fonts = line.substr(std::string(kWarmUpHeader).size());
  while (std::getline(in, line)) {
    if (line.size() > kMaxWarmLine) continue;
    const auto f = Fields(line);
    if (f.size() == 6 && f[0] == "t" && list.Texts.size() < kMaxWarmEntries) {
      TEntry e;
      int tabular = -1;
      if (!ReadNumber(f[1], e.Height) || !ReadNumber(f[2], e.Style) || !ReadNumber(f[3], tabular) ||
          (tabular != 0 && tabular != 1))
        continue;
      e.Tabular = tabular == 1;
      e.Name = f[4];
      e.Text = f[5];
      if (Listable(e) && std::find(list.Texts.begin(), list.Texts.end(), e) == list.Texts.end())
        list.Texts.push_back(std::move(e));
    } else if (f.size() == 3 && f[0] == "a" && list.Answers.size() < kMaxWarmEntries) {
      int v = 0;
      if (ReadNumber(f[1], v) && !f[2].empty() && Printable(f[2], kMaxWarmKey)) list.Answers.emplace_back(f[2], v);
    }
  }
  return list;
}

}  // namespace gfx