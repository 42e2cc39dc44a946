/*
 * Ties a tree of controls to one native window. Changes are gathered as dirty rectangles, and
 * Compose paints the controls under them into a back buffer, which the host then copies to the
 * window. The buffer is larger than the control by the shadow's margin on the right and bottom, so
 * sizes here come in two kinds, with and without it. Nothing is composed until the native window
 * exists and is marked shown, and a lock on one top-level window holds its frames back while its
 * dirty rectangles go on collecting.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

namespace ui {

namespace {
// The top-level control whose frames are held back, or null. It is not owned, so DestroyNative
// clears it before the control goes.
TWinControl* gLocked = nullptr;

struct Painter {
  gfx::TCanvas* back;  // the back buffer's canvas, clipped to what is painted

  // Paints a control and, through PaintWin, its children. abs is its place in the back buffer and
  // clip what the parent lets through; a control wholly outside is skipped with its children. The
  // control's own canvas borrows the buffer's handle only for the call.
  void PaintControl(TControl* c, const TRect& abs, const TRect& clip) {
    TRect r = abs.Intersect(clip);
    if (r.IsEmpty()) return;
    back->PushSurfaceClip(r);
    back->Translate(abs.Left, abs.Top);
    TControlCanvas* canvas = c->ControlCanvas();
    canvas->SetHandle(back->Handle());
    if (auto* w = dynamic_cast<TWinControl*>(c)) PaintWin(w, canvas, abs, r);
    else CallPaint(c, canvas);
    canvas->SetHandle(nullptr);
    back->PopClip();
  }

  static void CallPaint(TControl* c, gfx::TCanvas* canvas);
  static void CallPaintWindow(TWinControl* w, gfx::TCanvas* canvas);

  void PaintWin(TWinControl* w, gfx::TCanvas* canvas, const TRect& abs, const TRect& clip) {
    CallPaintWindow(w, canvas);
    canvas->SetHandle(nullptr);  // children draw through their own canvases
    TPoint co = w->ChildOrigin();
    // Children are cut off at the child origin, so they cannot paint over the parent's frame to
    // the left of or above it.
    TRect childClip = clip.Intersect({abs.Left + co.X, abs.Top + co.Y, abs.Right, abs.Bottom});
    if (childClip.IsEmpty()) return;
    int n = w->ControlCount();
    // Window-less children lie beneath the windowed ones.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < n; ++i) {
        TControl* c = w->Controls(i);
        bool windowed = dynamic_cast<TWinControl*>(c) != nullptr;
        if (windowed != (pass == 1) || !c->Visible()) continue;
        TRect cabs = TRect::FromSize(abs.Left + co.X + c->Left(), abs.Top + co.Y + c->Top(), c->Width(), c->Height());
        PaintControl(c, cabs, childClip);
      }
  }
};
}  // namespace

// Friends of the control classes reach their protected painting through these.
struct TRootWindowAccess {
  static void Paint(TControl* c, gfx::TCanvas* canvas) { c->PaintControl(canvas); }
  static void PaintWindow(TWinControl* w, gfx::TCanvas* canvas) { w->PaintWindow(canvas); }
};

// Defined down here because they need TRootWindowAccess to be complete.
void Painter::CallPaint(TControl* c, gfx::TCanvas* canvas) { TRootWindowAccess::Paint(c, canvas); }
void Painter::CallPaintWindow(TWinControl* w, gfx::TCanvas* canvas) { TRootWindowAccess::PaintWindow(w, canvas); }

TRootWindow::~TRootWindow() { DestroyNative(); }

TRect TRootWindow::NativeBounds() const {
  TRect r = Control->BoundsRect();
  return {r.Left, r.Top, r.Right + ShadowSize, r.Bottom + ShadowSize};
}

// Darkness falls off with the distance from a body-sized rectangle moved 2 right and down. For a
// body of 100 by 50 and size 5, soft is 4: on row 25, x 100 and 101 give 64, 102 gives 48 and 104
// gives 16.
std::uint8_t DropShadowAlpha(int x, int y, int w, int h, int size) {
  constexpr int kOffset = 2;
  constexpr double kDarkest = 64;
  if (size <= kOffset || (x < w && y < h)) return 0;  // no margin, or the window's own body
  const int dx = std::max({0, kOffset - x, x - (w + kOffset - 1)});
  const int dy = std::max({0, kOffset - y, y - (h + kOffset - 1)});
  const double d = std::sqrt(double(dx) * dx + double(dy) * dy), soft = size - kOffset + 1;
  return static_cast<std::uint8_t>(std::lround(kDarkest * std::clamp(1.0 - d / soft, 0.0, 1.0)));
}

void TRootWindow::EnsureNative(const std::string& title) {
  // With no application or host yet, HostId stays 0 and a later call can try again. The title
  // counts only when the window is created.
  if (HostId || !Application || !Application->Host()) return;
  HostId = Application->Host()->CreateWindow(Kind, NativeBounds(), title);
  Application->RegisterRoot(Control);
}

void TRootWindow::DestroyNative() {
  if (gLocked == Control) gLocked = nullptr;
  if (!HostId) return;
  if (Application) {
    Application->UnregisterRoot(Control);
    if (Application->Host()) Application->Host()->DestroyWindow(HostId);
  }
  HostId = 0;
  Shown = false;
}

// Keeps the list short: a rectangle inside a known one is dropped, one that covers a known one
// takes its place, and a 17th entry merges them all into their union.
void TRootWindow::AddDirty(const TRect& r0) {
  TRect r = r0.Intersect({0, 0, Control->Width() + ShadowSize, Control->Height() + ShadowSize});
  if (r.IsEmpty()) return;
  for (auto& d : Dirty) {
    if (d.Intersect(r) == r) return;  // already covered
    if (r.Intersect(d) == d) {
      d = r;
      return;
    }
  }
  Dirty.push_back(r);
  if (Dirty.size() > 16) {
    TRect u;
    for (auto& d : Dirty) u = u.Union(d);
    Dirty = {u};
  }
}

// Shows the finished picture again without painting any control. That needs a composed frame of
// the current size and no lock; otherwise the whole window is marked for painting.
void TRootWindow::PresentAgain(const TRect& area) {
  const int bw = Control->Width() + ShadowSize, bh = Control->Height() + ShadowSize;
  if (!Shown || !HostId || Frames == 0 || gLocked == Control || Back.Width() != bw || Back.Height() != bh) {
    InvalidateAll();
    return;
  }
  const TRect whole{0, 0, bw, bh}, part = area.IsEmpty() ? whole : area.Intersect(whole);
  if (!part.IsEmpty()) PresentBack({part});
}

void TRootWindow::PresentBack(const std::vector<TRect>& rects) {
  gfx::TFontWarmUp::FinishActive();  // the first frame's text is all known
  Application->Host()->Present(HostId, Back.Bits(), Back.Stride(), Back.Width(), Back.Height(), rects);
}

void TRootWindow::InvalidateAll() {
  Dirty.clear();
  AddDirty({0, 0, Control->Width() + ShadowSize, Control->Height() + ShadowSize});
}

namespace {
// The margin of a shadowed window: what lies beneath, darkened.
void PaintShadowMargin(gfx::TCanvas& canvas, TRootWindow& root, int w, int h, const TRect& bound) {
  const int s = root.ShadowSize, bw = w + s, bh = h + s;
  canvas.PushClip(bound);
  // Two strips that do not overlap, so the corner is darkened once.
  canvas.PushClip(std::vector<TRect>{{w, 0, w + s, bh}, {0, h, w, h + s}});
  if (root.ShadowBackdrop.Width() == bw && root.ShadowBackdrop.Height() == bh)
    canvas.DrawReplacing(0, 0, &root.ShadowBackdrop);
  else
    canvas.ClearToTransparent();
  // Worked out once per size: a hint is composed again at every move while its size stays.
  auto& cache = root.ShadowMask;
  if (cache.Width != w || cache.Height != h || cache.Size != s) {
    // The stride is rounded up to a multiple of 4: a width of 105 gives 108.
    cache = {w, h, s, (bw + 3) & ~3, {}};
    cache.Alpha.assign(size_t(cache.Stride) * size_t(bh), 0);
    for (int y = 0; y < bh; ++y)
      for (int x = y < h ? w : 0; x < bw; ++x) cache.Alpha[size_t(y * cache.Stride + x)] = DropShadowAlpha(x, y, w, h, s);
  }
  canvas.FillThroughMask(gfx::clBlack, cache.Alpha.data(), bw, bh, cache.Stride);
  canvas.PopClip();
  canvas.PopClip();
}
}  // namespace

void TRootWindow::ShowBackdropThroughKey(const TRect& area) {
  std::uint8_t* data = Back.Bits();
  const int stride = Back.Stride();
  const std::uint8_t* under = nullptr;
  int ustride = 0;
  if (KeyBackdrop.Width() > 0 && KeyBackdrop.Height() > 0) {
    under = KeyBackdrop.Bits();
    ustride = KeyBackdrop.Stride();
  }
  // Turns buffer coordinates into backdrop ones: with the control at 300 and the origin at 280,
  // pixel 10 reads column 30. Key pixels that fall outside the backdrop get KeyFallback.
  const int ox = Control->Left() - KeyOrigin.X, oy = Control->Top() - KeyOrigin.Y;
  for (int y = area.Top; y < area.Bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    const int by = y + oy;
    for (int x = area.Left; x < area.Right; ++x) {
      if (row[x] != KeyPixel) continue;
      const int bx = x + ox;
      row[x] = under && bx >= 0 && by >= 0 && bx < KeyBackdrop.Width() && by < KeyBackdrop.Height()
                   ? reinterpret_cast<const std::uint32_t*>(under + by * ustride)[bx]
                   : KeyFallback;
    }
  }
}

void TRootWindow::Compose() {
  // Dirty is kept here, so what changed while the window was hidden or locked is painted later.
  if (!Shown || Dirty.empty() || gLocked == Control || !HostId) return;
  int w = Control->Width(), h = Control->Height();
  if (w <= 0 || h <= 0) {
    Dirty.clear();
    return;
  }
  const int bw = w + ShadowSize, bh = h + ShadowSize;
  // After a size change the dirty list no longer covers the picture, so all of it is painted.
  if (Back.Width() != bw || Back.Height() != bh) {
    Back.SetSize(bw, bh);
    Dirty = {TRect{0, 0, bw, bh}};
  }
  TRect bound, inside;  // inside: the part of the control (a shadow's margin alone paints no control)
  for (auto& d : Dirty) {
    bound = bound.Union(d);
    inside = inside.Union(d.Intersect({0, 0, w, h}));
  }
  gfx::TCanvas* canvas = Back.Canvas();
  canvas->PushClip(Dirty);
  Painter p{canvas};
  p.PaintControl(Control, {0, 0, w, h}, inside);
  // Runs after the controls, since it replaces the key pixels they have just painted; a KeyPixel
  // of 0 turns it off.
  if (KeyPixel) ShowBackdropThroughKey(inside);
  if (ShadowSize > 0 && (bound.Right > w || bound.Bottom > h)) PaintShadowMargin(*canvas, *this, w, h, bound);
  canvas->PopClip();
  std::vector<TRect> rects;
  rects.swap(Dirty);
  PresentBack(rects);
  // Tells PresentAgain that the buffer holds a picture.
  ++Frames;
}

bool CaptureScreenInto(gfx::TBitmap& bitmap, const TRect& area) {
  bitmap.SetSize(area.Width(), area.Height());
  if (area.IsEmpty()) return true;
  if (!Application || !Application->Host()) return false;
  const bool read = Application->Host()->CaptureScreen(area, bitmap.Bits(), bitmap.Stride());
  // A failed read leaves an empty bitmap rather than one with undefined content.
  if (!read) bitmap.SetSize(0, 0);
  return read;
}

TWinControl* LockedWindow() { return gLocked; }

// Locks the top-level window above hwnd, even when a child is given; null unlocks. While one is
// locked a further lock fails, also for the same window.
bool LockWindowUpdate(HWND hwnd) {
  if (!hwnd) {
    TWinControl* was = gLocked;
    // Cleared before Repaint, because Compose does nothing for a locked window.
    gLocked = nullptr;
    if (was) was->Repaint();
    return true;
  }
  if (gLocked) return false;  // one window at a time
  TControl* c = static_cast<TWinControl*>(hwnd);
  while (c->Parent()) c = c->Parent();
  gLocked = static_cast<TWinControl*>(c);
  return true;
}

}  // namespace ui
