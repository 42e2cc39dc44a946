#include "lumo/blurfunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace lumo {
namespace {

void Fill24(gfx::TBitmap& b, int w, int h, std::uint8_t v) {
  b.SetPixelFormat(gfx::TPixelFormat::pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) std::fill(b.ScanLine(y), b.ScanLine(y) + w * 3, v);
}

TEST(Blur, KernelHalfWidthsAndSums) {
  struct Case {
    double radius;
    int size;
  } cases[] = {{1, 2}, {3, 8}, {8, 24}, {0.1, 1}, {1000, 49}};
  for (const auto& c : cases) {
    FXBlurKernel k;
    BuildBlurKernel(k, c.radius, 255, 1);
    EXPECT_EQ(k.Size, c.size) << c.radius;
    double sum = 0;
    for (int j = -k.Size; j <= k.Size; ++j) sum += k.W(j);
    EXPECT_GT(sum, 1.0) << c.radius;  // the 1e-6 on the centre keeps a uniform 255 at 255
    EXPECT_NEAR(sum, 1.0, 1e-5) << c.radius;
    EXPECT_FLOAT_EQ(k.W(-1), k.W(1));
  }
  EXPECT_EQ(ClampChannel(0, 255, 255.7), 255);
  EXPECT_EQ(ClampChannel(0, 255, -0.1), 0);
  EXPECT_EQ(ClampChannel(0, 255, 127.99), 127);
}

TEST(Blur, OnlyTwentyFourBitBitmapsAndUniformOnesStayUniform) {
  gfx::TBitmap b32(4, 4);
  b32.Canvas()->Brush()->SetColor(0x123456);
  b32.Canvas()->FillRect({0, 0, 4, 4});
  try {
    GaussianBlur(b32, 3);
    ADD_FAILURE() << "no error";
  } catch (const EBlurError& e) {
    EXPECT_STREQ(e.what(), "GaussianBlur only works for 24-bit bitmaps");
  }
  EXPECT_EQ(b32.Pixel(0, 0), 0x123456u);  // untouched
  for (std::uint8_t v : {0, 255})
    for (double r : {1.0, 3.0, 8.0}) {
      gfx::TBitmap b;
      Fill24(b, 13, 7, v);
      GaussianBlur(b, r);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13 * 3; ++x) ASSERT_EQ(b.ScanLine(y)[x], v) << r << " at " << x << "," << y;
    }
  gfx::TBitmap one;
  Fill24(one, 1, 1, 77);
  GaussianBlur(one, 3);
  EXPECT_EQ(one.ScanLine(0)[0], 77);
}

TEST(Blur, ABrightPixelSpreadsSymmetricallyAndEdgesRepeat) {
  gfx::TBitmap b;
  Fill24(b, 11, 11, 0);
  std::fill(b.ScanLine(5) + 15, b.ScanLine(5) + 18, 255);  // pixel (5, 5)
  GaussianBlur(b, 1);
  auto at = [&](int x, int y) { return b.ScanLine(y)[x * 3]; };
  EXPECT_GT(at(5, 5), at(4, 5));
  for (int d = 1; d <= 3; ++d) {
    EXPECT_EQ(at(5 - d, 5), at(5 + d, 5)) << d;
    EXPECT_EQ(at(5, 5 - d), at(5, 5 + d)) << d;
    EXPECT_EQ(at(5 - d, 5), at(5, 5 - d)) << d;
  }
  // One line of three pixels, worked out by hand: the radius-1 kernel keeps the taps -2..2 with
  // weights 0.0545, 0.2442, 0.4026, 0.2442, 0.0545, and samples past the ends repeat the end pixel:
  // 200 0 0 gives (0.0545 + 0.2442 + 0.4026) x 200 = 140, (0.0545 + 0.2442) x 200 = 59,
  // 0.0545 x 200 = 10 (each truncated).
  FXBlurKernel k;
  BuildBlurKernel(k, 1, 255, 1);
  EXPECT_EQ(k.Size, 2);
  EXPECT_NEAR(k.W(0), 0.402621, 1e-5);
  EXPECT_NEAR(k.W(2), 0.054489, 1e-5);
  std::vector<std::uint8_t> line = {200, 200, 200, 0, 0, 0, 0, 0, 0}, work(9);
  BlurPixelLine(line.data(), 2, k, work.data());
  EXPECT_EQ(line, (std::vector<std::uint8_t>{140, 140, 140, 59, 59, 59, 10, 10, 10}));
}

