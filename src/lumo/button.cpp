/*
 * A push button control that can act as a plain, accent, toggle, drop-down, link or flat button.
 * Setters store a value, then ComputeColors turns theme, custom colours and kind into FDrawColors
 * and FButtonColors, while ComputeRects turns size, font and layout into rectangles and text
 * flags. PaintBuffer draws from those stored results, so a change to any input must run the
 * matching step before Invalidate. A change of interaction state starts a short fade that
 * StateColor blends. KeyPress and the repeat timer both end in Click, which does the work of the
 * kind, then the state toggle and the modal result. Two timers serve the timed state and the
 * repeated click.
 */
#include "lumo/button.h"
#include "lumo/popupmenu.h"

#include <cmath>

#include "lumo/animations.h"
#include "lumo/gdi.h"
#include "lumo/graphics.h"
#include "lumo/thememanager.h"
#include "lumo/utilities.h"
#include "platform/sys/utf8.h"
#include "platform/ui/forms.h"

namespace lumo {

UI_IMPLEMENT_CLASS(FXButton, FXWindowsControl, {
  b.Object("CustomColors", &FXButton::CustomColors);
  b.Object("CustomButtonColors", &FXButton::CustomButtonColors);
  b.Prop("Checked", &FXButton::Checked, &FXButton::SetChecked);
  b.Prop("ShowText", &FXButton::ShowText, &FXButton::SetShowText);
  b.Prop("WordWrap", &FXButton::WordWrap, &FXButton::SetWordWrap);
  b.Object("Image", &FXButton::Image);
  b.Prop("ImageScale", &FXButton::ImageScale, &FXButton::SetImageScale);
  b.Enum("ImageLayout", &FXButton::ImageLayout, &FXButton::SetImageLayout, {"Left", "Top", "Right", "Bottom"});
  b.Enum("LayoutHorizontal", &FXButton::LayoutHorizontal, &FXButton::SetLayoutHorizontal, {"Beginning", "Center", "Ending"});
  b.Enum("LayoutVertical", &FXButton::LayoutVertical, &FXButton::SetLayoutVertical, {"Beginning", "Center", "Ending"});
  b.Enum("ButtonKind", &FXButton::ButtonKind, &FXButton::SetButtonKind,
         {"Normal", "Accent", "Toggle", "Dropdown", "Link", "Flat"});
  b.Prop("AutomaticCursorPointer", &FXButton::AutomaticCursorPointer, &FXButton::SetAutomaticCursorPointer);
  b.Prop("Roundness", &FXButton::Roundness, &FXButton::SetRoundness);
  b.Prop("HyperLinkURL", &FXButton::HyperLinkURL, &FXButton::SetHyperLinkURL);
  b.Reference("DropDown", &FXButton::DropDown, &FXButton::SetDropDown);
  b.Prop("Margin", &FXButton::Margin, &FXButton::SetMargin);
  b.Prop("RepeatWhenPressed", &FXButton::RepeatWhenPressed, &FXButton::SetRepeatWhenPressed);
  b.Prop("Animation", &FXButton::Animation, &FXButton::SetAnimation);
  b.Enum("Detail", &FXButton::Detail, &FXButton::SetDetail, {"None", "Underline", "Outline"});
  b.Prop("LineWidth", &FXButton::LineWidth, &FXButton::SetLineWidth);
  b.Prop("StateText", &FXButton::StateText, &FXButton::SetStateText);
  b.Object("StateImage", &FXButton::StateImage);
  b.Prop("StateEnabled", &FXButton::StateEnabled, &FXButton::SetStateEnabled);
  b.Prop("StateDuration", &FXButton::StateDuration, &FXButton::SetStateDuration);
  b.Prop("AutoStateToggle", &FXButton::AutoStateToggle, &FXButton::SetAutoStateToggle);
  b.Prop("Default", &FXButton::Default, &FXButton::SetDefault);
  b.Prop("Cancel", &FXButton::Cancel, &FXButton::SetCancel);
  b.Prop("ModalResult", &FXButton::ModalResult, &FXButton::SetModalResult);
  b.Object("PaddingFill", &FXButton::PaddingFill);
  b.Set("FocusFlags", &FXButton::FocusFlags, &FXButton::SetFocusFlags,
        {"CatchTab", "CatchLeft", "CatchUp", "CatchRight", "CatchDown"});
  b.Event("OnCheck", &FXButton::OnCheck);
  b.Event("OnOpenLink", &FXButton::OnOpenLink);
  b.Event("OnDropDown", &FXButton::OnDropDown);
  b.Event("OnBeforeModalResult", &FXButton::OnBeforeModalResult);
})

FXButton::FXButton(ui::TComponent* aOwner) : FXWindowsControl(aOwner) {
  FAutoFocusLine = true;
  FBufferedComponent = true;
  FAutoStopState = std::make_unique<ui::TTimer>(nullptr);
  FAutoStopState->SetEnabled(false);
  FAutoStopState->OnTimer = [this](ui::TObject*) {
    SetStateEnabled(false);
    // SetStateEnabled stops this timer itself, but it returns early when the state is already off;
    // this line covers that case.
    FAutoStopState->SetEnabled(false);
  };
  FAutoRepeat = std::make_unique<ui::TTimer>(nullptr);
  FAutoRepeat->SetEnabled(false);
  // MouseDown arms this timer at 500 ms and each tick drops it to 50, so a held button clicks at
  // about 500, 550, 600 ms and so on, until MouseUp or a tick that finds the state is no longer
  // Press.
  FAutoRepeat->OnTimer = [this](ui::TObject*) {
    Click();
    FAutoRepeat->SetInterval(50);
    if (!(FRepeatWhenPressed && FInteraction == FXControlState::Press)) FAutoRepeat->SetEnabled(false);
    Invalidate();
  };
  // The icons and colour sets must exist before the calls at the end of the constructor, because
  // ComputeColors dereferences them without a null check.
  FImage = std::make_unique<FXIconSelect>(this);
  FStateImage = std::make_unique<FXIconSelect>(this);
  FCustomColors = std::make_unique<FXCompleteColorSets>(this);
  FCustomButtonColors = std::make_unique<FXColorStateSets>(this);
  FDrawColors = std::make_unique<FXCompleteColorSet>();
  FButtonColors = std::make_unique<FXColorStateSet>();
  ui::TControl::SetText("Button");
  SetBounds(Left(), Top(), 140, 35);
  // Returns at once while there is no parent; the rectangles are worked out by a later call, such
  // as the one from Resize.
  ComputeRects();
  ComputeColors();
}

FXButton::~FXButton() {
  // Both timer handlers hold a bare this pointer, so the timers are stopped before the members
  // they touch are destroyed.
  FAutoStopState->SetEnabled(false);
  FAutoRepeat->SetEnabled(false);
}

// ---- setters ----

#define FX_RELAYOUT(Field, Value) \
  if (Value == Field) return;     \
  Field = Value;                  \
  ComputeRects();                 \
  Invalidate();

// Sets the check mark from code: it repaints and tells accessibility clients, but does not raise
// OnCheck, which Click raises for a toggle. Layout is untouched because no rectangle depends on
// FChecked.
void FXButton::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  ComputeColors();
  Invalidate();
  ui::AccessibleNotify(this, ui::TAccEvent::StateChanged);
}

