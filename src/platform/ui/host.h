// The host: native top-level windows, input and the event wait of the message loop. Its
// implementations are the hosts/ backends: SDL2 (real windows under X11 and Wayland) and a
// headless host (off-screen, input injected by tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/types.h"

namespace ui {

enum class TNativeKind { Normal, Popup, Tooltip };

enum class THostEventType {
  None, MouseDown, MouseUp, MouseMove, MouseWheel, MouseLeaveWindow, KeyDown, KeyUp, Text, CloseRequest,
  Moved, Resized, FocusGained, FocusLost, Exposed, Wake, Quit,
  ScaleChanged,  // the desktop's scale may have changed: DesktopScale() says what it is now
  ColorsChanged  // the desktop's light or dark mode, accent or contrast setting may have changed
};

struct THostEvent {
  THostEventType Type = THostEventType::None;
  std::uint32_t Window = 0;  // native window id
  int X = 0, Y = 0;          // window coordinates (mouse), new position (Moved) or size (Resized)
  TMouseButton Button = TMouseButton::mbLeft;
  int Clicks = 1;
  int WheelDelta = 0;        // 120 per notch, positive away from the user
  std::uint16_t Key = 0;     // virtual key code
  TShiftState Shift = 0;
  std::string Text;          // UTF-8 text input
  TRect Area;                // Exposed: the part of the window to show again; empty: all of it
};

struct TMonitorInfo {
  TRect Bounds;
  TRect WorkArea;
  bool Primary = false;
};

class IHost {
 public:
  virtual ~IHost() = default;
  virtual std::string Name() const = 0;
  virtual std::uint32_t CreateWindow(TNativeKind kind, const TRect& bounds, const std::string& title) = 0;
  virtual void DestroyWindow(std::uint32_t id) = 0;
  virtual void SetBounds(std::uint32_t id, const TRect& bounds) = 0;
  virtual void ShowWindow(std::uint32_t id, bool show, bool activate) = 0;
  virtual void SetTitle(std::uint32_t id, const std::string& title) = 0;
  // The picture task bars and window switchers show for the window (straight B, G, R, A rows).
  virtual void SetIcon(std::uint32_t, const unsigned char*, int /*stride*/, int /*width*/, int /*height*/) {}
  // Native window opacity 0..1 (visible only under a compositor).
  virtual void SetOpacity(std::uint32_t id, double opacity) = 0;
  virtual void SetMinimumSize(std::uint32_t id, int w, int h) = 0;
  virtual void SetResizable(std::uint32_t id, bool resizable) = 0;
  virtual void Minimize(std::uint32_t id) = 0;
  virtual void Raise(std::uint32_t id) = 0;
  // Copies the given rectangles of a premultiplied ARGB32 image (the window's size) to the window.
  virtual void Present(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height,
                       const std::vector<TRect>& rects) = 0;
  // Waits up to timeoutMs (-1: for ever) for the next event; false on time-out.
  virtual bool WaitEvent(THostEvent& ev, int timeoutMs) = 0;
  // Wakes a waiting WaitEvent; callable from any thread.
  virtual void Wake() = 0;
  virtual std::vector<TMonitorInfo> Monitors() = 0;
  virtual TPoint CursorPos() = 0;
  virtual void SetCursorShape(TCursor c) = 0;
  // Keeps pointer events coming to the window while a button is held outside it.
  virtual void CaptureMouse(bool on) = 0;
  // Copies a screen area (premultiplied ARGB32, stride in bytes) as the display shows it; false
  // when the display cannot be read. Parts outside the display read as black.
  virtual bool CaptureScreen(const TRect& area, unsigned char* pixels, int stride) = 0;
  // Where a press starts moving the window (window coordinates), leaving out the rectangles in
  // except: for display servers where only the server can move windows (Wayland). Hosts that move
  // windows themselves ignore it.
  virtual void SetDragArea(std::uint32_t, const TRect&, const std::vector<TRect>&) {}
  // Whether popup windows (menus, hints) appear where they are put, above the others. A Wayland
  // compositor places them itself here: menus still open, hints are left out.
  virtual bool PlacesPopups() const { return true; }
  // Whether a window moves where the program puts it (a Wayland compositor alone moves windows).
  virtual bool PlacesWindows() const { return PlacesPopups(); }
  // The display server's kind as the host drives it ("x11", "wayland", "headless"...).
  virtual std::string DisplayKind() const { return Name(); }
  // The picture the display server shows behind every window (an X root window's background
  // pixmap, as wallpaper setters leave it), scaled to nothing: area in screen coordinates, like
  // CaptureScreen. False when there is none. Stamp: changes when the picture is replaced.
  virtual bool CaptureDesktopBackground(const TRect& area, unsigned char* pixels, int stride);
  virtual std::int64_t DesktopBackgroundStamp();
  // The bounds of a top-level window with that caption, of any program; false when none.
  virtual bool FindTopLevelWindow(const std::string& caption, TRect& bounds) = 0;
  // How much larger than 96 dots per inch the desktop draws (1, 1.5, 2...): MIXER_SCALE, else
  // GDK_SCALE times GDK_DPI_SCALE; a host may know the display's own.
  virtual double DesktopScale();
  // The least time between two frames of a window, in milliseconds (the display's refresh); 0:
  // every change is shown at once. Pointer moves that come faster are taken one per frame.
  virtual int FrameInterval() const { return 0; }
};

// The scale the environment asks for, or 0 when it names none.
double EnvironmentScale();

// Chooses the host: MIXER_HOST=headless for the off-screen one, otherwise the platform's native
// one.
std::unique_ptr<IHost> CreateDefaultHost();
// The platform's native windows (hosts/sdl here) and the off-screen host for tests
// (hosts/headless); each is defined by its backend.
std::unique_ptr<IHost> CreateNativeHost();
std::unique_ptr<IHost> CreateHeadlessHost();

}  // namespace ui
