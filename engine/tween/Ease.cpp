/*
 * Maps progress t to an eased value. The formulas sit in one switch, Curve, which is reached in
 * two ways: Evaluate pins the ends first, while the functions in kEaseCurves apply the formula
 * directly. Callers of the table must therefore handle t at or beyond 0 and 1 themselves.
 */
#include "engine/tween/Ease.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace engine {
namespace {
constexpr float kPi = std::numbers::pi_v<float>;
// Sets how far the Back curves overshoot: InBack dips to about -0.1 near t = 0.42.
constexpr float kBack = 1.70158f;
constexpr float kBackInOut = kBack * 1.525f;
// Flash: the value swings between 0 and 1 this many half-periods (odd, so it ends at 1).
constexpr int kFlashes = 3;

// Four parabolas whose offsets make neighbouring pieces meet at 1. At t = 1 / d the first gives
// 7.5625 / 7.5625 = 1, and the second gives 0.25 + 0.75 = 1.
float OutBounce(float t) {
  constexpr float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

// Even swings rise and odd ones fall: t = 0.4 gives phase 1.2, so swing 1 has fallen to 0.8.
float Triangle(float t) {
  float phase = t * kFlashes;
  float whole = std::floor(phase);
  float frac = phase - whole;
  return (static_cast<int>(whole) % 2 == 0) ? frac : 1 - frac;
}

// The curves for t inside (0, 1); inlined into Evaluate and into each
// entry of the curve table, where the ease is a constant.
[[gnu::always_inline]] inline float Curve(Ease ease, float t) {
  // Resolved before the switch, which has no case for Unset and would treat it as linear.
  if (ease == Ease::Unset) ease = kDefaultEase;
  switch (ease) {
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      // The InOut curves are two half-size pieces that meet at t = 0.5; here both sides give 0.5
      // there.
      return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return 1 - std::pow(1 - t, 4.0f);
    case Ease::InOutQuart:
      return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
    case Ease::InQuint:
      return t * t * t * t * t;
    case Ease::OutQuint:
      return 1 - std::pow(1 - t, 5.0f);
    case Ease::InOutQuint:
      return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.0f) / 2;
    case Ease::InExpo:
      // Gives 2^-10 rather than 0 at t = 0, so an exact start depends on the check in Evaluate.
      return std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo:
      return 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InCirc:
      return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc:
      return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
    // The elastic and Back curves leave the 0 to 1 range on the way, so callers must not assume a
    // bounded result.
    case Ease::InElastic: {
      constexpr float c = 2 * kPi / 3;
      return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c);
    }
    case Ease::OutElastic: {
      constexpr float c = 2 * kPi / 3;
      return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c) + 1;
    }
    case Ease::InOutElastic: {
      constexpr float c = 2 * kPi / 4.5f;
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c)) / 2
                      : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c)) / 2 + 1;
    }
    case Ease::InBack:
      return (kBack + 1) * t * t * t - kBack * t * t;
    case Ease::OutBack: {
      float u = t - 1;
      return 1 + (kBack + 1) * u * u * u + kBack * u * u;
    }
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((kBackInOut + 1) * 2 * t - kBackInOut)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((kBackInOut + 1) * (t * 2 - 2) + kBackInOut) + 2) / 2;
    case Ease::InBounce:
      // The out curve mirrored in both time and value.
      return 1 - OutBounce(1 - t);
    case Ease::OutBounce:
      return OutBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    case Ease::Flash:
      return Triangle(t);
    // InFlash: the swings grow towards the end; OutFlash: they settle on 1.
    case Ease::InFlash:
      return Triangle(t) * t;
    case Ease::OutFlash:
      return 1 - (1 - Triangle(t)) * (1 - t);
    case Ease::InOutFlash:
      return t < 0.5f ? Triangle(t) * 2 * t : 1 - (1 - Triangle(t)) * (2 - 2 * t);
    case Ease::Linear:
    default:
      return t;
  }
}

template <int E>
float CurveOf(float t) {
  return Curve(static_cast<Ease>(E), t);
}

// Entry i is CurveOf<i>, so the table is indexed by an ease's numeric value. A value without a
// case in Curve gets the linear default.
template <int... E>
constexpr std::array<EaseCurve, kEaseCount> MakeCurves(std::integer_sequence<int, E...>) {
  return {&CurveOf<E>...};
}
}  // namespace

const std::array<EaseCurve, kEaseCount> kEaseCurves = MakeCurves(std::make_integer_sequence<int, kEaseCount>{});

// Tells whether a raw number may be cast to Ease and used as an index into kEaseCurves.
bool IsKnownEase(int value) { return value >= 0 && value < kEaseCount; }

// Returns exactly 0 and 1 at and beyond the ends, whatever the formula would give there.
float Evaluate(Ease ease, float t) {
  if (!(t > 0)) return 0;  // NaN reads as the start
  if (t >= 1) return 1;
  return Curve(ease, t);
}

}  // namespace engine
