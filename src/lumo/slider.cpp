/*
 * Turns pointer, key, wheel and accessibility input into a 64-bit position within a range, and
 * paints it as a partly filled track with a round thumb. Keys, wheel and accessibility requests
 * pass through StepTo and drags through MouseMove; both reach ApplyPosition, which clamps the
 * value, raises the events and announces the change. The pixel side is separate: FPositionDraw is
 * the thumb's offset along the track, and ComputeRects derives from it the rectangles that
 * painting and hit tests read. After a change of range or size the offset must be renewed before
 * the rectangles, which is the job of MoveThumb. A timer animates the dot in the thumb, and a
 * popup shows the value.
 */
#include "lumo/slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lumo/gdi.h"
#include "lumo/graphics.h"
#include "lumo/thememanager.h"

namespace lumo {

// The quoted names are what a stored layout refers to, so renaming one breaks saved layouts. The
// name lists for Orientation and FocusFlags carry no values of their own, so their order has to
// follow the enum and the flags.
UI_IMPLEMENT_CLASS(FXSlider, FXWindowsControl, {
  b.Object("CustomColors", &FXSlider::CustomColors);
  b.Prop("AutomaticCursorPointer", &FXSlider::AutomaticCursorPointer, &FXSlider::SetAutomaticCursorPointer);
  b.Enum("Orientation", &FXSlider::Orientation, &FXSlider::SetOrientation, {"Horizontal", "Vertical"});
  b.Prop("SliderHeight", &FXSlider::SliderHeight, &FXSlider::SetSliderHeight);
  b.Prop("IconSize", &FXSlider::IconSize, &FXSlider::SetIconSize);
  b.Prop("Min", &FXSlider::Min, &FXSlider::SetMin);
  b.Prop("Max", &FXSlider::Max, &FXSlider::SetMax);
  b.Prop("Position", &FXSlider::Position, &FXSlider::SetPosition);
  b.Prop("SmallChange", &FXSlider::SmallChange, &FXSlider::SetSmallChange);
  b.Prop("TotalTicks", &FXSlider::TotalTicks, &FXSlider::SetTotalTicks);
  b.Prop("AlwaysSnap", &FXSlider::AlwaysSnap, &FXSlider::SetAlwaysSnap);
  b.Prop("EnablePositionHint", &FXSlider::EnablePositionHint, &FXSlider::SetEnablePositionHint);
  b.Object("PaddingFill", &FXSlider::PaddingFill);
  b.Set("FocusFlags", &FXSlider::FocusFlags, &FXSlider::SetFocusFlags,
        {"CatchTab", "CatchLeft", "CatchUp", "CatchRight", "CatchDown"});
  b.Event("OnChange", &FXSlider::OnChange);
  b.Event("OnChangeValue", &FXSlider::OnChangeValue);
  b.Event("OnHint", &FXSlider::OnHint);
  b.Event("OnPaint", &FXSlider::OnPaint);
  b.Event("OnPaintBuffer", &FXSlider::OnPaintBuffer);
})

FXSlider::FXSlider(ui::TComponent* aOwner) : FXWindowsControl(aOwner) {
  SetShowHint(true);
  SetTabStop(true);
  FAutoFocusLine = true;
  // The timer has no owner component; the unique_ptr alone keeps it. It must exist before
  // UpdateFillTarget below, which enables it.
  FFillTick = std::make_unique<ui::TTimer>(nullptr);
  FFillTick->SetInterval(1);
  FFillTick->OnTimer = [this](ui::TObject*) { FillTickTimer(); };
  FFillTick->SetEnabled(true);
  UpdateFillTarget();
  FHint = std::make_unique<FXHintPopup>();
  FCustomColors = std::make_unique<FXCompleteColorSets>(this);
  FDrawColors = std::make_unique<FXCompleteColorSet>();
  FIconColors = std::make_unique<FXCompleteColorSet>();
  SetBounds(Left(), Top(), 225, 40);
  ComputeRects();
  ComputeColors();
}

FXSlider::~FXSlider() {
  // The tick handler captures this, so the timer is stopped and destroyed before the other members
  // go.
  FFillTick->SetEnabled(false);
  FFillTick.reset();
  FHint.reset();
}

// ---- values ----

double FXSlider::GetPercentage() const { return RangeFraction(FPosition, FMin, FMax); }

// Stores the value first and clamps it afterwards. The early return compares the value as passed
// in: at a maximum of 100 with the position there, a request for 120 still runs through the events
// and ends at 100.
void FXSlider::ApplyPosition(std::int64_t Value, bool Redraw, bool ByUser) {
  if (Value == FPosition) return;
  FPosition = Value;
  // While a layout loads, the position may arrive before its own Min or Max. Clamping then would
  // cut it to the default range, so clamping and events both wait.
  if (!HasState(ui::csLoading)) {
    if (FPosition < FMin) FPosition = FMin;
    if (FPosition > FMax) FPosition = FMax;
    // OnChange is for changes by the user; OnChangeValue also hears of those made by code, and
    // comes second.
    if (ByUser && OnChange) OnChange(this);
    if (OnChangeValue) OnChangeValue(this);
  }
  // A drag passes false, because MoveThumb would replace the pixel offset that MouseMove has just
  // set.
  if (Redraw) {
    MoveThumb();
    Invalidate();
  }
  ui::AccessibleNotify(this, ui::TAccEvent::ValueChanged);
}

ui::TAccStates FXSlider::AccessibleStates() const {
  return FXWindowsControl::AccessibleStates() |
         (FOrientation == FXOrientation::Horizontal ? ui::asHorizontal : ui::asVertical);
}

bool FXSlider::AccessibleValue(ui::TAccValue& Value) const {
  // In percent of the range, as the window shows it, whatever the range's own units.
  const double span = double(FMax - FMin);
  // Rounds to the chosen decimals: a third of the range with one decimal is 33.33 * 10 = 333.3,
  // rounded to 333, so 33.3. An empty range gives 0 instead of a division by zero.
  const double scale = std::pow(10.0, FAccessibleDecimals);
  Value.Minimum = 0;
  Value.Maximum = 100;
  Value.Current = span > 0 ? std::round(GetPercentage() * 100.0 * scale) / scale : 0;
  // The step is in percent too: a small change of 5 in a range of 0 to 200 is 2.5.
  Value.Step = span > 0 ? double(FSmallChange) * 100.0 / span : 0;
  std::string shown;
  // The handler starts with an empty string here, not with the position as in ShowPositionHint, so
  // an empty result means it gave no text and the percentage is used.
  if (OnHint) OnHint(const_cast<FXSlider*>(this), shown);
  if (shown.empty()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", Value.Current);
    shown = buf;
  }
  Value.Text = shown + " %";
  return true;
}

void FXSlider::SetAccessibleDecimals(int Value) {
  Value = std::clamp(Value, 0, 6);
  if (Value == FAccessibleDecimals) return;
  FAccessibleDecimals = Value;
  // The position has not moved, but the rounded value that AccessibleValue reports may now read
  // differently.
  ui::AccessibleNotify(this, ui::TAccEvent::ValueChanged);
}

// The way back from percent to position: 25 in a range of 10 to 210 gives 10 + 0.25 * 200 = 60.
// NaN must be refused up front, since std::clamp would let it through to llround. The second clamp
// catches the rounding of doubles in very large ranges.
bool FXSlider::SetAccessibleValue(double Value) {
  if (!IsEnabledChain() || !std::isfinite(Value)) return false;
  const double at = double(FMin) + std::clamp(Value, 0.0, 100.0) / 100.0 * double(FMax - FMin);
  StepTo(std::clamp<std::int64_t>(std::llround(at), FMin, FMax));
  return true;
}

// A single step has no release to end it, so the hint is told to hide by itself. That must come
// after ShowPositionHint, which switches auto-hide off.
void FXSlider::StepTo(std::int64_t Value) {
  ApplyPosition(Value, true, true);
  ShowPositionHint();
  FHint->SetAutoHide(true);
}

// FStepTaken holds the requested move just while StepTo, and with it the change events, runs. It
// is also cleared when a handler throws, so that a later change is not taken for a step.
void FXSlider::StepBy(std::int64_t Move) {
  FStepTaken = Move;
  try {
    StepTo(FPosition + Move);
  } catch (...) {
    FStepTaken = 0;
    throw;
  }
  FStepTaken = 0;
}

void FXSlider::SetMin(std::int64_t Value) {
  if (Value == FMin) return;
  FMin = Value;
  // Pushes the position and, if need be, the maximum along: with 0 to 100 and the position at 40,
  // a minimum of 150 makes all three 150. The change events are not raised for this. While loading
  // nothing is adjusted, as Max may still be to come.
  if (!HasState(ui::csLoading)) {
    if (FPosition < FMin) FPosition = FMin;
    if (FMax < FMin) FMax = FMin;
  }
  MoveThumb();
  Invalidate();
  ui::AccessibleNotify(this, ui::TAccEvent::ValueChanged);
}

void FXSlider::SetMax(std::int64_t Value) {
  if (Value == FMax) return;
  FMax = Value;
  // The mirror of SetMin: a maximum below the minimum pulls the position and the minimum down with
  // it.
  if (!HasState(ui::csLoading)) {
    if (FPosition > FMax) FPosition = FMax;
    if (FMax < FMin) FMin = FMax;
  }
  MoveThumb();
  Invalidate();
  ui::AccessibleNotify(this, ui::TAccEvent::ValueChanged);
}

void FXSlider::SetTotalTicks(int Value) {
  // Zero is allowed and turns the tick marks off; a negative count leaves the old one.
  if (Value < 0 || Value == FTotalTicks) return;
  FTotalTicks = Value;
  Invalidate();
}

void FXSlider::SetOrientation(FXOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  if (!HasState(ui::csLoading)) {
    // Turning the slider swaps its width and height. While loading this is left out, since the
    // stored bounds already belong to the stored orientation. MoveThumb is called as well because
    // the swap leaves a square control's bounds as they were.
    SetBounds(Left(), Top(), Height(), Width());
    MoveThumb();
    Invalidate();
  }
}

void FXSlider::SetSliderHeight(int Value) {
  if (Value == FSliderHeight) return;
  FSliderHeight = Value;
  // The track's thickness has no part in the thumb's travel, so the rectangles are enough here;
  // SetIconSize changes the travel and needs MoveThumb.
  ComputeRects();
  Invalidate();
}

void FXSlider::SetIconSize(int Value) {
  if (Value == FIconSize) return;
  FIconSize = Value;
  MoveThumb();
  Invalidate();
}

// ---- geometry ----

int FXSlider::TrackStart() const { return FOrientation == FXOrientation::Horizontal ? FDrawRect.Left : FDrawRect.Top; }
int FXSlider::TrackLength() const {
  return FOrientation == FXOrientation::Horizontal ? FDrawRect.Width() : FDrawRect.Height();
}

// The thumb travels the track's length less its own size: a track of 220 with a thumb of 20 at a
// quarter of the range gives 200 * 0.25 = 50. Fractions of a pixel are cut off.
void FXSlider::UpdatePositionDraw() {
  FPositionDraw = static_cast<int>((TrackLength() - FIconSize) * GetPercentage());
}

// The first ComputeRects refreshes FDrawRect, from which the offset is worked out; the second
// places thumb and fill by the new offset. Leaving out either one leaves old geometry behind.
void FXSlider::MoveThumb() {
  ComputeRects();
  UpdatePositionDraw();
  ComputeRects();
}

void FXSlider::ComputeRects() {
  FDrawRect = ClientRect();
  FIconRect = {FDrawRect.Left, FDrawRect.Top, FDrawRect.Left + FIconSize, FDrawRect.Top + FIconSize};
  FSliderRect = FDrawRect;
  if (FOrientation == FXOrientation::Horizontal) {
    // Centres the track across the control: a height of 40 and a thickness of 8 give a top of 16
    // and a bottom of 24.
    FSliderRect = FSliderRect.Offset(0, (FSliderRect.Height() - FSliderHeight) / 2);
    FSliderRect.Bottom = FSliderRect.Top + FSliderHeight;
    FIconRect = FIconRect.Offset(FPositionDraw, (FDrawRect.Height() - FIconSize) / 2);
    FSliderFull = FSliderRect;
    // The fill ends under the thumb's centre, so its rounded end is covered: an offset of 50 with
    // a thumb of 20 ends it at 60.
    FSliderFull.Right = FSliderFull.Left + FPositionDraw + FIconSize / 2;
  } else {
    FSliderRect = FSliderRect.Offset((FSliderRect.Width() - FSliderHeight) / 2, 0);
    FSliderRect.Right = FSliderRect.Left + FSliderHeight;
    FIconRect = FIconRect.Offset((FDrawRect.Width() - FIconSize) / 2, FPositionDraw);
    FSliderFull = FSliderRect;
    FSliderFull.Bottom = FSliderFull.Top + FPositionDraw + FIconSize / 2;
  }
  FRoundness = FSliderHeight / 2;
}

void FXSlider::Resize() {
  MoveThumb();
  Invalidate();
  FXWindowsControl::Resize();
}

void FXSlider::ScaleChanged(float Scaling) {
  FXWindowsControl::ScaleChanged(Scaling);
  // The rounded result replaces the old size, so the next scaling starts from it. Halves go to the
  // even number by default: 3 at 1.5 is 4.5 and becomes 4.
  FSliderHeight = static_cast<int>(std::nearbyint(Scaling * FSliderHeight));
  FIconSize = static_cast<int>(std::nearbyint(Scaling * FIconSize));
  // The thumb's place was worked out, as the new size came, for the old thumb: at the end of the
  // track it would stand out of the control.
  MoveThumb();
}

// ---- colours ----

void FXSlider::ComputeColors() {
  const bool dark = ThemeManager && ThemeManager->DarkTheme();
  if (FCustomColors->Enabled()) {
    const FXCompleteColorSets& c = *FCustomColors;
    TColor bg = dark ? c.DarkBackGround() : c.LightBackGround();
    TColor fg = dark ? c.DarkForeGround() : c.LightForeGround();
    TColor interior = dark ? c.DarkBackGroundInterior() : c.LightBackGroundInterior();
    FDrawColors->SetBackGround(bg);
    FDrawColors->SetBackGroundInterior(interior);
    // In FIconColors the interior fills the thumb, the background draws its ring and the accent
    // colours the dot.
    FIconColors->SetBackGroundInterior(fg);
    FIconColors->SetBackGround(ShiftColor(fg, -25));
    FDrawColors->SetAccent(c.Accent());
    FIconColors->SetAccent(c.Accent());
  } else {
    FXCompleteColorSet system;
    if (ThemeManager) system.Assign(ThemeManager->SystemColor.get());
    FDrawColors->Assign(&system);
    FIconColors->Assign(&system);
    // The ground is taken from the parent so that the control blends in; the light thumb colours
    // below build on this value, so it has to be set first.
    FDrawColors->SetBackGround(GetParentBackgroundColor(FDrawColors->BackGround()));
    if (dark) {
      TColor interior = ShiftColor(system.BackGroundInterior(), 150);
      FDrawColors->SetBackGroundInterior(interior);
      FIconColors->SetBackGround(ShiftColor(interior, -150));
      FIconColors->SetBackGroundInterior(ShiftColor(interior, -100));
    } else {
      FDrawColors->SetBackGroundInterior(ShiftColor(system.BackGroundInterior(), -100));
      FIconColors->SetBackGround(ShiftColor(FDrawColors->BackGround(), -25));
      FIconColors->SetBackGroundInterior(ShiftColor(FDrawColors->BackGround(), -10));
    }
    if (ThemeManager && ThemeManager->HighContrast()) {
      // The track and the thumb's ring must stand out from the ground they are drawn on.
      FDrawColors->SetBackGroundInterior(WithContrast(FDrawColors->BackGroundInterior(), FDrawColors->BackGround(), 3.0));
      FIconColors->SetBackGround(system.ForeGround());
    }
  }
  if (!Enabled()) {
    // The accent is set while the background still has its old value, so both get the same shifted
    // colour and the filled part merges with the ground. In the other order the accent would be
    // shifted twice.
    FDrawColors->SetAccent(ShiftColor(FDrawColors->BackGround(), 20));
    FDrawColors->SetBackGround(ShiftColor(FDrawColors->BackGround(), 20));
  }
}

void FXSlider::UpdateTheme(bool) {
  ComputeColors();
  ComputeRects();
  Invalidate();
}

// ---- the hint and the dot ----

void FXSlider::ShowPositionHint() {
  if (!FEnablePositionHint) return;
  // The handler finds the plain number already filled in and may replace it or leave it.
  std::string text = std::to_string(FPosition);
  if (OnHint) OnHint(this, text);
  FHint->Text = text;
  ui::TPoint c = ClientToScreen({(FIconRect.Left + FIconRect.Right) / 2, (FIconRect.Top + FIconRect.Bottom) / 2});
  // Two thumb sizes above the thumb, or to its left on a vertical slider, keep the hint clear of
  // it.
  if (FOrientation == FXOrientation::Horizontal) c.Y -= 2 * FIconSize;
  else c.X -= 2 * FIconSize;
  FHint->Position = c;
  FHint->Font()->SetSize(11);
  // The hint keeps its width while the value changes within a count of digits (a new width is a
  // new native window surface at every step of a drag).
  FHint->Font()->SetTabularFigures(true);
  FHint->CenterToPosition = true;
  FHint->Duration = 1000;
  // The hint stays up during a drag; whoever ends the action switches auto-hide on again.
  FHint->SetAutoHide(false);
  FHint->Show();
}

// The targets are the dot's diameter in percent of the thumb's. The timer is started even if the
// target is already met; its next tick then stops it.
void FXSlider::UpdateFillTarget() {
  switch (FInteraction) {
    case FXControlState::None: FDestinedFill = 50; break;
    case FXControlState::Hover: FDestinedFill = 65; break;
    case FXControlState::Press: FDestinedFill = 45; break;
  }
  FFillTick->SetEnabled(true);
}

void FXSlider::FillTickTimer() {
  if (FCenterFill != FDestinedFill) {
    // Moves 2 points a tick and stops exactly on the target: from 50 to 65 it runs 52, 54 up to
    // 64, then 65. Without the min and max it would swing around an odd distance for ever.
    if (FCenterFill < FDestinedFill) FCenterFill = std::min(FCenterFill + 2, FDestinedFill);
    else FCenterFill = std::max(FCenterFill - 2, FDestinedFill);
  } else {
    FFillTick->SetEnabled(false);
  }
  Invalidate();
}

void FXSlider::InteractionStateChanged(FXControlState AState) {
  FXWindowsControl::InteractionStateChanged(AState);
  ComputeRects();
  UpdateFillTarget();
  Invalidate();
  if (AState != FXControlState::Press && FEnablePositionHint) FHint->SetAutoHide(true);
}

// ---- pointer and keys ----

void FXSlider::MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) {
  FXWindowsControl::MouseDown(Button, Shift, X, Y);
  UpdateFillTarget();
  // A press anywhere on the track brings the thumb there at once by running the drag code. That
  // code acts on FInteraction being Press, so the base class has to handle the press first.
  MouseMove(0, X, Y);
  RepaintFromBuffer();
}

