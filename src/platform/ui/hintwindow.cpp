#include "platform/ui/hintwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace ui {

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
    Application->DrawOwnWindows(under.Canvas(), area, this);
    FRoot->ShadowSize = size;
    return;
  }
  // Where the screen cannot be read (a display server that gives no capture) there is no shadow.
  if (!CaptureScreenInto(under, area)) return;
  // A hint that moves while shown is still on the screen where it was: there, what lies beneath is
  // taken from this program's own windows.
  if (FVisible && !FShownAt.Intersect(area).IsEmpty()) {
    const TRect old = FShownAt.Intersect(area);
    gfx::TCanvas* canvas = under.Canvas();
    canvas->PushClip(TRect::FromSize(old.Left - area.Left, old.Top - area.Top, old.Width(), old.Height()));
    Application->DrawOwnWindows(canvas, area, this);
    canvas->PopClip();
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

}  // namespace ui
