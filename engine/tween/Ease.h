#pragma once
// Easing curves by number. Scripts pass these numbers unchanged, so the
// numbering is fixed: 0 Unset (the default ease), 1 Linear, then In, Out,
// InOut of Sine (2-4), Quad (5-7), Cubic (8-10), Quart (11-13), Quint
// (14-16), Expo (17-19), Circ (20-22), Elastic (23-25), Back (26-28),
// Bounce (29-31), and Flash, InFlash, OutFlash, InOutFlash (32-35).
// Every curve maps 0 to 0 and 1 to 1; Elastic and Back overshoot between.
#include <array>

namespace engine {

enum class Ease : int {
  Unset = 0,
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InQuint,
  OutQuint,
  InOutQuint,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InElastic,
  OutElastic,
  InOutElastic,
  InBack,
  OutBack,
  InOutBack,
  InBounce,
  OutBounce,
  InOutBounce,
  Flash,
  InFlash,
  OutFlash,
  InOutFlash,
};

// The ease a tween uses when none is set.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// True for the numbers listed above.
bool IsKnownEase(int value);
// t is clamped to [0, 1]. Unset evaluates as the default ease; a number
// outside the enumeration as Linear.
float Evaluate(Ease ease, float t);

// Each curve as a plain function, indexed by ease number (Unset is the
// default ease's), for t strictly inside (0, 1): loops that already know t
// is inside skip Evaluate's clamping and its dispatch.
using EaseCurve = float (*)(float t);
inline constexpr int kEaseCount = static_cast<int>(Ease::InOutFlash) + 1;
extern const std::array<EaseCurve, kEaseCount> kEaseCurves;

}  // namespace engine
