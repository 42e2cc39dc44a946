// The Windows host in Wine's windows (on Xvfb): what it shows read back from the screen, the
// system's messages as the framework's events, the wait and its wake.
#include "platform/hosts/win32/win32_host.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace {

using ui::THostEvent;
using ui::THostEventType;

// Premultiplied B, G, R, A rows of one colour.
std::vector<unsigned char> Solid(int w, int h, unsigned b, unsigned g, unsigned r) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<unsigned char>(b);
    px[i + 1] = static_cast<unsigned char>(g);
    px[i + 2] = static_cast<unsigned char>(r);
    px[i + 3] = 255;
  }
  return px;
}

class Win32HostTest : public ::testing::Test {
 protected:
  // Handles what the system sends for a while (the window mapping, its first moves).
  void Settle(int ms = 300) {
    THostEvent ev;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) host.WaitEvent(ev, 20);
  }
  // The next event of a type, skipping others; false when none comes within a second.
  bool Next(THostEventType type, THostEvent& ev) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until)
      if (host.WaitEvent(ev, 50) && ev.Type == type) return true;
    return false;
  }
  // The colour on the screen at (x, y) as R, G, B.
  std::array<int, 3> ScreenAt(int x, int y) {
    unsigned char px[4] = {};
    if (!host.CaptureScreen({x, y, x + 1, y + 1}, px, 4)) return {-1, -1, -1};
    return {px[2], px[1], px[0]};
  }
  ui::TWin32Host host;
};

TEST_F(Win32HostTest, WhatIsPresentedIsOnTheScreenAndPartsUpdateAlone) {
  const std::uint32_t id = host.CreateWindow(ui::TNativeKind::Normal, {100, 120, 164, 168}, "Host Test");
  ASSERT_NE(id, 0u);
  auto red = Solid(64, 48, 0, 0, 255);
  host.Present(id, red.data(), 64 * 4, 64, 48, {});
  host.ShowWindow(id, true, true);
  Settle();
  EXPECT_EQ(ScreenAt(100 + 32, 120 + 24), (std::array<int, 3>{255, 0, 0}));
  // Only the rectangle given changes.
  auto blue = Solid(64, 48, 255, 0, 0);
  host.Present(id, blue.data(), 64 * 4, 64, 48, {{0, 0, 16, 16}});
  Settle(100);
  EXPECT_EQ(ScreenAt(100 + 4, 120 + 4), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(ScreenAt(100 + 40, 120 + 30), (std::array<int, 3>{255, 0, 0}));
  // Moved: the pixels go with the window; the system says where it is.
  host.SetBounds(id, {300, 200, 364, 248});
  THostEvent ev;
  ASSERT_TRUE(Next(THostEventType::Moved, ev));
  EXPECT_EQ(ev.Window, id);
  EXPECT_EQ(ev.X, 300);
  EXPECT_EQ(ev.Y, 200);
  Settle(100);
  EXPECT_EQ(ScreenAt(300 + 40, 200 + 30), (std::array<int, 3>{255, 0, 0}));
  ui::TRect found;
  ASSERT_TRUE(host.FindTopLevelWindow("Host Test", found));
  EXPECT_EQ(found.Left, 300);
  EXPECT_EQ(found.Width(), 64);
  host.DestroyWindow(id);
  EXPECT_FALSE(host.FindTopLevelWindow("Host Test", found));
}

TEST_F(Win32HostTest, TheSystemsMessagesAreTheFrameworksEvents) {
  const std::uint32_t id = host.CreateWindow(ui::TNativeKind::Normal, {50, 50, 150, 150}, "Events");
  host.ShowWindow(id, true, true);
  Settle();
  HWND h = host.Handle(id);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
  THostEvent ev;
  ASSERT_TRUE(Next(THostEventType::MouseDown, ev));
  EXPECT_EQ(ev.Window, id);
  EXPECT_EQ(ev.X, 10);
  EXPECT_EQ(ev.Y, 20);
  EXPECT_EQ(ev.Button, ui::TMouseButton::mbLeft);
  EXPECT_EQ(ev.Clicks, 1);
  EXPECT_TRUE(ev.Shift & ui::ssLeft);
  PostMessageW(h, WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(3, 4));
  ASSERT_TRUE(Next(THostEventType::MouseDown, ev));
  EXPECT_EQ(ev.Button, ui::TMouseButton::mbRight);
  EXPECT_EQ(ev.Clicks, 2);
  PostMessageW(h, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(Next(THostEventType::KeyDown, ev));
  EXPECT_EQ(ev.Key, VK_RETURN);
  // Text as UTF-8, a character outside the basic plane from its two halves.
  PostMessageW(h, WM_CHAR, 0x00E9, 0);
  ASSERT_TRUE(Next(THostEventType::Text, ev));
  EXPECT_EQ(ev.Text, "\xC3\xA9");
  PostMessageW(h, WM_CHAR, 0xD83D, 0);
  PostMessageW(h, WM_CHAR, 0xDE00, 0);
  ASSERT_TRUE(Next(THostEventType::Text, ev));
  EXPECT_EQ(ev.Text, "\xF0\x9F\x98\x80");
  // The desktop's colours: the settings' change is broadcast to every top-level window, named; a
  // change of something else is no colour change.
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 1000, &result);
  EXPECT_FALSE(Next(THostEventType::ColorsChanged, ev));
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_ABORTIFHUNG, 1000, &result);
  ASSERT_TRUE(Next(THostEventType::ColorsChanged, ev));
  EXPECT_EQ(ev.Window, id);
  PostMessageW(h, WM_DWMCOLORIZATIONCOLORCHANGED, 0xFF0078D7, 1);
  ASSERT_TRUE(Next(THostEventType::ColorsChanged, ev));
  // Closing is asked, not done: the window is still there.
  PostMessageW(h, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Next(THostEventType::CloseRequest, ev));
  EXPECT_TRUE(IsWindow(h));
  host.DestroyWindow(id);
}

