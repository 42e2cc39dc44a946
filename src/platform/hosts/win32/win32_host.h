// The native host on Windows: top-level windows of the system, each a layered window that shows
// the program's premultiplied pixels with their own alpha (the framework draws every window whole,
// title bar included), input translated from the window messages, and the message loop's wait.
#pragma once

#include "platform/ui/host.h"

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The host's own method, not the header's alias of the wide window-making function.
#undef CreateWindow

namespace ui {

class TWin32Host final : public IHost {
 public:
  TWin32Host();
  ~TWin32Host() override;
  TWin32Host(const TWin32Host&) = delete;
  TWin32Host& operator=(const TWin32Host&) = delete;

  std::string Name() const override { return "win32"; }
  std::uint32_t CreateWindow(TNativeKind kind, const TRect& bounds, const std::string& title) override;
  void DestroyWindow(std::uint32_t id) override;
  void SetBounds(std::uint32_t id, const TRect& bounds) override;
  void ShowWindow(std::uint32_t id, bool show, bool activate) override;
  void SetTitle(std::uint32_t id, const std::string& title) override;
  void SetIcon(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height) override;
  void SetOpacity(std::uint32_t id, double opacity) override;
  void SetMinimumSize(std::uint32_t id, int w, int h) override;
  void SetResizable(std::uint32_t id, bool resizable) override;
  void Minimize(std::uint32_t id) override;
  void Raise(std::uint32_t id) override;
  void Present(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height,
               const std::vector<TRect>& rects) override;
  bool WaitEvent(THostEvent& ev, int timeoutMs) override;
  void Wake() override;
  std::vector<TMonitorInfo> Monitors() override;
  TPoint CursorPos() override;
  void SetCursorShape(TCursor c) override;
  void CaptureMouse(bool on) override;
  bool CaptureScreen(const TRect& area, unsigned char* pixels, int stride) override;
  bool FindTopLevelWindow(const std::string& caption, TRect& bounds) override;
  double DesktopScale() override;
  // The system moves the window from its title bar (snapping it to the screen's edges, as every
  // window's title bar does): the area answers the hit test as the caption.
  void SetDragArea(std::uint32_t id, const TRect& area, const std::vector<TRect>& except) override;

  // The window's native handle (tests).
  ::HWND Handle(std::uint32_t id) const;

 private:
  struct TWindow {
    ::HWND Hwnd = nullptr;
    TNativeKind Kind = TNativeKind::Normal;
    // The pixels the window shows: a top-down premultiplied 32-bit section.
    HDC Dc = nullptr;
    HBITMAP Bitmap = nullptr, OldBitmap = nullptr;
    unsigned char* Bits = nullptr;
    int Width = 0, Height = 0;
    BYTE Alpha = 255;
    int MinWidth = 0, MinHeight = 0;
    HICON Icon = nullptr;
    bool Tracking = false;  // the pointer's leaving is asked for
    TRect DragArea;         // the title bar, in window coordinates; empty: none
    std::vector<TRect> DragExcept;  // its buttons
  };
  bool InDragArea(const TWindow& w, int x, int y) const;
  static LRESULT CALLBACK WindowProc(::HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Dispatch(TWindow& w, std::uint32_t id, UINT msg, WPARAM wp, LPARAM lp);
  TWindow* Find(std::uint32_t id);
  void Push(THostEvent ev) { FEvents.push_back(std::move(ev)); }
  // Shows the window's pixels at its place, at its opacity.
  void Show(TWindow& w);
  void FreePixels(TWindow& w);

  DWORD FThread;  // the thread that made the host: its messages are the host's
  std::map<std::uint32_t, TWindow> FWindows;
  std::uint32_t FNextId = 1;
  std::deque<THostEvent> FEvents;
  HCURSOR FCursor;
  wchar_t FHighSurrogate = 0;
};

}  // namespace ui
