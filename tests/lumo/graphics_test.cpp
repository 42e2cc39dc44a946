#include "lumo/graphics.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

struct Fixture : ::testing::Test {
  gfx::TBitmap bmp{200, 60};
  gfx::TCanvas* c = bmp.Canvas();
  void SetUp() override { c->Font()->SetHeight(-12); }
  // The leftmost and rightmost columns with dark pixels.
  std::pair<int, int> Ink() {
    int lo = -1, hi = -1;
    for (int x = 0; x < bmp.Width(); ++x)
      for (int y = 0; y < bmp.Height(); ++y)
        if ((bmp.Pixel(x, y) & 0xFF) < 128) {
          if (lo < 0) lo = x;
          hi = x;
        }
    return {lo, hi};
  }
};

TEST_F(Fixture, WrapTextLinesBreaksAtWidthsAndCarriageReturns) {
  std::vector<std::string> lines;
  WrapTextLines(c, "a b", {0, 0, 500, 20}, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a b"}));
  WrapTextLines(c, "ab\rcd ef", {0, 0, 500, 20}, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd ef"}));
  WrapTextLines(c, "Supercalifragilistic", {0, 0, 10, 20}, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"", "Supercalifragilistic"}));
  int w = c->TextWidth("one two ");
  WrapTextLines(c, "one two three", {0, 0, w, 20}, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"one two ", "three"}));
  WrapTextLines(c, "a  b", {0, 0, 500, 20}, lines);  // runs of spaces survive
  EXPECT_EQ(lines, (std::vector<std::string>{"a  b"}));
}

TEST_F(Fixture, LineHeightsAndAutoWrap) {
  EXPECT_EQ(TextLineHeight(c, ""), c->TextHeight("|"));
  TRect r;
  MeasureFlaggedText(c, {0, 0, 200, 60}, "short", Flag(FXTextFlag::Auto), 0, r);
  EXPECT_EQ(r, (TRect{0, 0, 200, 60}));  // fits: single line, the whole rectangle
  MeasureFlaggedText(c, {0, 0, 60, 60}, "a text that does not fit", Flag(FXTextFlag::Auto), 2, r);
  EXPECT_EQ(r.Left, 2);
  EXPECT_GT(r.Height(), 2 * c->TextHeight("a"));  // wrapped onto several lines
  TRect untouched{1, 2, 3, 4};
  MeasureFlaggedText(c, {0, 0, 60, 60}, "", Flag(FXTextFlag::Auto), 0, untouched);
  EXPECT_EQ(untouched, (TRect{1, 2, 3, 4}));
  MeasureFlaggedText(c, {0, 0, 60, 60}, "x y z w v u t s", Flag(FXTextFlag::WordWrap) | Flag(FXTextFlag::Bottom), 0, r);
  EXPECT_EQ(r.Bottom, 60);  // a bottom block ends at the bottom
}

TEST_F(Fixture, FlaggedTextLandsWhereTheFlagsSay) {
  c->Brush()->SetColor(gfx::clWhite);
  c->FillRect({0, 0, 200, 60});
  c->Font()->SetColor(gfx::clBlack);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  DrawFlaggedText(c, {0, 0, 200, 60}, "Mixer", Flag(FXTextFlag::Right), 0);
  auto [lo, hi] = Ink();
  EXPECT_GT(lo, 100);  // right-aligned
  EXPECT_GE(hi, 190);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  c->FillRect({0, 0, 200, 60});
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  DrawFlaggedText(c, {0, 0, 200, 60}, "Mixer", Flag(FXTextFlag::Center), 10);
  std::tie(lo, hi) = Ink();
  EXPECT_NEAR((lo + hi) / 2.0, 100, 4);  // centred
}

TEST_F(Fixture, FitFontHeightFindsTheLargestThatFits) {
  EXPECT_EQ(FitFontHeight(c, "", 100, 100), 0);
  EXPECT_EQ(c->Font()->Height(), -12);  // empty text leaves the font alone
  int h = FitFontHeight(c, "Mixer", 120, 40);
  ui::TPoint fits = c->TextExtent("Mixer");
  EXPECT_LE(fits.X, 120);
  EXPECT_LE(fits.Y, 40);
  c->Font()->SetHeight(h - 1);  // one pixel taller no longer fits
  ui::TPoint bigger = c->TextExtent("Mixer");
  EXPECT_TRUE(bigger.X >= 120 || bigger.Y >= 40);
  // A box too small even for -10 stops shrinking at height 1 at the latest.
  int tiny = FitFontHeight(c, "A rather long text", 3, 3);
  EXPECT_EQ(tiny, 1);
}

TEST_F(Fixture, BitmapOpacityBlendsAndTilesWithoutARim) {
  gfx::TBitmap src(10, 10);
  src.SetPixelFormat(gfx::TPixelFormat::pf24bit);
  src.Canvas()->Brush()->SetColor(0x0000FF);
  src.Canvas()->FillRect({0, 0, 10, 10});
  for (int opacity : {0, 128, 255}) {
    c->Brush()->SetColor(gfx::clWhite);
    c->FillRect({0, 0, 200, 60});
    DrawBitmapOpacity(c, {0, 0, 10, 10}, src, static_cast<std::uint8_t>(opacity), true);
    EXPECT_NEAR(int((bmp.Pixel(5, 5) >> 8) & 0xFF), 255 - opacity, 1) << opacity;  // green leaves as red comes
  }
  // Stretched onto black: the tiled draw keeps its edge at full colour.
  c->Brush()->SetColor(gfx::clBlack);
  c->FillRect({0, 0, 200, 60});
  DrawBitmapOpacity(c, {0, 0, 50, 50}, src, 255, false, true);
  EXPECT_EQ(bmp.Pixel(0, 0) & 0xFF, 0xFFu);
  gfx::TBitmap empty;
  DrawBitmapOpacity(c, {0, 0, 50, 50}, empty, 255, false);  // draws nothing, raises nothing
  // A 32-bit bitmap's bytes count as premultiplied: zero alpha draws nothing.
  gfx::TBitmap clear(10, 10);
  c->FillRect({0, 0, 200, 60});
  DrawBitmapOpacity(c, {0, 0, 10, 10}, clear, 255, false);
  EXPECT_EQ(bmp.Pixel(5, 5), gfx::clBlack);
}

}  // namespace
}  // namespace lumo
