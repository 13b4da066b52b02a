#pragma once
// Clip animation by named states: each state plays one clip at its own time,
// speed and weight; enabled states are blended by weight and written to the
// transforms once a frame, after Update and before routines and LateUpdate.
// States can also be set to any time and sampled at once.
#include "engine/anim/AnimationClip.h"
#include "engine/core/Behaviour.h"

#include <memory>
#include <string>
#include <vector>

namespace engine::anim {

class Animation;

class AnimationState {
 public:
  AnimationState(Animation* owner, std::shared_ptr<AnimationClip> clip, std::string name)
      : owner_(owner), clip_(std::move(clip)), name_(std::move(name)) {}

  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
  const std::string& name() const { return name_; }
  // False once the state was removed from its animation (or that was destroyed).
  bool alive() const { return owner_ != nullptr; }

  float time = 0;   // seconds since the state started (not wrapped)
  float speed = 1;  // time runs at speed x the frame's delta
  float weight = 0;
  bool enabled = false;
  // Default: the clip's own mode, and Once when that is Default too.
  WrapMode wrapMode = WrapMode::Default;

  float length() const { return clip_ ? clip_->length() : 0.0f; }
  // time as a fraction of length (0 for an empty clip); setting it sets time.
  float normalizedTime() const {
    float l = length();
    return l > 0 ? time / l : 0.0f;
  }
  void set_normalizedTime(float t) { time = t * length(); }
  WrapMode effectiveWrapMode() const;
  // The clip's time the state shows now.
  float SampleTime() const { return WrapTime(time, length(), effectiveWrapMode()); }

 private:
  friend class Animation;
  Animation* owner_;
  std::shared_ptr<AnimationClip> clip_;
  std::string name_;
  float fadeTarget_ = 0, fadeRate_ = 0;  // weight per second toward fadeTarget_; 0: no fade
};

class Animation : public Behaviour {
 public:
  Animation() = default;
  Animation(const Animation& other);  // copies the clips; states start stopped
  ~Animation() override;
  const char* TypeName() const override { return "Animation"; }

  // The default clip, played by Play() and on Start with playAutomatically.
  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
  void set_clip(std::shared_ptr<AnimationClip> c);
  bool playAutomatically = true;
  WrapMode wrapMode = WrapMode::Default;  // given to states added later

  // A state named name (the clip's name when empty) playing clip; an existing
  // state of that name is replaced. Throws std::invalid_argument for no clip.
  std::shared_ptr<AnimationState> AddClip(std::shared_ptr<AnimationClip> clip, std::string name = {});
  void RemoveClip(const std::string& name);
  std::shared_ptr<AnimationState> GetState(const std::string& name) const;  // null when there is none
  const std::vector<std::shared_ptr<AnimationState>>& states() const { return states_; }
  int GetClipCount() const { return static_cast<int>(states_.size()); }

  // Stops every other state and plays this one at full weight (from the
  // start unless it was already playing). False when there is no such state.
  bool Play(const std::string& name);
  bool Play();  // the default clip's state
  // Fades this state in to weight 1 and every other one out to 0 over
  // fadeLength seconds; a state that fades out to 0 stops. fadeLength <= 0 is Play.
  bool CrossFade(const std::string& name, float fadeLength = 0.3f);
  void Stop();  // every state: disabled, weight 0, time 0
  void Stop(const std::string& name);
  bool IsPlaying(const std::string& name) const;
  bool isPlaying() const;

  // Moves time, fades and ends of the enabled states on by dt, then samples.
  void Advance(float dt);
  // Writes the blend of the enabled states at their current times now.
  void Sample();

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void StopState(AnimationState& s);
  std::shared_ptr<AnimationClip> clip_;
  std::vector<std::shared_ptr<AnimationState>> states_;
};

// Makes Animation addable by name.
void RegisterAnimComponents();

}  // namespace engine::anim
