/*
 * Implements an inset for the four sides of a control and a choice of icon, both kept with a plain
 * back pointer to their owner. They report changes differently: the padding asks a themed owner
 * for UpdateTheme(true) and then fires OnChange, while the icon only invalidates an owning
 * control, and only if the changed asset is the one its type shows. Copies differ too: padding
 * goes through its published properties, the icon copies fields directly and tells nobody.
 */
#include "lumo/classes.h"

#include "lumo/graphics.h"
#include "lumo/linker.h"
#include "lumo/thememanager.h"
#include "platform/sys/utf8.h"
#include "platform/ui/controls.h"
#include "vexo/graphics.h"

namespace lumo {

UI_IMPLEMENT_CLASS(TMPersistent, ui::TPersistent, (void)b)
UI_IMPLEMENT_CLASS(TAssignPersistent, TMPersistent, (void)b)

void TAssignPersistent::Assign(const ui::TPersistent* Source) {
  // A null Source also fails the cast and ends in the exception, reported as nil. Any other
  // TAssignPersistent passes, even of a different class, since just the shared property names are
  // copied.
  if (!dynamic_cast<const TAssignPersistent*>(Source))
    throw ui::EComponentError("Cannot assign a " + (Source ? Source->ClassName() : std::string("nil")) + " to a " +
                              ClassName());
  ui::AssignProperties(this, Source);  // shared names; handlers are not stored, so they stay put
}

// ---- FXPadding ----

UI_IMPLEMENT_CLASS(FXPadding, TAssignPersistent, {
  b.Prop("Left", &FXPadding::Left, &FXPadding::SetLeft);
  b.Prop("Top", &FXPadding::Top, &FXPadding::SetTop);
  b.Prop("Right", &FXPadding::Right, &FXPadding::SetRight);
  b.Prop("Bottom", &FXPadding::Bottom, &FXPadding::SetBottom);
  b.Event("OnChange", &FXPadding::OnChange);
})

void FXPadding::SetLeft(int v) {
  FLeft = v;
  Changed();
}
void FXPadding::SetTop(int v) {
  FTop = v;
  Changed();
}
void FXPadding::SetRight(int v) {
  FRight = v;
  Changed();
}
void FXPadding::SetBottom(int v) {
  FBottom = v;
  Changed();
}

// The owner is cast twice because being a component and being themed are separate: the component
// side only serves to skip the theme update while a form is being read. OnChange still fires then,
// and also with no owner at all.
void FXPadding::Changed() {
  auto* c = dynamic_cast<ui::TComponent*>(Owner);
  if (auto* themed = dynamic_cast<FXControl*>(Owner); themed && !(c && c->HasState(ui::csReading)))
    themed->UpdateTheme(true);
  if (OnChange) OnChange(this);
}

// Padding 8, 4, 8, 4 turns {0, 0, 100, 40} into {8, 4, 92, 36}. On a rectangle 10 wide the same
// sides give Left 8 and Right 2, so callers must cope with a negative width.
TRect FXPadding::ApplyTo(const TRect& r) const { return {r.Left + FLeft, r.Top + FTop, r.Right - FRight, r.Bottom - FBottom}; }

// Truncation makes scaling lossy: 5 scaled by 1.25 gives 6, and 6 scaled by 0.8 gives 4, not 5.
void FXPadding::ScaleChanged(float Scaling) {
  FLeft = static_cast<int>(FLeft * Scaling);
  FTop = static_cast<int>(FTop * Scaling);
  FRight = static_cast<int>(FRight * Scaling);
  FBottom = static_cast<int>(FBottom * Scaling);
}

// ---- FXIconSelect ----

UI_IMPLEMENT_CLASS(FXIconSelect, TMPersistent, {
  b.Prop("Enabled", &FXIconSelect::Enabled, &FXIconSelect::SetEnabled);
  b.Enum("IconType", &FXIconSelect::IconType, &FXIconSelect::SetIconType, {"Image", "BitMap", "ImageList", "SegoeIcon"});
  b.Object("SelectPicture", &FXIconSelect::SelectPicture);
  b.Object("SelectBitmap", &FXIconSelect::SelectBitmap);
  b.Prop("SelectSegoe", &FXIconSelect::SelectSegoe, &FXIconSelect::SetSelectSegoe);
  b.Prop("SelectImageIndex", &FXIconSelect::SelectImageIndex, &FXIconSelect::SetSelectImageIndex);
})

FXIconSelect::FXIconSelect(ui::TPersistent* AOwner)
    : TMPersistent(AOwner), FPicture(std::make_unique<gfx::TPicture>()), FBitMap(std::make_unique<gfx::TBitmap>()) {
  sys::AppendUtf8(FSegoeText, 0xE734);
}

void FXIconSelect::Assign(const ui::TPersistent* Source) {
  auto* s = dynamic_cast<const FXIconSelect*>(Source);
  if (!s)
    throw ui::EComponentError("Cannot assign a " + (Source ? Source->ClassName() : std::string("nil")) +
                              " to a FXIconSelect");
  FEnabled = s->FEnabled;
  FType = s->FType;
  // Either asset may be null after FreeUnusedAssets. One missing in the source leaves this
  // object's own in place; one missing here is created before the copy.
  if (s->FPicture) {
    if (!FPicture) FPicture = std::make_unique<gfx::TPicture>();
    FPicture->Assign(s->FPicture.get());
  }
  if (s->FBitMap) {
    if (!FBitMap) FBitMap = std::make_unique<gfx::TBitmap>();
    FBitMap->Assign(*s->FBitMap);
  }
  FSegoeText = s->FSegoeText;
  FImageIndex = s->FImageIndex;
}

void FXIconSelect::NotifyOwner() {
  if (auto* c = dynamic_cast<ui::TControl*>(Owner)) c->Invalidate();
}

void FXIconSelect::SetSelectPicture(const gfx::TPicture* Value) {
  if (!FPicture) FPicture = std::make_unique<gfx::TPicture>();
  FPicture->Assign(Value);
  if (FType == FXIconType::Image) NotifyOwner();
}

void FXIconSelect::SetSelectBitmap(const gfx::TBitmap* Value) {
  if (!FBitMap) FBitMap = std::make_unique<gfx::TBitmap>();
  if (Value) FBitMap->Assign(*Value);
  else FBitMap->SetSize(0, 0);
  if (FType == FXIconType::BitMap) NotifyOwner();
}

void FXIconSelect::SetSelectSegoe(const std::string& Value) {
  FSegoeText = Value;
  if (FType == FXIconType::SegoeIcon) NotifyOwner();
}

void FXIconSelect::SetSelectImageIndex(int Value) {
  FImageIndex = Value;
  if (FType == FXIconType::ImageList) NotifyOwner();
}

// FEnabled is not consulted, so whether to draw at all is the caller's decision.
void FXIconSelect::DrawIcon(gfx::TCanvas* Canvas, const TRect& R) const {
  if (!Canvas) return;
  switch (FType) {
    case FXIconType::Image:
      if (FPicture) vexo::DrawGraphicPlaced(Canvas, R, FPicture->Graphic(), vexo::TDrawMode::CenterFit, 0);
      break;
    case FXIconType::BitMap:
      if (FBitMap) vexo::DrawGraphicPlaced(Canvas, R, FBitMap.get(), vexo::TDrawMode::CenterFit, 0);
      break;
    case FXIconType::ImageList:
      break;
    case FXIconType::SegoeIcon: {
      // The canvas font belongs to the caller, so it is saved, changed and put back. The face is
      // set before the height, so the canvas passed to FitFontHeight already carries the icon
      // font.
      gfx::TFont saved;
      saved.Assign(Canvas->Font());
      Canvas->Font()->SetName(ThemeManager ? ThemeManager->IconFont() : "Segoe MDL2 Assets");
      Canvas->Font()->SetHeight(FitFontHeight(Canvas, FSegoeText, R.Width(), R.Height()));
      Canvas->TextRect(R, FSegoeText, gfx::tfCenter | gfx::tfSingleLine | gfx::tfVerticalCenter);
      Canvas->Font()->Assign(&saved);
      break;
    }
  }
}

// For ImageList or SegoeIcon both assets go. Empty ones are kept, and afterwards SelectPicture()
// or SelectBitmap() may return null until a setter or Assign creates the object again.
void FXIconSelect::FreeUnusedAssets() {
  if (FType != FXIconType::Image && FPicture && FPicture->Graphic()) FPicture.reset();
  if (FType != FXIconType::BitMap && FBitMap && !FBitMap->Empty()) FBitMap.reset();
}

UI_IMPLEMENT_CLASS(FXComponent, ui::TComponent, (void)b)

}  // namespace lumo
