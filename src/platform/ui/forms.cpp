#include "platform/ui/forms.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/sys/files.h"
#include "platform/sys/utf8.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/formreader.h"
#include "platform/access/atk/glibpump.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/thread.h"
#include "platform/diag/treedump.h"
#include "platform/ui/window.h"

namespace ui {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

// ---- system menu ----------------------------------------------------------------------

TSystemMenu::TSystemMenu(TCustomForm* form) : FForm(form) { Reset(); }

void TSystemMenu::Reset() {
  // The classic default items: Restore, Move, Size, Minimize, Maximize, separator, Close.
  TBorderIcons bi = FForm->BorderIcons();
  bool sizeable = FForm->BorderStyle() == TBorderStyle::bsSizeable || FForm->BorderStyle() == TBorderStyle::bsSizeToolWin;
  Items = {{SC_RESTORE, "Restore", MF_GRAYED},
           {SC_MOVE, "Move", 0},
           {SC_SIZE, "Size", sizeable ? 0u : MF_GRAYED},
           {SC_MINIMIZE, "Minimize", (bi & biMinimize) ? 0u : MF_GRAYED},
           {SC_MAXIMIZE, "Maximize", (bi & biMaximize) ? 0u : MF_GRAYED},
           {0, "", MF_SEPARATOR},
           {SC_CLOSE, "Close\tAlt+F4", 0}};
}

HMENU GetSystemMenu(HWND hwnd, bool revert) {
  auto* w = static_cast<TWinControl*>(hwnd);
  auto* f = dynamic_cast<TCustomForm*>(w);
  if (!f) return nullptr;
  if (!f->FSystemMenu) f->FSystemMenu = std::make_unique<TSystemMenu>(f);
  else if (revert) f->FSystemMenu->Reset();
  return f->FSystemMenu.get();
}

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
  int h = 8;
  for (auto& i : Menu()->Items) h += (i.Flags & MF_SEPARATOR) ? kSepHeight : kItemHeight;
  SetBounds(0, 0, w, h);
}

TSystemMenu* TSystemMenuWindow::Menu() const { return static_cast<TSystemMenu*>(GetSystemMenu(FForm->Handle(), false)); }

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
  int x = std::min(p.X, mon.WorkArea.Right - Width()), y = std::min(p.Y, mon.WorkArea.Bottom - Height());
  SetBounds(std::max(x, mon.WorkArea.Left), std::max(y, mon.WorkArea.Top), Width(), Height());
  FRoot->EnsureNative("");
  Application->Host()->SetBounds(FRoot->HostId, BoundsRect());
  FVisible = true;
  FRoot->Shown = true;
  FRoot->InvalidateAll();
  Application->Host()->ShowWindow(FRoot->HostId, true, false);
  Application->AddPopup(this);
}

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
  if (i >= 0) Choose(i);
}

void TSystemMenuWindow::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  int n = static_cast<int>(Menu()->Items.size());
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

// ---- title bar -------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TTitleBar, TPersistent, {
  b.Prop("Enabled", &TTitleBar::Enabled, &TTitleBar::SetEnabled);
  b.Prop("Height", &TTitleBar::Height, &TTitleBar::SetHeight);
  b.Prop("SystemButtons", &TTitleBar::SystemButtons, &TTitleBar::SetSystemButtons);
  b.Prop("SystemColors", &TTitleBar::SystemColors, &TTitleBar::SetSystemColors);
  b.Prop("SystemHeight", &TTitleBar::SystemHeight, &TTitleBar::SetSystemHeight);
  b.Prop("ShowCaption", &TTitleBar::ShowCaption, &TTitleBar::SetShowCaption);
  b.Prop("ShowIcon", &TTitleBar::ShowIcon, &TTitleBar::SetShowIcon);
  b.Reference("Control", &TTitleBar::Control, &TTitleBar::SetControl);
  b.Prop("BackgroundColor", &TTitleBar::BackgroundColor, &TTitleBar::SetBackgroundColor);
  b.Prop("ForegroundColor", &TTitleBar::ForegroundColor, &TTitleBar::SetForegroundColor);
  b.Prop("InactiveBackgroundColor", &TTitleBar::InactiveBackgroundColor, &TTitleBar::SetInactiveBackgroundColor);
  b.Prop("InactiveForegroundColor", &TTitleBar::InactiveForegroundColor, &TTitleBar::SetInactiveForegroundColor);
  b.Prop("ButtonForegroundColor", &TTitleBar::ButtonForegroundColor, &TTitleBar::SetButtonForegroundColor);
  b.Prop("ButtonBackgroundColor", &TTitleBar::ButtonBackgroundColor, &TTitleBar::SetButtonBackgroundColor);
  b.Prop("ButtonHoverForegroundColor", &TTitleBar::ButtonHoverForegroundColor,
         &TTitleBar::SetButtonHoverForegroundColor);
  b.Prop("ButtonHoverBackgroundColor", &TTitleBar::ButtonHoverBackgroundColor,
         &TTitleBar::SetButtonHoverBackgroundColor);
  b.Prop("ButtonPressedForegroundColor", &TTitleBar::ButtonPressedForegroundColor,
         &TTitleBar::SetButtonPressedForegroundColor);
  b.Prop("ButtonPressedBackgroundColor", &TTitleBar::ButtonPressedBackgroundColor,
         &TTitleBar::SetButtonPressedBackgroundColor);
  b.Prop("ButtonInactiveForegroundColor", &TTitleBar::ButtonInactiveForegroundColor,
         &TTitleBar::SetButtonInactiveForegroundColor);
  b.Prop("ButtonInactiveBackgroundColor", &TTitleBar::ButtonInactiveBackgroundColor,
         &TTitleBar::SetButtonInactiveBackgroundColor);
})

void TTitleBar::Changed() {
  if (FForm) FForm->Invalidate();
}

void TTitleBar::SetEnabled(bool v) {
  if (v == FEnabled) return;
  int ch = FForm->ClientHeight();
  FEnabled = v;
  FForm->SetClientHeight(ch);  // the client area keeps its size
  FForm->Realign();
  Changed();
}

void TTitleBar::SetHeight(int v) {
  if (v == FHeight || v < 0) return;
  int ch = FForm->ClientHeight();
  FHeight = v;
  FForm->SetClientHeight(ch);
  FForm->Realign();
  Changed();
}

void TTitleBar::SetControl(TControl* c) {
  FControl = c;
  Changed();
}

