#include "lumo/graphics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/hosts/headless/headless_host.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "wine.h"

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

// The search passes over sizes that certainly fit, yet finds what trying each size from 11 pixels
// up finds, for glyphs and words in boxes of many shapes.
TEST_F(Fixture, FitFontHeightFindsWhatTryingEverySizeFinds) {
  auto everySize = [&](const std::string& text, int w, int h) {
    gfx::TFont* f = c->Font();
    f->SetHeight(-10);
    ui::TPoint e;
    do {
      f->SetHeight(f->Height() - 1);
      e = c->TextExtent(text);
    } while (e.X < w && e.Y < h);
    do {
      f->SetHeight(f->Height() + 1);
      e = c->TextExtent(text);
    } while (!((e.X <= w && e.Y <= h) || f->Height() == 1));
    return f->Height();
  };
  for (const char* font : {"Segoe MDL2 Assets", "Segoe UI"})
    for (const char* text : {"\uE767", "\uE74F", "\uE992", "Mixer", "W", "i"})
      for (auto [w, h] : {std::pair{30, 30}, {16, 16}, {40, 24}, {12, 60}, {100, 17}, {64, 64}, {11, 11}}) {
        c->Font()->SetName(font);
        const int expected = everySize(text, w, h);
        EXPECT_EQ(FitFontHeight(c, text, w, h), expected) << font << " " << text << " " << w << "x" << h;
      }
}

