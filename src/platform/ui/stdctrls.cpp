/*
 * Three simple controls that draw themselves on the canvas the window's painting lends them. A
 * label measures its text and resizes itself when the text or the wrapping changes. A button
 * passes its modal result to the form it sits on, and its mouse and focus events only mark it for
 * repainting, since its look is worked out from the current state in Paint. A panel draws just its
 * centred caption.
 */
#include "platform/ui/stdctrls.h"

#include "platform/ui/forms.h"

namespace ui {

UI_IMPLEMENT_CLASS(TLabel, TGraphicControl, {
  b.Prop("Transparent", &TLabel::Transparent, &TLabel::SetTransparent);
})

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 65, 17);
  // A press on a label does not capture the mouse.
  FControlStyle &= ~csCaptureMouse;
}

void TLabel::SetText(const std::string& v) {
  TControl::SetText(v);
  AdjustBounds();
}

void TLabel::SetWordWrap(bool v) {
  if (v == FWordWrap) return;
  FWordWrap = v;
  AdjustBounds();
}

// Labels size themselves to their text.
void TLabel::AdjustBounds() {
  // Measuring uses a canvas of its own, so it works outside painting. Sizes are kept at 1 or more,
  // even for an empty text.
  gfx::TCanvas c;
  c.Font()->Assign(Font());
  if (FWordWrap) {
    TRect r = c.CalcTextRect({0, 0, FWidth, 0}, Caption(), gfx::tfWordBreak);
    SetBounds(FLeft, FTop, FWidth, std::max(r.Height(), 1));
  } else {
    TPoint e = c.TextExtent(Caption());
    SetBounds(FLeft, FTop, std::max(e.X, 1), std::max(e.Y, 1));
  }
}

void TLabel::Paint() {
  gfx::TCanvas* c = Canvas();
  if (!FTransparent) {
    c->Brush()->SetColor(Color());
    c->FillRect({0, 0, Width(), Height()});
  }
  // With a clear brush the text leaves the pixels between its strokes as they are.
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  c->Font()->Assign(Font());
  if (!IsEnabledChain()) c->Font()->SetColor(gfx::clGrayText);
  if (FWordWrap) c->TextRect({0, 0, Width(), Height()}, Caption(), gfx::tfWordBreak);
  else c->TextOut(0, 0, Caption());
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
}

UI_IMPLEMENT_CLASS(TButton, TCustomControl, {
  b.Prop("ModalResult", &TButton::ModalResult, &TButton::SetModalResult);
  b.Prop("Default", &TButton::Default, &TButton::SetDefault);
})

TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 75, 25);
  FTabStop = true;
  FParentColor = false;
  FColor = gfx::clBtnFace;
}

void TButton::Click() {
  // The result is set before the base Click runs, so code called from there can still change it.
  if (FModalResult != mrNone)
    if (TCustomForm* f = ParentForm()) f->SetModalResult(FModalResult);
  TCustomControl::Click();
}

void TButton::Paint() {
  gfx::TCanvas* c = Canvas();
  // The pressed look needs both the captured mouse and the pointer over the button.
  bool down = MouseCapture() && FHot;
  c->Brush()->SetColor(down ? 0xCCCCCC : FHot ? 0xFBF1E5 : 0xFDFDFD);
  c->Pen()->SetColor(Focused() ? 0xD77800 : 0xD0D0D0);
  c->Pen()->SetWidth(Focused() ? 2 : 1);
  c->RoundRect(0, 0, Width(), Height(), 8, 8);
  c->Font()->Assign(Font());
  if (!IsEnabledChain()) c->Font()->SetColor(gfx::clGrayText);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  TPoint e = c->TextExtent(Caption());
  c->TextOut((Width() - e.X) / 2, (Height() - e.Y) / 2, Caption());
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == TMouseButton::mbLeft && CanFocus() && !Focused()) SetFocus();
  Invalidate();
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseEnter() {
  FHot = true;
  Invalidate();
  TCustomControl::MouseEnter();
}

void TButton::MouseLeave() {
  FHot = false;
  Invalidate();
  TCustomControl::MouseLeave();
}

void TButton::KeyPress(char32_t& Key) {
  TCustomControl::KeyPress(Key);
  // The base gets Key by reference first, so a key it changes to something else no longer clicks.
  if (Key == U' ' || Key == U'\r') Click();
}

// Paint draws a thicker, coloured border while focused, so gaining or losing the focus needs a
// repaint.
void TButton::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TButton::DoExit() {
  Invalidate();
  TCustomControl::DoExit();
}

UI_IMPLEMENT_CLASS(TPanel, TCustomControl, {
  b.Prop("ShowCaption", &TPanel::ShowCaption, &TPanel::SetShowCaption);
})

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 41);
  FControlStyle |= csAcceptsControls;
  FParentColor = false;
  FColor = gfx::clBtnFace;
}

void TPanel::Paint() {
  if (!FShowCaption || Caption().empty()) return;
  gfx::TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  TPoint e = c->TextExtent(Caption());
  c->TextOut((Width() - e.X) / 2, (Height() - e.Y) / 2, Caption());
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
}

}  // namespace ui
