#include "platform/gfx/graphics.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "platform/sys/files.h"
#include "platform/sys/utf8.h"

namespace gfx {

namespace {
// Light-mode defaults of the classic system colours, indexed by system colour number.
constexpr TColor kSystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000,
    0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000,
    0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800,
    0xF0F0F0};
// The values in force: the defaults until the desktop layer sets others.
std::atomic<TColor> gSystemColors[std::size(kSystemColors)];
const bool gSystemColorsReady = [] {
  for (size_t i = 0; i < std::size(kSystemColors); ++i) gSystemColors[i] = kSystemColors[i];
  return true;
}();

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
}  // namespace

TColor ColorToRGB(TColor c) {
  if (c & clSystemColor) {
    unsigned idx = c & 0xFF;
    return idx < std::size(gSystemColors) ? gSystemColors[idx].load(std::memory_order_relaxed) : 0;
  }
  return c & 0xFFFFFF;
}

void SetSystemColor(TColor systemColor, TColor rgb) {
  unsigned idx = systemColor & 0xFF;
  if ((systemColor & clSystemColor) && idx < std::size(gSystemColors)) gSystemColors[idx] = rgb & 0xFFFFFF;
}

void ResetSystemColors() {
  for (size_t i = 0; i < std::size(kSystemColors); ++i) gSystemColors[i] = kSystemColors[i];
}

const std::vector<std::pair<std::string, std::int64_t>>& ColorConstants() {
  static const std::vector<std::pair<std::string, std::int64_t>> k = {
      {"clBlack", clBlack},     {"clWhite", clWhite},           {"clRed", clRed},
      {"clGreen", clGreen},     {"clBlue", clBlue},             {"clGray", clGray},
      {"clSilver", clSilver},   {"clNone", clNone},             {"clDefault", clDefault},
      {"clBtnFace", clBtnFace}, {"clWindow", clWindow},         {"clWindowText", clWindowText},
      {"clBtnText", clBtnText}, {"clHighlight", clHighlight},   {"clHighlightText", clHighlightText},
      {"clGrayText", clGrayText}, {"clInfoBk", clInfoBk},       {"clInfoText", clInfoText},
      {"clBtnShadow", clBtnShadow}, {"clActiveCaption", clActiveCaption}, {"clBackground", clBackground},
      {"clScrollBar", clScrollBar}};
  return k;
}

UI_IMPLEMENT_CLASS(TGraphicsObject, ui::TPersistent, (void)b)

UI_IMPLEMENT_CLASS(TFont, TGraphicsObject, {
  b.Prop("Name", &TFont::Name, &TFont::SetName);
  b.Prop("Height", &TFont::Height, &TFont::SetHeight);
  b.Prop("Color", &TFont::Color, &TFont::SetColor).Constants = ColorConstants();
  b.Set("Style", &TFont::Style, &TFont::SetStyle, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
})

void TFont::SetName(const std::string& v) {
  if (v == FName) return;
  FName = v;
  Changed();
}
void TFont::SetHeight(int v) {
  if (v == FHeight) return;
  FHeight = v;
  Changed();
}
int TFont::Size() const { return static_cast<int>(std::lround(-FHeight * 72.0 / 96.0)); }
void TFont::SetSize(int v) { SetHeight(-static_cast<int>(std::lround(v * 96.0 / 72.0))); }
void TFont::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}
void TFont::SetStyle(TFontStyles v) {
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}
void TFont::Assign(const ui::TPersistent* Source) {
  auto* f = dynamic_cast<const TFont*>(Source);
  if (!f) return ui::TPersistent::Assign(Source);
  if (FName == f->FName && FHeight == f->FHeight && FColor == f->FColor && FStyle == f->FStyle &&
      FTabular == f->FTabular)
    return;
  FName = f->FName;
  FHeight = f->FHeight;
  FColor = f->FColor;
  FStyle = f->FStyle;
  FTabular = f->FTabular;
  Changed();
}

void TFont::SetTabularFigures(bool v) {
  if (FTabular == v) return;
  FTabular = v;
  Changed();
}

