#include "platform/hosts/headless/headless_host.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ui {

THeadlessHost::THeadlessHost(TRect screen) : FScreen(screen) {}

std::uint32_t THeadlessHost::CreateWindow(TNativeKind kind, const TRect& bounds, const std::string& title) {
  std::lock_guard lk(FMutex);
  std::uint32_t id = FNextId++;
  Window& w = FWindows[id];
  w.Kind = kind;
  w.Bounds = bounds;
  w.Title = title;
  w.Image = std::make_unique<gfx::TBitmap>(bounds.Width(), bounds.Height());
  FZOrder.push_back(id);
  return id;
}

void THeadlessHost::DestroyWindow(std::uint32_t id) {
  std::lock_guard lk(FMutex);
  FWindows.erase(id);
  FZOrder.erase(std::remove(FZOrder.begin(), FZOrder.end(), id), FZOrder.end());
  if (FPressWindow == id) FPressWindow = 0;
  if (FHoverWindow == id) FHoverWindow = 0;
}

void THeadlessHost::SetBounds(std::uint32_t id, const TRect& bounds) {
  std::lock_guard lk(FMutex);
  auto it = FWindows.find(id);
  if (it == FWindows.end()) return;
  it->second.Bounds = bounds;
  it->second.Image->SetSize(bounds.Width(), bounds.Height());
}

void THeadlessHost::ShowWindow(std::uint32_t id, bool show, bool activate) {
  std::lock_guard lk(FMutex);
  auto it = FWindows.find(id);
  if (it == FWindows.end()) return;
  it->second.Visible = show;
  if (show && activate) {
    FZOrder.erase(std::remove(FZOrder.begin(), FZOrder.end(), id), FZOrder.end());
    FZOrder.push_back(id);
  }
}

void THeadlessHost::SetTitle(std::uint32_t id, const std::string& title) {
  std::lock_guard lk(FMutex);
  if (auto it = FWindows.find(id); it != FWindows.end()) it->second.Title = title;
}

void THeadlessHost::SetOpacity(std::uint32_t id, double opacity) {
  std::lock_guard lk(FMutex);
  if (auto it = FWindows.find(id); it != FWindows.end()) it->second.Opacity = opacity;
}

void THeadlessHost::SetMinimumSize(std::uint32_t id, int w, int h) {
  std::lock_guard lk(FMutex);
  if (auto it = FWindows.find(id); it != FWindows.end()) {
    it->second.MinW = w;
    it->second.MinH = h;
  }
}

void THeadlessHost::Present(std::uint32_t id, const unsigned char* pixels, int stride, int width, int height,
                            const std::vector<TRect>& rects) {
  std::lock_guard lk(FMutex);
  auto it = FWindows.find(id);
  if (it == FWindows.end()) return;
  gfx::TBitmap& img = *it->second.Image;
  if (img.Width() != width || img.Height() != height) img.SetSize(width, height);
  unsigned char* dst = img.Bits();
  const int dstride = img.Stride();
  TRect all{0, 0, width, height};
  for (const TRect& r0 : rects) {
    TRect r = r0.Intersect(all);
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(dst + y * dstride + r.Left * 4, pixels + y * stride + r.Left * 4, size_t(r.Width()) * 4);
  }
  ++it->second.Presents;
}

bool THeadlessHost::WaitEvent(THostEvent& ev, int timeoutMs) {
  std::unique_lock lk(FMutex);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    if (!FReady.empty()) {
      ev = FReady.front();
      FReady.pop_front();
      return true;
    }
    if (!FQueue.empty()) {
      Pending p = FQueue.front();
      FQueue.pop_front();
      std::vector<THostEvent> out;
      Resolve(p, out);
      for (auto& e : out) FReady.push_back(e);
      continue;
    }
    if (FWake) {
      FWake = false;
      ev = THostEvent{};
      ev.Type = THostEventType::Wake;
      return true;
    }
    auto ready = [&] { return !FQueue.empty() || FWake; };
    if (timeoutMs < 0) FCond.wait(lk, ready);
    else if (!FCond.wait_until(lk, deadline, ready)) return false;
  }
}

