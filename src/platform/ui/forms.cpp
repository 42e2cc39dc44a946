/*
 * Implements a top-level form that draws its own caption strip at the top of its window and treats
 * the rest as client area. A root object, made in the constructor, holds the native window's id
 * once there is one. Setters store their value first and pass it to the host when that id exists,
 * and showing the form sends bounds, limits and opacity again. Mouse and system messages enter
 * through WndProc, which keeps those for the caption and leaves the others to the base class. Work
 * that might free the form or disturb a running handler is posted to the application with a weak
 * reference, so it runs later and does nothing harmful to a form already gone.
 */
#include "platform/ui/forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/core/thread.h"
#include "platform/sys/files.h"
#include "platform/sys/utf8.h"
#include "platform/ui/application.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/formreader.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/window.h"

namespace ui {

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

// The client height must be read before the flag changes, because it depends on whether the bar
// takes space. A form 480 high with a 32-pixel bar has a client height of 448; with the bar off,
// keeping 448 makes the form itself 448 high.
void TTitleBar::SetEnabled(bool v) {
  if (v == FEnabled) return;
  int ch = FForm->ClientHeight();
  FEnabled = v;
  FForm->SetClientHeight(ch);  // the client area keeps its size
  FForm->Realign();
  Changed();
}

// A negative height is ignored, not clamped. As in SetEnabled, the client height is taken before
// the change and put back after it, so the form grows or shrinks by the difference.
void TTitleBar::SetHeight(int v) {
  if (v == FHeight || v < 0) return;
  int ch = FForm->ClientHeight();
  FHeight = v;
  FForm->SetClientHeight(ch);
  FForm->Realign();
  Changed();
}

// The choice of control also matters to the form: when it is a TTitleBarPanel, CloseButtonRect
// reports a close button even if the system buttons are off.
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
  // The native window is not made here. The kind can still be switched by SetPopupWindow until the
  // root gets a host id.
  FRoot = std::make_unique<TRootWindow>(this, TNativeKind::Normal);
  FVisible = false;
  FParentColor = false;
  FParentFont = false;
  FColor = gfx::clBtnFace;
  FFont->SetName("Segoe UI");
  FFont->SetHeight(-12);
  FParentFont = false;
  // The fields are written directly, so SetBounds and its messages do not run while the form is
  // still being built.
  FLeft = 0, FTop = 0, FWidth = 640, FHeight = 480;
  // The screen's list holds plain pointers; the destructor takes this one out again.
  if (Screen) Screen->FForms.push_back(this);
}

// OnDestroy runs first, while the form is still whole. Its exceptions are swallowed because one
// escaping a destructor would end the program.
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
  // The root goes last in the body, yet before the other members and the base classes are torn
  // down.
  FRoot.reset();
}

// Second stage of building, run once the constructors are done. The layout is read before scaling,
// and OnCreate comes last, so its handler sees final sizes. A class with no layout is accepted, as
// the reader's result is not tested. If a step throws, the form is freed here and the error passed
// on, so the caller must neither use nor free it.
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

// Marks the form as following the scale even when the numbers already match. Calling it again at
// the same scale changes nothing else, since ChangeScale leaves FPixelsPerInch at the new value.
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

