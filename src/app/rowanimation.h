// The animation of a new session row: its controls fade in while it slides up into place.
#pragma once

#include <cstddef>

#include "lumo/panels.h"

namespace app {

// Fades new rows' controls in and slides each row up into place. Every animating row steps on
// one timer of the window thread, together, with one layout per step; a row out of view takes
// its final place at once. A row that goes stops animating.
class TCreateNewAnim {
 public:
  static void Start(lumo::FXPanel* Row);
  // The row is being destroyed (window thread): no further step touches it.
  static void RowGone(lumo::FXPanel* Row);
  static void AllRowsGone();
  // Rows still animating.
  static size_t Running();
  // Takes the next step of every animating row (the timer does, every StepMs).
  static void Step();
  static constexpr int kSteps = 17;
  static constexpr int kStepMs = 5;  // the whole fade in under a tenth of a second
  // The time between two steps (tests take the steps themselves).
  static void SetStepMs(int Ms);

 private:
  static void Apply(lumo::FXPanel* Row, int Step);
};

}  // namespace app
