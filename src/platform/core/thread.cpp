/*
 * Runs worker threads and passes their closures to the user-interface thread through one
 * mutex-guarded queue. Synchronize and Queue add items, and CheckSynchronize, called on the
 * user-interface thread, runs them there and signals completion through a shared condition
 * variable. The same mutex and variable cover thread endings, so a wait on the main thread can
 * serve the queue while it waits for a worker. After ShutdownSynchronize new items are refused
 * until RestartSynchronize.
 */
#include "platform/core/thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace ui {

namespace {
struct Item {
  std::function<void()> fn;
  bool done = false;
  // Tells a waiter that the work ran; an item dropped at shutdown has done set but ran still
  // false.
  bool ran = false;
  bool queued = false;  // nobody waits for it: its exception goes to the loop
  std::exception_ptr error;
};

struct SyncState {
  std::mutex m;
  std::condition_variable cv;  // items done, threads ended, items queued
  std::deque<std::shared_ptr<Item>> queue;
  bool shutdown = false;
  std::function<void()> wake;
  int live = 0;
};

SyncState& S() {
  static SyncState* s = new SyncState;  // never destroyed: workers may outlive static teardown
  return *s;
}

std::atomic<std::thread::id> gMain{std::this_thread::get_id()};

// Hands the item to the user-interface thread and wakes its loop; false once shut down.
bool Enqueue(const std::shared_ptr<Item>& item) {
  // Copied under the lock but called after its release, so the handler may itself use functions
  // that take the mutex.
  std::function<void()> wake;
  auto& s = S();
  {
    std::lock_guard lk(s.m);
    if (s.shutdown) return false;
    s.queue.push_back(item);
    wake = s.wake;
  }
  s.cv.notify_all();
  if (wake) wake();
  return true;
}
}  // namespace

void SetMainThread() { gMain = std::this_thread::get_id(); }
bool IsMainThread() { return std::this_thread::get_id() == gMain.load(); }

bool Synchronize(std::function<void()> fn) {
  // On the main thread the call runs at once, ahead of items already queued and even after
  // shutdown; queueing it would wait for a loop this very thread must run.
  if (IsMainThread()) {
    fn();
    return true;
  }
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  if (!Enqueue(item)) return false;
  auto& s = S();
  std::exception_ptr error;
  bool ran;
  {
    std::unique_lock lk(s.m);
    s.cv.wait(lk, [&] { return item->done; });
    // Taken out under the lock: the exception object then lives and dies on this thread only.
    error = std::move(item->error);
    ran = item->ran;
  }
  if (error) std::rethrow_exception(error);
  return ran;
}

bool Queue(std::function<void()> fn) {
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  item->queued = true;
  return Enqueue(item);
}

bool CheckSynchronize() {
  auto& s = S();
  std::deque<std::shared_ptr<Item>> batch;
  {
    std::lock_guard lk(s.m);
    // Taking the whole queue lets the work run unlocked and add items itself; those wait for the
    // next call.
    batch.swap(s.queue);
  }
  if (batch.empty()) return false;
  std::exception_ptr unclaimed;  // the first exception of a queued item
  for (auto& item : batch) {
    std::exception_ptr error;
    try {
      item->fn();
    } catch (...) {
      error = std::current_exception();
    }
    item->fn = nullptr;  // captured objects go on this thread
    // Only the first error of a queued item is rethrown, after the whole batch has run; a
    // waited-for item's error goes to its waiter instead.
    if (item->queued && error && !unclaimed) unclaimed = std::move(error);
    {
      std::lock_guard lk(s.m);
      item->error = std::move(error);
      item->ran = true;
      item->done = true;
    }
  }
  s.cv.notify_all();
  if (unclaimed) std::rethrow_exception(unclaimed);
  return true;
}

bool SynchronizePending() {
  auto& s = S();
  std::lock_guard lk(s.m);
  return !s.queue.empty();
}

void SetSynchronizeWakeHandler(std::function<void()> wake) {
  auto& s = S();
  std::lock_guard lk(s.m);
  s.wake = std::move(wake);
}

void ShutdownSynchronize() {
  auto& s = S();
  std::deque<std::shared_ptr<Item>> dropped;
  {
    std::lock_guard lk(s.m);
    s.shutdown = true;
    dropped.swap(s.queue);
    for (auto& item : dropped) item->done = true;  // released without running
  }
  s.cv.notify_all();
  // The work items' captures are released here, on the user-interface thread.
  for (auto& item : dropped) item->fn = nullptr;
}

void RestartSynchronize() {
  auto& s = S();
  std::lock_guard lk(s.m);
  s.shutdown = false;
}

TThread::TThread(bool CreateSuspended) {
  if (!CreateSuspended) Start();
}

// Ends the thread while a derived object is still whole; by the time ~TThread runs, the derived
// members Execute may use are gone.
void TThread::FinishBeforeDestruction() {
  if (!FThread.joinable() || FThread.get_id() == std::this_thread::get_id()) return;
  Terminate();
  WaitFor();
}

TThread::~TThread() {
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id()) {
      FThread.detach();
    } else {
      Terminate();
      WaitFor();
    }
  }
}

void TThread::Start() {
  if (FStarted.exchange(true)) return;
  {
    auto& s = S();
    std::lock_guard lk(s.m);
    // Counted before the thread exists, so WaitForAll cannot see zero between Start and Run.
    ++s.live;
  }
  std::lock_guard g(FStartLock);
  FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  { std::lock_guard g(FStartLock); }
  FId = std::this_thread::get_id();
  try {
    Execute();
  } catch (...) {
    FFatal = std::current_exception();
  }
  if (OnTerminate) {
    try {
      ui::Synchronize([this] { OnTerminate(this); });
    } catch (...) {
    }
  }
  bool freeSelf = FreeOnTerminate;
  auto& s = S();
  if (freeSelf) {
    // Once detached, the handle is not joinable, so the destructor neither detaches nor waits.
    FThread.detach();
    delete this;
  }
  {
    std::lock_guard lk(s.m);
    if (!freeSelf) FFinished = true;
    // Lowered after the deletion, so a live count of zero means self-freeing objects have been
    // destroyed too; only locals and the shared state are touched here.
    --s.live;
  }
  s.cv.notify_all();
}

void TThread::WaitFor() {
  if (!FStarted || !FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id()) return;
  auto& s = S();
  if (IsMainThread()) {
    for (;;) {
      // The worker may be blocked in Synchronize, for instance for OnTerminate, so a bare join
      // here would deadlock.
      CheckSynchronize();
      std::unique_lock lk(s.m);
      if (FFinished) break;
      s.cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return FFinished.load() || !s.queue.empty(); });
      if (FFinished) break;
    }
  }
  FThread.join();
}

int TThread::LiveCount() {
  auto& s = S();
  std::lock_guard lk(s.m);
  return s.live;
}

bool TThread::WaitForAll(int timeoutMs) {
  auto& s = S();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (IsMainThread()) CheckSynchronize();
    std::unique_lock lk(s.m);
    if (s.live == 0) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    // Waits in slices of at most 20 ms, cut to the deadline: with a 50 ms timeout and no signals,
    // roughly 20, 20 and 10. A timeout of zero still serves the queue once on the main thread and
    // checks the count.
    s.cv.wait_until(lk, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
                    [&] { return s.live == 0 || !s.queue.empty(); });
  }
}

}  // namespace ui
