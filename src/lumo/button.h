// The themed push button in six kinds, with a colour fade between pointer states, an icon beside,
// above or below the text, a drop-down chevron, and a temporary state caption and icon.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lumo/classes.h"
#include "lumo/colors.h"
#include "lumo/controls.h"
#include "platform/ui/extctrls.h"

namespace lumo {

using FXBeforeModalResult = std::function<void(ui::TObject* Sender, bool& SendModal)>;

// Holds the state of a clickable themed control and hands it out through inline getters. Some
// setters only store a value, such as the modal result or the menu pointer, while the rest are
// defined out of line. Colours come in two layers: FCustomColors and FCustomButtonColors carry a
// light and a dark variant, while FDrawColors and FButtonColors hold one resolved variant that
// Background and ButtonColors read. The cached rectangles, the fade flag and the fade position are
// fields too, so their getters report the last stored result and compute nothing.
class FXButton : public FXWindowsControl, public FXControl {
  UI_DECLARE_CLASS(FXButton)
 public:
  explicit FXButton(ui::TComponent* aOwner);
  ~FXButton() override;

  // The button keeps ownership; callers get a bare pointer. If the set's Owner is this button,
  // each colour setter called through it asks for UpdateTheme(true), so changing several colours
  // one by one repeats that work, while Assign does it once.
  FXCompleteColorSets* CustomColors() const { return FCustomColors.get(); }
  FXColorStateSets* CustomButtonColors() const { return FCustomButtonColors.get(); }
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool ShowText() const { return FShowText; }
  void SetShowText(bool Value);
  void SetText(const std::string& v) override;
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // Changing the asset in use through this pointer repaints an owning control, but SetEnabled and
  // SetIconType on it only store, so a caller that flips those has to ask for the repaint itself.
  FXIconSelect* Image() const { return FImage.get(); }
  void SetImage(const FXIconSelect* Value);
  double ImageScale() const { return FImageScale; }
  void SetImageScale(double Value);
  FXDrawLayout ImageLayout() const { return FImageLayout; }
  void SetImageLayout(FXDrawLayout Value);
  FXLayout LayoutHorizontal() const { return FHorizLayout; }
  void SetLayoutHorizontal(FXLayout Value);
  FXLayout LayoutVertical() const { return FVertLayout; }
  void SetLayoutVertical(FXLayout Value);
  FXButtonKind ButtonKind() const { return FButtonKind; }
  void SetButtonKind(FXButtonKind Value);
  bool AutomaticCursorPointer() const { return FAutomaticMouseCursor; }
  void SetAutomaticCursorPointer(bool v) { FAutomaticMouseCursor = v; }
  int Roundness() const { return FRoundNess; }
  void SetRoundness(int Value);
  const std::string& HyperLinkURL() const { return FHyperLinkURL; }
  void SetHyperLinkURL(const std::string& v) { FHyperLinkURL = v; }
  FXPopupMenu* DropDown() const { return FDropDown; }
  void SetDropDown(FXPopupMenu* v) { FDropDown = v; }
  int Margin() const { return FMargin; }
  void SetMargin(int Value);
  bool RepeatWhenPressed() const { return FRepeatWhenPressed; }
  void SetRepeatWhenPressed(bool v) { FRepeatWhenPressed = v; }
  bool Animation() const { return FAnimation; }
  // Only the flag changes: FAnimationRunning and FAnimPos keep their values, so this call by
  // itself neither stops nor completes a fade under way.
  void SetAnimation(bool v) { FAnimation = v; }
  FXDetailType Detail() const { return FDetail; }
  void SetDetail(FXDetailType Value);
  double LineWidth() const { return FLineWidth; }
  void SetLineWidth(double Value);
  const std::string& StateText() const { return FStateText; }
  void SetStateText(const std::string& Value);
  FXIconSelect* StateImage() const { return FStateImage.get(); }
  void SetStateImage(const FXIconSelect* Value);
  bool StateEnabled() const { return FStateEnabled; }
  void SetStateEnabled(bool Value);
  int StateDuration() const { return FStateDuration; }
  void SetStateDuration(int Value);
  bool AutoStateToggle() const { return FAutoStateToggle; }
  void SetAutoStateToggle(bool v) { FAutoStateToggle = v; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v) { FCancel = v; }
  ui::TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(ui::TModalResult v) { FModalResult = v; }

