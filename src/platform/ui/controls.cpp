/*
 * Implements the visual controls: their parent tree, geometry, input, inherited colours and fonts,
 * accessibility events and the layout of children. Messages enter through Perform or WndProc,
 * which call overridable methods that in turn fire the event handlers. A size change of a windowed
 * control runs from SetBounds through WM_SIZE to Realign, which places aligned children first and
 * anchored ones after; FAlignLevel and FAligning keep that pass from starting itself again.
 * Changes are not drawn at once: Invalidate adds the visible rectangle to the root window's dirty
 * area, and Update composes it.
 */
#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/window.h"

namespace ui {

// EnumOrdinal turns a name of the Align property into its position here, so "alTop" gives 1. The
// order must therefore follow TAlign.
const std::vector<std::string>& AlignNames() {
  static const std::vector<std::string> n = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};
  return n;
}
const std::vector<std::string>& AnchorNames() {
  static const std::vector<std::string> n = {"akLeft", "akTop", "akRight", "akBottom"};
  return n;
}

// ---- TMargins, TSizeConstraints ----------------------------------------------------------

UI_IMPLEMENT_CLASS(TMargins, TPersistent, {
  b.Prop("Left", &TMargins::Left, &TMargins::SetLeft);
  b.Prop("Top", &TMargins::Top, &TMargins::SetTop);
  b.Prop("Right", &TMargins::Right, &TMargins::SetRight);
  b.Prop("Bottom", &TMargins::Bottom, &TMargins::SetBottom);
})

void TMargins::Set(int& f, int v) {
  // Equal values return early, so OnChange, which may start a layout, fires only for a real
  // change.
  if (f == v) return;
  f = v;
  if (OnChange) OnChange(this);
}
// All four sides change before the single OnChange; separate setters could ask for four layouts.
void TMargins::SetMargins(int l, int t, int r, int b) {
  if (l == FLeft && t == FTop && r == FRight && b == FBottom) return;
  FLeft = l, FTop = t, FRight = r, FBottom = b;
  if (OnChange) OnChange(this);
}

