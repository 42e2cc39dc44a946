// The themed container: a panel in the theme's background (or its interior colour), an optional
// accent bar at its left edge, passing theme updates on to the themed controls inside it.
#pragma once

#include <memory>

#include "lumo/colors.h"
#include "lumo/linker.h"
#include "platform/ui/stdctrls.h"

namespace lumo {

class FXPanelBase : public ui::TPanel {
  UI_DECLARE_CLASS(FXPanelBase)
 public:
  using ui::TPanel::TPanel;
};

class FXPanel : public FXPanelBase, public FXControl {
  UI_DECLARE_CLASS(FXPanel)
 public:
  explicit FXPanel(ui::TComponent* AOwner);
  FXCompleteColorSets* CustomColors() const { return FCustomColors.get(); }
  FXBackgroundColor BackgroundColor() const { return FBackground; }
  void SetBackgroundColor(FXBackgroundColor Value);
  bool AccentLine() const { return FAccentLine; }
  void SetAccentLine(bool Value);
  int AccentLineWidth() const { return FLineWidth; }
  void SetAccentLineWidth(int Value);
  const FXCompleteColorSet& DrawColors() const { return *FDrawColors; }

  virtual void DrawAccentLine();
  bool IsContainer() override { return true; }
  void UpdateTheme(bool UpdateChildren) override;
  TColor Background() override;

 protected:
  // The caption is never drawn: a panel is named by its owner or not at all.
  std::string DefaultAccessibleName() const override { return {}; }
  void Paint() override;
  void Resize() override;

 private:
  void ComputeColors();
  std::unique_ptr<FXCompleteColorSets> FCustomColors;
  std::unique_ptr<FXCompleteColorSet> FDrawColors;
  FXBackgroundColor FBackground = FXBackgroundColor::Background;
  bool FAccentLine = false;
  int FLineWidth = 8;
};

}  // namespace lumo