UI_IMPLEMENT_CLASS(TPen, TGraphicsObject, {
  b.Prop("Color", &TPen::Color, &TPen::SetColor).Constants = ColorConstants();
  b.Prop("Width", &TPen::Width, &TPen::SetWidth);
  b.Enum("Style", &TPen::Style, &TPen::SetStyle,
         {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"});
})
void TPen::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}
void TPen::SetWidth(int v) {
  if (v == FWidth) return;
  FWidth = v;
  Changed();
}
void TPen::SetStyle(TPenStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

UI_IMPLEMENT_CLASS(TBrush, TGraphicsObject, {
  b.Prop("Color", &TBrush::Color, &TBrush::SetColor).Constants = ColorConstants();
  b.Enum("Style", &TBrush::Style, &TBrush::SetStyle, {"bsSolid", "bsClear"});
})
void TBrush::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}
void TBrush::SetStyle(TBrushStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  Changed();
}

// ---- TCanvas ---------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TCanvas, ui::TPersistent, (void)b)

TCanvas::TCanvas() : FFont(new TFont), FPen(new TPen), FBrush(new TBrush) {}

TCanvas::~TCanvas() { SetHandle(nullptr); }

void TCanvas::SetHandle(cairo_t* cr) {
  if (cr == FCr) return;
  if (FCr) {
    while (FClipDepth > 0) PopClip();
    cairo_destroy(FCr);
  }
  FCr = cr ? cairo_reference(cr) : nullptr;
}

bool TCanvas::Ready() {
  if (FCr) {
    if (OnBeforeDraw) OnBeforeDraw();
    return true;
  }
  if (OnNoHandle) OnNoHandle();
  return false;
}

void TCanvas::SetSourceColor(TColor c) const {
  TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(FCr, RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

void TCanvas::FillRect(const TRect& r) {
  if (!Ready() || FBrush->Style() == TBrushStyle::bsClear || r.IsEmpty()) return;
  cairo_save(FCr);
  cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(FBrush->Color());
  cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
  cairo_fill(FCr);
  cairo_restore(FCr);
  Changed();
}

// The band a pen of width w covers around a figure of (l, t, r, b): the classic canvas centres a
// wide pen on the outline through the first and last pixels, an inside-frame pen stays inside.
TRect TCanvas::PenBox(int l, int t, int r, int b) const {
  int w = std::max(1, FPen->Width());
  if (FPen->Style() == TPenStyle::psInsideFrame || w == 1) return {l, t, r, b};
  int half = w / 2;
  return {l - half, t - half, r - 1 - half + w, b - 1 - half + w};
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (!Ready()) return;
  FillRect({l, t, r, b});
  if (FPen->Style() != TPenStyle::psClear && r > l && b > t) {
    cairo_save(FCr);
    cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
    SetSourceColor(FPen->Color());
    double w = std::max(1, FPen->Width());
    TRect box = PenBox(l, t, r, b);
    cairo_set_line_width(FCr, w);
    cairo_rectangle(FCr, box.Left + w / 2, box.Top + w / 2, box.Width() - w, box.Height() - w);
    cairo_stroke(FCr);
    cairo_restore(FCr);
  }
  Changed();
}

void TCanvas::RoundRect(int l, int t, int r, int b, int cw, int ch) {
  if (!Ready() || r <= l || b <= t) return;
  double rx = std::min(cw / 2.0, (r - l) / 2.0), ry = std::min(ch / 2.0, (b - t) / 2.0);
  auto path = [&](double inset) {
    TRect box = inset > 0 ? PenBox(l, t, r, b) : TRect{l, t, r, b};
    double L = box.Left + inset, T = box.Top + inset, R = box.Right - inset, B = box.Bottom - inset;
    cairo_new_path(FCr);
    if (rx <= 0 || ry <= 0) {
      cairo_rectangle(FCr, L, T, R - L, B - T);
      return;
    }
    cairo_save(FCr);
    cairo_translate(FCr, L + rx, T + ry);
    cairo_scale(FCr, rx, ry);
    cairo_arc(FCr, 0, 0, 1, M_PI, 1.5 * M_PI);
    cairo_restore(FCr);
    cairo_save(FCr);
    cairo_translate(FCr, R - rx, T + ry);
    cairo_scale(FCr, rx, ry);
    cairo_arc(FCr, 0, 0, 1, 1.5 * M_PI, 2 * M_PI);
    cairo_restore(FCr);
    cairo_save(FCr);
    cairo_translate(FCr, R - rx, B - ry);
    cairo_scale(FCr, rx, ry);
    cairo_arc(FCr, 0, 0, 1, 0, 0.5 * M_PI);
    cairo_restore(FCr);
    cairo_save(FCr);
    cairo_translate(FCr, L + rx, B - ry);
    cairo_scale(FCr, rx, ry);
    cairo_arc(FCr, 0, 0, 1, 0.5 * M_PI, M_PI);
    cairo_restore(FCr);
    cairo_close_path(FCr);
  };
  cairo_save(FCr);
  cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
  if (FBrush->Style() != TBrushStyle::bsClear) {
    path(0);
    SetSourceColor(FBrush->Color());
    cairo_fill(FCr);
  }
  if (FPen->Style() != TPenStyle::psClear) {
    double w = std::max(1, FPen->Width());
    path(w / 2);
    SetSourceColor(FPen->Color());
    cairo_set_line_width(FCr, w);
    cairo_stroke(FCr);
  }
  cairo_restore(FCr);
  Changed();
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  if (!Ready() || r <= l || b <= t) return;
  RoundRect(l, t, r, b, r - l, b - t);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (!Ready() || points.size() < 2) return;
  cairo_save(FCr);
  cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
  auto path = [&] {
    cairo_new_path(FCr);
    cairo_move_to(FCr, points[0].X + 0.5, points[0].Y + 0.5);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(FCr, points[i].X + 0.5, points[i].Y + 0.5);
    cairo_close_path(FCr);
  };
  if (FBrush->Style() != TBrushStyle::bsClear) {
    path();
    SetSourceColor(FBrush->Color());
    cairo_fill(FCr);
  }
  if (FPen->Style() != TPenStyle::psClear) {
    path();
    SetSourceColor(FPen->Color());
    cairo_set_line_width(FCr, std::max(1, FPen->Width()));
    cairo_stroke(FCr);
  }
  cairo_restore(FCr);
  Changed();
}

void TCanvas::LineTo(int x, int y) {
  if (Ready() && FPen->Style() != TPenStyle::psClear) {
    cairo_save(FCr);
    cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
    SetSourceColor(FPen->Color());
    double w = std::max(1, FPen->Width());
    cairo_set_line_width(FCr, w);
    cairo_move_to(FCr, FPenPos.X + 0.5, FPenPos.Y + 0.5);
    cairo_line_to(FCr, x + 0.5, y + 0.5);
    cairo_stroke(FCr);
    cairo_restore(FCr);
    Changed();
  }
  FPenPos = {x, y};
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (!Ready()) return;
  PangoLayout* layout = MakeLayout(FCr, *FFont, text);
  cairo_save(FCr);
  if (FBrush->Style() != TBrushStyle::bsClear) {
    int w, h;
    pango_layout_get_pixel_size(layout, &w, &h);
    SetSourceColor(FBrush->Color());
    cairo_rectangle(FCr, x, y, w, h);
    cairo_fill(FCr);
  }
  SetSourceColor(FFont->Color());
  cairo_move_to(FCr, x, y);
  pango_cairo_show_layout(FCr, layout);
  cairo_restore(FCr);
  g_object_unref(layout);
  Changed();
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  if (!Ready()) return;
  PushClip(r);
  TextOut(x, y, text);
  PopClip();
}

void TCanvas::TextRect(const TRect& r, const std::string& text, TTextFormat format) {
  if (!Ready() || text.empty()) return;
  std::string t = text;
  if (format & tfSingleLine)
    for (auto& ch : t)
      if (ch == '\r' || ch == '\n') ch = ' ';
  PangoLayout* layout = MakeLayout(FCr, *FFont, t);
  int w = std::max(0, r.Width());
  if (format & (tfWordBreak | tfEndEllipsis | tfCenter | tfRight)) pango_layout_set_width(layout, w * PANGO_SCALE);
  if ((format & tfWordBreak) && !(format & tfSingleLine)) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (format & tfEndEllipsis) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // One line cut with "...", or as many wrapped lines as the rectangle holds, the last one cut.
    pango_layout_set_height(layout, (format & tfWordBreak) ? std::max(0, r.Height()) * PANGO_SCALE : 0);
  }
  pango_layout_set_alignment(layout, (format & tfCenter)  ? PANGO_ALIGN_CENTER
                                     : (format & tfRight) ? PANGO_ALIGN_RIGHT
                                                          : PANGO_ALIGN_LEFT);
  int tw, th;
  pango_layout_get_pixel_size(layout, &tw, &th);
  int y = r.Top;
  if (format & tfVerticalCenter) y = r.Top + (r.Height() - th) / 2;
  else if (format & tfBottom) y = r.Bottom - th;
  cairo_save(FCr);
  if (!(format & tfNoClip)) {
    cairo_rectangle(FCr, r.Left, r.Top, w, std::max(0, r.Height()));
    cairo_clip(FCr);
  }
  if (FBrush->Style() != TBrushStyle::bsClear) {
    SetSourceColor(FBrush->Color());
    cairo_rectangle(FCr, r.Left, r.Top, w, std::max(0, r.Height()));
    cairo_fill(FCr);
  }
  SetSourceColor(FFont->Color());
  cairo_move_to(FCr, r.Left, y);
  pango_cairo_show_layout(FCr, layout);
  cairo_restore(FCr);
  g_object_unref(layout);
  Changed();
}

TRect TCanvas::CalcTextRect(const TRect& r, const std::string& text, TTextFormat format) const {
  if (text.empty()) return {r.Left, r.Top, r.Left, r.Top};
  // Unwrapped, or one line that fits: the layout is the kept measure's.
  const bool wraps = (format & tfWordBreak) && !(format & tfSingleLine);
  if (!wraps || text.find('\n') == std::string::npos) {
    const TPoint line = TextExtent(text);
    if (!wraps || line.X <= r.Width()) return {r.Left, r.Top, r.Left + line.X, r.Top + line.Y};
  }
  PangoLayout* layout = MakeLayout(FCr ? FCr : MeasureContext(), *FFont, text);
  if ((format & tfWordBreak) && !(format & tfSingleLine)) {
    pango_layout_set_width(layout, std::max(0, r.Width()) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int tw, th;
  pango_layout_get_pixel_size(layout, &tw, &th);
  g_object_unref(layout);
  return {r.Left, r.Top, r.Left + tw, r.Top + th};
}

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

TPoint TCanvas::TextExtent(const std::string& text) const {
  const bool keep = text.size() <= kMaxMeasuredText;  // long texts are rare and would only fill it
  if (ActiveWarmUp())  // a measure the warm-up made counts as used
    NoteTextFont({FFont->Name(), FFont->Height(), FFont->Style(), FFont->TabularFigures(), text}, false);
  TExtentKey key;
  if (keep) {
    key = {FFont->Name(), text, FFont->Height(), FFont->Style(), FFont->TabularFigures()};
    if (auto known = KnownExtent(key)) return *known;
  }
  const TPoint extent =
      LayoutExtent(MakeLayout(FCr ? FCr : MeasureContext(), *FFont, text.empty() ? std::string(" ") : text), text.empty());
  if (keep) KeepExtent(std::move(key), extent);
  return extent;
}
int TCanvas::TextWidth(const std::string& text) const { return TextExtent(text).X; }
int TCanvas::TextHeight(const std::string& text) const { return TextExtent(text).Y; }

void TCanvas::Draw(int x, int y, const TBitmap* bmp, unsigned char opacity) {
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0) return;
  cairo_surface_t* src = bmp->DrawSource();
  cairo_save(FCr);
  cairo_set_source_surface(FCr, src, x, y);
  cairo_rectangle(FCr, x, y, bmp->Width(), bmp->Height());
  cairo_clip(FCr);
  if (opacity == 255) cairo_paint(FCr);
  else cairo_paint_with_alpha(FCr, opacity / 255.0);
  cairo_restore(FCr);
  cairo_surface_destroy(src);
  Changed();
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap* bmp, unsigned char opacity) {
  // A rectangle given right to left or bottom to top mirrors the picture.
  if (!Ready() || !bmp || bmp->Width() == 0 || bmp->Height() == 0 || dest.Width() == 0 || dest.Height() == 0) return;
  cairo_surface_t* src = bmp->DrawSource();
  cairo_save(FCr);
  cairo_rectangle(FCr, std::min(dest.Left, dest.Right), std::min(dest.Top, dest.Bottom), std::abs(dest.Width()),
                  std::abs(dest.Height()));
  cairo_clip(FCr);
  cairo_translate(FCr, dest.Left, dest.Top);
  cairo_scale(FCr, double(dest.Width()) / bmp->Width(), double(dest.Height()) / bmp->Height());
  cairo_set_source_surface(FCr, src, 0, 0);
  if (opacity == 255) cairo_paint(FCr);
  else cairo_paint_with_alpha(FCr, opacity / 255.0);
  cairo_restore(FCr);
  cairo_surface_destroy(src);
  Changed();
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic* graphic, unsigned char opacity) {
  if (graphic) graphic->Draw(this, dest, opacity);
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas* src, const TRect& source) {
  if (!Ready() || !src || !src->FCr || dest.IsEmpty() || source.IsEmpty()) return;
  if (src->OnBeforeDraw) src->OnBeforeDraw();  // a 24-bit bitmap brings its surface up to date
  cairo_surface_t* s = cairo_get_target(src->FCr);
  cairo_save(FCr);
  cairo_rectangle(FCr, dest.Left, dest.Top, dest.Width(), dest.Height());
  cairo_clip(FCr);
  cairo_translate(FCr, dest.Left, dest.Top);
  cairo_scale(FCr, double(dest.Width()) / source.Width(), double(dest.Height()) / source.Height());
  cairo_set_source_surface(FCr, s, -source.Left, -source.Top);
  cairo_set_operator(FCr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(FCr);
  cairo_restore(FCr);
  Changed();
}

void TCanvas::PushClip(const TRect& r) {
  if (!Ready()) return;
  cairo_save(FCr);
  cairo_rectangle(FCr, r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
  cairo_clip(FCr);
  ++FClipDepth;
}

void TCanvas::PopClip() {
  if (!Ready() || FClipDepth == 0) return;
  cairo_restore(FCr);
  --FClipDepth;
}

TRect TCanvas::ClipRect() const {
  if (!FCr) return {};
  double x1, y1, x2, y2;
  cairo_clip_extents(FCr, &x1, &y1, &x2, &y2);
  return {static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)), static_cast<int>(std::ceil(x2)),
          static_cast<int>(std::ceil(y2))};
}

// ---- TBitmap ---------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TGraphic, ui::TPersistent, (void)b)

void TGraphic::Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity) const {
  if (!canvas || Empty() || dest.Width() == 0 || dest.Height() == 0) return;  // reversed: mirrored
  TBitmap b;
  RenderTo(b);
  b.Draw(canvas, dest, opacity);
}

UI_IMPLEMENT_CLASS(TBitmap, TGraphic, (void)b)

void TBitmap::RenderTo(TBitmap& out) const {
  out.SetPixelFormat(TPixelFormat::pf32bit);
  out.SetSize(FWidth, FHeight);
  out.SetAlphaFormat(TAlphaFormat::afPremultiplied);
  if (Empty()) return;
  cairo_surface_t* src = DrawSource();
  cairo_t* cr = cairo_create(out.Surface());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(src);
  cairo_surface_mark_dirty(out.Surface());
}

void TBitmap::Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity) const {
  if (canvas) canvas->StretchDraw(dest, this, opacity);
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  SetPixelFormat(source.PixelFormat());
  SetSize(0, 0);
  SetSize(source.Width(), source.Height());
  SetAlphaFormat(source.AlphaFormat());
  FTransparent = source.FTransparent;
  for (int y = 0; y < FHeight; ++y) {
    const std::uint8_t* from = source.ScanLine(y);
    std::copy(from, from + (FPixelFormat == TPixelFormat::pf32bit ? FWidth * 4 : FWidth * 3), ScanLine(y));
  }
}

namespace {
constexpr long long kMaxBitmapPixels = 1LL << 28;  // 1 GiB of 32-bit pixels
int PackedRowBytes(int w) { return ((w * 3) + 3) & ~3; }
}  // namespace

TBitmap::TBitmap() : FCanvas(new TCanvas) {
  FCanvas->OnBeforeDraw = [this] {
    if (FPixelFormat == TPixelFormat::pf24bit) {
      SyncToSurface();
      FPackedFresh = false;  // the drawing goes into the surface
    }
  };
  Recreate(0, 0, FPixelFormat);
}

TBitmap::TBitmap(int w, int h) : TBitmap() { SetSize(w, h); }

TBitmap::~TBitmap() {
  FCanvas->SetHandle(nullptr);
  if (FSurface) cairo_surface_destroy(FSurface);
}

void TBitmap::Recreate(int w, int h, TPixelFormat f) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (static_cast<long long>(w) * h > kMaxBitmapPixels || w > 65535 || h > 65535)
    throw EInvalidGraphic("Bitmap too large: " + std::to_string(w) + " x " + std::to_string(h));
  // The old pixels, as 32-bit rows, to carry over what fits.
  if (FPixelFormat == TPixelFormat::pf24bit) SyncToSurface();
  cairo_surface_t* old = FSurface;
  FSurface = nullptr;
  // Cairo refuses zero-sized surfaces on some paths; an empty bitmap keeps a 1 x 1 one.
  cairo_surface_t* s = cairo_image_surface_create(f == TPixelFormat::pf24bit ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                  std::max(1, w), std::max(1, h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    FSurface = old;
    throw EInvalidGraphic("Out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " bitmap");
  }
  if (old) {
    cairo_surface_flush(old);
    cairo_surface_flush(s);
    int cw = std::min(w, FWidth), ch = std::min(h, FHeight);
    const unsigned char* src = cairo_image_surface_get_data(old);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int ss = cairo_image_surface_get_stride(old), ds = cairo_image_surface_get_stride(s);
    bool toOpaque = f == TPixelFormat::pf24bit || FPixelFormat == TPixelFormat::pf24bit;
    for (int y = 0; y < ch; ++y) {
      std::memcpy(dst + y * ds, src + y * ss, size_t(cw) * 4);
      if (toOpaque)
        for (int x = 0; x < cw; ++x) dst[y * ds + x * 4 + 3] = 0xFF;  // converted pixels are opaque
    }
    cairo_surface_mark_dirty(s);
    cairo_surface_destroy(old);
  }
  FSurface = s;
  FWidth = w;
  FHeight = h;
  FPixelFormat = f;
  FPacked.clear();
  FPackedFresh = false;
  if (f == TPixelFormat::pf24bit) {
    FPacked.assign(size_t(PackedRowBytes(w)) * size_t(h), 0);
    SyncToPacked();
  }
  cairo_t* cr = cairo_create(FSurface);
  if (w == 0 || h == 0) {
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
  }
  FCanvas->SetHandle(cr);
  cairo_destroy(cr);
}

void TBitmap::SetSize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == FWidth && h == FHeight && FSurface) return;
  Recreate(w, h, FPixelFormat);
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
  if (f == FPixelFormat) return;
  Recreate(FWidth, FHeight, f);
}

