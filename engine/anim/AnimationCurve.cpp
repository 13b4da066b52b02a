/*
 * Stores keys sorted by time and evaluates the curve between them. Evaluate first folds a time
 * outside the keys back into their range with WrapTime, then finds the surrounding pair by binary
 * search, which depends on the order AddKey keeps.
 */
#include "engine/anim/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine::anim {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  for (const auto& k : keys) AddKey(k);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  // Equal times would divide by zero; AddKey then keeps just the second key, giving a constant v1.
  float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
  return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

void AnimationCurve::AddKey(Keyframe key) {
  if (!std::isfinite(key.time)) return;  // a key nowhere in time cannot be placed
  auto it =
      std::lower_bound(keys_.begin(), keys_.end(), key.time, [](const Keyframe& k, float t) { return k.time < t; });
  if (it != keys_.end() && it->time == key.time) {
    *it = key;
  } else {
    keys_.insert(it, key);
  }
}

float WrapTime(float t, float length, WrapMode mode) {
  if (!(length > 0) || !std::isfinite(t)) return 0.0f;
  switch (mode) {
    case WrapMode::Loop: {
      float r = std::fmod(t, length);
      // fmod keeps the sign of t: for t = -0.25 and length 1 it gives -0.25, which becomes 0.75.
      return r < 0 ? r + length : r;
    }
    case WrapMode::PingPong: {
      float r = std::fmod(t, 2 * length);
      if (r < 0) r += 2 * length;
      // The second half of the period runs backwards: t = 1.25 with length 1 gives 0.75.
      return r <= length ? r : 2 * length - r;
    }
    default:
      return std::clamp(t, 0.0f, length);
  }
}

float AnimationCurve::Evaluate(float t) const {
  if (keys_.empty()) return 0.0f;
  if (keys_.size() == 1) return keys_.front().value;
  float first = keys_.front().time, last = keys_.back().time;
  if (t < first) {
    t = first + WrapTime(t - first, last - first, preWrapMode);
  } else if (t > last) {
    t = first + WrapTime(t - first, last - first, postWrapMode);
  }
  // Finds the first key strictly after t, so a t exactly on a key starts that key's segment and dt
  // is above 0.
  auto hi = std::upper_bound(keys_.begin(), keys_.end(), t, [](float x, const Keyframe& k) { return x < k.time; });
  if (hi == keys_.end()) return keys_.back().value;
  if (hi == keys_.begin()) return keys_.front().value;
  const Keyframe& a = *(hi - 1);
  const Keyframe& b = *hi;
  float dt = b.time - a.time;
  float s = (t - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  // Cubic Hermite with the slopes scaled to the segment.
  return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * dt * a.outTangent + (-2 * s3 + 3 * s2) * b.value +
         (s3 - s2) * dt * b.inTangent;
}

}  // namespace engine::anim