// ---- TCustomForm -------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TCustomForm, TCustomControl, {
  b.Prop("ClientWidth", &TCustomForm::ClientWidthProp, &TCustomForm::SetClientWidthProp);
  b.Prop("ClientHeight", &TCustomForm::ClientHeightProp, &TCustomForm::SetClientHeightProp);
  b.Enum("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle,
         {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"});
  b.Set("BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons,
        {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"});
  b.Enum("Position", &TCustomForm::Position, &TCustomForm::SetPosition,
         {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter", "poDesktopCenter",
          "poMainFormCenter", "poOwnerFormCenter"});
  b.Enum("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState,
         {"wsNormal", "wsMinimized", "wsMaximized"});
  b.Prop("AlphaBlend", &TCustomForm::AlphaBlend, &TCustomForm::SetAlphaBlend);
  b.Prop("AlphaBlendValue", &TCustomForm::AlphaBlendValue, &TCustomForm::SetAlphaBlendValue);
  b.Prop("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview);
  b.Object("CustomTitleBar", &TCustomForm::CustomTitleBar);
  b.Event("OnCreate", &TCustomForm::OnCreate);
  b.Event("OnShow", &TCustomForm::OnShow);
  b.Event("OnHide", &TCustomForm::OnHide);
  b.Event("OnActivate", &TCustomForm::OnActivate);
  b.Event("OnDeactivate", &TCustomForm::OnDeactivate);
  b.Event("OnPaint", &TCustomForm::OnPaint);
  b.Event("OnDestroy", &TCustomForm::OnDestroy);
  b.Event("OnCloseQuery", &TCustomForm::OnCloseQuery);
  b.Event("OnClose", &TCustomForm::OnClose);
})
UI_IMPLEMENT_CLASS(TForm, TCustomForm, (void)b)

TCustomForm::TCustomForm(TComponent* AOwner) : TCustomControl(AOwner), FTitleBar(new TTitleBar(this)) {
  FRoot = std::make_unique<TRootWindow>(this, TNativeKind::Normal);
  FVisible = false;
  FParentColor = false;
  FParentFont = false;
  FColor = gfx::clBtnFace;
  FFont->SetName("Segoe UI");
  FFont->SetHeight(-12);
  FParentFont = false;
  FLeft = 0, FTop = 0, FWidth = 640, FHeight = 480;
  if (Screen) Screen->FForms.push_back(this);
}

TCustomForm::~TCustomForm() {
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
    }
  }
  if (Screen) {
    auto& v = Screen->FForms;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (Screen->FActiveForm == this) Screen->FActiveForm = nullptr;
  }
  if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
  FRoot.reset();
}

void TCustomForm::Construct(bool readLayout) {
  try {
    InitializeNewForm();
    if (readLayout) {
      ReadComponentResource(this);
      ScaleToDesktop();
    }
    Created();
    DoCreate();
  } catch (...) {
    TComponent::Free(this);
    throw;
  }
}

int DesktopPixelsPerInch() {
  const double scale = Application ? Application->Host()->DesktopScale() : 1.0;
  return static_cast<int>(std::lround(96 * scale));
}

void TCustomForm::ScaleToDesktop() {
  FFollowsScale = true;
  const int ppi = DesktopPixelsPerInch();
  if (ppi == FPixelsPerInch) return;
  // A window on the screen keeps its place while it grows or shrinks, and its native size limit
  // follows (lowered first: the display server would hold a shrinking window at the old one).
  const bool placed = FVisible && FRoot->HostId && Application;
  const int left = Left(), top = Top();
  if (placed) Application->Host()->SetMinimumSize(FRoot->HostId, 1, 1);
  ChangeScale(ppi, FPixelsPerInch, true);
  if (placed) {
    SetBounds(left, top, Width(), Height());
    Application->Host()->SetBounds(FRoot->HostId, FRoot->NativeBounds());
    Application->Host()->SetMinimumSize(FRoot->HostId, Constraints()->MinWidth(), Constraints()->MinHeight());
  }
}

void TCustomForm::CreateWnd() {
  FRoot->EnsureNative(Text());
  TCustomControl::CreateWnd();
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

const std::any* TCustomForm::FindHandler(std::string_view name) const {
  auto it = FHandlers.find(name);
  return it == FHandlers.end() ? nullptr : &it->second;
}

int TCustomForm::TitleBarHeight() const {
  if (FBorderStyle == TBorderStyle::bsNone || !FTitleBar->Enabled()) return 0;
  return FTitleBar->Height();
}

TRect TCustomForm::ClientRect() const { return {0, 0, FWidth, std::max(0, FHeight - TitleBarHeight())}; }

TRect TCustomForm::CloseButtonRect() const {
  int h = TitleBarHeight();
  // The system's buttons, or those a title-bar panel draws in the caption area.
  bool buttons = FTitleBar->SystemButtons() || dynamic_cast<const TTitleBarPanel*>(FTitleBar->Control());
  if (h == 0 || !buttons) return {};
  return {FWidth - Scaled(46), 0, FWidth, h};
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  int ol = FLeft, ot = FTop;
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FRoot && FRoot->HostId && Application) {
    Application->Host()->SetBounds(FRoot->HostId, BoundsRect());
    UpdateDragArea();
  }
  if (FRoot) FRoot->InvalidateAll();
  if (ol != FLeft || ot != FTop) Perform(WM_MOVE, 0, MakeMousePos(FLeft, FTop));
}

void TCustomForm::UpdateDragArea() {
  if (!FRoot || !FRoot->HostId || !Application || FPopupWindow) return;
  const int tb = TitleBarHeight();
  std::vector<TRect> except{CloseButtonRect()};
  if (FTitleBar->ShowIcon()) except.push_back({0, 0, tb, tb});
  Application->Host()->SetDragArea(FRoot->HostId, {0, 0, tb > 0 ? FWidth : 0, tb}, except);
}

void TCustomForm::SetText(const std::string& v) {
  TCustomControl::SetText(v);
  if (FRoot && FRoot->HostId && Application) Application->Host()->SetTitle(FRoot->HostId, v);
}

void TCustomForm::SetBorderStyle(TBorderStyle v) {
  if (v == FBorderStyle) return;
  int ch = ClientHeight();
  FBorderStyle = v;
  if (!HasState(csReading)) SetClientHeight(ch);
  if (FRoot && FRoot->HostId && Application)
    Application->Host()->SetResizable(FRoot->HostId, v == TBorderStyle::bsSizeable || v == TBorderStyle::bsSizeToolWin);
  Realign();
  Invalidate();
}

void TCustomForm::SetWindowState(TWindowState v) {
  if (v == FWindowState) return;
  FWindowState = v;
  if (v == TWindowState::wsMinimized && FRoot->HostId) Application->Host()->Minimize(FRoot->HostId);
  if (v == TWindowState::wsMaximized && Screen) SetBoundsRect(Screen->MonitorFromRect(BoundsRect()).WorkArea);
}

void TCustomForm::SetAlphaBlend(bool v) {
  if (v == FAlphaBlend) return;
  FAlphaBlend = v;
  ApplyOpacity();
}

void TCustomForm::SetAlphaBlendValue(int v) {
  v = std::clamp(v, 0, 255);
  if (v == FAlphaBlendValue) return;
  FAlphaBlendValue = v;
  ApplyOpacity();
}

void TCustomForm::ApplyOpacity() {
  if (!FRoot) return;
  FRoot->Opacity = FAlphaBlend ? FAlphaBlendValue / 255.0 : 1.0;
  if (FRoot->HostId && Application) Application->Host()->SetOpacity(FRoot->HostId, FRoot->Opacity);
}

namespace {
// A colour as an opaque pixel of the window's image (ARGB).
std::uint32_t OpaquePixel(TColor c) {
  const TColor rgb = gfx::ColorToRGB(c);
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
}  // namespace

void TCustomForm::SetPopupWindow(bool v) {
  if (FRoot->HostId) return;  // the kind of a native window is chosen when it is made
  FPopupWindow = v;
  FRoot->Kind = v ? TNativeKind::Popup : TNativeKind::Normal;
}

void TCustomForm::SetTransparentColor(bool v) {
  FTransparentColor = v;
  FRoot->KeyPixel = v ? OpaquePixel(FTransparentColorValue) : 0;
  Invalidate();
}

void TCustomForm::SetTransparentColorValue(TColor v) {
  FTransparentColorValue = v;
  SetTransparentColor(FTransparentColor);
}

void TCustomForm::TakeBackdrop(const TRect& area) {
  FRoot->KeyBackdrop.SetPixelFormat(gfx::TPixelFormat::pf32bit);
  FRoot->KeyOrigin = {area.Left, area.Top};
  CaptureScreenInto(FRoot->KeyBackdrop, area);  // none where it cannot be read: the fallback colour
  FRoot->KeyFallback = OpaquePixel(FColor);
  FRoot->InvalidateAll();
}

void TCustomForm::SetVisible(bool v) {
  if (HasState(csReading) || HasState(csLoading)) {
    FVisible = v;
    return;
  }
  if (v == FVisible && v == FRoot->Shown) return;
  if (v && FPopupWindow) {
    HandleNeeded();
    // Told before the window appears (it may still place and size itself).
    FVisible = true;
    DoShow();
    if (!FVisible) return;
    if (FTransparentColor) {
      const TRect had{FRoot->KeyOrigin.X, FRoot->KeyOrigin.Y, FRoot->KeyOrigin.X + FRoot->KeyBackdrop.Width(),
                      FRoot->KeyOrigin.Y + FRoot->KeyBackdrop.Height()};
      if (had.Intersect(BoundsRect()) != BoundsRect()) TakeBackdrop(BoundsRect());
    }
    IHost* host = Application->Host();
    host->SetBounds(FRoot->HostId, BoundsRect());
    ApplyOpacity();
    FRoot->Shown = true;
    FRoot->InvalidateAll();
    host->ShowWindow(FRoot->HostId, true, false);
    TWeakRef<TCustomForm> self(this);
    Application->AddPopup(this, [self] {
      if (auto* f = self.Get()) f->Hide();
    });
    AccessibleNotify(nullptr, TAccEvent::ChildAdded, this);
    return;
  }
  if (!v && FPopupWindow) {
    FVisible = false;
    FRoot->Shown = false;
    if (FRoot->HostId) Application->Host()->ShowWindow(FRoot->HostId, false, false);
    const bool hadKeys = Application->FocusedPopup() == this;
    Application->RemovePopup(this);
    Application->ControlHidden(this);
    AccessibleNotify(nullptr, TAccEvent::ChildRemoved, this);
    DoHide();
    if (hadKeys && OnDeactivate) OnDeactivate(this);
    return;
  }
  if (v) {
    HandleNeeded();
    if (!FShownOnce) {
      FShownOnce = true;
      if (FPosition != TPosition::poDesigned && Screen) {
        TRect wa = Screen->MonitorFromRect(BoundsRect()).WorkArea;
        TCustomForm* mf = Application ? Application->MainForm() : nullptr;
        if ((FPosition == TPosition::poMainFormCenter || FPosition == TPosition::poOwnerFormCenter) && mf &&
            mf != this && mf->Visible())
          wa = mf->BoundsRect();
        SetBounds(wa.Left + (wa.Width() - FWidth) / 2, wa.Top + (wa.Height() - FHeight) / 2, FWidth, FHeight);
      }
    }
    FVisible = true;
    IHost* host = Application->Host();
    host->SetBounds(FRoot->HostId, BoundsRect());
    host->SetMinimumSize(FRoot->HostId, Constraints()->MinWidth(), Constraints()->MinHeight());
    host->SetResizable(FRoot->HostId, IsResizableStyle());
    ApplyOpacity();
    FRoot->Shown = true;
    FRoot->InvalidateAll();
    host->ShowWindow(FRoot->HostId, true, true);
    UpdateDragArea();
    // The application's accessible children are its shown windows.
    AccessibleNotify(nullptr, TAccEvent::ChildAdded, this);
    DoShow();
    SetActive(true);
    if (!FActiveControl) SelectNext(nullptr, true, true);
  } else {
    FVisible = false;
    FRoot->Shown = false;
    if (FRoot->HostId) Application->Host()->ShowWindow(FRoot->HostId, false, false);
    if (Application) Application->ControlHidden(this);
    SetActive(false);
    AccessibleNotify(nullptr, TAccEvent::ChildRemoved, this);
    DoHide();
  }
}

void TCustomForm::ChangeScale(int M, int D, bool isDpiChange) {
  if (M == D || D <= 0 || M <= 0) return;
  FTitleBar->ScaleHeight(M, D);
  TCustomControl::ChangeScale(M, D, isDpiChange);
  FPixelsPerInch = static_cast<int>(static_cast<long long>(FPixelsPerInch) * M / D);
}

TAccStates TCustomForm::AccessibleStates() const {
  TAccStates s = TCustomControl::AccessibleStates();
  if (FActive) s |= asActive;
  if (IsResizableStyle()) s |= asResizable;
  return s;
}

bool TCustomForm::IsResizableStyle() const {
  return FBorderStyle == TBorderStyle::bsSizeable || FBorderStyle == TBorderStyle::bsSizeToolWin;
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::SetActive(bool v) {
  if (v == FActive) return;
  FActive = v;
  if (v && Screen) {
    if (Screen->FActiveForm && Screen->FActiveForm != this) Screen->FActiveForm->SetActive(false);
    Screen->FActiveForm = this;
  } else if (!v && Screen && Screen->FActiveForm == this) {
    Screen->FActiveForm = nullptr;
  }
  if (v && OnActivate) OnActivate(this);
  if (!v && OnDeactivate) OnDeactivate(this);
  Perform(WM_ACTIVATE, v ? 1 : 0, 0);
  Invalidate();
  AccessibleNotify(this, TAccEvent::StateChanged);
  if (FActiveControl) AccessibleNotify(FActiveControl, v ? TAccEvent::FocusGained : TAccEvent::StateChanged);
}

void TCustomForm::FocusControl(TWinControl* c) {
  if (c == FActiveControl) return;
  if (c && c->ParentForm() != this) return;
  TWinControl* old = FActiveControl;
  FActiveControl = c;
  if (old) {
    old->Perform(CM_EXIT);
    old->Perform(WM_KILLFOCUS);
    old->Invalidate();
    AccessibleNotify(old, TAccEvent::StateChanged);
  }
  if (c && FActiveControl == c) {
    c->Perform(WM_SETFOCUS);
    c->Perform(CM_ENTER);
    c->Invalidate();
    if (Active()) AccessibleNotify(c, TAccEvent::FocusGained);
  }
}

std::vector<TWinControl*> TCustomForm::TabOrderList() const {
  std::vector<TWinControl*> out;
  std::function<void(const TWinControl*)> walk = [&](const TWinControl* w) {
    for (TWinControl* c : w->FTabList) {
      out.push_back(c);
      walk(c);
    }
  };
  walk(this);
  return out;
}

void TCustomForm::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  std::vector<TWinControl*> list;
  if (CheckTabStop || !CurControl || !CurControl->Parent()) list = TabOrderList();
  else list = CurControl->Parent()->TabList();
  auto ok = [&](TWinControl* c) { return c != CurControl && c->TabStop() && c->CanFocus(); };
  int n = static_cast<int>(list.size());
  if (n == 0) return;
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (list[i] == CurControl) start = i;
  if (start < 0) start = GoForward ? -1 : n;
  for (int k = 1; k <= n; ++k) {
    int i = GoForward ? start + k : start - k;
    i = ((i % n) + n) % n;
    if (ok(list[i])) {
      FocusControl(list[i]);
      return;
    }
  }
}

bool TCustomForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  if (FModalLoop) {
    if (CloseQuery()) FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case TCloseAction::caHide:
      Hide();
      break;
    case TCloseAction::caMinimize:
      SetWindowState(TWindowState::wsMinimized);
      break;
    case TCloseAction::caFree:
      Release();
      break;
    default:
      break;
  }
}

TModalResult TCustomForm::ShowModal() {
  FModalResult = mrNone;
  FModalLoop = true;
  Show();
  Application->PushModal(this);
  while (FModalResult == mrNone && !Application->Terminated()) Application->HandleMessage(-1);
  Application->PopModal(this);
  FModalLoop = false;
  Hide();
  return FModalResult;
}

void TCustomForm::Release() {
  TWeakRef<TCustomForm> self(this);
  Hide();
  Application->PostCall([self] { TComponent::Free(self.Get()); });
}

void TCustomForm::OpenSystemMenu(TPoint screenPos) {
  if (!(FBorderIcons & biSystemMenu) || !Application) return;
  Application->ClosePopups();
  auto* w = new TSystemMenuWindow(this);
  w->Popup(screenPos);
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::PaintWindow(gfx::TCanvas* canvas) {
  canvas->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  canvas->Brush()->SetColor(FColor);
  int tb = TitleBarHeight();
  canvas->FillRect({0, tb, FWidth, FHeight});
  // A slider's frame repaints a small part of the window: its text is not laid out again.
  if (tb > 0 && !canvas->ClipRect().Intersect({0, 0, FWidth, tb}).IsEmpty()) PaintTitleBar(canvas);
  Paint();
}

void TCustomForm::SetIcon(std::shared_ptr<gfx::TGraphic> icon) {
  FIcon = std::move(icon);
  Invalidate();
}

void TCustomForm::PaintTitleBar(gfx::TCanvas* c) {
  int tb = TitleBarHeight();
  const TTitleBar& t = *FTitleBar;
  TColor bg = FActive ? t.BackgroundColor() : t.InactiveBackgroundColor();
  TColor fg = FActive ? t.ForegroundColor() : t.InactiveForegroundColor();
  c->Brush()->SetColor(bg);
  c->FillRect({0, 0, FWidth, tb});
  int x = Scaled(12);
  if (t.ShowIcon()) {
    const int icon = Scaled(16), box = Scaled(14);
    if (FIcon) {
      c->StretchDraw({x - 1, (tb - icon) / 2, x - 1 + icon, (tb - icon) / 2 + icon}, FIcon.get());
    } else {
      c->Brush()->SetColor(fg);
      c->Pen()->SetColor(fg);
      c->RoundRect(x, (tb - box) / 2, x + box, (tb - box) / 2 + box, 4, 4);
    }
    x += Scaled(24);
  }
  if (t.ShowCaption()) {
    c->Font()->Assign(FFont.get());
    c->Font()->SetColor(fg);
    c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
    c->TextRect({x, 0, FWidth - Scaled(50), tb}, x, (tb - c->TextHeight(Caption())) / 2, Caption());
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  }
  TRect cb = CloseButtonRect();
  if (!cb.IsEmpty()) {
    bool hot = FTitleHot == TitleHot::Close;
    TColor bbg = hot ? (FTitlePressed ? t.ButtonPressedBackgroundColor() : t.ButtonHoverBackgroundColor())
                     : (FActive ? bg : t.ButtonInactiveBackgroundColor());
    TColor bfg = hot ? (FTitlePressed ? t.ButtonPressedForegroundColor() : t.ButtonHoverForegroundColor())
                     : (FActive ? t.ButtonForegroundColor() : t.ButtonInactiveForegroundColor());
    c->Brush()->SetColor(bbg);
    c->FillRect(cb);
    c->Pen()->SetColor(bfg);
    c->Pen()->SetWidth(std::max(1, Scaled(1)));
    const int cx = (cb.Left + cb.Right) / 2, cy = tb / 2, arm = Scaled(5);
    c->MoveTo(cx - arm, cy - arm);
    c->LineTo(cx + arm, cy + arm);
    c->MoveTo(cx + arm, cy - arm);
    c->LineTo(cx - arm, cy + arm);
  }
}

void TCustomForm::WndProc(TMessage& m) {
  int tb = TitleBarHeight();
  int x = MouseX(m.LParam), y = MouseY(m.LParam);
  bool mouseMsg = m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MBUTTONDBLCLK;
  if (mouseMsg && (FDragging || FTitlePressed || (tb > 0 && y < tb))) {
    TRect close = CloseButtonRect();
    TRect icon{0, 0, tb, tb};
    switch (m.Msg) {
      case WM_MOUSEMOVE: {
        if (FDragging) {
          TPoint cur = Application->Host()->CursorPos();
          SetBounds(FDragStartPos.X + cur.X - FDragStartCursor.X, FDragStartPos.Y + cur.Y - FDragStartCursor.Y, FWidth,
                    FHeight);
          break;
        }
        TitleHot hot = close.Contains({x, y}) ? TitleHot::Close : TitleHot::None;
        if (hot != FTitleHot) {
          FTitleHot = hot;
          Invalidate();
        }
        break;
      }
      case WM_LBUTTONDOWN:
        if (close.Contains({x, y})) {
          FTitlePressed = true;
          SetMouseCapture(true);
          Invalidate();
        } else if (FTitleBar->ShowIcon() && icon.Contains({x, y})) {
          OpenSystemMenu(ClientToScreen({0, 0}));
        } else {
          FDragging = true;
          FDragStartCursor = Application->Host()->CursorPos();
          FDragStartPos = {FLeft, FTop};
          SetMouseCapture(true);
        }
        break;
      case WM_LBUTTONUP: {
        SetMouseCapture(false);
        bool closeIt = FTitlePressed && close.Contains({x, y});
        FTitlePressed = false;
        FDragging = false;
        Invalidate();
        if (closeIt) {
          TWeakRef<TCustomForm> self(this);
          Application->PostCall([self] {
            if (auto* f = self.Get()) f->Close();
          });
        }
        break;
      }
      case WM_RBUTTONUP:
        OpenSystemMenu(Application->Host()->CursorPos());
        break;
      default:
        break;
    }
    return;
  }
  switch (m.Msg) {
    case CM_MOUSELEAVE:
      if (FTitleHot != TitleHot::None) {
        FTitleHot = TitleHot::None;
        Invalidate();
      }
      break;
    case WM_SYSCOMMAND:
      switch (static_cast<std::uint32_t>(m.WParam) & 0xFFF0) {
        case SC_CLOSE:
          Close();
          return;
        case SC_MINIMIZE:
          SetWindowState(TWindowState::wsMinimized);
          return;
        case SC_KEYMENU:
          OpenSystemMenu(ClientToScreen({0, 0}));
          return;
        default:
          return;
      }
    case WM_CLOSE:
      Close();
      return;
    default:
      break;
  }
  TCustomControl::WndProc(m);
}

// ---- THintWindow -------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(THintWindow, TCustomControl, (void)b)

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  FRoot = std::make_unique<TRootWindow>(this, TNativeKind::Tooltip);
  FVisible = false;
  FColor = gfx::clInfoBk;
  FParentColor = false;
  FParentFont = false;
  FFont->SetHeight(-12);
  FFont->SetColor(gfx::clInfoText);
}

void THintWindow::ScaleToDesktop() { FPixelsPerInch = DesktopPixelsPerInch(); }

TRect THintWindow::CalcHintRect(int MaxWidth, const std::string& AHint) {
  gfx::TCanvas c;
  c.Font()->Assign(FFont.get());
  c.Font()->SetHeight(Scaled(FFont->Height()));
  TPoint e = c.TextExtent(AHint);
  return {0, 0, std::min(Scaled(MaxWidth), e.X + Scaled(12)), e.Y + Scaled(8)};
}

void THintWindow::ActivateHint(TRect r, const std::string& AHint) {
  // A shown hint that only moves (a slider's, along its thumb) keeps its face: only its shadow,
  // over what now lies beneath, is painted again.
  const bool moveOnly = FVisible && FRoot->Frames > 0 && AHint == Text() && r.Width() == Width() &&
                        r.Height() == Height() && FRoot->Dirty.empty();
  SetText(AHint);
  SetBounds(r.Left, r.Top, r.Width(), r.Height());
  const int shadowWas = FRoot->ShadowSize;
  TakeShadowBackdrop(HasDropShadow() ? Scaled(kHintShadowSize) : 0);
  FRoot->EnsureNative("");
  Application->Host()->SetBounds(FRoot->HostId, FRoot->NativeBounds());
  FVisible = true;
  FRoot->Shown = true;
  FShownAt = FRoot->NativeBounds();
  if (moveOnly && FRoot->ShadowSize == shadowWas) {
    const int s = FRoot->ShadowSize, w = Width(), h = Height();
    FRoot->Dirty.clear();  // a move marks nothing of the face
    if (s > 0) {
      FRoot->AddDirty({w, 0, w + s, h + s});
      FRoot->AddDirty({0, h, w + s, h + s});
    }
  } else {
    FRoot->InvalidateAll();
  }
  Application->Host()->ShowWindow(FRoot->HostId, true, false);
}

void THintWindow::TakeShadowBackdrop(int size) {
  FRoot->ShadowSize = 0;
  FRoot->ShadowBackdrop.SetSize(0, 0);
  if (size <= 0 || !Application || !Application->Host()) return;
  const TRect area{Left(), Top(), Left() + Width() + size, Top() + Height() + size};
  gfx::TBitmap& under = FRoot->ShadowBackdrop;
  under.SetPixelFormat(gfx::TPixelFormat::pf32bit);
  // Over the window the user works in (a slider's hint, moving with the pointer at each step of a
  // drag: the window holding the pointer, else the active one), what lies beneath is that window
  // as this program drew it: no read of the screen.
  TCustomForm* working = Application->CaptureControl() ? Application->CaptureControl()->ParentForm() : nullptr;
  if (!working && Screen) working = Screen->ActiveForm();
  if (working && working->Visible() && working->FramesPresented() > 0 &&
      working->BoundsRect().Intersect(area) == area) {
    under.SetSize(area.Width(), area.Height());
    cairo_t* cr = cairo_create(under.Surface());
    Application->DrawOwnWindows(cr, area, this);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(under.Surface());
    FRoot->ShadowSize = size;
    return;
  }
  // Where the screen cannot be read (a display server that gives no capture) there is no shadow.
  if (!CaptureScreenInto(under, area)) return;
  cairo_surface_t* s = under.Surface();
  // A hint that moves while shown is still on the screen where it was: there, what lies beneath is
  // taken from this program's own windows.
  if (FVisible && !FShownAt.Intersect(area).IsEmpty()) {
    cairo_t* cr = cairo_create(s);
    const TRect old = FShownAt.Intersect(area);
    cairo_rectangle(cr, old.Left - area.Left, old.Top - area.Top, old.Width(), old.Height());
    cairo_clip(cr);
    Application->DrawOwnWindows(cr, area, this);
    cairo_destroy(cr);
  }
  FRoot->ShadowSize = size;
}

void THintWindow::ReleaseHandle() {
  if (!FVisible) return;
  FVisible = false;
  FRoot->Shown = false;
  if (FRoot->HostId) Application->Host()->ShowWindow(FRoot->HostId, false, false);
}

void THintWindow::Paint() {
  gfx::TCanvas* c = Canvas();
  c->Pen()->SetColor(gfx::clGray);
  c->Brush()->SetColor(FColor);
  c->Rectangle(0, 0, Width(), Height());
  c->Font()->Assign(FFont.get());
  c->Font()->SetHeight(Scaled(FFont->Height()));
  c->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  c->TextOut(Scaled(6), Scaled(4), Caption());
  c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
}

// ---- TScreen -----------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TScreen, TComponent, (void)b)

const std::vector<std::string>& TScreen::Fonts() {
  if (!FFontsRead) {
    FFonts = gfx::InstalledFontFamilies();
    FFontsRead = true;
  }
  return FFonts;
}

int TScreen::MonitorCount() { return Application ? static_cast<int>(Application->Host()->Monitors().size()) : 0; }

TMonitorInfo TScreen::Monitors(int i) { return Application->Host()->Monitors().at(static_cast<size_t>(i)); }

TMonitorInfo TScreen::MonitorFromRect(const TRect& r) {
  auto mons = Application ? Application->Host()->Monitors() : std::vector<TMonitorInfo>{};
  if (mons.empty()) return {{0, 0, 1024, 768}, {0, 0, 1024, 768}, true};
  const TMonitorInfo* best = &mons[0];
  long long area = -1;
  for (auto& m : mons) {
    TRect i = m.Bounds.Intersect(r);
    long long a = i.IsEmpty() ? 0 : 1LL * i.Width() * i.Height();
    if (a > area || (a == area && m.Primary)) {
      area = a;
      best = &m;
    }
  }
  return *best;
}

int TScreen::Width() { return MonitorFromRect({0, 0, 1, 1}).Bounds.Width(); }
int TScreen::Height() { return MonitorFromRect({0, 0, 1, 1}).Bounds.Height(); }
TRect TScreen::WorkAreaRect() { return MonitorFromRect({0, 0, 1, 1}).WorkArea; }
TPoint TScreen::CursorPos() { return Application ? Application->Host()->CursorPos() : TPoint{}; }

// ---- TApplication --------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TApplication, TComponent, (void)b)

TApplication::TApplication(std::unique_ptr<IHost> host) : TComponent(nullptr), FHost(std::move(host)) {
  if (!FHost) FHost = CreateDefaultHost();
  SetMainThread();
  RestartSynchronize();
  Application = this;
  Screen = new TScreen(nullptr);
  HintWindowClass = &THintWindow::StaticClass();
  RegisterFrameworkClasses();
  IHost* h = FHost.get();
  SetSynchronizeWakeHandler([h] { h->Wake(); });
  if (const char* p = std::getenv("MIXER_TREE_DUMP"); p && *p) FDumpPath = p;
}

TApplication::~TApplication() {
  FShuttingDown = true;
  FAccessibility.reset();
  FGLib.reset();
  // Workers blocked in a hand-off are released first; none of their work runs any more.
  ShutdownSynchronize();
  TThread::WaitForAll(3000);
  ClosePopups();
  if (FHintWindow) TComponent::Free(FHintWindow);
  FHintWindow = nullptr;
  FPosted.clear();
  while (ComponentCount() > 0) TComponent::Free(Components(ComponentCount() - 1));
  while (Screen && Screen->FormCount() > 0) TComponent::Free(Screen->Forms(Screen->FormCount() - 1));
  SetSynchronizeWakeHandler(nullptr);
  delete Screen;
  Screen = nullptr;
  FTimers.clear();
  Application = nullptr;
  FHost.reset();
}

std::int64_t TApplication::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart).count();
}