UI_IMPLEMENT_CLASS(TSizeConstraints, TPersistent, {
  b.Prop("MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth);
  b.Prop("MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight);
  b.Prop("MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth);
  b.Prop("MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight);
})

void TSizeConstraints::Set(int& f, int v) {
  // Negative limits become 0, which Apply treats as no limit for the maximums.
  v = std::max(0, v);
  if (f == v) return;
  f = v;
  if (OnChange) OnChange(this);
}
// Minimums are applied last and win a conflict: with a maximum of 100 and a minimum of 150, a
// width of 120 goes to 100 and then to 150.
void TSizeConstraints::Apply(int& w, int& h) const {
  if (FMaxWidth > 0) w = std::min(w, FMaxWidth);
  if (FMaxHeight > 0) h = std::min(h, FMaxHeight);
  w = std::max(w, FMinWidth);
  h = std::max(h, FMinHeight);
}

// ---- TControl ---------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TControl, TComponent, {
  b.Prop("Left", &TControl::Left, &TControl::SetLeft);
  b.Prop("Top", &TControl::Top, &TControl::SetTop);
  b.Prop("Width", &TControl::Width, &TControl::SetWidth);
  b.Prop("Height", &TControl::Height, &TControl::SetHeight);
  b.Prop("Visible", &TControl::Visible, &TControl::SetVisible);
  b.Prop("Enabled", &TControl::Enabled, &TControl::SetEnabled);
  b.Prop("Color", &TControl::Color, &TControl::SetColor).Constants = gfx::ColorConstants();
  b.Prop("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
  b.Object("Font", &TControl::Font);
  b.Prop("ParentFont", &TControl::ParentFont, &TControl::SetParentFont);
  b.Prop("Cursor", &TControl::Cursor, &TControl::SetCursor).Constants = {
      {"crDefault", crDefault}, {"crArrow", crArrow}, {"crCross", crCross}, {"crIBeam", crIBeam},
      {"crSizeNS", crSizeNS}, {"crSizeWE", crSizeWE}, {"crHandPoint", crHandPoint}, {"crSizeAll", crSizeAll},
      {"crHourGlass", crHourGlass}, {"crNo", crNo}};
  b.Prop("Hint", &TControl::Hint, &TControl::SetHint);
  b.Prop("ShowHint", &TControl::ShowHint, &TControl::SetShowHint);
  b.Prop("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint);
  b.Prop("Caption", &TControl::Caption, &TControl::SetCaption).Stored = false;
  b.Prop("Text", &TControl::Text, &TControl::SetText);
  b.Enum("Align", &TControl::Align, &TControl::SetAlign, AlignNames());
  b.Prop("AlignWithMargins", &TControl::AlignWithMargins, &TControl::SetAlignWithMargins);
  b.Object("Margins", &TControl::Margins);
  b.Set("Anchors", &TControl::Anchors, &TControl::SetAnchors, AnchorNames());
  b.Object("Constraints", &TControl::Constraints);
  b.Event("OnClick", &TControl::OnClick);
  b.Event("OnDblClick", &TControl::OnDblClick);
  b.Event("OnMouseDown", &TControl::OnMouseDown);
  b.Event("OnMouseUp", &TControl::OnMouseUp);
  b.Event("OnMouseMove", &TControl::OnMouseMove);
  b.Event("OnMouseEnter", &TControl::OnMouseEnter);
  b.Event("OnMouseLeave", &TControl::OnMouseLeave);
  b.Event("OnMouseWheel", &TControl::OnMouseWheel);
  b.Event("OnResize", &TControl::OnResize);
})

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner),
      FFont(new gfx::TFont),
      FMargins(new TMargins),
      FConstraints(new TSizeConstraints),
      FCanvas(new TControlCanvas(this)) {
  // A change to the font detaches the control from its parent's font. Code that copies the
  // parent's font therefore sets FParentFont again after Assign.
  FFont->OnChange = [this](TObject*) {
    FParentFont = false;
    FontChanged();
  };
  // Margins count only for an aligned control that uses them, so other changes need no layout.
  FMargins->OnChange = [this](TObject*) {
    if (FAlignWithMargins && FAlign != TAlign::alNone) RequestAlign();
  };
  // Setting the current bounds again passes them through the new limits; a size that already fits
  // stays as it is.
  FConstraints->OnChange = [this](TObject*) { SetBounds(FLeft, FTop, FWidth, FHeight); };
  // Drawing outside a paint has no surface: repaint the control through the compositor instead.
  FCanvas->OnNoHandle = [this] { Invalidate(); };
}

TControl::~TControl() {
  AccessibleNotify(this, TAccEvent::Destroyed);
  if (Application) Application->ControlDestroying(this);
  // Leaving the parent comes last, so the two calls above still find the control in its place.
  if (FParent) FParent->RemoveControl(this);
}

void TControl::BeforeDestruction() {
  // Told while the control is whole: assistive technology must not look at it half destroyed.
  AccessibleNotify(this, TAccEvent::Destroyed);
  if (Application) Application->ControlDestroying(this);
  TComponent::BeforeDestruction();
}

// The old parent lets go before the new one takes over, which InsertControl relies on: it does not
// detach the control itself. Null just detaches.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (AParent == this) throw EComponentError("A control cannot be its own parent");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Climbs to the top of the parent chain, which may be the control itself. Null when the top is not
// a form.
TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

// Adds up offsets along the parent chain. A child at (10, 5) in a parent at (100, 50) whose child
// origin is (0, 20) lies at (110, 75).
TPoint TControl::ScreenPos() const {
  if (!FParent) return {FLeft, FTop};
  TPoint p = FParent->ScreenPos();
  TPoint o = FParent->ChildOrigin();
  return {p.X + o.X + FLeft, p.Y + o.Y + FTop};
}

// Client coordinates start at the control's own ChildOrigin, not at its outer corner, so that
// offset is added too.
TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint s = ScreenPos();
  TPoint o = ChildOrigin();
  return {s.X + o.X + p.X, s.Y + o.Y + p.Y};
}

// Screen and client differ by a shift alone, so converting the client origin and subtracting it
// inverts ClientToScreen.
TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint s = ClientToScreen({0, 0});
  return {p.X - s.X, p.Y - s.Y};
}

TRect TControl::WindowRect(bool clipped) const {
  // Position within the top-level window: the root itself sits at (0, 0).
  TRect r{0, 0, FWidth, FHeight};
  const TControl* c = this;
  while (c->FParent) {
    TPoint o = c->FParent->ChildOrigin();
    r = r.Offset(c->FLeft + o.X, c->FTop + o.Y);
    c = c->FParent;
    // The rectangle is now in the parent's coordinates and is cut to its size. A child at left 80
    // with width 50 in a parent 100 wide keeps 80 to 100.
    if (clipped) r = r.Intersect({0, 0, c->FWidth, c->FHeight});
  }
  return r;
}

void TControl::SetAccessibleItems(IAccessibleItems* v) {
  if (v == FAccessibleItems) return;
  FAccessibleItems = v;
  AccessibleNotify(this, TAccEvent::ItemsChanged);
}

void TControl::SetVisible(bool v) {
  if (v == FVisible) return;
  VisibleChanging();
  // Hidden controls are not in the accessible tree: one leaves while it still has its place.
  if (!v && FParent) AccessibleNotify(FParent, TAccEvent::ChildRemoved, this);
  // Invalidate ignores hidden controls, so the area is marked before the flag is cleared, and on
  // showing after it is set.
  if (!v) Invalidate();
  FVisible = v;
  if (v) Invalidate();
  Perform(CM_VISIBLECHANGED, v ? 1 : 0);
  // Layout skips hidden controls, so the siblings must share the space anew.
  if (FParent) FParent->Realign();
  if (!v && Application) Application->ControlHidden(this);
  // Announced after FVisible is set, because AccessibleChildren lists visible controls only.
  if (v && FParent) AccessibleNotify(FParent, TAccEvent::ChildAdded, this);
  AccessibleNotify(this, TAccEvent::StateChanged);
}

// Needs the control and all its ancestors visible and, at the top, a root window that is shown. A
// tree without a root window is not showing.
bool TControl::Showing() const {
  if (!FVisible) return false;
  if (FParent) return FParent->Showing();
  auto* w = dynamic_cast<const TWinControl*>(this);
  return w && w->FRoot && w->FRoot->Shown;
}

void TControl::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  Perform(CM_ENABLEDCHANGED);
  Invalidate();
  // A disabled control takes no keys: the focus moves on.
  if (!v && Application) Application->ControlDisabled(this);
  AccessibleNotify(this, TAccEvent::StateChanged);
}

