#include "platform/hosts/sdl/sdl_host.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/sys/fileicon.h"
#include "platform/sys/linux/xsettings.h"

namespace ui {

namespace {
TShiftState ModShift(Uint16 mod) {
  TShiftState s = 0;
  if (mod & KMOD_SHIFT) s |= ssShift;
  if (mod & KMOD_CTRL) s |= ssCtrl;
  if (mod & KMOD_ALT) s |= ssAlt;
  return s;
}

TShiftState ButtonShift(Uint32 state) {
  TShiftState s = 0;
  if (state & SDL_BUTTON_LMASK) s |= ssLeft;
  if (state & SDL_BUTTON_RMASK) s |= ssRight;
  if (state & SDL_BUTTON_MMASK) s |= ssMiddle;
  return s;
}

std::uint16_t VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<std::uint16_t>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<std::uint16_t>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<std::uint16_t>(VK_F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_APPLICATION: case SDLK_MENU: return VK_APPS;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_PLUS: case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    default: return 0;
  }
}
XErrorHandler gPreviousXErrorHandler = nullptr;
// The connection the desktop settings are read over: the settings manager's window may be gone
// by the time it is read, which is no error of ours.
std::atomic<Display*> gSettingsDisplay{nullptr};
// The connection screens and wallpapers are read over: another program's wallpaper pixmap may be
// gone by the time it is read; such errors are counted, not fatal.
std::atomic<Display*> gCaptureDisplay{nullptr};
std::atomic<int> gCaptureErrors{0};
// The host's own connection, which names SDL's windows (moves of hints, exposures): a window SDL
// has just destroyed may still be named there.
std::atomic<Display*> gOwnDisplay{nullptr};

Display* OpenOwnDisplay() {
  Display* dpy = XOpenDisplay(nullptr);
  gOwnDisplay = dpy;
  return dpy;
}

// SDL wakes a waiting event loop from other threads by sending a message to one of our windows,
// and may pick a window the loop closes in the same instant. The message then has nowhere to go:
// harmless, as the event itself is already queued, but Xlib's default handler would end the
// program for it. Every other error goes on as before.
int IgnoreWakeupToAClosedWindow(Display* dpy, XErrorEvent* e) {
  if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
  if (dpy == gSettingsDisplay.load()) return 0;
  if (dpy == gCaptureDisplay.load()) {
    ++gCaptureErrors;
    return 0;
  }
  if (e->error_code == BadWindow && dpy == gOwnDisplay.load()) return 0;
  return gPreviousXErrorHandler ? gPreviousXErrorHandler(dpy, e) : 0;
}

// Whether SDL drives an X11 display (not Wayland or a fallback).
bool OnX11() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

// The icon theme an X11 settings manager publishes (XSETTINGS "Net/IconThemeName"), over a
// connection of its own: it is asked for from the icon loaders' threads, once.
std::string XSettingsIconTheme() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return "";
  gSettingsDisplay = dpy;
  std::string theme;
  const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(dpy));
  Window owner = XGetSelectionOwner(dpy, XInternAtom(dpy, selection.c_str(), False));
  if (owner != 0) {
    Atom prop = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False), type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // At most 256 KiB: settings are a few kilobytes.
    if (XGetWindowProperty(dpy, owner, prop, 0, 65536, False, prop, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
      theme = sys::ParseXSettingsStrings(data, count)["Net/IconThemeName"];
    if (data) XFree(data);
  }
  XSync(dpy, False);
  gSettingsDisplay = nullptr;
  XCloseDisplay(dpy);
  return theme;
}

// Whether the Wayland compositor offers a seat (a keyboard or pointer): SDL 2.26 ends the program
// with a fault on one without (weston's headless backend, a kiosk with no input yet).
bool WaylandHasSeat() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return true;  // SDL finds out, and says so
  bool seat = false;
  static const wl_registry_listener listener = {
      [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
        if (std::strcmp(interface, "wl_seat") == 0) *static_cast<bool*>(data) = true;
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry* r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &listener, &seat);
  wl_display_roundtrip(d);
  wl_registry_destroy(r);
  wl_display_disconnect(d);
  return seat;
}
}  // namespace

