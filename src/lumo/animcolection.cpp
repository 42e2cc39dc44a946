/*
 * Turns animation progress into eased progress with a closed formula per curve and no state, so
 * calls can come in any order. Within 0..1 an Out curve is its In curve turned half a circle, 1 -
 * In(1 - P), and an InOut curve joins a half-size In to a half-size Out at 0.5; Back_InOut also
 * raises the overshoot. Progress is not clamped, so a value outside 0..1 runs through the same
 * formulas.
 */
#include "lumo/animcolection.h"

#include <cmath>

namespace lumo {

namespace {
constexpr float kS = 1.70158f;  // the back overshoot
constexpr double kPi = 3.14159265358979323846;

// The formulas run in double and come back as single; a square root of a negative number
// (progress past 1) gives 0 instead of not-a-number.
float F(double v) { return static_cast<float>(v); }
double Root(double v) { return std::sqrt(v < 0 ? 0 : v); }
}  // namespace

float TIntAniCollection::Linear(float P) { return P; }

float TIntAniCollection::Quadratic_In(float P) { return F(double(P) * P); }
float TIntAniCollection::Quadratic_Out(float P) { return F(1 - (1 - double(P)) * (1 - double(P))); }
float TIntAniCollection::Quadratic_InOut(float P) {
  double p = P;
  // Both branches give 0.5 at 0.5, so the curve has no jump there.
  return P < 0.5f ? F(2 * p * p) : F(1 - 2 * (p - 1) * (p - 1));
}

float TIntAniCollection::Cubic_In(float P) { return F(std::pow(double(P), 3)); }
float TIntAniCollection::Cubic_Out(float P) { return F(1 - std::pow(1 - double(P), 3)); }
float TIntAniCollection::Cubic_InOut(float P) {
  double p = P;
  // The cube of p - 1 is negative here, so it is added to 1: 0.75 gives 1 - 4 * 0.015625 = 0.9375.
  // An even power, as in Quartic_InOut, has to be subtracted.
  return P < 0.5f ? F(4 * std::pow(p, 3)) : F(4 * std::pow(p - 1, 3) + 1);
}

float TIntAniCollection::Quartic_In(float P) { return F(std::pow(double(P), 4)); }
float TIntAniCollection::Quartic_Out(float P) { return F(1 - std::pow(1 - double(P), 4)); }
float TIntAniCollection::Quartic_InOut(float P) {
  double p = P;
  return P < 0.5f ? F(8 * std::pow(p, 4)) : F(1 - 8 * std::pow(p - 1, 4));
}

float TIntAniCollection::Quintic_In(float P) { return F(std::pow(double(P), 5)); }
float TIntAniCollection::Quintic_Out(float P) { return F(1 - std::pow(1 - double(P), 5)); }
float TIntAniCollection::Quintic_InOut(float P) {
  double p = P;
  return P < 0.5f ? F(16 * std::pow(p, 5)) : F(16 * std::pow(p - 1, 5) + 1);
}

float TIntAniCollection::Back_In(float P) {
  double p = P, s = kS;
  // Negative while p is under s / (s + 1), about 0.63: 0.5 gives about -0.088.
  return F(p * p * ((s + 1) * p - s));
}
float TIntAniCollection::Back_Out(float P) {
  double q = double(P) - 1, s = kS;
  return F(q * q * ((s + 1) * q + s) + 1);
}
float TIntAniCollection::Back_InOut(float P) {
  // Each half is drawn at half height, which would halve the dip; the factor 1.525 brings it back
  // to about 0.1, as in Back_In.
  double t = 1.525 * double(kS);
  if (P < 0.5f) {
    double Q = 2 * double(P);
    return F(0.5 * Q * Q * ((t + 1) * Q - t));
  }
  double q = 2 * double(P) - 2;
  return F(0.5 * q * q * ((t + 1) * q + t) + 1);
}

float TIntAniCollection::Bounce_Out(float P) {
  double x = P;
  // 7.5625 is 2.75 squared, so this parabola reaches 1 just where the next arc takes over.
  if (x < 1 / 2.75) return F(7.5625 * x * x);
  if (x < 2 / 2.75) {
    // Measured from the middle of the arc, x makes 0.75 its lowest point: 0.5 becomes about -0.045
    // and gives 0.765625.
    x -= 1.5 / 2.75;
    return F(7.5625 * x * x + 0.75);
  }
  if (x < 2.5 / 2.75) {
    x -= 2.25 / 2.75;
    return F(7.5625 * x * x + 0.9375);
  }
  x -= 2.625 / 2.75;
  return F(7.5625 * x * x + 0.984375);
}
float TIntAniCollection::Bounce_In(float P) { return F(1 - double(Bounce_Out(F(1 - double(P))))); }
float TIntAniCollection::Bounce_InOut(float P) {
  if (P < 0.5f) return F(0.5 * (1 - double(Bounce_Out(F(1 - 2 * double(P))))));
  return F(0.5 * (double(Bounce_Out(F(2 * double(P) - 1))) + 1));
}

// Progress 0 gives 2^-10, about 0.001, not exactly 0; Expo_Out likewise ends at about 0.999.
float TIntAniCollection::Expo_In(float P) { return F(std::pow(2.0, 10 * (double(P) - 1))); }
float TIntAniCollection::Expo_Out(float P) { return F(1 - std::pow(2.0, -10 * double(P))); }
float TIntAniCollection::Expo_InOut(float P) {
  double p = P;
  if (P < 0.5f) return F(0.5 * std::pow(2.0, 10 * (2 * p - 1)));
  return F(0.5 * (2 - std::pow(2.0, -10 * (2 * p - 1))));
}

float TIntAniCollection::Sine_In(float P) { return F(1 - std::cos(double(P) * kPi / 2)); }
float TIntAniCollection::Sine_Out(float P) { return F(std::sin(double(P) * kPi / 2)); }
float TIntAniCollection::Sine_InOut(float P) { return F(0.5 * (1 - std::cos(double(P) * kPi))); }

float TIntAniCollection::Circle_In(float P) { return F(1 - Root(1 - double(P) * P)); }
float TIntAniCollection::Circle_Out(float P) {
  double q = double(P) - 1;
  return F(Root(1 - q * q));
}
float TIntAniCollection::Circle_InOut(float P) {
  double p = P;
  if (P < 0.5f) return F(0.5 * (1 - Root(1 - 4 * p * p)));
  // Runs from -1 to 0 over the second half, so the root climbs from 0 to 1.
  double q = 2 * p - 2;
  return F(0.5 * (Root(1 - q * q) + 1));
}

}  // namespace lumo