ui::TAccRole FXButton::DefaultAccessibleRole() const {
  return FButtonKind == FXButtonKind::Toggle ? ui::TAccRole::ToggleButton : ui::TAccRole::PushButton;
}

// A button without a caption, such as one showing just an icon, is announced by its hint.
std::string FXButton::DefaultAccessibleName() const { return Caption().empty() ? Hint() : Caption(); }

ui::TAccStates FXButton::AccessibleStates() const {
  ui::TAccStates s = FXWindowsControl::AccessibleStates();
  // A toggle is on when checked; a button made a toggle by its owner shows its state instead
  // (a mute button: on while muted).
  if (AccessibleRole() == ui::TAccRole::ToggleButton) {
    s |= ui::asCheckable;
    // The role may be ToggleButton while the kind is something else; then FStateEnabled supplies
    // the checked flag, and FChecked is ignored.
    if (FButtonKind == FXButtonKind::Toggle ? FChecked : FStateEnabled) s |= ui::asChecked;
  }
  return s;
}

// The macro behind these setters contains a return, so an unchanged value leaves the function
// before any layout or repaint. They skip ComputeColors because no colour depends on these values.
void FXButton::SetShowText(bool Value) { FX_RELAYOUT(FShowText, Value) }
void FXButton::SetWordWrap(bool Value) { FX_RELAYOUT(FWordWrap, Value) }
void FXButton::SetImageScale(double Value) { FX_RELAYOUT(FImageScale, Value) }
void FXButton::SetImageLayout(FXDrawLayout Value) { FX_RELAYOUT(FImageLayout, Value) }
void FXButton::SetLayoutHorizontal(FXLayout Value) { FX_RELAYOUT(FHorizLayout, Value) }
void FXButton::SetLayoutVertical(FXLayout Value) { FX_RELAYOUT(FVertLayout, Value) }
void FXButton::SetMargin(int Value) { FX_RELAYOUT(FMargin, Value) }
void FXButton::SetLineWidth(double Value) { FX_RELAYOUT(FLineWidth, Value) }
#undef FX_RELAYOUT

