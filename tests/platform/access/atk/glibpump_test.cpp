// GLib's main context run inside the loop (what the accessibility bridge talks over).
#include "platform/access/atk/glibpump.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/ui/ui_fixture.h"

namespace ui {
namespace {

using GLibPumpTest = test::UiTest;

TEST_F(GLibPumpTest, GLibRunsInTheLoopOnItsThreadAndIsWokenFromOthers) {
  app->AddLoopSource(std::make_shared<TGLibPump>(app->Host()));
  const auto loopThread = std::this_thread::get_id();
  // A timeout of GLib's fires while the loop waits.
  bool fired = false;
  g_timeout_add(
      20, [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  EXPECT_TRUE(LoopUntil([&] { return fired; }));

  // Work handed to the context from another thread runs on the loop's thread, and wakes a loop
  // that would otherwise wait for a long time.
  struct TState {
    std::atomic<bool> ran{false};
    std::thread::id on;
  } state;
  app->ProcessMessages();
  std::thread other([&state] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_main_context_invoke(
        nullptr, [](gpointer p) -> gboolean {
          auto* s = static_cast<TState*>(p);
          s->on = std::this_thread::get_id();
          s->ran = true;
          return G_SOURCE_REMOVE;
        },
        &state);
  });
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10 && !state.ran; ++i) app->HandleMessage(30000);
  const auto waited = std::chrono::steady_clock::now() - start;
  other.join();
  EXPECT_TRUE(state.ran);
  EXPECT_EQ(state.on, loopThread);
  EXPECT_LT(waited, std::chrono::seconds(20));  // woken, not timed out
}

}  // namespace
}  // namespace ui
