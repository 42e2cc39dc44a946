// Integer animations on worker threads: a value moves from a start by a delta over a duration,
// along an easing curve, and every step is handed to the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/core/thread.h"

namespace lumo {

enum TAniKind : int { akIn = 0, akOut = 1, akInOut = 2 };
enum TAniFunctionKind : int {
  afkLinear = 0, afkQuadratic = 1, afkCubic = 2, afkQuartic = 3, afkQuintic = 4, afkBack = 5, afkBounce = 6,
  afkExpo = 7, afkSine = 8, afkCircle = 9
};
using TAniSyncProc = std::function<void(int Value)>;
using TAniDoneProc = std::function<void()>;
using TAniFunction = std::function<float(float P)>;

class TIntAni : public ui::TThread {
 public:
  TIntAni();
  TIntAni(bool FreeOnFinish, TAniKind aAniKind, TAniFunctionKind aAniFunctionKind, int aStartValue, int aDeltaValue,
          TAniSyncProc aSyncProc, TAniDoneProc aDoneProc);
  // Freed while it runs: it stops after the step under way, and no step or OnDone follows.
  ~TIntAni() override;

  // The value of the last step; 0 until the first.
  std::atomic<int> CurrentValue{0};
  TAniSyncProc OnSync;
  TAniDoneProc OnDone;
  bool Running() const { return Started() && !FEnded; }
  std::uint8_t Step = 25;
  TAniKind AniKind = akIn;
  TAniFunctionKind AniFunctionKind = afkLinear;
  std::uint32_t DelayStartTime = 0;
  std::uint32_t Duration = 400;
  int StartValue = 0;
  int DeltaValue = 0;
  int EndValue() const { return StartValue + DeltaValue; }
  void SetEndValue(int v) { DeltaValue = v - StartValue; }
  double Percent() const { return FPercent; }
  TAniFunction AniFunction;

 protected:
  void Execute() override;

 private:
  bool UpdateFunction();
  std::atomic<double> FPercent{0};
  std::atomic<bool> FEnded{false};
};

}  // namespace lumo