void FXButton::SetText(const std::string& v) {
  if (v == Caption()) return;
  FXWindowsControl::SetText(v);
  ComputeRects();
  Invalidate();
}

void FXButton::SetImage(const FXIconSelect* Value) {
  // Null keeps the present icon, yet the layout and repaint below still run.
  if (Value) FImage->Assign(Value);
  ComputeRects();
  Invalidate();
}

void FXButton::SetStateImage(const FXIconSelect* Value) {
  if (Value) FStateImage->Assign(Value);
  // With the state off nothing of this icon is on screen, so the repaint can wait: SetStateEnabled
  // lays out and redraws when the state comes on.
  if (FStateEnabled) {
    ComputeRects();
    Invalidate();
  }
}

void FXButton::SetButtonKind(FXButtonKind Value) {
  if (Value == FButtonKind) return;
  FButtonKind = Value;
  // Kind decides colours, border width and cursor here, and in ComputeRects whether room is kept
  // for the drop-down arrow, so both steps are needed.
  ComputeColors();
  ComputeRects();
  Invalidate();
}

void FXButton::SetRoundness(int Value) {
  if (Value == FRoundNess) return;
  FRoundNess = Value;
  Invalidate();
}

void FXButton::SetDetail(FXDetailType Value) {
  if (Value == FDetail) return;
  FDetail = Value;
  Invalidate();
}

void FXButton::SetStateText(const std::string& Value) {
  if (Value == FStateText) return;
  FStateText = Value;
  if (FStateEnabled) {
    ComputeRects();
    Invalidate();
  }
}

void FXButton::SetStateEnabled(bool Value) {
  // Turning on a state that is already on leaves here, so the timer is not restarted: with a
  // duration of 2000 ms, a second call at 1500 ms does not extend it.
  if (Value == FStateEnabled) return;
  FStateEnabled = Value;
  FAutoStopState->SetEnabled(false);
  // A duration of 0 means no time limit: the state stays on until something turns it off.
  if (Value && FStateDuration != 0) {
    FAutoStopState->SetInterval(FStateDuration);
    FAutoStopState->SetEnabled(true);
  }
  ComputeRects();
  Invalidate();
  ui::AccessibleNotify(this, ui::TAccEvent::StateChanged);
}

void FXButton::SetStateDuration(int Value) {
  FStateDuration = Value;
  // Zero is stored but not handed to the timer, since SetStateEnabled reads it as no limit and
  // leaves the timer off.
  if (Value > 0) FAutoStopState->SetInterval(Value);
}

// ---- colours ----

