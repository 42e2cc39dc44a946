// The themed scroll bar: a rounded track with a thumb and arrow buttons, thin while the pointer is
// away and fading to its full look when the pointer comes.
#pragma once

#include <cstdint>
#include <memory>

#include "lumo/colors.h"
#include "lumo/controls.h"
#include "platform/ui/extctrls.h"

namespace lumo {

// Holds position, range, page size and the rectangles laid out for thumb and buttons, and tells
// its owner of moves through OnChange. Painting works from the stored rectangles and colours,
// which the getters hand out read-only, so layout can be checked without drawing.
class FXScrollbar : public FXWindowsControl, public FXControl {
  UI_DECLARE_CLASS(FXScrollbar)
 public:
  explicit FXScrollbar(ui::TComponent* aOwner);
  ~FXScrollbar() override;

  // The bar keeps ownership: callers may change the colour sets but must not delete them or keep
  // the pointer after the bar is gone.
  FXCompleteColorSets* CustomColors() const { return FCustomColors.get(); }
  FXOrientation Orientation() const { return FOrientation; }
  void SetOrientation(FXOrientation Value);
  std::int64_t Position() const { return FPosition; }
  void SetPosition(std::int64_t Value);
  int SmallChange() const { return FSmallChange; }
  // Zero and negative steps are ignored and the previous one stays, so FSmallChange, which starts
  // at 1, remains positive.
  void SetSmallChange(int v) {
    if (v > 0) FSmallChange = v;
  }
  std::int64_t Min() const { return FMin; }
  void SetMin(std::int64_t Value);
  std::int64_t Max() const { return FMax; }
  void SetMax(std::int64_t Value);
  bool Animation() const { return FAnimation; }
  void SetAnimation(bool v) { FAnimation = v; }
  bool Minimised() const { return FMinimised; }
  // Stores the flag and nothing more: this setter itself neither lays out nor repaints.
  void SetMinimised(bool v) { FMinimised = v; }
  int CustomScrollbarSize() const { return FCustomScrollBarHeight; }
  void SetCustomScrollbarSize(int Value);
  int PageSize() const { return FPageSize; }
  void SetPageSize(int Value);
  bool EnableButtons() const { return FEnableButtons; }
  void SetEnableButtons(bool Value);
  bool AutoMinimise() const { return FAutoMinimise; }
  void SetAutoMinimise(bool v) { FAutoMinimise = v; }
  bool PreferLeftSide() const { return FPreferLeftSide; }
  void SetPreferLeftSide(bool v) { FPreferLeftSide = v; }

  double GetPercentage() const { return GetPercentageCustom(FPosition); }
  double GetPercentageCustom(std::int64_t Value) const;

  bool IsContainer() override { return false; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override { return FDrawColors->BackGround(); }

  // FXScrollBox hooks in here to move its content when the position changes.
  ui::TNotifyEvent OnChange;

  const ui::TRect& SliderRect() const { return FSliderRect; }
  const ui::TRect& Button1() const { return FButton1; }
  const ui::TRect& Button2() const { return FButton2; }
  int ThumbLength() const { return FScrollBarHeight; }
  TColor TrackColor() const { return FBackgroundColor; }
  // Reads the timer itself instead of a separate flag, so the answer cannot drift from the timer's
  // state.
  bool Fading() const { return FAnim->Enabled(); }
  const FXCompleteColorSet& DrawColors() const { return *FDrawColors; }
  // The thumb as painted (thin while minimised).
  ui::TRect PaintedThumb() const;

 protected:
  ui::TAccRole DefaultAccessibleRole() const override { return ui::TAccRole::ScrollBar; }
  void PaintBuffer() override;
  void ScaleChanged(float Scaling) override;
  void InteractionStateChanged(FXControlState AState) override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseMove(ui::TShiftState Shift, int X, int Y) override;
  void KeyPress(char32_t& Key) override;
  void WndProc(ui::TMessage& Message) override;
  void ComputeColors();
  void ComputeRects();

 private:
  void ApplyMinimised(bool Value);
  void RepeaterTimer();
  void FadeTimer();

  ui::TRect FDrawRect{}, FSliderRect{}, FButton1{}, FButton2{};
  FXOrientation FOrientation = FXOrientation::Vertical;
  int FRoundness = 0;
  // 64 bits wide, but FXScrollBox casts position and maximum to int, so ranges used inside a box
  // must fit one.
  std::int64_t FPosition = 0, FMin = 0, FMax = 100;
  int FSmallChange = 1, FScrollBarHeight = 90, FCustomScrollBarHeight = 0, FPageSize = 1, FSliderSpacing = 3;
  bool FEnableButtons = true;
  // Members are destroyed in reverse order, so the colour sets declared further down go before
  // FAnim and FRepeater. A tick that uses colours must therefore be impossible once the destructor
  // body has ended.
  std::unique_ptr<ui::TTimer> FRepeater;
  bool FAutoMinimise = true;
  TColor FBackgroundColor = 0, FFadeFrom = 0;
  int FSliderSize = 0;
  bool FMinimised = false, FPreferLeftSide = false, FAnimation = true;
  int FAnimPos = 255;
  std::unique_ptr<ui::TTimer> FAnim;
  bool FPressInitiated = false;
  std::unique_ptr<FXCompleteColorSets> FCustomColors;
  std::unique_ptr<FXCompleteColorSet> FDrawColors;
  bool Contains1 = false, Contains2 = false;
};

}  // namespace lumo
