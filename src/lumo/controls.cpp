/*
 * Gives the themed controls their drawing and mouse behaviour, with or without a window of their
 * own. A windowed control's Invalidate marks its off-screen buffer stale; the next Paint, or a
 * sibling that needs the buffer, goes through UpdateBuffer, which sizes, clears and redraws it. A
 * buffered window-less control redraws inside Invalidate instead. Transparency is put together
 * from the buffers of overlapping siblings, so after painting, a buffered control invalidates the
 * transparent ones that may show it. Mouse events move an interaction state between None, Hover
 * and Press, and a change reaches the virtual InteractionStateChanged.
 */
#include "lumo/controls.h"
#include "lumo/popupmenu.h"

#include <cmath>

#include "lumo/gdi.h"
#include "lumo/graphics.h"
#include "lumo/thememanager.h"

namespace lumo {

namespace {
// Writes to out even when there is no overlap, so test the result first. Touching edges don't
// count: 0..10 beside 10..20 gives Left 10 and Right 10, hence false.
bool Intersect(const ui::TRect& a, const ui::TRect& b, ui::TRect& out) {
  out = {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  return out.Left < out.Right && out.Top < out.Bottom;
}
// The children of a parent, copied: invalidating one may not change the list, but be safe.
std::vector<ui::TControl*> ChildrenOf(const ui::TWinControl* p) {
  std::vector<ui::TControl*> out;
  for (int i = 0; i < p->ControlCount(); ++i) out.push_back(p->Controls(i));
  return out;
}

ui::TRect BoundsOf(const ui::TControl* c) { return {c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()}; }

void SizeBitmap(gfx::TBitmap& b, int w, int h) {
  if (b.Width() != w || b.Height() != h) b.SetSize(std::max(w, 0), std::max(h, 0));
}
}  // namespace

double RangeFraction(std::int64_t Value, std::int64_t Min, std::int64_t Max) {
  std::int64_t p = Value - Min, r = Max - Min;
  if (p < 0) {
    r += -p;
    p = 0;
  }
  // An empty range would divide by zero, hence the test. Value 30 in 20..60 gives p 10 and r 40,
  // so 0.25; Value 10 there gives p -10, which widens r to 50 and leaves 0 / 50.
  return r == 0 ? 0.0 : static_cast<double>(p) / static_cast<double>(r);
}

// ---- FXWindowsControl ----

UI_IMPLEMENT_CLASS(FXCustomControl, ui::TCustomControl, (void)b)

UI_IMPLEMENT_CLASS(FXWindowsControl, FXCustomControl, {
  b.Prop("Transparent", &FXWindowsControl::Transparent, &FXWindowsControl::SetTransparent);
  b.Prop("Opacity", &FXWindowsControl::Opacity, &FXWindowsControl::SetOpacity);
  b.Reference("PopupMenu", &FXWindowsControl::PopupMenu, &FXWindowsControl::SetPopupMenu);
})

FXWindowsControl::FXWindowsControl(ui::TComponent* AOwner) : FXCustomControl(AOwner) {
  FPadding = std::make_unique<FXPadding>(this);
  // The text font is the control's published Font, so that a stored layout or code that sets the
  // Font changes what is drawn; it is the control's own, not its parent's.
  Font()->SetName("Segoe UI");
  Font()->SetHeight(ThemeManager ? ThemeManager->FormFontHeight() : -16);
  SetParentFont(false);
  SetTabStop(true);
  SetParentColor(false);
  FBuffer = std::make_unique<gfx::TBitmap>();
  FBackground = std::make_unique<gfx::TBitmap>();
  ResizeBuffers();
}

FXWindowsControl::~FXWindowsControl() = default;

void FXWindowsControl::FontChanged() {
  Perform(ui::CM_FONTCHANGED);
  Redraw();
}

ui::TRect FXWindowsControl::ClientRect() const { return FPadding ? FPadding->ApplyTo({0, 0, Width(), Height()}) : ui::TRect{0, 0, Width(), Height()}; }

void FXWindowsControl::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  if (!IsDesigning()) Invalidate();
}

void FXWindowsControl::SetOpacity(std::uint8_t Value) {
  if (Value == FOpacity) return;
  FOpacity = Value;
  Invalidate();
}

void FXWindowsControl::Invalidate() {
  // FBuffer is still null while the constructor sets up the font. During a drawing the flag stays
  // as it is, yet the paint is still asked for.
  if (FBufferedComponent && FBuffer && !FDrawingBuffer) FBufferStale = true;
  ui::TCustomControl::Invalidate();
}

void FXWindowsControl::UpdateBuffer() {
  // FDrawingBuffer also ends recursion: ComposeBackground asks siblings for their buffers, and a
  // sibling being brought up to date may ask for this one in turn, which it then gets as far as it
  // is drawn.
  if (!FBufferStale || FDrawingBuffer || !FBufferedComponent || !FBuffer) return;
  if (!Parent()) return;  // kept stale until it has one
  // A change made while drawing (a colour the drawing itself sets) is in this drawing already.
  FDrawingBuffer = true;
  try {
    ResizeBuffers();
    ClearBuffer();
    PaintBuffer();
  } catch (...) {
    // Without this reset a failed drawing would block the later ones; the buffer stays stale, so
    // the next paint tries again.
    FDrawingBuffer = false;
    throw;
  }
  FDrawingBuffer = false;
  FBufferStale = false;
}

void FXWindowsControl::PaintBuffer() {
  if (OnPaintBuffer) OnPaintBuffer(this);
}

// The client rectangle is the padded one (PaddingFill), not the whole control.
void FXWindowsControl::UpdateRects() {
  const ui::TRect c = ClientRect();
  FFocusRect = {c.Left, c.Top, c.Right - 2, c.Bottom - 2};
}

void FXWindowsControl::OpenPopupMenu(int X, int Y) {
  if (FPopupMenu) FPopupMenu->PopupAtPoint(ClientToScreen({X, Y}));
}

void FXWindowsControl::ScaleChanged(float Scaling) {
  // Rounds instead of cutting off: a height of -15 at 1.25 is -18.75 and becomes -19.
  TextFont()->SetHeight(static_cast<int>(std::nearbyint(TextFont()->Height() * Scaling)));
  FPadding->ScaleChanged(Scaling);
}

void FXWindowsControl::ChangeScale(int M, int D, bool isDpiChange) {
  // The framework would scale the font too; ScaleChanged does, once.
  const int height = TextFont()->Height();
  FXCustomControl::ChangeScale(M, D, isDpiChange);
  // Takes back the base class's scaling of the font. From 96 to 144 a height of -16 would go to
  // -24 there and on to -36 in ScaleChanged; restored to -16 first, it ends at -24.
  TextFont()->SetHeight(height);
  if (D != 0) ScaleChanged(static_cast<float>(M) / static_cast<float>(D));
  Invalidate();
}

// Clears CanHandle for a key whose flag is in FFocusFlags and otherwise leaves it untouched, so
// the caller must set it to true first, as WantsNavigationKey does.
void FXWindowsControl::HandleKeyDown(bool& CanHandle, std::uint16_t Key, TShiftState) {
  if (FFocusFlags == 0) return;
  FXFocusFlag f;
  switch (Key) {
    case ui::VK_TAB: f = FXFocusFlag::CatchTab; break;
    case ui::VK_LEFT: f = FXFocusFlag::CatchLeft; break;
    case ui::VK_UP: f = FXFocusFlag::CatchUp; break;
    case ui::VK_RIGHT: f = FXFocusFlag::CatchRight; break;
    case ui::VK_DOWN: f = FXFocusFlag::CatchDown; break;
    default: return;
  }
  if (Has(FFocusFlags, f)) CanHandle = false;
}

bool FXWindowsControl::WantsNavigationKey(std::uint16_t Key, TShiftState Shift) const {
  bool canHandle = true;
  // The cast lets this const query go through the virtual HandleKeyDown, so an override decides
  // here too.
  const_cast<FXWindowsControl*>(this)->HandleKeyDown(canHandle, Key, Shift);
  return !canHandle;
}

// The buffer's content is not redrawn here; a control that looks different in each state has to
// override this and invalidate.
void FXWindowsControl::InteractionStateChanged(FXControlState) { RepaintFromBuffer(); }

// Force reports a state again though it has not changed. The fields are set before
// InteractionStateChanged runs, so an override can compare the old state with the new one.
void FXWindowsControl::SetInteractionEx(FXControlState AState, bool Force, bool SavePrevious) {
  if (AState == FInteraction && !Force) return;
  if (SavePrevious) FPreviousInteraction = FInteraction;
  FInteraction = AState;
  InteractionStateChanged(AState);
}

TColor FXWindowsControl::GetParentBackgroundColor(TColor Default) const {
  if (auto* themed = dynamic_cast<FXControl*>(Parent())) return themed->Background();
  return Default;
}

void FXWindowsControl::ResizeBuffers() {
  if (!FBufferedComponent) return;
  SizeBitmap(*FBuffer, Width(), Height());
  SizeBitmap(*FBackground, Width(), Height());
}

void FXWindowsControl::ClearBuffer() {
  FBuffer->Canvas()->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  FBuffer->Canvas()->Brush()->SetColor(Color());
  FBuffer->Canvas()->FillRect({0, 0, FBuffer->Width(), FBuffer->Height()});
}

// Fills with the control's own colour, then copies in the visible siblings that have a buffer and
// a lower ComponentIndex, in the parent's control order, so later ones cover earlier ones.
void FXWindowsControl::ComposeBackground() {
  gfx::TCanvas* bg = FBackground->Canvas();
  bg->Brush()->SetStyle(gfx::TBrushStyle::bsSolid);
  bg->Brush()->SetColor(Color());
  bg->FillRect({0, 0, FBackground->Width(), FBackground->Height()});
  if (!FTransparent || !Parent()) return;
  const ui::TRect mine = BoundsOf(this);
  const int myIndex = ComponentIndex();
  for (ui::TControl* c : ChildrenOf(Parent())) {
    if (c == this || !c->Visible()) continue;
    const gfx::TBitmap* buffer = nullptr;
    if (auto* w = dynamic_cast<FXWindowsControl*>(c)) buffer = &w->BufferBitmap();
    else if (auto* g = dynamic_cast<FXBufferGraphicControl*>(c)) buffer = &g->BufferBitmap();
    ui::TRect common;
    if (!buffer || !Intersect(mine, BoundsOf(c), common) || c->ComponentIndex() >= myIndex) continue;
    // The overlap is in the parent's coordinates and is shifted into each bitmap's own. With this
    // control at 10, 10 sized 100 by 50 and a sibling at 0, 0 sized 40 by 30, src is 10, 10, 40,
    // 30 and dst 0, 0, 30, 20.
    ui::TRect src{common.Left - c->Left(), common.Top - c->Top(), common.Right - c->Left(), common.Bottom - c->Top()};
    ui::TRect dst{common.Left - Left(), common.Top - Top(), common.Right - Left(), common.Bottom - Top()};
    bg->CopyRect(dst, buffer->Canvas(), src);
  }
}

// Covers the whole buffer, so PaintBuffer has to call this before it draws anything else.
void FXWindowsControl::DrawBackground() {
  ComposeBackground();
  FBuffer->Canvas()->Draw(0, 0, FBackground.get());
}

void FXWindowsControl::InvalidateControlsAbove() {
  if (!Parent()) return;
  const ui::TRect mine = BoundsOf(this);
  const int myIndex = ComponentIndex();
  for (ui::TControl* c : ChildrenOf(Parent())) {
    auto* w = dynamic_cast<FXWindowsControl*>(c);
    ui::TRect common;
    // Mirrors the order in ComposeBackground, which copies from lower indexes. As invalidation
    // passes strictly upwards, two overlapping windowed controls can't keep repainting each other.
    if (!w || w == this || w->ComponentIndex() <= myIndex || !w->Transparent() || !Intersect(mine, BoundsOf(w), common))
      continue;
    w->Invalidate();
  }
}

void FXWindowsControl::CreateWnd() {
  FCreated = true;
  FXCustomControl::CreateWnd();
  UpdateColors();
}

void FXWindowsControl::Paint() {
  UpdateBuffer();
  gfx::TCanvas* canvas = Canvas();
  if (FBufferedComponent) {
    FBuffer->Canvas()->Brush()->SetColor(Color());
    if (FOpacity == 255) {
      canvas->Draw(0, 0, FBuffer.get());
    } else {
      // Blended in a bitmap of its own: FBuffer keeps its full colours for siblings that copy it,
      // and repeated paints start from the same background.
      gfx::TBitmap blended;
      blended.Assign(*FBackground);
      blended.Canvas()->Draw(0, 0, FBuffer.get(), FOpacity);
      canvas->Draw(0, 0, &blended);
    }
  }
  // Drawn on the canvas, not into the buffer, so RepaintFromBuffer is enough to show or remove the
  // line, and siblings don't copy it.
  if (FAutoFocusLine && Focused() && FHasEnteredTab && !IsDesigning()) {
    UpdateRects();
    TColor fg = ThemeManager ? ThemeManager->SystemColor->ForeGround() : 0;
    auto pen = MakePen(MakeRGBA(fg, 255), 2.0f);
    DrawRoundedShape(canvas, MakeRoundedRect(FFocusRect, 8, 8), nullptr, pen.get());
  }
  if (!IsReading()) InvalidateControlsAbove();
  if (OnPaint) OnPaint(this);
}

void FXWindowsControl::WndProc(ui::TMessage& Message) {
  FXCustomControl::WndProc(Message);
  if (Message.Msg == ui::WM_SIZE) {
    Invalidate();
  } else if (Message.Msg == ui::CM_ENABLEDCHANGED && FBufferedComponent) {
    if (auto* themed = dynamic_cast<FXControl*>(this)) themed->UpdateTheme(false);
    Invalidate();
  }
}

void FXWindowsControl::DoEnter() {
  FXCustomControl::DoEnter();
  // Press means the focus came from a click, as MouseDown sets that state before it calls
  // SetFocus; other ways in count as the keyboard.
  if (FAutoFocusLine && FInteraction != FXControlState::Press) {
    FHasEnteredTab = true;
    RepaintFromBuffer();
  }
}

void FXWindowsControl::DoExit() {
  FXCustomControl::DoExit();
  if (FAutoFocusLine) {
    FHasEnteredTab = false;
    RepaintFromBuffer();
  }
}

void FXWindowsControl::MouseEnter() {
  SetInteraction(FXControlState::Hover);
  FXCustomControl::MouseEnter();
}

void FXWindowsControl::MouseLeave() {
  SetInteraction(FXControlState::None);
  FXCustomControl::MouseLeave();
}

void FXWindowsControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  FXCustomControl::MouseDown(Button, Shift, X, Y);
  if (FInteraction == FXControlState::Hover && Button == TMouseButton::mbLeft) SetInteraction(FXControlState::Press);
  if (FInteraction == FXControlState::Press && !Focused() && CanFocus()) SetFocus();
  if (FHasEnteredTab) {
    FHasEnteredTab = false;
    if (FAutoFocusLine) RepaintFromBuffer();
  }
}

void FXWindowsControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  FXCustomControl::MouseUp(Button, Shift, X, Y);
  SetInteraction(FXControlState::Hover);
  if (Button == TMouseButton::mbRight) OpenPopupMenu(X, Y);
}

// ---- the window-less bases ----

UI_IMPLEMENT_CLASS(FXGraphicControlBase, ui::TGraphicControl, {
  b.Reference("PopupMenu", &FXGraphicControlBase::PopupMenu, &FXGraphicControlBase::SetPopupMenu);
})

void FXGraphicControlBase::SetInteraction(FXControlState AState) {
  if (AState == FInteraction) return;
  FPreviousInteraction = FInteraction;
  FInteraction = AState;
  InteractionStateChanged(AState);
}

void FXGraphicControlBase::MouseEnter() {
  SetInteraction(FXControlState::Hover);
  ui::TGraphicControl::MouseEnter();
}

void FXGraphicControlBase::MouseLeave() {
  SetInteraction(FXControlState::None);
  ui::TGraphicControl::MouseLeave();
}

void FXGraphicControlBase::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  ui::TGraphicControl::MouseDown(Button, Shift, X, Y);
  // Press is reached from Hover, as in FXWindowsControl, but no focus is taken, since a
  // window-less control can't have it.
  if (FInteraction == FXControlState::Hover && Button == TMouseButton::mbLeft) SetInteraction(FXControlState::Press);
}