void TApplication::UseGLibMainContext() {
  if (!FGLib) FGLib = std::make_unique<TGLibPump>(FHost.get());
}

void TApplication::Run() {
  if (FMainForm && !FMainForm->Visible()) FMainForm->Show();
  while (!FTerminated) HandleMessage(-1);
  // Let workers see the end: their hand-offs are refused from here on.
  ShutdownSynchronize();
  TThread::WaitForAll(3000);
}

void TApplication::Terminate() {
  FTerminated = true;
  FHost->Wake();
}

void TApplication::PostCall(std::function<void()> fn) {
  FPosted.push_back(std::move(fn));
  FHost->Wake();
}

void TApplication::ProcessMessages() { HandleMessage(0); }

void TApplication::RunFor(int ms) {
  std::int64_t until = Now() + ms;
  for (;;) {
    std::int64_t left = until - Now();
    if (left <= 0) break;
    HandleMessage(static_cast<int>(left));
  }
  ProcessMessages();
}

int TApplication::NextTimeout() const {
  if (!FPosted.empty() || SynchronizePending()) return 0;
  std::int64_t now = Now(), best = -1;
  auto consider = [&](std::int64_t due) {
    if (due < 0) return;
    std::int64_t d = std::max<std::int64_t>(0, due - now);
    if (best < 0 || d < best) best = d;
  };
  for (auto* t : FTimers) consider(t->Due());
  consider(FHintDue);
  consider(FHintHideDue);
  consider(FDumpDue);
  if (FGLib && FGLib->TimeoutMs() >= 0) consider(now + FGLib->TimeoutMs());
  if (FramePending()) consider(FNextFrame);
  return static_cast<int>(best);
}

