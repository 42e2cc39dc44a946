/*
 * Shows one picture in a control and plays it when it is an animated GIF. Changes to the picture
 * reach HandlePictureChange through OnChange; it fits the size, works out the opaque flag, rewinds
 * the GIF and lets ApplyGifSettings start or stop the timer. Paint sends the picture through
 * DrawAll to the control's canvas and, with the cache on, to an off-screen bitmap as well. FFrame
 * and FFrameBitmap are shared by the timer and DrawAll, so code that changes the frame number must
 * also drop the bitmap, or the old frame stays on screen.
 */
#include "vexo/visual/image.h"

#include <utility>

#include "vexo/gdi.h"

namespace vexo {

UI_IMPLEMENT_CLASS(CImageGif, TMPersistent, {
  b.Prop("Enable", &CImageGif::Enable, &CImageGif::SetEnable);
  b.Prop("AnimationSpeed", &CImageGif::AnimationSpeed, &CImageGif::SetAnimationSpeed);
})

UI_IMPLEMENT_CLASS(CImage, ui::TGraphicControl, {
  b.Object("Picture", &CImage::Picture);
  b.Enum("DrawMode", &CImage::DrawMode, &CImage::SetDrawMode,
         {"Fill", "Fit", "Stretch", "Center", "CenterFill", "Center3Fill", "CenterFit", "Normal", "Tile"});
  b.Prop("Opacity", &CImage::Opacity, &CImage::SetOpacity);
  b.Prop("Smooth", &CImage::Smooth, &CImage::SetSmooth);
  b.Prop("FlipX", &CImage::FlipX, &CImage::SetFlipX);
  b.Prop("FlipY", &CImage::FlipY, &CImage::SetFlipY);
  b.Prop("InflationValue", &CImage::InflationValue, &CImage::SetInflationValue);
  b.Prop("RotationAngle", &CImage::RotationAngle, &CImage::SetRotationAngle);
  b.Prop("DrawCache", &CImage::DrawCache, &CImage::SetDrawCache);
  b.Prop("Transparent", &CImage::Transparent, &CImage::SetTransparent);
  b.Prop("TransparentGraphic", &CImage::TransparentGraphic, &CImage::SetTransparentGraphic);
  b.Prop("AutoSize", &CImage::AutoSize, &CImage::SetAutoSize);
  b.Object("GifSettings", &CImage::GifSettings);
})

CImage::CImage(ui::TComponent* AOwner) : ui::TGraphicControl(AOwner) {
  FGifSettings = std::make_unique<CImageGif>(this);
  FPicture = std::make_unique<gfx::TPicture>();
  FPicture->OnChange = [this](ui::TObject*) { HandlePictureChange(); };
  FGifTimer = std::make_unique<ui::TTimer>(nullptr);
  FGifTimer->SetEnabled(false);
  FGifTimer->OnTimer = [this](ui::TObject*) {
    // The picture can be replaced between ticks, so its kind is checked on each one; the frame
    // count test also keeps the remainder below from dividing by zero.
    auto* gif = dynamic_cast<const gfx::TGifImage*>(FPicture->Graphic());
    if (!gif || gif->FrameCount() < 2) {
      FGifTimer->SetEnabled(false);
      return;
    }
    FFrame = (FFrame + 1) % gif->FrameCount();  // loops continuously
    FFrameBitmap.reset();
    const int speed = std::max(1, FGifSettings->AnimationSpeed());
    // AnimationSpeed is a percentage: a frame of 80 ms at speed 200 stays for 40 ms. Speeds below
    // 1 count as 1, which avoids a division by zero, and no interval goes under 10 ms, even for a
    // frame with delay 0.
    FGifTimer->SetInterval(std::max(10, gif->FrameDelayMs(FFrame) * 100 / speed));
    Invalidate();
  };
  SetBounds(Left(), Top(), 150, 100);
}

CImage::~CImage() {
  FGifTimer->SetEnabled(false);  // a GIF in play stops with the control
  FGifTimer.reset();
}

void CImage::SetPicture(const gfx::TPicture* Value) { FPicture->Assign(Value); }  // told through OnChange

void CImage::SetDrawMode(TDrawMode Value) {
  FDrawMode = Value;
  Invalidate();
}
void CImage::SetOpacity(std::uint8_t Value) {
  FOpacity = Value;
  Repaint();
}
void CImage::SetSmooth(bool Value) {
  FSmoothPicure = Value;
  Invalidate();
}
void CImage::SetFlipX(bool Value) {
  FFlipX = Value;
  Invalidate();
}
void CImage::SetFlipY(bool Value) {
  FFlipY = Value;
  Invalidate();
}
void CImage::SetInflationValue(int Value) {
  FInflationValue = Value;
  Repaint();
}
void CImage::SetRotationAngle(int Value) {
  FRotationValue = Value;
  Repaint();
}
void CImage::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  HandlePictureChange();
}
void CImage::SetTransparentGraphic(bool Value) {
  FTransparentGraphic = Value;
  HandlePictureChange();
}
void CImage::SetAutoSize(bool v) {
  FAutoSize = v;
  if (v) HandlePictureChange();
}

