// The blur material: the piece of the shared image behind it with the theme's tint, the refresh on
// a move, the images shared between materials, the wallpaper's stamp, and captures that fail.
#include "lumo/blurmaterial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../platform/ui/ui_fixture.h"
#include "lumo/forms.h"
#include "lumo/thememanager.h"
#include "platform/ui/extctrls.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumo {
namespace {

constexpr TColor kRed = 0x0000C0, kBlue = 0xC00000;

class BlurMaterialTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetBlurImages();
    CreateThemeManager();
    // Behind everything: red on the left half of the screen, blue on the right.
    for (auto [x, c] : {std::pair{0, kRed}, std::pair{960, kBlue}}) {
      auto* f = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
      f->SetPosition(ui::TPosition::poDesigned);
      f->SetBorderStyle(ui::TBorderStyle::bsNone);
      f->SetBounds(x, 0, 960, 1080);
      f->SetColor(c);
      f->Show();
    }
    Pump();
    form = ui::TCustomForm::CreateNew<FXForm>(app.get());
    form->SetPosition(ui::TPosition::poDesigned);
    form->SetBounds(100, 100, 300, 300);
    glass = new FXBlurMaterial(form);
    glass->SetParent(form);
    glass->SetBounds(0, 0, 200, 200);
  }
  void TearDown() override {
    ResetBlurImages();
    FreeThemeManager();
    UiTest::TearDown();
  }
  // The glass's own pixel at its middle, after its image has been brought up to date.
  TColor Middle(FXBlurMaterial* g) { return g->BufferBitmap().Pixel(100, 100); }
  static void ExpectNear(TColor got, TColor want, const char* what) {
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 3)
          << what << ": got " << std::hex << got << " want " << want;
  }
  static TColor Blend(TColor under, TColor over, int alpha) {
    TColor out = 0;
    for (int shift : {0, 8, 16}) {
      const int u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
      out |= TColor((u * (255 - alpha) + o * alpha) / 255) << shift;
    }
    return out;
  }
  FXForm* form = nullptr;
  FXBlurMaterial* glass = nullptr;
};

// The image behind the glass under black (dark) or white (light) at the tint's opacity, its low byte
// used; None and a missing image show the plain tint colour.
TEST_F(BlurMaterialTest, ShowsTheBlurredScreenBehindItTinted) {
  struct Case {
    bool dark;
    FXBlurVersion version;
    int darkOpacity;
    bool tinting;
    TColor want;
  };
  const Case cases[] = {
      {true, FXBlurVersion::Screenshot, 75, true, Blend(kRed, 0x000000, 75)},
      {false, FXBlurVersion::Screenshot, 75, true, Blend(kRed, 0xFFFFFF, 200)},
      {true, FXBlurVersion::Screenshot, 300, true, Blend(kRed, 0x000000, 44)},
      {true, FXBlurVersion::Screenshot, 75, false, kRed},
      {true, FXBlurVersion::None, 75, true, 0x000000},
      {false, FXBlurVersion::None, 75, true, 0xFFFFFF},
  };
  for (const Case& k : cases) {
    ThemeManager->SetDarkTheme(k.dark);
    glass->UpdateTheme(false);
    glass->SetDarkTintOpacity(k.darkOpacity);
    glass->SetEnableTinting(k.tinting);
    glass->SetVersion(k.version);
    glass->RebuildImage();
    glass->ReDraw();
    ExpectNear(Middle(glass), k.want, k.version == FXBlurVersion::None ? "None" : "Screenshot");
  }
}

// Moved with its form, an automatic glass shows what lies behind its new place; a manual one keeps
// its piece until it is synchronised. Two glasses share one capture.
TEST_F(BlurMaterialTest, FollowsItsFormAndSharesOneCapture) {
  ThemeManager->SetDarkTheme(true);
  glass->UpdateTheme(false);
  glass->SetVersion(FXBlurVersion::Screenshot);
  glass->SetEnableTinting(false);
  glass->SyncroniseImage();
  const int built = BlurImages().Rebuilds;
  ExpectNear(Middle(glass), kRed, "before the move");

  FXForm* other = ui::TCustomForm::CreateNew<FXForm>(app.get());
  other->SetPosition(ui::TPosition::poDesigned);
  other->SetBounds(1300, 100, 300, 300);
  auto* second = new FXBlurMaterial(other);
  second->SetParent(other);
  second->SetBounds(0, 0, 200, 200);
  second->SetEnableTinting(false);
  second->SetVersion(FXBlurVersion::Screenshot);
  second->SetRefreshMode(FXGlassRefreshMode::Manual);
  second->SyncroniseImage();  // the image is under a second old: no capture
  EXPECT_EQ(BlurImages().Rebuilds, built);
  ExpectNear(Middle(second), kBlue, "the second glass, from the same capture");

  glass->SetRefreshMode(FXGlassRefreshMode::Automatic);
  form->SetBounds(1300, 500, 300, 300);
  ExpectNear(Middle(glass), kBlue, "automatic, after the move");

  other->SetBounds(100, 500, 300, 300);
  ExpectNear(Middle(second), kBlue, "manual: the old piece");
  second->FormMoveSync();
  ExpectNear(Middle(second), kRed, "manual, synchronised");
  ui::TComponent::Free(other);
}

