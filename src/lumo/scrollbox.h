// The themed scrolling container: its own two themed bars along the right and bottom edges, the
// scroll ranges worked out from the children, and smooth scrolling on the mouse wheel.
#pragma once

#include <memory>

#include "lumo/colors.h"
#include "lumo/scrollbar.h"
#include "platform/ui/extctrls.h"

namespace lumo {

class FXScrollBox;

class FXScrollBoxScrollBar : public FXScrollbar {
  UI_DECLARE_CLASS(FXScrollBoxScrollBar)
 public:
  // The box scrolls to whatever takes the focus: its bars are no stops of the Tab key.
  explicit FXScrollBoxScrollBar(ui::TComponent* aOwner) : FXScrollbar(aOwner) { SetTabStop(false); }
  // The bar's range and visibility from the box's children.
  void CalcAutoRange();

 protected:
  void PaintBuffer() override;
};

// Smooth scrolling moves kSmoothScrollStep pixels a frame (kSmoothScrollIntervalMs): the step for a
// tick that came elapsedMs after the last, towards remaining pixels (negative: the other way).
inline constexpr int kSmoothScrollStep = 20, kSmoothScrollIntervalMs = 16;
int SmoothScrollStep(int remaining, int elapsedMs);

class FXScrollBox : public ui::TCustomControl, public FXControl {
  UI_DECLARE_CLASS(FXScrollBox)
 public:
  explicit FXScrollBox(ui::TComponent* aOwner);
  ~FXScrollBox() override;

  FXCompleteColorSets* CustomColors() const { return FCustomColors.get(); }
  FXBackgroundColor BackgroundColor() const { return FBackground; }
  void SetBackgroundColor(FXBackgroundColor Value);
  int ScrollExtendX() const { return FExtendX; }
  void SetScrollExtendX(int v);
  int ScrollExtendY() const { return FExtendY; }
  void SetScrollExtendY(int v);
  bool ScrollbarEnableVertical() const { return FEnableVertical; }
  void SetScrollbarEnableVertical(bool v) { FEnableVertical = v; }
  bool ScrollbarEnableHorizontal() const { return FEnableHorizontal; }
  void SetScrollbarEnableHorizontal(bool v) { FEnableHorizontal = v; }
  int ScrollSpeed() const { return FScrollSpeed; }
  void SetScrollSpeed(int v) { FScrollSpeed = v; }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool v) { FAutoScroll = v; }
  bool Animation() const { return FAnimation; }
  void SetAnimation(bool v) { FAnimation = v; }
  FXScrollBoxScrollBar* ScrollBarVert() const { return FVertScroll; }
  FXScrollBoxScrollBar* ScrollBarHorz() const { return FHorzScroll; }
  bool Scrolling() const { return FAnim->Enabled(); }
  bool IsDesigning() const { return HasState(ui::csDesigning); }

  bool IsContainer() override { return true; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override;
  bool DoMouseWheel(ui::TShiftState Shift, int WheelDelta, ui::TPoint MousePos) override;
  void AdjustClientRect(ui::TRect& Rect) const override;
  // The least scroll that shows the whole control (its top-left when it is larger than the view).
  void ScrollInView(ui::TControl* Control) override;

 protected:
  ui::TAccRole DefaultAccessibleRole() const override { return ui::TAccRole::ScrollPane; }
  void Loaded() override;
  void Resize() override;

 private:
  friend class FXScrollBoxScrollBar;
  void ComputeColors();
  void CalcRanges();
  void PositionBars();
  void ScrollContent(int dx, int dy);
  void BarChanged(ui::TObject* Sender);
  void SmoothScrollTimer();
  void FollowClampedBars();

  std::unique_ptr<FXCompleteColorSets> FCustomColors;
  std::unique_ptr<FXCompleteColorSet> FDrawColors;
  int FScrollSpeed = 25;
  FXBackgroundColor FBackground = FXBackgroundColor::Background;
  FXScrollBoxScrollBar* FVertScroll = nullptr;
  FXScrollBoxScrollBar* FHorzScroll = nullptr;
  bool FEnableVertical = true, FEnableHorizontal = true, FAutoScroll = true;
  int FPosX = 0, FPosY = 0, FExtendX = 0, FExtendY = 100;
  std::unique_ptr<ui::TTimer> FAnim;
  int FAnimX = 0, FAnimY = 0;
  std::int64_t FAnimLast = 0;  // when the last smooth-scroll step ran (0: none yet)
  bool FAnimation = true;
  bool FArranging = false;
};

}  // namespace lumo