void FXButton::ComputeColors() {
  const bool dark = ThemeManager && ThemeManager->DarkTheme();
  // Colours are layered, and the order matters: the theme's set first, then the custom set over it
  // when enabled, then the parent's background, which Link and Flat buttons use as their own body
  // colour.
  if (ThemeManager) FDrawColors->Assign(ThemeManager->SystemColor.get());
  if (FCustomColors->Enabled()) FDrawColors->LoadFrom(FCustomColors.get(), dark);
  FDrawColors->SetBackGround(GetParentBackgroundColor(FDrawColors->BackGround()));
  if (FCustomButtonColors->Enabled()) {
    FButtonColors->LoadFrom(FCustomButtonColors.get(), dark);
  } else {
    FXButtonKind k = FButtonKind;
    // A toggle borrows the Accent or Normal colours according to FChecked. Only the local k
    // changes, so tests on FButtonKind still see Toggle.
    if (k == FXButtonKind::Toggle) k = FChecked ? FXButtonKind::Accent : FXButtonKind::Normal;
    // The signs flip with the theme. In a light theme D is -10 and E is -5, so an accent button
    // shifts by 10 on hover and 15 on press; a normal one rests at the interior colour shifted by
    // 5, hovers a further -10 from there, and presses at the interior shifted by 10.
    const int D = dark ? 10 : -10, E = dark ? 5 : -5;
    const FXCompleteColorSet& B = *FDrawColors;
    TColor bgNone, bgHover, bgPress, fg, fgPress;
    switch (k) {
      case FXButtonKind::Accent:
        FBorderWidth = 1.0;
        bgNone = B.Accent();
        bgHover = ShiftColor(B.Accent(), -D);
        bgPress = ShiftColor(B.Accent(), -(D + E));
        fg = B.BackGround();
        fgPress = BlendColors(B.BackGround(), B.Accent(), 100);
        break;
      case FXButtonKind::Link:
        FBorderWidth = 0;
        bgNone = B.BackGround();
        bgHover = ShiftColor(B.BackGround(), D);
        bgPress = ShiftColor(bgNone, -E);
        fg = B.Accent();
        fgPress = ShiftColor(B.Accent(), -D);
        break;
      case FXButtonKind::Flat:
        FBorderWidth = 0;
        bgNone = B.BackGround();
        bgHover = ShiftColor(bgNone, D);
        bgPress = ShiftColor(B.BackGroundInterior(), -D);
        fg = B.ForeGround();
        fgPress = BlendColors(B.ForeGround(), bgNone, 100);
        break;
      default:  // Normal, Dropdown, unchecked Toggle
        FBorderWidth = 1.0;
        bgNone = ShiftColor(B.BackGroundInterior(), -E);
        bgHover = ShiftColor(bgNone, D);
        bgPress = ShiftColor(B.BackGroundInterior(), -D);
        fg = B.ForeGround();
        fgPress = BlendColors(B.ForeGround(), bgNone, 100);
        break;
    }
    FButtonColors->SetAccent(B.Accent());
    // Slots 0 to 2 hold the body colour at rest, hovered and pressed; slots 3 to 5 hold the text
    // colour in the same order. Rest and hover share one text colour.
    FButtonColors->SetColorAt<0>(bgNone);
    FButtonColors->SetColorAt<1>(bgHover);
    FButtonColors->SetColorAt<2>(bgPress);
    FButtonColors->SetColorAt<3>(fg);
    FButtonColors->SetColorAt<4>(fg);
    FButtonColors->SetColorAt<5>(fgPress);
    // While the automatic cursor is on, each recolouring sets the cursor again, so one assigned by
    // hand is replaced by the default on any kind but Link. This sits in the branch without custom
    // button colours; with those enabled, cursor and border width stay as they were.
    if (FAutomaticMouseCursor && !HasState(ui::csLoading))
      SetCursor(FButtonKind == FXButtonKind::Link ? ui::crHandPoint : ui::crDefault);
  }
  // Runs last so that custom colours are greyed too. Just the resting slots 0 and 3 change.
  if (!Enabled()) {
    FDrawColors->SetAccent(ColorToGrayscale(FDrawColors->Accent()));
    FButtonColors->SetColorAt<0>(ColorToGrayscale(FButtonColors->Color(0)));
    TColor grey = ColorToGrayscale(FButtonColors->Color(3));
    // Slot 0 is already grey here, so the text fades toward the greyed body rather than the
    // original one.
    FButtonColors->SetColorAt<3>(BlendColors(FButtonColors->Color(0), grey, 100));
  }
}