// A disabled ancestor disables the whole branch without touching the children's own FEnabled, so
// they recover when it is enabled again.
bool TControl::IsEnabledChain() const {
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

// An explicit colour ends the link to the parent's colour. Setting the current colour returns
// early and leaves the link alone.
void TControl::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  FParentColor = false;
  ColorChanged();
}

void TControl::SetParentColor(bool v) {
  if (v == FParentColor) return;
  FParentColor = v;
  // While properties are being read the copy is left to Loaded. Turning the flag off keeps the
  // present colour.
  if (v && FParent && !HasState(csReading)) {
    FColor = FParent->FColor;
    ColorChanged();
  }
}

void TControl::SetParentFont(bool v) {
  if (v == FParentFont) return;
  if (v && FParent && !HasState(csReading)) {
    FFont->Assign(FParent->FFont.get());
  }
  // Set after Assign, since the font's OnChange handler clears the flag.
  FParentFont = v;
}

// No early return here: setting even the same value detaches the control from its parent's
// setting.
void TControl::SetShowHint(bool v) {
  FShowHint = v;
  FParentShowHint = false;
}

void TControl::SetParentShowHint(bool v) {
  FParentShowHint = v;
  if (v && FParent) FShowHint = FParent->FShowHint;
}

void TControl::SetText(const std::string& v) {
  if (v == FText) return;
  FText = v;
  Perform(CM_TEXTCHANGED);
  Invalidate();
  // An explicit accessible name takes precedence, so a new text is reported as a name change only
  // without one.
  if (FAccessibleName.empty()) AccessibleNotify(this, TAccEvent::NameChanged);
}

void TControl::SetHint(const std::string& v) {
  if (v == FHint) return;
  FHint = v;
  AccessibleNotify(this, TAccEvent::DescriptionChanged);
}

void TControl::SetAccessibleName(const std::string& v) {
  if (v == FAccessibleName) return;
  FAccessibleName = v;
  AccessibleNotify(this, TAccEvent::NameChanged);
}

void TControl::SetAccessibleRole(TAccRole v) { FAccessibleRole = v; }

std::string TControl::AccessibleDescription() const { return FHint; }

// asVisible reflects the control's own flag, asShowing the whole chain up to the root window; a
// visible control in a hidden panel has just the first.
TAccStates TControl::AccessibleStates() const {
  TAccStates s = 0;
  if (IsEnabledChain()) s |= asEnabled;
  if (FVisible) s |= asVisible;
  if (Showing()) s |= asShowing;
  return s;
}

bool TControl::AccessibleValue(TAccValue&) const { return false; }
bool TControl::SetAccessibleValue(double) { return false; }
// A control its owner made a button of (a label that opens a menu) is clicked like one.
std::string TControl::AccessibleAction() const {
  return FAccessibleRole == TAccRole::PushButton && OnClick ? "click" : "";
}

// Refuses when AccessibleAction offers nothing or an ancestor is disabled. Otherwise it takes the
// same path as a mouse click, so overrides of Click run too.
bool TControl::DoAccessibleAction() {
  if (AccessibleAction().empty() || !IsEnabledChain()) return false;
  Click();
  return true;
}

void TControl::FontChanged() {
  Perform(CM_FONTCHANGED);
  Invalidate();
}

void TControl::ColorChanged() {
  Perform(CM_COLORCHANGED);
  Invalidate();
}

void TControl::SetAlign(TAlign v) {
  if (v == FAlign) return;
  FAlign = v;
  RequestAlign();
}

void TControl::SetAlignWithMargins(bool v) {
  if (v == FAlignWithMargins) return;
  FAlignWithMargins = v;
  RequestAlign();
}

void TControl::SetAnchors(TAnchors v) {
  if (v == FAnchors) return;
  FAnchors = v;
  // New anchors do not move the control; they count from the present bounds and parent size.
  UpdateAnchorRules();
}

void TControl::RequestAlign() {
  if (FParent) FParent->Realign();
}

// Records the bounds together with the parent's client size. AlignControls computes from this
// pair, so it must be taken again whenever the control is moved by anything but the layout.
void TControl::UpdateAnchorRules() {
  if (!FParent) return;
  TRect cr = FParent->ClientRect();
  FAnchorRef = {FLeft, FTop, FWidth, FHeight, cr.Width(), cr.Height()};
}

