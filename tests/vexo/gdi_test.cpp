// Pictures drawn at an opacity, placed by mode, and PNG images turned into alpha bitmaps.
#include "vexo/gdi.h"

#include <gtest/gtest.h>

#include "lumo/graphics.h"
#include "vexo/graphics.h"

namespace vexo {
namespace {

std::shared_ptr<gfx::TPngImage> Png(int w, int h, std::initializer_list<std::uint8_t> pixel) {
  gfx::TBytes rgba;
  for (int i = 0; i < w * h; ++i)
    for (std::uint8_t v : pixel) rgba.push_back(v);  // not insert: GCC 12 at -O3 warns of a false overflow
  auto p = std::make_shared<gfx::TPngImage>();
  p->SetPixels(w, h, rgba);
  return p;
}

void White(gfx::TBitmap& b, int w, int h) {
  b.SetPixelFormat(gfx::TPixelFormat::pf32bit);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(gfx::clWhite);
  b.Canvas()->FillRect({0, 0, w, h});
}

TEST(VexoGdi, PngToAlphaBitmapPremultipliesByIntegerDivision) {
  auto png = Png(1, 1, {200, 100, 7, 100});
  gfx::TBitmap b;
  PngToAlphaBitmap(b, png.get(), true);
  EXPECT_EQ(b.AlphaFormat(), gfx::TAlphaFormat::afPremultiplied);
  // B, G, R, A with each colour = alpha * value div 255.
  EXPECT_EQ(gfx::TBytes(b.ScanLine(0), b.ScanLine(0) + 4), (gfx::TBytes{2, 39, 78, 100}));
  PngToAlphaBitmap(b, png.get(), false);
  EXPECT_EQ(b.AlphaFormat(), gfx::TAlphaFormat::afDefined);
  EXPECT_EQ(gfx::TBytes(b.ScanLine(0), b.ScanLine(0) + 4), (gfx::TBytes{7, 100, 200, 100}));
  PngToAlphaBitmap(b, nullptr, true);
  EXPECT_EQ(b.Width(), 0);
}

TEST(VexoGdi, GraphicOpacityAndPlacement) {
  auto red = Png(2, 2, {255, 0, 0, 255});
  for (auto [opacity, expected] : {std::pair{0, 0xFFFFFFu}, std::pair{128, 0x7F7FFFu}, std::pair{255, 0x0000FFu}}) {
    gfx::TBitmap b;
    White(b, 4, 4);
    DrawGraphicOpacity(b.Canvas(), {0, 0, 4, 4}, red.get(), static_cast<std::uint8_t>(opacity));
    EXPECT_NEAR(int(b.Pixel(1, 1) & 0xFF), int(expected & 0xFF), 1) << opacity;
    EXPECT_NEAR(int(b.Pixel(1, 1) >> 8 & 0xFF), int(expected >> 8 & 0xFF), 1) << opacity;
  }
  // Tiles of a 30 x 30 picture in (40, 0, 100, 30): at x = 40 and 70, the rest untouched.
  auto tile = Png(30, 30, {0, 0, 255, 255});
  gfx::TBitmap b;
  White(b, 110, 40);
  DrawGraphicPlaced(b.Canvas(), {40, 0, 100, 30}, tile.get(), TDrawMode::Tile, 0);
  EXPECT_EQ(b.Pixel(41, 5), gfx::clBlue);
  EXPECT_EQ(b.Pixel(99, 29), gfx::clBlue);
  EXPECT_EQ(b.Pixel(39, 5), gfx::clWhite);
  EXPECT_EQ(b.Pixel(105, 5), gfx::clWhite);  // past the last tile
  DrawGraphicPlaced(b.Canvas(), {0, 0, 10, 10}, nullptr, TDrawMode::Stretch, 0);  // nothing, no crash
}

// A rectangle given right to left (or bottom to top) mirrors the picture, whatever its kind and
// opacity: the image control flips that way.
TEST(VexoGdi, AReversedRectangleMirrors) {
  gfx::TBytes rgba;  // 4 x 4: red on the left, blue on the right
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {std::uint8_t(i % 4 < 2 ? 255 : 0), 0, std::uint8_t(i % 4 < 2 ? 0 : 255), 255});
  auto png = std::make_shared<gfx::TPngImage>();
  png->SetPixels(4, 4, rgba);
  auto bmp = std::make_shared<gfx::TBitmap>();
  PngToAlphaBitmap(*bmp, png.get(), true);
  std::vector<std::pair<const char*, gfx::TGraphic*>> kinds = {{"png", png.get()}, {"bitmap", bmp.get()}};
  auto svg = std::make_shared<gfx::TSvgImage>();
#ifndef _WIN32  // Windows's codecs draw no SVG (the Windows program reads no SVG pictures)
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                          "<rect width='2' height='4' fill='#f00'/><rect x='2' width='2' height='4' fill='#00f'/></svg>";
  svg->LoadFromBytes(gfx::TBytes(doc.begin(), doc.end()));
  kinds.emplace_back("svg", svg.get());
#endif
  for (auto [name, graphic] : kinds) {
    for (int opacity : {255, 254}) {
      gfx::TBitmap b;
      White(b, 40, 20);
      DrawGraphicOpacity(b.Canvas(), {0, 0, 20, 20}, graphic, std::uint8_t(opacity));
      DrawGraphicOpacity(b.Canvas(), {40, 0, 20, 20}, graphic, std::uint8_t(opacity));  // right to left
      const auto red = [&](int x) { return (b.Pixel(x, 10) & 0xFF) > 200 && (b.Pixel(x, 10) >> 16 & 0xFF) < 50; };
      const auto blue = [&](int x) { return (b.Pixel(x, 10) >> 16 & 0xFF) > 200 && (b.Pixel(x, 10) & 0xFF) < 50; };
      EXPECT_TRUE(red(3) && blue(16)) << name << " " << opacity << ": drawn as it is";
      EXPECT_TRUE(blue(23) && red(36)) << name << " " << opacity << ": mirrored";
    }
  }
}

// The border lies along the inside of the area for every thickness.
TEST(VexoGdi, FrameBorderThicknessesStayInside) {
  for (int t : {1, 2, 3}) {
    gfx::TBitmap b;
    White(b, 12, 12);
    b.Canvas()->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    lumo::DrawFrameBorder(b.Canvas(), {50, 50, 60, 60}, gfx::clBlack, static_cast<std::uint8_t>(t), 0);
    for (int x = 0; x < 12; ++x) {
      bool border = x < t || (x >= 10 - t && x < 10);
      EXPECT_EQ(b.Pixel(x, 5), border ? gfx::clBlack : gfx::clWhite) << "thickness " << t << " x " << x;
    }
    EXPECT_EQ(b.Pixel(5, t - 1), gfx::clBlack) << t;
    EXPECT_EQ(b.Pixel(5, t), gfx::clWhite) << t;
  }
}

}  // namespace
}  // namespace vexo