// The native window has to exist first: GiveWindowIcon does nothing without a host id, so an icon
// set earlier is delivered here.
void TCustomForm::CreateWnd() {
  FRoot->EnsureNative(Text());
  GiveWindowIcon();
  TCustomControl::CreateWnd();
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

// The result points into the form's own table and holds only as long as that entry does; null
// means no handler of that name.
const std::any* TCustomForm::FindHandler(std::string_view name) const {
  auto it = FHandlers.find(name);
  return it == FHandlers.end() ? nullptr : &it->second;
}

// Zero stands for "no bar" throughout the form: painting, hit testing, the drag area and the
// accessible items all test for it.
int TCustomForm::TitleBarHeight() const {
  if (FBorderStyle == TBorderStyle::bsNone || !FTitleBar->Enabled()) return 0;
  return FTitleBar->Height();
}

// The height stops at 0 when the bar is taller than the form. A 640 by 480 form with a 32-pixel
// bar gives 640 by 448.
TRect TCustomForm::ClientRect() const { return {0, 0, FWidth, std::max(0, FHeight - TitleBarHeight())}; }

// Painting, hit testing, the drag area and accessibility share this rectangle, so they agree on
// where the button is. It is empty when there is no bar or no buttons. For a form 640 wide where
// Scaled(46) is 46, it runs from 594 to 640 over the bar's full height.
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
  // The host gets the bounds as stored by the base call, not as asked for. The drag area depends
  // on the width, so it is renewed too.
  if (FRoot && FRoot->HostId && Application) {
    Application->Host()->SetBounds(FRoot->HostId, BoundsRect());
    UpdateDragArea();
  }
  if (FRoot) FRoot->InvalidateAll();
  // WM_MOVE is sent when the position really changed; a pure resize does not cause it.
  if (ol != FLeft || ot != FTop) Perform(WM_MOVE, 0, MakeMousePos(FLeft, FTop));
}

// Tells the host which strip moves the window. The close button and the icon's square are cut out,
// because clicks there must reach WndProc. Without a bar the strip is empty, which also replaces
// an earlier one. Popups get no drag area.
void TCustomForm::UpdateDragArea() {
  if (!FRoot || !FRoot->HostId || !Application || FPopupWindow) return;
  const int tb = TitleBarHeight();
  std::vector<TRect> except{CloseButtonRect()};
  if (FTitleBar->ShowIcon()) except.push_back({0, 0, tb, tb});
  Application->Host()->SetDragArea(FRoot->HostId, {0, 0, tb > 0 ? FWidth : 0, tb}, except);
}

// A title set before the native window exists is not lost: CreateWnd passes the text when it makes
// the window.
void TCustomForm::SetText(const std::string& v) {
  TCustomControl::SetText(v);
  if (FRoot && FRoot->HostId && Application) Application->Host()->SetTitle(FRoot->HostId, v);
}

void TCustomForm::SetBorderStyle(TBorderStyle v) {
  if (v == FBorderStyle) return;
  // Switching to or from bsNone removes or adds the bar, so the client height is saved first and
  // restored after. While a layout is being read the outer height is left as it is.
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
  // Maximizing is done by giving the form the work area of the monitor it is on, not by a host
  // command.
  if (v == TWindowState::wsMaximized && Screen) SetBoundsRect(Screen->MonitorFromRect(BoundsRect()).WorkArea);
}

void TCustomForm::SetAlphaBlend(bool v) {
  if (v == FAlphaBlend) return;
  FAlphaBlend = v;
  ApplyOpacity();
}

void TCustomForm::SetAlphaBlendValue(int v) {
  // Clamping comes before the comparison, so asking for 300 when the value is already 255 changes
  // nothing.
  v = std::clamp(v, 0, 255);
  if (v == FAlphaBlendValue) return;
  FAlphaBlendValue = v;
  ApplyOpacity();
}

// The blend value is kept while blending is off, and the window is then fully opaque. With
// blending on, 128 becomes 128 / 255, about 0.5. The root remembers the result for a native window
// made later.
void TCustomForm::ApplyOpacity() {
  if (!FRoot) return;
  FRoot->Opacity = FAlphaBlend ? FAlphaBlendValue / 255.0 : 1.0;
  if (FRoot->HostId && Application) Application->Host()->SetOpacity(FRoot->HostId, FRoot->Opacity);
}