// The title bar is the system's caption (the system moves the window from it), its buttons are
// not; a right click on it is still the program's.
TEST_F(Win32HostTest, TheTitleBarIsTheCaptionAndARightClickOnItIsTheProgramsOwn) {
  const std::uint32_t id = host.CreateWindow(ui::TNativeKind::Normal, {200, 100, 400, 300}, "Caption");
  host.ShowWindow(id, true, true);
  host.SetDragArea(id, {0, 0, 200, 30}, {{170, 0, 200, 30}});
  Settle();
  HWND h = host.Handle(id);
  auto hit = [h](int x, int y) { return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(200 + x, 100 + y)); };
  EXPECT_EQ(hit(50, 10), HTCAPTION);
  EXPECT_EQ(hit(180, 10), HTCLIENT) << "the close button";
  EXPECT_EQ(hit(50, 100), HTCLIENT);
  PostMessageW(h, WM_NCRBUTTONUP, HTCAPTION, MAKELPARAM(200 + 60, 100 + 12));
  THostEvent ev;
  ASSERT_TRUE(Next(THostEventType::MouseUp, ev));
  EXPECT_EQ(ev.Button, ui::TMouseButton::mbRight);
  EXPECT_EQ(ev.X, 60);
  EXPECT_EQ(ev.Y, 12);
  host.DestroyWindow(id);
}

TEST_F(Win32HostTest, TheWaitEndsByTimeOrByAWakeFromAnotherThread) {
  THostEvent ev;
  Settle(50);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(host.WaitEvent(ev, 100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  std::thread waker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Wake();
  });
  EXPECT_TRUE(host.WaitEvent(ev, 5000));
  EXPECT_EQ(ev.Type, THostEventType::Wake);
  waker.join();
  // The display: one primary monitor the size of the virtual screen.
  const auto monitors = host.Monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors[0].Primary);
  EXPECT_EQ(monitors[0].Bounds.Width(), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GE(host.DesktopScale(), 1.0);
}

}  // namespace