// Used by the layout: FAligning stops SetBounds from replacing the anchor reference and from
// asking the parent to align again. The old value is restored so that nested calls work.
void TControl::SetBoundsInternal(int l, int t, int w, int h) {
  bool was = FAligning;
  FAligning = true;
  SetBounds(l, t, w, h);
  FAligning = was;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Limits are not enforced while properties are being read, when size and limits may arrive in
  // either order.
  if (!HasState(csReading)) FConstraints->Apply(AWidth, AHeight);
  AWidth = std::max(0, AWidth);
  AHeight = std::max(0, AHeight);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) {
    // Even unchanged bounds are a fresh placement: the anchors now count from the parent's current
    // size.
    if (!FAligning) UpdateAnchorRules();
    return;
  }
  bool sized = AWidth != FWidth || AHeight != FHeight;
  // Marks the old area; the second call below marks the new one. Dropping either would leave stale
  // pixels.
  Invalidate();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (!FAligning) UpdateAnchorRules();
  Invalidate();
  // Windowed controls get Resize through WM_SIZE from their own SetBounds; calling it here as well
  // would fire OnResize twice.
  if (sized && !dynamic_cast<TWinControl*>(this)) Resize();
  // An aligned control moved from outside is put back in line by its parent.
  if (FParent && !FAligning && FAlign != TAlign::alNone) FParent->Realign();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// Fetches the parent's colour and font, which the setters skip while csReading is set. The parent
// must already have its final values.
void TControl::Loaded() {
  TComponent::Loaded();
  if (FParent) {
    if (FParentColor) FColor = FParent->FColor;
    if (FParentFont) {
      FFont->Assign(FParent->FFont.get());
      FParentFont = true;
    }
  }
}

// Runs WndProc at once, without a queue. The result stays 0 unless a handler sets it.
std::intptr_t TControl::Perform(std::uint32_t Msg, std::intptr_t WParam, std::intptr_t LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& m) {
  int x = MouseX(m.LParam), y = MouseY(m.LParam);
  auto shift = static_cast<TShiftState>(m.WParam);
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Capture brings the release back to this control even when the pointer has left it.
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      // A press only arms the click; Click itself waits for the button to come up.
      FPressed = (FControlStyle & csClickEvents) != 0;
      if (m.Msg == WM_LBUTTONDBLCLK) {
        DblClick();
        shift |= ssDouble;
      }
      MouseDown(TMouseButton::mbLeft, shift | ssLeft, x, y);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      MouseDown(TMouseButton::mbRight, shift | ssRight, x, y);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      if (FControlStyle & csCaptureMouse) SetMouseCapture(true);
      MouseDown(TMouseButton::mbMiddle, shift | ssMiddle, x, y);
      break;
    case WM_LBUTTONUP: {
      SetMouseCapture(false);
      // Copied and cleared before Click, whose handler may cause further messages to this control.
      bool click = FPressed;
      FPressed = false;
      // A release outside the bounds cancels the click. Click runs before MouseUp.
      if (click && TRect{0, 0, FWidth, FHeight}.Contains({x, y})) Click();
      MouseUp(TMouseButton::mbLeft, shift, x, y);
      break;
    }
    case WM_RBUTTONUP:
      SetMouseCapture(false);
      MouseUp(TMouseButton::mbRight, shift, x, y);
      break;
    case WM_MBUTTONUP:
      SetMouseCapture(false);
      MouseUp(TMouseButton::mbMiddle, shift, x, y);
      break;
    case WM_MOUSEMOVE:
      MouseMove(shift, x, y);
      break;
    case CM_MOUSEENTER:
      MouseEnter();
      break;
    case CM_MOUSELEAVE:
      MouseLeave();
      break;
    default:
      break;
  }
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  return handled;
}
void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::Invalidate() {
  if (!FVisible) return;
  TWinControl* top = nullptr;
  // Each step overwrites top, so it ends as the root, or as null when the root is not windowed.
  for (TControl* c = this; c; c = c->FParent) top = dynamic_cast<TWinControl*>(c);
  if (!top || !top->FRoot) return;
  top->FRoot->AddDirty(WindowRect(true));
}

// Composes the whole root window at once, not just this control.
void TControl::Update() {
  TControl* c = this;
  while (c->FParent) c = c->FParent;
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->FRoot) w->FRoot->Compose();
}

bool TControl::MouseCapture() const { return Application && Application->CaptureControl() == this; }

// Releasing affects this control's own capture only; one held by another control stays.
void TControl::SetMouseCapture(bool v) {
  if (!Application) return;
  if (v) Application->SetCaptureControl(this);
  else if (Application->CaptureControl() == this) Application->SetCaptureControl(nullptr);
}

// The end of FControls is the front, where ControlAtPos looks first. The tab order has its own
// list and does not change.
void TControl::BringToFront() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::find(v.begin(), v.end(), this));
  v.push_back(this);
  Invalidate();
}

void TControl::SendToBack() {
  if (!FParent) return;
  auto& v = FParent->FControls;
  v.erase(std::find(v.begin(), v.end(), this));
  v.insert(v.begin(), this);
  Invalidate();
}

void TControl::ChangeScale(int M, int D, bool) {
  if (M == D || D == 0) return;
  // The product is formed in 64 bits to avoid overflow, and the division drops the fraction: 75
  // scaled by 144/96 is 112.5 and becomes 112.
  auto sc = [&](int v) { return static_cast<int>(static_cast<long long>(v) * M / D); };
  SetBounds(sc(FLeft), sc(FTop), sc(FWidth), sc(FHeight));
  // A font taken from the parent gets its new height when the parent's font changes; scaling it
  // here too would do it twice.
  if (!FParentFont) FFont->SetHeight(sc(FFont->Height()));
}