namespace {
// A colour as an opaque pixel of the window's image (ARGB).
std::uint32_t OpaquePixel(TColor c) {
  // Red and blue change places: the colour holds red in its lowest byte, the pixel holds blue
  // there. 0x112233 becomes 0xFF332211.
  const TColor rgb = gfx::ColorToRGB(c);
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
}  // namespace

void TCustomForm::SetPopupWindow(bool v) {
  if (FRoot->HostId) return;  // the kind of a native window is chosen when it is made
  FPopupWindow = v;
  FRoot->Kind = v ? TNativeKind::Popup : TNativeKind::Normal;
}

// There is deliberately no early return for an unchanged value: SetTransparentColorValue calls
// this with the same flag to have the key pixel worked out again.
void TCustomForm::SetTransparentColor(bool v) {
  FTransparentColor = v;
  // Zero can mean "no key" because OpaquePixel sets the top byte, so a real key is not zero.
  FRoot->KeyPixel = v ? OpaquePixel(FTransparentColorValue) : 0;
  Invalidate();
}

void TCustomForm::SetTransparentColorValue(TColor v) {
  FTransparentColorValue = v;
  SetTransparentColor(FTransparentColor);
}

// The origin is stored with the picture so that the root can match it to the window, and so that
// SetVisible can tell which part of the screen it covers.
void TCustomForm::TakeBackdrop(const TRect& area) {
  FRoot->KeyBackdrop.SetPixelFormat(gfx::TPixelFormat::pf32bit);
  FRoot->KeyOrigin = {area.Left, area.Top};
  CaptureScreenInto(FRoot->KeyBackdrop, area);  // none where it cannot be read: the fallback colour
  FRoot->KeyFallback = OpaquePixel(FColor);
  FRoot->InvalidateAll();
}

void TCustomForm::SetVisible(bool v) {
  // During loading the wish is only recorded; no window is made or shown.
  if (HasState(csReading) || HasState(csLoading)) {
    FVisible = v;
    return;
  }
  // Both must match. A form loaded as visible has FVisible set but nothing on the screen yet, and
  // a later call with true must still show it.
  if (v == FVisible && v == FRoot->Shown) return;
  if (v && FPopupWindow) {
    HandleNeeded();
    // Told before the window appears (it may still place and size itself).
    FVisible = true;
    DoShow();
    // The OnShow handler may have hidden the popup again; going on would show it against that
    // wish.
    if (!FVisible) return;
    // The screen must be captured before the popup appears, or the popup would be in its own
    // backdrop. A capture that already covers the popup is kept: one from 0,0 to 300,200 serves a
    // popup from 10,10 to 210,110.
    if (FTransparentColor) {
      const TRect had{FRoot->KeyOrigin.X, FRoot->KeyOrigin.Y, FRoot->KeyOrigin.X + FRoot->KeyBackdrop.Width(),
                      FRoot->KeyOrigin.Y + FRoot->KeyBackdrop.Height()};
      if (had.Intersect(BoundsRect()) != BoundsRect()) TakeBackdrop(BoundsRect());
    }
    IHost* host = Application->Host();
    // Sent after OnShow, so a place or size chosen in the handler is the one used.
    host->SetBounds(FRoot->HostId, BoundsRect());
    ApplyOpacity();
    FRoot->Shown = true;
    FRoot->InvalidateAll();
    host->ShowWindow(FRoot->HostId, true, false);
    // The application keeps the callback, so it holds a weak reference and does nothing once the
    // form is gone.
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
    // This has to be asked before RemovePopup takes the form off the application's list. The popup
    // path does not go through SetActive, so OnDeactivate is called from here.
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
    // Placement happens on the first show only, so a form the user has moved reappears where it
    // was left. Values other than poDesigned centre the form, in the work area or over a visible
    // main form. In a 1920 by 1040 area at 0,0 a 640 by 480 form lands at 640,280.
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
    // Bounds, limits and opacity go to the host before the window is shown, so it does not first
    // appear with old ones.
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
    // OnShow has run before the form becomes active. On hiding the order is reversed: deactivation
    // first, then OnHide.
    SetActive(true);
    // Focus is given after activation so that FocusControl finds an active form and reports the
    // gain to accessibility. A form that already has a focused control keeps it.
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
  // Equal or non-positive factors are refused, which also rules out dividing by zero.
  if (M == D || D <= 0 || M <= 0) return;
  FTitleBar->ScaleHeight(M, D);
  TCustomControl::ChangeScale(M, D, isDpiChange);
  // Multiplied before dividing, in 64 bits, so the product cannot overflow and precision is kept:
  // 96 * 144 / 96 gives 144. When D is the current value the result is exactly M.
  FPixelsPerInch = static_cast<int>(static_cast<long long>(FPixelsPerInch) * M / D);
}

namespace {
// The title bar the form draws, and its close button in it.
class TTitleBarItems final : public IAccessibleItems {
 public:
  // The plain pointer is enough because the form owns this object.
  explicit TTitleBarItems(TCustomForm* f) : F(f) {}
  // The count fixes the meaning of the indexes used below: 0 is the bar, 1 the close button, which
  // exists only along with the bar.
  int AccessibleItemCount() const override {
    if (F->TitleBarHeight() <= 0) return 0;
    return F->CloseButtonRect().Width() > 0 ? 2 : 1;
  }
  TAccItem AccessibleItem(int i) const override {
    const TAccStates shown = asEnabled | asVisible | (F->Showing() ? TAccStates(asShowing) : 0);
    if (i == 0) return {-1, TAccRole::TitleBar, F->Caption(), "", shown, {0, 0, F->Width(), F->TitleBarHeight()}, false};
    return {0, TAccRole::PushButton, "Close", "Alt+F4", shown, F->CloseButtonRect(), true};
  }
  bool DoAccessibleItemAction(int i) override {
    if (i != 1) return false;
    // Goes the same way as the system command, so OnCloseQuery can still refuse. The true returned
    // below means the action was carried out, not that the form closed.
    F->Perform(WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }

 private:
  TCustomForm* F;
};
}  // namespace

IAccessibleItems* TCustomForm::DefaultAccessibleItems() const {
  auto* self = const_cast<TCustomForm*>(this);
  // Made on first request and then kept, hence the cast in a const method.
  if (!FTitleItems) self->FTitleItems = std::make_unique<TTitleBarItems>(self);
  return FTitleItems.get();
}

TAccStates TCustomForm::AccessibleStates() const {
  TAccStates s = TCustomControl::AccessibleStates();
  if (FActive) s |= asActive;
  if (FModalLoop) s |= asModal;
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

// Starts moving or sizing by the arrow keys. The request is dropped if the host does not place
// windows, if the style cannot be resized, or if the form is not in its normal state. The starting
// bounds are kept for a cancel.
void TCustomForm::BeginKeyTracking(TKeyTracking how) {
  if (how == TKeyTracking::Move && Application && !Application->Host()->PlacesWindows()) return;
  if (how == TKeyTracking::Size && !IsResizableStyle()) return;
  if (FWindowState != TWindowState::wsNormal) return;
  FKeyTracking = how;
  FKeyTrackingFrom = BoundsRect();
}

void TCustomForm::EndKeyTracking(bool keep) {
  if (FKeyTracking == TKeyTracking::None) return;
  // Tracking is switched off before the bounds go back, so code run by that change sees it as
  // finished.
  FKeyTracking = TKeyTracking::None;
  if (!keep) SetBoundsRect(FKeyTrackingFrom);
}

// Returns true when the key was used up, which is the case for every key while tracking lasts.
// Arrows go 10 pixels, or 1 with Ctrl.
bool TCustomForm::TrackKey(std::uint16_t Key, TShiftState Shift) {
  if (FKeyTracking == TKeyTracking::None) return false;
  const int step = (Shift & ssCtrl) ? 1 : 10;
  int dx = 0, dy = 0;
  switch (Key) {
    case VK_LEFT: dx = -step; break;
    case VK_RIGHT: dx = step; break;
    case VK_UP: dy = -step; break;
    case VK_DOWN: dy = step; break;
    case VK_RETURN: EndKeyTracking(true); return true;
    case VK_ESCAPE: EndKeyTracking(false); return true;
    default: return true;  // other keys wait until the move ends
  }
  if (FKeyTracking == TKeyTracking::Move) {
    SetBounds(FLeft + dx, FTop + dy, FWidth, FHeight);
  } else {
    // The size stops at the minimum, and at 1 if none is set. A width of 205 with a minimum of 200
    // goes to 200 on the left arrow, not 195.
    const int w = std::max({FWidth + dx, Constraints()->MinWidth(), 1});
    const int h = std::max({FHeight + dy, Constraints()->MinHeight(), 1});
    SetBounds(FLeft, FTop, w, h);
  }
  return true;
}

void TCustomForm::SetActive(bool v) {
  if (v == FActive) return;
  // Losing activation in the middle of a keyboard move accepts the place reached so far.
  if (!v) EndKeyTracking(true);
  // Set before the other form and the handlers are told, so a repeated call from them with the
  // same value returns at once.
  FActive = v;
  if (v && Screen) {
    // The form active until now is deactivated first. That nested call clears the screen's active
    // form, and the next line then sets it to this one.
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

// Null takes the focus away. A control belonging to another form is ignored.
void TCustomForm::FocusControl(TWinControl* c) {
  if (c == FActiveControl) return;
  if (c && c->ParentForm() != this) return;
  TWinControl* old = FActiveControl;
  // Stored before the old control is told, so its exit handlers already see the new one.
  FActiveControl = c;
  if (old) {
    old->Perform(CM_EXIT);
    old->Perform(WM_KILLFOCUS);
    old->Invalidate();
    AccessibleNotify(old, TAccEvent::StateChanged);
  }
  // An exit handler may have moved the focus elsewhere. Then c is no longer the active control and
  // must not be told that it is.
  if (c && FActiveControl == c) {
    // Works from the nearest parent outwards, so that nested scrolling areas all bring the control
    // into view.
    for (TWinControl* p = c->Parent(); p; p = p->Parent()) p->ScrollInView(c);
    c->Perform(WM_SETFOCUS);
    c->Perform(CM_ENTER);
    c->Invalidate();
    if (Active()) AccessibleNotify(c, TAccEvent::FocusGained);
  }
}

// Moves the focus on when the focused control can no longer keep it. Its place in the tab order is
// noted before it is dropped, and a new control is chosen later from the list as it then stands.
// Quiet clears the pointer without sending the old control its exit messages.
void TCustomForm::FocusLeaving(bool Quiet) {
  if (!FActiveControl) return;
  auto list = TabOrderList();
  const auto at = std::find(list.begin(), list.end(), FActiveControl);
  const int place = at == list.end() ? 0 : static_cast<int>(at - list.begin());
  if (Quiet) FActiveControl = nullptr;
  else FocusControl(nullptr);
  if (!Application) return;
  // Later in the round: a list rebuilt puts its new rows at the old ones' places first.
  TWeakRef<TCustomForm> self(this);
  Application->PostCall([self, place] {
    TCustomForm* f = self.Get();
    // Something else may have taken the focus in the meantime, and that choice stands.
    if (!f || f->FActiveControl || f->HasState(csDestroying)) return;
    auto now = f->TabOrderList();
    const int n = static_cast<int>(now.size());
    auto ok = [&](int i) { return i >= 0 && i < n && now[size_t(i)]->TabStop() && now[size_t(i)]->CanFocus(); };
    // The next one (which took the place of one removed), else the nearest before.
    for (int i = place; i < n; ++i)
      if (ok(i)) return f->FocusControl(now[size_t(i)]);
    // The place may lie beyond a list that has shrunk: with place 5 and 3 controls left, the
    // search backwards starts at index 2.
    for (int i = std::min(place, n) - 1; i >= 0; --i)
      if (ok(i)) return f->FocusControl(now[size_t(i)]);
  });
}

// Lists a container before its contents, level by level in tab order: a panel P holding A and B,
// followed by C, gives P, A, B, C. Nothing is filtered, so callers test TabStop and CanFocus
// themselves.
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
  // With CheckTabStop the whole form is searched, otherwise just the siblings of the current
  // control. Either way a candidate must be a tab stop, as the test below shows.
  if (CheckTabStop || !CurControl || !CurControl->Parent()) list = TabOrderList();
  else list = CurControl->Parent()->TabList();
  auto ok = [&](TWinControl* c) { return c != CurControl && c->TabStop() && c->CanFocus(); };
  int n = static_cast<int>(list.size());
  if (n == 0) return;
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (list[i] == CurControl) start = i;
  // When the current control is not in the list, the first step must land on an end: -1 leads to
  // index 0 going forward, n leads to n - 1 going back.
  if (start < 0) start = GoForward ? -1 : n;
  for (int k = 1; k <= n; ++k) {
    int i = GoForward ? start + k : start - k;
    // The remainder of a negative number is negative in C++, hence the second step: from index 0
    // backwards in a list of 5, -1 becomes 4. The last round returns to the start, which is
    // refused, so with no other candidate the focus stays put.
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
  // A modal form is not hidden here. Setting the result ends the loop in ShowModal, which hides
  // it; OnClose is not called on this path.
  if (FModalLoop) {
    if (CloseQuery()) FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  // Closing the main form ends the application, whichever action other than caNone was chosen.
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
      // Close is often called from the form's own message handling, so the form is released later
      // and not deleted on the spot.
      Release();
      break;
    default:
      break;
  }
}

// The result is cleared before Show, so an OnShow handler can set one and the loop is then not
// entered. Termination of the application also ends the loop, and the result can then still be
// mrNone.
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

// Hides now and frees from a posted call, so code still running on behalf of the form can finish.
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
  // Only the part below the bar is filled; OnPaint runs last and so draws over this background.
  canvas->FillRect({0, tb, FWidth, FHeight});
  // A slider's frame repaints a small part of the window: its text is not laid out again.
  if (tb > 0 && !canvas->ClipRect().Intersect({0, 0, FWidth, tb}).IsEmpty()) PaintTitleBar(canvas);
  Paint();
}

void TCustomForm::SetIcon(std::shared_ptr<gfx::TGraphic> icon) {
  FIcon = std::move(icon);
  Invalidate();
}

void TCustomForm::SetWindowIcon(std::shared_ptr<gfx::TBitmap> icon) {
  FWindowIcon = std::move(icon);
  GiveWindowIcon();
}

void TCustomForm::GiveWindowIcon() {
  // Called both when the icon is set and when the native window is made. Whichever comes first
  // ends here, and the second call delivers the icon.
  if (!FWindowIcon || FWindowIcon->Empty() || !FRoot || !FRoot->HostId || !Application) return;
  const gfx::TBitmap& b = *FWindowIcon;
  // Premultiplied in the bitmap, straight for the display server.
  std::vector<unsigned char> px(static_cast<std::size_t>(b.Width()) * b.Height() * 4);
  for (int y = 0; y < b.Height(); ++y) {
    // Source rows are a stride apart, which may exceed the width times four; the copy is packed
    // without gaps.
    const std::uint8_t* row = b.Bits() + static_cast<std::ptrdiff_t>(y) * b.Stride();
    for (int x = 0; x < b.Width(); ++x) {
      const std::uint8_t* s = row + x * 4;
      unsigned char* d = &px[(static_cast<std::size_t>(y) * b.Width() + x) * 4];
      const int a = s[3];
      // Divides the alpha back out, rounded: a stored 64 at alpha 128 gives (16320 + 64) / 128 =
      // 128. Alpha 0 would divide by zero and gives 0, and the cap at 255 handles a colour larger
      // than its alpha.
      for (int k = 0; k < 3; ++k) d[k] = a ? static_cast<unsigned char>(std::min(255, (s[k] * 255 + a / 2) / a)) : 0;
      d[3] = static_cast<unsigned char>(a);
    }
  }
  Application->Host()->SetIcon(FRoot->HostId, px.data(), b.Width() * 4, b.Width(), b.Height());
}

void TCustomForm::PaintTitleBar(gfx::TCanvas* c) {
  int tb = TitleBarHeight();
  const TTitleBar& t = *FTitleBar;
  TColor bg = FActive ? t.BackgroundColor() : t.InactiveBackgroundColor();
  TColor fg = FActive ? t.ForegroundColor() : t.InactiveForegroundColor();
  c->Brush()->SetColor(bg);
  c->FillRect({0, 0, FWidth, tb});
  // The left edge for whatever comes next in the bar: 12, then 36 once the icon has taken its 24,
  // before scaling.
  int x = Scaled(12);
  if (t.ShowIcon()) {
    const int icon = Scaled(16), box = Scaled(14);
    if (FIcon) {
      // One pixel further left than the box below, so that both are centred on the same spot: 11
      // to 27 and 12 to 26 each have their middle at 19.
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
    // The text stops 50 from the right edge, clear of the button's 46.
    c->TextRect({x, 0, FWidth - Scaled(50), tb}, x, (tb - c->TextHeight(Caption())) / 2, Caption());
    c->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  }
  TRect cb = CloseButtonRect();
  if (!cb.IsEmpty()) {
    bool hot = FTitleHot == TitleHot::Close;
    // The pressed colour shows only while the pointer is on the button. Sliding off with the
    // button held returns it to normal, matching the release, which then does not close.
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
  // A drag or a press that began in the bar keeps its messages even after the pointer has left the
  // strip; otherwise the release would be missed and the state would stick.
  if (mouseMsg && (FDragging || FTitlePressed || (tb > 0 && y < tb))) {
    TRect close = CloseButtonRect();
    TRect icon{0, 0, tb, tb};
    switch (m.Msg) {
      case WM_MOUSEMOVE: {
        if (FDragging) {
          // The screen position is used because coordinates in the message are relative to the
          // window, which is itself moving. With the form at 100 and the pointer going from 400 to
          // 430, the form goes to 130.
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
        // Both press and release must fall on the button. This is worked out before the flags are
        // cleared.
        bool closeIt = FTitlePressed && close.Contains({x, y});
        FTitlePressed = false;
        FDragging = false;
        Invalidate();
        if (closeIt) {
          // Closing is posted so that it does not run handlers or free the form in the middle of
          // this message.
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
      // No further mouse move arrives once the pointer is outside, so the highlight is removed
      // here.
      if (FTitleHot != TitleHot::None) {
        FTitleHot = TitleHot::None;
        Invalidate();
      }
      break;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system and must be masked off
      // before comparing: 0xF063 is still SC_CLOSE, 0xF060.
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
        case SC_MOVE:
          BeginKeyTracking(TKeyTracking::Move);
          return;
        case SC_SIZE:
          BeginKeyTracking(TKeyTracking::Size);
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

// Registration is explicit: a class missing from this list is not registered by this function.
void RegisterFrameworkClasses() {
  for (const TClassInfo* c : {&TComponent::StaticClass(), &TControl::StaticClass(), &TWinControl::StaticClass(),
                              &TCustomControl::StaticClass(), &TGraphicControl::StaticClass(), &TForm::StaticClass(),
                              &TLabel::StaticClass(), &TButton::StaticClass(), &TPanel::StaticClass(),
                              &TTimer::StaticClass()})
    RegisterClass(*c);
}

// Adds no properties of its own. Its type is what counts, since CloseButtonRect looks for it as
// the title bar's control.
UI_IMPLEMENT_CLASS(TTitleBarPanel, TCustomControl, (void)b)

TTitleBarPanel::TTitleBarPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetVisible(false);
  SetBounds(0, 0, 200, 32);
}

}  // namespace ui
