/*
 * Adapts the vexo registry class to message-box error reporting, and runs each static shortcut as
 * one operation on a short-lived FXRegistry pointed at a shared store.
 */
#include "lumo/registry.h"

#include "platform/ui/forms.h"
#include "platform/ui/msgbox.h"

namespace lumo {

FXRegistry::FXRegistry() : vexo::TWinRegistry(Dialect{true}) {}

void FXRegistry::ReportError(vexo::TRegistryError code, int) {
  // ErrorMessage controls only the box: the code is recorded below in either case, after the box
  // has been shown. A code without text shows nothing.
  if (ErrorMessage) {
    std::string text = vexo::RegistryErrorText(code);
    if (!text.empty()) ui::ShowMessageBox(text);
  }
  FLastError = code;
}

namespace {
// Not owned; a store set here must outlive the shortcut calls that use it.
sys::TRegistryStore* gQuickStore = nullptr;

template <class F>
auto Quick(F&& f) {
  // Made anew per call, so no mode, hive or error carries over to the next shortcut.
  FXRegistry r;
  r.SetStore(gQuickStore);
  return f(r);
}
}  // namespace

void FXQuickReg::SetStore(sys::TRegistryStore* store) { gQuickStore = store; }

bool FXQuickReg::CreateKey(const std::string& k) {
  return Quick([&](FXRegistry& r) { return r.CreateKey(k); });
}
bool FXQuickReg::KeyExists(const std::string& k) {
  return Quick([&](FXRegistry& r) { return r.KeyExists(k); });
}
bool FXQuickReg::DeleteKey(const std::string& k) {
  return Quick([&](FXRegistry& r) { return r.DeleteKey(k); });
}
bool FXQuickReg::RenameKey(const std::string& k, const std::string& n) {
  return Quick([&](FXRegistry& r) { return r.RenameKey(k, n); });
}
std::string FXQuickReg::GetStringValue(const std::string& k, const std::string& v) {
  return Quick([&](FXRegistry& r) { return r.GetStringValue(k, v); });
}
bool FXQuickReg::GetValueExists(const std::string& k, const std::string& v) {
  return Quick([&](FXRegistry& r) { return r.GetValueExists(k, v); });
}
bool FXQuickReg::DeleteValue(const std::string& k, const std::string& v) {
  return Quick([&](FXRegistry& r) { return r.DeleteValue(k, v); });
}

}  // namespace lumo
