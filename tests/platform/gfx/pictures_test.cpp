// Picture files: PNG, GIF, ICO and SVG decoding, and clear errors for damaged files.
#include "platform/gfx/pictures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/gif_writer.h"

namespace gfx {
namespace {

TBytes Rgba(int w, int h, std::initializer_list<std::uint8_t> pixel) {
  TBytes out;
  for (int i = 0; i < w * h; ++i) out.insert(out.end(), pixel);
  return out;
}

TBytes PngBytes(int w, int h, std::initializer_list<std::uint8_t> pixel) {
  TPngImage p;
  p.SetPixels(w, h, Rgba(w, h, pixel));
  return p.SaveToBytes();
}

TBytes ThreeFrameGif() { return testgfx::ThreeFrameGif(); }

TEST(Pictures, PngRoundTripKeepsPartialAlpha) {
  TPngImage p;
  p.SetPixels(2, 1, {10, 20, 30, 128, 200, 100, 50, 0});
  TPngImage q;
  q.LoadFromBytes(p.SaveToBytes());
  ASSERT_EQ(q.Width(), 2);
  EXPECT_EQ(q.ColorType(), 6);
  EXPECT_EQ(q.TransparencyMode(), TPngTransparency::ptmPartial);
  EXPECT_EQ(TBytes(q.Row(0), q.Row(0) + 8), (TBytes{10, 20, 30, 128, 200, 100, 50, 0}));
  TBitmap b;
  q.RenderTo(b);  // premultiplied B, G, R, A
  EXPECT_EQ(TBytes(b.ScanLine(0), b.ScanLine(0) + 4), (TBytes{15, 10, 5, 128}));
  EXPECT_EQ(b.Alpha(1, 0), 0);
}

TEST(Pictures, GifFramesDelaysAndDisposal) {
  TGifImage g;
  g.LoadFromBytes(ThreeFrameGif());
  ASSERT_EQ(g.FrameCount(), 3);
  EXPECT_EQ(g.Width(), 4);
  EXPECT_EQ(std::vector<int>({g.FrameDelayMs(0), g.FrameDelayMs(1), g.FrameDelayMs(2)}), std::vector<int>({100, 200, 300}));
  EXPECT_EQ(g.FrameDisposal(1), TGifDisposal::Background);
  TBitmap b;
  g.RenderFrame(1, b);  // red kept on the left, green on the right
  EXPECT_EQ(b.Pixel(0, 0), clRed);
  EXPECT_EQ(b.Pixel(3, 1), TColor(0x00FF00));
  g.RenderFrame(2, b);  // the green half went back to transparent; blue over the first red pixel
  EXPECT_EQ(b.Pixel(0, 0), clBlue);
  EXPECT_EQ(b.Pixel(1, 0), clRed);
  EXPECT_EQ(b.Alpha(3, 1), 0);
}

TEST(Pictures, IconKeepsEverySizeAndSvgRendersAtTheSizeAsked) {
  TBytes small = PngBytes(16, 16, {255, 0, 0, 255}), large = PngBytes(32, 32, {0, 0, 255, 255});
  TBytes ico = {0, 0, 1, 0, 2, 0};
  uint32_t offset = 6 + 32;
  for (const TBytes* img : {&large, &small}) {
    uint8_t side = static_cast<uint8_t>(img == &large ? 32 : 16);
    uint32_t size = static_cast<uint32_t>(img->size());
    TBytes entry = {side, side, 0, 0, 1, 0, 32, 0};
    for (int i = 0; i < 4; ++i) entry.push_back(static_cast<uint8_t>(size >> (8 * i)));
    for (int i = 0; i < 4; ++i) entry.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    ico.insert(ico.end(), entry.begin(), entry.end());
    offset += size;
  }
  ico.insert(ico.end(), large.begin(), large.end());
  ico.insert(ico.end(), small.begin(), small.end());
  TPicture pic;
  pic.LoadFromBytes(ico);
  auto* icon = dynamic_cast<TIcon*>(pic.Graphic());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->ImageCount(), 2);
  EXPECT_EQ(icon->Width(), 32);
  EXPECT_EQ(icon->ImageFor(16)->Width(), 16);
  EXPECT_EQ(icon->ImageFor(20)->Width(), 32);

  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="5" fill="#ff0000"/></svg>)";
  pic.LoadFromBytes(TBytes(svg.begin(), svg.end()));
  auto* s = dynamic_cast<TSvgImage*>(pic.Graphic());
  ASSERT_TRUE(s);
  s->SetRenderSize(40, 40);
  TBitmap b;
  s->RenderTo(b);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(b.Pixel(5, 5), clRed);
  EXPECT_EQ(b.Alpha(5, 35), 0);
}

TEST(Pictures, DamagedFilesGiveAClearError) {
  TBytes png = PngBytes(8, 8, {1, 2, 3, 4});
  struct TCase {
    const char* what;
    TBytes data;
    const char* message;
  } cases[] = {
      {"truncated PNG", TBytes(png.begin(), png.begin() + 40), "PNG"},
      {"PNG with a huge size", [&] { TBytes d = png; d[16] = 0x7F; return d; }(), "PNG: unsupported picture size"},
      {"garbage after a GIF signature", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3}, "GIF"},
      {"icon entry past the end", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xFF, 0xFF, 0, 0, 6, 0, 0, 0}, "ICO: no readable image"},
      {"broken SVG", {'<', 's', 'v', 'g', '>', '<'}, "SVG"},
      {"unknown", {'h', 'e', 'l', 'l', 'o'}, "unknown picture format"},
  };
  for (const TCase& c : cases) {
    TPicture p;
    try {
      p.LoadFromBytes(c.data);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(p.Graphic(), nullptr) << c.what;
  }
}

// 380 bytes: a logical screen of 8192 x 8192 and 24 frames of one pixel each.
TBytes HugeScreenGif() {
  TBytes g = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x20, 0x00, 0x20, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < 24; ++i) g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
  g.push_back(0x3B);
  return g;
}

// About 12 KB: 512 directory entries that all name one 1024 x 1024 PNG.
TBytes RepeatedEntryIcon() {
  TBytes png = PngBytes(1024, 1024, {0, 128, 255, 255});
  const uint32_t offset = 6 + 512 * 16;
  TBytes ico = {0, 0, 1, 0, 0, 2};
  for (int i = 0; i < 512; ++i) {
    ico.insert(ico.end(), {0, 0, 0, 0, 1, 0, 32, 0});
    for (uint32_t v : {uint32_t(png.size()), offset})
      for (int k = 0; k < 4; ++k) ico.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

// Small files that ask for huge amounts of memory: refused, or decoded once, within bounds.
TEST(Pictures, CraftedFilesStayWithinMemoryBounds) {
  TBytes gif = HugeScreenGif();
  EXPECT_EQ(gif.size(), 380u);
  TGifImage g;
  try {
    g.LoadFromBytes(gif);
    ADD_FAILURE() << "an 8192 x 8192 animation of 24 frames was decoded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.what()).find("GIF: too large"), std::string::npos) << e.what();
  }
  // A real animation of a fair size still decodes.
  TGifImage fine;
  fine.LoadFromBytes(ThreeFrameGif());
  EXPECT_EQ(fine.FrameCount(), 3);

  TBytes ico = RepeatedEntryIcon();
  EXPECT_LT(ico.size(), 16000u);
  TIcon icon;
  icon.LoadFromBytes(ico);
  EXPECT_EQ(icon.ImageCount(), 1) << "one image, however many entries name it";
  EXPECT_EQ(icon.Width(), 1024);
}

}  // namespace
}  // namespace gfx
