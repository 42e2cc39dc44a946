/*
 * Keeps a value within a range and shows it as a thumb on a track, turning values into pixels and
 * pointer positions back into values. Property setters store the value and most then call
 * ComputeRects, whose cached rectangles serve both hit testing and painting. A press starts either
 * a thumb drag or a repeating button step, both of which end up in SetPosition and stop at the
 * left button's release. A second timer fades the track colour when the bar switches between its
 * minimised and full look. Colours have to be computed before rectangles, because the layout step
 * also picks the track colour.
 */
#include "lumo/scrollbar.h"

#include <cmath>

#include "lumo/gdi.h"
#include "lumo/graphics.h"
#include "lumo/thememanager.h"

namespace lumo {

UI_IMPLEMENT_CLASS(FXScrollbar, FXWindowsControl, {
  b.Object("CustomColors", &FXScrollbar::CustomColors);
  b.Enum("Orientation", &FXScrollbar::Orientation, &FXScrollbar::SetOrientation, {"Horizontal", "Vertical"});
  b.Prop("Min", &FXScrollbar::Min, &FXScrollbar::SetMin);
  b.Prop("Max", &FXScrollbar::Max, &FXScrollbar::SetMax);
  b.Prop("Position", &FXScrollbar::Position, &FXScrollbar::SetPosition);
  b.Prop("SmallChange", &FXScrollbar::SmallChange, &FXScrollbar::SetSmallChange);
  b.Prop("Animation", &FXScrollbar::Animation, &FXScrollbar::SetAnimation);
  b.Prop("Minimised", &FXScrollbar::Minimised, &FXScrollbar::SetMinimised);
  b.Prop("CustomScrollbarSize", &FXScrollbar::CustomScrollbarSize, &FXScrollbar::SetCustomScrollbarSize);
  b.Prop("PageSize", &FXScrollbar::PageSize, &FXScrollbar::SetPageSize);
  b.Prop("EnableButtons", &FXScrollbar::EnableButtons, &FXScrollbar::SetEnableButtons);
  b.Prop("AutoMinimise", &FXScrollbar::AutoMinimise, &FXScrollbar::SetAutoMinimise);
  b.Prop("PreferLeftSide", &FXScrollbar::PreferLeftSide, &FXScrollbar::SetPreferLeftSide);
  b.Event("OnChange", &FXScrollbar::OnChange);
})

FXScrollbar::FXScrollbar(ui::TComponent* aOwner) : FXWindowsControl(aOwner) {
  FAutoFocusLine = true;
  FRepeater = std::make_unique<ui::TTimer>(nullptr);
  FRepeater->SetEnabled(false);
  FRepeater->SetInterval(500);
  FRepeater->OnTimer = [this](ui::TObject*) { RepeaterTimer(); };
  FAnim = std::make_unique<ui::TTimer>(nullptr);
  FAnim->SetEnabled(false);
  FAnim->SetInterval(10);
  FAnim->OnTimer = [this](ui::TObject*) { FadeTimer(); };
  FCustomColors = std::make_unique<FXCompleteColorSets>(this);
  FDrawColors = std::make_unique<FXCompleteColorSet>();
  // Sizing waits until the timers and colour objects exist: a WM_SIZE leads to ComputeRects, which
  // uses FDrawColors and may start FAnim.
  SetBounds(Left(), Top(), 12, 225);
  ComputeColors();
  ComputeRects();
}

FXScrollbar::~FXScrollbar() {
  // Both timer callbacks capture this, so they are stopped before any member is torn down.
  FRepeater->SetEnabled(false);
  FAnim->SetEnabled(false);
}

double FXScrollbar::GetPercentageCustom(std::int64_t Value) const { return RangeFraction(Value, FMin, FMax); }

// ---- values ----

void FXScrollbar::SetPosition(std::int64_t Value) {
  if (Value == FPosition) return;
  FPosition = Value;
  // While a form loads, the value is kept as read and OnChange stays silent, since Min and Max may
  // not have their stored values yet.
  if (!HasState(ui::csLoading)) {
    if (FPosition < FMin) FPosition = FMin;
    if (FPosition > FMax) FPosition = FMax;
    if (OnChange) OnChange(this);
  }
  ComputeRects();
  Invalidate();
}

void FXScrollbar::SetMin(std::int64_t Value) {
  if (Value == FMin) return;
  FMin = Value;
  // A minimum above the maximum pushes the maximum up with it. With range 0 to 100 and position
  // 30, setting Min to 150 makes all three 150. OnChange isn't called for a position moved this
  // way.
  if (!HasState(ui::csLoading)) {
    if (FPosition < FMin) FPosition = FMin;
    if (FMax < FMin) FMax = FMin;
  }
  ComputeRects();
  Invalidate();
}

void FXScrollbar::SetMax(std::int64_t Value) {
  if (Value == FMax) return;
  FMax = Value;
  // The mirror of SetMin: with range 0 to 100, setting Max to -10 pulls the minimum and the
  // position down to -10, again without OnChange.
  if (!HasState(ui::csLoading)) {
    if (FMin > FMax) FMin = FMax;
    if (FPosition > FMax) FPosition = FMax;
  }
  ComputeRects();
  Invalidate();
}

void FXScrollbar::SetOrientation(FXOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  if (!HasState(ui::csLoading)) {
    // Width and height trade places, so a 12 by 225 vertical bar becomes 225 by 12. During loading
    // this is skipped, or bounds read from the form would be turned round.
    SetBounds(Left(), Top(), Height(), Width());
    ComputeRects();
    Invalidate();
  }
}

void FXScrollbar::SetCustomScrollbarSize(int Value) {
  // The thumb must be shorter than the bar along its own direction (a horizontal bar's length is its
  // width, not its height).
  const int length = FOrientation == FXOrientation::Horizontal ? Width() : Height();
  // Zero is accepted and gives the thumb its automatic length again, because ComputeRects uses
  // this size only when it is positive.
  if (Value == FCustomScrollBarHeight || Value >= length) return;
  FCustomScrollBarHeight = Value;
  ComputeRects();
  Invalidate();
}

void FXScrollbar::SetPageSize(int Value) {
  // A page size of 1 is valid but selects the fixed 40-pixel thumb, as ComputeRects sizes by page
  // only from 2 up.
  if (Value == FPageSize || Value <= 0) return;
  FPageSize = Value;
  ComputeRects();
  Invalidate();
}

void FXScrollbar::SetEnableButtons(bool Value) {
  if (Value == FEnableButtons) return;
  FEnableButtons = Value;
  Invalidate();
}

// ---- colours and layout ----

void FXScrollbar::ComputeColors() {
  const bool dark = ThemeManager && ThemeManager->DarkTheme();
  if (FCustomColors->Enabled()) {
    const FXCompleteColorSets& c = *FCustomColors;
    FDrawColors->SetBackGround(dark ? c.DarkBackGround() : c.LightBackGround());
    FDrawColors->SetBackGroundInterior(dark ? c.DarkBackGroundInterior() : c.LightBackGroundInterior());
    FDrawColors->SetAccent(c.Accent());
  } else {
    if (ThemeManager) FDrawColors->Assign(ThemeManager->SystemColor.get());
    // The thumb is painted in this colour, so it is derived from the full track's colour, shifted
    // by 75 one way on a dark theme and the other way on a light one. It must follow Assign, which
    // supplies the interior colour.
    FDrawColors->SetForeGround(ShiftColor(FDrawColors->BackGroundInterior(), dark ? 75 : -75));
    FDrawColors->SetBackGround(GetParentBackgroundColor(FDrawColors->BackGround()));
  }
  ApplyMinimised(FMinimised);
  if (!Enabled()) {
    // The accent is taken first so that both shifts start from the same background; swapped, the
    // accent would be shifted by 40. The ComputeRects call that follows picks up the changed
    // background for the track.
    FDrawColors->SetAccent(ShiftColor(FDrawColors->BackGround(), 20));
    FDrawColors->SetBackGround(ShiftColor(FDrawColors->BackGround(), 20));
  }
}

void FXScrollbar::ComputeRects() {
  const bool horizontal = FOrientation == FXOrientation::Horizontal;
  FDrawRect = ClientRect();
  FSliderRect = FDrawRect;
  // T is the bar's thickness, which also makes the buttons square. For a 12 by 225 vertical bar T
  // is 12 and the second button starts at 225 - 12 = 213.
  const int T = horizontal ? FDrawRect.Height() : FDrawRect.Width();
  const int length = horizontal ? FDrawRect.Width() : FDrawRect.Height();
  FButton1 = {FDrawRect.Left, FDrawRect.Top, FDrawRect.Left + T, FDrawRect.Top + T};
  FButton2 = horizontal ? FButton1.Offset(length - T, 0) : FButton1.Offset(0, length - T);
  const int B = FEnableButtons ? 2 * T : 0;
  const int s = FSliderSpacing;
  FSliderRect = {FSliderRect.Left + s, FSliderRect.Top + s, FSliderRect.Right - s, FSliderRect.Bottom - s};
  // V is the length the thumb has to work with. With buttons and a spacing of 3, the 225-pixel bar
  // gives 219 - 6 - 24 = 189.
  const int V = (horizontal ? FSliderRect.Width() : FSliderRect.Height()) - 2 * s - B;
  int L;
  if (FCustomScrollBarHeight > 0) L = FCustomScrollBarHeight;
  else if (FPageSize >= 2) L = static_cast<int>(GetPercentageCustom(FPageSize) * V);
  else L = 40;
  FScrollBarHeight = L;
  // The thumb travels V - L, and half of B carries it past the first button. With V 189, a
  // 40-pixel thumb and position at 50%, that is 74 (74.5 cut down) + 12 = 86.
  const int move = static_cast<int>(GetPercentage() * (V - L)) + B / 2;
  if (horizontal) {
    FSliderRect.Right = FSliderRect.Left + L;
    FSliderRect = FSliderRect.Offset(move, 0);
  } else {
    FSliderRect.Bottom = FSliderRect.Top + L;
    FSliderRect = FSliderRect.Offset(0, move);
  }
  FRoundness = T / 2;
  // Sets the flag directly, so the ApplyMinimised call below sees no change and starts no fade.
  if (!IsDesigning() && FAutoMinimise && FInteraction == FXControlState::None && !FMinimised) FMinimised = true;
  ApplyMinimised(FMinimised);
}

void FXScrollbar::ApplyMinimised(bool Value) {
  if (Value != FMinimised && FAnimation && !IsDesigning()) {
    // The fade starts from the colour now on screen, so reversing halfway through continues from
    // the blend without a jump.
    FFadeFrom = FBackgroundColor;
    FAnimPos = 0;
    FAnim->SetEnabled(true);
  }
  FMinimised = Value;
  const bool horizontal = FOrientation == FXOrientation::Horizontal;
  FSliderSize = (horizontal ? FSliderRect.Height() : FSliderRect.Width()) / 2;
  TColor target = FMinimised ? FDrawColors->BackGround() : FDrawColors->BackGroundInterior();
  // During a fade the colour belongs to FadeTimer; setting it here would jump to the end.
  if (FAnimPos >= 255) FBackgroundColor = target;
}

void FXScrollbar::FadeTimer() {
  // Steps of 15 reach 255 in 17 ticks, about 170 ms at the 10 ms interval. The target is looked up
  // at each tick, so a theme change during the fade is followed.
  FAnimPos = std::min(255, FAnimPos + 15);
  TColor target = FMinimised ? FDrawColors->BackGround() : FDrawColors->BackGroundInterior();
  FBackgroundColor = BlendColors(FFadeFrom, target, static_cast<std::uint8_t>(FAnimPos));
  Invalidate();
  if (FAnimPos >= 255) FAnim->SetEnabled(false);
}

void FXScrollbar::UpdateTheme(bool) {
  ComputeColors();
  ComputeRects();
  Invalidate();
}

void FXScrollbar::InteractionStateChanged(FXControlState AState) {
  FXWindowsControl::InteractionStateChanged(AState);
  // This has to come before ComputeRects, which would otherwise set FMinimised itself and leave
  // ApplyMinimised no change to animate.
  if (!IsDesigning() && FAutoMinimise) {
    if (AState == FXControlState::None) {
      if (!FMinimised) ApplyMinimised(true);
    } else if (FMinimised) {
      ApplyMinimised(false);
    }
  }
  ComputeRects();
  Invalidate();
}

// ---- pointer and keys ----

void FXScrollbar::MouseMove(ui::TShiftState Shift, int X, int Y) {
  FXWindowsControl::MouseMove(Shift, X, Y);
  Contains1 = Contains2 = false;
  auto in = [&](const ui::TRect& r) { return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; };
  // During a drag the buttons are not tested, so passing over one doesn't mark it as hit.
  if (FEnableButtons && !FPressInitiated) {
    Contains1 = in(FButton1);
    Contains2 = in(FButton2);
  }
  if (FPressInitiated) {
    const bool horizontal = FOrientation == FXOrientation::Horizontal;
    const int C = horizontal ? X : Y;
    const int S = horizontal ? FDrawRect.Left : FDrawRect.Top, N = horizontal ? FDrawRect.Width() : FDrawRect.Height();
    const double L = FScrollBarHeight;
    std::int64_t D = 0;
    // Puts the middle of the thumb under the pointer. On a 225-pixel bar with a 40-pixel thumb and
    // range 0 to 100, a pointer at 112 gives (112 - 20) / 185 * 100 = 49.7, rounded to 50. The
    // test avoids dividing by zero when the thumb fills the bar; pointers beyond the ends are
    // clamped by SetPosition.
    if (FMax != FMin && N != L)
      D = static_cast<std::int64_t>(std::nearbyint((C - S - L / 2) / (N - L) * static_cast<double>(FMax - FMin)));
    SetPosition(FMin + D);
  }
}

void FXScrollbar::MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) {
  FXWindowsControl::MouseDown(Button, Shift, X, Y);
  // Refreshes Contains1 and Contains2 for this exact point, since a press may arrive without a
  // move before it.
  MouseMove(0, X, Y);
  if (FEnableButtons && !Contains1 && !Contains2) {
    FPressInitiated = true;
  } else if (Contains1 || Contains2) {
    // The first step happens at once. The 500 ms wait must be set after this call, because
    // RepeaterTimer sets the interval to 50.
    RepeaterTimer();
    FRepeater->SetInterval(500);
    FRepeater->SetEnabled(true);
  }
}