bool TApplication::FramePending() const {
  if (FPendingMove) return true;
  for (auto* r : FRoots)
    if (r->FRoot && r->FRoot->NeedsCompose()) return true;
  return false;
}

void TApplication::HandleMessage(int timeoutMs) {
  int next = NextTimeout();
  int t = timeoutMs < 0 ? next : (next < 0 ? timeoutMs : std::min(timeoutMs, next));
  THostEvent ev;
  bool any = false;
  // What an event handler throws is reported, and the loop goes on (like the classic framework).
  auto guarded = [this](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  };
  const int frame = FHost->FrameInterval();
  // A pointer move waits for the next frame, replaced by a later one; any other event takes the
  // waiting move first, so that a press or a key comes where the pointer was.
  auto takeWaitingMove = [&] {
    if (!FPendingMove) return;
    const THostEvent move = *std::exchange(FPendingMove, std::nullopt);
    guarded([&] { Dispatch(move); });
  };
  auto take = [&](const THostEvent& e) {
    if (frame > 0 && e.Type == THostEventType::MouseMove && (!FPendingMove || FPendingMove->Window == e.Window)) {
      FPendingMove = e;
      return;
    }
    takeWaitingMove();
    guarded([&] { Dispatch(e); });
  };
  if (FHost->WaitEvent(ev, t)) {
    any = true;
    take(ev);
    for (int n = 0; n < 256 && FHost->WaitEvent(ev, 0); ++n) take(ev);
  }
  const bool frameDue = frame <= 0 || Now() >= FNextFrame;
  if (frameDue) takeWaitingMove();
  guarded([&] {  // a queued hand-off's exception is the loop's to report
    if (CheckSynchronize()) any = true;
  });
  while (!FPosted.empty()) {
    auto fn = std::move(FPosted.front());
    FPosted.pop_front();
    guarded(fn);
    any = true;
  }
  guarded([this] { RunTimers(); });
  if (FGLib) guarded([this] { FGLib->Iterate(); });
  CheckHint();
  if (frameDue && ComposeAll()) {
    any = true;
    if (frame > 0) FNextFrame = Now() + frame;
  }
  if (!FDumpPath.empty()) {
    if (any && FDumpDue < 0) FDumpDue = std::max(Now(), FDumpLastTime + 100);
    DoDump(false);
  }
}

