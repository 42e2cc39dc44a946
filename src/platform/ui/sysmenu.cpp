/*
 * Keeps a form's system menu as a plain list of items and shows it in a popup window drawn here.
 * The menu functions edit that list through the handle GetSystemMenu returns, which points at an
 * object the form owns. The popup does not copy the items: it reads the list again for painting,
 * hit testing and keys, so all of them work with the same indexes. A choice closes the popup first
 * and then reaches the form as a posted WM_SYSCOMMAND.
 */
#include "platform/ui/sysmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/sys/utf8.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace ui {

// ---- system menu ----------------------------------------------------------------------

TSystemMenu::TSystemMenu(TCustomForm* form) : FForm(form) { Reset(); }

// Replaces the whole list, so inserted items and check marks are lost. Greying follows the form's
// border at this moment: a bsDialog form with only biSystemMenu is left with Close and, where
// windows can be placed, Move.
void TSystemMenu::Reset() {
  // The classic default items: Restore, Move, Size, Minimize, Maximize, separator, Close.
  TBorderIcons bi = FForm->BorderIcons();
  bool sizeable = FForm->BorderStyle() == TBorderStyle::bsSizeable || FForm->BorderStyle() == TBorderStyle::bsSizeToolWin;
  // Move needs a display server that lets a program place its window.
  const bool movable = !Application || Application->Host()->PlacesWindows();
  Items = {{SC_RESTORE, "Restore", MF_GRAYED},
           {SC_MOVE, "Move", movable ? 0u : MF_GRAYED},
           {SC_SIZE, "Size", sizeable ? 0u : MF_GRAYED},
           {SC_MINIMIZE, "Minimize", (bi & biMinimize) ? 0u : MF_GRAYED},
           {SC_MAXIMIZE, "Maximize", (bi & biMaximize) ? 0u : MF_GRAYED},
           {0, "", MF_SEPARATOR},
           {SC_CLOSE, "Close\tAlt+F4", 0}};
}

// Gives null for a window that is not a form. A menu made here already holds the default items, so
// revert matters only for an existing one.
HMENU GetSystemMenu(HWND hwnd, bool revert) {
  auto* w = static_cast<TWinControl*>(hwnd);
  auto* f = dynamic_cast<TCustomForm*>(w);
  if (!f) return nullptr;
  if (!f->FSystemMenu) f->FSystemMenu = std::make_unique<TSystemMenu>(f);
  else if (revert) f->FSystemMenu->Reset();
  return f->FSystemMenu.get();
}

// By position, 0xFFFFFFFF appends and a larger index than the count is cut to it: 20 in a menu of
// 7 items inserts at 7. Otherwise position is the id of the item to insert before, and an unknown
// id fails. Only the flags that describe an item are stored.
bool InsertMenu(HMENU menu, std::uint32_t position, std::uint32_t flags, std::uintptr_t id, const std::string& text) {
  auto* m = static_cast<TSystemMenu*>(menu);
  if (!m) return false;
  TMenuItemInfo item{(flags & MF_SEPARATOR) ? 0 : id, (flags & MF_SEPARATOR) ? "" : text,
                     flags & (MF_SEPARATOR | MF_CHECKED | MF_GRAYED | MF_DISABLED)};
  size_t pos = m->Items.size();
  if (flags & MF_BYPOSITION) {
    if (position != 0xFFFFFFFFu) pos = std::min<size_t>(position, m->Items.size());
  } else {
    auto it = std::find_if(m->Items.begin(), m->Items.end(), [&](auto& i) { return i.Id == position; });
    if (it == m->Items.end()) return false;
    pos = static_cast<size_t>(it - m->Items.begin());
  }
  m->Items.insert(m->Items.begin() + static_cast<long>(pos), item);
  return true;
}

