// Forms: the top-level window with its custom title bar, and the title bar's caption panel.
#pragma once

#include <any>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/host.h"
#include "platform/ui/sysmenu.h"
#include "platform/ui/window.h"

namespace ui {

class TTimer;
class TCustomForm;

// ---- custom title bar ------------------------------------------------------------------

class TTitleBar : public TPersistent {
  UI_DECLARE_CLASS(TTitleBar)
 public:
  explicit TTitleBar(TCustomForm* form) : FForm(form) {}
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  int Height() const { return FHeight; }
  void SetHeight(int v);
  // Scales the height without keeping the client area's: the form scales its whole size after.
  void ScaleHeight(int M, int D) { FHeight = static_cast<int>(static_cast<long long>(FHeight) * M / D); }
  TControl* Control() const { return FControl; }
  void SetControl(TControl* c);
  bool SystemButtons() const { return FSystemButtons; }
  void SetSystemButtons(bool v) { FSystemButtons = v; Changed(); }
  bool SystemColors() const { return FSystemColors; }
  void SetSystemColors(bool v) { FSystemColors = v; Changed(); }
  bool SystemHeight() const { return FSystemHeight; }
  void SetSystemHeight(bool v) { FSystemHeight = v; Changed(); }
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool v) { FShowCaption = v; Changed(); }
  bool ShowIcon() const { return FShowIcon; }
  void SetShowIcon(bool v) { FShowIcon = v; Changed(); }

#define UI_TITLE_COLOR(Name, Default)                        \
  TColor Name() const { return F##Name; }                    \
  void Set##Name(TColor v) {                                 \
    if (v == F##Name) return;                                \
    F##Name = v;                                             \
    Changed();                                               \
  }                                                          \
  TColor F##Name = Default;
  UI_TITLE_COLOR(BackgroundColor, 0xFFFFFF)
  UI_TITLE_COLOR(ForegroundColor, 0x000000)
  UI_TITLE_COLOR(InactiveBackgroundColor, 0xFFFFFF)
  UI_TITLE_COLOR(InactiveForegroundColor, 0x999999)
  UI_TITLE_COLOR(ButtonForegroundColor, 0x000000)
  UI_TITLE_COLOR(ButtonBackgroundColor, 0xFFFFFF)
  UI_TITLE_COLOR(ButtonHoverForegroundColor, 0xFFFFFF)
  UI_TITLE_COLOR(ButtonHoverBackgroundColor, 0x2311E8)
  UI_TITLE_COLOR(ButtonPressedForegroundColor, 0xFFFFFF)
  UI_TITLE_COLOR(ButtonPressedBackgroundColor, 0x3C42F1)
  UI_TITLE_COLOR(ButtonInactiveForegroundColor, 0x999999)
  UI_TITLE_COLOR(ButtonInactiveBackgroundColor, 0xFFFFFF)
#undef UI_TITLE_COLOR

 private:
  void Changed();
  TCustomForm* FForm;
  bool FEnabled = true;
  int FHeight = 32;
  TControl* FControl = nullptr;
  bool FSystemButtons = true, FSystemColors = true, FSystemHeight = true, FShowCaption = true, FShowIcon = true;
};

// ---- forms -------------------------------------------------------------------------------

// The desktop's resolution now, in dots per inch (96 at a scale of 1).
int DesktopPixelsPerInch();
// What a length laid out at 96 dots per inch is at `ppi`.
inline int ScaleToPPI(int v, int ppi) { return static_cast<int>(static_cast<long long>(v) * ppi / 96); }

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// A top-level window. Create forms through TCustomForm::Create<T> (reads the stored layout
// registered for the class) or CreateNew<T> (no layout): construction runs InitializeNewForm,
// reads the layout, runs Created, then OnCreate, in that order, with the whole object alive.
class TCustomForm : public TCustomControl {
  UI_DECLARE_CLASS(TCustomForm)
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  template <class T, class... A>
  static T* Create(TComponent* AOwner, A&&... args) {
    T* f = new T(AOwner, std::forward<A>(args)...);
    f->Construct(true);
    return f;
  }
  template <class T, class... A>
  static T* CreateNew(TComponent* AOwner, A&&... args) {
    T* f = new T(AOwner, std::forward<A>(args)...);
    f->Construct(false);
    return f;
  }