  int GetCheckedTag() const;
  void Click() override;

  bool IsContainer() override { return false; }
  void UpdateTheme(bool UpdateChildren) override;
  // Reads FDrawColors without a null check, so that object has to exist before anything asks for
  // the background; the same holds for FButtonColors in ButtonColors.
  TColor Background() override { return FDrawColors->BackGround(); }

  ui::TNotifyEvent OnCheck, OnOpenLink, OnDropDown;
  FXBeforeModalResult OnBeforeModalResult;

  // Layout and colours, for tests.
  const ui::TRect& CaptionRect() const { return FCaptionRect; }
  const ui::TRect& IndicatorRect() const { return FIndicatorRect; }
  const ui::TRect& ImageRect() const { return FImageRect; }
  const ui::TRect& TextRect() const { return FTheTextRect; }
  FXTextFlags TextDrawFlags() const { return FTextDrawFlags; }
  const FXColorStateSet& ButtonColors() const { return *FButtonColors; }
  double BorderWidth() const { return FBorderWidth; }
  bool AnimationRunning() const { return FAnimationRunning; }
  // How far the colour fade has come, 0 to 255.
  int AnimationPosition() const { return FAnimPos; }
  // The body colour painted now (blended while a fade runs).
  TColor CurrentBodyColor() const;

  ui::TAccStates AccessibleStates() const override;
  std::string AccessibleAction() const override { return "click"; }

 protected:
  ui::TAccRole DefaultAccessibleRole() const override;
  std::string DefaultAccessibleName() const override;
  void PaintBuffer() override;
  void ScaleChanged(float Scaling) override;
  void InteractionStateChanged(FXControlState AState) override;
  void Resize() override;
  void KeyPress(char32_t& Key) override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void WndProc(ui::TMessage& Message) override;

 private:
  void ComputeColors();
  void ComputeRects();
  // The state text replaces the caption as long as FStateEnabled is set, even when FStateText is
  // empty. Caption() itself is left alone, so clearing the flag brings the old text back. With the
  // defaults, enabling the state shows "Success".
  std::string ShownCaption() const { return FStateEnabled ? FStateText : Caption(); }
  TColor StateColor(bool Foreground) const;

  ui::TRect FDrawRect{}, FCaptionRect{}, FIndicatorRect{}, FImageRect{}, FTheTextRect{};
  std::unique_ptr<FXCompleteColorSets> FCustomColors;
  std::unique_ptr<FXColorStateSets> FCustomButtonColors;
  // Resolved copies for a single theme. LoadFrom copies colour values, so a later change in the
  // light and dark sets shows up here only after another load.
  std::unique_ptr<FXCompleteColorSet> FDrawColors;
  std::unique_ptr<FXColorStateSet> FButtonColors;
  bool FChecked = false, FWordWrap = true;
  std::unique_ptr<FXIconSelect> FImage;
  double FImageScale = 1.25;
  FXDrawLayout FImageLayout = FXDrawLayout::Left;
  FXLayout FVertLayout = FXLayout::Center, FHorizLayout = FXLayout::Center;
  bool FAutomaticMouseCursor = true, FCancel = false, FDefault = false;
  FXButtonKind FButtonKind = FXButtonKind::Normal;
  FXTextFlags FTextDrawFlags = 0;
  int FRoundNess = 10;
  double FBorderWidth = 1.0;
  std::string FHyperLinkURL;
  // Plain pointer, unlike the unique_ptr members: the button does not own the menu through this
  // field, and null means none is set.
  FXPopupMenu* FDropDown = nullptr;
  int FMargin = 0;
  std::string FStateText = "Success";
  std::unique_ptr<FXIconSelect> FStateImage;
  bool FStateEnabled = false;
  int FStateDuration = 1000;
  std::unique_ptr<ui::TTimer> FAutoStopState;
  bool FAutoStateToggle = false;
  bool FAnimationRunning = false;
  // Starts at 255, the end of the 0 to 255 range, so a new button counts as fully faded rather
  // than about to fade.
  int FAnimPos = 255;
  std::unique_ptr<ui::TTimer> FAutoRepeat;
  bool FRepeatWhenPressed = false;
  ui::TModalResult FModalResult = 0;
  bool FAnimation = true;
  double FLineWidth = 3.0;
  FXDetailType FDetail = FXDetailType::None;
  bool FShowText = true;
};

}  // namespace lumo
