// The themed label: one text, wrapped or not, aligned nine ways, in the theme's foreground on its
// parent's background, sizing itself to the text by default.
#pragma once

#include <memory>

#include "lumo/colors.h"
#include "lumo/controls.h"

namespace lumo {

// Painting relies on two cached results, FTextRect and FDrawColors. Code that changes the size has
// to refresh the first, and code that changes the theme or the custom colours the second, before
// the control is repainted.
class FXTextBox : public FXWindowsControl, public FXControl {
  UI_DECLARE_CLASS(FXTextBox)
 public:
  explicit FXTextBox(ui::TComponent* aOwner);

  // The control owns this set; the pointer is valid only as long as the control lives.
  FXColorSets* CustomColors() const { return FCustomColors.get(); }
  void SetText(const std::string& v) override;
  FXLayout LayoutHorizontal() const { return FHorzLayout; }
  void SetLayoutHorizontal(FXLayout Value);
  FXLayout LayoutVertical() const { return FVertLayout; }
  void SetLayoutVertical(FXLayout Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool Elipsis() const { return FElipsis; }
  void SetElipsis(bool Value);
  int InnerMargin() const { return FInnerMargin; }
  void SetInnerMargin(int v) { FInnerMargin = v; }
  // Sizes the control to its text.
  void UpdateAutoSize();
  // Built afresh from the wrap, ellipsis and layout fields at each call, and used for both
  // measuring and drawing so that the two agree.
  FXTextFlags TextFlags() const;
  const FXCompleteColorSet& DrawColors() const { return *FDrawColors; }

  bool IsContainer() override { return false; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override { return FDrawColors->BackGround(); }
  void ChangeScale(int M, int D, bool isDpiChange) override;

 protected:
  ui::TAccRole DefaultAccessibleRole() const override { return ui::TAccRole::Label; }
  void PaintBuffer() override;
  void UpdateColors() override;
  void Redraw() override;
  void Resize() override;
  void WndProc(ui::TMessage& Message) override;

 private:
  void ComputeColors();
  void ComputeRects();
  ui::TRect FTextRect{};
  std::unique_ptr<FXColorSets> FCustomColors;
  // Colours resolved for the current mode. The object is created once and refilled in place, so
  // references from DrawColors stay valid across theme changes.
  std::unique_ptr<FXCompleteColorSet> FDrawColors;
  FXLayout FVertLayout = FXLayout::Center, FHorzLayout = FXLayout::Beginning;
  int FInnerMargin = 0;
  bool FAutoSize = true, FWordWrap = false, FElipsis = false;
  ui::TPoint FDrawOffset{0, 0};
  // True while UpdateAutoSize runs; a nested call then returns at once.
  bool FSizing = false;
};

}  // namespace lumo