// The search opens a font per size it tries; at launch the last launch's answer is taken instead,
// while the fonts it was worked out with are installed.
TEST(FitFontHeight, TakesTheLastLaunchsAnswerAndKeepsItForTheNext) {
  const std::string list = ::testing::TempDir() + "/fit-answers-" + std::to_string(::getpid());
  // One launch: a fit in a box of the given size, then the first frame's end.
  auto launch = [&list](int w, int h) {
    int fitted = 0;
    std::thread([&] {
      gfx::TFontWarmUp warm(list);
      gfx::TBitmap b(10, 10);
      b.Canvas()->Font()->SetName("Segoe MDL2 Assets");
      fitted = FitFontHeight(b.Canvas(), "\uE995", w, h);
      warm.Finish();
    }).join();
    return fitted;
  };
  const int searched = launch(41, 41);
  auto read = gfx::TFontWarmUp::ReadList(list);
  ASSERT_EQ(read.Answers.size(), 1u);
  EXPECT_EQ(read.Answers[0].second, searched);
  // An answer no search would give shows that it was taken, not worked out again.
  std::ofstream(list, std::ios::trunc) << "fonts 2 " << read.Fonts << "\na\t-7\tfit 43x43 0 Segoe MDL2 Assets \uE995\n";
  const int recalled = launch(43, 43);
  EXPECT_EQ(recalled, -7);
  read = gfx::TFontWarmUp::ReadList(list);
  ASSERT_EQ(read.Answers.size(), 1u);
  EXPECT_EQ(read.Answers[0].second, -7);
  std::remove(list.c_str());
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

TEST(Colors, ShiftLuminanceGreyBlendAndTextColour) {
  EXPECT_EQ(ShiftColor(0xD77800, 50), 0xFFAA32u);
  EXPECT_EQ(ShiftColor(0x000000, -25), 0x000000u);
  EXPECT_EQ(ShiftColor(gfx::clBtnFace, 0), gfx::ColorToRGB(gfx::clBtnFace));  // a system colour's RGB value
  EXPECT_EQ(ColorLuminance(0xF3F3F3), 243);
  EXPECT_EQ(ColorLuminance(0x202020), 32);
  EXPECT_EQ(ColorLuminance(0xD47800), 110);
  EXPECT_EQ(ColorToGrayscale(0x0000FF), 0x555555u);
  EXPECT_EQ(TextColorForBackground(0xFFFFFF), 0x202020u);
  EXPECT_EQ(TextColorForBackground(0x000000), 0xF3F3F3u);
  EXPECT_EQ(TextColorForBackground(0x969696), 0xF3F3F3u);  // exactly 150
  EXPECT_EQ(BlendColors(0x000000, 0xFFFFFF, 100), 0x646464u);
  EXPECT_EQ(BlendColors(0x000000, 0xFFFFFF, 255), 0xFFFFFFu);
  EXPECT_EQ(BlendColors(0xFFFFFF, 0x000000, 0), 0xFFFFFFu);
  FXRGBA red = MakeRGBA(0x0000FF, 255);
  EXPECT_EQ(red.R, 255);
  EXPECT_EQ(red.B, 0);
  EXPECT_EQ(MakeSolidBrush(red)->Color(), 0xFFFF0000u);
  EXPECT_EQ(MakeRoundedRect({0, 0, 10, 10}, 3, 4).CornerBottomRight, 3);
}

TEST(Colors, TitleBarColoursFollowTheRules) {
  ui::TApplication app(std::make_unique<ui::THeadlessHost>());
  auto* f = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  ApplyTitlebarColors(f, 0x202020, 0xFFFFFF);
  const ui::TTitleBar* t = f->CustomTitleBar();
  EXPECT_EQ(t->ButtonPressedBackgroundColor(), 0x3E3E3Eu);
  EXPECT_EQ(t->ButtonHoverBackgroundColor(), 0x111111u);
  EXPECT_EQ(t->ButtonHoverForegroundColor(), 0xF0F0F0u);
  EXPECT_EQ(t->InactiveForegroundColor(), 0xE1E1E1u);
  EXPECT_EQ(t->ButtonPressedForegroundColor(), 0xE1E1E1u);
  EXPECT_EQ(t->BackgroundColor(), 0x202020u);
}

TEST_F(Fixture, BlendedFillsAndLayeredShapes) {
  c->Brush()->SetColor(gfx::clWhite);
  c->FillRect({0, 0, 200, 60});
  FillRectBlended(c, {10, 10, 30, 30}, 0x0000FF, 0);
  EXPECT_EQ(bmp.Pixel(20, 20), gfx::clWhite);  // opacity 0: unchanged
  FillRectBlended(c, {10, 10, 30, 30}, 0x0000FF, 255);
  EXPECT_EQ(bmp.Pixel(20, 20), 0x0000FFu);     // 255: the colour
  FillRectBlended(c, {40, 10, 60, 30}, gfx::clBtnFace, 255);
  EXPECT_EQ(bmp.Pixel(50, 20), gfx::ColorToRGB(gfx::clBtnFace));

  // A 2-pixel pen on a rounded shape: the layer reaches 2 pixels past the rectangle, so the
  // stroke's outer half is not cut off at its edge.
  c->FillRect({0, 0, 200, 60});
  auto pen = MakePen(MakeRGBA(gfx::clBlack, 255), 2.0f);
  auto brush = MakeSolidBrush(MakeRGBA(0x00FF00, 255));
  DrawRoundedShape(c, MakeRoundedRect({100, 10, 180, 50}, 8), brush.get(), pen.get());
  EXPECT_EQ(bmp.Pixel(140, 30), 0x00FF00u);    // filled
  EXPECT_LT(bmp.Pixel(99, 30) & 0xFF, 0xF0u);  // ink just outside the left edge
  EXPECT_EQ(bmp.Pixel(96, 30), gfx::clWhite);  // and no further
  if (!UnderWine()) {  // Wine's GDI+ draws an arc as a few straight, unsmoothed steps (measured)
    EXPECT_GT(bmp.Pixel(100, 10) & 0xFF, 0xF0u);  // the rounded corner leaves its corner pixel (nearly) white
  }
  DrawEllipseShape(c, {10, 35, 30, 55}, brush.get(), nullptr);
  EXPECT_EQ(bmp.Pixel(20, 45), 0x00FF00u);
  EXPECT_EQ(bmp.Pixel(10, 35), gfx::clWhite);
}

}  // namespace
}  // namespace lumo
