// A small form that shows the user-interface layer at work until the mixer window exists:
// aligned panels, anchored controls, buttons that count clicks, keys shown as they arrive, and
// the system menu with extra commands, on the themed form base.
#pragma once

#include "lumo/forms.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace app {

class TDemoForm : public lumo::FXForm {
  UI_DECLARE_CLASS(TDemoForm)
 public:
  explicit TDemoForm(ui::TComponent* AOwner);
  int Clicks() const { return FClicks; }
  static constexpr std::uint32_t kCmdAbout = 24, kCmdToggle = 25;

 protected:
  void Created() override;
  void WndProc(ui::TMessage& m) override;

 private:
  void ButtonClick(ui::TObject* Sender);
  void FormKeyDown(ui::TObject* Sender, std::uint16_t& Key, ui::TShiftState Shift);
  void FormCreate(ui::TObject* Sender);
  ui::TLabel* FStatus = nullptr;
  int FClicks = 0;
  bool FChecked = false;
};

}  // namespace app