void FXScrollbar::RepeaterTimer() {
  FRepeater->SetInterval(50);
  // The flags follow the pointer, so leaving the button pauses the stepping while the timer runs
  // on, and coming back resumes it.
  if (Contains1) SetPosition(FPosition - FSmallChange);
  if (Contains2) SetPosition(FPosition + FSmallChange);
}

void FXScrollbar::KeyPress(char32_t& Key) {
  FXWindowsControl::KeyPress(Key);
  if (Key == U'-') SetPosition(FPosition - FSmallChange);
  else if (Key == U'+') SetPosition(FPosition + FSmallChange);
}

void FXScrollbar::WndProc(ui::TMessage& Message) {
  FXWindowsControl::WndProc(Message);
  if (Message.Msg == ui::WM_LBUTTONUP) {
    // One release ends both kinds of press, the drag and the button repeat.
    FPressInitiated = false;
    if (FEnableButtons) Invalidate();
    FRepeater->SetEnabled(false);
  } else if (Message.Msg == ui::WM_SIZE) {
    ComputeRects();
    Invalidate();
  }
}

void FXScrollbar::ScaleChanged(float Scaling) {
  SetCustomScrollbarSize(static_cast<int>(std::nearbyint(FCustomScrollBarHeight * Scaling)));
  FXWindowsControl::ScaleChanged(Scaling);
}

