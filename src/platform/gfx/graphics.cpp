/*
 * Keeps the system colour table and the backend-independent behaviour of fonts, pens, brushes,
 * canvases and bitmaps. Setters report real changes through Changed. Drawing passes through
 * TCanvas::Ready, which fires one hook when a context is lent and another when none is; a 24-bit
 * bitmap uses the first to bring its surface up to date. Resizing and format conversion both end
 * in TBitmap::Recreate.
 */
#include "platform/gfx/graphics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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
// Fills the atomics during static initialization; until this has run they are zero, which reads as
// black.
const bool gSystemColorsReady = [] {
  for (size_t i = 0; i < std::size(kSystemColors); ++i) gSystemColors[i] = kSystemColors[i];
  return true;
}();
}  // namespace

// A system colour is looked up by its low byte: clBtnFace holds index 15 and gives 0xF0F0F0 by
// default, while an index past the table gives black. Any other colour loses its top byte, so
// clNone turns into white and clDefault into black; test for those two before resolving.
TColor ColorToRGB(TColor c) {
  if (c & clSystemColor) {
    unsigned idx = c & 0xFF;
    return idx < std::size(gSystemColors) ? gSystemColors[idx].load(std::memory_order_relaxed) : 0;
  }
  return c & 0xFFFFFF;
}

// Plain colours and indexes past the table are ignored. The value is cut to 24 bits and never
// resolved, so passing clBtnFace as rgb would store 0x00000F, not its colour.
void SetSystemColor(TColor systemColor, TColor rgb) {
  unsigned idx = systemColor & 0xFF;
  if ((systemColor & clSystemColor) && idx < std::size(gSystemColors)) gSystemColors[idx] = rgb & 0xFFFFFF;
}

void ResetSystemColors() {
  for (size_t i = 0; i < std::size(kSystemColors); ++i) gSystemColors[i] = kSystemColors[i];
}

// Built on the first call and kept until exit, so the reference stays good for the property
// registrations that copy from it.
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
  // As in the other setters, an equal value returns before Changed, so OnChange fires only for a
  // real difference.
  if (v == FName) return;
  FName = v;
  Changed();
}
void TFont::SetHeight(int v) {
  if (v == FHeight) return;
  FHeight = v;
  Changed();
}
// Height -12 gives 12 * 72 / 96 = 9 points; a positive cell height comes out as a negative size.
int TFont::Size() const { return static_cast<int>(std::lround(-FHeight * 72.0 / 96.0)); }
// Stores a character height, hence the minus sign: 10 points are 13.33 pixels, kept as -13, which
// Size rounds back to 10.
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
  // Compares all fields first and then copies them directly, so that a differing font causes one
  // notification instead of one per setter. A field added to TFont belongs in both lists.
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

// The style names stand in the order of the TPenStyle enumerators and must stay aligned with them.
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

// ---- TGraphic, TBitmap -----------------------------------------------------------------

UI_IMPLEMENT_CLASS(TGraphic, ui::TPersistent, (void)b)

// ---- TCanvas: what does not depend on the drawing backend ----

UI_IMPLEMENT_CLASS(TCanvas, ui::TPersistent, (void)b)

TCanvas::TCanvas() : FFont(new TFont), FPen(new TPen), FBrush(new TBrush) {}

TCanvas::~TCanvas() { SetHandle(nullptr); }

// Gate for drawing operations: false means there is nothing to draw on, and OnNoHandle has then
// been told. OnBeforeDraw runs before the caller touches the context.
bool TCanvas::Ready() {
  if (FContext) {
    if (OnBeforeDraw) OnBeforeDraw();
    return true;
  }
  if (OnNoHandle) OnNoHandle();
  return false;
}

// The check comes before PushClip, so without a context nothing is pushed and push and pop stay
// paired.
void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  if (!Ready()) return;
  PushClip(r);
  TextOut(x, y, text);
  PopClip();
}

int TCanvas::TextWidth(const std::string& text) const { return TextExtent(text).X; }
int TCanvas::TextHeight(const std::string& text) const { return TextExtent(text).Y; }

// The band a pen of width w covers around a figure of (l, t, r, b): the classic canvas centres a
// wide pen on the outline through the first and last pixels, an inside-frame pen stays inside.
TRect TCanvas::PenBox(int l, int t, int r, int b) const {
  // A width of zero or less counts as one pixel, for which the box is the figure itself.
  int w = std::max(1, FPen->Width());
  if (FPen->Style() == TPenStyle::psInsideFrame || w == 1) return {l, t, r, b};
  // For a box from 0 to 10 and w = 3, half is 1 and the band runs from -1 to 11: three pixels
  // around pixel 0 and three around pixel 9. With an even width the extra pixel falls to the left
  // and top.
  int half = w / 2;
  return {l - half, t - half, r - 1 - half + w, b - 1 - half + w};
}

