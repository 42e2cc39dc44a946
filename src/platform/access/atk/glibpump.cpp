#include "platform/access/atk/glibpump.h"

#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/ui/host.h"

namespace ui {

namespace {
GMainContext* Ctx(void* c) { return static_cast<GMainContext*>(c); }
}  // namespace

TGLibPump::TGLibPump(IHost* Host) : FHost(Host), FContext(g_main_context_default()) {
  FOwned = g_main_context_acquire(Ctx(FContext));
  FInterrupt = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FOwned && FInterrupt >= 0) FThread = std::thread([this] { Watch(); });
}

TGLibPump::~TGLibPump() {
  {
    std::lock_guard lk(FMutex);
    FQuit = true;
  }
  FCv.notify_all();
  if (FInterrupt >= 0) {
    std::uint64_t one = 1;
    (void)!write(FInterrupt, &one, sizeof one);
  }
  if (FThread.joinable()) FThread.join();
  if (FInterrupt >= 0) close(FInterrupt);
  if (FOwned) g_main_context_release(Ctx(FContext));
}

void TGLibPump::Iterate() {
  if (FBusy || !FOwned || !FThread.joinable()) return;
  FBusy = true;
  GMainContext* ctx = Ctx(FContext);
  for (int i = 0; i < 16 && g_main_context_iteration(ctx, FALSE); ++i) {
  }
  // Learn what the next wait must watch. The check closes GLib's cycle; what it finds ready is
  // dispatched at the next turn, which the zero timeout makes immediate.
  gint prio = 0;
  gboolean ready = g_main_context_prepare(ctx, &prio);
  std::vector<GPollFD> fds(8);
  gint timeout = -1;
  int n;
  while ((n = g_main_context_query(ctx, prio, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
         static_cast<int>(fds.size()))
    fds.resize(static_cast<size_t>(n));
  fds.resize(static_cast<size_t>(n));
  if (g_main_context_check(ctx, prio, fds.data(), n)) ready = TRUE;
  FTimeout = ready ? 0 : timeout;
  std::vector<TWatchFd> watch;
  watch.reserve(fds.size());
  for (const GPollFD& f : fds) watch.push_back({f.fd, static_cast<short>(f.events)});
  {
    std::lock_guard lk(FMutex);
    const bool changed = watch != FWatch;
    if (changed) FWatch = std::move(watch);
    if (FArmed && changed) {
      std::uint64_t one = 1;  // the helper polls an old set: make it take the new one
      (void)!write(FInterrupt, &one, sizeof one);
    }
    FArmed = true;
  }
  FCv.notify_all();
  FBusy = false;
}

void TGLibPump::Watch() {
  std::unique_lock lk(FMutex);
  std::vector<pollfd> p;
  while (!FQuit) {
    FCv.wait(lk, [this] { return FQuit || FArmed; });
    if (FQuit) break;
    p.clear();
    for (const TWatchFd& w : FWatch) p.push_back({w.Fd, w.Events, 0});
    p.push_back({FInterrupt, POLLIN, 0});
    lk.unlock();
    int r = poll(p.data(), p.size(), -1);
    bool ready = false;
    for (size_t i = 0; r > 0 && i + 1 < p.size(); ++i)
      if (p[i].revents) ready = true;
    if (p.back().revents) {
      std::uint64_t v;
      (void)!read(FInterrupt, &v, sizeof v);
    }
    lk.lock();
    if (ready && !FQuit) {
      // Poll no more until the loop has dispatched: the descriptor stays ready until then.
      FArmed = false;
      FHost->Wake();
    }
  }
}

}  // namespace ui
