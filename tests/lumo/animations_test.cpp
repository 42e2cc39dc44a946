/*
 * Checks the easing curves against tables of known values, then runs whole TIntAni animations on a
 * headless application. The animation tests pump the message loop themselves, since the callbacks
 * are expected on the thread that does so. They record what OnSync and OnDone deliver and compare
 * values, order, thread and count. The last two free an animation in mid-run or let it free
 * itself, and use the count of live threads to see that nothing stays behind.
 */
#include "lumo/animations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "lumo/animcolection.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace lumo {
namespace {

using C = TIntAniCollection;

// The Expo rows don't start at 0 or end at 1: 2 to the power -10 is 0.0009765625, and the in-out
// form has half of that at each end.
TEST(Easing, ValuesAtTheEndsAndTheMiddle) {
  struct Row {
    const char* name;
    float (*f)(float);
    float at0, atHalf, at1;  // atHalf is checked for the in-out functions only (NaN = skip)
  };
  const float skip = NAN;
  const Row rows[] = {
      {"Linear", C::Linear, 0, 0.5f, 1},
      {"Quadratic_In", C::Quadratic_In, 0, skip, 1},       {"Quadratic_Out", C::Quadratic_Out, 0, skip, 1},
      {"Quadratic_InOut", C::Quadratic_InOut, 0, 0.5f, 1}, {"Cubic_In", C::Cubic_In, 0, skip, 1},
      {"Cubic_Out", C::Cubic_Out, 0, skip, 1},             {"Cubic_InOut", C::Cubic_InOut, 0, 0.5f, 1},
      {"Quartic_In", C::Quartic_In, 0, skip, 1},           {"Quartic_Out", C::Quartic_Out, 0, skip, 1},
      {"Quartic_InOut", C::Quartic_InOut, 0, 0.5f, 1},     {"Quintic_In", C::Quintic_In, 0, skip, 1},
      {"Quintic_Out", C::Quintic_Out, 0, skip, 1},         {"Quintic_InOut", C::Quintic_InOut, 0, 0.5f, 1},
      {"Back_In", C::Back_In, 0, skip, 1},                 {"Back_Out", C::Back_Out, 0, skip, 1},
      {"Back_InOut", C::Back_InOut, 0, 0.5f, 1},           {"Bounce_In", C::Bounce_In, 0, skip, 1},
      {"Bounce_Out", C::Bounce_Out, 0, skip, 1},           {"Bounce_InOut", C::Bounce_InOut, 0, 0.5f, 1},
      {"Expo_In", C::Expo_In, 0.0009765625f, skip, 1},     {"Expo_Out", C::Expo_Out, 0, skip, 0.9990234375f},
      {"Expo_InOut", C::Expo_InOut, 0.00048828125f, 0.5f, 1 - 0.00048828125f},
      {"Sine_In", C::Sine_In, 0, skip, 1},                 {"Sine_Out", C::Sine_Out, 0, skip, 1},
      {"Sine_InOut", C::Sine_InOut, 0, 0.5f, 1},           {"Circle_In", C::Circle_In, 0, skip, 1},
      {"Circle_Out", C::Circle_Out, 0, skip, 1},           {"Circle_InOut", C::Circle_InOut, 0, 0.5f, 1},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(r.f(0), r.at0, 1e-6) << r.name;
    EXPECT_NEAR(r.f(1), r.at1, 1e-6) << r.name;
    if (!std::isnan(r.atHalf)) {
      EXPECT_NEAR(r.f(0.5f), r.atHalf, 1e-6) << r.name;
    }
  }
  // The extremes and the fixed points the curves are known by.
  float backMin = 1, backMax = 0;
  // Back curves leave the range 0 to 1, In dipping to about -0.1 near 0.42 and Out rising to about
  // 1.1. The extremes are searched on a grid of 1001 points, hence the wider tolerance.
  for (int i = 0; i <= 1000; ++i) {
    backMin = std::min(backMin, C::Back_In(i / 1000.0f));
    backMax = std::max(backMax, C::Back_Out(i / 1000.0f));
  }
  EXPECT_NEAR(backMin, -0.1000f, 2e-4);
  EXPECT_NEAR(backMax, 1.1000f, 2e-4);
  EXPECT_NEAR(C::Back_In(0.42f), -0.0999f, 1e-3);
  for (float knot : {1 / 2.75f, 2 / 2.75f, 2.5f / 2.75f}) EXPECT_NEAR(C::Bounce_Out(knot), 1.0f, 1e-5) << knot;
  // 8 x 0.25^4 = 8 / 256 = 0.03125.
  EXPECT_FLOAT_EQ(C::Quartic_InOut(0.25f), 0.03125f);
  EXPECT_NEAR(C::Sine_InOut(0.25f), 0.1464466f, 1e-6);
  EXPECT_EQ(C::Expo_InOut(0.5f), 0.5f);
  // A plain sqrt(1 - t * t) would take the root of about -0.02 here and give NaN.
  EXPECT_FALSE(std::isnan(C::Circle_In(1.01f)));  // progress slightly past the end
}

// A quarter of the way: the values the curves' formulas give, worked out apart from the code. An
// In curve lags there and an Out curve leads, so In and Out swapped would not pass.
TEST(Easing, AQuarterOfTheWayTellsInFromOut) {
  struct Row {
    const char* name;
    float (*f)(float);
    float atQuarter;
  } rows[] = {
      {"Quadratic_In", C::Quadratic_In, 0.0625000f}, {"Quadratic_Out", C::Quadratic_Out, 0.4375000f},
      {"Cubic_In", C::Cubic_In, 0.0156250f},         {"Cubic_Out", C::Cubic_Out, 0.5781250f},
      {"Quartic_In", C::Quartic_In, 0.0039062f},     {"Quartic_Out", C::Quartic_Out, 0.6835938f},
      {"Quintic_In", C::Quintic_In, 0.0009766f},     {"Quintic_Out", C::Quintic_Out, 0.7626953f},
      {"Sine_In", C::Sine_In, 0.0761205f},           {"Sine_Out", C::Sine_Out, 0.3826834f},
      {"Circle_In", C::Circle_In, 0.0317542f},       {"Circle_Out", C::Circle_Out, 0.6614378f},
      {"Expo_In", C::Expo_In, 0.0055243f},           {"Expo_Out", C::Expo_Out, 0.8232233f},
      {"Back_In", C::Back_In, -0.0641366f},          {"Back_Out", C::Back_Out, 0.8174097f},
      {"Bounce_In", C::Bounce_In, 0.0273438f},       {"Bounce_Out", C::Bounce_Out, 0.4726562f},
  };
  // For example, Quadratic_In gives 0.25 x 0.25 = 0.0625 and Quadratic_Out 1 - 0.75 x 0.75 =
  // 0.4375. The tolerance leaves room for the seven decimals of the table.
  for (const Row& r : rows) EXPECT_NEAR(r.f(0.25f), r.atQuarter, 2e-6) << r.name;
}

// Gives each test an application of its own, which outlives the animations declared in the test
// body.
class AniTest : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<ui::TApplication>(std::make_unique<ui::THeadlessHost>()); }
  void TearDown() override { app.reset(); }
  // Starts a and runs the loop until it delivered OnDone (or time runs out).
  void Run(TIntAni& a) {
    bool done = false;
    // The test's own OnDone is kept and called first, so its checks run before the loop below may
    // stop. The wrapper refers to this call's local done, so pass an animation through Run only
    // once.
    TAniDoneProc previous = a.OnDone;
    a.OnDone = [&, previous] {
      if (previous) previous();
      done = true;
    };
    a.Start();
    // The bound turns an OnDone that never comes into failed expectations instead of an endless
    // loop.
    for (int i = 0; i < 2000 && !done; ++i) app->HandleMessage(5);
    a.WaitFor();
  }
  std::unique_ptr<ui::TApplication> app;
};

