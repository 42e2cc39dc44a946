/*
 * Shows the program's pictures in native layered windows and turns the system's messages into host
 * events. Present copies pixels into a bitmap kept for each window, and Show hands that bitmap to
 * the system with its alpha. In the other direction WaitEvent pumps the thread's messages,
 * WindowProc finds the host from the window's user data, and Dispatch queues events that WaitEvent
 * gives out one at a time from FEvents. Windows are known by id in FWindows, and calls with an
 * unknown id do nothing. Windows and their messages belong to the thread that creates them, so the
 * host is built, used and waited on there; Wake only posts to it.
 */
#include "platform/hosts/win32/win32_host.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/sys/windows/wide.h"

namespace ui {

namespace {

constexpr wchar_t kClassName[] = L"VolumeMixerWindow";
// Posted to the thread and not to a window, so WaitEvent knows it by its null window handle as
// well as its number.
constexpr UINT kWakeMessage = WM_APP + 1;

// GetKeyState gives a negative value while a key is down. It tells the state as of the message
// being handled, so the modifiers match the event even when the queue is behind.
TShiftState Modifiers() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  return s;
}

// Reads the button flags that mouse messages carry in wParam. Shift and Ctrl have flags there too,
// but Alt has none, so all three are left to Modifiers.
TShiftState Buttons(WPARAM wp) {
  TShiftState s = 0;
  if (wp & MK_LBUTTON) s |= ssLeft;
  if (wp & MK_RBUTTON) s |= ssRight;
  if (wp & MK_MBUTTON) s |= ssMiddle;
  return s;
}

LPCWSTR CursorName(TCursor c) {
  switch (c) {
    case crCross: return IDC_CROSS;
    case crIBeam: return IDC_IBEAM;
    case crSizeNESW: return IDC_SIZENESW;
    case crSizeNS: return IDC_SIZENS;
    case crSizeNWSE: return IDC_SIZENWSE;
    case crSizeWE: return IDC_SIZEWE;
    case crHourGlass: return IDC_WAIT;
    case crNo: return IDC_NO;
    case crHandPoint: return IDC_HAND;
    case crSizeAll: return IDC_SIZEALL;
    default: return IDC_ARROW;
  }
}

}  // namespace

// The thread that builds the host is the one Wake posts to, so it must also be the one that calls
// WaitEvent.
TWin32Host::TWin32Host() : FThread(GetCurrentThreadId()), FCursor(LoadCursorW(nullptr, IDC_ARROW)) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without CS_DBLCLKS the second press would come as a plain button-down, and Dispatch would
  // never report two clicks.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &TWin32Host::WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = nullptr;  // the host sets the shape the program asks for
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // a second host finds it registered
  // The thread's message queue, so that Wake can post to it before any window exists.
  MSG m;
  PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

// DestroyWindow erases the entry from FWindows, so the loop takes the first one afresh each time
// instead of walking an iterator.
TWin32Host::~TWin32Host() {
  while (!FWindows.empty()) DestroyWindow(FWindows.begin()->first);
}

// The pointer leads into FWindows and must not be used once DestroyWindow has erased that id.
TWin32Host::TWindow* TWin32Host::Find(std::uint32_t id) {
  auto it = FWindows.find(id);
  return it == FWindows.end() ? nullptr : &it->second;
}

::HWND TWin32Host::Handle(std::uint32_t id) const {
  auto it = FWindows.find(id);
  return it == FWindows.end() ? nullptr : it->second.Hwnd;
}