void TApplication::HandleException(const std::exception& E) {
  if (OnException) {
    OnException(this, E);
    return;
  }
  std::fprintf(stderr, "%s\n", E.what());
  ShowMessageBox(E.what());
}

void TApplication::RunTimers() {
  std::int64_t now = Now();
  std::vector<TTimer*> due;
  for (auto* t : FTimers)
    if (t->Due() <= now) due.push_back(t);
  for (auto* t : due)
    if (std::find(FTimers.begin(), FTimers.end(), t) != FTimers.end()) t->Fire(now);
}

void TApplication::AddTimer(TTimer* t) {
  if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end()) FTimers.push_back(t);
}

void TApplication::RemoveTimer(TTimer* t) { FTimers.erase(std::remove(FTimers.begin(), FTimers.end(), t), FTimers.end()); }

bool TApplication::ComposeAll() {
  bool any = false;
  for (auto* r : std::vector<TWinControl*>(FRoots))
    if (r->FRoot && r->FRoot->NeedsCompose()) {
      r->FRoot->Compose();
      any = true;
    }
  return any;
}

void TApplication::DoDump(bool force) {
  if (FDumpPath.empty()) return;
  if (!force && (FDumpDue < 0 || Now() < FDumpDue)) return;
  FDumpDue = -1;
  FDumpLastTime = Now();
  std::string json = DumpControlTrees();
  if (json == FDumpLast) return;
  if (sys::WriteFileAtomically(FDumpPath, json)) FDumpLast = std::move(json);
}

