// Controls: the window-less and windowed control bases, alignment with margins and anchors,
// constraints, focus and tab order, mouse and keyboard messages, invalidation and painting.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/core/classes.h"
#include "platform/gfx/graphics.h"
#include "platform/ui/accessible.h"

namespace ui {

class TWinControl;
class TCustomForm;
struct TRootWindow;

// Packs client coordinates into a message's LParam, as the mouse messages carry them.
inline std::intptr_t MakeMousePos(int x, int y) {
  return static_cast<std::intptr_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(x))) |
         (static_cast<std::intptr_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(y))) << 16);
}
inline int MouseX(std::intptr_t lp) { return static_cast<std::int16_t>(lp & 0xFFFF); }
inline int MouseY(std::intptr_t lp) { return static_cast<std::int16_t>((lp >> 16) & 0xFFFF); }

class TMargins : public TPersistent {
  UI_DECLARE_CLASS(TMargins)
 public:
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Right() const { return FRight; }
  int Bottom() const { return FBottom; }
  void SetLeft(int v) { Set(FLeft, v); }
  void SetTop(int v) { Set(FTop, v); }
  void SetRight(int v) { Set(FRight, v); }
  void SetBottom(int v) { Set(FBottom, v); }
  void SetMargins(int l, int t, int r, int b);
  TNotifyEvent OnChange;

 private:
  void Set(int& f, int v);
  int FLeft = 3, FTop = 3, FRight = 3, FBottom = 3;
};

class TSizeConstraints : public TPersistent {
  UI_DECLARE_CLASS(TSizeConstraints)
 public:
  int MinWidth() const { return FMinWidth; }
  int MinHeight() const { return FMinHeight; }
  int MaxWidth() const { return FMaxWidth; }
  int MaxHeight() const { return FMaxHeight; }
  void SetMinWidth(int v) { Set(FMinWidth, v); }
  void SetMinHeight(int v) { Set(FMinHeight, v); }
  void SetMaxWidth(int v) { Set(FMaxWidth, v); }
  void SetMaxHeight(int v) { Set(FMaxHeight, v); }
  // Clamps a size; a maximum of 0 means none.
  void Apply(int& w, int& h) const;
  TNotifyEvent OnChange;

 private:
  void Set(int& f, int v);
  int FMinWidth = 0, FMinHeight = 0, FMaxWidth = 0, FMaxHeight = 0;
};

// A control's canvas: it has a drawing context only while the control is being painted.
// Drawing on it at any other time schedules a repaint of the control instead.
class TControlCanvas : public gfx::TCanvas {
 public:
  explicit TControlCanvas(class TControl* c) : FControl(c) {}
  TControl* Control() const { return FControl; }

 private:
  TControl* FControl;
};

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char32_t& Key)>;

// What CM_HINTSHOW carries in its LParam: a handler may change the text, place and timeout.
struct THintInfo {
  class TControl* HintControl = nullptr;
  TPoint HintPos;          // screen coordinates of the hint window's top-left
  std::string HintStr;
  int HideTimeout = 2500;  // ms; 0 = until the pointer moves away
  TPoint CursorPos;        // client coordinates of the pointer
};

