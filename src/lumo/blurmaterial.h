// A frosted-glass backdrop: the piece of a blurred desktop or screen image that lies behind the
// control on the screen, tinted toward black or white with the theme. The images are captured and
// blurred once per process and shared by every material; each one only copies its piece.
#pragma once

#include <cstdint>
#include <memory>

#include "lumo/colors.h"
#include "lumo/controls.h"
#include "lumo/linker.h"

namespace ui {
class TTimer;
}

namespace lumo {


// The images every blur material of the process shares.
struct FXBlurImages {
  std::unique_ptr<gfx::TBitmap> BlurredWallpaper, PlainWallpaper, BlurredScreen;
  bool ImageRebuilding = false;
  std::int64_t WallpaperStamp = 0;  // of the wallpaper BlurredWallpaper was built from
  std::int64_t LastImageTime = 0;   // of the last rebuild, in milliseconds of BlurClock()
  int Rebuilds = 0;                 // how many rebuilds ran (tests, benchmarks)
};
FXBlurImages& BlurImages();
// Drops the shared images (the next look at one rebuilds it).
void ResetBlurImages();
// A clock that never steps back, in milliseconds: what the refresh of the screen image is timed
// by. Tests may put another in its place (null restores it).
std::int64_t BlurClock();
void SetBlurClock(std::int64_t (*Clock)());
// The screen image is captured again at most this often.
inline constexpr std::int64_t kScreenRecaptureMs = 2000;
// How often a material in Timer mode looks whether its image is out of date.
inline constexpr int kGlassTimerMs = 250;

class FXBlurMaterial : public FXBufferGraphicControl, public FXControl {
  UI_DECLARE_CLASS(FXBlurMaterial)
 public:
  explicit FXBlurMaterial(ui::TComponent* AOwner);
  ~FXBlurMaterial() override;

  // Grows the control by that many pixels on each side.
  void Inflate(int up, int right, int down, int lft);
  void FormMoveSync() { SyncroniseImage(); }
  // Redraws, and rebuilds the shared image first when it is out of date.
  void SyncroniseImage();
  void RebuildImage();
  void ReDraw() { Invalidate(); }
  // Takes the theme's colours again (dark or light, accent) without capturing anything.
  void ReloadColors();

  bool IsContainer() override { return false; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override { return FDrawColors->BackGround(); }

  FXBlurVersion Version() const { return FVersion; }
  void SetVersion(FXBlurVersion v);
  FXGlassRefreshMode RefreshMode() const { return FRefreshMode; }
  void SetRefreshMode(FXGlassRefreshMode v);
  bool InvalidateAbove() const { return FInvalidateAbove; }
  void SetInvalidateAbove(bool v) { FInvalidateAbove = v; }
  bool EnableTinting() const { return FEnableTinting; }
  void SetEnableTinting(bool v);
  int DarkTintOpacity() const { return FDarkTintOpacity; }
  void SetDarkTintOpacity(int v);
  int WhiteTintOpacity() const { return FWhiteTintOpacity; }
  void SetWhiteTintOpacity(int v);
  FXColorSets* CustomColors() const { return FCustomColors.get(); }
  void SetCustomColors(const FXColorSets* v);
  const FXColorSet& DrawColors() const { return *FDrawColors; }
  ui::TTimer* Tick() const { return FTick.get(); }

  // The version's shared image, or null when it has none (not built, empty, or None).
  static const gfx::TBitmap* ImageOf(FXBlurVersion v);

 protected:
  void PaintBuffer() override;
  void InteractionStateChanged(FXControlState) override {}
  void WndProc(ui::TMessage& Message) override;

 private:
  void LoadColors();
  bool DarkMode() const;
  FXGlassRefreshMode FRefreshMode = FXGlassRefreshMode::Automatic;
  std::unique_ptr<ui::TTimer> FTick;
  bool FDrawing = false;
  bool FInvalidateAbove = false;
  FXBlurVersion FVersion = FXBlurVersion::WallpaperBlurred;
  int FDarkTintOpacity = 75, FWhiteTintOpacity = 200;
  std::unique_ptr<FXColorSets> FCustomColors;
  std::unique_ptr<FXColorSet> FDrawColors;
  bool FEnableTinting = true;
};

}  // namespace lumo
