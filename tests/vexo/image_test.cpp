// The image control: placement, flipping, inflation, the draw cache and GIF playback.
#include "vexo/visual/image.h"

#include <gtest/gtest.h>

#include "../platform/gfx/gif_writer.h"
#include "../platform/ui/ui_fixture.h"

namespace vexo {
namespace {

std::shared_ptr<gfx::TPngImage> Png(int w, int h) {
  gfx::TBytes rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x < w / 2 ? 255 : 0), 0,
                                                          static_cast<std::uint8_t>(x < w / 2 ? 0 : 255), 255});
  auto p = std::make_shared<gfx::TPngImage>();
  p->SetPixels(w, h, rgba);
  return p;  // red left half, blue right half
}

class ImageTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    form = MakeForm(400, 300);
    img = new CImage(form);
    img->SetParent(form);
  }
  void Show(std::shared_ptr<gfx::TGraphic> g) {
    gfx::TPicture p;
    p.SetGraphic(std::move(g));
    img->SetPicture(&p);
  }
  ui::TColor Shown(int x, int y) { return UiTest::Shown(img, x, y); }
  ui::TForm* form = nullptr;
  CImage* img = nullptr;
};

TEST_F(ImageTest, PlacementModesAndTiles) {
  img->SetBounds(0, 0, 100, 100);
  Show(Png(200, 100));
  struct TCase {
    TDrawMode mode;
    ui::TRect r;
  } cases[] = {{TDrawMode::Fit, {0, 0, 100, 50}},        {TDrawMode::CenterFit, {0, 25, 100, 75}},
               {TDrawMode::Fill, {0, 0, 200, 100}},      {TDrawMode::CenterFill, {-50, 0, 150, 100}},
               {TDrawMode::Center3Fill, {-33, 0, 167, 100}}, {TDrawMode::Center, {-50, 0, 150, 100}},
               {TDrawMode::Stretch, {0, 0, 100, 100}},   {TDrawMode::Normal, {0, 0, 200, 100}}};
  for (const TCase& c : cases) {
    img->SetDrawMode(c.mode);
    auto rects = img->DestRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(std::vector<int>({rects[0].Left, rects[0].Top, rects[0].Right, rects[0].Bottom}),
              std::vector<int>({c.r.Left, c.r.Top, c.r.Right, c.r.Bottom}))
        << int(c.mode);
  }
  Show(Png(40, 30));
  img->SetDrawMode(TDrawMode::Tile);
  EXPECT_EQ(img->DestRects().size(), 12u);
}

TEST_F(ImageTest, FlipInflationAndCache) {
  img->SetBounds(0, 0, 100, 100);
  Show(Png(100, 100));
  img->SetDrawMode(TDrawMode::Stretch);
  EXPECT_EQ(Shown(10, 50), gfx::clRed);
  img->SetFlipX(true);
  EXPECT_EQ(Shown(10, 50), gfx::clBlue) << "mirrored left to right";
  img->SetFlipX(false);
  CImageGif playing;  // drawn through the other path
  playing.SetEnable(true);
  img->SetGifSettings(&playing);
  EXPECT_EQ(Shown(10, 50), gfx::clRed);
  img->SetFlipX(true);
  EXPECT_EQ(Shown(10, 50), gfx::clBlue) << "mirrored also with animation on";
  img->SetFlipX(false);
  CImageGif still;
  img->SetGifSettings(&still);
  img->SetDrawMode(TDrawMode::Center);  // a 50 x 50 picture at (25, 25, 75, 75)
  Show(Png(50, 50));
  EXPECT_EQ(Shown(22, 50), 0xF0F0F0u) << "outside the placement: the form shows";
  img->SetInflationValue(5);
  EXPECT_EQ(Shown(22, 50), gfx::clRed) << "drawn 5 pixels beyond its placement";
  EXPECT_EQ(img->CachedCanvas(), img->Canvas());
  img->SetDrawCache(true);
  EXPECT_TRUE(img->CacheCreated());
  EXPECT_NE(img->CachedCanvas(), img->Canvas());
  img->SetDrawCache(false);
  EXPECT_FALSE(img->CacheCreated());
  img->SetDrawCache(true);
  EXPECT_TRUE(img->CacheCreated());
}

TEST_F(ImageTest, GifAdvancesOnItsDelaysAndStopsWhenFreed) {
  img->SetBounds(0, 0, 40, 20);
  img->SetDrawMode(TDrawMode::Stretch);
  auto gif = std::make_shared<gfx::TGifImage>();
  gif->LoadFromBytes(testgfx::ThreeFrameGif());
  Show(gif);
  EXPECT_EQ(img->CurrentFrame(), 0);
  app->RunFor(250);
  EXPECT_EQ(img->CurrentFrame(), 0) << "animation off: a still picture";
  CImageGif on;
  on.SetEnable(true);
  on.SetAnimationSpeed(100);
  img->SetGifSettings(&on);
  std::vector<int> frames{img->CurrentFrame()};
  std::int64_t start = app->Now();
  while (frames.size() < 4 && app->Now() - start < 3000) {
    app->RunFor(5);
    if (img->CurrentFrame() != frames.back()) frames.push_back(img->CurrentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 0})) << "loops";
  // Freed in the middle of the animation: the timer goes with it.
  ui::TComponent::Free(img);
  img = nullptr;
  app->RunFor(200);
}

}  // namespace
}  // namespace vexo