int CheckMenuItem(HMENU menu, std::uint32_t item, std::uint32_t check) {
  auto* m = static_cast<TSystemMenu*>(menu);
  if (!m) return -1;
  TMenuItemInfo* it = nullptr;
  if (check & MF_BYPOSITION) {
    if (item < m->Items.size()) it = &m->Items[item];
  } else {
    for (auto& i : m->Items)
      if (!(i.Flags & MF_SEPARATOR) && i.Id == item) it = &i;
  }
  if (!it) return -1;
  int prev = (it->Flags & MF_CHECKED) ? static_cast<int>(MF_CHECKED) : static_cast<int>(MF_UNCHECKED);
  // Only the check bit is taken from the argument; greying and the other flags stay.
  it->Flags = (it->Flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return prev;
}

int GetMenuItemCount(HMENU menu) {
  auto* m = static_cast<TSystemMenu*>(menu);
  return m ? static_cast<int>(m->Items.size()) : -1;
}

// The popup window that shows the system menu.
TSystemMenuWindow::TSystemMenuWindow(TCustomForm* form) : TCustomControl(nullptr), FForm(form) {
  FRoot = std::make_unique<TRootWindow>(this, TNativeKind::Popup);
  FVisible = false;
  FColor = 0xF9F9F9;
  FFont->SetHeight(-12);
  gfx::TCanvas c;
  c.Font()->Assign(FFont.get());
  int w = 160;
  for (auto& i : Menu()->Items) w = std::max(w, c.TextWidth(i.Text) + 72);
  // The 8 is a 4 pixel edge at the top and bottom, matching where ItemRect starts. The default
  // items give 8 + 6 * 28 + 9 = 185.
  int h = 8;
  for (auto& i : Menu()->Items) h += (i.Flags & MF_SEPARATOR) ? kSepHeight : kItemHeight;
  SetBounds(0, 0, w, h);
}

TSystemMenu* TSystemMenuWindow::Menu() const { return static_cast<TSystemMenu*>(GetSystemMenu(FForm->Handle(), false)); }

// Heights differ between items and separators, so the top is summed from the items before it. In
// the default menu Close, index 6, spans 4 + 5 * 28 + 9 = 153 to 181.
TRect TSystemMenuWindow::ItemRect(int index) const {
  int y = 4;
  const auto& items = Menu()->Items;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    int h = (items[i].Flags & MF_SEPARATOR) ? kSepHeight : kItemHeight;
    if (i == index) return {4, y, Width() - 4, y + h};
    y += h;
  }
  return {};
}

int TSystemMenuWindow::ItemAt(int x, int y) const {
  for (int i = 0; i < static_cast<int>(Menu()->Items.size()); ++i)
    if (ItemRect(i).Contains({x, y})) return i;
  return -1;
}