TSDLHost::TSDLHost() {
  // Without a display server SDL falls back to drivers that show nothing (the program would run
  // unseen); unless a driver is asked for by name, that is an error the user must hear of.
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
    throw std::runtime_error("cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  // A Wayland session gets a native Wayland client (X11 through Xwayland stays the fallback); SDL
  // would otherwise take X11 whenever DISPLAY is set too. A driver named by the user wins.
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (!set("SDL_VIDEODRIVER") && set("WAYLAND_DISPLAY") && ((session && std::strcmp(session, "wayland") == 0) || !set("DISPLAY"))) {
    if (WaylandHasSeat())
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
    else if (set("DISPLAY"))
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    else
      throw std::runtime_error("cannot open the display: the Wayland compositor offers no seat (no keyboard or pointer)");
  } else if (!set("SDL_VIDEODRIVER")) {
    // Only X11: a display that cannot be opened must not send SDL on to drivers that show nothing.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Installed before SDL opens its displays: SDL chains its own handler to ours and puts ours
  // back when it closes them, which is when the answer to a late wake-up may still arrive.
  if (XErrorHandler before = XSetErrorHandler(IgnoreWakeupToAClosedWindow); before != IgnoreWakeupToAClosedWindow)
    gPreviousXErrorHandler = before;  // a second host finds ours in place
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(std::string("cannot open the display: ") + SDL_GetError());
  // We compose in software; under X11 the window surface goes straight to the display server, not
  // through GL. Wayland has no such path: there SDL's own choice (a texture) shows the surface.
  if (OnX11()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  FWakeEvent = SDL_RegisterEvents(1);
  SDL_StartTextInput();
  // SDL has made Xlib safe for threads (XInitThreads) when it chose X11.
  if (OnX11()) {
    sys::SetDisplayIconThemeSource(XSettingsIconTheme);
    // Only where the scale is not fixed by the environment can the desktop change it.
    if (!EnvironmentScale() && pipe2(FStopWatch, O_CLOEXEC) == 0) {
      FScaleEvent = SDL_RegisterEvents(1);
      FScaleWatch = std::thread([this] { WatchDesktopScale(); });
    }
  }
}

void TSDLHost::WatchDesktopScale() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return;
  const Atom resources = XInternAtom(dpy, "RESOURCE_MANAGER", False);
  XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
  XFlush(dpy);
  pollfd waits[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {FStopWatch[0], POLLIN, 0}};
  for (;;) {
    bool changed = false;
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      changed |= e.type == PropertyNotify && e.xproperty.atom == resources;
    }
    if (changed) {
      SDL_Event e{};
      e.type = FScaleEvent;
      SDL_PushEvent(&e);
    }
    if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
    if (waits[1].revents) break;
  }
  XCloseDisplay(dpy);
}

TSDLHost::~TSDLHost() {
  if (FScaleWatch.joinable()) {
    (void)!write(FStopWatch[1], "x", 1);
    FScaleWatch.join();
  }
  for (int fd : FStopWatch)
    if (fd >= 0) close(fd);
  {
    // A wake-up sent while SDL closes its display would go out under Xlib's default error
    // handler, which ends the program over a window that has gone.
    std::lock_guard l(FWakeLock);
    FClosing = true;
  }
  if (FX11) {
    gOwnDisplay = nullptr;
    XCloseDisplay(static_cast<Display*>(FX11));
  }
  // The handler stays while the windows go: other threads may still be waking the loop.
  for (auto& [id, out] : FPixelOutputs) {
    if (out.Texture) SDL_DestroyTexture(out.Texture);
    if (out.Renderer) SDL_DestroyRenderer(out.Renderer);
  }
  for (auto& [id, w] : FWindows) SDL_DestroyWindow(w);
  if (FProbe) SDL_DestroyWindow(FProbe);
  for (void* c : FCursors)
    if (c) SDL_FreeCursor(static_cast<SDL_Cursor*>(c));
  SDL_Quit();
}

SDL_Window* TSDLHost::Find(std::uint32_t id) const {
  auto it = FWindows.find(id);
  return it == FWindows.end() ? nullptr : it->second;
}

int TSDLHost::WindowScale(std::uint32_t id) const {
  SDL_Window* w = FPixelOutputs.count(id) ? Find(id) : nullptr;
  if (!w) return 1;
  int uw = 0, uh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &uw, &uh);
  SDL_GetWindowSizeInPixels(w, &pw, &ph);
  return uw > 0 && pw >= uw ? std::max(1, pw / uw) : 1;
}

int TSDLHost::ToUnits(std::uint32_t id, int pixels) const {
  const int s = WindowScale(id);
  return (pixels + s - 1) / s;
}

int TSDLHost::ProbeOutputScale() {
  // SDL gives a new window the largest scale of the outputs until the compositor says which one
  // it is on. The hidden window that tells stays: SDL would unload the GL library with the last
  // window gone, and load it again (tens of milliseconds) for the next.
  if (!FProbe)
    FProbe = SDL_CreateWindow("", 0, 0, 8, 8, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!FProbe) return 1;
  int pw = 8, ph = 8;
  SDL_GetWindowSizeInPixels(FProbe, &pw, &ph);
  return std::max(1, pw / 8);
}

