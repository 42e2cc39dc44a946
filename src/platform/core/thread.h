// Worker threads and the blocking hand-off of work to the user-interface thread.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/core/types.h"

namespace ui {

// Marks the calling thread as the user-interface thread (the application does it).
void SetMainThread();
bool IsMainThread();

// Runs fn on the user-interface thread and waits until it ran. On that thread it runs inline.
// An exception thrown by fn is rethrown to the caller. Returns false without running fn when
// the hand-off has been shut down (the application is closing): the caller must then stop.
bool Synchronize(std::function<void()> fn);

// Runs fn on the user-interface thread later, without waiting for it (also when called from that
// thread: it never runs inside its caller). An exception thrown by fn is raised from
// CheckSynchronize after the other waiting hand-offs ran. False when the hand-off is shut down.
bool Queue(std::function<void()> fn);

// User-interface thread: runs the hand-offs waiting now; true when any ran.
bool CheckSynchronize();
// Whether hand-offs are waiting (cheap; any thread).
bool SynchronizePending();
// Called with no lock held whenever a hand-off is queued, so the loop can wake up.
void SetSynchronizeWakeHandler(std::function<void()> wake);
// Refuses new hand-offs and releases every waiting worker (their Synchronize returns false).
void ShutdownSynchronize();
// Accepts hand-offs again (a new application object).
void RestartSynchronize();

class TThread {
 public:
  explicit TThread(bool CreateSuspended = true);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished; }
  // Waits for Execute to end; on the user-interface thread, runs hand-offs while waiting so a
  // worker blocked in Synchronize can finish.
  void WaitFor();
  bool FreeOnTerminate = false;
  // Runs on the user-interface thread after Execute.
  std::function<void(TThread*)> OnTerminate;
  std::exception_ptr FatalException() const { return FFatal; }
  std::thread::id ThreadID() const { return FId; }

  // Threads started and not yet ended.
  static int LiveCount();
  // Waits (running hand-offs) until no thread is alive or timeoutMs passed; true when none is.
  static bool WaitForAll(int timeoutMs);

 protected:
  virtual void Execute() = 0;
  bool Synchronize(std::function<void()> fn) { return ui::Synchronize(std::move(fn)); }
  // Every subclass calls this first in its destructor: the thread is told to stop and waited for
  // while the subclass's members (and its Execute) still exist.
  void FinishBeforeDestruction();

 private:
  void Run();
  std::thread FThread;
  std::mutex FStartLock;  // Run waits until Start has stored FThread
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::exception_ptr FFatal;
  std::thread::id FId;
};

// A thread running a function (for short-lived work).
class TAnonymousThread : public TThread {
 public:
  explicit TAnonymousThread(std::function<void(TThread*)> fn) : FFn(std::move(fn)) {}
  ~TAnonymousThread() override { FinishBeforeDestruction(); }

 protected:
  void Execute() override { FFn(this); }

 private:
  std::function<void(TThread*)> FFn;
};

}  // namespace ui
