// The image control: placement, flipping, inflation, the draw cache and GIF playback.
#include "vexo/visual/image.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "../platform/gfx/gif_writer.h"
#include "../platform/ui/ui_fixture.h"
#include "platform/ui/formreader.h"

namespace vexo {
namespace {

// Every pixel has full alpha, and the two halves differ, so that a mirrored drawing can be told
// from a plain one by reading a single pixel. The split is at w / 2, rounded down.
std::shared_ptr<gfx::TPngImage> Png(int w, int h) {
  gfx::TBytes rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x < w / 2 ? 255 : 0), 0,
                                                          static_cast<std::uint8_t>(x < w / 2 ? 0 : 255), 255});
  auto p = std::make_shared<gfx::TPngImage>();
  p->SetPixels(w, h, rgba);
  return p;  // red left half, blue right half
}

// Gives each test a shown form with a client area of 400 x 300 and one image control on it, still
// without a picture or bounds. The tests change the control through its setters and then read
// either its state or the pixels of the headless screen.
class ImageTest : public ui::test::UiTest {
 protected:
  // The base SetUp has to come first, because MakeForm needs the application it creates.
  void SetUp() override {
    UiTest::SetUp();
    form = MakeForm(400, 300);
    img = new CImage(form);
    img->SetParent(form);
  }
  // The local picture ends with this function, so the control must keep its own hold on the
  // graphic. A null graphic leaves the control with an empty picture.
  void Show(std::shared_ptr<gfx::TGraphic> g) {
    gfx::TPicture p;
    p.SetGraphic(std::move(g));
    img->SetPicture(&p);
  }
  // Takes client coordinates of the image control. The base version runs the pending messages
  // before it captures, so a setter can be followed directly by a check of the pixels.
  ui::TColor Shown(int x, int y) { return UiTest::Shown(img, x, y); }
  ui::TForm* form = nullptr;
  CImage* img = nullptr;
};

// The picture is 200 x 100 in a square of 100. Fit halves it to 100 x 50, while Fill keeps scale
// 1, as the height already matches. The 100 pixels of excess width then go half to the left (-50)
// for CenterFill and a third (-33) for Center3Fill.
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
  // Tiles start at x = 0, 40 and 80 and at y = 0, 30, 60 and 90. Those that stick out at the right
  // and bottom count too, which gives 3 * 4 = 12.
  EXPECT_EQ(img->DestRects().size(), 12u);
}

TEST_F(ImageTest, FlipInflationAndCache) {
  img->SetBounds(0, 0, 100, 100);
  Show(Png(100, 100));
  img->SetDrawMode(TDrawMode::Stretch);
  // The picture is drawn at its own size here, so x = 10 lies in the red half, and after a flip
  // the same spot shows a column near the right edge.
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
  // The placement starts at x = 25, so 22 is 3 pixels outside it. An inflation of 5 moves the left
  // edge to 20 and brings the point into the red half.
  EXPECT_EQ(Shown(22, 50), 0xF0F0F0u) << "outside the placement: the form shows";
  img->SetInflationValue(5);
  EXPECT_EQ(Shown(22, 50), gfx::clRed) << "drawn 5 pixels beyond its placement";
  gfx::TPicture none;
  img->SetPicture(&none);  // the picture's canvas makes it a bitmap
  // With the cache off, CachedCanvas falls back to the picture's own canvas. Once it is on, the
  // two must differ, and the cache has to exist as soon as the setter returns, without waiting for
  // a paint.
  EXPECT_EQ(img->CachedCanvas(), img->Canvas());
  img->SetDrawCache(true);
  EXPECT_TRUE(img->CacheCreated());
  EXPECT_NE(img->CachedCanvas(), img->Canvas());
  img->SetDrawCache(false);
  EXPECT_FALSE(img->CacheCreated());
  img->SetDrawCache(true);
  EXPECT_TRUE(img->CacheCreated());
}