std::uint32_t TSDLHost::CreateWindow(TNativeKind kind, const TRect& b, const std::string& title) {
  if ((kind == TNativeKind::Popup || kind == TNativeKind::Tooltip) && !OnX11()) {
    // Drawn in the window with the keys (the one it opens from), else the first shown one. A hint
    // too: as a window of its own the compositor would give it the keys whenever it shows.
    std::uint32_t parent = 0;
    if (SDL_Window* focus = SDL_GetKeyboardFocus(); focus && FPixelOutputs.count(SDL_GetWindowID(focus)))
      parent = SDL_GetWindowID(focus);
    for (const auto& [id, out] : FPixelOutputs)
      if (!parent && out.Texture && (SDL_GetWindowFlags(Find(id)) & SDL_WINDOW_SHOWN)) parent = id;
    // None shown yet (a busy start): the first window made, which is the program's own.
    if (!parent && !FPixelOutputs.empty()) parent = FPixelOutputs.begin()->first;
    if (parent) {
      const std::uint32_t id = FNextInset++;
      TInset& in = FInsets[id];
      in.Parent = parent;
      in.Bounds = b;
      return id;
    }
  }
  // Forms draw their own title bar, so every native window is borderless.
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
  // Under Wayland SDL makes these popups of a parent it chooses and the compositor refuses them (a
  // protocol error that ends the connection): there they are plain windows the compositor places.
  if (PlacesPopups()) {
    if (kind == TNativeKind::Popup) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
    if (kind == TNativeKind::Tooltip) flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
  }
  const bool x11 = OnX11();
  int scale = 1;
  if (!x11) {
    flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    scale = ProbeOutputScale();
  }
  const int uw = (std::max(1, b.Width()) + scale - 1) / scale, uh = (std::max(1, b.Height()) + scale - 1) / scale;
  SDL_Window* w = SDL_CreateWindow(title.c_str(), b.Left / scale, b.Top / scale, uw, uh, flags);
  if (!w) throw std::runtime_error(std::string("cannot create a window: ") + SDL_GetError());
  std::uint32_t id = SDL_GetWindowID(w);
  FWindows[id] = w;
  if (!x11) {
    TPixelOutput& out = FPixelOutputs[id];
    out.Renderer = SDL_CreateRenderer(w, -1, 0);
    if (!out.Renderer) {
      FPixelOutputs.erase(id);
      FWindows.erase(id);
      SDL_DestroyWindow(w);
      throw std::runtime_error(std::string("cannot draw in a window: ") + SDL_GetError());
    }
    out.Scale = WindowScale(id);
    if (out.Scale != scale) SetBounds(id, b);  // another scale than the probe's: its size in units again
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (OnX11()) OwnDisplay();
  if (FX11 && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
    const auto xwin = static_cast<Window>(info.info.x11.window);
    FXWindows[id] = xwin;
    FSDLDisplay = info.info.x11.display;
    auto* sdlDpy = static_cast<Display*>(info.info.x11.display);
    if (kind == TNativeKind::Normal && !FGroupLeader) FGroupLeader = xwin;
    // SDL names a group leader that is no window, and makes a window of its own transient for the
    // root window (a manager then treats it as a dialog of the desktop): the group is led by the
    // program's first window, and a normal window is nobody's transient.
    if (XWMHints* hints = XGetWMHints(sdlDpy, xwin)) {
      hints->flags |= WindowGroupHint;
      hints->window_group = FGroupLeader ? FGroupLeader : xwin;
      // Hints and menus take no keyboard input: a window manager gives them no focus.
      if (kind != TNativeKind::Normal) {
        hints->flags |= InputHint;
        hints->input = False;
      }
      XSetWMHints(sdlDpy, xwin, hints);
      XFree(hints);
    }
    const Atom leaderAtom = XInternAtom(sdlDpy, "WM_CLIENT_LEADER", False);
    const Window leader = FGroupLeader ? FGroupLeader : xwin;
    XChangeProperty(sdlDpy, xwin, leaderAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&leader), 1);
    if (kind == TNativeKind::Normal) XDeleteProperty(sdlDpy, xwin, XA_WM_TRANSIENT_FOR);
    else if (FGroupLeader) XSetTransientForHint(sdlDpy, xwin, FGroupLeader);
    // The window must exist at the server before another connection names it: SDL's requests may
    // still wait in its own connection.
    XSync(info.info.x11.display, False);
    XSelectInput(static_cast<Display*>(FX11), xwin, ExposureMask);
    XSync(static_cast<Display*>(FX11), False);  // before SDL's next requests (a destroy) can overtake it
    if (kind != TNativeKind::Normal && PlacesPopups())
      FPlaced[id] = TRect::FromSize(b.Left, b.Top, std::max(1, b.Width()), std::max(1, b.Height()));
  }
  return id;
}

TSDLHost::TInset* TSDLHost::FindInset(std::uint32_t id) {
  auto it = FInsets.find(id);
  return it == FInsets.end() ? nullptr : &it->second;
}

TRect TSDLHost::InsetArea(const TInset& in) const {
  auto out = FPixelOutputs.find(in.Parent);
  const TPoint origin = FOrigins.count(in.Parent) ? FOrigins.at(in.Parent) : TPoint{0, 0};
  TRect r = TRect::FromSize(in.Bounds.Left - origin.X, in.Bounds.Top - origin.Y, in.Bounds.Width(), in.Bounds.Height());
  if (out == FPixelOutputs.end()) return r;
  // Moved in to fit the window, as a menu is kept on a screen.
  const int dx = std::min(0, out->second.Width - r.Right), dy = std::min(0, out->second.Height - r.Bottom);
  r = r.Offset(dx, dy);
  return r.Offset(std::max(0, -r.Left), std::max(0, -r.Top));
}

void TSDLHost::Compose(std::uint32_t parent) {
  auto out = FPixelOutputs.find(parent);
  if (out == FPixelOutputs.end() || !out->second.Texture) return;
  TPixelOutput& o = out->second;
  const SDL_Rect all{0, 0, o.Width, o.Height};
  SDL_RenderClear(o.Renderer);
  SDL_RenderCopy(o.Renderer, o.Texture, nullptr, &all);
  for (const auto& [id, in] : FInsets) {
    if (in.Parent != parent || !in.Visible || !in.Texture) continue;
    const TRect r = InsetArea(in);
    const SDL_Rect to{r.Left, r.Top, in.Width, in.Height};
    SDL_RenderCopy(o.Renderer, in.Texture, nullptr, &to);
  }
  SDL_RenderPresent(o.Renderer);
}

std::uint32_t TSDLHost::InsetAt(std::uint32_t parent, int x, int y) const {
  for (auto it = FInsets.rbegin(); it != FInsets.rend(); ++it) {  // the newest (a submenu) on top
    const TInset& in = it->second;
    if (in.Parent == parent && in.Visible && InsetArea(in).Contains({x, y})) return it->first;
  }
  return 0;
}

void TSDLHost::RouteToInset(THostEvent& ev) {
  // The pointer over a menu drawn in the window, or a button held since a press on one: the
  // menu's event, in its own pixels.
  std::uint32_t inset = InsetAt(ev.Window, ev.X, ev.Y);
  if (!inset && FCapturing && FInsets.count(FCaptureWindow) && FInsets[FCaptureWindow].Parent == ev.Window)
    inset = FCaptureWindow;
  if (!inset) return;
  const TRect r = InsetArea(FInsets[inset]);
  if (ev.Type == THostEventType::MouseDown) FCaptureWindow = inset;
  ev.Window = inset;
  ev.X -= r.Left;
  ev.Y -= r.Top;
}