class TControl : public TComponent {
  UI_DECLARE_CLASS(TControl)
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;
  void BeforeDestruction() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  TCustomForm* ParentForm() const;  // the top-level form this control is on, or null

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return TRect::FromSize(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The area children are aligned in, in child coordinates.
  virtual TRect ClientRect() const { return {0, 0, FWidth, FHeight}; }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  virtual void SetClientWidth(int v) { SetWidth(FWidth - ClientWidth() + v); }
  virtual void SetClientHeight(int v) { SetHeight(FHeight - ClientHeight() + v); }
  // Where child coordinates (0, 0) lie relative to this control's top-left.
  virtual TPoint ChildOrigin() const { return {0, 0}; }
  // Screen position of this control's top-left.
  TPoint ScreenPos() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  // This control's rectangle in its top-level window, clipped by its parents.
  TRect WindowRect(bool clipped) const;

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent visible up to a shown top-level window.
  bool Showing() const;
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool v);
  // Enabled with every parent enabled.
  bool IsEnabledChain() const;

  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  gfx::TFont* Font() const { return FFont.get(); }
  void SetFont(gfx::TFont* f) { FFont->Assign(f); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor v) { FCursor = v; }
  std::string Hint() const { return FHint; }
  void SetHint(const std::string& v);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool v);
  std::string Caption() const { return FText; }
  void SetCaption(const std::string& v) { SetText(v); }
  std::string Text() const { return FText; }
  virtual void SetText(const std::string& v);

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign v);
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool v);
  TMargins* Margins() const { return FMargins.get(); }
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors v);
  TSizeConstraints* Constraints() const { return FConstraints.get(); }
  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle s) { FControlStyle = s; }

  // Messages: WndProc dispatches; a subclass overrides it to handle a message and passes the
  // rest on.
  virtual void WndProc(TMessage& Message);
  std::intptr_t Perform(std::uint32_t Msg, std::intptr_t WParam = 0, std::intptr_t LParam = 0);

  // Schedules a repaint of the control's area.
  virtual void Invalidate();
  // Recomposes the control's window now.
  void Update();
  void Repaint() {
    Invalidate();
    Update();
  }
  TControlCanvas* ControlCanvas() const { return FCanvas.get(); }

  bool MouseCapture() const;
  void SetMouseCapture(bool v);
  void BringToFront();
  void SendToBack();

  virtual void ChangeScale(int M, int D, bool isDpiChange);
  virtual void Click();
  virtual void DblClick();

  // What assistive technology is told about the control. A name or role set here wins over
  // the one the control's kind gives.
  std::string AccessibleName() const { return FAccessibleName.empty() ? DefaultAccessibleName() : FAccessibleName; }
  void SetAccessibleName(const std::string& v);
  TAccRole AccessibleRole() const { return FAccessibleRole != TAccRole::Unknown ? FAccessibleRole : DefaultAccessibleRole(); }
  void SetAccessibleRole(TAccRole v);
  virtual std::string AccessibleDescription() const;
  virtual TAccStates AccessibleStates() const;
  // False when the control has no value.
  virtual bool AccessibleValue(TAccValue& Value) const;
  // Moves the value as the user would (the change events fire); false when it has none.
  virtual bool SetAccessibleValue(double Value);
  // The control's one action ("click"), empty when it has none; doing it clicks the control,
  // unless it is disabled.
  virtual std::string AccessibleAction() const;
  virtual bool DoAccessibleAction();
  // The parts the control draws as objects of their own (null: none). One set here (not owned;
  // its owner clears it before it goes) wins over the control's kind's.
  IAccessibleItems* AccessibleItems() const { return FAccessibleItems ? FAccessibleItems : DefaultAccessibleItems(); }
  void SetAccessibleItems(IAccessibleItems* v);

  TNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseLeave, OnResize;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;

 protected:
  friend class TWinControl;
  friend class TApplication;
  friend struct TRootWindow;
  friend struct TRootWindowAccess;
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void Resize();
  // Paints the control on the canvas (origin at the control's top-left).
  virtual void PaintControl(gfx::TCanvas*) {}
  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void VisibleChanging() {}
  virtual TAccRole DefaultAccessibleRole() const { return TAccRole::Filler; }
  virtual std::string DefaultAccessibleName() const { return FText; }
  virtual IAccessibleItems* DefaultAccessibleItems() const { return nullptr; }
  // Records where an anchored control sits relative to its parent's current client size.
  void UpdateAnchorRules();
  // Sets the bounds without touching the anchor rules (alignment and anchoring use it).
  void SetBoundsInternal(int l, int t, int w, int h);
  void Loaded() override;
  void RequestAlign();
  TRootWindow* Root() const;  // the top-level window state of the window this control is on

  TWinControl* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = gfx::clWindow;
  bool FParentColor = true;
  bool FParentFont = true;
  bool FShowHint = false;
  bool FParentShowHint = true;
  std::unique_ptr<gfx::TFont> FFont;
  TCursor FCursor = crDefault;
  std::string FHint;
  std::string FText;
  std::string FAccessibleName;
  TAccRole FAccessibleRole = TAccRole::Unknown;
  IAccessibleItems* FAccessibleItems = nullptr;
  TAlign FAlign = TAlign::alNone;
  bool FAlignWithMargins = false;
  std::unique_ptr<TMargins> FMargins;
  TAnchors FAnchors = akLeft | akTop;
  std::unique_ptr<TSizeConstraints> FConstraints;
  TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  std::unique_ptr<TControlCanvas> FCanvas;
  bool FPressed = false;  // the left button went down on this control (for Click)
  // Anchor rules: the bounds and the parent's client size they were set against.
  struct {
    int l = 0, t = 0, w = 0, h = 0, pw = -1, ph = -1;
  } FAnchorRef;
  bool FAligning = false;
};

