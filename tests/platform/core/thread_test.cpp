#include "platform/core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/ui/ui_fixture.h"

namespace ui {
namespace {

using test::UiTest;

TEST_F(UiTest, SynchronizeFromSeveralThreadsRunsEachItemOnTheUiThread) {
  const auto uiThread = std::this_thread::get_id();
  constexpr int kThreads = 4, kItems = 50;
  int counter = 0;  // touched only on the user-interface thread, so TSan sees no race
  std::atomic<int> wrongThread{0}, done{0};
  std::vector<std::unique_ptr<TAnonymousThread>> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(std::make_unique<TAnonymousThread>([&](TThread*) {
      for (int k = 0; k < kItems; ++k) {
        bool ran = Synchronize([&] {
          if (std::this_thread::get_id() != uiThread) ++wrongThread;
          ++counter;
        });
        EXPECT_TRUE(ran);
      }
      ++done;
    }));
    threads.back()->Start();
  }
  while (done < kThreads) app->HandleMessage(50);
  for (auto& t : threads) t->WaitFor();
  EXPECT_EQ(counter, kThreads * kItems);
  EXPECT_EQ(wrongThread, 0);
  // On the user-interface thread it runs inline.
  bool inline_ran = false;
  EXPECT_TRUE(Synchronize([&] { inline_ran = true; }));
  EXPECT_TRUE(inline_ran);
}

TEST_F(UiTest, SynchronizeCarriesExceptionsBackToTheWorker) {
  std::string caught;
  TAnonymousThread t([&](TThread*) {
    try {
      Synchronize([] { throw std::runtime_error("from the ui thread"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  t.Start();
  t.WaitFor();  // runs the hand-off while it waits
  EXPECT_EQ(caught, "from the ui thread");
}

TEST_F(UiTest, ThreadFreeOnTerminateRunsOnTerminateOnTheUiThread) {
  struct Worker : TThread {
    std::atomic<bool>* freed;
    explicit Worker(std::atomic<bool>* f) : freed(f) { FreeOnTerminate = true; }
    ~Worker() override { *freed = true; }
    void Execute() override {
      while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::atomic<bool> freed{false};
  bool terminatedOnUi = false;
  auto* w = new Worker(&freed);
  w->OnTerminate = [&](TThread*) { terminatedOnUi = IsMainThread(); };
  w->Start();
  w->Terminate();
  for (int i = 0; i < 400 && (!freed || TThread::LiveCount() > 0); ++i) app->HandleMessage(5);
  EXPECT_TRUE(freed);
  EXPECT_TRUE(terminatedOnUi);
  EXPECT_EQ(TThread::LiveCount(), 0);
}

// Workers blocked in a hand-off when the application shuts down are released, and what they
// asked for never runs against the destroyed form.
TEST_F(UiTest, ShutdownReleasesWorkersBlockedInSynchronize) {
  TForm* form = MakeForm();
  TWeakRef<TForm> weak(form);
  std::atomic<int> refused{0}, ranAfterClose{0}, waiting{0};
  std::vector<std::unique_ptr<TAnonymousThread>> threads;
  for (int i = 0; i < 3; ++i) {
    threads.push_back(std::make_unique<TAnonymousThread>([&](TThread* self) {
      while (!self->Terminated()) {
        ++waiting;
        bool ran = Synchronize([&] {
          if (!weak) ++ranAfterClose;
          else weak->SetTag(weak->Tag() + 1);
        });
        if (!ran) {
          ++refused;
          return;
        }
      }
    }));
    threads.back()->Start();
  }
  while (waiting < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  app->ProcessMessages();  // each ran once and asks again
  while (waiting < 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(form->Tag(), 3);
  // The window goes away with items still queued; nobody pumps the loop again.
  app.reset();
  for (auto& t : threads) t->WaitFor();
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(ranAfterClose, 0);
  EXPECT_FALSE(weak);
  threads.clear();
  RestartSynchronize();
}

}  // namespace
}  // namespace ui