void TApplication::DrawOwnWindows(cairo_t* cr, const TRect& area, const TWinControl* except) const {
  for (TWinControl* w : FRoots) {
    if (w == except || !w->FRoot || !w->FRoot->Shown || w->FRoot->Back.Width() == 0) continue;
    cairo_surface_t* b = w->FRoot->Back.Surface();
    cairo_surface_flush(b);
    cairo_set_source_surface(cr, b, w->Left() - area.Left, w->Top() - area.Top);
    cairo_paint(cr);
  }
}

void TApplication::RegisterRoot(TWinControl* w) {
  if (std::find(FRoots.begin(), FRoots.end(), w) == FRoots.end()) FRoots.push_back(w);
}

void TApplication::UnregisterRoot(TWinControl* w) {
  FRoots.erase(std::remove(FRoots.begin(), FRoots.end(), w), FRoots.end());
  RemovePopup(w);
}

TWinControl* TApplication::RootForHostId(std::uint32_t id) const {
  for (auto* r : FRoots)
    if (r->FRoot && r->FRoot->HostId == id) return r;
  return nullptr;
}

void TApplication::AddPopup(TWinControl* w, std::function<void()> Dismiss) {
  if (std::find(FPopups.begin(), FPopups.end(), w) == FPopups.end()) FPopups.push_back(w);
  if (Dismiss) FPopupDismiss[w] = std::move(Dismiss);
}

void TApplication::FocusPopup(TWinControl* w) {
  auto it = std::find(FPopups.begin(), FPopups.end(), w);
  if (it == FPopups.end() || it + 1 == FPopups.end()) return;
  TWinControl* was = FPopups.back();
  FPopups.erase(it);
  FPopups.push_back(w);
  if (auto* f = form_of(was); f && f->OnDeactivate) f->OnDeactivate(f);
  if (auto* f = form_of(w); f && f->OnActivate) f->OnActivate(f);
}

void TApplication::RemovePopup(TWinControl* w) {
  FPopups.erase(std::remove(FPopups.begin(), FPopups.end(), w), FPopups.end());
  FPopupDismiss.erase(w);
}

void TApplication::ClosePopups() {
  // Newest first; dismissing one may close others (a menu closes its whole chain).
  while (!FPopups.empty()) {
    TWinControl* p = FPopups.back();
    auto it = FPopupDismiss.find(p);
    std::function<void()> dismiss = it == FPopupDismiss.end() ? nullptr : it->second;
    if (dismiss) dismiss();
    else if (auto* m = dynamic_cast<TSystemMenuWindow*>(p)) m->CloseMenu();
    RemovePopup(p);  // whatever its dismissal did
  }
}

void TApplication::PushModal(TCustomForm* f) { FModal.push_back(f); }
void TApplication::PopModal(TCustomForm* f) { FModal.erase(std::remove(FModal.begin(), FModal.end(), f), FModal.end()); }

void TApplication::SetCaptureControl(TControl* c) {
  if (c == FCaptureControl) return;
  FCaptureControl = c;
  FHost->CaptureMouse(c != nullptr);
}

namespace {
bool IsAncestorOrSelf(const TControl* anc, const TControl* c) {
  for (; c; c = c->Parent())
    if (c == anc) return true;
  return false;
}
}  // namespace

void TApplication::ControlDestroying(TControl* c) { ControlRemoved(c); }