void FXGraphicControlBase::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  ui::TGraphicControl::MouseUp(Button, Shift, X, Y);
  SetInteraction(FXControlState::Hover);
  if (Button == TMouseButton::mbRight && FPopupMenu) FPopupMenu->PopupAtPoint(ClientToScreen({X, Y}));
}

UI_IMPLEMENT_CLASS(FXGraphicControl, FXGraphicControlBase, (void)b)

FXGraphicControl::FXGraphicControl(ui::TComponent* AOwner) : FXGraphicControlBase(AOwner) { FTransparent = true; }

void FXGraphicControl::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  if (!HasState(ui::csReading)) Invalidate();
}

TColor FXGraphicControl::GetParentBackgroundColor(TColor Default) const {
  if (auto* themed = dynamic_cast<FXControl*>(Parent())) return themed->Background();
  return Default;
}

void FXGraphicControl::Loaded() {
  FXGraphicControlBase::Loaded();
  UpdateColors();
}

UI_IMPLEMENT_CLASS(FXBufferGraphicControl, FXGraphicControlBase, (void)b)

FXBufferGraphicControl::FXBufferGraphicControl(ui::TComponent* AOwner)
    : FXGraphicControlBase(AOwner), FBuffer(std::make_unique<gfx::TBitmap>()) {
  ResizeBuffer();
}