// ---- TGraphicControl -------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TGraphicControl, TControl, (void)b)

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

// ---- TWinControl -----------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TWinControl, TControl, {
  b.Prop("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder);
  b.Prop("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop);
  b.Prop("DoubleBuffered", &TWinControl::DoubleBuffered, &TWinControl::SetDoubleBuffered);
  b.Prop("ParentBackground", &TWinControl::ParentBackground, &TWinControl::SetParentBackground);
  b.Prop("ParentDoubleBuffered", &TWinControl::ParentDoubleBuffered, &TWinControl::SetParentDoubleBuffered);
  b.Event("OnKeyDown", &TWinControl::OnKeyDown);
  b.Event("OnKeyUp", &TWinControl::OnKeyUp);
  b.Event("OnKeyPress", &TWinControl::OnKeyPress);
  b.Event("OnEnter", &TWinControl::OnEnter);
  b.Event("OnExit", &TWinControl::OnExit);
})

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // Child controls go with their parent, whoever owns them.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    // Detached before the test below, so the loop shrinks the list even when the child is not
    // freed here.
    RemoveControl(c);
    // A child already flagged as dying that has an owner is left for that owner to free; freeing
    // it here too would destroy it twice.
    if (c->Owner() == nullptr || !c->HasState(csDestroying)) TComponent::Free(c);
  }
  // The root window goes after the children, because RemoveControl still marks their areas dirty
  // in it.
  FRoot.reset();
}

int TWinControl::IndexOfControl(const TControl* c) const {
  auto it = std::find(FControls.begin(), FControls.end(), c);
  return it == FControls.end() ? -1 : static_cast<int>(it - FControls.begin());
}

TControl* TWinControl::FindChildControl(std::string_view Name) const {
  for (auto* c : FControls)
    if (SameText(c->Name(), Name)) return c;
  return nullptr;
}

// Searches depth first and tests a child before its own children, so the first match in that order
// wins. It follows parents, not owners.
TControl* TWinControl::FindControlByName(std::string_view Name) const {
  for (auto* c : FControls) {
    if (SameText(c->Name(), Name)) return c;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (auto* r = w->FindControlByName(Name)) return r;
  }
  return nullptr;
}

// p is in the coordinates of this control's children. Lists are searched from the back, as the
// last control is in front, and windowed children win over graphic ones whatever their order.
TControl* TWinControl::ControlAtPos(TPoint p, bool AllowDisabled, bool AllowWinControls, bool Deep) const {
  auto hit = [&](TControl* c) {
    return c->FVisible && (AllowDisabled || c->FEnabled) && c->BoundsRect().Contains(p);
  };
  TControl* found = nullptr;
  if (AllowWinControls)
    for (auto it = FControls.rbegin(); it != FControls.rend() && !found; ++it)
      if (dynamic_cast<TWinControl*>(*it) && hit(*it)) found = *it;
  for (auto it = FControls.rbegin(); it != FControls.rend() && !found; ++it)
    if (!dynamic_cast<TWinControl*>(*it) && hit(*it)) found = *it;
  if (found && Deep) {
    if (auto* w = dynamic_cast<TWinControl*>(found)) {
      TPoint o = w->ChildOrigin();
      // Shifts the point into the child's own child coordinates: (60, 40) over a control at (50,
      // 30) with child origin (2, 2) becomes (8, 8).
      TPoint cp{p.X - w->FLeft - o.X, p.Y - w->FTop - o.Y};
      if (TControl* inner = w->ControlAtPos(cp, AllowDisabled, AllowWinControls, true)) return inner;
    }
  }
  return found;
}

// Expects a control without a parent; SetParent sees to that. The parent's font, colour and hint
// setting are passed on before the first layout and paint.
void TWinControl::InsertControl(TControl* c) {
  c->FParent = this;
  FControls.push_back(c);
  AccessibleNotify(this, TAccEvent::ChildAdded, c);
  if (auto* w = dynamic_cast<TWinControl*>(c)) FTabList.push_back(w);
  // While the child is being read, its font and colour wait for Loaded.
  if (c->FParentFont && !c->HasState(csReading)) {
    c->FFont->Assign(FFont.get());
    c->FParentFont = true;
  }
  if (c->FParentColor && !c->HasState(csReading)) c->FColor = FColor;
  if (c->FParentShowHint) c->FShowHint = FShowHint;
  // Must come before Realign, which would otherwise move an anchored child by a reference from an
  // earlier parent.
  c->UpdateAnchorRules();
  if (auto* w = dynamic_cast<TWinControl*>(c); w && FHandleCreated && !w->FHandleCreated) w->CreateHandle();
  // Unaligned children with the default left and top anchors do not take part in the layout, so it
  // can be skipped.
  if (c->FAlign != TAlign::alNone || (c->FAnchors != (akLeft | akTop))) Realign();
  c->Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(FControls.begin(), FControls.end(), c);
  if (it == FControls.end()) return;
  AccessibleNotify(this, TAccEvent::ChildRemoved, c);
  // Done while FParent is still set: Invalidate climbs the parents to find the root window.
  c->Invalidate();
  if (Application) Application->ControlRemoved(c);
  FControls.erase(it);
  // By address: a control leaving from its last destructor is no longer known as windowed.
  FTabList.erase(std::remove_if(FTabList.begin(), FTabList.end(), [c](TWinControl* w) { return static_cast<TControl*>(w) == c; }),
                 FTabList.end());
  c->FParent = nullptr;
  // The remaining children take up the freed space, unless this control is going away itself.
  if (c->FAlign != TAlign::alNone && !HasState(csDestroying)) Realign();
}