void TApplication::ControlRemoved(TControl* c) {
  if (IsAncestorOrSelf(c, FCaptureControl)) SetCaptureControl(nullptr);
  if (IsAncestorOrSelf(c, FMouseControl)) FMouseControl = nullptr;
  if (IsAncestorOrSelf(c, FHintControl)) CancelHint();
  if (Screen)
    for (auto* f : Screen->FForms)
      if (f != c && IsAncestorOrSelf(c, f->FActiveControl)) f->FActiveControl = nullptr;
}

void TApplication::ControlHidden(TControl* c) {
  if (IsAncestorOrSelf(c, FCaptureControl)) SetCaptureControl(nullptr);
  if (IsAncestorOrSelf(c, FHintControl)) CancelHint();
  if (Screen)
    for (auto* f : Screen->FForms)
      if (f != c && IsAncestorOrSelf(c, f->FActiveControl)) f->FocusControl(nullptr);
}

void TApplication::UpdateMouseControl(TControl* c) {
  if (c == FMouseControl) return;
  TControl* old = FMouseControl;
  FMouseControl = c;
  if (old) old->Perform(CM_MOUSELEAVE);
  if (c && FMouseControl == c) c->Perform(CM_MOUSEENTER);
}

void TApplication::CancelHint() {
  FHintControl = nullptr;
  FHintDue = -1;
  FHintHideDue = -1;
  if (FHintWindow) FHintWindow->ReleaseHandle();
}

namespace {
bool EffectiveShowHint(const TControl* c) {
  while (c) {
    if (!c->ParentShowHint() || !c->Parent()) return c->ShowHint();
    c = c->Parent();
  }
  return false;
}
}  // namespace

void TApplication::ActivateHintAt(TControl* c, TPoint cursor) {
  THintInfo info;
  info.HintControl = c;
  info.HintPos = {cursor.X, cursor.Y + 20};
  info.HintStr = c->Hint();
  info.HideTimeout = HintHidePause;
  info.CursorPos = c->ScreenToClient(cursor);
  TPoint o = c->ChildOrigin();
  info.CursorPos = {info.CursorPos.X + o.X, info.CursorPos.Y + o.Y};
  if (c->Perform(CM_HINTSHOW, 0, reinterpret_cast<std::intptr_t>(&info)) != 0 || info.HintStr.empty()) return;
  if (!FHintWindow || &FHintWindow->ClassType() != HintWindowClass) {
    if (FHintWindow) TComponent::Free(FHintWindow);
    FHintWindow = nullptr;
    const TClassInfo* cls = HintWindowClass ? HintWindowClass : &THintWindow::StaticClass();
    TComponent* w = cls->GetFactory() ? cls->GetFactory()(nullptr) : nullptr;
    FHintWindow = dynamic_cast<THintWindow*>(w);
    if (!FHintWindow) {
      delete w;
      FHintWindow = new THintWindow(nullptr);
    }
  }
  FHintWindow->ScaleToDesktop();
  TRect r = FHintWindow->CalcHintRect(400, info.HintStr);
  FHintWindow->ActivateHint(r.Offset(info.HintPos.X, info.HintPos.Y), info.HintStr);
  FHintHideDue = info.HideTimeout > 0 ? Now() + info.HideTimeout : -1;
}

void TApplication::CheckHint() {
  std::int64_t now = Now();
  if (FHintHideDue >= 0 && now >= FHintHideDue) {
    FHintHideDue = -1;
    if (FHintWindow) FHintWindow->ReleaseHandle();
  }
  if (FHintDue >= 0 && now >= FHintDue && !FHost->PlacesPopups()) FHintDue = -1;  // no hints it cannot place
  if (FHintDue >= 0 && now >= FHintDue) {
    FHintDue = -1;
    TControl* c = FHintControl;
    if (c && ShowHint && c->Showing() && EffectiveShowHint(c)) ActivateHintAt(c, FHost->CursorPos());
  }
}

void TApplication::Dispatch(const THostEvent& ev) {
  TWinControl* root = ev.Window ? RootForHostId(ev.Window) : nullptr;
  auto* form = dynamic_cast<TCustomForm*>(root);
  switch (ev.Type) {
    case THostEventType::Quit:
      Terminate();
      break;
    case THostEventType::CloseRequest:
      if (form) form->Close();
      break;
    case THostEventType::Moved:
      if (root && (root->Left() != ev.X || root->Top() != ev.Y)) {
        root->FLeft = ev.X;
        root->FTop = ev.Y;
        root->Perform(WM_MOVE, 0, MakeMousePos(ev.X, ev.Y));
      }
      break;
    case THostEventType::Resized:
      if (root) {
        const int shadow = root->FRoot->ShadowSize;  // the native window holds the shadow too
        const int w = ev.X - shadow, h = ev.Y - shadow;
        if (root->Width() != w || root->Height() != h) {
          root->SetBoundsInternal(root->Left(), root->Top(), w, h);
          root->FRoot->InvalidateAll();
        } else {
          root->FRoot->PresentAgain();  // the size we asked for: the host has a new surface for it
        }
      }
      break;
    case THostEventType::ScaleChanged:
      if (Screen)
        for (TCustomForm* f : std::vector<TCustomForm*>(Screen->FForms))
          if (f->FFollowsScale) f->ScaleToDesktop();
      break;
    case THostEventType::Exposed:
      if (root) root->FRoot->PresentAgain(ev.Area);
      break;
    case THostEventType::FocusGained:
      if (form && !form->PopupWindow()) form->SetActive(true);
      break;
    case THostEventType::FocusLost:
      if (form && !form->PopupWindow()) form->SetActive(false);
      break;
    case THostEventType::MouseLeaveWindow:
      if (root && FMouseControl && FMouseControl->Root() == root->FRoot.get() && !FCaptureControl) {
        UpdateMouseControl(nullptr);
        CancelHint();
      }
      break;
    case THostEventType::MouseDown:
    case THostEventType::MouseUp:
    case THostEventType::MouseMove:
    case THostEventType::MouseWheel:
      if (root) DispatchMouse(root, ev);
      break;
    case THostEventType::KeyDown:
    case THostEventType::KeyUp:
    case THostEventType::Text:
      DispatchKey(ev);
      break;
    default:
      break;
  }
}