void FXButton::UpdateTheme(bool) {
  ComputeColors();
  ComputeRects();
  Invalidate();
}

// ---- layout ----

void FXButton::ComputeRects() {
  // Without a parent the old rectangles stay as they are, so callers need not check first.
  if (!Parent()) return;
  FDrawRect = ClientRect();
  gfx::TCanvas measure;
  measure.Font()->Assign(TextFont());
  const int TH = measure.TextHeight("ABC...");
  int TW = FShowText ? measure.TextWidth(ShownCaption()) : 0;
  // Inset on every side. With FLineWidth 2 and FMargin 3 it is 10, so a 140 by 35 button leaves a
  // caption area of 120 by 15.
  const int I = static_cast<int>(std::nearbyint(FLineWidth)) + FMargin + 5;
  FCaptionRect = {FDrawRect.Left + I, FDrawRect.Top + I, FDrawRect.Right - I, FDrawRect.Bottom - I};
  if (FButtonKind == FXButtonKind::Dropdown) {
    // The arrow takes at least 30 pixels at the right end, and the caption stops 5 pixels before
    // it: a caption area from 10 to 130 becomes an arrow from 100 to 130 and text from 10 to 95.
    const int W = std::max(TH, 30);
    FIndicatorRect = FCaptionRect;
    FIndicatorRect.Left = FCaptionRect.Right - W;
    FCaptionRect.Right = FCaptionRect.Right - W - 5;
  }
  const FXTextFlags horiz = FHorizLayout == FXLayout::Beginning ? Flag(FXTextFlag::Left)
                            : FHorizLayout == FXLayout::Center  ? Flag(FXTextFlag::Center)
                                                                : Flag(FXTextFlag::Right);
  // With no icon the text gets the whole caption area, wrapped and centred vertically; FWordWrap
  // and FVertLayout take effect only in the icon layouts below.
  if (!FImage->Enabled()) {
    FTheTextRect = FCaptionRect;
    FTextDrawFlags = Flag(FXTextFlag::WordWrap) | Flag(FXTextFlag::VerticalCenter) | horiz;
    return;
  }
  FXTextFlags flags = FWordWrap ? Flag(FXTextFlag::WordWrap) : 0;
  // The icon is a square whose side is a multiple of the text height: height 16 and scale 1.5 give
  // 24.
  const int IS = static_cast<int>(std::nearbyint(TH * FImageScale));
  FImageRect = FTheTextRect = FCaptionRect;
  const int CW = FCaptionRect.Width(), CH = FCaptionRect.Height();
  if (FImageLayout == FXDrawLayout::Left || FImageLayout == FXDrawLayout::Right) {
    // The text rectangle is placed and sized around the text itself, so the text is simply
    // left-aligned in it and X carries the horizontal layout.
    flags |= Flag(FXTextFlag::Left);
    int X;
    // Not enough room for both: the pair starts at the left edge and the text gives way, not the
    // icon. With CW 120, IS 20 and text 150 wide, TW becomes 100.
    if (CW - IS < TW) {
      X = FCaptionRect.Left;
      TW = CW - IS;
    } else if (FHorizLayout == FXLayout::Beginning) {
      X = FCaptionRect.Left;
    } else if (FHorizLayout == FXLayout::Center) {
      // X is the left edge of icon and text taken together. With CW 120, TW 40 and IS 20 it lies
      // 30 in; an icon on the left then spans 30 to 50 and the text 55 to 95, after a 5-pixel gap.
      X = FCaptionRect.Left + static_cast<int>(std::nearbyint((CW - TW - IS) / 2.0));
    } else {
      X = FCaptionRect.Left + CW - TW - IS;
    }
    if (FImageLayout == FXDrawLayout::Left) {
      FImageRect.Left = X;
      FTheTextRect.Left = X + IS + 5;
    } else {
      FTheTextRect.Left = X;
      FImageRect.Left = X + TW + 5;
    }
    FImageRect.Right = FImageRect.Left + IS;
    FTheTextRect.Right = FTheTextRect.Left + TW;
    if (FVertLayout == FXLayout::Beginning) {
      flags |= Flag(FXTextFlag::Top);
      FImageRect.Bottom = FImageRect.Top + IS;
    } else if (FVertLayout == FXLayout::Center) {
      flags |= Flag(FXTextFlag::VerticalCenter);
      // An icon taller than the caption area gives a negative offset, so it sticks out above and
      // below: CH 15 and IS 20 move its top up by 2.
      FImageRect.Top += (CH - IS) / 2;
      FImageRect.Bottom = FImageRect.Top + IS;
    } else {
      flags |= Flag(FXTextFlag::Bottom);
      FImageRect.Top += CH - IS;
      FImageRect.Bottom = FImageRect.Top + IS;
    }
  } else {
    // Estimates the wrapped height from the single-line width: 250 pixels of text in a width of
    // 120 counts as 3 lines, so 48 at a line height of 16. Real word breaks are not measured. The
    // test on CW also prevents a division by zero.
    int TH2 = TW == 0 || CW <= 0 ? 0 : TH * static_cast<int>(std::ceil(static_cast<double>(TW) / CW));
    int Y;
    if (TH2 > CH - IS) {
      Y = FCaptionRect.Top;
      TH2 = CH - IS;
    } else if (FVertLayout == FXLayout::Beginning) {
      Y = FCaptionRect.Top;
    } else if (FVertLayout == FXLayout::Center) {
      Y = FCaptionRect.Top + (CH - TH2 - IS) / 2;
    } else {
      Y = FCaptionRect.Top + CH - TH2 - IS;
    }
    if (FImageLayout == FXDrawLayout::Top) {
      // The text is aligned toward the icon, to the top under it and to the bottom above it, so
      // spare height in the text rectangle falls on the far side.
      flags |= Flag(FXTextFlag::Top);
      FImageRect.Top = Y;
      FTheTextRect.Top = Y + IS + 5;
    } else {
      flags |= Flag(FXTextFlag::Bottom);
      FTheTextRect.Top = Y;
      FImageRect.Top = Y + TH2 + 5;
    }
    FImageRect.Bottom = FImageRect.Top + IS;
    FTheTextRect.Bottom = FTheTextRect.Top + TH2;
    if (FHorizLayout == FXLayout::Beginning) {
      flags |= Flag(FXTextFlag::Left);
      FImageRect.Right = FImageRect.Left + IS;
    } else if (FHorizLayout == FXLayout::Center) {
      flags |= Flag(FXTextFlag::Center);
      // Only the icon is moved sideways; the text rectangle keeps the full width and the alignment
      // flag places the text within it.
      FImageRect.Left += (CW - IS) / 2;
      FImageRect.Right = FImageRect.Left + IS;
    } else {
      flags |= Flag(FXTextFlag::Right);
      FImageRect.Left += CW - IS;
      FImageRect.Right = FImageRect.Left + IS;
    }
  }
  FTextDrawFlags = flags;
}

