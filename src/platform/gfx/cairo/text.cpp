#include "platform/gfx/cairo/text.h"

#include "platform/gfx/fontwarmup.h"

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
  ClaimWarmUp(this, FOwner);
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

}  // namespace gfx