#include "lumo/graphics.h"

#include <cmath>

#include "lumo/arrayhelpers.h"
#include "platform/gfx/gdiplus.h"
#include "lumo/stringutils.h"

namespace lumo {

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

int FitFontHeight(gfx::TCanvas* Canvas, const std::string& Text, int Width, int Height) {
  if (Text.empty()) return 0;
  gfx::TFont* f = Canvas->Font();
  f->SetHeight(-10);
  ui::TPoint e;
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

void DrawBitmapOpacity(gfx::TCanvas* Canvas, const TRect& Rect, const gfx::TBitmap& Bitmap, std::uint8_t Opacity,
                       bool HighQuality, bool Tile) {
  if (Bitmap.Width() == 0 || Bitmap.Height() == 0) return;
  gfx::TGPGraphics g(Canvas);
  g.SetSmoothingMode(gfx::TGPSmoothingMode::Default);
  g.SetPixelOffsetMode(gfx::TGPPixelOffsetMode::Half);
  g.SetInterpolationMode(HighQuality ? gfx::TGPInterpolationMode::HighQuality
                                     : gfx::TGPInterpolationMode::HighQualityBilinear);
  gfx::TGPRectF dest{float(Rect.Left), float(Rect.Top), float(Rect.Width()), float(Rect.Height())};
  gfx::TGPRectF src{0, 0, float(Bitmap.Width()), float(Bitmap.Height())};
  if (Tile || Opacity != 255) {
    gfx::TGPImageAttributes at;
    at.SetColorMatrixAlpha(Opacity / 255.0f);
    if (Tile) at.SetWrapMode(gfx::TGPWrapMode::TileFlipXY);
    g.DrawImage(Bitmap, dest, src, &at, true);
  } else {
    g.DrawImage(Bitmap, dest, src, nullptr, true);
  }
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