// An operation the object cannot do in its present state.
class EInvalidOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TGraphicControl : public TControl {
  UI_DECLARE_CLASS(TGraphicControl)
 public:
  explicit TGraphicControl(TComponent* AOwner);
  TControlCanvas* Canvas() const { return ControlCanvas(); }

 protected:
  virtual void Paint() {}
  void PaintControl(gfx::TCanvas*) override { Paint(); }
};

using TFocusNavigationHook = std::function<bool(std::uint16_t Key, TShiftState Shift)>;

class TWinControl : public TControl {
  UI_DECLARE_CLASS(TWinControl)
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int Index) const { return FControls.at(static_cast<size_t>(Index)); }
  int IndexOfControl(const TControl* c) const;
  // A direct child control by name, or null.
  TControl* FindChildControl(std::string_view Name) const;
  // A control by name anywhere below this one, or null.
  TControl* FindControlByName(std::string_view Name) const;
  // The deepest visible child (or this control's direct child when !deep) at a client point.
  TControl* ControlAtPos(TPoint p, bool AllowDisabled, bool AllowWinControls = true, bool Deep = false) const;

  int TabOrder() const;
  void SetTabOrder(int v);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool v) { FTabStop = v; }
  // Windowed children in tab order.
  std::vector<TWinControl*> TabList() const;
  // The children assistive technology sees: the shown ones, in reading order (lines from the top,
  // each from the left), without those that show nothing of their own.
  std::vector<TControl*> AccessibleChildren() const;
  bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();

  HWND Handle();
  // The host's id of the top-level window this control is on (0 before it exists).
  std::uint32_t NativeWindowId() const;
  bool HandleAllocated() const { return FHandleCreated; }
  void HandleNeeded() { (void)Handle(); }

  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  void Realign();
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }
  bool ParentBackground() const { return FParentBackground; }
  void SetParentBackground(bool v) { FParentBackground = v; }
  bool ParentDoubleBuffered() const { return FParentDoubleBuffered; }
  void SetParentDoubleBuffered(bool v) { FParentDoubleBuffered = v; }

  // Sends a message to every child control until one sets a non-zero Result.
  void Broadcast(TMessage& Message);
  void WndProc(TMessage& Message) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  // Scales this control and everything inside it (bounds, fonts, margins, size limits).
  void ChangeScale(int M, int D, bool isDpiChange) override;
  TAccStates AccessibleStates() const override;

  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter, OnExit;

  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  // Lays out the aligned and anchored children.
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  virtual void AdjustClientRect(TRect& Rect) const { (void)Rect; }
  // A control inside this one took the focus: a scrolling container brings it into view.
  virtual void ScrollInView(TControl* Control) { (void)Control; }

 protected:
  friend class TControl;
  friend class TApplication;
  friend class TCustomForm;
  friend struct TRootWindow;
  friend struct TRootWindowAccess;
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void CreateHandle();
  virtual void KeyDown(std::uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(std::uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char32_t& Key);
  virtual void DoEnter();
  virtual void DoExit();
  // True when a navigation key (Tab, arrows) should go to the control instead of moving focus.
  virtual bool WantsNavigationKey(std::uint16_t Key, TShiftState Shift) const;
  // Paints this control's own surface (children are painted after it).
  virtual void PaintWindow(gfx::TCanvas* canvas);
  void FontChanged() override;
  void ColorChanged() override;
  void Loaded() override;
  TAccRole DefaultAccessibleRole() const override { return TAccRole::Panel; }
  void ShowingChanged();
  bool IsRoot() const { return FParent == nullptr && FRoot != nullptr; }

  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  bool FTabStop = false;
  bool FHandleCreated = false;
  int FAlignLevel = 0;
  bool FAlignPending = false;
  bool FDoubleBuffered = false;
  bool FParentBackground = true;
  bool FParentDoubleBuffered = true;
  std::unique_ptr<TRootWindow> FRoot;  // set on top-level windows
};

class TCustomControl : public TWinControl {
  UI_DECLARE_CLASS(TCustomControl)
 public:
  explicit TCustomControl(TComponent* AOwner);
  TControlCanvas* Canvas() const { return ControlCanvas(); }

 protected:
  virtual void Paint() {}
  void PaintWindow(gfx::TCanvas* canvas) override;
};

// The property name lists of the enumerations controls publish.
const std::vector<std::string>& AlignNames();
const std::vector<std::string>& AnchorNames();

}  // namespace ui