void TSDLHost::DestroyWindow(std::uint32_t id) {
  if (TInset* in = FindInset(id)) {
    const std::uint32_t parent = in->Parent;
    const bool shown = in->Visible;
    if (in->Texture) SDL_DestroyTexture(in->Texture);
    FInsets.erase(id);
    if (shown) Compose(parent);
    return;
  }
  // A window's menus go with it (their pictures are its renderer's).
  for (auto it = FInsets.begin(); it != FInsets.end();) {
    if (it->second.Parent == id) {
      if (it->second.Texture) SDL_DestroyTexture(it->second.Texture);
      it = FInsets.erase(it);
    } else {
      ++it;
    }
  }
  FOrigins.erase(id);
  if (SDL_Window* w = Find(id)) {
    (void)ExposedArea(id);  // its exposures, read or not, go with it
    if (auto out = FPixelOutputs.find(id); out != FPixelOutputs.end()) {
      if (out->second.Texture) SDL_DestroyTexture(out->second.Texture);
      if (out->second.Renderer) SDL_DestroyRenderer(out->second.Renderer);
      FPixelOutputs.erase(out);
    }
    SDL_DestroyWindow(w);
    FWindows.erase(id);
    FDragAreas.erase(id);
    FPlaced.erase(id);
    if (auto x = FXWindows.find(id); x != FXWindows.end() && x->second == FGroupLeader) FGroupLeader = 0;
    FXWindows.erase(id);
    FAsked.erase(id);
  }
}

void TSDLHost::SetBounds(std::uint32_t id, const TRect& b) {
  if (TInset* in = FindInset(id)) {
    if (in->Bounds == b) return;
    in->Bounds = b;
    if (in->Visible) Compose(in->Parent);
    return;
  }
  if (!OnX11()) FOrigins[id] = {b.Left, b.Top};
  SDL_Window* w = Find(id);
  if (!w) return;
  // SDL's move and resize each wait on the server up to eight times for a window manager's answer;
  // a slider's hint moves, and often changes width, at every step of a drag, and no manager
  // places it.
  if (auto placed = FPlaced.find(id); placed != FPlaced.end()) {
    const TRect to = TRect::FromSize(b.Left, b.Top, std::max(1, b.Width()), std::max(1, b.Height()));
    TRect& was = placed->second;
    if (to == was) return;
    auto* dpy = static_cast<Display*>(FX11);
    const Window xwin = FXWindows.at(id);
    if (to.Width() == was.Width() && to.Height() == was.Height())
      XMoveWindow(dpy, xwin, to.Left, to.Top);
    else
      XMoveResizeWindow(dpy, xwin, to.Left, to.Top, unsigned(to.Width()), unsigned(to.Height()));
    XFlush(dpy);
    was = to;
    return;
  }
  int x, y, cw, ch;
  SDL_GetWindowPosition(w, &x, &y);
  SDL_GetWindowSize(w, &cw, &ch);
  const int s = WindowScale(id), bw = ToUnits(id, std::max(1, b.Width())), bh = ToUnits(id, std::max(1, b.Height()));
  TAsked& asked = FAsked[id];
  auto ask = [](std::deque<std::pair<int, int>>& q, int a, int b) {
    if (q.size() >= 32) q.pop_front();  // answers that never came (a manager refused) are forgotten
    q.emplace_back(a, b);
  };
  if (x != b.Left / s || y != b.Top / s) {
    ask(asked.Places, b.Left / s * s, b.Top / s * s);
    SDL_SetWindowPosition(w, b.Left / s, b.Top / s);
  }
  if (cw != bw || ch != bh) {
    ask(asked.Sizes, bw * s, bh * s);
    SDL_SetWindowSize(w, bw, bh);
  }
}

bool TSDLHost::Stale(std::deque<std::pair<int, int>>& asked, int x, int y) {
  auto it = std::find(asked.begin(), asked.end(), std::pair{x, y});
  if (it == asked.end()) {  // not ours: the user or a manager moved it, and that stands
    asked.clear();
    return false;
  }
  asked.erase(asked.begin(), it + 1);
  return !asked.empty();  // a later request is on its way
}

void TSDLHost::ShowWindow(std::uint32_t id, bool show, bool activate) {
  if (TInset* in = FindInset(id)) {
    if (in->Visible == show) return;
    in->Visible = show;
    Compose(in->Parent);
    return;
  }
  SDL_Window* w = Find(id);
  if (!w) return;
  if (show) {
    // A hint or a menu never takes the keyboard from the form (keys would go to it, and the form
    // losing the focus loses a drag's hold on the pointer): SDL gives the focus to each window it
    // maps where no window manager runs, and it is given straight back, on SDL's own connection,
    // before SDL has read that it moved.
    auto* dpy = static_cast<Display*>(FSDLDisplay);
    const bool keep = !activate && dpy && FPlaced.count(id);
    Window had = None;
    int revert = 0;
    if (keep) XGetInputFocus(dpy, &had, &revert);
    SDL_ShowWindow(w);
    if (keep) {
      Window now = None;
      int nowRevert = 0;
      XGetInputFocus(dpy, &now, &nowRevert);
      if (now == FXWindows.at(id) && had != now && had != None && had != PointerRoot) {
        XSetInputFocus(dpy, had, revert, CurrentTime);
        XFlush(dpy);
      }
    }
    if (activate) SDL_RaiseWindow(w);
  } else {
    SDL_HideWindow(w);
  }
}

void TSDLHost::SetTitle(std::uint32_t id, const std::string& title) {
  if (SDL_Window* w = Find(id)) SDL_SetWindowTitle(w, title.c_str());
}

void TSDLHost::SetIcon(std::uint32_t id, const unsigned char* bgra, int stride, int width, int height) {
  SDL_Window* w = Find(id);
  if (!w || !bgra || width <= 0 || height <= 0) return;
  // B, G, R, A in memory is SDL's ARGB8888 on a little-endian machine, ABGR... on a big one.
  const Uint32 format = SDL_BYTEORDER == SDL_LIL_ENDIAN ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_BGRA8888;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(bgra), width, height, 32, stride, format);
  if (!icon) return;
  SDL_SetWindowIcon(w, icon);  // copied: _NET_WM_ICON under X11
  SDL_FreeSurface(icon);
}

