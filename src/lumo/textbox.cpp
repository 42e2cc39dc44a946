/*
 * Shows one caption in a control and, while auto-size is on, resizes the control to fit it.
 * Setters store a value, refresh the text rectangle or the size where the change affects it, and
 * invalidate; PaintBuffer later draws from the stored rectangle, colours and flags. Colours are
 * resolved apart from this by ComputeColors, at construction and on a theme change. The callers
 * here skip UpdateAutoSize while csLoading is set, and FSizing keeps it from re-entering itself
 * when its own SetBounds comes back as a resize.
 */
#include "lumo/textbox.h"

#include "lumo/graphics.h"
#include "lumo/thememanager.h"

namespace lumo {

UI_IMPLEMENT_CLASS(FXTextBox, FXWindowsControl, {
  b.Object("CustomColors", &FXTextBox::CustomColors);
  b.Enum("LayoutHorizontal", &FXTextBox::LayoutHorizontal, &FXTextBox::SetLayoutHorizontal, {"Beginning", "Center", "Ending"});
  b.Enum("LayoutVertical", &FXTextBox::LayoutVertical, &FXTextBox::SetLayoutVertical, {"Beginning", "Center", "Ending"});
  b.Prop("AutoSize", &FXTextBox::AutoSize, &FXTextBox::SetAutoSize);
  b.Prop("WordWrap", &FXTextBox::WordWrap, &FXTextBox::SetWordWrap);
  b.Prop("Elipsis", &FXTextBox::Elipsis, &FXTextBox::SetElipsis);
  b.Prop("InnerMargin", &FXTextBox::InnerMargin, &FXTextBox::SetInnerMargin);
  b.Object("PaddingFill", &FXTextBox::PaddingFill);
})

FXTextBox::FXTextBox(ui::TComponent* aOwner) : FXWindowsControl(aOwner) {
  SetTabStop(false);
  FAutoFocusLine = true;
  // Padding enters the auto-size sum, so a change to it has to measure again.
  FPadding->OnChange = [this](ui::TObject*) {
    ComputeRects();
    if (!HasState(ui::csLoading) && FAutoSize) UpdateAutoSize();
  };
  FCustomColors = std::make_unique<FXColorSets>(this, false);
  FDrawColors = std::make_unique<FXCompleteColorSet>();
  // The qualified call bypasses the SetText override, so the first caption goes in without its
  // comparison, measuring and repaint.
  ui::TControl::SetText("Hello World");
  SetBounds(Left(), Top(), 180, 30);
  ComputeRects();
  ComputeColors();
}

// Starts from the manager's resolved colours, then loads the light or dark half of a colour set
// over them. Enabled custom colours keep their own background; otherwise the parent's background
// replaces the theme's, so the label blends in. Without a manager the mode counts as light and the
// colours already held stay as the base.
void FXTextBox::ComputeColors() {
  const bool dark = ThemeManager && ThemeManager->DarkTheme();
  if (ThemeManager) FDrawColors->Assign(ThemeManager->SystemColor.get());
  if (FCustomColors->Enabled()) {
    FDrawColors->LoadFrom(FCustomColors.get(), dark);
  } else {
    if (ThemeManager) FDrawColors->LoadFrom(ThemeManager->SystemColorSet.get(), dark);
    FDrawColors->SetBackGround(GetParentBackgroundColor(FDrawColors->BackGround()));
  }
}

void FXTextBox::ComputeRects() {
  FTextRect = ClientRect();
  FDrawOffset = {0, 0};
}

FXTextFlags FXTextBox::TextFlags() const {
  FXTextFlags f = 0;
  // Wrapping takes precedence: with both options on, the ellipsis flag is left out.
  if (FWordWrap) f |= Flag(FXTextFlag::WordWrap) | Flag(FXTextFlag::NoClip);
  else if (FElipsis) f |= Flag(FXTextFlag::EndEllipsis);
  f |= FHorzLayout == FXLayout::Beginning ? Flag(FXTextFlag::Left)
       : FHorzLayout == FXLayout::Center  ? Flag(FXTextFlag::Center)
                                          : Flag(FXTextFlag::Right);
  f |= FVertLayout == FXLayout::Beginning ? Flag(FXTextFlag::Top)
       : FVertLayout == FXLayout::Center  ? Flag(FXTextFlag::VerticalCenter)
                                          : Flag(FXTextFlag::Bottom);
  return f;
}

// Wrapped text is measured within FTextRect, so that rectangle has to be current on entry; an
// unwrapped caption is measured by its plain extent. For example, a wrapped text measuring 100
// wide with an inner margin of 4 and a padding width of 10 gives 100 + 8 + 10 = 118.
void FXTextBox::UpdateAutoSize() {
  if (FSizing) return;
  FSizing = true;  // the size change below comes back through Resize
  gfx::TCanvas c;
  // The measuring canvas needs the same font that PaintBuffer uses, or the size would not fit the
  // drawn text.
  c.Font()->Assign(TextFont());
  if (FWordWrap) {
    ui::TRect measured = FTextRect;
    MeasureFlaggedText(&c, FTextRect, Caption(), TextFlags(), FInnerMargin, measured);
    // The lines are laid out inside the margin: it is added back on both sides, so that the width
    // stays from one text to the next (it shrank by two margins at each).
    SetBounds(Left(), Top(), measured.Width() + 2 * FInnerMargin + FPadding->PadWidth(),
              measured.Height() + 2 * FInnerMargin + FPadding->PadHeight());
  } else {
    ui::TPoint e = c.TextExtent(Caption());
    SetBounds(Left(), Top(), e.X + FPadding->PadWidth(), e.Y + FPadding->PadHeight());
  }
  ComputeRects();
  FSizing = false;
}

void FXTextBox::SetText(const std::string& v) {
  // An equal text returns early, which spares a measurement and a repaint.
  if (v == Caption()) return;
  FXWindowsControl::SetText(v);
  ComputeRects();
  if (FAutoSize && !HasState(ui::csLoading)) UpdateAutoSize();
  Invalidate();
}

// Alignment moves the text inside the control without changing its measured size, so no auto-size
// is needed.
void FXTextBox::SetLayoutHorizontal(FXLayout Value) {
  if (Value == FHorzLayout) return;
  FHorzLayout = Value;
  ComputeRects();
  Invalidate();
}

void FXTextBox::SetLayoutVertical(FXLayout Value) {
  if (Value == FVertLayout) return;
  FVertLayout = Value;
  ComputeRects();
  Invalidate();
}

void FXTextBox::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  if (Value && !HasState(ui::csLoading)) UpdateAutoSize();
  Invalidate();
}

