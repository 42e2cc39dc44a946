/*
 * Computes the steps of an integer animation on a worker thread and passes each value to OnSync
 * through Synchronize. UpdateFunction picks the curve at construction and again when Execute
 * starts, so the kind fields may be set in between. Execute then waits out the delay, walks the
 * curve and calls OnDone unless it was stopped.
 */
#include "lumo/animations.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "lumo/animcolection.h"
#include "platform/sys/process.h"

namespace lumo {

namespace {
void SleepMs(std::uint32_t ms) {
  if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

TIntAni::TIntAni() { UpdateFunction(); }

TIntAni::TIntAni(bool FreeOnFinish, TAniKind aAniKind, TAniFunctionKind aAniFunctionKind, int aStartValue,
                 int aDeltaValue, TAniSyncProc aSyncProc, TAniDoneProc aDoneProc)
    : OnSync(std::move(aSyncProc)),
      OnDone(std::move(aDoneProc)),
      AniKind(aAniKind),
      AniFunctionKind(aAniFunctionKind),
      StartValue(aStartValue),
      DeltaValue(aDeltaValue) {
  FreeOnTerminate = FreeOnFinish;
  UpdateFunction();
}

bool TIntAni::UpdateFunction() {
  using C = TIntAniCollection;
  using Fn = float (*)(float);
  static const Fn table[10][3] = {
      {C::Linear, C::Linear, C::Linear},
      {C::Quadratic_In, C::Quadratic_Out, C::Quadratic_InOut},
      {C::Cubic_In, C::Cubic_Out, C::Cubic_InOut},
      {C::Quartic_In, C::Quartic_Out, C::Quartic_InOut},
      {C::Quintic_In, C::Quintic_Out, C::Quintic_InOut},
      {C::Back_In, C::Back_Out, C::Back_InOut},
      {C::Bounce_In, C::Bounce_Out, C::Bounce_InOut},
      {C::Expo_In, C::Expo_Out, C::Expo_InOut},
      {C::Sine_In, C::Sine_Out, C::Sine_InOut},
      {C::Circle_In, C::Circle_Out, C::Circle_InOut},
  };
  auto kind = static_cast<int>(AniKind), family = static_cast<int>(AniFunctionKind);
  if (kind < 0 || kind > 2 || family < 0 || family > 9) return false;
  // Rows follow TAniFunctionKind and columns TAniKind: afkCubic (2) with akOut (1) gives
  // Cubic_Out. This replaces a function assigned to AniFunction by hand.
  AniFunction = table[family][kind];
  return true;
}

// Called here because Execute uses this class's members, which are gone once the base destructor
// runs.
TIntAni::~TIntAni() { FinishBeforeDestruction(); }

void TIntAni::Execute() {
  // Sets FEnded on each way out, so Running turns false after an early return too.
  struct Ended {
    std::atomic<bool>& f;
    ~Ended() { f = true; }
  } ended{FEnded};
  if (!UpdateFunction() || Step == 0) return;
  // Steps of a millisecond need the finest sleeps.
  sys::UseFineSleepsOnThisThread();
  const double D = Duration;
  const int S = StartValue, Delta = DeltaValue, N = Step;
  TAniFunction fn = AniFunction;
  TAniSyncProc sync = OnSync;
  SleepMs(DelayStartTime);
  // The defaults give 400 / 25 = 16 ms a step; step 10 is then at 10 * 16 / 400 = 0.4.
  const auto T = static_cast<std::uint32_t>(std::nearbyint(D / N));  // ties to even
  auto deliver = [&]() -> bool {
    if (!sync) return true;
    int v = CurrentValue;
    return Synchronize([&sync, v] { sync(v); });
  };
  for (int i = 1; i <= N; ++i) {
    if (Terminated()) return;
    FPercent = D > 0 ? (double(i) * T) / D : 1.0;
    float P = static_cast<float>(FPercent.load());
    CurrentValue = S + static_cast<int>(std::nearbyint(double(fn(P)) * Delta));
    if (!deliver()) return;  // the application is closing
    SleepMs(T);
  }
  // The last value is delivered once more before OnDone.
  if (Terminated() || !deliver()) return;
  if (OnDone && !Terminated()) Synchronize([this] { OnDone(); });
}

}  // namespace lumo
