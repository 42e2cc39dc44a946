/*
 * Draws shapes and pictures into small bitmaps and then checks single pixels. Each target starts
 * from a solid ground, so a channel's value tells whether a pixel was covered, left alone or
 * blended. The tests that depend on softened edges skip under Wine.
 */
#include "platform/gfx/gdiplus.h"

#include <gtest/gtest.h>

#include "wine.h"

namespace gfx {
namespace {

void Paint(TBitmap& b, TColor c) {
  b.Canvas()->Brush()->SetColor(c);
  b.Canvas()->FillRect({0, 0, b.Width(), b.Height()});
}

// Red is the lowest byte of a pixel and green the next, so 0x0000FF reads as red 255 and green 0.
int Red(const TBitmap& b, int x, int y) { return b.Pixel(x, y) & 0xFF; }
int Green(const TBitmap& b, int x, int y) { return (b.Pixel(x, y) >> 8) & 0xFF; }

TEST(GdiPlus, SmoothEllipsesAndPathsHaveSoftEdgesAndSolidInsides) {
  if (UnderWine()) GTEST_SKIP() << "Wine's GDI+ draws no anti-aliased edges (measured)";
  TBitmap b(40, 40);
  Paint(b, clWhite);
  {
    TGPGraphics g(b.Canvas());
    g.SetSmoothingMode(TGPSmoothingMode::HighQuality);
    TGPSolidBrush black(MakeARGB(255, 0, 0, 0));
    g.FillEllipse(black, {0, 0, 39, 39});
  }
  EXPECT_EQ(Red(b, 20, 20), 0);     // inside: solid
  EXPECT_EQ(Red(b, 0, 0), 255);     // corner outside the circle: untouched
  int edge = Red(b, 20, 0);         // on the rim: blended, neither colour
  bool softSomewhere = false;
  // Scans a whole row near the top, since which pixels get blended depends on the rasteriser. One
  // value strictly between black and white is enough.
  for (int x = 0; x < 40; ++x) {
    int v = Red(b, x, 1);
    softSomewhere |= v > 0 && v < 255;
  }
  EXPECT_TRUE(softSomewhere) << edge;

  TBitmap hard(40, 40);
  Paint(hard, clWhite);
  {
    TGPGraphics g(hard.Canvas());
    g.SetSmoothingMode(TGPSmoothingMode::None);
    TGPSolidBrush black(MakeARGB(255, 0, 0, 0));
    g.FillEllipse(black, {0, 0, 39, 39});
  }
  // The same ellipse and row without smoothing: a pixel is either fully black or still white.
  for (int x = 0; x < 40; ++x) {
    int v = Red(hard, x, 1);
    EXPECT_TRUE(v == 0 || v == 255) << x;
  }
}

TEST(GdiPlus, RoundedPathOfFourArcsWithAPenOfFractionalWidth) {
  TBitmap b(30, 30);
  Paint(b, clWhite);
  {
    TGPGraphics g(b.Canvas());
    g.SetSmoothingMode(TGPSmoothingMode::HighQuality);
    TGPPath p;
    float d = 10;
    // Angles are a start and a sweep in degrees, clockwise from the right. The path joins one arc
    // to the next with a straight line: the first ends at (5, 0), the second starts at (15, 0),
    // which makes the top edge. CloseFigure adds the left edge.
    p.AddArc(0, 0, d, d, 180, 90);
    p.AddArc(20 - d, 0, d, d, 270, 90);
    p.AddArc(20 - d, 20 - d, d, d, 0, 90);
    p.AddArc(0, 20 - d, d, d, 90, 90);
    p.CloseFigure();
    g.FillPath(TGPSolidBrush(MakeARGB(255, 0, 255, 0)), p);
    g.DrawPath(TGPPen(MakeARGB(255, 0, 0, 0), 1.5f), p);
  }
  EXPECT_EQ(b.Pixel(10, 10), 0x00FF00u);  // green inside
  EXPECT_EQ(b.Pixel(0, 0), clWhite);       // the rounded corner leaves the corner pixel out
  // White ground and green fill both have a green channel of 255, so only the black pen can bring
  // it below 200.
  EXPECT_LT(Green(b, 10, 0), 200);         // the pen on the top edge
}

TEST(GdiPlus, DrawImageOpacityAndMirroredEdges) {
  if (UnderWine()) GTEST_SKIP() << "Wine's GDI+ draws a clamped picture's edges unsoftened (measured)";
  TBitmap src(8, 8);
  src.Canvas()->Brush()->SetColor(0x0000FF);  // opaque red
  src.Canvas()->FillRect({0, 0, 8, 8});
  for (int alpha : {0, 128, 255}) {
    TBitmap dst(8, 8);
  Paint(dst, clWhite);
    TGPGraphics g(dst.Canvas());
    TGPImageAttributes at;
    at.SetColorMatrixAlpha(alpha / 255.0f);
    g.DrawImage(src, {0, 0, 8, 8}, {0, 0, 8, 8}, &at);
    // At alpha 128 the white's green channel falls to about 127; the 1 allows for rounding. Red
    // stays at 255 because both colours have it in full.
    EXPECT_NEAR(Green(dst, 4, 4), 255 - alpha, 1) << alpha;  // white fades to red as alpha grows
    EXPECT_EQ(Red(dst, 4, 4), 255);
  }
  // Scaled onto black: without mirrored edges the border softens into a dark rim.
  auto edgeOnBlack = [&](const TGPImageAttributes* at) {
    TBitmap dst(20, 20);
    dst.Canvas()->Brush()->SetColor(clBlack);
    dst.Canvas()->FillRect({0, 0, 20, 20});
    TGPGraphics g(dst.Canvas());
    // The picture grows 2.5 times, so the filter for the corner pixel reaches past the source's
    // edge. Mirroring supplies more red there and keeps the corner at 255.
    g.SetPixelOffsetMode(TGPPixelOffsetMode::Half);
    g.SetInterpolationMode(TGPInterpolationMode::HighQualityBilinear);
    g.DrawImage(src, {0, 0, 20, 20}, {0, 0, 8, 8}, at);
    return Red(dst, 0, 0);
  };
  TGPImageAttributes mirrored;
  mirrored.SetWrapMode(TGPWrapMode::TileFlipXY);
  EXPECT_EQ(edgeOnBlack(&mirrored), 255);
  EXPECT_LT(edgeOnBlack(nullptr), 255);
}

}  // namespace
}  // namespace gfx
