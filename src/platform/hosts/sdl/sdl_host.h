// Real native windows on SDL2: software presentation, input, opacity, monitors.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/ui/host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace ui {

class TSDLHost : public IHost {
 public:
  TSDLHost();
  ~TSDLHost() override;
  std::string Name() const override { return "sdl"; }
  std::uint32_t CreateWindow(TNativeKind kind, const TRect& bounds, const std::string& title) override;
  void DestroyWindow(std::uint32_t id) override;
  void SetBounds(std::uint32_t id, const TRect& bounds) override;
  void ShowWindow(std::uint32_t id, bool show, bool activate) override;
  void SetTitle(std::uint32_t id, const std::string& title) override;
  void SetIcon(std::uint32_t id, const unsigned char* bgra, int stride, int width, int height) override;
  void SetOpacity(std::uint32_t id, double opacity) override;
  void SetMinimumSize(std::uint32_t id, int w, int h) override;
  void SetResizable(std::uint32_t id, bool resizable) override;
  void Minimize(std::uint32_t id) override;
  void Raise(std::uint32_t id) override;
  void Present(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height,
               const std::vector<TRect>& rects) override;
  bool WaitEvent(THostEvent& ev, int timeoutMs) override;
  double DesktopScale() override;
  void Wake() override;
  std::vector<TMonitorInfo> Monitors() override;
  TPoint CursorPos() override;
  void SetCursorShape(TCursor c) override;
  void CaptureMouse(bool on) override;
  bool CaptureScreen(const TRect& area, unsigned char* pixels, int stride) override;
  bool FindTopLevelWindow(const std::string& caption, TRect& bounds) override;
  bool CaptureDesktopBackground(const TRect& area, unsigned char* pixels, int stride) override;
  void SetDragArea(std::uint32_t id, const TRect& area, const std::vector<TRect>& except) override;
  std::string DisplayKind() const override;
  bool PlacesPopups() const override;
  int FrameInterval() const override;
  // For the display server's hit test (Wayland): whether a press at (x, y), in the compositor's
  // units, moves the window.
  bool InDragArea(std::uint32_t id, int x, int y) const;
  std::int64_t DesktopBackgroundStamp() override;

 private:
  SDL_Window* Find(std::uint32_t id) const;
  bool Translate(const void* sdlEvent, THostEvent& ev);
  std::map<std::uint32_t, SDL_Window*> FWindows;  // by SDL window id
  struct TDragArea {
    TRect Area;
    std::vector<TRect> Except;
  };
  std::map<std::uint32_t, TDragArea> FDragAreas;  // by SDL window id (Wayland only)
  // Popups and hints under X11, which no window manager places: their X window and where we last
  // put it. They are placed through our own connection, without SDL's wait for a manager's answer;
  // SDL learns their size from the server's notice, and they are presented again then.
  std::map<std::uint32_t, TRect> FPlaced;  // by SDL window id; their X windows are in FXWindows
  // Under X11 every window's X window, whose exposures our connection also reads: SDL says only
  // that a window was exposed, and a hint moving over it exposes a small part at each step.
  std::map<std::uint32_t, unsigned long> FXWindows;
  // The program's first normal window under X11, which leads its windows' group (a window manager
  // groups and raises them together by it).
  unsigned long FGroupLeader = 0;
  void* FSDLDisplay = nullptr;  // SDL's own X11 connection (its requests are ordered with ours there)
  // The window a button was pressed in while the program holds the pointer: SDL gives the release
  // to no window when the pointer has left it without SDL's capture (the focus gone meanwhile).
  std::uint32_t FCaptureWindow = 0;
  bool FCapturing = false;
  // Where and how large we asked each window to be, not yet reported back (in pixels): the
  // display server's report of an earlier request that comes after a later one is stale, and a
  // form taking it would step back (a window moved by keys lost steps).
  struct TAsked {
    std::deque<std::pair<int, int>> Places, Sizes;
  };
  std::map<std::uint32_t, TAsked> FAsked;  // by SDL window id
  static bool Stale(std::deque<std::pair<int, int>>& asked, int x, int y);
  TRect ExposedArea(std::uint32_t id);
  std::uint32_t FWakeEvent = 0;
  // Wake() may come from any thread; none is under way, and none starts, once the host closes.
  std::mutex FWakeLock;
  bool FClosing = false;
  TCursor FCursor = crDefault;
  void* FCursors[4] = {};
  void* FX11 = nullptr;  // a display connection of our own for screen reads (X11 only)
  void* OwnDisplay();     // FX11, opened on first use
  // X11: a thread with a connection of its own waits for the desktop's resources (Xft.dpi) to
  // change, and says so through an SDL event; a pipe ends its wait.
  void WatchDesktopScale();
  std::uint32_t FScaleEvent = 0;
  int FStopWatch[2] = {-1, -1};
  std::thread FScaleWatch;
  double FX11Scale = 0;  // the last scale read while the watcher runs; 0: read again
  // Wayland: the compositor counts in its own units, the output's scale of pixels each. Windows are
  // drawn at their size in pixels into a texture of their own renderer (SDL's window surface stays
  // at the size in units, which the compositor would stretch); sizes and points are converted here.
  struct TPixelOutput {
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;
    int Width = 0, Height = 0;  // the texture's
    int Scale = 1;              // pixels per unit when last seen
  };
  std::map<std::uint32_t, TPixelOutput> FPixelOutputs;  // by SDL window id (Wayland only)
  int WindowScale(std::uint32_t id) const;             // 1 under X11
  int ToUnits(std::uint32_t id, int pixels) const;      // rounded up: a window is never smaller
  int ProbeOutputScale();                               // the scale a new window is given
  SDL_Window* FProbe = nullptr;                         // a hidden window that tells it
  void PresentPixels(std::uint32_t id, TPixelOutput& out, const unsigned char* pixels, int stride, int width,
                     int height, const std::vector<TRect>& rects);
  // Under Wayland a program cannot put a window of its own where it wants (SDL's popups are
  // refused by the compositor): a menu is drawn inside the window it opens from, at the place
  // asked (moved in to fit), and gets the pointer's events there. Their ids are above SDL's.
  struct TInset {
    std::uint32_t Parent = 0;
    TRect Bounds;  // as the program put it, in screen pixels
    bool Visible = false;
    SDL_Texture* Texture = nullptr;  // on the parent's renderer
    int Width = 0, Height = 0;
  };
  std::map<std::uint32_t, TInset> FInsets;
  std::uint32_t FNextInset = 0x40000000u;
  std::map<std::uint32_t, TPoint> FOrigins;  // where the program put each normal window (Wayland)
  TInset* FindInset(std::uint32_t id);
  TRect InsetArea(const TInset& in) const;  // where it is drawn, in the parent's pixels
  // Draws the parent's picture and its shown menus, and presents them.
  void Compose(std::uint32_t parent);
  // The shown menu of a window under (x, y) of its pixels, topmost first; 0 if none.
  std::uint32_t InsetAt(std::uint32_t parent, int x, int y) const;
  void RouteToInset(THostEvent& ev);
};

}  // namespace ui