void TSDLHost::SetOpacity(std::uint32_t id, double opacity) {
  // Without a compositor this fails quietly and the window stays opaque.
  if (SDL_Window* w = Find(id)) SDL_SetWindowOpacity(w, static_cast<float>(opacity));
}

void TSDLHost::SetMinimumSize(std::uint32_t id, int cw, int ch) {
  if (SDL_Window* w = Find(id)) SDL_SetWindowMinimumSize(w, ToUnits(id, std::max(1, cw)), ToUnits(id, std::max(1, ch)));
}

void TSDLHost::SetResizable(std::uint32_t id, bool resizable) {
  if (SDL_Window* w = Find(id)) SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
}

void TSDLHost::Minimize(std::uint32_t id) {
  if (SDL_Window* w = Find(id)) SDL_MinimizeWindow(w);
}

void TSDLHost::Raise(std::uint32_t id) {
  if (SDL_Window* w = Find(id)) SDL_RaiseWindow(w);
}

void TSDLHost::Present(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height,
                       const std::vector<TRect>& rects) {
  if (TInset* in = FindInset(id)) {
    auto out = FPixelOutputs.find(in->Parent);
    if (out == FPixelOutputs.end() || width <= 0 || height <= 0) return;
    if (!in->Texture || in->Width != width || in->Height != height) {
      if (in->Texture) SDL_DestroyTexture(in->Texture);
      in->Texture = SDL_CreateTexture(out->second.Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      width, height);
      if (!in->Texture) return;
      // Premultiplied, as drawn: its rounded corners and shadow show the window beneath.
      SDL_SetTextureBlendMode(in->Texture, SDL_ComposeCustomBlendMode(
                                               SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                               SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                               SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD));
      in->Width = width;
      in->Height = height;
    }
    SDL_UpdateTexture(in->Texture, nullptr, pixels, stride);
    if (in->Visible) Compose(in->Parent);
    return;
  }
  SDL_Window* w = Find(id);
  if (!w) return;
  if (auto out = FPixelOutputs.find(id); out != FPixelOutputs.end()) {
    PresentPixels(id, out->second, pixels, stride, width, height, rects);
    return;
  }
  SDL_Surface* s = SDL_GetWindowSurface(w);
  if (!s) return;
  std::vector<SDL_Rect> out;
  bool sameFormat = s->format->format == SDL_PIXELFORMAT_ARGB8888 || s->format->format == SDL_PIXELFORMAT_RGB888;
  SDL_LockSurface(s);
  for (const TRect& r0 : rects) {
    TRect r = r0.Intersect({0, 0, std::min(width, s->w), std::min(height, s->h)});
    if (r.IsEmpty()) continue;
    if (sameFormat) {
      for (int y = r.Top; y < r.Bottom; ++y)
        std::memcpy(static_cast<unsigned char*>(s->pixels) + y * s->pitch + r.Left * 4,
                    pixels + y * stride + r.Left * 4, size_t(r.Width()) * 4);
    } else {
      SDL_ConvertPixels(r.Width(), r.Height(), SDL_PIXELFORMAT_ARGB8888, pixels + r.Top * stride + r.Left * 4, stride,
                        s->format->format,
                        static_cast<unsigned char*>(s->pixels) + r.Top * s->pitch + r.Left * s->format->BytesPerPixel,
                        s->pitch);
    }
    out.push_back({r.Left, r.Top, r.Width(), r.Height()});
  }
  SDL_UnlockSurface(s);
  if (!out.empty()) SDL_UpdateWindowSurfaceRects(w, out.data(), static_cast<int>(out.size()));
}

void TSDLHost::PresentPixels(std::uint32_t id, TPixelOutput& out, const unsigned char* pixels, int stride,
                             int width, int height, const std::vector<TRect>& rects) {
  if (width <= 0 || height <= 0) return;
  bool whole = false;
  if (!out.Texture || out.Width != width || out.Height != height) {
    if (out.Texture) SDL_DestroyTexture(out.Texture);
    // No alpha: the compositor would take the buffer's for the window's own.
    out.Texture = SDL_CreateTexture(out.Renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!out.Texture) return;
    out.Width = width;
    out.Height = height;
    whole = true;  // a new texture holds nothing yet
  }
  if (whole) {
    SDL_UpdateTexture(out.Texture, nullptr, pixels, stride);
  } else {
    for (const TRect& r0 : rects) {
      const TRect r = r0.Intersect({0, 0, width, height});
      if (r.IsEmpty()) continue;
      const SDL_Rect area{r.Left, r.Top, r.Width(), r.Height()};
      SDL_UpdateTexture(out.Texture, &area, pixels + r.Top * stride + r.Left * 4, stride);
    }
  }
  // The whole window at each present, its menus over it: what a renderer's back buffer holds
  // after one is not known.
  Compose(id);
}