void FXSlider::MouseMove(ui::TShiftState Shift, int X, int Y) {
  FXWindowsControl::MouseMove(Shift, X, Y);
  const bool horizontal = FOrientation == FXOrientation::Horizontal;
  if (FInteraction == FXControlState::Press) {
    const int C = horizontal ? X : Y;
    const int start = TrackStart(), span = TrackLength() - FIconSize;
    std::int64_t V = 0;
    // With an empty range or no room to travel V stays 0, and the position becomes FMin.
    if (FMax != FMin && span != 0) {
      // Half the thumb is taken off so that its centre follows the pointer: thumb 20, travel 200,
      // range 0 to 1000 and pointer at 110 give 100 / 200 * 1000 = 500. A pointer beyond the track
      // gives a value out of range, which ApplyPosition clamps.
      long double v = static_cast<long double>(C - start - FIconSize / 2) / span * static_cast<long double>(FMax - FMin);
      V = static_cast<std::int64_t>(std::nearbyint(v));  // the default rounding: half to even
    }
    // Without snapping the thumb follows the pointer by the pixel, even between two values. The
    // inner max keeps the clamp's bounds in order when the control is shorter than the thumb.
    if (!FAlwaysSnap) FPositionDraw = std::clamp(C - FIconSize / 2 - start, 0, std::max(0, span));
    ApplyPosition(FMin + V, false, true);
    // With snapping the offset comes from the stored position, so this has to follow
    // ApplyPosition.
    if (FAlwaysSnap) UpdatePositionDraw();
    ShowPositionHint();
    ComputeRects();
    Invalidate();
  } else if (FInteraction == FXControlState::None) {
    // Hover tests just the direction across the track, so it starts anywhere along the thumb's
    // band; the hand cursor below needs the pointer within the thumb's rectangle.
    bool inBand = horizontal ? (FIconRect.Top < Y && Y < FIconRect.Bottom) : (FIconRect.Left < X && X < FIconRect.Right);
    if (inBand) SetInteraction(FXControlState::Hover);
    UpdateFillTarget();
  }
  if (FAutomaticMouseCursor) {
    bool over = X >= FIconRect.Left && X < FIconRect.Right && Y >= FIconRect.Top && Y < FIconRect.Bottom;
    SetCursor(over ? ui::crHandPoint : ui::crDefault);
  }
}