void TBitmap::SyncToSurface() const {
  if (FPixelFormat != TPixelFormat::pf24bit || !FPackedFresh || !FSurface) return;
  cairo_surface_flush(FSurface);
  unsigned char* dst = cairo_image_surface_get_data(FSurface);
  int ds = cairo_image_surface_get_stride(FSurface), rb = PackedRowBytes(FWidth);
  for (int y = 0; y < FHeight; ++y) {
    const std::uint8_t* r = &FPacked[size_t(y) * rb];
    auto* out = reinterpret_cast<std::uint32_t*>(dst + y * ds);
    for (int x = 0; x < FWidth; ++x)
      out[x] = 0xFF000000u | (std::uint32_t(r[x * 3 + 2]) << 16) | (std::uint32_t(r[x * 3 + 1]) << 8) | r[x * 3];
  }
  cairo_surface_mark_dirty(FSurface);
  FPackedFresh = false;
}

void TBitmap::SyncToPacked() const {
  if (FPixelFormat != TPixelFormat::pf24bit || FPackedFresh || !FSurface) return;
  cairo_surface_flush(FSurface);
  const unsigned char* src = cairo_image_surface_get_data(FSurface);
  int ss = cairo_image_surface_get_stride(FSurface), rb = PackedRowBytes(FWidth);
  for (int y = 0; y < FHeight; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(src + y * ss);
    std::uint8_t* r = &FPacked[size_t(y) * rb];
    for (int x = 0; x < FWidth; ++x) {
      r[x * 3] = in[x] & 0xFF;
      r[x * 3 + 1] = (in[x] >> 8) & 0xFF;
      r[x * 3 + 2] = (in[x] >> 16) & 0xFF;
    }
  }
  FPackedFresh = true;
}