bool TSDLHost::Translate(const void* p, THostEvent& ev) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(p);
  ev = THostEvent{};
  if (FScaleEvent && e.type == FScaleEvent) {
    FX11Scale = 0;  // read again
    ev.Type = THostEventType::ScaleChanged;
    return true;
  }
  if (e.type == FWakeEvent) {
    ev.Type = THostEventType::Wake;
    return true;
  }
  switch (e.type) {
    case SDL_QUIT:
      // Only a signal (SIGINT, SIGTERM) gets here: closing windows goes through their close request.
      ev.Type = THostEventType::Quit;
      return true;
    case SDL_WINDOWEVENT: {
      ev.Window = e.window.windowID;
      const int s = WindowScale(ev.Window);
      // A window that comes onto an output of another scale: the forms are drawn again at it.
      if (auto out = FPixelOutputs.find(ev.Window); out != FPixelOutputs.end() && out->second.Scale != s &&
          (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)) {
        out->second.Scale = s;
        ev.Type = THostEventType::ScaleChanged;
        return true;
      }
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: ev.Type = THostEventType::CloseRequest; return true;
        case SDL_WINDOWEVENT_MOVED:
          ev.Type = THostEventType::Moved;
          ev.X = e.window.data1 * s;
          ev.Y = e.window.data2 * s;
          if (Stale(FAsked[ev.Window].Places, ev.X, ev.Y)) return false;
          if (!OnX11()) FOrigins[ev.Window] = {ev.X, ev.Y};  // the program takes it for its place
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          ev.Type = THostEventType::Resized;
          ev.X = e.window.data1 * s;
          ev.Y = e.window.data2 * s;
          return !Stale(FAsked[ev.Window].Sizes, ev.X, ev.Y);
        case SDL_WINDOWEVENT_EXPOSED:
          ev.Type = THostEventType::Exposed;
          ev.Area = ExposedArea(ev.Window);
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: ev.Type = THostEventType::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: ev.Type = THostEventType::FocusLost; return true;
        case SDL_WINDOWEVENT_LEAVE: ev.Type = THostEventType::MouseLeaveWindow; return true;
        default: return false;
      }
    }
    case SDL_MOUSEMOTION:
      ev.Type = THostEventType::MouseMove;
      ev.Window = e.motion.windowID;
      ev.X = e.motion.x * WindowScale(ev.Window);
      ev.Y = e.motion.y * WindowScale(ev.Window);
      ev.Shift = ButtonShift(e.motion.state) | ModShift(SDL_GetModState());
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      ev.Type = e.type == SDL_MOUSEBUTTONDOWN ? THostEventType::MouseDown : THostEventType::MouseUp;
      ev.Window = e.button.windowID;
      ev.X = e.button.x * WindowScale(ev.Window);
      ev.Y = e.button.y * WindowScale(ev.Window);
      if (e.type == SDL_MOUSEBUTTONDOWN) FCaptureWindow = ev.Window;
      if (e.type == SDL_MOUSEBUTTONUP && ev.Window == 0 && FCapturing && Find(FCaptureWindow)) {
        // The release of a press the program still holds, which SDL gave to no window: it is the
        // pressing window's, where the pointer is now.
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(Find(FCaptureWindow), &wx, &wy);
        ev.Window = FCaptureWindow;
        ev.X = (gx - wx) * WindowScale(ev.Window);
        ev.Y = (gy - wy) * WindowScale(ev.Window);
      }
      ev.Clicks = e.button.clicks;
      ev.Button = e.button.button == SDL_BUTTON_RIGHT    ? TMouseButton::mbRight
                  : e.button.button == SDL_BUTTON_MIDDLE ? TMouseButton::mbMiddle
                                                         : TMouseButton::mbLeft;
      ev.Shift = ButtonShift(SDL_GetMouseState(nullptr, nullptr)) | ModShift(SDL_GetModState());
      return true;
    case SDL_MOUSEWHEEL: {
      ev.Type = THostEventType::MouseWheel;
      ev.Window = e.wheel.windowID;
      SDL_GetMouseState(&ev.X, &ev.Y);
      ev.X *= WindowScale(ev.Window);
      ev.Y *= WindowScale(ev.Window);
      // In 120ths of a notch: fine wheels and touchpads turn by fractions.
      const float dy = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY;
      ev.WheelDelta = static_cast<int>(std::lround(dy * 120.0f));
      ev.Shift = ModShift(SDL_GetModState());
      return ev.WheelDelta != 0;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.Type = e.type == SDL_KEYDOWN ? THostEventType::KeyDown : THostEventType::KeyUp;
      ev.Window = e.key.windowID;
      ev.Key = VirtualKey(e.key.keysym.sym);
      ev.Shift = ModShift(e.key.keysym.mod);
      return ev.Key != 0;
    case SDL_TEXTINPUT:
      ev.Type = THostEventType::Text;
      ev.Window = e.text.windowID;
      ev.Text = e.text.text;
      return true;
    default:
      return false;
  }
}

TRect TSDLHost::ExposedArea(std::uint32_t id) {
  auto xw = FXWindows.find(id);
  auto* dpy = static_cast<Display*>(FX11);
  if (xw == FXWindows.end() || !dpy) return {};
  // The rectangles of the window's exposures, when their series has ended (its last has a count
  // of 0); else, or when none has come to us yet, the whole window is shown again.
  TRect area;
  bool ended = false;
  XEvent xe;
  while (XCheckTypedWindowEvent(dpy, xw->second, Expose, &xe)) {
    area = area.Union(TRect::FromSize(xe.xexpose.x, xe.xexpose.y, xe.xexpose.width, xe.xexpose.height));
    ended = xe.xexpose.count == 0;
  }
  return ended ? area : TRect{};
}

bool TSDLHost::WaitEvent(THostEvent& ev, int timeoutMs) {
  SDL_Event e;
  // Skips events that mean nothing here without giving up the rest of the wait.
  Uint32 start = SDL_GetTicks();
  for (;;) {
    int left = timeoutMs < 0 ? -1 : timeoutMs - static_cast<int>(SDL_GetTicks() - start);
    if (timeoutMs >= 0 && left < 0) left = 0;
    int got = left < 0 ? SDL_WaitEvent(&e) : (left == 0 ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, left));
    if (!got) return false;
    if (Translate(&e, ev)) {
      if (!FInsets.empty() && (ev.Type == THostEventType::MouseMove || ev.Type == THostEventType::MouseDown ||
                               ev.Type == THostEventType::MouseUp || ev.Type == THostEventType::MouseWheel))
        RouteToInset(ev);
      return true;
    }
  }
}

