// The state of one top-level window: its native window, back buffer, invalid region and the
// compositor that paints the control tree into it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/graphics.h"
#include "platform/ui/host.h"

namespace ui {

class TWinControl;

struct TRootWindow {
  TRootWindow(TWinControl* control, TNativeKind kind) : Control(control), Kind(kind) {
    Back.SetAlphaFormat(gfx::TAlphaFormat::afPremultiplied);  // what the host is given
  }
  ~TRootWindow();

  TWinControl* Control;
  TNativeKind Kind;
  std::uint32_t HostId = 0;  // 0 until the native window exists
  bool Shown = false;
  double Opacity = 1.0;
  gfx::TBitmap Back;
  std::vector<TRect> Dirty;  // window coordinates
  int Frames = 0;            // compositions done (diagnostics and tests)
  // A drop shadow along the right and bottom edges: the native window is this much larger than the
  // control, and the margin shows ShadowBackdrop (what lies beneath) darkened by the shadow.
  int ShadowSize = 0;
  gfx::TBitmap ShadowBackdrop;
  // The shadow's darkness for the last size it was worked out for (it depends on nothing else).
  struct {
    int Width = 0, Height = 0, Size = 0, Stride = 0;
    std::vector<std::uint8_t> Alpha;
  } ShadowMask;

  // Pixels of exactly KeyPixel (premultiplied ARGB) show KeyBackdrop, a capture of the screen whose
  // top-left is KeyOrigin (screen coordinates); 0: no key colour.
  std::uint32_t KeyPixel = 0;
  gfx::TBitmap KeyBackdrop;
  TPoint KeyOrigin;
  std::uint32_t KeyFallback = 0xFF000000u;  // where the backdrop does not reach

  // The native window's rectangle in screen coordinates: the control's bounds and the shadow.
  TRect NativeBounds() const;

  void EnsureNative(const std::string& title);
  void DestroyNative();
  void AddDirty(const TRect& r);
  void InvalidateAll();
  // The server lost pixels of the window (a hint moved off it): the back buffer holds every pixel
  // not waiting for a paint, so they are shown again without painting the controls.
  void PresentAgain(const TRect& area = {});  // area: window coordinates; empty: all
  void PresentBack(const std::vector<TRect>& rects);  // hands rects of the back buffer to the host
  bool NeedsCompose() const { return Shown && !Dirty.empty(); }
  // Paints the invalid region and hands it to the host; nothing while updates are locked.
  void Compose();
  // Replaces the key colour's pixels of the back buffer in area (window coordinates) with the
  // backdrop.
  void ShowBackdropThroughKey(const TRect& area);
};

// The darkness (alpha 0..255) of a drop shadow at (x, y) of a window of w x h with a shadow margin of
// size: the body shifted down and right by two pixels, softened over the rest of the margin.
std::uint8_t DropShadowAlpha(int x, int y, int w, int h, int size);

// Resizes bitmap to area and copies what the screen shows there (screen coordinates) into it;
// where the display cannot be read it leaves the bitmap empty and returns false.
bool CaptureScreenInto(gfx::TBitmap& bitmap, const TRect& area);

// The window whose painting LockWindowUpdate suspended, or null.
TWinControl* LockedWindow();
// Suspends painting of the top-level window of hwnd (one window at a time); null releases it.
bool LockWindowUpdate(HWND hwnd);

}  // namespace ui