int TBitmap::RowBytes() const {
  return FPixelFormat == TPixelFormat::pf24bit ? PackedRowBytes(FWidth) : cairo_image_surface_get_stride(FSurface);
}

std::uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  if (FPixelFormat == TPixelFormat::pf24bit) {
    SyncToPacked();
    return &FPacked[size_t(y) * PackedRowBytes(FWidth)];
  }
  cairo_surface_flush(FSurface);
  cairo_surface_mark_dirty(FSurface);  // the caller may write
  return cairo_image_surface_get_data(FSurface) + size_t(y) * cairo_image_surface_get_stride(FSurface);
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  if (FPixelFormat == TPixelFormat::pf24bit) {
    SyncToPacked();
    return &FPacked[size_t(y) * PackedRowBytes(FWidth)];
  }
  cairo_surface_flush(FSurface);
  return cairo_image_surface_get_data(FSurface) + size_t(y) * cairo_image_surface_get_stride(FSurface);
}

cairo_surface_t* TBitmap::Surface() const {
  if (FPixelFormat == TPixelFormat::pf24bit) SyncToSurface();  // and the caller's drawing stays there
  else cairo_surface_mark_dirty(FSurface);
  return FSurface;
}

cairo_surface_t* TBitmap::DrawSource(bool keyed) const {
  cairo_surface_t* s = Surface();
  if (keyed && FTransparent && FWidth > 0 && FHeight > 0) {
    // The colour of the bottom-left pixel draws nothing; everything else is drawn opaque.
    const TColor key = Pixel(0, FHeight - 1);
    cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FWidth, FHeight);
    unsigned char* out = cairo_image_surface_get_data(c);
    const int os = cairo_image_surface_get_stride(c);
    for (int y = 0; y < FHeight; ++y) {
      auto* o = reinterpret_cast<std::uint32_t*>(out + y * os);
      for (int x = 0; x < FWidth; ++x) {
        const TColor p = Pixel(x, y);
        o[x] = p == key ? 0 : 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
      }
    }
    cairo_surface_mark_dirty(c);
    return c;
  }
  if (FPixelFormat == TPixelFormat::pf24bit || FAlphaFormat == TAlphaFormat::afPremultiplied)
    return cairo_surface_reference(s);
  cairo_surface_flush(s);
  int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  if (FAlphaFormat == TAlphaFormat::afIgnored)  // the same memory, read as opaque
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, std::max(1, FWidth), std::max(1, FHeight),
                                               stride);
  // Straight alpha: a premultiplied copy.
  cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, FWidth), std::max(1, FHeight));
  unsigned char* out = cairo_image_surface_get_data(c);
  int os = cairo_image_surface_get_stride(c);
  for (int y = 0; y < FHeight; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    auto* o = reinterpret_cast<std::uint32_t*>(out + y * os);
    for (int x = 0; x < FWidth; ++x) {
      std::uint32_t a = in[x] >> 24;
      auto mul = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      o[x] = (a << 24) | (mul((in[x] >> 16) & 255) << 16) | (mul((in[x] >> 8) & 255) << 8) | mul(in[x] & 255);
    }
  }
  cairo_surface_mark_dirty(c);
  return c;
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clNone;
  const std::uint8_t* row = ScanLine(y);
  int bpp = FPixelFormat == TPixelFormat::pf24bit ? 3 : 4;
  return row[x * bpp + 2] | (row[x * bpp + 1] << 8) | (row[x * bpp] << 16);
}

