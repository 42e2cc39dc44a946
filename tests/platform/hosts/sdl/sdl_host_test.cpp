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

namespace ui {

// Other threads wake the event loop (audio events, finished workers) while the loop opens and
// closes small windows (hints, menus). A wakeup aimed at a window closed in the same instant
// used to end the program with an X error.
TEST(SDLHost, WindowsClosedWhileOtherThreadsWakeTheLoop) {
  TSDLHost host;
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