void CImage::SetDrawCache(bool Value) {
  if (Value == FDrawCache) return;
  FDrawCache = Value;
  UpdateCache();
}

void CImage::SetGifSettings(const CImageGif* Value) {
  if (Value) FGifSettings->Assign(Value);
  ApplyGifSettings();
}

void CImage::UpdateCache() {
  if (FDrawCache) {
    if (!FCached) FCached = std::make_unique<gfx::TBitmap>();
    // An existing bitmap is kept and resized; Resize calls this method too, so the cache follows
    // the control's size.
    FCached->SetSize(Width(), Height());
  } else {
    FCached.reset();
  }
}

gfx::TCanvas* CImage::Canvas() {
  if (!FPicture->Graphic()) {
    auto bmp = std::make_shared<gfx::TBitmap>();
    bmp->SetSize(Width(), Height());
    FPicture->SetGraphic(std::move(bmp));
  }
  // Fetched on each call, and the handler set anew, because the picture may hold another bitmap by
  // now.
  gfx::TBitmap* bmp = FPicture->OwnBitmap();
  if (!bmp) throw ui::EInvalidOperation("Can only modify an image if it contains a bitmap");
  // What is drawn into the picture shows.
  bmp->Canvas()->OnChange = [this](ui::TObject*) { Invalidate(); };
  return bmp->Canvas();
}

gfx::TCanvas* CImage::CachedCanvas() { return FCached ? FCached->Canvas() : Canvas(); }

bool CImage::CanAutoSize(int& NewWidth, int& NewHeight) const {
  // An empty picture in the designer leaves both sizes as passed in, so the control does not
  // shrink to nothing. Otherwise a 300x200 picture in a 150x100 control aligned to the top gives
  // 150x200.
  if (HasState(ui::csDesigning) && FPicture->Width() <= 0 && FPicture->Height() <= 0) return true;
  const ui::TAlign a = Align();
  if (a == ui::TAlign::alNone || a == ui::TAlign::alLeft || a == ui::TAlign::alRight) NewWidth = FPicture->Width();
  if (a == ui::TAlign::alNone || a == ui::TAlign::alTop || a == ui::TAlign::alBottom) NewHeight = FPicture->Height();
  return true;
}

void CImage::InvalidateControl() {
  Invalidate();
  Update();
}

// Moves each edge outwards by its own amount: a control at 10,10 of 100x50 after Inflate(1, 2, 3,
// 4) is at 6,9 with 106x54. Negative amounts pull an edge in.
void CImage::Inflate(int up, int right, int down, int lft) {
  int l = Left(), t = Top(), w = Width(), h = Height();
  t -= up;
  h += up;
  w += right;
  h += down;
  l -= lft;
  w += lft;
  SetBounds(l, t, w, h);
}

std::vector<ui::TRect> CImage::DestRects() const {
  const ui::TRect all{0, 0, Width(), Height()};
  const gfx::TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return {all};
  std::vector<ui::TRect> rects;
  LayoutGraphicRects(all, g, FDrawMode, 0, rects);
  if (rects.empty()) rects.push_back(all);
  return rects;
}

