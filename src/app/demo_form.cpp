/*
 * Counts button clicks, echoes key codes and adds two commands to the system menu, reporting
 * clicks, keys and the setting in one label. The constructor registers the handlers by name;
 * Created then looks the label up, and the handlers write through FStatus, so they rely on that
 * lookup having succeeded.
 */
#include "app/demo_form.h"

#include "platform/ui/formreader.h"

namespace app {

UI_IMPLEMENT_CLASS(TDemoForm, lumo::FXForm, (void)b)

TDemoForm::TDemoForm(ui::TComponent* AOwner) : lumo::FXForm(AOwner) {
  RegisterHandler("ButtonClick", ui::TNotifyEvent([this](ui::TObject* s) { ButtonClick(s); }));
  RegisterHandler("FormKeyDown",
                  ui::TKeyEvent([this](ui::TObject* s, std::uint16_t& k, ui::TShiftState sh) { FormKeyDown(s, k, sh); }));
  RegisterHandler("FormCreate", ui::TNotifyEvent([this](ui::TObject* s) { FormCreate(s); }));
}

void TDemoForm::Created() {
  lumo::FXForm::Created();
  FStatus = ui::FindComponentAs<ui::TLabel>(this, "Status");
}

void TDemoForm::FormCreate(ui::TObject*) {
  ui::HMENU menu = ui::GetSystemMenu(Handle(), false);
  // Inserting by position puts an item before the one at that index, so ascending positions keep
  // the three together and in order.
  ui::InsertMenu(menu, 6, ui::MF_BYPOSITION | ui::MF_SEPARATOR, 0, "");
  ui::InsertMenu(menu, 7, ui::MF_BYPOSITION | ui::MF_STRING, kCmdAbout, "About this demo");
  ui::InsertMenu(menu, 8, ui::MF_BYPOSITION | ui::MF_STRING, kCmdToggle, "A setting");
}

void TDemoForm::ButtonClick(ui::TObject* Sender) {
  ++FClicks;
  auto* c = dynamic_cast<ui::TControl*>(Sender);
  FStatus->SetText("Clicked " + (c ? c->Caption() : std::string("?")) + " (" + std::to_string(FClicks) + ")");
}

void TDemoForm::FormKeyDown(ui::TObject*, std::uint16_t& Key, ui::TShiftState) {
  FStatus->SetText("Key " + std::to_string(Key));
}

void TDemoForm::WndProc(ui::TMessage& m) {
  if (m.Msg == ui::WM_SYSCOMMAND && m.WParam == kCmdToggle) {
    FChecked = !FChecked;
    // FChecked holds the state; the menu's tick is only set to match it.
    ui::CheckMenuItem(ui::GetSystemMenu(Handle(), false), kCmdToggle,
                      ui::MF_BYCOMMAND | (FChecked ? ui::MF_CHECKED : ui::MF_UNCHECKED));
    FStatus->SetText(FChecked ? "Setting on" : "Setting off");
    return;
  }
  if (m.Msg == ui::WM_SYSCOMMAND && m.WParam == kCmdAbout) {
    ui::ShowMessageBox("A demo of the user-interface layer.");
    return;
  }
  // The two commands above return early, so the base form sees just the remaining messages.
  lumo::FXForm::WndProc(m);
}

}  // namespace app
