// The themed slider: a rounded track filled up to a round thumb whose centre dot follows the
// pointer state, optional ticks, and a position hint while dragging or using the keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lumo/colors.h"
#include "lumo/controls.h"
#include "lumo/hint.h"
#include "platform/ui/extctrls.h"

namespace lumo {

class FXSlider;
using FXSliderOnHint = std::function<void(FXSlider* Sender, std::string& Hint)>;

class FXSlider : public FXWindowsControl, public FXControl {
  UI_DECLARE_CLASS(FXSlider)
 public:
  explicit FXSlider(ui::TComponent* aOwner);
  ~FXSlider() override;

  FXCompleteColorSets* CustomColors() const { return FCustomColors.get(); }
  bool AutomaticCursorPointer() const { return FAutomaticMouseCursor; }
  void SetAutomaticCursorPointer(bool v) { FAutomaticMouseCursor = v; }
  FXOrientation Orientation() const { return FOrientation; }
  void SetOrientation(FXOrientation Value);
  int SliderHeight() const { return FSliderHeight; }
  void SetSliderHeight(int Value);
  int IconSize() const { return FIconSize; }
  void SetIconSize(int Value);
  std::int64_t Position() const { return FPosition; }
  void SetPosition(std::int64_t Value) { ApplyPosition(Value, true, false); }
  int SmallChange() const { return FSmallChange; }
  void SetSmallChange(int Value) {
    if (Value > 0) FSmallChange = Value;
  }
  std::int64_t Min() const { return FMin; }
  void SetMin(std::int64_t Value);
  std::int64_t Max() const { return FMax; }
  void SetMax(std::int64_t Value);
  int TotalTicks() const { return FTotalTicks; }
  void SetTotalTicks(int Value);
  bool AlwaysSnap() const { return FAlwaysSnap; }
  void SetAlwaysSnap(bool v) { FAlwaysSnap = v; }
  bool EnablePositionHint() const { return FEnablePositionHint; }
  void SetEnablePositionHint(bool v) { FEnablePositionHint = v; }

  // The position as a fraction 0..1 of the range.
  double GetPercentage() const;
  // While OnChange runs for a key or wheel step: the move asked for, before it was kept within the
  // range (a step from a value the range does not show is the owner's to make); else 0.
  std::int64_t StepTaken() const { return FStepTaken; }

  bool IsContainer() override { return false; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override { return FDrawColors->BackGround(); }

  ui::TNotifyEvent OnChange, OnChangeValue;
  FXSliderOnHint OnHint;

  // Geometry and state, for tests and the tree dump.
  const ui::TRect& IconRect() const { return FIconRect; }
  const ui::TRect& SliderRect() const { return FSliderRect; }
  const ui::TRect& SliderFull() const { return FSliderFull; }
  int CenterFill() const { return FCenterFill; }
  bool FillTimerRunning() const { return FFillTick->Enabled(); }
  const FXCompleteColorSet& DrawColors() const { return *FDrawColors; }
  const FXCompleteColorSet& IconColors() const { return *FIconColors; }
  const FXHintPopup& PositionHint() const { return *FHint; }

 ui::TAccStates AccessibleStates() const override;
  bool AccessibleValue(ui::TAccValue& Value) const override;
  bool SetAccessibleValue(double Value) override;
  // Assistive technology reads the value in percent with this many decimals (1; 0 for whole).
  int AccessibleDecimals() const { return FAccessibleDecimals; }
  void SetAccessibleDecimals(int Value);

 protected:
  ui::TAccRole DefaultAccessibleRole() const override { return ui::TAccRole::Slider; }
  void PaintBuffer() override;
  void ScaleChanged(float Scaling) override;
  void HandleKeyDown(bool& CanHandle, std::uint16_t Key, ui::TShiftState Shift) override;
  // The wheel moves the value by the small change per notch (120), up for more; finer wheels and
  // touchpads move it in proportion.
  bool DoMouseWheel(ui::TShiftState Shift, int WheelDelta, ui::TPoint MousePos) override;
  void InteractionStateChanged(FXControlState AState) override;
  void Resize() override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseMove(ui::TShiftState Shift, int X, int Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void KeyPress(char32_t& Key) override;
  void WndProc(ui::TMessage& Message) override;

 private:
  void ComputeColors();
  void ComputeRects();
  void UpdatePositionDraw();
  void MoveThumb();  // rectangles, thumb place from the position, rectangles again
  void ApplyPosition(std::int64_t Value, bool Redraw, bool ByUser);
  // Moves the value as a key press does: the change events, and the position hint for a moment.
  void StepTo(std::int64_t Value);
  void StepBy(std::int64_t Move);  // a key's or the wheel's step
  void ShowPositionHint();
  void UpdateFillTarget();
  void FillTickTimer();
  int TrackStart() const;
  int TrackLength() const;

  ui::TRect FDrawRect{}, FIconRect{}, FSliderRect{}, FSliderFull{};
  std::unique_ptr<FXHintPopup> FHint;
  bool FAutomaticMouseCursor = true;
  FXOrientation FOrientation = FXOrientation::Horizontal;
  int FSliderHeight = 6, FIconSize = 22, FRoundness = 3;
  std::int64_t FPosition = 0, FMin = 0, FMax = 100;
  int FTotalTicks = 0, FSmallChange = 1, FAccessibleDecimals = 1;
  std::int64_t FWheelRest = 0;  // a part of a step the wheel has turned, in 1/120 of a step
  std::int64_t FStepTaken = 0;
  bool FEnablePositionHint = true, FAlwaysSnap = false;
  int FPositionDraw = 0;
  std::unique_ptr<ui::TTimer> FFillTick;
  int FCenterFill = 50, FDestinedFill = 50;
  std::unique_ptr<FXCompleteColorSets> FCustomColors;
  std::unique_ptr<FXCompleteColorSet> FDrawColors, FIconColors;
};

}  // namespace lumo