void FXSlider::MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) {
  FXWindowsControl::MouseUp(Button, Shift, X, Y);
  // A drag without snapping leaves the thumb at the pointer's pixel; this puts it where the stored
  // value belongs.
  MoveThumb();
  ShowPositionHint();
  Invalidate();
}

void FXSlider::HandleKeyDown(bool& CanHandle, std::uint16_t Key, ui::TShiftState Shift) {
  FXWindowsControl::HandleKeyDown(CanHandle, Key, Shift);
  const bool horizontal = FOrientation == FXOrientation::Horizontal;
  char32_t ch = 0;
  // Arrow keys become the characters that KeyPress handles, so both share one path. Up lowers the
  // value of a vertical slider because its minimum is at the top.
  if ((horizontal && Key == ui::VK_LEFT) || (!horizontal && Key == ui::VK_UP)) ch = U'-';
  else if ((horizontal && Key == ui::VK_RIGHT) || (!horizontal && Key == ui::VK_DOWN)) ch = U'+';
  if (ch) {
    KeyPress(ch);
    CanHandle = false;
    return;
  }
  // Page Up and Page Down a tenth of the range (up for more, as the wheel); Home and End its ends.
  if (Key == ui::VK_PRIOR || Key == ui::VK_NEXT) {
    // Integer division gives 0 for ranges below 10, so a page is at least 1.
    const std::int64_t page = std::max<std::int64_t>(1, (FMax - FMin) / 10);
    StepBy(Key == ui::VK_PRIOR ? page : -page);
    CanHandle = false;
  } else if (Key == ui::VK_HOME || Key == ui::VK_END) {
    StepTo(Key == ui::VK_HOME ? FMin : FMax);
    CanHandle = false;
  }
}