void CImage::HandlePictureChange() {
  if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0) {
    int w = Width(), h = Height();
    if (CanAutoSize(w, h)) SetBounds(Left(), Top(), w, h);
  }
  if (gfx::TGraphic* g = FPicture->Graphic()) {
    if (!dynamic_cast<gfx::TIcon*>(g)) g->SetTransparent(FTransparentGraphic);
    // Opaque only when the picture covers the whole control and nothing shows through it.
    const std::vector<ui::TRect> rects = DestRects();
    // Tests the first rectangle alone, so tiles that fill the control only together leave it
    // non-opaque. In a 150x100 control, a rectangle from -10,0 to 160,100 covers.
    const bool covers = !rects.empty() && rects.front().Intersect({0, 0, Width(), Height()}) == ui::TRect{0, 0, Width(), Height()};
    const bool opaque = !g->Transparent() && covers;
    SetControlStyle(opaque ? ControlStyle() | ui::csOpaque : ControlStyle() & ~ui::csOpaque);
  } else {
    SetControlStyle(ControlStyle() & ~ui::csOpaque);
  }
  // The old frame number may not exist in the new picture.
  FFrame = 0;
  FFrameBitmap.reset();
  // A change raised during Paint asks for no repaint here, or painting could keep causing itself.
  if (!FDrawing) Invalidate();
  ApplyGifSettings();
}

void CImage::ApplyGifSettings() {
  auto* gif = dynamic_cast<const gfx::TGifImage*>(FPicture->Graphic());
  if (!gif) {
    FGifTimer->SetEnabled(false);
    return;
  }
  if (FGifSettings->Enable() && gif->FrameCount() > 1) {
    const int speed = std::max(1, FGifSettings->AnimationSpeed());
    FGifTimer->SetInterval(std::max(10, gif->FrameDelayMs(FFrame) * 100 / speed));
    FGifTimer->SetEnabled(true);
  } else {
    FGifTimer->SetEnabled(false);
    FFrame = 0;
    FFrameBitmap.reset();
  }
  Invalidate();
}

void CImage::DrawAll(gfx::TCanvas* c, bool gdiPlus) {
  const gfx::TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return;
  const gfx::TGraphic* shown = g;
  if (auto* gif = dynamic_cast<const gfx::TGifImage*>(g); gif && FGifSettings->Enable()) {
    if (!FFrameBitmap) {
      FFrameBitmap = std::make_unique<gfx::TBitmap>();
      gif->RenderFrame(FFrame, *FFrameBitmap);
    }
    shown = FFrameBitmap.get();
  }
  for (ui::TRect r : DestRects()) {
    // Must come before the flips, which leave Left greater than Right: subtracting then would
    // shrink the rectangle. With a value of 5, 0..150 becomes -5..155, and FlipX turns that into
    // 155..-5, the reversed edges carrying the mirroring to the draw call.
    r = {r.Left - FInflationValue, r.Top - FInflationValue, r.Right + FInflationValue, r.Bottom + FInflationValue};
    if (FFlipX) std::swap(r.Left, r.Right);
    if (FFlipY) std::swap(r.Top, r.Bottom);
    // The cached copy takes the second branch whatever the GIF settings are; smoothing has an
    // effect in that branch only.
    if (FGifSettings->Enable() && !gdiPlus) DrawGraphicOpacity(c, r, shown, FOpacity);
    else DrawGraphicGdiPlus(c, r, shown, FOpacity, !FSmoothPicure);
  }
}

void CImage::Paint() {
  gfx::TCanvas* c = ui::TGraphicControl::Canvas();  // the control's own, not the picture's
  if (HasState(ui::csDesigning)) {
    c->Pen()->SetStyle(gfx::TPenStyle::psDash);
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    c->Rectangle(0, 0, Width(), Height());
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
    c->Pen()->SetStyle(gfx::TPenStyle::psSolid);
  }
  // The former value is put back rather than false, so a nested Paint does not clear the flag for
  // the outer one.
  const bool was = std::exchange(FDrawing, true);
  DrawAll(c, false);
  if (FDrawCache && FCached) DrawAll(FCached->Canvas(), true);
  FDrawing = was;
}

void CImage::Resize() {
  ui::TGraphicControl::Resize();
  if (FDrawCache) UpdateCache();
}

}  // namespace vexo