// The expected values of the second case fit whole milliseconds per step: 200 / 6 gives 33, a
// progress of 0.165 each, so the sixth step stands at 0.99 and yields 25 + 99 = 124, not 125.
// Halves go either way (41.5 appears as 42, 107.5 as 107), so the lists depend on the exact float
// arithmetic.
TEST_F(AniTest, ValueSequencesOfTheThreeTypicalRuns) {
  struct Case {
    std::uint32_t duration;
    std::uint8_t steps;
    int start, delta;
    std::vector<int> values;  // the last one comes twice
  } cases[] = {
      {400, 25, 0, 100, {}},
      {200, 6, 25, 100, {42, 58, 75, 91, 107, 124, 124}},
      {10, 10, 0, 255, {26, 51, 77, 102, 128, 153, 178, 204, 229, 255, 255}},
  };
  for (int v = 4; v <= 100; v += 4) cases[0].values.push_back(v);
  cases[0].values.push_back(100);
  const auto ui = std::this_thread::get_id();
  for (const auto& c : cases) {
    std::vector<int> seen;
    bool allOnUi = true, doneLast = false;
    TIntAni a(false, akIn, afkLinear, c.start, c.delta, nullptr, nullptr);
    a.Duration = c.duration;
    a.Step = c.steps;
    a.OnSync = [&](int v) {
      seen.push_back(v);
      allOnUi = allOnUi && std::this_thread::get_id() == ui;
    };
    // True only if every value, the repeated last one included, came before OnDone.
    a.OnDone = [&] { doneLast = seen.size() == c.values.size() && std::this_thread::get_id() == ui; };
    Run(a);
    EXPECT_EQ(seen, c.values) << c.duration << " ms";
    EXPECT_TRUE(allOnUi);
    EXPECT_TRUE(doneLast);
    EXPECT_FALSE(a.Running());
  }
}