// ---- painting ----

ui::TRect FXScrollbar::PaintedThumb() const {
  ui::TRect R = FSliderRect;
  if (FMinimised) {
    if (FOrientation == FXOrientation::Vertical) {
      // The minimised thumb is half as thick and lies against one side. A thumb from 3 to 9 across
      // has FSliderSize 3 and is drawn from 6 to 9, or from 3 to 6 with FPreferLeftSide. Only
      // painting uses this; FSliderRect keeps the full thickness.
      R.Right = R.Left + FSliderSize;
      if (!FPreferLeftSide) R = R.Offset(FSliderSize, 0);
    } else {
      R.Bottom = R.Top + FSliderSize;
      if (!FPreferLeftSide) R = R.Offset(0, FSliderSize);
    }
  }
  return R;
}

void FXScrollbar::PaintBuffer() {
  SetColor(FDrawColors->BackGround());
  DrawBackground();
  gfx::TCanvas* c = Buffer();
  // With no pen the arrow polygons are filled without an outline; the solid pen is put back before
  // the inherited painting runs.
  c->Pen()->SetStyle(gfx::TPenStyle::psClear);
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  {
    auto track = MakeSolidBrush(MakeRGBA(FBackgroundColor, 255));
    DrawRoundedShape(c, MakeRoundedRect(FDrawRect, 2 * FRoundness), track.get(), nullptr);
    auto thumb = MakeSolidBrush(MakeRGBA(FDrawColors->ForeGround(), 255));
    DrawRoundedShape(c, MakeRoundedRect(PaintedThumb(), FRoundness), thumb.get(), nullptr);
  }
  if (FEnableButtons && !FMinimised) {
    c->Brush()->SetColor(FDrawColors->ForeGround());
    const int s = FSliderSpacing, half = static_cast<int>(std::nearbyint(s / 2.0));
    const bool pressed = FInteraction == FXControlState::Press;
    // A pressed button's arrow is inset by the full spacing instead of half, so it shrinks while
    // held.
    const int I1 = pressed && Contains1 ? s : half, I2 = pressed && Contains2 ? s : half;
    auto shrink = [](ui::TRect r, int i) { return ui::TRect{r.Left + i, r.Top + i, r.Right - i, r.Bottom - i}; };
    ui::TRect a = FButton1, b = FButton2;
    if (FOrientation == FXOrientation::Vertical) {
      a.Top += s;
      b.Bottom -= s;
      a = shrink(a, I1);
      b = shrink(b, I2);
      c->Polygon({{(a.Left + a.Right) / 2, a.Top}, {a.Right, a.Bottom}, {a.Left, a.Bottom}});
      c->Polygon({{(b.Left + b.Right) / 2, b.Bottom}, {b.Right, b.Top}, {b.Left, b.Top}});
    } else {
      a.Left += s;
      b.Right -= s;
      a = shrink(a, I1);
      b = shrink(b, I2);
      c->Polygon({{a.Left, (a.Top + a.Bottom) / 2}, {a.Right, a.Top}, {a.Right, a.Bottom}});
      c->Polygon({{b.Right, (b.Top + b.Bottom) / 2}, {b.Left, b.Top}, {b.Left, b.Bottom}});
    }
  }
  c->Pen()->SetStyle(gfx::TPenStyle::psSolid);
  FXWindowsControl::PaintBuffer();
}

}  // namespace lumo