void FXTextBox::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  if (FAutoSize && !HasState(ui::csLoading)) UpdateAutoSize();
  ComputeRects();
  Invalidate();
}

void FXTextBox::SetElipsis(bool Value) {
  if (Value == FElipsis) return;
  FElipsis = Value;
  // Repainting is enough: the unwrapped size comes from the full caption, and wrapped text ignores
  // the ellipsis.
  Invalidate();
}

void FXTextBox::UpdateTheme(bool) {
  ComputeColors();
  ComputeRects();
  Invalidate();
}

// The base goes first, so that the measurement sees whatever it has updated.
void FXTextBox::UpdateColors() {
  FXWindowsControl::UpdateColors();
  if (FAutoSize && !HasState(ui::csLoading)) UpdateAutoSize();
}

void FXTextBox::Redraw() {
  if (!HasState(ui::csLoading) && FAutoSize) UpdateAutoSize();
  ComputeRects();
  Invalidate();
}

void FXTextBox::Resize() {
  FXWindowsControl::Resize();
  // While the layout is read the stored size stands; AutoSize may still be switched off after it.
  if (FAutoSize && !HasState(ui::csLoading)) UpdateAutoSize();
  ComputeRects();
}

void FXTextBox::ChangeScale(int M, int D, bool isDpiChange) {
  FXWindowsControl::ChangeScale(M, D, isDpiChange);
  ComputeRects();
}

void FXTextBox::WndProc(ui::TMessage& Message) {
  if (Message.Msg == ui::WM_SIZE) {
    FXCustomControl::WndProc(Message);  // the framework's sizing, without the base's repaint
    // The rectangle is refreshed before auto-sizing because wrapped text is measured against the
    // new client width.
    ComputeRects();
    if (FAutoSize && !IsDesigning() && !HasState(ui::csLoading)) UpdateAutoSize();
    Invalidate();
    return;
  }
  FXWindowsControl::WndProc(Message);
}

void FXTextBox::PaintBuffer() {
  SetColor(FDrawColors->BackGround());
  DrawBackground();
  gfx::TCanvas* c = Buffer();
  c->Font()->Assign(TextFont());
  // The colour is set after Assign, which would otherwise overwrite it with the source font's
  // colour.
  c->Font()->SetColor(FDrawColors->ForeGround());
  // A clear brush keeps the text from painting a box behind its glyphs. It is set back to solid
  // before the base paints on the same buffer.
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  DrawFlaggedText(c, FTextRect.Offset(FDrawOffset.X, FDrawOffset.Y), Caption(), TextFlags(), FInnerMargin);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  FXWindowsControl::PaintBuffer();
}

}  // namespace lumo