// Canvas draws into the picture: an empty one becomes a bitmap of the control's size, a shared one
// is copied first, any other kind is refused with the framework's message.
TEST_F(ImageTest, CanvasDrawsIntoThePictureBitmap) {
  img->SetBounds(0, 0, 60, 40);
  img->SetDrawMode(TDrawMode::Stretch);
  gfx::TCanvas* c = img->Canvas();
  ASSERT_NE(dynamic_cast<gfx::TBitmap*>(img->Picture()->Graphic()), nullptr);
  EXPECT_EQ(img->Picture()->Width(), 60);
  c->Brush()->SetColor(gfx::clRed);
  c->FillRect({0, 0, 60, 40});
  EXPECT_EQ(Shown(30, 20), gfx::clRed) << "what is drawn into the picture shows";
  gfx::TPicture other;
  other.Assign(img->Picture());  // the same bitmap, shared
  // The canvas is asked for again instead of reusing c, since this is the call that separates the
  // shared bitmap. The next call must return the same canvas, or the blue set here would be
  // missing from the fill.
  img->Canvas()->Brush()->SetColor(gfx::clBlue);
  img->Canvas()->FillRect({0, 0, 60, 40});
  EXPECT_EQ(static_cast<gfx::TBitmap*>(other.Graphic())->Pixel(5, 5), gfx::clRed) << "the other picture is left alone";
  EXPECT_EQ(Shown(30, 20), gfx::clBlue);
  Show(Png(10, 10));
  try {
    img->Canvas();
    ADD_FAILURE() << "a PNG picture has no canvas";
  } catch (const ui::EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Can only modify an image if it contains a bitmap");
  }
}

// The control is opaque only where the picture covers it and nothing shows through; a bitmap takes
// TransparentGraphic as its own transparency (its bottom-left colour then draws nothing).
TEST_F(ImageTest, OpaqueWhenThePictureCoversItAndShowsNothingThrough) {
  img->SetBounds(0, 0, 100, 100);
  // Reads the style flag anew at each call, so it follows every change of mode, picture or
  // transparency made in between.
  auto opaque = [&] { return (img->ControlStyle() & ui::csOpaque) != 0; };
  gfx::TBytes rgba(4 * 4 * 4, 255), holed = rgba;
  // Pixels are four bytes, R, G, B, A, so index 3 is the alpha of the first one.
  holed[3] = 0;  // one see-through pixel
  gfx::TPngImage made;
  made.SetPixels(4, 4, rgba);
  auto png = std::make_shared<gfx::TPngImage>();
  png->LoadFromBytes(made.SaveToBytes());  // a PNG without alpha: nothing shows through
  auto holedPng = std::make_shared<gfx::TPngImage>();
  holedPng->SetPixels(4, 4, holed);
  struct Case {
    std::shared_ptr<gfx::TGraphic> g;
    TDrawMode mode;
    bool opaque;
  } cases[] = {{png, TDrawMode::Stretch, true}, {png, TDrawMode::Center, false}, {holedPng, TDrawMode::Stretch, false},
               {holedPng, TDrawMode::Fit, false}, {nullptr, TDrawMode::Stretch, false}};
  // The 4 x 4 picture fills the control when stretched but not when centred. The holed one also
  // fills it under Fit, both being square, so there only the hole keeps the control from being
  // opaque.
  for (const Case& c : cases) {
    img->SetDrawMode(c.mode);
    Show(c.g);
    EXPECT_EQ(opaque(), c.opaque) << int(c.mode) << (c.g ? "" : " no picture");
  }
  auto bmp = std::make_shared<gfx::TBitmap>(4, 4);
  bmp->Canvas()->Brush()->SetColor(gfx::clBlue);
  bmp->Canvas()->FillRect({0, 0, 4, 4});
  bmp->Canvas()->Brush()->SetColor(gfx::clRed);
  // Red covers columns 0 and 1, including the bottom-left pixel, which makes red the colour that
  // later turns transparent. Stretched 25 times, x = 25 reads column 1 (red) and x = 75 column 3
  // (blue).
  bmp->Canvas()->FillRect({0, 0, 2, 4});
  img->SetDrawMode(TDrawMode::Stretch);
  Show(bmp);
  EXPECT_TRUE(opaque());
  EXPECT_EQ(Shown(75, 50), gfx::clBlue);
  img->SetTransparentGraphic(true);
  EXPECT_FALSE(opaque());
  EXPECT_TRUE(img->Picture()->Graphic()->Transparent());
  CImageGif drawnByTheCanvas;  // the canvas keys out the colour; the smooth path draws every pixel
  drawnByTheCanvas.SetEnable(true);
  img->SetGifSettings(&drawnByTheCanvas);
  EXPECT_EQ(Shown(75, 50), gfx::clBlue);
  EXPECT_EQ(Shown(25, 50), 0xF0F0F0u) << "the bottom-left colour shows the form";
}