FXBufferGraphicControl::~FXBufferGraphicControl() = default;

void FXBufferGraphicControl::ResizeBuffer() { SizeBitmap(*FBuffer, Width(), Height()); }

// The buffer is redrawn on each call, once there is a parent. PaintBuffer must not call
// Invalidate, which would come straight back here, and has to cover what the last drawing left, as
// the buffer is not cleared first.
void FXBufferGraphicControl::Invalidate() {
  FXGraphicControlBase::Invalidate();
  if (Parent() && FBuffer) {
    ResizeBuffer();
    PaintBuffer();
  }
}

void FXBufferGraphicControl::PaintBuffer() {
  if (OnPaintBuffer) OnPaintBuffer(this);
}

void FXBufferGraphicControl::Loaded() {
  FXGraphicControlBase::Loaded();
  UpdateColors();
}

void FXBufferGraphicControl::Paint() {
  FBuffer->Canvas()->Brush()->SetColor(Color());
  Canvas()->Draw(0, 0, FBuffer.get());
  if (!HasState(ui::csReading)) InvalidateControlsAbove();
  if (OnPaint) OnPaint(this);
}

void FXBufferGraphicControl::Resize() {
  FXGraphicControlBase::Resize();
  Invalidate();
}

void FXBufferGraphicControl::InvalidateControlsAbove() {
  if (!Parent()) return;
  const ui::TRect mine = BoundsOf(this);
  for (ui::TControl* c : ChildrenOf(Parent())) {
    auto* w = dynamic_cast<FXWindowsControl*>(c);
    ui::TRect common;
    // No index is compared here, so controls with a lower one are invalidated as well. This can't
    // come back round, since windowed controls invalidate only other windowed ones.
    if (w && w->Transparent() && Intersect(mine, BoundsOf(w), common)) w->Invalidate();
  }
}

}  // namespace lumo