void TSDLHost::Wake() {
  std::lock_guard l(FWakeLock);
  if (FClosing) return;
  SDL_Event e{};
  e.type = FWakeEvent;
  SDL_PushEvent(&e);
}

std::vector<TMonitorInfo> TSDLHost::Monitors() {
  std::vector<TMonitorInfo> out;
  int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect b, u;
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
    out.push_back({TRect::FromSize(b.x, b.y, b.w, b.h), TRect::FromSize(u.x, u.y, u.w, u.h), i == 0});
  }
  return out;
}

double TSDLHost::DesktopScale() {
  if (const double s = EnvironmentScale()) return s;
  // Wayland: the scale of the output the first window is on, or before there is one, the scale
  // SDL gives a new window.
  if (!OnX11() && SDL_WasInit(SDL_INIT_VIDEO))
    return FPixelOutputs.empty() ? ProbeOutputScale() : WindowScale(FPixelOutputs.begin()->first);
  // X11: the font resolution the desktop publishes as the Xft.dpi resource (GNOME, KDE and Xfce
  // set it from their scaling setting). Kept while the watcher says when it changes: a hint asks
  // at every step of a slider's drag, and each read is a round trip to the server.
  if (OnX11()) {
    const bool watched = FScaleWatch.joinable();
    if (watched && FX11Scale > 0) return FX11Scale;
    FX11Scale = 1.0;
    OwnDisplay();
    // Read from the root window (the connection's copy is the one it opened with): the desktop
    // may change it while the program runs.
    if (auto* dpy = static_cast<Display*>(FX11)) {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      std::string resources;
      if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "RESOURCE_MANAGER", False), 0, 1 << 20,
                             False, XA_STRING, &type, &format, &count, &after, &data) == Success &&
          data && format == 8)
        resources.assign(reinterpret_cast<const char*>(data), count);
      if (data) XFree(data);
      if (const auto at = resources.find("Xft.dpi:"); at != std::string::npos) {
        const double dpi = std::strtod(resources.c_str() + at + 8, nullptr);
        if (dpi >= 48 && dpi <= 384) FX11Scale = dpi / 96.0;
      }
    }
    const double scale = FX11Scale;
    if (!watched) FX11Scale = 0;
    return scale;
  }
  return 1.0;
}

TPoint TSDLHost::CursorPos() {
  // SDL's global position is a cache that pointer moves made through XTest do not refresh; the X
  // server knows where the pointer is.
  if (OnX11()) {
    OwnDisplay();
    if (auto* dpy = static_cast<Display*>(FX11)) {
      Window rootOut, child;
      int rx, ry, wx, wy;
      unsigned mask;
      if (XQueryPointer(dpy, DefaultRootWindow(dpy), &rootOut, &child, &rx, &ry, &wx, &wy, &mask)) return {rx, ry};
    }
  }
  int x, y;
  // Under Wayland there is no position on a screen: where the pointer is in the window it is over,
  // in pixels, from where the program takes that window to be.
  if (SDL_Window* w = SDL_GetMouseFocus(); w && FPixelOutputs.count(SDL_GetWindowID(w))) {
    const std::uint32_t id = SDL_GetWindowID(w);
    const int s = WindowScale(id);
    const TPoint origin = FOrigins.count(id) ? FOrigins.at(id) : TPoint{0, 0};
    SDL_GetMouseState(&x, &y);
    return {origin.X + x * s, origin.Y + y * s};
  }
  SDL_GetGlobalMouseState(&x, &y);
  return {x, y};
}

void TSDLHost::SetCursorShape(TCursor c) {
  if (c == FCursor) return;
  FCursor = c;
  int idx = c == crHandPoint ? 1 : c == crIBeam ? 2 : c == crSizeWE ? 3 : 0;
  // Made when first shown: each is looked up in the cursor theme's files, a few milliseconds of
  // the start for shapes a session may never need.
  static const SDL_SystemCursor kShapes[] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_IBEAM,
                                             SDL_SYSTEM_CURSOR_SIZEWE};
  if (!FCursors[idx]) FCursors[idx] = SDL_CreateSystemCursor(kShapes[idx]);
  SDL_SetCursor(static_cast<SDL_Cursor*>(FCursors[idx]));
}

namespace {
// Copies an image read from the display into ARGB rows at (dx, dy) of pixels: row by row when the
// display's pixels are already 32-bit RGB, else pixel by pixel.
void CopyXImage(XImage* img, unsigned char* pixels, int stride, int dx, int dy) {
  const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                      img->blue_mask == 0xFF && img->byte_order == LSBFirst;
  for (int y = 0; y < img->height; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + (y + dy) * stride) + dx;
    if (direct) {
      const auto* in = reinterpret_cast<const std::uint32_t*>(img->data + y * img->bytes_per_line);
      for (int x = 0; x < img->width; ++x) out[x] = 0xFF000000u | in[x];
    } else {
      for (int x = 0; x < img->width; ++x) out[x] = 0xFF000000u | (XGetPixel(img, x, y) & 0xFFFFFF);
    }
  }
}
}  // namespace

bool TSDLHost::CaptureScreen(const TRect& area, unsigned char* pixels, int stride) {
  for (int y = 0; y < area.Height(); ++y) std::memset(pixels + y * stride, 0, size_t(area.Width()) * 4);
  // Only an X11 display can be read this way (under Wayland, Xwayland's root shows none of it).
  if (!OnX11()) return false;
  OwnDisplay();
  auto* dpy = static_cast<Display*>(FX11);
  if (!dpy || area.IsEmpty()) return dpy != nullptr;
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes ra;
  XGetWindowAttributes(dpy, root, &ra);
  TRect r = area.Intersect({0, 0, ra.width, ra.height});
  if (r.IsEmpty()) return true;
  XImage* img = XGetImage(dpy, root, r.Left, r.Top, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()),
                          AllPlanes, ZPixmap);
  if (!img) return false;
  CopyXImage(img, pixels, stride, r.Left - area.Left, r.Top - area.Top);
  XDestroyImage(img);
  return true;
}