void FXButton::Resize() {
  FXWindowsControl::Resize();
  ComputeRects();
}

void FXButton::ScaleChanged(float Scaling) {
  FXWindowsControl::ScaleChanged(Scaling);
  // The image scale is a multiple of the text height, which has just been scaled: scaling it as
  // well would grow the icon with the square of the scale.
  FLineWidth *= Scaling;
  FBorderWidth *= Scaling;
  // Kept in whole pixels, with halves going to the even number under the default rounding mode: a
  // margin of 3 scaled by 1.5 is 4.5 and becomes 4.
  FMargin = static_cast<int>(std::nearbyint(FMargin * Scaling));
  ComputeRects();
}

void FXButton::WndProc(ui::TMessage& Message) {
  // A size message is dealt with entirely here and is not passed on to the base class.
  if (Message.Msg == ui::WM_SIZE) {
    ComputeRects();
    Invalidate();
    return;
  }
  FXWindowsControl::WndProc(Message);
}

// ---- painting ----

TColor FXButton::StateColor(bool Foreground) const {
  // Gives the plain colour of the current state, or during a fade a blend of the previous state's
  // colour with it. FAnimPos is the blend weight, clamped because a cast to eight bits would wrap
  // 256 round to 0.
  TColor now = FButtonColors->GetColor(Foreground, FInteraction);
  if (!FAnimationRunning) return now;
  TColor before = FButtonColors->GetColor(Foreground, FPreviousInteraction);
  return BlendColors(before, now, static_cast<std::uint8_t>(std::clamp(FAnimPos, 0, 255)));
}

