#pragma once
// Keyframed float curves: cubic Hermite between keys, and what the curve does
// before its first key and after its last (clamp, loop, ping-pong).
#include <vector>

namespace engine::anim {

// The script-visible values; Once and Clamp are the same mode.
enum class WrapMode { Default = 0, Once = 1, Clamp = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

struct Keyframe {
  float time = 0, value = 0;
  float inTangent = 0, outTangent = 0;  // slopes (value per second) arriving at and leaving the key
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  // Keys are kept sorted by time; two keys at the same time keep the later one.
  explicit AnimationCurve(std::vector<Keyframe> keys);
  // A straight line from (t0, v0) to (t1, v1).
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);

  const std::vector<Keyframe>& keys() const { return keys_; }
  void AddKey(Keyframe key);
  // The value at time t: 0 without keys, the key's value with one.
  float Evaluate(float t) const;
  // Time of the last key minus that of the first (0 with fewer than two).
  float duration() const { return keys_.size() < 2 ? 0.0f : keys_.back().time - keys_.front().time; }
  // A curve loops when what follows its last key repeats it.
  bool loops() const { return postWrapMode == WrapMode::Loop || postWrapMode == WrapMode::PingPong; }

  WrapMode preWrapMode = WrapMode::Clamp;
  WrapMode postWrapMode = WrapMode::Clamp;

 private:
  std::vector<Keyframe> keys_;
};

// t brought into [0, length] as the mode says: loop repeats, ping-pong goes
// back and forth, every other mode clamps. length <= 0 gives 0.
float WrapTime(float t, float length, WrapMode mode);

}  // namespace engine::anim