namespace {
// The root window's background pixmap as wallpaper setters publish it, or 0.
Pixmap RootBackgroundPixmap(Display* dpy) {
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    Atom prop = XInternAtom(dpy, name, True), type;
    if (prop == None) continue;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Pixmap p = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), prop, 0, 1, False, XA_PIXMAP, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_PIXMAP && format == 32 && count == 1)
      p = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (p) return p;
  }
  return 0;
}
}  // namespace

bool TSDLHost::PlacesPopups() const { return OnX11(); }

void* TSDLHost::OwnDisplay() {
  if (!FX11) FX11 = OpenOwnDisplay();
  return FX11;
}

int TSDLHost::FrameInterval() const {
  // The first display's refresh; a virtual display that names none is taken as 60 Hz.
  static const int interval = [] {
    SDL_DisplayMode mode;
    const int hz = SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    return std::clamp(1000 / hz, 4, 33);
  }();
  return interval;
}

std::string TSDLHost::DisplayKind() const {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver ? driver : "none";
}

namespace {
SDL_HitTestResult DragHitTest(SDL_Window* w, const SDL_Point* p, void* host) {
  return static_cast<TSDLHost*>(host)->InDragArea(SDL_GetWindowID(w), p->x, p->y) ? SDL_HITTEST_DRAGGABLE
                                                                                    : SDL_HITTEST_NORMAL;
}
}  // namespace

void TSDLHost::SetDragArea(std::uint32_t id, const TRect& area, const std::vector<TRect>& except) {
  // Under X11 the program moves its windows itself; a Wayland compositor alone can, when asked at
  // the press.
  if (OnX11()) return;
  SDL_Window* w = Find(id);
  if (!w) return;
  const bool had = FDragAreas.count(id) != 0;
  FDragAreas[id] = {area, except};
  if (!had) SDL_SetWindowHitTest(w, DragHitTest, this);
}

bool TSDLHost::InDragArea(std::uint32_t id, int x, int y) const {
  const int s = WindowScale(id);
  x *= s;
  y *= s;
  auto it = FDragAreas.find(id);
  if (it == FDragAreas.end() || !it->second.Area.Contains({x, y})) return false;
  for (const TRect& r : it->second.Except)
    if (r.Contains({x, y})) return false;
  return true;
}

std::int64_t TSDLHost::DesktopBackgroundStamp() {
  OwnDisplay();
  auto* dpy = static_cast<Display*>(FX11);
  if (!dpy) return -1;
  Pixmap p = RootBackgroundPixmap(dpy);
  return p ? static_cast<std::int64_t>(p) : -1;
}

bool TSDLHost::CaptureDesktopBackground(const TRect& area, unsigned char* pixels, int stride) {
  if (!OnX11()) return false;
  OwnDisplay();
  auto* dpy = static_cast<Display*>(FX11);
  if (!dpy || area.IsEmpty()) return false;
  Pixmap p = RootBackgroundPixmap(dpy);
  if (!p) return false;
  // The pixmap belongs to another program and may be gone by now: its errors are expected.
  gCaptureDisplay = dpy;
  XSync(dpy, False);
  gCaptureErrors = 0;
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XImage* img = nullptr;
  if (XGetGeometry(dpy, p, &root, &x, &y, &w, &h, &border, &depth) && !gCaptureErrors) {
    TRect r = area.Intersect({0, 0, static_cast<int>(w), static_cast<int>(h)});
    for (int row = 0; row < area.Height(); ++row) std::memset(pixels + row * stride, 0, size_t(area.Width()) * 4);
    if (!r.IsEmpty()) {
      img = XGetImage(dpy, p, r.Left, r.Top, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()),
                      AllPlanes, ZPixmap);
      XSync(dpy, False);
      if (img && !gCaptureErrors) CopyXImage(img, pixels, stride, r.Left - area.Left, r.Top - area.Top);
    }
  }
  const bool ok = img && !gCaptureErrors;
  if (img) XDestroyImage(img);
  return ok;
}

bool TSDLHost::FindTopLevelWindow(const std::string& caption, TRect& bounds) {
  OwnDisplay();
  auto* dpy = static_cast<Display*>(FX11);
  if (!dpy) return false;
  Window root = DefaultRootWindow(dpy), rootRet, parent;
  Window* kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &rootRet, &parent, &kids, &n)) return false;
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  bool found = false;
  // Topmost first; a window manager's frame holds the client one level down.
  for (unsigned i = n; i-- > 0 && !found;) {
    std::vector<Window> candidates{kids[i]};
    Window r2, p2, *sub = nullptr;
    unsigned m = 0;
    if (XQueryTree(dpy, kids[i], &r2, &p2, &sub, &m)) {
      for (unsigned k = 0; k < m; ++k) candidates.push_back(sub[k]);
      if (sub) XFree(sub);
    }
    for (Window w : candidates) {
      std::string name;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
          data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
      } else {
        char* wmName = nullptr;
        if (XFetchName(dpy, w, &wmName) && wmName) {
          name = wmName;
          XFree(wmName);
        }
      }
      XWindowAttributes a;
      if (name != caption || !XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) continue;
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child);
      bounds = TRect::FromSize(x, y, a.width, a.height);
      found = true;
      break;
    }
  }
  if (kids) XFree(kids);
  return found;
}

void TSDLHost::CaptureMouse(bool on) {
  FCapturing = on;
  SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

std::unique_ptr<IHost> CreateNativeHost() { return std::make_unique<TSDLHost>(); }

}  // namespace ui
