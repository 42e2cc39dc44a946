/*
 * Shows a tooltip window at a set position and, with auto-hide on, takes it down when the timer
 * that Show restarts runs out.
 */
#include "lumo/hint.h"

#include "lumo/thememanager.h"

namespace lumo {

FXHintPopup::FXHintPopup()
    : FHintClass(std::make_unique<FXCustomTooltip>(nullptr)), FAutoHideTimer(std::make_unique<ui::TTimer>(nullptr)) {
  FAutoHideTimer->SetEnabled(false);
  FAutoHideTimer->OnTimer = [this](ui::TObject*) {
    if (FAutoHide) Hide();
    // One tick per Show, even if auto-hide was turned off meanwhile and the hint stays up.
    FAutoHideTimer->SetEnabled(false);
  };
}

FXHintPopup::~FXHintPopup() {
  // The tick handler uses this object, so the timer goes first.
  FAutoHideTimer->SetEnabled(false);
  FAutoHideTimer.reset();
  FHintClass->ReleaseHandle();
}

void FXHintPopup::SetAutoHide(bool Value) {
  FAutoHide = Value;
  // Counts from now, with the interval the last Show set.
  if (Value && FIsVisible) FAutoHideTimer->SetEnabled(true);
}

void FXHintPopup::Hide() {
  FIsVisible = false;
  FHintClass->ReleaseHandle();
}

void FXHintPopup::Show() {
  FAutoHideTimer->SetEnabled(false);
  FAutoHideTimer->SetInterval(Duration);
  if (FAutoHide) FAutoHideTimer->SetEnabled(true);
  ApplyTooltipColors(*FHintClass, ThemeManager && ThemeManager->DarkTheme());
  FIsVisible = true;
  FHintClass->ScaleToDesktop();
  ui::TRect r = FHintClass->CalcHintRect(MaxWidth, Text);
  r = r.Offset(Position.X, Position.Y);
  // A 100 by 40 hint moves by -50 and -20.
  if (CenterToPosition) r = r.Offset(-r.Width() / 2, -r.Height() / 2);
  FHintClass->ActivateHint(r, Text);
}

void FXHintPopup::ShowAtPoint(ui::TPoint APoint) {
  Position = APoint;
  Show();
}

}  // namespace lumo
