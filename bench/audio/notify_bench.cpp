// How quickly a change made by another program reaches the output manager's event, and what one
// getter call costs compared with asking the server. Runs against a private PulseAudio server.
//   notify_bench [changes]   (default 200)
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audioservice.h"
#include "audio/mastervolume.h"
#include "audio/private_pulse.h"
#include "audio/pulse/pulsebackend.h"

using Clock = std::chrono::steady_clock;

namespace {

// Figures are in the unit of the samples given to Summarise; main passes milliseconds.
struct TStats {
  double median, p99, max;
};

// Takes the samples by value, so sorting leaves the caller's order alone. A quantile is the
// nearest sample, not an interpolation: with 200 samples the median is index 100 (0.5 * 199 + 0.5)
// and p99 is index 197 (197.51 cut down). There must be at least one sample, because size() - 1
// wraps on an empty vector; main's minimum of 10 changes ensures that.
TStats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.99), v.back()};
}

// Waits until the manager has reported the level (in percent).
class TArrivals {
 public:
  // The level and its time change together under the lock, so Wait cannot pair one report's level
  // with another's time.
  void Add(int percent) {
    std::lock_guard<std::mutex> l(FLock);
    FLast = percent;
    FTime = Clock::now();
    FCv.notify_all();
  }
  // Only the latest level is kept. A report that came before the call still counts, because the
  // predicate is tested before sleeping, so consecutive expected levels must differ or the old one
  // would match at once. After 5 seconds without a match it returns false, and `when` then holds
  // the time of the last report, whatever its level.
  bool Wait(int percent, Clock::time_point& when) {
    std::unique_lock<std::mutex> l(FLock);
    bool ok = FCv.wait_for(l, std::chrono::seconds(5), [&] { return FLast == percent; });
    when = FTime;
    return ok;
  }

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  // Outside the range of percentages, so no Wait can succeed before the first report.
  int FLast = -1;
  Clock::time_point FTime;
};