  // Event handlers a stored layout may bind by name.
  void RegisterHandler(const std::string& name, std::any handler) { FHandlers[name] = std::move(handler); }
  const std::any* FindHandler(std::string_view name) const;

  TRect ClientRect() const override;
  TPoint ChildOrigin() const override { return {0, TitleBarHeight()}; }
  void SetClientWidth(int v) override { SetWidth(v); }
  void SetClientHeight(int v) override { SetHeight(v + TitleBarHeight()); }
  int ClientWidthProp() const { return ClientWidth(); }
  int ClientHeightProp() const { return ClientHeight(); }
  void SetClientWidthProp(int v) { SetClientWidth(v); }
  void SetClientHeightProp(int v) { SetClientHeight(v); }
  int TitleBarHeight() const;
  TTitleBar* CustomTitleBar() const { return FTitleBar.get(); }
  // The picture the title bar shows at its left; a plain square until one is set.
  const std::shared_ptr<gfx::TGraphic>& Icon() const { return FIcon; }
  void SetIcon(std::shared_ptr<gfx::TGraphic> icon);
  // The picture the desktop shows for the window (task bar, window switcher), given to the
  // display server now and whenever the window is made again.
  const std::shared_ptr<gfx::TBitmap>& WindowIcon() const { return FWindowIcon; }
  void SetWindowIcon(std::shared_ptr<gfx::TBitmap> icon);
  // The title bar's close button, in window coordinates.
  TRect CloseButtonRect() const;

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetVisible(bool v) override;
  void SetText(const std::string& v) override;

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle v);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons v) { FBorderIcons = v; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v) { FPosition = v; }
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState v);
  bool AlphaBlend() const { return FAlphaBlend; }
  void SetAlphaBlend(bool v);
  int AlphaBlendValue() const { return FAlphaBlendValue; }
  void SetAlphaBlendValue(int v);
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool v) { FKeyPreview = v; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult v) { FModalResult = v; }
  bool Active() const { return FActive; }

  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* c) { FocusControl(c); }
  void FocusControl(TWinControl* c);
  // Moves the focus to the next (or previous) focusable control in tab order.
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  // The focused control is leaving (removed, hidden or disabled): the focus goes, once the round's
  // changes are made, to the focusable control nearest its place in the tab order.
  // Quiet: the control is being destroyed and hears nothing more.
  void FocusLeaving(bool Quiet = false);
  std::vector<TWinControl*> TabOrderList() const;

  void Close();
  bool CloseQuery();
  TModalResult ShowModal();
  // Frees the form once the events being handled are done.
  void Release();
  // Opens the system menu at a screen point; a themed form may show it its own way.
  virtual void OpenSystemMenu(TPoint screenPos);
  bool IsResizableStyle() const;
  // The system menu's Move and Size by keys: the arrows move the window (or its bottom right
  // corner) by 10 pixels, 1 with Ctrl; Enter or a click ends there, Escape puts it back.
  enum class TKeyTracking { None, Move, Size };
  void BeginKeyTracking(TKeyTracking how);
  TKeyTracking KeyTracking() const { return FKeyTracking; }
  // A key while tracking; true when it was taken.
  bool TrackKey(std::uint16_t Key, TShiftState Shift);
  void EndKeyTracking(bool keep);
  // A popup form (set before its window exists): a native popup window above the others that never
  // takes the focus from the application's windows; while shown it is one of the application's
  // popups (see TApplication::AddPopup), activated when it takes the keys.
  bool PopupWindow() const { return FPopupWindow; }
  // How many frames the window has been given (benchmarks, diagnostics).
  int FramesPresented() const { return FRoot->Frames; }
  // Scales the whole form to the desktop's scale from the one it is drawn at (96 dots per inch
  // at first): a stored layout is scaled as it is read; a form built in code calls it when built.
  // From then on the form follows the desktop's scale when it changes.
  void ScaleToDesktop();
  void SetPopupWindow(bool v);
  // Where the form shows this colour (exactly), what was beneath its window when the backdrop was
  // taken shows instead: see-through shapes without a compositor.
  bool TransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(bool v);
  TColor TransparentColorValue() const { return FTransparentColorValue; }
  void SetTransparentColorValue(TColor v);
  // Takes what the screen shows in area (screen coordinates) as the backdrop of the transparent
  // colour; showing the form takes one of its bounds when the last one does not cover them.
  void TakeBackdrop(const TRect& area);
  TAccStates AccessibleStates() const override;
  void ChangeScale(int M, int D, bool isDpiChange) override;
  // The resolution the form is laid out for: 96 until it is scaled to the desktop's.
  int PixelsPerInch() const { return FPixelsPerInch; }
  // What a length laid out at 96 dots per inch is on this form.
  int Scaled(int v) const { return ScaleToPPI(v, FPixelsPerInch); }

  void WndProc(TMessage& Message) override;

  TNotifyEvent OnCreate, OnShow, OnHide, OnActivate, OnDeactivate, OnPaint, OnDestroy;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

 protected:
  friend class TApplication;
  TAccRole DefaultAccessibleRole() const override { return TAccRole::Frame; }
  IAccessibleItems* DefaultAccessibleItems() const override;
  void Construct(bool readLayout);
  void CreateWnd() override;
  // Runs before the stored layout is read.
  virtual void InitializeNewForm() {}
  // Runs after the stored layout has been read, before OnCreate.
  virtual void Created() {}
  virtual void DoCreate();
  virtual void DoShow();
  virtual void DoHide();
  void Paint() override;
  void PaintWindow(gfx::TCanvas* canvas) override;
  virtual void PaintTitleBar(gfx::TCanvas* canvas);
  void SetActive(bool v);
  void ApplyOpacity();
  // Tells the host where a press moves the window: the title bar but its buttons.
  void UpdateDragArea();

  std::map<std::string, std::any, std::less<>> FHandlers;
  std::unique_ptr<TTitleBar> FTitleBar;
  std::shared_ptr<gfx::TGraphic> FIcon;
  std::shared_ptr<gfx::TBitmap> FWindowIcon;
  void GiveWindowIcon();
  std::unique_ptr<TSystemMenu> FSystemMenu;
  std::unique_ptr<IAccessibleItems> FTitleItems;  // the title bar and its close button, as drawn
  TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition FPosition = TPosition::poDefaultPosOnly;
  TWindowState FWindowState = TWindowState::wsNormal;
  bool FAlphaBlend = false;
  int FAlphaBlendValue = 255;
  bool FKeyPreview = false;
  bool FPopupWindow = false;
  bool FTransparentColor = false;
  TColor FTransparentColorValue = 0;
  int FPixelsPerInch = 96;
  bool FFollowsScale = false;
  TModalResult FModalResult = mrNone;
  bool FActive = false;
  bool FShownOnce = false;
  bool FModalLoop = false;
  TWinControl* FActiveControl = nullptr;
  // Title bar interaction.
  enum class TitleHot { None, Close } FTitleHot = TitleHot::None;
  bool FTitlePressed = false;
  bool FDragging = false;
  TPoint FDragStartCursor, FDragStartPos;
  TKeyTracking FKeyTracking = TKeyTracking::None;
  TRect FKeyTrackingFrom;
  friend class TSystemMenu;
  friend HMENU GetSystemMenu(HWND, bool);
};

class TForm : public TCustomForm {
  UI_DECLARE_CLASS(TForm)
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

// The caption area of a form's custom title bar: the form draws it (icon, caption, close button in
// the title bar's colours; dragging moves the window, a right-click or the icon opens the system
// menu). The panel carries its height and is the title bar's control; it takes no client space.
class TTitleBarPanel : public TCustomControl {
  UI_DECLARE_CLASS(TTitleBarPanel)
 public:
  explicit TTitleBarPanel(TComponent* AOwner);
};

// Registers the framework's own classes for form files.
void RegisterFrameworkClasses();

}  // namespace ui
