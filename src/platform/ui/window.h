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
  TRootWindow(TWinControl* control, TNativeKind kind) : Control(control), Kind(kind) {}
  ~TRootWindow();

  TWinControl* Control;
  TNativeKind Kind;
  std::uint32_t HostId = 0;  // 0 until the native window exists
  bool Shown = false;
  double Opacity = 1.0;
  gfx::TBitmap Back;
  std::vector<TRect> Dirty;  // window coordinates
  int Frames = 0;            // compositions done (diagnostics and tests)

  void EnsureNative(const std::string& title);
  void DestroyNative();
  void AddDirty(const TRect& r);
  void InvalidateAll();
  bool NeedsCompose() const { return Shown && !Dirty.empty(); }
  // Paints the invalid region and hands it to the host; nothing while updates are locked.
  void Compose();
};

// The window whose painting LockWindowUpdate suspended, or null.
TWinControl* LockedWindow();
// Suspends painting of the top-level window of hwnd (one window at a time); null releases it.
bool LockWindowUpdate(HWND hwnd);

}  // namespace ui