// The fallback for graphics without a Draw of their own: each call renders into a temporary bitmap
// and stretches that.
void TGraphic::Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity) const {
  if (!canvas || Empty() || dest.Width() == 0 || dest.Height() == 0) return;  // reversed: mirrored
  TBitmap b;
  RenderTo(b);
  b.Draw(canvas, dest, opacity);
}

UI_IMPLEMENT_CLASS(TBitmap, TGraphic, (void)b)

// ---- TBitmap: what does not depend on the drawing backend ----

TBitmap::TBitmap() : FCanvas(new TCanvas) {
  // A 24-bit bitmap has two pixel copies. Bytes written through ScanLine must reach the surface
  // before the drawing lands on it; only then may the flag name the surface as the newer copy. A
  // 32-bit bitmap needs neither step.
  FCanvas->OnBeforeDraw = [this] {
    if (FPixelFormat == TPixelFormat::pf24bit) {
      SyncToSurface();
      FPackedFresh = false;  // the drawing goes into the surface
    }
  };
  Recreate(0, 0, FPixelFormat);
}

TBitmap::TBitmap(int w, int h) : TBitmap() { SetSize(w, h); }

void TBitmap::SetSize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  // Negative sizes have become zero by now. An unchanged size keeps the surface and its pixels.
  if (w == FWidth && h == FHeight && FSurface) return;
  Recreate(w, h, FPixelFormat);
}

void TBitmap::SetPixelFormat(TPixelFormat f) {
  if (f == FPixelFormat) return;
  // FPixelFormat still names the old layout during this call, so Recreate has both formats for the
  // conversion.
  Recreate(FWidth, FHeight, f);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& dest, unsigned char opacity) const {
  if (canvas) canvas->StretchDraw(dest, this, opacity);
}

void TBitmap::Assign(const TBitmap& source) {
  // Without this, the SetSize(0, 0) below would wipe the very pixels to be copied.
  if (&source == this) return;
  SetPixelFormat(source.PixelFormat());
  // Drops the old pixels first, so that the next SetSize has none to carry over.
  SetSize(0, 0);
  SetSize(source.Width(), source.Height());
  SetAlphaFormat(source.AlphaFormat());
  FTransparent = source.FTransparent;
  for (int y = 0; y < FHeight; ++y) {
    const std::uint8_t* from = source.ScanLine(y);
    // Both bitmaps have the same format by now. Only pixel bytes are copied, not row padding: a
    // 24-bit row of width 5 takes 15 of its 16 bytes.
    std::copy(from, from + (FPixelFormat == TPixelFormat::pf32bit ? FWidth * 4 : FWidth * 3), ScanLine(y));
  }
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clNone;
  const std::uint8_t* row = ScanLine(y);
  int bpp = FPixelFormat == TPixelFormat::pf24bit ? 3 : 4;
  // Memory holds B, G, R while TColor has red in the low byte: bytes 10 20 30 (hex) give 0x102030.
  // Premultiplied pixels are returned as stored, not divided by their alpha.
  return row[x * bpp + 2] | (row[x * bpp + 1] << 8) | (row[x * bpp] << 16);
}

std::uint8_t TBitmap::Alpha(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  // The stored byte comes back whatever the alpha format says, even when that is afIgnored.
  return FPixelFormat == TPixelFormat::pf24bit ? 255 : ScanLine(y)[x * 4 + 3];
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
      {0xE702, 0xE1A7},  // Bluetooth
      {0xE720, 0xE029},  // microphone
      {0xE7F4, 0xE333},  // screen (HDMI, DisplayPort)
      {0xE7F5, 0xE32D},  // speakers
      {0xE7F6, 0xE310},  // headphones
      {0xE88E, 0xE1E0},  // USB
      {0xE8D6, 0xE405},  // audio (digital output)
      {0xE95B, 0xE311},  // headset
      {0xE915, 0xE837},  // radio bullet
      {0xE93C, 0xE5C3},  // application
      {0xF5B0, 0xE037},  // play
  };
  std::string out;
  // NextUtf8 moves i forward itself. A code point missing from the table, ordinary letters
  // included, adds nothing, so the result can be empty. The search does not stop at a match, so a
  // source code point must be listed once or it would draw two glyphs.
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = sys::NextUtf8(utf8, i);
    for (const auto& [from, to] : kMap)
      if (from == cp) sys::AppendUtf8(out, to);
  }
  return out;
}

}  // namespace gfx