void FXSlider::KeyPress(char32_t& Key) {
  FXWindowsControl::KeyPress(Key);
  if (Key == U'-') StepBy(-std::int64_t(FSmallChange));
  else if (Key == U'+' || Key == U'=') StepBy(FSmallChange);
}

bool FXSlider::DoMouseWheel(ui::TShiftState Shift, int WheelDelta, ui::TPoint MousePos) {
  if (FXWindowsControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  if (!Enabled()) return false;
  // Adds up turns in units of 120, one wheel notch, and keeps what is left over. With a small
  // change of 1, four turns of 30 make one step; with 5, a turn of 60 gives 300, so 2 steps and a
  // rest of 60. Division cuts towards zero, so backward turns leave a negative rest.
  const std::int64_t turned = FWheelRest + std::int64_t(WheelDelta) * FSmallChange;
  const std::int64_t move = turned / 120;
  FWheelRest = turned - move * 120;
  if (move != 0) StepBy(move);
  // The turn counts as used even when it has not yet added up to a step.
  return true;
}

void FXSlider::WndProc(ui::TMessage& Message) {
  if (Message.Msg == ui::CM_HINTSHOW) {
    ShowPositionHint();
    FHint->SetAutoHide(true);
    Message.Result = 1;  // no system hint of its own
    return;
  }
  if (Message.Msg == ui::WM_LBUTTONUP) UpdateFillTarget();
  FXWindowsControl::WndProc(Message);
}

// ---- painting ----

void FXSlider::PaintBuffer() {
  SetColor(FDrawColors->BackGround());
  DrawBackground();
  gfx::TCanvas* c = Buffer();
  c->Font()->Assign(TextFont());
  c->Pen()->SetStyle(gfx::TPenStyle::psClear);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  c->Brush()->SetColor(FDrawColors->BackGroundInterior());
  c->RoundRect(FSliderRect.Left, FSliderRect.Top, FSliderRect.Right, FSliderRect.Bottom, FRoundness, FRoundness);
  c->Brush()->SetColor(FDrawColors->Accent());
  // The fill is drawn over the full track, so it must come second.
  c->RoundRect(FSliderFull.Left, FSliderFull.Top, FSliderFull.Right, FSliderFull.Bottom, FRoundness, FRoundness);
  if (FTotalTicks > 0) {
    c->Brush()->SetColor(FDrawColors->BackGroundInterior());
    const bool horizontal = FOrientation == FXOrientation::Horizontal;
    // Ticks run from the thumb's centre at the minimum to its centre at the maximum: a thumb of 20
    // on a track of 220 starts at 10 and spans 200, so five ticks fall at 10, 60, 110, 160 and
    // 210.
    const int B = FIconRect.Width() / 2 + TrackStart();
    const int E = horizontal ? FSliderRect.Width() - FIconRect.Width() : FSliderRect.Height() - FIconRect.Height();
    // A mark fills the space between the thumb's edge and the track less a gap of 3: thumb 30 and
    // track 8 give 11 - 3 = 8.
    const int L = ((horizontal ? FIconRect.Height() : FIconRect.Width()) - FSliderHeight) / 2 - 3;
    for (int i = 0; i < FTotalTicks; ++i) {
      // The first tick is taken apart because a single tick would otherwise divide by zero.
      int P = i == 0 ? B : static_cast<int>(static_cast<double>(i) / (FTotalTicks - 1) * E) + B;
      if (horizontal) {
        c->RoundRect(P - 1, FIconRect.Top, P + 1, FIconRect.Top + L, 2, 2);
        c->RoundRect(P - 1, FIconRect.Bottom - L, P + 1, FIconRect.Bottom, 2, 2);
      } else {
        c->RoundRect(FIconRect.Left, P - 1, FIconRect.Left + L, P + 1, 2, 2);
        c->RoundRect(FIconRect.Right - L, P - 1, FIconRect.Right, P + 1, 2, 2);
      }
    }
  }
  c->Pen()->SetStyle(gfx::TPenStyle::psSolid);
  {
    auto brush = MakeSolidBrush(MakeRGBA(FIconColors->BackGroundInterior(), 255));
    auto pen = MakePen(MakeRGBA(FIconColors->BackGround(), 255), 0.2f);
    DrawEllipseShape(c, FIconRect, brush.get(), pen.get());
  }
  {
    const int D = static_cast<int>(FCenterFill / 100.0 * FIconSize);
    // The same inset on both sides keeps the dot centred. An odd difference makes it a pixel
    // larger: thumb 21 and D 10 give an inset of 5 and a dot of 11.
    const int inset = (FIconSize - D) / 2;
    ui::TRect dot{FIconRect.Left + inset, FIconRect.Top + inset, FIconRect.Right - inset, FIconRect.Bottom - inset};
    auto brush = MakeSolidBrush(MakeRGBA(FIconColors->Accent(), 255));
    DrawEllipseShape(c, dot, brush.get(), nullptr);
  }
  // Called last, so that anything the base class draws lies on top of the slider.
  FXWindowsControl::PaintBuffer();
}

}  // namespace lumo