std::uint32_t THeadlessHost::TopWindowAt(TPoint p) const {
  for (auto it = FZOrder.rbegin(); it != FZOrder.rend(); ++it) {
    const Window& w = FWindows.at(*it);
    if (w.Visible && w.Bounds.Contains(p)) return *it;
  }
  return 0;
}

std::uint32_t THeadlessHost::TargetFor(int sx, int sy) const {
  if (FPressWindow && FWindows.count(FPressWindow)) return FPressWindow;
  return TopWindowAt({sx, sy});
}

std::uint32_t THeadlessHost::WindowAt(int sx, int sy) const {
  std::lock_guard lk(FMutex);
  return TopWindowAt({sx, sy});
}

bool THeadlessHost::Resolve(Pending& p, std::vector<THostEvent>& out) {
  if (!p.screen) {
    out.push_back(p.ev);
    return true;
  }
  THostEvent e = p.ev;
  int sx = e.X, sy = e.Y;
  FCursor = {sx, sy};
  std::uint32_t under = TopWindowAt(FCursor);
  if (FHoverWindow && FHoverWindow != under && !FPressWindow && FWindows.count(FHoverWindow)) {
    THostEvent l;
    l.Type = THostEventType::MouseLeaveWindow;
    l.Window = FHoverWindow;
    out.push_back(l);
  }
  if (!FPressWindow) FHoverWindow = under;
  std::uint32_t win = TargetFor(sx, sy);
  // A move says which buttons are held, as a display server's does.
  if (e.Type == THostEventType::MouseMove && FPressWindow)
    e.Shift |= FPressButton == TMouseButton::mbLeft ? ssLeft : FPressButton == TMouseButton::mbRight ? ssRight : ssMiddle;
  if (e.Type == THostEventType::MouseDown && win) {
    FPressWindow = win;
    FPressButton = e.Button;
  }
  if (e.Type == THostEventType::MouseUp) FPressWindow = 0;
  if (!win) return false;
  const TRect& b = FWindows.at(win).Bounds;
  e.Window = win;
  e.X = sx - b.Left;
  e.Y = sy - b.Top;
  out.push_back(e);
  return true;
}

void THeadlessHost::WarpCursor(int sx, int sy) {
  std::lock_guard lk(FMutex);
  FCursor = {sx, sy};
}

void THeadlessHost::Wake() {
  {
    std::lock_guard lk(FMutex);
    FWake = true;
  }
  FCond.notify_all();
}

std::vector<TMonitorInfo> THeadlessHost::Monitors() { return {{FScreen, FScreen, true}}; }

TPoint THeadlessHost::CursorPos() {
  std::lock_guard lk(FMutex);
  return FCursor;
}

void THeadlessHost::Inject(const THostEvent& ev) {
  {
    std::lock_guard lk(FMutex);
    FQueue.push_back({ev, false});
  }
  FCond.notify_all();
}

void THeadlessHost::InjectScreen(const THostEvent& ev) {
  {
    std::lock_guard lk(FMutex);
    FQueue.push_back({ev, true});
  }
  FCond.notify_all();
}

namespace {
THostEvent At(THostEventType t, int sx, int sy) {
  THostEvent e;
  e.Type = t;
  e.X = sx;
  e.Y = sy;
  return e;
}
}  // namespace

void THeadlessHost::MouseMoveTo(int sx, int sy, TShiftState shift) {
  THostEvent e = At(THostEventType::MouseMove, sx, sy);
  e.Shift = shift;
  InjectScreen(e);
}

void THeadlessHost::MouseDown(int sx, int sy, TMouseButton b, int clicks) {
  MouseMoveTo(sx, sy);
  THostEvent e = At(THostEventType::MouseDown, sx, sy);
  e.Button = b;
  e.Clicks = clicks;
  InjectScreen(e);
}

