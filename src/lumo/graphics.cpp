#include "lumo/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "lumo/arrayhelpers.h"
#include "lumo/stringutils.h"
#include "platform/gfx/gdiplus.h"
#include "platform/ui/forms.h"

namespace lumo {

namespace {
int R(TColor c) { return c & 0xFF; }
int G(TColor c) { return (c >> 8) & 0xFF; }
int B(TColor c) { return (c >> 16) & 0xFF; }
TColor Rgb(int r, int g, int b) {
  auto cl = [](int v) { return static_cast<TColor>(std::clamp(v, 0, 255)); };
  return cl(r) | (cl(g) << 8) | (cl(b) << 16);
}
}  // namespace

TColor ShiftColor(TColor Color, int Amount) {
  TColor c = gfx::ColorToRGB(Color);
  return Rgb(R(c) + Amount, G(c) + Amount, B(c) + Amount);
}

namespace {
double RelativeLuminance(TColor Color) {
  const TColor c = gfx::ColorToRGB(Color);
  auto lin = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(R(c)) + 0.7152 * lin(G(c)) + 0.0722 * lin(B(c));
}
}  // namespace

double ContrastRatio(TColor A, TColor B) {
  const double a = RelativeLuminance(A), b = RelativeLuminance(B);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TColor WithContrast(TColor Color, TColor Against, double Ratio) {
  // Towards black on a light ground, towards white on a dark one; each channel moves by the same
  // step, so the hue stays as long as it can.
  const int step = RelativeLuminance(Against) > 0.18 ? -4 : 4;
  TColor c = gfx::ColorToRGB(Color);
  for (int i = 0; i < 64 && ContrastRatio(c, Against) < Ratio; ++i) c = ShiftColor(c, step);
  return c;
}

int ColorLuminance(TColor Color) { return static_cast<int>((R(Color) + G(Color) + B(Color)) / 3.0); }

TColor ColorToGrayscale(TColor Color) {
  TColor c = gfx::ColorToRGB(Color);
  int v = (R(c) + G(c) + B(c)) / 3;
  return Rgb(v, v, v);
}

TColor TextColorForBackground(TColor Color) { return ColorLuminance(Color) > 150 ? 0x202020 : 0xF3F3F3; }

TColor BlendColors(TColor ColorA, TColor ColorB, std::uint8_t Amount) {
  TColor a = gfx::ColorToRGB(ColorA), b = gfx::ColorToRGB(ColorB);
  auto mix = [Amount](int x, int y) { return x + (y - x) * int(Amount) / 255; };
  return Rgb(mix(R(a), R(b)), mix(G(a), G(b)), mix(B(a), B(b)));
}

void ApplyTitlebarColors(ui::TCustomForm* Form, TColor Background, TColor Foreground) {
  if (!Form) return;
  int bgShift = ColorLuminance(Background) < 100 ? 30 : -30;
  int fgShift = ColorLuminance(Foreground) < 100 ? 30 : -30;
  int half = fgShift / 2;
  ui::TTitleBar* t = Form->CustomTitleBar();
  t->SetBackgroundColor(Background);
  t->SetInactiveBackgroundColor(Background);
  t->SetButtonBackgroundColor(Background);
  t->SetButtonHoverBackgroundColor(ShiftColor(Background, half));
  t->SetButtonInactiveBackgroundColor(Background);
  t->SetButtonPressedBackgroundColor(ShiftColor(Background, bgShift));
  t->SetForegroundColor(Foreground);
  t->SetButtonForegroundColor(Foreground);
  t->SetButtonHoverForegroundColor(ShiftColor(Foreground, half));
  t->SetInactiveForegroundColor(ShiftColor(Foreground, fgShift));
  t->SetButtonInactiveForegroundColor(ShiftColor(Foreground, fgShift));
  t->SetButtonPressedForegroundColor(ShiftColor(Foreground, fgShift));
}

void InitAlphaBitmap(gfx::TBitmap& Bitmap, int Width, int Height) {
  Bitmap.SetPixelFormat(gfx::TPixelFormat::pf32bit);
  Bitmap.SetSize(Width, Height);
  Bitmap.SetAlphaFormat(gfx::TAlphaFormat::afPremultiplied);
  for (int y = 0; y < Bitmap.Height(); ++y) std::memset(Bitmap.ScanLine(y), 0, size_t(Bitmap.Width()) * 4);
}

namespace {
// Paints through a transparent layer margin pixels larger on each side, then composites it.
template <class Paint>
void Layered(gfx::TCanvas* Canvas, const TRect& Rect, int margin, Paint&& paint) {
  gfx::TBitmap layer;
  InitAlphaBitmap(layer, Rect.Width() + 2 * margin, Rect.Height() + 2 * margin);
  {
    gfx::TGPGraphics g(layer.Canvas());
    g.SetSmoothingMode(gfx::TGPSmoothingMode::HighQuality);
    paint(g, Rect.Offset(margin - Rect.Left, margin - Rect.Top));
  }
  Canvas->Draw(Rect.Left - margin, Rect.Top - margin, &layer);
}

gfx::TGPRectF F(const TRect& r) { return {float(r.Left), float(r.Top), float(r.Width()), float(r.Height())}; }
}  // namespace

void FillRectBlended(gfx::TCanvas* Canvas, const TRect& Rect, TColor Color, std::uint8_t Opacity) {
  if (Rect.IsEmpty()) return;
  TColor c = gfx::ColorToRGB(Color);
  gfx::TGPSolidBrush brush(gfx::MakeARGB(Opacity, R(c), G(c), B(c)));
  Layered(Canvas, Rect, 0, [&](gfx::TGPGraphics& g, const TRect& r) { g.FillRectangle(brush, F(r)); });
}

void DrawRoundedShape(gfx::TCanvas* Canvas, const FXRoundedRect& Shape, const gfx::TGPBrush* Brush,
                      const gfx::TGPPen* Pen) {
  if (Shape.Rect.IsEmpty()) return;
  int m = Pen ? static_cast<int>(Pen->Width()) : 0;
  Layered(Canvas, Shape.Rect, m, [&](gfx::TGPGraphics& g, const TRect& r) {
    float L = r.Left, T = r.Top, W = r.Width(), H = r.Height();
    float tl = Shape.CornerTopLeft, tr = Shape.CornerTopRight, br = Shape.CornerBottomRight, bl = Shape.CornerBottomLeft;
    gfx::TGPPath p(gfx::TGPFillMode::Alternate);
    p.AddArc(L, T, tl, tl, 180, 90);
    p.AddArc(L + W - tr, T, tr, tr, 270, 90);
    p.AddArc(L + W - br, T + H - br, br, br, 0, 90);
    p.AddArc(L, T + H - bl, bl, bl, 90, 90);
    p.CloseFigure();
    if (Brush) g.FillPath(*Brush, p);
    if (Pen) g.DrawPath(*Pen, p);
  });
}

void DrawEllipseShape(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TGPBrush* Brush, const gfx::TGPPen* Pen) {
  if (Rect.IsEmpty()) return;
  int m = Pen ? static_cast<int>(Pen->Width()) : 0;
  Layered(Canvas, Rect, m, [&](gfx::TGPGraphics& g, const TRect& r) {
    if (Brush) g.FillEllipse(*Brush, F(r));
    if (Pen) g.DrawEllipse(*Pen, F(r));
  });
}

void WrapTextLines(gfx::TCanvas* Canvas, const std::string& Text, const TRect& Rect, std::vector<std::string>& Lines) {
  std::vector<std::string> words;
  SplitAtSeparators(Text, {" "}, words);
  for (size_t i = 0; i + 1 < words.size(); ++i) words[i] += ' ';
  // Every carriage return becomes a word of its own.
  for (size_t i = 0; i < words.size(); ++i) {
    size_t k = words[i].find('\r');
    if (k == std::string::npos) continue;
    if (k == 0) k = 1;
    if (words[i].size() > k) InsertString(words, static_cast<int>(i + 1), words[i].substr(k));
    words[i].resize(k);
  }
  Lines.assign(1, "");
  int width = 0;
  for (const std::string& w : words) {
    if (w == "\r") {
      Lines.emplace_back();
      width = 0;
      continue;
    }
    int tw = Canvas->TextWidth(w);
    if (Rect.Width() < width + tw) {
      Lines.emplace_back();
      width = 0;
    }
    Lines.back() += w;
    width += tw;
  }
}

int TextLineHeight(gfx::TCanvas* Canvas, const std::string& Line) {
  int h = Line.empty() ? 0 : Canvas->TextHeight(Line);
  return h != 0 ? h : Canvas->TextHeight("|");
}

namespace {

// Measured once per font, glyph and box: the search measures the text up to a few dozen times
// and glyph icons are painted on every frame of every button.
int SearchFontHeight(gfx::TCanvas* Canvas, const std::string& Text, int Width, int Height) {
  gfx::TFont* f = Canvas->Font();
  f->SetHeight(-10);
  ui::TPoint e;
  // The sizes that certainly fit with room are passed over: text grows in proportion to its size,
  // give or take a pixel of rounding, so from the extent at 11 pixels a size whose proportional
  // extent has three pixels of room both ways fits with room, as do all below it. Each size tried is
  // a font loaded, and a glyph icon's box takes two dozen of them from 11 pixels up.
  f->SetHeight(-11);
  e = Canvas->TextExtent(Text);
  if (e.X > 0 && e.Y > 0 && e.X < Width && e.Y < Height) {
    const int room = std::min((Width - 3) * 11 / e.X, (Height - 3) * 11 / e.Y);
    if (room > 11) f->SetHeight(-(room - 1));  // the loop below starts one pixel taller
    else f->SetHeight(-10);
  } else {
    f->SetHeight(-10);
  }
  do {  // one pixel taller while it still fits with room
    f->SetHeight(f->Height() - 1);
    e = Canvas->TextExtent(Text);
  } while (e.X < Width && e.Y < Height);
  do {  // then smaller until it fits
    f->SetHeight(f->Height() + 1);
    e = Canvas->TextExtent(Text);
  } while (!((e.X <= Width && e.Y <= Height) || f->Height() == 1));
  return f->Height();
}

struct TFitKey {
  std::string Font, Text;
  int Style, Width, Height;
  bool operator==(const TFitKey&) const = default;
};
struct TFitKeyHash {
  size_t operator()(const TFitKey& k) const {
    size_t h = std::hash<std::string>()(k.Font) ^ (std::hash<std::string>()(k.Text) * 31);
    return h ^ (size_t(k.Style) << 1) ^ (size_t(k.Width) << 20) ^ (size_t(k.Height) << 40);
  }
};

}  // namespace

int FitFontHeight(gfx::TCanvas* Canvas, const std::string& Text, int Width, int Height) {
  if (Text.empty()) return 0;
  static std::mutex lock;
  static std::unordered_map<TFitKey, int, TFitKeyHash> found;
  gfx::TFont* f = Canvas->Font();
  TFitKey key{f->Name(), Text, int(f->Style()), Width, Height};
  {
    std::lock_guard<std::mutex> g(lock);
    if (auto it = found.find(key); it != found.end()) {
      f->SetHeight(it->second);
      return it->second;
    }
  }
  // The last launch's answer while its fonts are installed: the search opens a font per size tried.
  const std::string memo = "fit " + std::to_string(Width) + "x" + std::to_string(Height) + " " +
                           std::to_string(f->Style()) + " " + f->Name() + " " + Text;
  int h = 0;
  if (auto known = gfx::TFontWarmUp::Recall(memo); known && *known >= -1024 && *known <= 1024 && *known != 0) {
    h = *known;
    f->SetHeight(h);
  } else {
    h = SearchFontHeight(Canvas, Text, Width, Height);
    gfx::TFontWarmUp::Remember(memo, h);
  }
  std::lock_guard<std::mutex> g(lock);
  if (found.size() >= 4096) found.clear();  // far more glyphs and boxes than any window shows
  found.emplace(std::move(key), h);
  return h;
}

void DrawFrameBorder(gfx::TCanvas* Canvas, const TRect& Rect, TColor Color, std::uint8_t Thickness, int Roundness) {
  if (Thickness == 0) return;
  Canvas->Pen()->SetStyle(gfx::TPenStyle::psSolid);
  Canvas->Pen()->SetColor(Color);
  Canvas->Pen()->SetWidth(Thickness);
  const int a = Thickness / 2, b = Thickness % 2 == 0 ? a - 1 : a;
  // At the canvas origin: the border is drawn in a buffer of the rectangle's size.
  TRect r{a, a, Rect.Width() - b, Rect.Height() - b};
  if (Roundness > 0) Canvas->RoundRect(r.Left, r.Top, r.Right, r.Bottom, Roundness, Roundness);
  else Canvas->Rectangle(r);
}

namespace {
// Adds WordWrap for Auto text wider than the rectangle; the rectangle shrunk by Inset.
FXTextFlags Prepare(gfx::TCanvas* Canvas, TRect& Rect, const std::string& Text, FXTextFlags Flags, int Inset) {
  if (Inset != 0) Rect = {Rect.Left + Inset, Rect.Top + Inset, Rect.Right - Inset, Rect.Bottom - Inset};
  if (Has(Flags, FXTextFlag::Auto) && Canvas->TextWidth(Text) > Rect.Width()) Flags |= Flag(FXTextFlag::WordWrap);
  return Flags;
}

int BlockTop(gfx::TCanvas* Canvas, const TRect& Rect, const std::vector<std::string>& Lines, FXTextFlags Flags) {
  int total = 0;
  for (const auto& l : Lines) total += Canvas->TextHeight(l);
  int y0 = 0;
  if (Has(Flags, FXTextFlag::VerticalCenter)) y0 = static_cast<int>(std::nearbyint(Rect.Height() / 2.0 - total / 2.0));
  if (Has(Flags, FXTextFlag::Bottom)) y0 = Rect.Height() - (y0 + total);
  return Rect.Top + y0;
}
}  // namespace

void DrawFlaggedText(gfx::TCanvas* Canvas, TRect Rect, const std::string& Text, FXTextFlags Flags, int Inset) {
  if (Text.empty()) return;
  Flags = Prepare(Canvas, Rect, Text, Flags, Inset);
  if (!Has(Flags, FXTextFlag::WordWrap)) {
    gfx::TTextFormat f = gfx::tfSingleLine;
    if (Has(Flags, FXTextFlag::Center)) f |= gfx::tfCenter;
    if (Has(Flags, FXTextFlag::Right)) f |= gfx::tfRight;
    if (Has(Flags, FXTextFlag::VerticalCenter)) f |= gfx::tfVerticalCenter;
    if (Has(Flags, FXTextFlag::Bottom)) f |= gfx::tfBottom;
    if (Has(Flags, FXTextFlag::NoClip)) f |= gfx::tfNoClip;
    if (Has(Flags, FXTextFlag::EndEllipsis)) f |= gfx::tfEndEllipsis;
    Canvas->TextRect(Rect, Text, f);
    return;
  }
  std::vector<std::string> lines;
  WrapTextLines(Canvas, Text, Rect, lines);
  gfx::TTextFormat f = 0;
  if (Has(Flags, FXTextFlag::Center)) f |= gfx::tfCenter;
  if (Has(Flags, FXTextFlag::Right)) f |= gfx::tfRight;
  if (Has(Flags, FXTextFlag::NoClip)) f |= gfx::tfNoClip;
  int y = BlockTop(Canvas, Rect, lines, Flags);
  for (const auto& line : lines) {
    int h = TextLineHeight(Canvas, line);
    Canvas->TextRect({Rect.Left, y, Rect.Right, y + h}, line, f);
    y += h;
  }
}

void MeasureFlaggedText(gfx::TCanvas* Canvas, TRect Rect, const std::string& Text, FXTextFlags Flags, int Inset,
                        TRect& TextRect) {
  if (Text.empty()) return;
  Flags = Prepare(Canvas, Rect, Text, Flags, Inset);
  if (!Has(Flags, FXTextFlag::WordWrap)) {
    TextRect = Rect;
    return;
  }
  std::vector<std::string> lines;
  WrapTextLines(Canvas, Text, Rect, lines);
  int top = BlockTop(Canvas, Rect, lines, Flags), total = 0;
  for (const auto& l : lines) total += TextLineHeight(Canvas, l);
  TextRect = {Rect.Left, top, Rect.Right, top + total};
}

}  // namespace lumo