std::uint8_t TBitmap::Alpha(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  return FPixelFormat == TPixelFormat::pf24bit ? 255 : ScanLine(y)[x * 4 + 3];
}

bool TBitmap::SaveToPNG(const std::string& path) const {
  cairo_surface_t* s = DrawSource();
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool IsIconFontName(std::string_view name) {
  return ui::SameText(name, "Segoe MDL2 Assets") || ui::SameText(name, "Segoe Fluent Icons");
}

std::string MapIconText(const std::string& utf8) {
  // Code point of the Windows icon font -> the Material Icons glyph with the same meaning.
  static const std::pair<char32_t, char32_t> kMap[] = {
      {0xE115, 0xE8B8},  // settings
      {0xE15D, 0xE050},  // volume (speaker with waves)
      {0xE198, 0xE04F},  // mute
      {0xE70D, 0xE5CF},  // chevron down
      {0xE734, 0xE83A},  // star (outline)
      {0xE73E, 0xE5CA},  // check mark
      {0xE76C, 0xE5CC},  // chevron right
      {0xE7F5, 0xE32D},  // speakers
      {0xE915, 0xE837},  // radio bullet
      {0xE93C, 0xE5C3},  // application
      {0xF5B0, 0xE037},  // play
  };
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = sys::NextUtf8(utf8, i);
    for (const auto& [from, to] : kMap)
      if (from == cp) sys::AppendUtf8(out, to);
  }
  return out;
}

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