void THeadlessHost::MouseUp(int sx, int sy, TMouseButton b) {
  THostEvent e = At(THostEventType::MouseUp, sx, sy);
  e.Button = b;
  InjectScreen(e);
}

void THeadlessHost::Click(int sx, int sy, TMouseButton b) {
  MouseDown(sx, sy, b);
  MouseUp(sx, sy, b);
}

void THeadlessHost::Wheel(int sx, int sy, int delta, TShiftState shift) {
  MouseMoveTo(sx, sy);
  THostEvent e = At(THostEventType::MouseWheel, sx, sy);
  e.WheelDelta = delta;
  e.Shift = shift;
  InjectScreen(e);
}

void THeadlessHost::KeyDown(std::uint16_t key, TShiftState shift) {
  THostEvent e;
  e.Type = THostEventType::KeyDown;
  e.Key = key;
  e.Shift = shift;
  Inject(e);
}

void THeadlessHost::KeyUp(std::uint16_t key, TShiftState shift) {
  THostEvent e;
  e.Type = THostEventType::KeyUp;
  e.Key = key;
  e.Shift = shift;
  Inject(e);
}

void THeadlessHost::Key(std::uint16_t key, TShiftState shift) {
  KeyDown(key, shift);
  KeyUp(key, shift);
}

void THeadlessHost::TypeText(const std::string& utf8) {
  THostEvent e;
  e.Type = THostEventType::Text;
  e.Text = utf8;
  Inject(e);
}

void THeadlessHost::RequestClose(std::uint32_t id) {
  THostEvent e;
  e.Type = THostEventType::CloseRequest;
  e.Window = id;
  Inject(e);
}

bool THeadlessHost::CaptureScreen(const TRect& area, unsigned char* pixels, int stride) {
  std::lock_guard lk(FMutex);
  for (int y = 0; y < area.Height(); ++y) std::memset(pixels + y * stride, 0, size_t(area.Width()) * 4);
  for (std::uint32_t id : FZOrder) {  // bottom to top, like the screen shows them
    const Window& w = FWindows.at(id);
    if (!w.Visible) continue;
    TRect r = w.Bounds.Intersect(area);
    if (r.IsEmpty()) continue;
    const gfx::TBitmap& image = *w.Image;
    const unsigned char* src = image.Bits();
    const int sstride = image.Stride();
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memcpy(pixels + (y - area.Top) * stride + (r.Left - area.Left) * 4,
                  src + (y - w.Bounds.Top) * sstride + (r.Left - w.Bounds.Left) * 4, size_t(r.Width()) * 4);
  }
  return true;
}

bool THeadlessHost::FindTopLevelWindow(const std::string& caption, TRect& bounds) {
  std::lock_guard lk(FMutex);
  for (auto it = FZOrder.rbegin(); it != FZOrder.rend(); ++it) {
    const Window& w = FWindows.at(*it);
    if (w.Kind == TNativeKind::Normal && w.Title == caption) {
      bounds = w.Bounds;
      return true;
    }
  }
  return false;
}

const THeadlessHost::Window* THeadlessHost::Find(std::uint32_t id) const {
  std::lock_guard lk(FMutex);
  auto it = FWindows.find(id);
  return it == FWindows.end() ? nullptr : &it->second;
}

std::vector<std::uint32_t> THeadlessHost::WindowIds() const {
  std::lock_guard lk(FMutex);
  return FZOrder;
}

bool THeadlessHost::SavePNG(std::uint32_t id, const std::string& path) const {
  std::lock_guard lk(FMutex);
  auto it = FWindows.find(id);
  return it != FWindows.end() && it->second.Image->SaveToPNG(path);
}

std::unique_ptr<IHost> CreateHeadlessHost() { return std::make_unique<THeadlessHost>(); }

}  // namespace ui