// Returns the new window's id, or 0 if the system refuses to make it. The window starts hidden, as
// no style here asks for it to be visible, and is at least 1 by 1 pixel.
std::uint32_t TWin32Host::CreateWindow(TNativeKind kind, const TRect& b, const std::string& title) {
  // Every window is layered: the program draws all of it, alpha included.
  DWORD ex = WS_EX_LAYERED, style = WS_POPUP;
  switch (kind) {
    case TNativeKind::Normal: ex |= WS_EX_APPWINDOW; style |= WS_MINIMIZEBOX | WS_SYSMENU; break;
    case TNativeKind::Popup: ex |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST; break;
    // A hint neither takes the focus nor the pointer.
    case TNativeKind::Tooltip: ex |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT; break;
  }
  const std::uint32_t id = FNextId++;
  TWindow& w = FWindows[id];
  w.Kind = kind;
  w.Hwnd = CreateWindowExW(ex, kClassName, sys::Widen(title).c_str(), style, b.Left, b.Top, std::max(1, b.Width()),
                           std::max(1, b.Height()), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // A failed window leaves no entry, so the other methods can count on a real handle for each id
  // they find.
  if (!w.Hwnd) {
    FWindows.erase(id);
    return 0;
  }
  // Messages sent while CreateWindowExW was running found no host here and took the default
  // handling; from now on they reach Dispatch.
  SetWindowLongPtrW(w.Hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return id;
}

// Puts the old bitmap back before deleting, since a bitmap must not be deleted while a DC has it
// selected. Everything is reset, so a second call does nothing and the next Present builds a new
// section.
void TWin32Host::FreePixels(TWindow& w) {
  if (w.Dc) {
    SelectObject(w.Dc, w.OldBitmap);
    DeleteDC(w.Dc);
  }
  if (w.Bitmap) DeleteObject(w.Bitmap);
  w.Dc = nullptr;
  w.Bitmap = w.OldBitmap = nullptr;
  w.Bits = nullptr;
  w.Width = w.Height = 0;
}

// The handle is cut off from the host first, then the window goes, then what it used, and its
// entry last.
void TWin32Host::DestroyWindow(std::uint32_t id) {
  TWindow* w = Find(id);
  if (!w) return;
  SetWindowLongPtrW(w->Hwnd, GWLP_USERDATA, 0);  // no more events of it
  ::DestroyWindow(w->Hwnd);
  FreePixels(*w);
  if (w->Icon) DestroyIcon(w->Icon);
  FWindows.erase(id);
  // Events already queued for the window go too, so WaitEvent never names a window that is gone.
  // The id is a copy and still holds after the erase; w does not.
  std::erase_if(FEvents, [id](const THostEvent& e) { return e.Window == id; });
}

// The system sends the move and size messages during this call, so the program's own changes also
// come back as Moved and Resized events.
void TWin32Host::SetBounds(std::uint32_t id, const TRect& b) {
  if (TWindow* w = Find(id))
    SetWindowPos(w->Hwnd, nullptr, b.Left, b.Top, std::max(1, b.Width()), std::max(1, b.Height()),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Host::ShowWindow(std::uint32_t id, bool show, bool activate) {
  TWindow* w = Find(id);
  if (!w) return;
  // A hint is shown without activation even when the caller asks for it, so it cannot take the
  // focus from the window it belongs to.
  const bool canActivate = activate && w->Kind != TNativeKind::Tooltip;
  ::ShowWindow(w->Hwnd, !show ? SW_HIDE : canActivate ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (show && canActivate) SetForegroundWindow(w->Hwnd);
}

void TWin32Host::SetTitle(std::uint32_t id, const std::string& title) {
  if (TWindow* w = Find(id)) SetWindowTextW(w->Hwnd, sys::Widen(title).c_str());
}

void TWin32Host::SetIcon(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height) {
  TWindow* w = Find(id);
  if (!w || !pixels || width <= 0 || height <= 0) return;
  // Straight B, G, R, A rows: an icon's colour bitmap with its own alpha (the mask is unused).
  BITMAPV5HEADER h{};
  h.bV5Size = sizeof h;
  h.bV5Width = width;
  // A negative height makes the rows run from the top down, like the source's.
  h.bV5Height = -height;
  h.bV5Planes = 1;
  h.bV5BitCount = 32;
  h.bV5Compression = BI_BITFIELDS;
  // The masks read a pixel as one little-endian number: bytes B, G, R, A in memory put blue in the
  // lowest eight bits and alpha in the highest.
  h.bV5RedMask = 0x00FF0000;
  h.bV5GreenMask = 0x0000FF00;
  h.bV5BlueMask = 0x000000FF;
  h.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return;
  // The section's rows follow each other at width * 4 bytes while the source's are stride apart,
  // so they are copied one by one.
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<unsigned char*>(bits) + static_cast<size_t>(y) * width * 4, pixels + static_cast<size_t>(y) * stride,
                static_cast<size_t>(width) * 4);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  // CreateIconIndirect makes its own copies of both bitmaps, which is why they can be deleted
  // right after, whether it succeeded or not.
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(color);
  if (!icon) return;
  SendMessageW(w->Hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SendMessageW(w->Hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  // The former icon is destroyed only now that the window uses the new one; earlier, the window
  // would hold a dead handle.
  if (w->Icon) DestroyIcon(w->Icon);
  w->Icon = icon;
}

void TWin32Host::SetOpacity(std::uint32_t id, double opacity) {
  TWindow* w = Find(id);
  if (!w) return;
  // Rounded to the nearest of 256 steps after clamping: 0.5 gives 127.5 + 0.5 = 128, and anything
  // above 1 gives 255.
  w->Alpha = static_cast<BYTE>(std::clamp(opacity, 0.0, 1.0) * 255.0 + 0.5);
  // Before the first Present there is no picture to show again; the value is kept and used then.
  if (w->Bits) Show(*w);
}

// Only remembered here; the limit is applied when the system asks through WM_GETMINMAXINFO, and
// the present size is left alone.
void TWin32Host::SetMinimumSize(std::uint32_t id, int width, int height) {
  if (TWindow* w = Find(id)) {
    w->MinWidth = width;
    w->MinHeight = height;
  }
}

// The framework sizes its windows itself (its own frame and title bar): nothing to change here.
void TWin32Host::SetResizable(std::uint32_t, bool) {}

void TWin32Host::Minimize(std::uint32_t id) {
  if (TWindow* w = Find(id)) ::ShowWindow(w->Hwnd, SW_MINIMIZE);
}

void TWin32Host::Raise(std::uint32_t id) {
  if (TWindow* w = Find(id)) {
    // Position and size are zeros that the two flags tell the system to ignore; only the stacking
    // order changes.
    SetWindowPos(w->Hwnd, static_cast<::HWND>(nullptr) /* the top */, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(w->Hwnd);
  }
}

// The pixels are always the full picture, and rects name the parts that changed; an empty list
// means all of it. Colours must already be multiplied by their alpha, as Show's blending expects,
// unlike the straight alpha SetIcon takes.
void TWin32Host::Present(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height,
                         const std::vector<TRect>& rects) {
  TWindow* w = Find(id);
  if (!w || !pixels || width <= 0 || height <= 0) return;
  bool whole = rects.empty();
  // The section is kept from one call to the next and rebuilt only when the size changes, which is
  // what lets small rects be copied alone.
  if (w->Width != width || w->Height != height || !w->Bits) {
    FreePixels(*w);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down, as the program's rows are
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    w->Bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // FreePixels has left the fields empty, so the next Present tries again.
    if (!w->Bitmap) return;
    w->Dc = CreateCompatibleDC(nullptr);
    w->OldBitmap = static_cast<HBITMAP>(SelectObject(w->Dc, w->Bitmap));
    w->Bits = static_cast<unsigned char*>(bits);
    w->Width = width;
    w->Height = height;
    whole = true;  // a new section holds nothing yet
  }
  const int own = width * 4;
  // The same point lies at different offsets in the two buffers. With a width of 100 and a stride
  // of 512, a rect starting at (10, 2) is written at 2 * 400 + 40 = 840 and read at 2 * 512 + 40 =
  // 1064.
  auto copy = [&](const TRect& r) {
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(w->Bits + static_cast<size_t>(y) * own + r.Left * 4, pixels + static_cast<size_t>(y) * stride + r.Left * 4,
                  static_cast<size_t>(r.Width()) * 4);
  };
  if (whole) copy({0, 0, width, height});
  else
    for (const TRect& r0 : rects)
      if (const TRect r = r0.Intersect({0, 0, width, height}); !r.IsEmpty()) copy(r);
  // GDI may put off its work, so it is flushed between direct writes to the section and its use
  // through the DC.
  GdiFlush();
  Show(*w);
}

// Gives the system the window's present corner back, so a new picture does not move it. The size
// is the picture's, so the window takes the size last presented. The window's opacity multiplies
// the alpha of each pixel; at 255 the picture's own alpha stands alone.
void TWin32Host::Show(TWindow& w) {
  RECT place;
  GetWindowRect(w.Hwnd, &place);
  POINT at{place.left, place.top}, origin{0, 0};
  SIZE size{w.Width, w.Height};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, w.Alpha, AC_SRC_ALPHA};
  UpdateLayeredWindow(w.Hwnd, nullptr, &at, &size, w.Dc, &origin, 0, &blend, ULW_ALPHA);
}

// Returns true with one event, or false when the time is up. A negative timeout waits without end;
// 0 handles what is pending and returns at once.
bool TWin32Host::WaitEvent(THostEvent& ev, int timeoutMs) {
  const ULONGLONG until = timeoutMs < 0 ? 0 : GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    MSG m;
    // Stops as soon as an event is queued, leaving later messages with the system. One message may
    // queue several events, and these go out on the following calls before more messages are read.
    while (FEvents.empty() && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.hwnd == nullptr && m.message == kWakeMessage) {
        THostEvent wake;
        wake.Type = THostEventType::Wake;
        Push(wake);
        continue;
      }
      if (m.message == WM_QUIT) {
        THostEvent quit;
        quit.Type = THostEventType::Quit;
        Push(quit);
        continue;
      }
      // Makes the character messages out of key presses; without it Dispatch would report keys but
      // no text.
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    // Looked at before the clock, so a waiting event is delivered even with a timeout of 0.
    if (!FEvents.empty()) {
      ev = std::move(FEvents.front());
      FEvents.pop_front();
      return true;
    }
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      const ULONGLONG now = GetTickCount64();
      if (now >= until) return false;
      // Only the rest of the time is waited for, since messages that yield no event also end the
      // wait. Started at 1000 with a timeout of 50 and woken at 1030, it waits 20 more.
      wait = static_cast<DWORD>(until - now);
    }
    // MWMO_INPUTAVAILABLE makes the wait return for input already in the queue; without it,
    // messages seen earlier but not removed would not end it.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

// Posting does not wait for the receiver, so another thread can call this while the host's thread
// sleeps in WaitEvent.
void TWin32Host::Wake() { PostThreadMessageW(FThread, kWakeMessage, 0, 0); }

// The callback captures nothing, as the system needs a plain function, and gets the result list
// through its LPARAM. A monitor that gives no information is left out and the listing goes on.
// Coordinates may be negative, for instance left of the primary monitor.
std::vector<TMonitorInfo> TWin32Host::Monitors() {
  std::vector<TMonitorInfo> out;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoW(m, &mi))
          reinterpret_cast<std::vector<TMonitorInfo>*>(p)->push_back(
              {{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom},
               {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom},
               (mi.dwFlags & MONITORINFOF_PRIMARY) != 0});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

TPoint TWin32Host::CursorPos() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

void TWin32Host::SetCursorShape(TCursor c) {
  // Kept as well as set, because WM_SETCURSOR puts it back as the pointer moves. System cursors
  // are shared, so the former one is not destroyed.
  FCursor = LoadCursorW(nullptr, CursorName(c));
  SetCursor(FCursor);
}

void TWin32Host::CaptureMouse(bool on) {
  if (!on) {
    ReleaseCapture();
    return;
  }
  // The window under the pointer, if it is one of ours, keeps getting the pointer's events.
  POINT p{};
  GetCursorPos(&p);
  ::HWND under = WindowFromPoint(p);
  // If the pointer is over no window of this host, nothing is captured.
  for (auto& [id, w] : FWindows)
    if (w.Hwnd == under) SetCapture(under);
}

// Copies a part of the screen, in screen coordinates, as top-down rows of four bytes a pixel. The
// caller's buffer is written only after the copy from the screen has succeeded, so it is unchanged
// when this returns false.
bool TWin32Host::CaptureScreen(const TRect& area, unsigned char* pixels, int stride) {
  const int width = area.Width(), height = area.Height();
  if (!pixels || width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(screen);
  bool ok = false;
  if (section && dc) {
    HGDIOBJ old = SelectObject(dc, section);
    // Black where the area leaves the screen.
    std::memset(bits, 0, static_cast<size_t>(width) * height * 4);
    // CAPTUREBLT brings in layered windows, which this host's own windows are.
    ok = BitBlt(dc, 0, 0, width, height, screen, area.Left, area.Top, SRCCOPY | CAPTUREBLT) != 0;
    GdiFlush();
    for (int y = 0; y < height && ok; ++y) {
      unsigned char* out = pixels + static_cast<size_t>(y) * stride;
      std::memcpy(out, static_cast<unsigned char*>(bits) + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
      // Screen copies carry no useful alpha, so the fourth byte of each pixel is filled in here.
      for (int x = 0; x < width; ++x) out[x * 4 + 3] = 255;  // the screen is opaque
    }
    SelectObject(dc, old);
  }
  if (dc) DeleteDC(dc);
  if (section) DeleteObject(section);
  ReleaseDC(nullptr, screen);
  return ok;
}

// The whole title must match, whatever the window's class; bounds is left alone when no window is
// found.
bool TWin32Host::FindTopLevelWindow(const std::string& caption, TRect& bounds) {
  ::HWND h = FindWindowW(nullptr, sys::Widen(caption).c_str());
  RECT r;
  if (!h || !GetWindowRect(h, &r)) return false;
  bounds = {r.left, r.top, r.right, r.bottom};
  return true;
}

// A scale from the environment wins unless it is 0. Otherwise 96 dots per inch count as 1, so 144
// gives 1.5, and 1 is also the answer when the screen cannot be asked.
double TWin32Host::DesktopScale() {
  if (const double s = EnvironmentScale()) return s;
  // The system's scale for the process (aware of each monitor's: the primary's).
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// The system calls this for every window of the class. Before CreateWindow has stored the host,
// and after DestroyWindow has cleared it, messages get the default handling.
LRESULT CALLBACK TWin32Host::WindowProc(::HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* host = reinterpret_cast<TWin32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (host)
    for (auto& [id, w] : host->FWindows)
      if (w.Hwnd == hwnd) return host->Dispatch(w, id, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Turns one message into no event, one or two. A case that returns has dealt with the message
// fully; one that breaks also lets the system do its usual work at the end.
LRESULT TWin32Host::Dispatch(TWindow& w, std::uint32_t id, UINT msg, WPARAM wp, LPARAM lp) {
  THostEvent ev;
  ev.Window = id;
  auto mouse = [&](THostEventType type, TMouseButton button, int clicks) {
    ev.Type = type;
    // Read as signed numbers: while the mouse is captured, the pointer can be left of or above the
    // window, which gives negative coordinates.
    ev.X = GET_X_LPARAM(lp);
    ev.Y = GET_Y_LPARAM(lp);
    ev.Button = button;
    ev.Clicks = clicks;
    ev.Shift = Buttons(wp) | Modifiers();
    Push(ev);
    return 0;
  };
  switch (msg) {
    case WM_CLOSE: ev.Type = THostEventType::CloseRequest; Push(ev); return 0;
    case WM_MOVE: {
      RECT r;
      // The message itself carries the client area's corner; the event tells the window's own, in
      // screen coordinates.
      GetWindowRect(w.Hwnd, &r);
      ev.Type = THostEventType::Moved;
      ev.X = r.left;
      ev.Y = r.top;
      Push(ev);
      return 0;
    }
    case WM_SIZE:
      // A minimised window reports no Resized event, so the program does not lay itself out for a
      // size nobody sees.
      if (wp == SIZE_MINIMIZED) return 0;
      ev.Type = THostEventType::Resized;
      ev.X = LOWORD(lp);
      ev.Y = HIWORD(lp);
      Push(ev);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      // Takes the larger of the system's limit and the program's, so SetMinimumSize can raise the
      // limit but not lower it.
      mm->ptMinTrackSize = {std::max<LONG>(mm->ptMinTrackSize.x, w.MinWidth), std::max<LONG>(mm->ptMinTrackSize.y, w.MinHeight)};
      return 0;
    }
    case WM_ACTIVATE:
      ev.Type = LOWORD(wp) == WA_INACTIVE ? THostEventType::FocusLost : THostEventType::FocusGained;
      Push(ev);
      return 0;
    case WM_MOUSEACTIVATE:
      // A click in a menu or hint must not activate it, or the window it belongs to would lose the
      // focus; the click itself still arrives.
      return w.Kind == TNativeKind::Normal ? MA_ACTIVATE : MA_NOACTIVATE;
    case WM_DPICHANGED: {
      // Where the system suggests the window goes at its new scale; the forms draw again at it.
      const RECT* r = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(w.Hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      ev.Type = THostEventType::ScaleChanged;
      Push(ev);
      return 0;
    }
    case WM_NCHITTEST: {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(w.Hwnd, &p);
      // Answering HTCAPTION makes the system move the window by that area. All the rest counts as
      // client area, so the system offers no borders to resize by.
      return InDragArea(w, p.x, p.y) ? HTCAPTION : HTCLIENT;
    }
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
      // A right click on the title bar is the program's (its own system menu), not the system's.
      if (wp == HTCAPTION) {
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ScreenToClient(w.Hwnd, &p);
        ev.Type = msg == WM_NCRBUTTONDOWN ? THostEventType::MouseDown : THostEventType::MouseUp;
        ev.X = p.x;
        ev.Y = p.y;
        ev.Button = TMouseButton::mbRight;
        // Title bar messages carry the hit area in wParam instead of button flags, so the state is
        // put together by hand: the right button counts as held at the press and no longer at the
        // release.
        ev.Shift = Modifiers() | (msg == WM_NCRBUTTONDOWN ? ssRight : 0);
        Push(ev);
        return 0;
      }
      break;
    case WM_NCLBUTTONDBLCLK:
      if (wp == HTCAPTION) return 0;  // the window is not maximised from its title bar
      break;
    case WM_NCLBUTTONDOWN:
      if (wp == HTCAPTION) {
        // The program hears of the press as a click (an open menu closes, as at any click outside
        // it); the system then moves the window.
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ScreenToClient(w.Hwnd, &p);
        ev.X = p.x;
        ev.Y = p.y;
        ev.Type = THostEventType::MouseDown;
        ev.Shift = Modifiers() | ssLeft;
        Push(ev);
        // The system's move loop, entered through the default handling below, takes the real
        // release, so the program is given its matching one now.
        ev.Type = THostEventType::MouseUp;
        ev.Shift = Modifiers();
        Push(ev);
      }
      break;
    case WM_SETTINGCHANGE:
      // The colour set's change is named in the message; high contrast comes as its parameter.
      if (wp == SPI_SETHIGHCONTRAST || (lp && std::wstring_view(reinterpret_cast<const wchar_t*>(lp)) == L"ImmersiveColorSet")) {
        ev.Type = THostEventType::ColorsChanged;
        Push(ev);
      }
      break;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ev.Type = THostEventType::ColorsChanged;
      Push(ev);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn here, but BeginPaint marks the area as dealt with; without it the system
      // would keep sending WM_PAINT.
      BeginPaint(w.Hwnd, &ps);
      ev.Area = {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
      EndPaint(w.Hwnd, &ps);
      ev.Type = THostEventType::Exposed;
      Push(ev);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(FCursor);
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      // The system reports the pointer's leaving once for each request, so it is asked again at
      // the first move after each leave. If the request fails, the next move tries again.
      if (!w.Tracking) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, w.Hwnd, 0};
        w.Tracking = TrackMouseEvent(&t) != FALSE;
      }
      // A move has no button of its own, so the left one is only a filler; the buttons held are in
      // Shift.
      return mouse(THostEventType::MouseMove, TMouseButton::mbLeft, 1);
    case WM_MOUSELEAVE:
      w.Tracking = false;
      ev.Type = THostEventType::MouseLeaveWindow;
      Push(ev);
      return 0;
    case WM_LBUTTONDOWN: return mouse(THostEventType::MouseDown, TMouseButton::mbLeft, 1);
    // This message replaces the second press, so a double click arrives as a press with 1 click, a
    // release, a press with 2 and a release.
    case WM_LBUTTONDBLCLK: return mouse(THostEventType::MouseDown, TMouseButton::mbLeft, 2);
    case WM_LBUTTONUP: return mouse(THostEventType::MouseUp, TMouseButton::mbLeft, 1);
    case WM_RBUTTONDOWN: return mouse(THostEventType::MouseDown, TMouseButton::mbRight, 1);
    case WM_RBUTTONDBLCLK: return mouse(THostEventType::MouseDown, TMouseButton::mbRight, 2);
    case WM_RBUTTONUP: return mouse(THostEventType::MouseUp, TMouseButton::mbRight, 1);
    case WM_MBUTTONDOWN: return mouse(THostEventType::MouseDown, TMouseButton::mbMiddle, 1);
    case WM_MBUTTONDBLCLK: return mouse(THostEventType::MouseDown, TMouseButton::mbMiddle, 2);
    case WM_MBUTTONUP: return mouse(THostEventType::MouseUp, TMouseButton::mbMiddle, 1);
    case WM_MOUSEWHEEL: {
      // Screen coordinates, turned into the window's; 120 to a notch, as the program counts.
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ScreenToClient(w.Hwnd, &p);
      ev.Type = THostEventType::MouseWheel;
      ev.X = p.x;
      ev.Y = p.y;
      ev.WheelDelta = GET_WHEEL_DELTA_WPARAM(wp);
      // For the wheel, the flags are only the low half of wParam; the high half is the signed
      // distance turned.
      ev.Shift = Buttons(GET_KEYSTATE_WPARAM(wp)) | Modifiers();
      Push(ev);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // The framework's own keys: Alt and F10 open no system menu of the system's.
      ev.Type = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN ? THostEventType::KeyDown : THostEventType::KeyUp;
      ev.Key = static_cast<std::uint16_t>(wp);
      ev.Shift = Modifiers();
      Push(ev);
      // As the default handling is skipped, Alt+F4 does not close the window by itself either; the
      // program gets it as a key.
      return 0;
    case WM_CHAR:
    case WM_SYSCHAR: {
      const wchar_t c = static_cast<wchar_t>(wp);
      // Characters above U+FFFF come as two messages. For U+1F600 the first brings D83D, which is
      // kept, and the second DE00; both are joined into one text and sent as a single event.
      if (c >= 0xD800 && c < 0xDC00) {  // the first half of a pair: the second follows
        FHighSurrogate = c;
        return 0;
      }
      std::wstring text;
      if (c >= 0xDC00 && c < 0xE000 && FHighSurrogate) text = {FHighSurrogate, c};
      else text = {c};
      // Cleared after any other character, so a first half left alone is never joined to a later
      // one.
      FHighSurrogate = 0;
      // Control characters are keys, not text.
      if (text.size() == 1 && (c < 0x20 || c == 0x7F)) return 0;
      if (msg == WM_SYSCHAR) return 0;  // Alt with a letter: an access key, told as the key
      ev.Type = THostEventType::Text;
      ev.Text = sys::Narrow(text);
      Push(ev);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(w.Hwnd, msg, wp, lp);
}

// Both the area and its exceptions are in the window's client coordinates, and each call replaces
// the former ones.
void TWin32Host::SetDragArea(std::uint32_t id, const TRect& area, const std::vector<TRect>& except) {
  if (TWindow* w = Find(id)) {
    w->DragArea = area;
    w->DragExcept = except;
  }
}

// The exceptions win over the area. With an area of 400 by 30 and an exception covering its last
// 40 columns, (100, 10) moves the window while (380, 10) is an ordinary click.
bool TWin32Host::InDragArea(const TWindow& w, int x, int y) const {
  if (!w.DragArea.Contains({x, y})) return false;
  for (const TRect& r : w.DragExcept)
    if (r.Contains({x, y})) return false;
  return true;
}

std::unique_ptr<IHost> CreateNativeHost() { return std::make_unique<TWin32Host>(); }

}  // namespace ui