TEST_F(AniTest, SettingsTakeEffectAtStartAndTheDelayComesFirst) {
  TIntAni a;
  a.StartValue = 20;
  // The end is kept as a distance from the start, 50 - 20 = 30, so StartValue is set first.
  a.SetEndValue(50);
  EXPECT_EQ(a.DeltaValue, 30);
  a.AniKind = akOut;  // chosen again when the run starts
  a.AniFunctionKind = afkQuadratic;
  a.Duration = 40;
  a.Step = 2;
  a.DelayStartTime = 100;
  std::vector<int> seen;
  auto t0 = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration firstAt{};
  a.OnSync = [&](int v) {
    // t0 is taken before the start, so a slow machine can only lengthen this time and not fail the
    // lower bound.
    if (seen.empty()) firstAt = std::chrono::steady_clock::now() - t0;
    seen.push_back(v);
  };
  Run(a);
  // Quadratic out at 0.5 is 0.75: 20 + 22.5 rounds to even, 22.
  EXPECT_EQ(seen, (std::vector<int>{42, 50, 50}));
  EXPECT_GE(firstAt, std::chrono::milliseconds(100));
}

// Run is not used here, as it would pump for an OnDone that is not expected. ProcessMessages after
// the wait lets any callback still queued show up in calls.
TEST_F(AniTest, AnInvalidKindRunsWithoutAnyCallback) {
  int calls = 0;
  TIntAni a(false, static_cast<TAniKind>(7), afkLinear, 0, 100, [&](int) { ++calls; }, [&] { ++calls; });
  a.Start();
  a.WaitFor();
  app->ProcessMessages();
  EXPECT_EQ(calls, 0);
}

// Freed while it runs (an owner's animation, not free-on-finish): it stops, nothing more is
// delivered, and nothing uses it after it is gone (it aborted with "pure virtual method called" or
// used freed memory).
TEST_F(AniTest, FreedWhileRunningStopsAndDeliversNothingMore) {
  // With 0 the animation is freed before any message is handled, with 5 after a few rounds of the
  // loop.
  for (int delayMs : {0, 5}) {
    int steps = 0, done = 0;
    auto* a = new TIntAni(false, akIn, afkLinear, 0, 100, [&](int) { ++steps; }, [&] { ++done; });
    a->Duration = 2000;
    a->Step = 100;
    a->Start();
    for (int i = 0; i < delayMs; ++i) app->HandleMessage(1);
    delete a;
    const int seen = steps;
    // Pumps on after the free, so that a step left in the queue would be delivered and counted.
    for (int i = 0; i < 20; ++i) app->HandleMessage(2);
    EXPECT_EQ(steps, seen) << "no step after the free";
    // 2000 ms in 100 steps is 20 ms a step, so the few short rounds before the free leave time for
    // hardly any.
    EXPECT_LE(steps, 3);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(ui::TThread::LiveCount(), 0);
  }
}

TEST_F(AniTest, ThreadFreeOnFinishFreesItselfAfterDone) {
  bool done = false;
  // The first argument makes the animation free itself: there is no delete here, and a must not be
  // touched after Start.
  auto* a = new TIntAni(true, akInOut, afkSine, 0, 10, [](int) {}, [&] { done = true; });
  a->Duration = 20;
  a->Step = 4;
  a->Start();
  // OnDone comes before the thread is gone, so the loop goes on until both have happened.
  for (int i = 0; i < 1000 && (!done || ui::TThread::LiveCount() > 0); ++i) app->HandleMessage(5);
  EXPECT_TRUE(done);
  EXPECT_EQ(ui::TThread::LiveCount(), 0);  // gone; AddressSanitizer reports any use after it
}

}  // namespace
}  // namespace lumo
