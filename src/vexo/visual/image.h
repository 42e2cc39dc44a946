// The image control: a picture placed by a draw mode, with opacity, flipping, an inflation margin,
// smoothing, an optional off-screen copy of what it draws, and GIF animation.
#pragma once

#include <memory>

#include "platform/gfx/pictures.h"
#include "platform/ui/controls.h"
#include "platform/ui/extctrls.h"
#include "vexo/components.h"
#include "vexo/graphics.h"

namespace vexo {

class CImageGif : public TMPersistent {
  UI_DECLARE_CLASS(CImageGif)
 public:
  using TMPersistent::TMPersistent;
  bool Enable() const { return FEnable; }
  void SetEnable(bool v) { FEnable = v; }
  int AnimationSpeed() const { return FSpeed; }
  void SetAnimationSpeed(int v) { FSpeed = v; }

 private:
  bool FEnable = false;
  int FSpeed = 100;
};

class CImage : public ui::TGraphicControl {
  UI_DECLARE_CLASS(CImage)
 public:
  explicit CImage(ui::TComponent* AOwner);
  ~CImage() override;

  gfx::TPicture* Picture() const { return FPicture.get(); }
  void SetPicture(const gfx::TPicture* Value);
  TDrawMode DrawMode() const { return FDrawMode; }
  void SetDrawMode(TDrawMode Value);
  std::uint8_t Opacity() const { return FOpacity; }
  void SetOpacity(std::uint8_t Value);
  bool Smooth() const { return FSmoothPicure; }
  void SetSmooth(bool Value);
  bool FlipX() const { return FFlipX; }
  void SetFlipX(bool Value);
  bool FlipY() const { return FFlipY; }
  void SetFlipY(bool Value);
  int InflationValue() const { return FInflationValue; }
  void SetInflationValue(int Value);
  int RotationAngle() const { return FRotationValue; }
  void SetRotationAngle(int Value);
  bool DrawCache() const { return FDrawCache; }
  void SetDrawCache(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool TransparentGraphic() const { return FTransparentGraphic; }
  void SetTransparentGraphic(bool Value);
  CImageGif* GifSettings() const { return FGifSettings.get(); }
  void SetGifSettings(const CImageGif* Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);

  // The picture's bitmap canvas, to draw into the picture; an empty picture becomes a bitmap of
  // the control's size first. Raises EInvalidOperation when the picture is of another kind.
  gfx::TCanvas* Canvas();
  // The cache's canvas while there is a cache, else Canvas.
  gfx::TCanvas* CachedCanvas();
  // The size auto-size gives the control for its picture: the picture's width unless the control
  // is aligned to the top or bottom, its height unless aligned to the left or right.
  bool CanAutoSize(int& NewWidth, int& NewHeight) const;
  bool CacheCreated() const { return FCached != nullptr; }
  void InvalidateControl();
  void Inflate(int up, int right, int down, int lft);
  // The rectangles the picture is drawn in, before inflation and flipping.
  std::vector<ui::TRect> DestRects() const;
  // The picture changed (also called by the setters above).
  void HandlePictureChange();
  int CurrentFrame() const { return FFrame; }

 protected:
  ui::TAccRole DefaultAccessibleRole() const override { return ui::TAccRole::Image; }
  void Paint() override;
  void Resize() override;

 private:
  void ApplyGifSettings();
  void UpdateCache();
  void DrawAll(gfx::TCanvas* c, bool gdiPlus);
  std::unique_ptr<gfx::TPicture> FPicture;
  TDrawMode FDrawMode = TDrawMode::CenterFit;
  std::unique_ptr<CImageGif> FGifSettings;
  std::uint8_t FOpacity = 255;
  bool FSmoothPicure = true, FTransparent = true, FDrawing = false, FDrawCache = false, FFlipX = false, FFlipY = false;
  bool FAutoSize = false, FTransparentGraphic = false;
  int FInflationValue = 0, FRotationValue = 0;
  std::unique_ptr<gfx::TBitmap> FCached;
  // GIF playback: the frame shown and the timer that moves to the next one.
  std::unique_ptr<ui::TTimer> FGifTimer;
  int FFrame = 0;
  std::unique_ptr<gfx::TBitmap> FFrameBitmap;
};

}  // namespace vexo