TColor FXButton::CurrentBodyColor() const { return StateColor(false); }

void FXButton::PaintBuffer() {
  // This background was taken from the parent in ComputeColors, so the area outside the rounded
  // corners matches the surroundings.
  SetColor(FDrawColors->BackGround());
  DrawBackground();
  gfx::TCanvas* c = Buffer();
  const TColor BG = StateColor(false), FG = StateColor(true);
  ui::TRect R{FDrawRect.Left, FDrawRect.Top, FDrawRect.Right - 1, FDrawRect.Bottom - 1};
  std::unique_ptr<gfx::TGPPen> pen;
  int T;
  if (FDetail == FXDetailType::Outline) {
    pen = MakePen(MakeRGBA(FDrawColors->BackGroundInterior(), 255), static_cast<float>(FLineWidth));
    T = static_cast<int>(std::nearbyint(FLineWidth));
  } else {
    // Link and Flat kinds set the border width to 0, which leaves the pen null, and the shape is
    // drawn with its fill alone.
    if (FBorderWidth != 0) pen = MakePen(MakeRGBA(FDrawColors->BackGroundInterior(), 255), static_cast<float>(FBorderWidth));
    T = static_cast<int>(FBorderWidth);
  }
  // The shape is drawn in by the pen's thickness so the stroke stays inside the control. A 140 by
  // 35 button with a border of 1 gets a shape from 1, 1 to 138, 33.
  R = {R.Left + T, R.Top + T, R.Right - T, R.Bottom - T};
  if (R.Width() > 0) {
    auto brush = MakeSolidBrush(MakeRGBA(BG, 255));
    DrawRoundedShape(c, MakeRoundedRect(R, FRoundNess), brush.get(), pen.get());
  }
  if (FShowText) {
    // A clear brush keeps the text from painting a box over the body just drawn.
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    c->Font()->Assign(TextFont());
    c->Font()->SetColor(FG);
    DrawFlaggedText(c, FTheTextRect, ShownCaption(), FTextDrawFlags, 0);
  }
  if (FButtonKind == FXButtonKind::Dropdown) {
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    c->Font()->Assign(TextFont());
    c->Font()->SetColor(FG);
    // The arrow is a private-use character, so it needs the icon font; an ordinary text font need
    // not have a glyph for it.
    c->Font()->SetName(ThemeManager ? ThemeManager->IconFont() : "Segoe MDL2 Assets");
    c->Font()->SetHeight(ThemeManager ? ThemeManager->FormFontHeight() : -16);
    std::string chevron;
    sys::AppendUtf8(chevron, 0xE70D);
    c->TextRect(FIndicatorRect, chevron, gfx::tfCenter | gfx::tfVerticalCenter | gfx::tfSingleLine);
  }
  const FXIconSelect* icon = FStateEnabled ? FStateImage.get() : FImage.get();
  if (icon->Enabled()) {
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    // Assigned afresh because the drop-down step above may have left the icon font's name and
    // height on the canvas.
    c->Font()->Assign(TextFont());
    c->Font()->SetColor(FG);
    icon->DrawIcon(c, FImageRect);
  }
  // Puts a solid brush back before the base class goes on with the same canvas.
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  FXWindowsControl::PaintBuffer();
}

// ---- interaction ----

