// The application's hint windows: flat, with a rounded frame in the theme's tooltip colours and
// text in a contrasting grey. The form base picks the light or the dark class.
#pragma once

#include "lumo/colors.h"
#include "platform/ui/forms.h"
#include "platform/ui/hintwindow.h"

namespace lumo {

class FXCustomTooltip : public ui::THintWindow {
  UI_DECLARE_CLASS(FXCustomTooltip)
 public:
  explicit FXCustomTooltip(ui::TComponent* AOwner);
  ui::TRect CalcHintRect(int MaxWidth, const std::string& AHint) override;

  bool ShowShadow = true;  // keep the hint window's drop shadow
  std::uint8_t BorderThickness = 2;
  TColor BorderColor = 0;
  TColor BackColor = 0;

 protected:
  void Paint() override;
  bool HasDropShadow() const override { return ShowShadow; }
};

// Gives a tooltip the theme's light or dark tooltip colours.
void ApplyTooltipColors(FXCustomTooltip& Tooltip, bool Dark);

class FXLightTooltip : public FXCustomTooltip {
  UI_DECLARE_CLASS(FXLightTooltip)
 public:
  explicit FXLightTooltip(ui::TComponent* AOwner);
  void ApplyColor();
};

class FXDarkTooltip : public FXCustomTooltip {
  UI_DECLARE_CLASS(FXDarkTooltip)
 public:
  explicit FXDarkTooltip(ui::TComponent* AOwner);
  void ApplyColor();
};

}  // namespace lumo
