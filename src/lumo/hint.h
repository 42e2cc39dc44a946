// A themed tooltip shown on demand at a screen point, hidden again after a set time.
#pragma once

#include <memory>
#include <string>

#include "lumo/tooltip.h"
#include "platform/ui/extctrls.h"

namespace lumo {

class FXHintPopup : public ui::TObject {
 public:
  FXHintPopup();
  ~FXHintPopup() override;
  FXHintPopup(const FXHintPopup&) = delete;
  FXHintPopup& operator=(const FXHintPopup&) = delete;

  gfx::TFont* Font() const { return FHintClass->Font(); }
  std::string Text = "Hello World";
  int Duration = 1000;
  ui::TPoint Position{0, 0};
  bool AutoHide() const { return FAutoHide; }
  // Switching it on while shown hides the popup one Duration (of the last Show) later.
  void SetAutoHide(bool Value);
  int MaxWidth = 200;
  bool CenterToPosition = false;
  bool IsVisible() const { return FIsVisible; }

  void Hide();
  void Show();
  void ShowAtPoint(ui::TPoint APoint);
  const FXCustomTooltip& Window() const { return *FHintClass; }

 private:
  std::unique_ptr<FXCustomTooltip> FHintClass;
  std::unique_ptr<ui::TTimer> FAutoHideTimer;
  bool FIsVisible = false;
  bool FAutoHide = true;
};

}  // namespace lumo
