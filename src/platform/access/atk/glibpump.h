// Runs GLib's default main context inside the application's own loop, on the window thread:
// what GLib-based services need (a D-Bus connection, its replies and signals) is dispatched
// between the window's events. A helper thread only watches the context's descriptors and
// wakes the loop when one is ready; it never runs GLib's work itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/application.h"

namespace ui {

class TGLibPump final : public TLoopSource {
 public:
  // Takes the default main context for the calling thread, which must be the window thread.
  explicit TGLibPump(IHost* Host);
  ~TGLibPump();
  TGLibPump(const TGLibPump&) = delete;
  TGLibPump& operator=(const TGLibPump&) = delete;

  // Dispatches what is ready without blocking, then arms the watch for the next wait.
  // Does nothing when called from inside a dispatch (a nested loop).
  void Iterate();
  void Dispatch() override { Iterate(); }
  // How long the loop may wait before GLib has a timeout due (ms; -1: no limit).
  int TimeoutMs() const { return FTimeout; }
  int WaitLimitMs() const override { return FTimeout; }

 private:
  struct TWatchFd {
    int Fd;
    short Events;
    bool operator==(const TWatchFd&) const = default;
  };
  void Watch();

  IHost* FHost;
  void* FContext;
  bool FOwned = false;
  bool FBusy = false;
  int FTimeout = -1;
  std::vector<TWatchFd> FLast;

  std::mutex FMutex;
  std::condition_variable FCv;
  std::vector<TWatchFd> FWatch;  // what the helper watches
  bool FArmed = false;           // the helper may poll FWatch
  bool FQuit = false;
  int FInterrupt = -1;           // an eventfd that ends the helper's poll
  std::thread FThread;
};

}  // namespace ui