void FXButton::InteractionStateChanged(FXControlState AState) {
  FXWindowsControl::InteractionStateChanged(AState);
  Invalidate();
  // A change during a running fade does not start a second one: the present fade carries on, and
  // StateColor picks up the new states at its next repaint.
  if (!FAnimation || IsCreating() || IsDestroyed() || FAnimationRunning) return;
  // The animation can outlive the button, so its callbacks go through a weak reference and check
  // it each time.
  ui::TWeakRef<FXButton> self(this);
  auto* ani = new TIntAni(true, akIn, afkLinear, 0, 255, nullptr, [self] {
    if (FXButton* b = self.Get(); b && b->Parent()) b->FAnimationRunning = false;
  });
  // The fade's position is the progress truncated (25, 51, 76 ... 255), not the rounded step value.
  ani->OnSync = [self, ani](int) {
    if (FXButton* b = self.Get(); b && b->Parent()) {
      b->FAnimPos = static_cast<int>(ani->Percent() * 255);
      b->Invalidate();
    } else {
      // The button has gone or has lost its parent, so there is nothing left to repaint and the
      // animation ends early.
      ani->Terminate();
    }
  };
  ani->Duration = 10;
  ani->Step = 10;
  // Position and flag are set before Start, so that a paint during the fade begins from the old
  // colour and not from where the last fade ended.
  FAnimPos = 0;
  FAnimationRunning = true;
  ani->Start();
}

void FXButton::Click() {
  if (FButtonKind == FXButtonKind::Toggle) {
    FChecked = !FChecked;
    ComputeColors();
    Invalidate();
    ui::AccessibleNotify(this, ui::TAccEvent::StateChanged);
    if (OnCheck) OnCheck(this);
  } else if (FButtonKind == FXButtonKind::Dropdown) {
    // Opens the menu 5 pixels below the button's lower left corner, in screen coordinates.
    if (FDropDown) FDropDown->PopupAtPoint(ClientToScreen({0, Height() + 5}));
    if (OnDropDown) OnDropDown(this);
  } else if (FButtonKind == FXButtonKind::Link) {
    if (!FHyperLinkURL.empty()) ShellOpen(FHyperLinkURL, "");
    if (OnOpenLink) OnOpenLink(this);
  }
  // With a duration each click asks for the state to be on and the timer ends it; with none,
  // clicks turn it on and off in turn.
  if (FAutoStateToggle) SetStateEnabled(FStateDuration != 0 ? true : !FStateEnabled);
  ui::TControl* top = this;
  while (top->Parent()) top = top->Parent();
  // The modal result goes to a form at the very top of the parent chain, unless the
  // OnBeforeModalResult handler clears send. This happens before the base Click, so code run from
  // there finds the result already set.
  if (auto* form = dynamic_cast<ui::TCustomForm*>(top); form && form != static_cast<ui::TControl*>(this)) {
    bool send = true;
    if (OnBeforeModalResult) OnBeforeModalResult(this, send);
    if (send) form->SetModalResult(FModalResult);
  }
  FXWindowsControl::Click();
}

void FXButton::KeyPress(char32_t& Key) {
  FXWindowsControl::KeyPress(Key);
  if (Key == 13 || Key == 32) {
    // Enter or Space. StateColor fades from the previous state, and a key has no mouse press to
    // set it, so Press is written here to let the fade start from the pressed colours.
    FPreviousInteraction = FXControlState::Press;
    Click();
    SetInteractionEx(FXControlState::None, true, false);
  }
}

void FXButton::MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) {
  // The base class handles the press first; the first repeat then waits half a second, so a short
  // click is not repeated.
  FXWindowsControl::MouseDown(Button, Shift, X, Y);
  if (FRepeatWhenPressed) {
    FAutoRepeat->SetInterval(500);
    FAutoRepeat->SetEnabled(true);
  }
}

void FXButton::MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) {
  FXWindowsControl::MouseUp(Button, Shift, X, Y);
  if (FRepeatWhenPressed) FAutoRepeat->SetEnabled(false);
}

int FXButton::GetCheckedTag() const {
  // Returns the tag of the first checked button among the parent's controls, this one included,
  // whatever its kind. With no parent, or none checked, the button's own tag comes back, so the
  // result alone does not show that something is checked.
  if (!Parent()) return static_cast<int>(Tag());
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* b = dynamic_cast<FXButton*>(Parent()->Controls(i)); b && b->Checked()) return static_cast<int>(b->Tag());
  return static_cast<int>(Tag());
}

}  // namespace lumo