// Position among the parent's windowed children; -1 without a parent.
int TWinControl::TabOrder() const {
  if (!FParent) return -1;
  auto& v = FParent->FTabList;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

std::vector<TControl*> TWinControl::AccessibleChildren() const {
  std::vector<TControl*> shown;
  for (TControl* c : FControls)
    if (c->FVisible && c->AccessibleRole() != TAccRole::None) shown.push_back(c);
  // Lines: by top; a control whose middle lies within the line's height joins it.
  std::stable_sort(shown.begin(), shown.end(), [](TControl* a, TControl* b) { return a->FTop < b->FTop; });
  std::vector<TControl*> out;
  size_t start = 0;
  while (start < shown.size()) {
    // The first control sets the height of a line. From top 0 and height 20, one at top 5 and
    // height 20 has its middle at 15 and joins; the line then ends at 25, and one at top 24 with
    // its middle at 34 starts the next. Zero height counts as 1.
    int bottom = shown[start]->FTop + std::max(1, shown[start]->FHeight);
    size_t end = start + 1;
    while (end < shown.size() && shown[end]->FTop + shown[end]->FHeight / 2 < bottom) {
      bottom = std::max(bottom, shown[end]->FTop + shown[end]->FHeight);
      ++end;
    }
    // Within a line the reading order is left to right; equal positions keep their order from the
    // first sort.
    std::stable_sort(shown.begin() + long(start), shown.begin() + long(end),
                     [](TControl* a, TControl* b) { return a->FLeft < b->FLeft; });
    out.insert(out.end(), shown.begin() + long(start), shown.begin() + long(end));
    start = end;
  }
  return out;
}

void TWinControl::SetTabOrder(int v) {
  if (!FParent) return;
  auto& list = FParent->FTabList;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // Clamped after the removal, so the size is the last valid place: with four controls, a value of
  // 9 becomes 3 and puts this one at the end.
  v = std::clamp(v, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + v, this);
}

std::vector<TWinControl*> TWinControl::TabList() const { return FTabList; }

// Needs a form at the top and no hidden or disabled control on the way up, this one included.
bool TWinControl::CanFocus() const {
  TCustomForm* f = ParentForm();
  if (!f) return false;
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FVisible || !c->FEnabled) return false;
  return true;
}

// Being the form's active control is not enough: the form must be active as well.
bool TWinControl::Focused() const {
  TCustomForm* f = ParentForm();
  return f && f->ActiveControl() == this && f->Active();
}

void TWinControl::SetFocus() {
  if (TCustomForm* f = ParentForm()) f->FocusControl(this);
}

TAccStates TWinControl::AccessibleStates() const {
  TAccStates s = TControl::AccessibleStates();
  if (FTabStop && CanFocus()) s |= asFocusable;
  if (Focused()) s |= asFocused;
  return s;
}

// The handle is the control's own address, handed out once the parents have theirs. It stays null
// for a control with neither parent nor root window.
HWND TWinControl::Handle() {
  if (!FHandleCreated) {
    if (FParent) FParent->HandleNeeded();
    if (FParent || FRoot) CreateHandle();
  }
  return FHandleCreated ? static_cast<HWND>(this) : nullptr;
}

// The whole tree shares the root's host window, so all its controls give the same id; 0 without a
// root.
std::uint32_t TWinControl::NativeWindowId() const {
  TRootWindow* r = Root();
  return r ? r->HostId : 0;
}