void TApplication::DispatchMouse(TWinControl* root, const THostEvent& ev) {
  // Hints are not there for the mouse. The display server may still give one the pointer's events
  // (a slider's position hint follows its thumb, under the pointer mid-drag): they belong to the
  // control that holds the capture, placed by where the pointer is now (the hint has moved since),
  // and to nobody else; a hint never becomes the control under the mouse.
  if (dynamic_cast<THintWindow*>(root)) {
    TControl* c = FCaptureControl;
    if (!c || (ev.Type != THostEventType::MouseMove && ev.Type != THostEventType::MouseUp)) return;
    const TPoint at = c->ScreenToClient(FHost->CursorPos()), o = c->ChildOrigin();
    const std::intptr_t pos = MakeMousePos(at.X + o.X, at.Y + o.Y);
    c->Perform(WM_MOUSEMOVE, static_cast<std::intptr_t>(ev.Shift), pos);  // a release ends where it is
    if (ev.Type == THostEventType::MouseUp && ev.Button == TMouseButton::mbLeft) {
      c->Perform(WM_LBUTTONUP, static_cast<std::intptr_t>(ev.Shift), pos);
      if (FCaptureControl == c) SetCaptureControl(nullptr);
    }
    return;
  }
  bool isPopup = std::find(FPopups.begin(), FPopups.end(), root) != FPopups.end();
  if (ev.Type == THostEventType::MouseDown) {
    CancelHint();
    if (!FPopups.empty() && !isPopup) {
      ClosePopups();
      return;  // the press that dismisses a menu goes nowhere else
    }
    if (!FModal.empty() && root != FModal.back() && !isPopup) return;
  }
  TPoint p{ev.X, ev.Y};
  TControl* hit = root;
  TPoint co = root->ChildOrigin();
  if (p.Y >= co.Y && p.X >= co.X)
    if (TControl* c = root->ControlAtPos({p.X - co.X, p.Y - co.Y}, false, true, true)) hit = c;
  UpdateMouseControl(hit);
  TControl* target = FCaptureControl ? FCaptureControl : hit;
  TRect wr = target->WindowRect(false);
  TWinControl* targetRoot = target->Root() ? target->Root()->Control : root;
  // Coordinates relative to the target, also when the capture lies in another window.
  int dx = targetRoot == root ? 0 : root->Left() - targetRoot->Left();
  int dy = targetRoot == root ? 0 : root->Top() - targetRoot->Top();
  int lx = p.X + dx - wr.Left, ly = p.Y + dy - wr.Top;
  TShiftState shift = ev.Shift;
  switch (ev.Type) {
    case THostEventType::MouseMove: {
      TPoint cur = FHost->CursorPos();
      if (hit != FHintControl) {
        if (FHintWindow) FHintWindow->ReleaseHandle();
        FHintHideDue = -1;
        FHintControl = hit;
        FHintDue = Now() + HintPause;
      } else if (cur != FLastCursor && FHintDue >= 0) {
        FHintDue = Now() + HintPause;  // the pointer must rest
      }
      FLastCursor = cur;
      FHost->SetCursorShape(target->Cursor());
      target->Perform(WM_MOUSEMOVE, static_cast<std::intptr_t>(shift), MakeMousePos(lx, ly));
      break;
    }
    case THostEventType::MouseDown: {
      FHintDue = -1;
      bool dbl = ev.Clicks >= 2 && (target->ControlStyle() & csDoubleClicks);
      std::uint32_t msg = ev.Button == TMouseButton::mbLeft    ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN)
                          : ev.Button == TMouseButton::mbRight ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                                                               : (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN);
      if (form_of(root) && !form_of(root)->PopupWindow()) form_of(root)->SetActive(true);
      target->Perform(msg, static_cast<std::intptr_t>(shift), MakeMousePos(lx, ly));
      break;
    }
    case THostEventType::MouseUp: {
      std::uint32_t msg = ev.Button == TMouseButton::mbLeft    ? WM_LBUTTONUP
                          : ev.Button == TMouseButton::mbRight ? WM_RBUTTONUP
                                                               : WM_MBUTTONUP;
      target->Perform(msg, static_cast<std::intptr_t>(shift), MakeMousePos(lx, ly));
      if (FCaptureControl == target && ev.Button == TMouseButton::mbLeft) SetCaptureControl(nullptr);
      break;
    }
    case THostEventType::MouseWheel: {
      TPoint screen = FHost->CursorPos();
      for (TControl* c = hit; c; c = c->Parent())
        if (c->DoMouseWheel(shift, ev.WheelDelta, screen)) break;
      break;
    }
    default:
      break;
  }
}

TCustomForm* TApplication::form_of(TWinControl* root) { return dynamic_cast<TCustomForm*>(root); }

void TApplication::DispatchKey(const THostEvent& ev) {
  if (!FPopups.empty()) {
    TWinControl* p = FPopups.back();
    if (ev.Type == THostEventType::KeyDown) p->Perform(WM_KEYDOWN, ev.Key, static_cast<std::intptr_t>(ev.Shift));
    return;
  }
  TCustomForm* form = !FModal.empty() ? FModal.back() : (Screen ? Screen->ActiveForm() : nullptr);
  if (!form || !form->Showing()) return;
  TWinControl* target = form->ActiveControl() ? form->ActiveControl() : form;
  switch (ev.Type) {
    case THostEventType::KeyDown: {
      CancelHint();
      if (ev.Key == VK_SPACE && (ev.Shift & ssAlt)) {
        form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 0);
        return;
      }
      if (ev.Key == VK_F4 && (ev.Shift & ssAlt)) {
        form->Perform(WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
      if (target->Perform(CN_KEYDOWN, ev.Key, static_cast<std::intptr_t>(ev.Shift)) != 0) return;
      TWeakRef<TWinControl> t(target);
      target->Perform(WM_KEYDOWN, ev.Key, static_cast<std::intptr_t>(ev.Shift));
      // Keys that produce no text input still produce their character.
      char32_t ch = ev.Key == VK_RETURN ? U'\r' : ev.Key == VK_ESCAPE ? U'\x1b' : ev.Key == VK_BACK ? U'\b' : 0;
      if (ch && t) t->Perform(WM_CHAR, static_cast<std::intptr_t>(ch), 0);
      break;
    }
    case THostEventType::KeyUp:
      target->Perform(WM_KEYUP, ev.Key, static_cast<std::intptr_t>(ev.Shift));
      break;
    case THostEventType::Text: {
      const std::string& s = ev.Text;
      for (size_t i = 0; i < s.size();)
        target->Perform(WM_CHAR, static_cast<std::intptr_t>(sys::NextUtf8(s, i)), 0);
      break;
    }
    default:
      break;
  }
}

// ---- message box -------------------------------------------------------------------------

namespace {
TMessageBoxHandler& MessageBoxHandler() {
  static TMessageBoxHandler h;
  return h;
}
}  // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  TMessageBoxHandler old = std::move(MessageBoxHandler());
  MessageBoxHandler() = std::move(handler);
  return old;
}

int ShowMessageBox(const std::string& text, const std::string& caption) {
  if (MessageBoxHandler()) return MessageBoxHandler()(text, caption);
  if (!Application || !IsMainThread()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return mrOk;
  }
  auto* f = TCustomForm::CreateNew<TForm>(nullptr);
  f->SetText(caption.empty() ? Application->Title : caption);
  f->SetBorderStyle(TBorderStyle::bsDialog);
  f->SetBorderIcons(biSystemMenu);
  f->SetPosition(TPosition::poMainFormCenter);
  auto* label = new TLabel(f);
  label->SetParent(f);
  label->SetFont(f->Font());
  label->SetText(text);
  // A long text (a path, a reason) wraps rather than making the box wider than the screen.
  constexpr int kMaxTextWidth = 520;
  if (label->Width() > kMaxTextWidth) {
    label->SetWidth(kMaxTextWidth);
    label->SetWordWrap(true);
  }
  label->SetLeft(24);
  label->SetTop(24);
  auto* ok = new TButton(f);
  ok->SetParent(f);
  ok->SetText("OK");
  ok->SetModalResult(mrOk);
  int w = std::max(280, label->Width() + 48);
  f->SetClientWidth(w);
  f->SetClientHeight(label->Height() + 96);
  ok->SetBounds(w - 24 - 88, label->Height() + 48, 88, 28);
  f->ScaleToDesktop();
  f->FocusControl(ok);
  TModalResult r = f->ShowModal();
  TComponent::Free(f);
  return r == mrNone ? mrCancel : r;
}

void RegisterFrameworkClasses() {
  for (const TClassInfo* c : {&TComponent::StaticClass(), &TControl::StaticClass(), &TWinControl::StaticClass(),
                              &TCustomControl::StaticClass(), &TGraphicControl::StaticClass(), &TForm::StaticClass(),
                              &TLabel::StaticClass(), &TButton::StaticClass(), &TPanel::StaticClass(),
                              &TTimer::StaticClass()})
    RegisterClass(*c);
}

UI_IMPLEMENT_CLASS(TTitleBarPanel, TCustomControl, (void)b)

TTitleBarPanel::TTitleBarPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetVisible(false);
  SetBounds(0, 0, 200, 32);
}

}  // namespace ui
