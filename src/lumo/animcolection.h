// The easing functions: progress 0..1 in, eased progress out, in single precision.
#pragma once

namespace lumo {

// Callers need no instance. The curves do not check progress, so keeping it within 0..1 is up to
// the caller: Quadratic_Out(1.5) turns back to 0.75.
class TIntAniCollection {
 public:
  static float Linear(float P);
  static float Quadratic_In(float P);
  static float Quadratic_Out(float P);
  static float Quadratic_InOut(float P);
  static float Cubic_In(float P);
  static float Cubic_Out(float P);
  static float Cubic_InOut(float P);
  static float Quartic_In(float P);
  static float Quartic_Out(float P);
  static float Quartic_InOut(float P);
  static float Quintic_In(float P);
  static float Quintic_Out(float P);
  static float Quintic_InOut(float P);
  // The Back curves leave 0..1 by about 0.1, below 0 near the start for In, above 1 near the end
  // for Out and both for InOut, so the animated value must tolerate that.
  static float Back_In(float P);
  static float Back_Out(float P);
  static float Back_InOut(float P);
  static float Bounce_In(float P);
  static float Bounce_Out(float P);
  static float Bounce_InOut(float P);
  static float Expo_In(float P);
  static float Expo_Out(float P);
  static float Expo_InOut(float P);
  static float Sine_In(float P);
  static float Sine_Out(float P);
  static float Sine_InOut(float P);
  static float Circle_In(float P);
  static float Circle_Out(float P);
  static float Circle_InOut(float P);
};

}  // namespace lumo