// Parents come before children. A child that already has its handle returns at once, so repeated
// calls do no harm.
void TWinControl::CreateHandle() {
  if (FHandleCreated) return;
  CreateWnd();
  for (auto* c : FControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->CreateHandle();
}

void TWinControl::CreateWnd() { FHandleCreated = true; }
void TWinControl::DestroyWnd() { FHandleCreated = false; }

// Pairs with DisableAlign. Calls may nest; the outermost one runs a single layout for all the
// requests held back.
void TWinControl::EnableAlign() {
  if (FAlignLevel > 0) --FAlignLevel;
  if (FAlignLevel == 0 && FAlignPending) Realign();
}

// A request that cannot run now is only noted in FAlignPending. EnableAlign picks it up later, and
// Loaded starts a layout of its own.
void TWinControl::Realign() {
  if (FAlignLevel > 0 || HasState(csLoading) || HasState(csDestroying)) {
    FAlignPending = true;
    return;
  }
  FAlignPending = false;
  TRect r = ClientRect();
  AdjustClientRect(r);
  AlignControls(nullptr, r);
}

void TWinControl::AlignControls(TControl*, TRect& Rect) {
  ++FAlignLevel;  // children resizing must not re-enter this layout
  auto place = [&](TControl* c, int l, int t, int w, int h) {
    c->FConstraints->Apply(w, h);
    c->SetBoundsInternal(l, t, w, h);
  };
  // The order decides who gets the corners. In 400 by 300, a top bar of 30 and a bottom bar of 20
  // take the full width, a left panel of 100 gets height 250, and the client control the remaining
  // 300 by 250.
  const TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};
  for (TAlign a : order) {
    std::vector<TControl*> list;
    for (auto* c : FControls)
      if (c->FVisible && c->FAlign == a) list.push_back(c);
    switch (a) {
      case TAlign::alTop:
        // Controls on the same edge are stacked by their present position, so moving one past
        // another swaps them. Equal positions keep the order of FControls.
        std::stable_sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->FTop < y->FTop; });
        break;
      case TAlign::alBottom:
        std::stable_sort(list.begin(), list.end(),
                         [](auto* x, auto* y) { return x->FTop + x->FHeight > y->FTop + y->FHeight; });
        break;
      case TAlign::alLeft:
        std::stable_sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->FLeft < y->FLeft; });
        break;
      case TAlign::alRight:
        std::stable_sort(list.begin(), list.end(),
                         [](auto* x, auto* y) { return x->FLeft + x->FWidth > y->FLeft + y->FWidth; });
        break;
      default:
        break;
    }
    for (auto* c : list) {
      int ml = 0, mt = 0, mr = 0, mb = 0;
      if (c->FAlignWithMargins) {
        ml = c->FMargins->Left(), mt = c->FMargins->Top(), mr = c->FMargins->Right(), mb = c->FMargins->Bottom();
      }
      int w = c->FWidth, h = c->FHeight;
      switch (a) {
        case TAlign::alTop:
          w = Rect.Width() - ml - mr;
          c->FConstraints->Apply(w, h);
          place(c, Rect.Left + ml, Rect.Top + mt, w, h);
          // Uses the height the control really got, which its limits may have changed.
          Rect.Top += c->FHeight + mt + mb;
          break;
        case TAlign::alBottom:
          w = Rect.Width() - ml - mr;
          // Limits must be applied before the position is worked out: the top is the bottom edge
          // minus h, so a clamped height would otherwise leave a gap or overlap.
          c->FConstraints->Apply(w, h);
          place(c, Rect.Left + ml, Rect.Bottom - mb - h, w, h);
          Rect.Bottom -= c->FHeight + mt + mb;
          break;
        case TAlign::alLeft:
          h = Rect.Height() - mt - mb;
          c->FConstraints->Apply(w, h);
          place(c, Rect.Left + ml, Rect.Top + mt, w, h);
          Rect.Left += c->FWidth + ml + mr;
          break;
        case TAlign::alRight:
          h = Rect.Height() - mt - mb;
          c->FConstraints->Apply(w, h);
          place(c, Rect.Right - mr - w, Rect.Top + mt, w, h);
          Rect.Right -= c->FWidth + ml + mr;
          break;
        case TAlign::alClient:
          // Client controls do not shrink Rect, so several of them share the same area.
          place(c, Rect.Left + ml, Rect.Top + mt, Rect.Width() - ml - mr, Rect.Height() - mt - mb);
          break;
        default:
          break;
      }
    }
  }
  // Anchored controls keep their distances to the anchored sides of the client area.
  TRect cr = ClientRect();
  for (auto* c : FControls) {
    // A negative pw means the anchors have not been measured yet, so there is nothing to compute
    // from.
    if (c->FAlign != TAlign::alNone || c->FAnchorRef.pw < 0) continue;
    if (c->FAnchors == (akLeft | akTop)) continue;
    const auto& r = c->FAnchorRef;
    int dw = cr.Width() - r.pw, dh = cr.Height() - r.ph;
    // Starts from the recorded bounds, not the current ones, so rounding does not add up over
    // repeated resizing.
    int l = r.l, t = r.t, w = r.w, h = r.h;
    bool L = c->FAnchors & akLeft, R = c->FAnchors & akRight, T = c->FAnchors & akTop, B = c->FAnchors & akBottom;
    // If the parent grew from 400 to 500, dw is 100: anchored on both sides the control widens by
    // 100, on the right alone it moves by 100, on neither side by 50, and on the left alone it
    // stays.
    if (L && R) w += dw;
    else if (R) l += dw;
    else if (!L) l += dw / 2;
    if (T && B) h += dh;
    else if (B) t += dh;
    else if (!T) t += dh / 2;
    c->SetBoundsInternal(l, t, w, h);
  }
  --FAlignLevel;
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  int ow = FWidth, oh = FHeight;
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Compared after the limits were applied, so a mere move or a clamped-away change sends nothing.
  // Perform is immediate: the children are laid out when this returns.
  if (FWidth != ow || FHeight != oh) Perform(WM_SIZE, 0, MakeMousePos(FWidth, FHeight));
}

