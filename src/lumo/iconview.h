// The themed icon display: one icon drawn in a square fitted to the control, aligned and scaled,
// in the theme's foreground colour, straight onto the parent's canvas.
#pragma once

#include <memory>

#include "lumo/classes.h"
#include "lumo/colors.h"
#include "lumo/controls.h"

namespace lumo {

// The FXControl base is what a parent panel looks for with dynamic_cast when it hands a theme
// change down to its children.
class FXIconView : public FXGraphicControl, public FXControl {
  UI_DECLARE_CLASS(FXIconView)
 public:
  explicit FXIconView(ui::TComponent* aOwner);

  FXColorSets* CustomColors() const { return FCustomColors.get(); }
  FXIconSelect* Image() const { return FImage.get(); }
  // Assigns into the icon object the control already owns; null changes nothing but still
  // repaints.
  void SetImage(const FXIconSelect* Value);
  double Scale() const { return FScale; }
  void SetScale(double Value);
  FXLayout LayoutHorizontal() const { return FHorizLayout; }
  void SetLayoutHorizontal(FXLayout Value);
  FXLayout LayoutVertical() const { return FVertLayout; }
  void SetLayoutVertical(FXLayout Value);
  // In the control's own coordinates. It reaches past the control's edges when the scale is large
  // enough.
  const ui::TRect& IconRect() const { return FIconRect; }
  const FXColorSet& DrawColors() const { return *FDrawColors; }

  bool IsContainer() override { return false; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override { return FDrawColors->BackGround(); }
  void ChangeScale(int M, int D, bool isDpiChange) override;

 protected:
  ui::TAccRole DefaultAccessibleRole() const override { return ui::TAccRole::Image; }
  void UpdateColors() override;
  void Paint() override;
  void Resize() override;

 private:
  void ComputeColors();
  void ComputeRects();
  // Derived from the control's size, FScale and the two layouts, so ComputeRects has to follow a
  // change to one of them.
  ui::TRect FIconRect{};
  double FScale = 1.0;
  std::unique_ptr<FXIconSelect> FImage;
  FXLayout FVertLayout = FXLayout::Center, FHorizLayout = FXLayout::Center;
  std::unique_ptr<FXColorSets> FCustomColors;
  // The colours painting uses, resolved by ComputeColors; FCustomColors is merely one possible
  // source for them.
  std::unique_ptr<FXColorSet> FDrawColors;
};

}  // namespace lumo
