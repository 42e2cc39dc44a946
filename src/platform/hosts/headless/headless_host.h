// An off-screen host: windows are images in memory, input is injected, time passes as the test
// steps the loop. Needs no display.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/gfx/graphics.h"
#include "platform/ui/host.h"

namespace ui {

class THeadlessHost : public IHost {
 public:
  struct Window {
    TNativeKind Kind = TNativeKind::Normal;
    TRect Bounds;
    std::string Title;
    bool Visible = false;
    double Opacity = 1.0;
    int MinW = 0, MinH = 0;
    std::unique_ptr<gfx::TBitmap> Image;  // what was last presented
    int Presents = 0;
  };

  explicit THeadlessHost(TRect screen = {0, 0, 1920, 1080});
  std::string Name() const override { return "headless"; }
  std::uint32_t CreateWindow(TNativeKind kind, const TRect& bounds, const std::string& title) override;
  void DestroyWindow(std::uint32_t id) override;
  void SetBounds(std::uint32_t id, const TRect& bounds) override;
  void ShowWindow(std::uint32_t id, bool show, bool activate) override;
  void SetTitle(std::uint32_t id, const std::string& title) override;
  void SetOpacity(std::uint32_t id, double opacity) override;
  void SetMinimumSize(std::uint32_t id, int w, int h) override;
  void SetResizable(std::uint32_t, bool) override {}
  void Minimize(std::uint32_t) override {}
  void Raise(std::uint32_t) override {}
  void Present(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height,
               const std::vector<TRect>& rects) override;
  bool WaitEvent(THostEvent& ev, int timeoutMs) override;
  void Wake() override;
  std::vector<TMonitorInfo> Monitors() override;
  TPoint CursorPos() override;
  void SetCursorShape(TCursor c) override { FCursorShape = c; }
  void CaptureMouse(bool on) override { FCaptured = on; }
  bool CaptureScreen(const TRect& area, unsigned char* pixels, int stride) override;
  bool FindTopLevelWindow(const std::string& caption, TRect& bounds) override;
  bool PlacesWindows() const override { return FPlacesWindows; }
  // As a display server where only the compositor moves windows (Wayland).
  void SetPlacesWindows(bool v) { FPlacesWindows = v; }

  // Test side: inject input at screen coordinates; the event goes to the topmost visible
  // window there (or the captured one).
  void Inject(const THostEvent& ev);
  void MouseMoveTo(int sx, int sy, TShiftState shift = 0);
  // The pointer is there before any event says so (the display server's news still on its way).
  void WarpCursor(int sx, int sy);
  void MouseDown(int sx, int sy, TMouseButton b = TMouseButton::mbLeft, int clicks = 1);
  void MouseUp(int sx, int sy, TMouseButton b = TMouseButton::mbLeft);
  void Click(int sx, int sy, TMouseButton b = TMouseButton::mbLeft);
  void Wheel(int sx, int sy, int delta, TShiftState shift = 0);
  void KeyDown(std::uint16_t key, TShiftState shift = 0);
  void KeyUp(std::uint16_t key, TShiftState shift = 0);
  void Key(std::uint16_t key, TShiftState shift = 0);
  void TypeText(const std::string& utf8);
  void RequestClose(std::uint32_t id);

  const Window* Find(std::uint32_t id) const;
  std::vector<std::uint32_t> WindowIds() const;
  std::uint32_t WindowAt(int sx, int sy) const;
  TCursor CursorShape() const { return FCursorShape; }
  bool Captured() const { return FCaptured; }
  bool SavePNG(std::uint32_t id, const std::string& path) const;

 private:
  std::uint32_t TargetFor(int sx, int sy) const;
  std::uint32_t TopWindowAt(TPoint p) const;
  // Mouse input is queued in screen coordinates and turned into window coordinates when it is
  // taken from the queue, against the windows as they are then (like a real display server).
  struct Pending {
    THostEvent ev;
    bool screen = false;
  };
  bool Resolve(Pending& p, std::vector<THostEvent>& out);
  std::deque<THostEvent> FReady;
  std::uint32_t FHoverWindow = 0;
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  std::deque<Pending> FQueue;
  void InjectScreen(const THostEvent& ev);
  bool FWake = false;
  std::map<std::uint32_t, Window> FWindows;
  std::vector<std::uint32_t> FZOrder;  // bottom to top
  std::uint32_t FNextId = 1;
  TRect FScreen;
  TPoint FCursor;
  std::uint32_t FPressWindow = 0;
  TMouseButton FPressButton = TMouseButton::mbLeft;
  TCursor FCursorShape = crDefault;
  bool FCaptured = false;
  bool FPlacesWindows = true;
};

}  // namespace ui
