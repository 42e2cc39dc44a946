/*
 * Draws one icon in a square worked out ahead of painting. The scale and layout setters, Resize
 * and ChangeScale renew FIconRect, a theme update renews both the rectangle and FDrawColors, and
 * Paint just reads the two. Colours come from the control's own sets while those are enabled,
 * otherwise from the theme manager; with neither, FDrawColors keeps what it had.
 */
#include "lumo/iconview.h"

#include <cmath>

#include "lumo/thememanager.h"

namespace lumo {

UI_IMPLEMENT_CLASS(FXIconView, FXGraphicControl, {
  b.Object("CustomColors", &FXIconView::CustomColors);
  b.Object("Image", &FXIconView::Image);
  b.Prop("Scale", &FXIconView::Scale, &FXIconView::SetScale);
  b.Enum("LayoutHorizontal", &FXIconView::LayoutHorizontal, &FXIconView::SetLayoutHorizontal, {"Beginning", "Center", "Ending"});
  b.Enum("LayoutVertical", &FXIconView::LayoutVertical, &FXIconView::SetLayoutVertical, {"Beginning", "Center", "Ending"});
  b.Prop("Transparent", &FXIconView::Transparent, &FXIconView::SetTransparent);
})

FXIconView::FXIconView(ui::TComponent* aOwner) : FXGraphicControl(aOwner) {
  // The image and both colour objects must exist before ComputeColors, which dereferences the
  // colour sets without a check.
  FImage = std::make_unique<FXIconSelect>(this);
  FImage->SetEnabled(true);
  FCustomColors = std::make_unique<FXColorSets>(this, false);
  FDrawColors = std::make_unique<FXColorSet>();
  SetBounds(Left(), Top(), 60, 60);
  ComputeRects();
  ComputeColors();
}

void FXIconView::ComputeColors() {
  if (FCustomColors->Enabled()) FDrawColors->LoadFrom(FCustomColors.get(), ThemeManager && ThemeManager->DarkTheme());
  else if (ThemeManager) FDrawColors->Assign(ThemeManager->SystemColor.get());
}

void FXIconView::ComputeRects() {
  const int W = Width(), H = Height();
  int w = static_cast<int>(std::nearbyint(W * FScale)), h = static_cast<int>(std::nearbyint(H * FScale));
  // The shorter scaled side makes the square. A 100 by 60 control at scale 0.5 gives w = 50, h =
  // 30 and S = 30; centred, x = 35 and y = 15. At scale 2, S is 120 and the centred offsets turn
  // negative (-10 and -30), so the icon overhangs evenly on opposite sides.
  const int S = std::min(w, h);
  int x = 0, y = 0;
  if (FHorizLayout == FXLayout::Center) x = (W - S) / 2;
  else if (FHorizLayout == FXLayout::Ending) x = W - S;
  if (FVertLayout == FXLayout::Center) y = (H - S) / 2;
  else if (FVertLayout == FXLayout::Ending) y = H - S;
  FIconRect = {x, y, x + S, y + S};
}

void FXIconView::SetImage(const FXIconSelect* Value) {
  // A null leaves the present icon in place; FImage itself is not replaced, so pointers handed out
  // by Image() stay valid.
  if (Value) FImage->Assign(Value);
  Invalidate();
}

void FXIconView::SetScale(double Value) {
  if (Value == FScale) return;
  FScale = Value;
  ComputeRects();
  Invalidate();
}

void FXIconView::SetLayoutHorizontal(FXLayout Value) {
  if (Value == FHorizLayout) return;
  FHorizLayout = Value;
  ComputeRects();
  Invalidate();
}

void FXIconView::SetLayoutVertical(FXLayout Value) {
  if (Value == FVertLayout) return;
  FVertLayout = Value;
  ComputeRects();
  Invalidate();
}

void FXIconView::UpdateTheme(bool) {
  ComputeColors();
  ComputeRects();
  Invalidate();
}

void FXIconView::UpdateColors() {
  FXGraphicControl::UpdateColors();
  Invalidate();
}

void FXIconView::Paint() {
  FXGraphicControl::Paint();
  gfx::TCanvas* c = Canvas();
  if (!Transparent()) {
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
    c->Brush()->SetColor(FDrawColors->BackGround());
    c->FillRect({0, 0, Width(), Height()});
  }
  // The canvas state is the input to DrawIcon: a clear brush and the foreground as font colour.
  // The brush is put back to solid afterwards.
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  c->Font()->SetColor(FDrawColors->ForeGround());
  FImage->DrawIcon(c, FIconRect);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
}

void FXIconView::Resize() {
  FXGraphicControl::Resize();
  ComputeRects();
  Invalidate();
}

void FXIconView::ChangeScale(int M, int D, bool isDpiChange) {
  FXGraphicControl::ChangeScale(M, D, isDpiChange);
  ComputeRects();
}

}  // namespace lumo