bool TSystemMenuWindow::Selectable(int i) const {
  const auto& items = Menu()->Items;
  return i >= 0 && i < static_cast<int>(items.size()) && !(items[i].Flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
}

void TSystemMenuWindow::Popup(TPoint p) {
  TMonitorInfo mon = Screen->MonitorFromRect(TRect::FromSize(p.X, p.Y, 1, 1));
  // Moves the menu back inside the monitor's work area: 160 wide at x 1900 with the right edge at
  // 1920, it opens at 1760. The left and top limits are applied last, so a menu too big for the
  // area still shows its first items.
  int x = std::min(p.X, mon.WorkArea.Right - Width()), y = std::min(p.Y, mon.WorkArea.Bottom - Height());
  SetBounds(std::max(x, mon.WorkArea.Left), std::max(y, mon.WorkArea.Top), Width(), Height());
  FRoot->EnsureNative("");
  Application->Host()->SetBounds(FRoot->HostId, BoundsRect());
  FVisible = true;
  FRoot->Shown = true;
  FRoot->InvalidateAll();
  // Shown without activation, so opening the menu does not ask the host to take activation from
  // the form.
  Application->Host()->ShowWindow(FRoot->HostId, true, false);
  Application->AddPopup(this);
}

// The window frees itself, but through a posted call, because the mouse and key handlers that lead
// here are still running on it. The visibility check keeps a second call from posting a second
// free.
void TSystemMenuWindow::CloseMenu() {
  if (!FVisible) return;
  FVisible = false;
  FRoot->Shown = false;
  if (FRoot->HostId) Application->Host()->ShowWindow(FRoot->HostId, false, false);
  Application->RemovePopup(this);
  TSystemMenuWindow* self = this;
  Application->PostCall([self] { TComponent::Free(self); });
}

void TSystemMenuWindow::Choose(int i) {
  if (!Selectable(i)) return;
  std::uintptr_t id = Menu()->Items[i].Id;
  // The form may be destroyed before the posted call runs, so only a weak reference and the id
  // travel with it.
  TWeakRef<TCustomForm> form(FForm);
  CloseMenu();
  // Delivered after the menu has gone, like the system's own menu.
  Application->PostCall([form, id] {
    if (auto* f = form.Get()) f->Perform(WM_SYSCOMMAND, static_cast<std::intptr_t>(id), 0);
  });
}

void TSystemMenuWindow::Paint() {
  gfx::TCanvas* c = Canvas();
  c->Pen()->SetColor(0xD0D0D0);
  c->Brush()->SetColor(FColor);
  c->Rectangle(0, 0, Width(), Height());
  c->Font()->Assign(FFont.get());
  const auto& items = Menu()->Items;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    TRect r = ItemRect(i);
    const auto& it = items[i];
    if (it.Flags & MF_SEPARATOR) {
      c->Pen()->SetColor(0xE0E0E0);
      c->MoveTo(r.Left + 8, r.Top + kSepHeight / 2);
      c->LineTo(r.Right - 8, r.Top + kSepHeight / 2);
      continue;
    }
    if (i == FHot && Selectable(i)) {
      c->Brush()->SetColor(0xEBEBEB);
      c->Pen()->SetColor(0xEBEBEB);
      c->RoundRect(r.Left, r.Top, r.Right, r.Bottom, 6, 6);
    }
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    c->Font()->SetColor(Selectable(i) ? 0x1A1A1A : 0x9D9D9D);
    std::string text = it.Text, accel;
    // The part after a tab is the shortcut, drawn right-aligned: "Close\tAlt+F4" is split into
    // "Close" and "Alt+F4".
    if (auto tab = text.find('\t'); tab != std::string::npos) {
      accel = text.substr(tab + 1);
      text.resize(tab);
    }
    int ty = r.Top + (r.Height() - c->TextHeight(text)) / 2;
    if (it.Flags & MF_CHECKED) c->TextOut(r.Left + 10, ty, "\xE2\x9C\x93");
    c->TextOut(r.Left + 32, ty, text);
    if (!accel.empty()) c->TextOut(r.Right - 12 - c->TextWidth(accel), ty, accel);
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  }
}

void TSystemMenuWindow::MouseMove(TShiftState Shift, int X, int Y) {
  int i = ItemAt(X, Y);
  if (i != FHot) {
    FHot = i;
    Invalidate();
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TSystemMenuWindow::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  int i = ItemAt(X, Y);
  // A release outside the items leaves the menu open, and Choose ignores separators and greyed
  // items.
  if (i >= 0) Choose(i);
}

void TSystemMenuWindow::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  int n = static_cast<int>(Menu()->Items.size());
  // Steps round the list to the next selectable item, trying each index at most once. With 7
  // default items and none hot, down tries 0 (Restore, greyed) and then 1, while up starts at (0 -
  // 1 + 14) % 7 = 6. Adding n * 2 keeps the remainder from going negative.
  auto step = [&](int dir) {
    for (int k = 1; k <= n; ++k) {
      int i = ((FHot < 0 ? (dir > 0 ? -1 : 0) : FHot) + dir * k + n * 2) % n;
      if (Selectable(i)) {
        FHot = i;
        Invalidate();
        return;
      }
    }
  };
  if (Key == VK_DOWN) step(1);
  else if (Key == VK_UP) step(-1);
  else if (Key == VK_RETURN || Key == VK_SPACE) Choose(FHot);
  else if (Key == VK_ESCAPE) CloseMenu();
  TCustomControl::KeyDown(Key, Shift);
}

}  // namespace ui