void TWinControl::ChangeScale(int M, int D, bool isDpiChange) {
  if (M == D || D <= 0 || M <= 0) return;
  auto sc = [&](int v) { return static_cast<int>(static_cast<long long>(v) * M / D); };
  // Every control takes its scaled bounds with the alignment held; the anchors are measured again
  // afterwards and the tree aligned once. Aligning while scaling would move anchored children a
  // second time as their parent grows.
  DisableAlign();
  // Walks a copy, as resize handlers may add or remove children.
  for (TControl* c : std::vector<TControl*>(FControls)) {
    TMargins* m = c->Margins();
    // A control's margins are scaled by its parent here, so those of the control where scaling
    // starts keep their values.
    m->SetMargins(sc(m->Left()), sc(m->Top()), sc(m->Right()), sc(m->Bottom()));
    c->ChangeScale(M, D, isDpiChange);
  }
  // The size limits change quietly: applied to the size before it is scaled they would clamp it.
  TSizeConstraints* k = Constraints();
  TNotifyEvent changed = std::move(k->OnChange);
  k->OnChange = nullptr;
  k->SetMinWidth(sc(k->MinWidth()));
  k->SetMinHeight(sc(k->MinHeight()));
  k->SetMaxWidth(sc(k->MaxWidth()));
  k->SetMaxHeight(sc(k->MaxHeight()));
  // Put back before the control's own bounds are scaled, which then meet the limits at their new
  // size.
  k->OnChange = std::move(changed);
  TControl::ChangeScale(M, D, isDpiChange);
  // Must precede EnableAlign, whose layout would otherwise compare the new client size with the
  // unscaled one.
  for (TControl* c : FControls) c->UpdateAnchorRules();
  EnableAlign();
}

// Goes to direct children in list order and stops at the first non-zero result. The index is
// checked on each turn, so a handler may change the list.
void TWinControl::Broadcast(TMessage& Message) {
  for (size_t i = 0; i < FControls.size(); ++i) {
    FControls[i]->WndProc(Message);
    if (Message.Result != 0) return;
  }
}

bool TWinControl::WantsNavigationKey(std::uint16_t, TShiftState) const { return false; }

void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_SIZE:
      Realign();
      Resize();
      return;
    case CN_KEYDOWN: {
      auto key = static_cast<std::uint16_t>(m.WParam);
      auto shift = static_cast<TShiftState>(m.LParam);
      bool nav = key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
      // The control sees every key first, with whatever modifiers (a slider's Ctrl+arrow moves it);
      // only unmodified navigation keys it does not keep move the focus.
      const bool kept = WantsNavigationKey(key, shift);
      if (nav && !(shift & (ssAlt | ssCtrl)) && !kept) {
        if (TCustomForm* f = ParentForm()) {
          // Tab goes forward unless Shift is held; Right and Down go forward, Left and Up back.
          bool forward = key == VK_TAB ? !(shift & ssShift) : (key == VK_RIGHT || key == VK_DOWN);
          f->SelectNext(this, forward, key == VK_TAB);
          // A result of 1 marks the key as used for navigation.
          m.Result = 1;
        }
      }
      return;
    }
    case WM_KEYDOWN: {
      auto key = static_cast<std::uint16_t>(m.WParam);
      // Handlers get a local copy by reference: a changed key is seen by the code after them in
      // KeyDown, but the message keeps the original.
      KeyDown(key, static_cast<TShiftState>(m.LParam));
      return;
    }
    case WM_KEYUP: {
      auto key = static_cast<std::uint16_t>(m.WParam);
      KeyUp(key, static_cast<TShiftState>(m.LParam));
      return;
    }
    case WM_CHAR: {
      auto ch = static_cast<char32_t>(m.WParam);
      KeyPress(ch);
      return;
    }
    case WM_SETFOCUS:
    case CM_ENTER:
      // Only CM_ENTER fires OnEnter; WM_SETFOCUS ends here without effect.
      if (m.Msg == CM_ENTER) DoEnter();
      return;
    case CM_EXIT:
      DoExit();
      return;
    default:
      TControl::WndProc(m);
  }
}

void TWinControl::KeyDown(std::uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(std::uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char32_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (auto* c : FControls)
    if (c->FParentFont) {
      // The child's OnChange handler clears FParentFont, so the flag is set again below and the
      // child keeps following this font.
      c->FFont->Assign(FFont.get());
      c->FParentFont = true;
    }
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (auto* c : FControls)
    if (c->FParentColor && c->FColor != FColor) {
      // Written directly, since SetColor would end the child's link to its parent. ColorChanged
      // then carries the colour further down, and children that already have it are skipped.
      c->FColor = FColor;
      c->ColorChanged();
    }
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // Comes after the inherited Loaded, which clears csLoading; before that Realign would only note
  // the request.
  Realign();
}

void TWinControl::PaintWindow(gfx::TCanvas* canvas) {
  // An opaque control covers its whole area itself, so a background fill would be wasted.
  if (FControlStyle & csOpaque) return;
  canvas->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  canvas->Brush()->SetColor(FColor);
  canvas->FillRect({0, 0, FWidth, FHeight});
}

// Null when the top of the chain is not windowed or has no root window yet.
TRootWindow* TControl::Root() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  auto* w = dynamic_cast<const TWinControl*>(c);
  return w ? w->FRoot.get() : nullptr;
}

// ---- TCustomControl --------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TCustomControl, TWinControl, (void)b)

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

// The background goes first, so that Paint draws over it.
void TCustomControl::PaintWindow(gfx::TCanvas* canvas) {
  TWinControl::PaintWindow(canvas);
  Paint();
}

}  // namespace ui
