// The SDL host in a real display (run under a virtual X server).
#include "platform/ui/sdl_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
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

}  // namespace ui