// Auto-size takes the picture's size where the alignment leaves the control free to.
TEST_F(ImageTest, AutoSizeFollowsThePictureWhereTheAlignmentAllows) {
  Show(Png(40, 30));
  struct Case {
    ui::TAlign align;
    int w, h;
  } cases[] = {{ui::TAlign::alNone, 40, 30}, {ui::TAlign::alTop, 100, 30}, {ui::TAlign::alBottom, 100, 30},
               {ui::TAlign::alLeft, 40, 100}, {ui::TAlign::alRight, 40, 100}, {ui::TAlign::alClient, 100, 100}};
  for (const Case& c : cases) {
    img->SetAlign(c.align);
    // The size goes in as a proposal and comes back changed only where the alignment allows. With
    // alTop the width stays 100 and the height becomes 30; alClient changes neither and still
    // returns true.
    int w = 100, h = 100;
    EXPECT_TRUE(img->CanAutoSize(w, h));
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({c.w, c.h})) << int(c.align);
  }
  // Without an alignment both sides are free, so SetAutoSize alone must shrink the control from
  // 100 x 100, with no paint or message in between.
  img->SetAlign(ui::TAlign::alNone);
  img->SetBounds(5, 5, 100, 100);
  img->SetAutoSize(true);
  EXPECT_EQ(std::vector<int>({img->Width(), img->Height()}), std::vector<int>({40, 30}));
}

// A stored layout carries the picture as its class name and its file's bytes, in hex.
TEST_F(ImageTest, ThePictureIsReadFromAStoredLayout) {
  // The reader creates Pic from the class name in the text, so the class has to be registered
  // before the first read.
  ui::RegisterClass(CImage::StaticClass());
  const gfx::TBytes file = Png(6, 4)->SaveToBytes();
  // A length byte comes before the name: 09 for the nine letters. The bytes of the file follow
  // directly.
  std::string hex = "09" + std::string("54506E67496D616765");  // "TPngImage"
  for (std::uint8_t b : file) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
    if (hex.size() % 64 == 0) hex += "\n      ";  // the data runs over several lines
  }
  // On success the caller owns the returned form and must free it. If reading fails, the
  // half-built form is freed here and the exception goes on to the caller. The picture stands
  // after AutoSize and TransparentGraphic in the text, so both must still apply to a picture that
  // arrives later.
  auto read = [&](const std::string& data) {
    auto* holder = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
    try {
      ui::ReadComponentFromText(holder,
                                "object Holder: TForm\n  object Pic: CImage\n    AutoSize = True\n"
                                "    TransparentGraphic = True\n    Picture.Data = {" + data + "}\n  end\nend\n",
                                "picture.form");
    } catch (...) {
      ui::TComponent::Free(holder);
      throw;
    }
    return holder;
  };
  auto* holder = read(hex);
  auto* pic = ui::FindComponentAs<CImage>(holder, "Pic");
  ASSERT_NE(dynamic_cast<gfx::TPngImage*>(pic->Picture()->Graphic()), nullptr);
  EXPECT_EQ(std::vector<int>({pic->Width(), pic->Height()}), std::vector<int>({6, 4})) << "auto-sized to it";
  EXPECT_EQ(pic->Picture()->Data().substr(0, 10), "\x09TPngImage");
  ui::TComponent::Free(holder);
  // The first entry has a good class name followed by bytes that are no PNG. The second promises
  // seven letters and holds four. The third names TBitmap, but the rest does not load as one.
  struct Case {
    std::string data, message;
  } bad[] = {{"09" + std::string("54506E67496D616765") + "0001020304", "property Data: a picture of class TPngImage"},
             {"0754426974", "the picture's data ends inside its class name"},
             {"07544269746D6170" + std::string("0A000000424D0A000000"), "a picture of class TBitmap"}};
  for (const Case& c : bad) {
    try {
      read(c.data);
      ADD_FAILURE() << "no error for " << c.data;
    } catch (const ui::EFormReadError& e) {
      // Picture.Data is the fifth line of the layout text, counted from 1, and none of the bad
      // entries contains a line break.
      EXPECT_EQ(e.Line(), 5);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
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
  // Polls in steps of 5 ms and notes a frame only when it differs from the last one noted. Four
  // entries are needed to see the return to frame 0; the limit of 3000 ms turns a stuck animation
  // into a failed comparison instead of an endless loop.
  while (frames.size() < 4 && app->Now() - start < 3000) {
    app->RunFor(5);
    if (img->CurrentFrame() != frames.back()) frames.push_back(img->CurrentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 0})) << "loops";
  // Freed in the middle of the animation: the timer goes with it.
  ui::TComponent::Free(img);
  img = nullptr;
  // Leaves time for a timer that outlived the control to fire, which would then reach freed
  // memory.
  app->RunFor(200);
}

}  // namespace
}  // namespace vexo