// New colours on a material are one change: the screen is read and blurred once, not once per
// colour; a material set to Manual is stored so and read back so; Timer mode looks four times a
// second, not a thousand.
TEST_F(BlurMaterialTest, NewColoursReadTheScreenOnceAndTheRefreshModeIsKept) {
  glass->SetVersion(FXBlurVersion::Screenshot);
  glass->SyncroniseImage();
  const int built = BlurImages().Rebuilds;
  FXColorSets colours;
  colours.SetEnabled(true);
  colours.SetLightBackGround(0x00FF00);
  colours.SetDarkBackGround(0x0000FF);
  colours.SetAccent(0x123456);
  glass->SetCustomColors(&colours);
  EXPECT_EQ(BlurImages().Rebuilds, built + 1);
  EXPECT_EQ(glass->DrawColors().BackGround(), ThemeManager->DarkTheme() ? 0x0000FFu : 0x00FF00u);

  for (FXGlassRefreshMode mode : {FXGlassRefreshMode::Manual, FXGlassRefreshMode::Automatic, FXGlassRefreshMode::Timer}) {
    glass->SetRefreshMode(mode);
    const std::string stored = ui::WriteComponentStream(glass);
    auto* read = new FXBlurMaterial(nullptr);
    ui::ReadComponentStream(read, stored);
    EXPECT_EQ(read->RefreshMode(), mode) << static_cast<int>(mode);
    ui::TComponent::Free(read);
  }
  EXPECT_TRUE(glass->Tick()->Enabled());
  EXPECT_GE(glass->Tick()->Interval(), 100);
  glass->SetRefreshMode(FXGlassRefreshMode::Manual);
}

void WritePicture(const std::string& path, int w, int h) {
  gfx::TBitmap b(w, h);
  b.Canvas()->Brush()->SetColor(0x00FF00);
  b.Canvas()->FillRect({0, 0, w, h});
  b.Canvas()->Brush()->SetColor(0x123456);  // a corner of another colour: not one flat colour
  b.Canvas()->FillRect({0, 0, 2, 2});
  ASSERT_TRUE(b.SaveToPNG(path));
}

// The desktop's wallpaper setting, made for one test: GNOME's setting in a settings file of the
// test's own on Linux, the system's parameter on Windows.
class TWallpaperSetting {
 public:
  TWallpaperSetting(const std::filesystem::path& dir, const std::string& picture) {
#ifdef _WIN32
    (void)dir;
    std::wstring wide(picture.begin(), picture.end());  // the test's temporary folder is ASCII
    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, wide.data(), 0);
#else
    std::filesystem::create_directories(dir / "glib-2.0" / "settings");
    std::ofstream(dir / "glib-2.0" / "settings" / "keyfile")
        << "[org/gnome/desktop/background]\npicture-uri='file://" << picture << "'\n";
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
#endif
  }
  ~TWallpaperSetting() {
#ifdef _WIN32
    wchar_t none[] = L"";
    ::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, none, 0);
#else
    unsetenv("XDG_CURRENT_DESKTOP");
#endif
  }
};

// The wallpaper comes from the desktop's picture setting; its file's size is the stamp: an
// unchanged wallpaper is not captured again, a changed one is. A picture that cannot be read falls
// back to the screen.
TEST_F(BlurMaterialTest, RebuildsTheWallpaperWhenItChanges) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("blur-wallpaper-" + std::to_string(::getpid()));
  const std::string picture = (dir / "wallpaper.png").string();
  fs::create_directories(dir);
  WritePicture(picture, 4, 4);  // the system may check the file when the setting is made
  TWallpaperSetting wallpaper(dir, picture);
  WritePicture(picture, 64, 36);
  glass->SetVersion(FXBlurVersion::Wallpaper);
  glass->SyncroniseImage();
  EXPECT_EQ(BlurImages().Rebuilds, 1);
  ASSERT_TRUE(FXBlurMaterial::ImageOf(FXBlurVersion::Wallpaper));
  EXPECT_EQ(FXBlurMaterial::ImageOf(FXBlurVersion::Wallpaper)->Width(), 1920) << "stretched over the desktop";
  EXPECT_EQ(FXBlurMaterial::ImageOf(FXBlurVersion::Wallpaper)->Pixel(960, 540), 0x00FF00u);
  glass->SyncroniseImage();
  EXPECT_EQ(BlurImages().Rebuilds, 1) << "unchanged";
  WritePicture(picture, 640, 360);
  glass->SyncroniseImage();
  EXPECT_EQ(BlurImages().Rebuilds, 2) << "changed";
  std::ofstream(picture, std::ios::trunc) << "not a picture at all, and longer than before........";
  glass->SyncroniseImage();
  EXPECT_EQ(BlurImages().Rebuilds, 3);
  ASSERT_TRUE(FXBlurMaterial::ImageOf(FXBlurVersion::Wallpaper));
  EXPECT_EQ(FXBlurMaterial::ImageOf(FXBlurVersion::Wallpaper)->Pixel(100, 100), kRed) << "the screen instead";
  fs::remove_all(dir);
}

class TUnreadableScreen : public ui::THeadlessHost {
 public:
  bool CaptureScreen(const ui::TRect&, unsigned char*, int) override { return false; }
};

// A display that gives no capture (a Wayland session without a portal) leaves no image: the glass
// shows its plain tint colour, never black.
TEST(BlurMaterialCapture, AFailedCaptureShowsThePlainColour) {
  ResetBlurImages();
  ui::TApplication app(std::make_unique<TUnreadableScreen>());
  CreateThemeManager();
  ThemeManager->SetDarkTheme(false);
  auto* form = ui::TCustomForm::CreateNew<FXForm>(&app);
  auto* glass = new FXBlurMaterial(form);
  glass->SetParent(form);
  glass->SetVersion(FXBlurVersion::Screenshot);
  glass->UpdateTheme(false);
  EXPECT_EQ(FXBlurMaterial::ImageOf(FXBlurVersion::Screenshot), nullptr);
  EXPECT_EQ(glass->BufferBitmap().Pixel(10, 10), 0xFFFFFFu);
  ui::TComponent::Free(form);
  FreeThemeManager();
  ResetBlurImages();
}

}  // namespace
}  // namespace lumo