// One server round trip for the sink's state, as a getter without a cache would need.
double RoundTripNs(const std::string& server, int n) {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_context* ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), "bench");
  pa_context_set_state_callback(ctx, [](pa_context*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); }, loop);
  pa_context_connect(ctx, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  // Held from before the thread starts until the measuring ends; pa_threaded_mainloop_wait
  // releases it while sleeping. A state change therefore cannot slip in between testing the state
  // and waiting for it.
  pa_threaded_mainloop_lock(loop);
  pa_threaded_mainloop_start(loop);
  while (pa_context_get_state(ctx) != PA_CONTEXT_READY) pa_threaded_mainloop_wait(loop);
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    // The callback only wakes the waiting thread. It runs for the sink and again for the end of
    // the list, so the loop below tests the operation's state and not the number of wake-ups.
    // Requests go one at a time, which makes the mean a latency and not a throughput.
    pa_operation* op = pa_context_get_sink_info_by_name(
        ctx, "null", [](pa_context*, const pa_sink_info*, int, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
        loop);
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
  // Stopping joins the loop's thread, which needs this lock to finish, so the lock is released
  // first. Once the thread has ended, the context can be taken down without it.
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_context_disconnect(ctx);
  pa_context_unref(ctx);
  pa_threaded_mainloop_free(loop);
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 from atoi and so becomes 10.
  int changes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  testpulse::TPrivatePulse pulse;
  if (!pulse.Ready()) {
    std::fprintf(stderr, "notify_bench: the private PulseAudio server did not start\n");
    return 1;
  }
  auto backend = audio::TPulseBackend::Connect(pulse.Server());
  audio::SetAudioBackend(backend);
  auto* manager = new vexo::TSystemAudioManager();
  TArrivals arrivals;
  // Rounds to the nearest percent to match the whole numbers Wait expects: a reported 0.2899
  // becomes 28.99 + 0.5, cut to 29, where plain truncation would give 28 and the wait would time
  // out.
  manager->SetOnVolumeChange([&](vexo::TSystemAudioManager*, float v, bool) { arrivals.Add(static_cast<int>(v * 100 + 0.5f)); });
  manager->RegisterEventNotifier();

  // 1. pactl: a separate program per change, as a user's script or media keys would do.
  std::vector<double> viaPactl, pactlRun;
  for (int i = 0; i < changes; ++i) {
    // Runs from 20 to 79 and starts again at 20, so each level differs from the one before and
    // Wait cannot match a stale report.
    int percent = 20 + i % 60;
    auto t0 = Clock::now();
    pulse.Run("pactl set-sink-volume null " + std::to_string(percent) + "%");
    auto t1 = Clock::now();
    Clock::time_point got;
    if (!arrivals.Wait(percent, got)) {
      std::fprintf(stderr, "notify_bench: change %d never arrived\n", i);
      return 1;
    }
    // Counted from before the command is launched, so process start-up is included; pactlRun holds
    // the time spent in Run for comparison.
    viaPactl.push_back(std::chrono::duration<double, std::milli>(got - t0).count());
    pactlRun.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }

  // 2. Another client already connected (no process start-up): the change itself to the event.
  auto other = audio::TPulseBackend::Connect(pulse.Server());
  audio::TComPtr<audio::IMMDeviceEnumerator> en;
  audio::TComPtr<audio::IMMDevice> dev;
  audio::TComPtr<audio::IUnknown> made;
  audio::TComPtr<audio::IAudioEndpointVolume> vol;
  other->CreateEnumerator(en.Put());
  en->GetDefaultAudioEndpoint(audio::eRender, audio::eConsole, dev.Put());
  dev->Activate(audio::TActivateKind::EndpointVolume, 0, made.Put());
  audio::QueryInterface(made.Get(), vol.Put());
  std::vector<double> viaClient;
  for (int i = 0; i < changes; ++i) {
    // The offset of 7 starts this series at 27. With the default 200 changes the pactl series ends
    // at 39, so its last report does not satisfy the first wait here.
    int percent = 20 + (i + 7) % 60;
    auto t0 = Clock::now();
    vol->SetMasterVolumeLevelScalar(percent / 100.0f);
    Clock::time_point got;
    if (!arrivals.Wait(percent, got)) return 1;
    viaClient.push_back(std::chrono::duration<double, std::milli>(got - t0).count());
  }

  // 3. One getter call (from the cache) against one server round trip.
  const int n = 200000;
  double sum = 0;  // used below, so the calls cannot be dropped
  auto g0 = Clock::now();
  for (int i = 0; i < n; ++i) sum += manager->Volume();
  // One call is too short to time by itself, so the whole loop is timed and divided; the loop and
  // the addition are included.
  double getterNs = std::chrono::duration<double, std::nano>(Clock::now() - g0).count() / n;
  double roundTripNs = RoundTripNs(pulse.Server(), 2000);

  TStats a = Summarise(viaPactl), r = Summarise(pactlRun), c = Summarise(viaClient);
  std::printf("changes: %d\n", changes);
  std::printf("pactl change -> OnVolumeChange:   median %.3f ms  p99 %.3f ms  max %.3f ms\n", a.median, a.p99, a.max);
  std::printf("  (pactl run alone:                median %.3f ms  p99 %.3f ms)\n", r.median, r.p99);
  std::printf("client change -> OnVolumeChange:  median %.3f ms  p99 %.3f ms  max %.3f ms\n", c.median, c.p99, c.max);
  std::printf("getter (Volume, from the cache):  %.1f ns per call  (sum %.0f)\n", getterNs, sum);
  std::printf("server round trip (sink info):    %.1f ns per call  (%.0fx the getter)\n", roundTripNs,
              roundTripNs / getterNs);
  manager->Free();
  audio::SetAudioBackend(nullptr);
  return 0;
}
