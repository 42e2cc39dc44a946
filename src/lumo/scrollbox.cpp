#include "lumo/scrollbox.h"

#include "platform/ui/application.h"
#include "platform/ui/forms.h"

#include "lumo/thememanager.h"

namespace lumo {

// ---- the bars ----

UI_IMPLEMENT_CLASS(FXScrollBoxScrollBar, FXScrollbar, (void)b)

void FXScrollBoxScrollBar::PaintBuffer() {
  if (IsDesigning()) return;
  FXScrollbar::PaintBuffer();
}

void FXScrollBoxScrollBar::CalcAutoRange() {
  auto* box = dynamic_cast<FXScrollBox*>(Parent());
  if (!box) return;
  const bool vertical = Orientation() == FXOrientation::Vertical;
  const int W = vertical ? box->Height() - Width() : box->Width() - Height();
  std::int64_t E = 0, S = 0;
  for (int i = 0; i < box->ControlCount(); ++i) {
    ui::TControl* c = box->Controls(i);
    if (!c->Visible() || c == box->FVertScroll || c == box->FHorzScroll) continue;
    const ui::TAlign a = c->Align();
    const ui::TAnchors an = c->Anchors();
    if (vertical) {
      if (a == ui::TAlign::alTop || (a == ui::TAlign::alNone && (an & ui::akTop) && !(an & ui::akBottom)))
        E = std::max<std::int64_t>(E, c->Top() + box->FPosY + c->Height() + box->FExtendY);
      else if (a == ui::TAlign::alBottom)
        S += c->Height();
    } else {
      if (a == ui::TAlign::alLeft || (a == ui::TAlign::alNone && (an & ui::akLeft) && !(an & ui::akRight)))
        E = std::max<std::int64_t>(E, c->Left() + box->FPosX + c->Width() + box->FExtendX);
      else if (a == ui::TAlign::alRight)
        S += c->Width();
    }
  }
  std::int64_t R = E + S - W;
  if (Position() == 0 && E <= W) R = 0;
  // Also when the content has shrunk below the position: the position is clamped with the range,
  // and the box moves the content to it (FollowClampedBars); the old range would leave the
  // content scrolled out of view.
  SetMax(std::max<std::int64_t>(R, 0));
  SetVisible(Max() > 0 && (vertical ? box->FEnableVertical : box->FEnableHorizontal));
}

// ---- the box ----

UI_IMPLEMENT_CLASS(FXScrollBox, ui::TCustomControl, {
  b.Object("CustomColors", &FXScrollBox::CustomColors);
  b.Enum("BackgroundColor", &FXScrollBox::BackgroundColor, &FXScrollBox::SetBackgroundColor, {"Background", "Content"});
  b.Prop("ScrollExtendX", &FXScrollBox::ScrollExtendX, &FXScrollBox::SetScrollExtendX);
  b.Prop("ScrollExtendY", &FXScrollBox::ScrollExtendY, &FXScrollBox::SetScrollExtendY);
  b.Prop("ScrollbarEnableVertical", &FXScrollBox::ScrollbarEnableVertical, &FXScrollBox::SetScrollbarEnableVertical);
  b.Prop("ScrollbarEnableHorizontal", &FXScrollBox::ScrollbarEnableHorizontal,
         &FXScrollBox::SetScrollbarEnableHorizontal);
  b.Prop("ScrollSpeed", &FXScrollBox::ScrollSpeed, &FXScrollBox::SetScrollSpeed);
  b.Prop("AutoScroll", &FXScrollBox::AutoScroll, &FXScrollBox::SetAutoScroll);
  // The bars themselves, so that a stored layout can set their own properties.
  b.Object("ScrollBarVert", &FXScrollBox::ScrollBarVert);
  b.Object("ScrollBarHorz", &FXScrollBox::ScrollBarHorz);
})

FXScrollBox::FXScrollBox(ui::TComponent* aOwner) : ui::TCustomControl(aOwner) {
  SetParentColor(false);
  FDrawColors = std::make_unique<FXCompleteColorSet>();
  FCustomColors = std::make_unique<FXCompleteColorSets>(this);
  FAnim = std::make_unique<ui::TTimer>(nullptr);
  FAnim->SetEnabled(false);
  FAnim->SetInterval(kSmoothScrollIntervalMs);
  FAnim->OnTimer = [this](ui::TObject*) { SmoothScrollTimer(); };
  FVertScroll = new FXScrollBoxScrollBar(this);
  FVertScroll->SetParent(this);
  FVertScroll->SetOrientation(FXOrientation::Vertical);
  FVertScroll->SetTag(0);
  FVertScroll->OnChange = [this](ui::TObject* s) { BarChanged(s); };
  FVertScroll->SetMax(0);
  FHorzScroll = new FXScrollBoxScrollBar(this);
  FHorzScroll->SetParent(this);
  FHorzScroll->SetOrientation(FXOrientation::Horizontal);
  FHorzScroll->SetTag(1);
  FHorzScroll->OnChange = [this](ui::TObject* s) { BarChanged(s); };
  FHorzScroll->SetMax(0);
  SetBounds(Left(), Top(), 200, 150);
  UpdateTheme(false);
  PositionBars();
}

FXScrollBox::~FXScrollBox() { FAnim->SetEnabled(false); }

void FXScrollBox::ComputeColors() {
  if (FCustomColors->Enabled()) FDrawColors->LoadFrom(FCustomColors.get(), ThemeManager && ThemeManager->DarkTheme());
  else if (ThemeManager) FDrawColors->Assign(ThemeManager->SystemColor.get());
  SetColor(Background());
}

TColor FXScrollBox::Background() {
  return FBackground == FXBackgroundColor::Content ? FDrawColors->BackGroundInterior() : FDrawColors->BackGround();
}

void FXScrollBox::SetBackgroundColor(FXBackgroundColor Value) {
  if (Value == FBackground) return;
  FBackground = Value;
  ComputeColors();
  Invalidate();
  FVertScroll->UpdateTheme(false);
  FHorzScroll->UpdateTheme(false);
}

void FXScrollBox::SetScrollExtendX(int v) {
  FExtendX = v;
  CalcRanges();
}

void FXScrollBox::SetScrollExtendY(int v) {
  FExtendY = v;
  CalcRanges();
}

void FXScrollBox::UpdateTheme(bool UpdateChildren) {
  ComputeColors();
  PositionBars();
  FVertScroll->UpdateTheme(true);
  FHorzScroll->UpdateTheme(true);
  if (UpdateChildren)
    for (int i = 0; i < ControlCount(); ++i)
      if (auto* themed = dynamic_cast<FXControl*>(Controls(i))) themed->UpdateTheme(UpdateChildren);
}

void FXScrollBox::CalcRanges() {
  FVertScroll->CalcAutoRange();
  FHorzScroll->CalcAutoRange();
}

void FXScrollBox::PositionBars() {
  if (IsDesigning()) {
    FVertScroll->SetBounds(-FVertScroll->Width(), FVertScroll->Top(), FVertScroll->Width(), FVertScroll->Height());
    FHorzScroll->SetBounds(FHorzScroll->Left(), -FHorzScroll->Height(), FHorzScroll->Width(), FHorzScroll->Height());
    return;
  }
  FVertScroll->SetBounds(Width() - FVertScroll->Width(), 0, FVertScroll->Width(), Height());
  int hw = Width() - (FVertScroll->Visible() ? FVertScroll->Width() : 0);
  FHorzScroll->SetBounds(0, Height() - FHorzScroll->Height(), hw, FHorzScroll->Height());
  if (FVertScroll->Visible() && !FEnableVertical) FVertScroll->SetVisible(false);
  if (FHorzScroll->Visible() && !FEnableHorizontal) FHorzScroll->SetVisible(false);
}

void FXScrollBox::AdjustClientRect(ui::TRect& Rect) const {
  auto* self = const_cast<FXScrollBox*>(this);
  if (FArranging) return;
  self->FArranging = true;  // the bars' own moves come back here
  self->CalcRanges();
  self->FollowClampedBars();
  self->PositionBars();
  self->FArranging = false;
  if (IsDesigning()) return;
  const int x = -static_cast<int>(FHorzScroll->Position()), y = -static_cast<int>(FVertScroll->Position());
  int w = std::max<int>(ClientWidth(), static_cast<int>(FHorzScroll->Max()));
  int h = std::max<int>(ClientHeight(), static_cast<int>(FVertScroll->Max()));
  if (FVertScroll->Visible()) w -= FVertScroll->Width();
  if (FHorzScroll->Visible()) h -= FHorzScroll->Height();
  Rect = {x, y, x + w, y + h};
}

// A range that shrank below a bar's position clamped it without a change event: the unaligned
// children move as a scroll to the new position would move them (the aligned ones are placed by
// the realignment under way, which reads the bars' positions).
void FXScrollBox::FollowClampedBars() {
  const int dx = FPosX - static_cast<int>(FHorzScroll->Position()), dy = FPosY - static_cast<int>(FVertScroll->Position());
  if (dx == 0 && dy == 0) return;
  FPosX -= dx;
  FPosY -= dy;
  for (int i = 0; i < ControlCount(); ++i) {
    ui::TControl* c = Controls(i);
    if (c == FVertScroll || c == FHorzScroll || c->Align() != ui::TAlign::alNone) continue;
    c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
  }
  Invalidate();
}

void FXScrollBox::ScrollContent(int dx, int dy) {
  // Every child but the bars moves, as a scroll of the window would move it; the realignment that
  // follows then finds the aligned ones where the new offsets put them.
  // The layout waits until every child has moved: a realignment in between would place the aligned
  // ones where the new offsets put them, and the loop would then move them a second time.
  DisableAlign();
  for (int i = 0; i < ControlCount(); ++i) {
    ui::TControl* c = Controls(i);
    if (c == FVertScroll || c == FHorzScroll) continue;
    c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
  }
  EnableAlign();
  Realign();
  Invalidate();
}

void FXScrollBox::BarChanged(ui::TObject* Sender) {
  if (IsDesigning()) return;
  auto* bar = static_cast<FXScrollBoxScrollBar*>(Sender);
  // The offset is the new one before the content moves: the realignment in ScrollContent must not
  // take the move for a clamp still to follow.
  const int p = static_cast<int>(bar->Position());
  if (bar->Tag() == 0) {
    const int dy = FPosY - p;
    FPosY = p;
    ScrollContent(0, dy);
  } else {
    const int dx = FPosX - p;
    FPosX = p;
    ScrollContent(dx, 0);
  }
  PositionBars();
}

namespace {
// The scroll along one axis that brings [lo, hi) into [0, view).
int ScrollToShow(int lo, int hi, int view) {
  if (hi - lo > view || lo < 0) return lo;
  if (hi > view) return hi - view;
  return 0;
}
}  // namespace

void FXScrollBox::ScrollInView(ui::TControl* Control) {
  if (IsDesigning() || Control == FVertScroll || Control == FHorzScroll) return;
  ui::TRect r{0, 0, Control->Width(), Control->Height()};
  for (ui::TControl* c = Control; c && c != this; c = c->Parent()) {
    if (!c->Parent()) return;  // not inside this box
    r = r.Offset(c->Left(), c->Top());
  }
  const int viewW = ClientWidth() - (FVertScroll->Visible() ? FVertScroll->Width() : 0);
  const int viewH = ClientHeight() - (FHorzScroll->Visible() ? FHorzScroll->Height() : 0);
  const int dx = FHorzScroll->Visible() ? ScrollToShow(r.Left, r.Right, viewW) : 0;
  const int dy = FVertScroll->Visible() ? ScrollToShow(r.Top, r.Bottom, viewH) : 0;
  if (dx == 0 && dy == 0) return;
  // At once: the focus indicator must not be drawn where the control is about to leave.
  FAnimX = FAnimY = 0;
  FAnim->SetEnabled(false);
  if (dx) FHorzScroll->SetPosition(FHorzScroll->Position() + dx);
  if (dy) FVertScroll->SetPosition(FVertScroll->Position() + dy);
}

bool FXScrollBox::DoMouseWheel(ui::TShiftState Shift, int WheelDelta, ui::TPoint MousePos) {
  if (FAutoScroll && !IsDesigning()) {
    const ui::TShiftState mods = Shift & (ui::ssShift | ui::ssCtrl | ui::ssAlt);
    int axis = mods == 0 ? 0 : mods == ui::ssShift ? 1 : -1;  // 0 vertical, 1 horizontal, -1 none
    if (axis == 0 && !FVertScroll->Visible()) axis = FHorzScroll->Visible() ? 1 : -1;
    else if (axis == 1 && !FHorzScroll->Visible()) axis = FVertScroll->Visible() ? 0 : -1;
    const int D = (WheelDelta > 0 ? -1 : WheelDelta < 0 ? 1 : 0) * FScrollSpeed;
    if (FAnimation) {
      if (axis == 0) FAnimY += D;
      else if (axis == 1) FAnimX += D;
      FAnim->SetEnabled(true);
    } else if (axis == 0) {
      FVertScroll->SetPosition(FVertScroll->Position() + D);
    } else if (axis == 1) {
      FHorzScroll->SetPosition(FHorzScroll->Position() + D);
    }
    // The turn was the list's: its handler still hears of it, the controls around it do not.
    if (axis != -1) {
      ui::TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
      return true;
    }
  }
  return ui::TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
}

int SmoothScrollStep(int remaining, int elapsedMs) {
  const int step = std::max(1, (kSmoothScrollStep * elapsedMs + kSmoothScrollIntervalMs / 2) / kSmoothScrollIntervalMs);
  return remaining > 0 ? std::min(remaining, step) : remaining < 0 ? std::max(remaining, -step) : 0;
}

void FXScrollBox::SmoothScrollTimer() {
  // Steps of 20 pixels a frame, by the time that has passed: a late tick catches up, and ten notches
  // take some 200 ms instead of arriving within one frame.
  const std::int64_t now = ui::Application ? ui::Application->Now() : 0;
  const int elapsed = FAnimLast ? static_cast<int>(std::clamp<std::int64_t>(now - FAnimLast, 1, 250))
                                : kSmoothScrollIntervalMs;
  FAnimLast = now;
  const int sx = SmoothScrollStep(FAnimX, elapsed), sy = SmoothScrollStep(FAnimY, elapsed);
  FAnimX -= sx;
  FAnimY -= sy;
  if (sx) FHorzScroll->SetPosition(FHorzScroll->Position() + sx);
  if (sy) FVertScroll->SetPosition(FVertScroll->Position() + sy);
  Invalidate();
  if (FHorzScroll->Position() == 0 || FHorzScroll->Position() == FHorzScroll->Max()) FAnimX = 0;
  if (FVertScroll->Position() == 0 || FVertScroll->Position() == FVertScroll->Max()) FAnimY = 0;
  if (FAnimX == 0 && FAnimY == 0) {
    FAnim->SetEnabled(false);
    FAnimLast = 0;
  }
}

void FXScrollBox::Loaded() {
  ui::TCustomControl::Loaded();
  if (!IsDesigning()) {
    FHorzScroll->BringToFront();
    FVertScroll->BringToFront();
  }
}

void FXScrollBox::Resize() {
  ui::TCustomControl::Resize();
  Realign();
}

}  // namespace lumo
