// A form's system menu: its items (GetSystemMenu, InsertMenu, CheckMenuItem) and the popup
// window that shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace ui {

class TCustomForm;

// ---- system menu ----------------------------------------------------------------------

struct TMenuItemInfo {
  std::uintptr_t Id = 0;
  std::string Text;
  std::uint32_t Flags = 0;  // MF_SEPARATOR, MF_CHECKED, MF_GRAYED, MF_DISABLED
};

class TSystemMenu {
 public:
  explicit TSystemMenu(TCustomForm* form);
  TCustomForm* Form() const { return FForm; }
  std::vector<TMenuItemInfo> Items;
  void Reset();

 private:
  TCustomForm* FForm;
};

// The window's system menu (created on first use); revert restores the default items.
HMENU GetSystemMenu(HWND hwnd, bool revert);
bool InsertMenu(HMENU menu, std::uint32_t position, std::uint32_t flags, std::uintptr_t id, const std::string& text);
// Returns the previous check state (MF_CHECKED or MF_UNCHECKED), or -1 when there is no such item.
int CheckMenuItem(HMENU menu, std::uint32_t item, std::uint32_t check);
int GetMenuItemCount(HMENU menu);

// The popup window that shows a form's system menu.
class TSystemMenuWindow : public TCustomControl {
 public:
  explicit TSystemMenuWindow(TCustomForm* form);
  TSystemMenu* Menu() const;
  TCustomForm* Form() const { return FForm; }
  // An item's rectangle in the menu window's coordinates.
  TRect ItemRect(int index) const;
  int ItemAt(int x, int y) const;
  void Popup(TPoint screenPos);
  void CloseMenu();
  void Choose(int index);

 protected:
  void Paint() override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(std::uint16_t& Key, TShiftState Shift) override;

 private:
  bool Selectable(int i) const;
  static constexpr int kItemHeight = 28, kSepHeight = 9;
  TCustomForm* FForm;
  int FHot = -1;
};

}  // namespace ui
