// The SDL host in a real display (run under a virtual X server).
#include "platform/hosts/sdl/sdl_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Success...) would break the headers above.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ui {

// One host for the program's life, as in the program: SDL is made ready once.
TSDLHost& Host() {
  static TSDLHost host;
  return host;
}

// Other threads wake the event loop (audio events, finished workers) while the loop opens and
// closes small windows (hints, menus). A wakeup aimed at a window closed in the same instant
// used to end the program with an X error.
TEST(SDLHost, WindowsClosedWhileOtherThreadsWakeTheLoop) {
  TSDLHost& host = Host();
  const auto main = host.CreateWindow(TNativeKind::Normal, TRect{0, 0, 300, 200}, "main");
  host.ShowWindow(main, true, true);
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    std::minstd_rand rnd(7);
    while (!stop) {
      host.Wake();
      std::this_thread::sleep_for(std::chrono::microseconds(300 + rnd() % 1500));
    }
  });
  int wakes = 0;
  for (int i = 0; i < 1200; ++i) {
    const auto tip = host.CreateWindow(TNativeKind::Tooltip, TRect{10, 10, 50, 20}, "tip");
    host.ShowWindow(tip, true, false);
    THostEvent ev;
    while (host.WaitEvent(ev, 1)) wakes += ev.Type == THostEventType::Wake;
    host.DestroyWindow(tip);
  }
  stop = true;
  waker.join();
  EXPECT_GT(wakes, 100) << "the loop was woken from the other thread";
  host.DestroyWindow(main);
}

// A window moved three times before the server reports the first move (a window moved by keys,
// the keys coming faster than the answers): the reports of the first two come after the last
// request and must not reach the form, which would take a place it has left (a move lost steps).
TEST(SDLHost, ReportsOfEarlierMovesAndSizesDoNotComeAfterALaterRequest) {
  TSDLHost& host = Host();
  const auto main = host.CreateWindow(TNativeKind::Normal, TRect::FromSize(100, 100, 300, 200), "main");
  host.ShowWindow(main, true, true);
  THostEvent ev;
  while (host.WaitEvent(ev, 200)) {
  }
  for (int i = 1; i <= 3; ++i) host.SetBounds(main, TRect::FromSize(100 + 10 * i, 100 + 5 * i, 300 + 20 * i, 200));
  std::vector<TPoint> moves, sizes;
  while (host.WaitEvent(ev, 300)) {
    if (ev.Window != main) continue;
    if (ev.Type == THostEventType::Moved) moves.push_back({ev.X, ev.Y});
    if (ev.Type == THostEventType::Resized) sizes.push_back({ev.X, ev.Y});
  }
  for (const TPoint& p : moves) EXPECT_EQ(p, (TPoint{130, 115})) << "a stale move was reported";
  for (const TPoint& p : sizes) EXPECT_EQ(p.X, 360) << "a stale size was reported";
  host.DestroyWindow(main);
}

// What a window manager, task bar and window switcher read of the program's windows: the icon,
// a group led by a real window of the program, and a main window that is nobody's transient.
TEST(SDLHost, WindowsTellTheDesktopTheirIconGroupAndOwner) {
  TSDLHost& host = Host();
  const auto main = host.CreateWindow(TNativeKind::Normal, TRect::FromSize(0, 0, 300, 200), "main");
  const auto menu = host.CreateWindow(TNativeKind::Popup, TRect::FromSize(10, 10, 100, 80), "menu");
  const unsigned char bgra[2 * 1 * 4] = {0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0x80};  // 2 x 1
  host.SetIcon(main, bgra, 8, 2, 1);
  auto xwindow = [](std::uint32_t id) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(id), &info));
    return info.info.x11.window;
  };
  const Window mainX = xwindow(main), menuX = xwindow(menu);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_TRUE(dpy);
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(dpy, mainX, XInternAtom(dpy, "_NET_WM_ICON", False), 0, 64, False, XA_CARDINAL, &type,
                               &format, &n, &after, &data), Success);
  ASSERT_EQ(n, 4u) << "width, height and two pixels";
  const auto* icon = reinterpret_cast<const unsigned long*>(data);  // 32-bit items come as longs
  EXPECT_EQ(icon[0], 2u);
  EXPECT_EQ(icon[1], 1u);
  EXPECT_EQ(icon[2] & 0xffffffffu, 0xff302010u);  // A, R, G, B from the high byte down
  EXPECT_EQ(icon[3] & 0xffffffffu, 0x80605040u);
  XFree(data);
  Window owner = 0;
  EXPECT_FALSE(XGetTransientForHint(dpy, mainX, &owner)) << "transient for " << owner;
  EXPECT_TRUE(XGetTransientForHint(dpy, menuX, &owner));
  EXPECT_EQ(owner, mainX);
  for (Window w : {mainX, menuX}) {
    XWMHints* hints = XGetWMHints(dpy, w);
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->flags & WindowGroupHint);
    EXPECT_EQ(hints->window_group, mainX);
    XFree(hints);
  }
  XCloseDisplay(dpy);
  host.DestroyWindow(menu);
  host.DestroyWindow(main);
}

TEST(SDLHost, NoDisplayIsAClearErrorNotAnInvisibleWindow) {
  // The display variables of this test's virtual X server, put back at the end.
  struct TVar {
    const char* name;
    std::string value;
    bool was;
  } vars[] = {{"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}, {"SDL_VIDEODRIVER", "", false}};
  for (auto& v : vars)
    if (const char* x = std::getenv(v.name)) v = {v.name, x, true};
  for (auto& v : vars) unsetenv(v.name);
  std::string error;
  try {
    TSDLHost host;
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  for (auto& v : vars)
    if (v.was) setenv(v.name, v.value.c_str(), 1);
  EXPECT_EQ(error, "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

}  // namespace ui
