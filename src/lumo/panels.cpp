/*
 * A container panel that resolves its colours into FDrawColors and copies the results to its own
 * font and colour properties. ComputeColors does both, so it has to follow a change of the colour
 * source or of FBackground. UpdateTheme runs it and then walks the child controls, while Paint
 * lays the accent bar over what the base panel has drawn.
 */
#include "lumo/panels.h"

#include "lumo/thememanager.h"

namespace lumo {

UI_IMPLEMENT_CLASS(FXPanelBase, ui::TPanel, (void)b)

UI_IMPLEMENT_CLASS(FXPanel, FXPanelBase, {
  b.Object("CustomColors", &FXPanel::CustomColors);
  b.Enum("BackgroundColor", &FXPanel::BackgroundColor, &FXPanel::SetBackgroundColor, {"Background", "Content"});
  b.Prop("AccentLine", &FXPanel::AccentLine, &FXPanel::SetAccentLine);
  b.Prop("AccentLineWidth", &FXPanel::AccentLineWidth, &FXPanel::SetAccentLineWidth);
})

FXPanel::FXPanel(ui::TComponent* AOwner) : FXPanelBase(AOwner) {
  SetParentBackground(false);
  SetParentColor(true);
  SetShowCaption(false);
  if (ThemeManager) Font()->SetName(ThemeManager->FormFont());
  FCustomColors = std::make_unique<FXCompleteColorSets>(this);
  FDrawColors = std::make_unique<FXCompleteColorSet>();
  // Loads the full set for the current light or dark mode first; ComputeColors then applies the
  // custom or system colours over it.
  if (ThemeManager) FDrawColors->LoadFrom(ThemeManager->SystemColorSet.get(), ThemeManager->DarkTheme());
  ComputeColors();
}

void FXPanel::ComputeColors() {
  if (FCustomColors->Enabled()) FDrawColors->LoadFrom(FCustomColors.get(), ThemeManager && ThemeManager->DarkTheme());
  else if (ThemeManager) FDrawColors->Assign(ThemeManager->SystemColor.get());
  Font()->SetColor(FDrawColors->ForeGround());
  // Background() reads FDrawColors, so this has to come after the set has been loaded.
  SetColor(Background());
}

TColor FXPanel::Background() {
  return FBackground == FXBackgroundColor::Content ? FDrawColors->BackGroundInterior() : FDrawColors->BackGround();
}

void FXPanel::SetBackgroundColor(FXBackgroundColor Value) {
  if (Value == FBackground) return;
  FBackground = Value;
  Invalidate();
  // Outside loading, choosing a background ends the use of the parent's colour. During loading,
  // ParentColor and the computed colours are left alone.
  if (!HasState(ui::csLoading)) {
    SetParentColor(false);
    ComputeColors();
  }
}

void FXPanel::SetAccentLine(bool Value) {
  FAccentLine = Value;
  if (!HasState(ui::csLoading)) Repaint();
}

void FXPanel::SetAccentLineWidth(int Value) {
  FLineWidth = Value;
  if (!HasState(ui::csLoading)) Repaint();
}

void FXPanel::UpdateTheme(bool UpdateChildren) {
  ComputeColors();
  Invalidate();
  if (!UpdateChildren) return;
  // Children without the FXControl interface are skipped. A nested panel gets the flag too and
  // goes on to its own children.
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* themed = dynamic_cast<FXControl*>(Controls(i))) themed->UpdateTheme(UpdateChildren);
}

void FXPanel::DrawAccentLine() {
  if (!FAccentLine) return;
  gfx::TCanvas* c = Canvas();
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  c->Brush()->SetColor(FDrawColors->Accent());
  // Without a pen the bar has no outline. At width 8 in a panel 100 high it spans x 10 to 18 and y
  // 10 to 90. The pen is set back to solid for whatever draws next.
  c->Pen()->SetStyle(gfx::TPenStyle::psClear);
  c->RoundRect(10, 10, 10 + FLineWidth, Height() - 10, 8, 8);
  c->Pen()->SetStyle(gfx::TPenStyle::psSolid);
}

void FXPanel::Paint() {
  // The base paints first, or its background would cover the bar.
  FXPanelBase::Paint();
  DrawAccentLine();
}

void FXPanel::Resize() {
  FXPanelBase::Resize();
  // The compositor repaints the whole panel after a resize, so the bar is redrawn with it.
  if (FAccentLine) Invalidate();
}

}  // namespace lumo