// A radius that is not a positive number means no blur: the picture stays as it is (it turned black).
TEST(Blur, NoBlurForARadiusThatIsNotPositive) {
  for (double r : {0.0, -3.0, std::nan(""), double(INFINITY), -double(INFINITY)}) {
    for (auto blur : {&GaussianBlur, &GaussianBlurReference}) {
      gfx::TBitmap b;
      Fill24(b, 5, 4, 0);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 15; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 17 + y);
      blur(b, r);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 15; ++x) ASSERT_EQ(b.ScanLine(y)[x], x * 17 + y) << "radius " << r;
    }
  }
}

TEST(Blur, ScaledBlurKeepsUniformPicturesAndTreatsFactorZeroAsOne) {
  gfx::TBitmap a, b;
  Fill24(a, 20, 20, 180);
  Fill24(b, 20, 20, 180);
  BlurBitmap(a, 0, false, 3);
  BlurBitmapScaled(b, 1, false, 3);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      ASSERT_EQ(a.ScanLine(y)[x], b.ScanLine(y)[x]);
      ASSERT_NEAR(a.ScanLine(y)[x], 180, 1);
    }
  gfx::TBitmap c;
  Fill24(c, 20, 20, 90);
  BlurBitmapScaled(c, 10, true, 8);  // a 4 x 4 copy, stretched back without a dark rim
  EXPECT_NEAR(c.ScanLine(0)[0], 90, 1);
  EXPECT_NEAR(c.ScanLine(19)[57], 90, 1);
}

// The fast paths (integer vectors, folded doubles, bands on several threads) against the
// line-by-line definition, on sizes that leave partial vectors and lines shorter than the kernel.
// Noise, and flat areas with hard steps: there sums land exactly on whole values, where a rounding
// slip would show. Radius 12 takes the double path (its weights span 31 bits), the others the
// integer one.
TEST(Blur, FastPathEqualsTheReferenceByteForByte) {
  std::mt19937 rng(7);
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {3, 1000}, {1000, 3}, {641, 359}, {77, 301}, {1921, 1081}};
  for (const Size& sz : sizes)
    for (bool noise : {true, false})
      for (double r : {1.0, 3.0, 8.0, 12.0, 20.0}) {
        // A full screen once: the middle size already splits into bands on every core count. The
        // thread checker is here for the bands' threads, and the reference's double sums are slow
        // under it: it takes the banded size on one integer radius and the double one only.
#if defined(__SANITIZE_THREAD__)
        if (sz.w * sz.h > 1000000 || (sz.w * sz.h > 100000 && !(noise && (r == 3.0 || r == 12.0)))) continue;
#endif
        if (sz.w * sz.h > 1000000 && !(noise && r == 8.0)) continue;
        gfx::TBitmap picture, ref;
        Fill24(picture, sz.w, sz.h, 0);
        for (int y = 0; y < sz.h; ++y)
          for (int x = 0; x < sz.w * 3; ++x)
            picture.ScanLine(y)[x] = static_cast<std::uint8_t>(noise ? rng() : (x / 21 % 2 ? 255 : (y / 13) * 37 % 256));
        Fill24(ref, sz.w, sz.h, 0);
        for (int y = 0; y < sz.h; ++y) std::copy(picture.ScanLine(y), picture.ScanLine(y) + sz.w * 3, ref.ScanLine(y));
        GaussianBlurReference(ref, r);
        for (FXBlurVectors vectors : {FXBlurVectors::Widest, FXBlurVectors::Integers256, FXBlurVectors::Doubles}) {
          gfx::TBitmap fast;
          Fill24(fast, sz.w, sz.h, 0);
          for (int y = 0; y < sz.h; ++y) std::copy(picture.ScanLine(y), picture.ScanLine(y) + sz.w * 3, fast.ScanLine(y));
          SetBlurVectors(vectors);
          GaussianBlur(fast, r);
          SetBlurVectors(FXBlurVectors::Widest);
          int differing = 0;
          for (int y = 0; y < sz.h; ++y)
            differing += !std::equal(fast.ScanLine(y), fast.ScanLine(y) + sz.w * 3, ref.ScanLine(y));
          EXPECT_EQ(differing, 0) << sz.w << "x" << sz.h << " radius " << r << (noise ? " noise" : " steps")
                                  << " vectors " << static_cast<int>(vectors) << ": rows that differ";
        }
      }
}

}  // namespace
}  // namespace lumo
