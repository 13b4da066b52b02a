/*
 * Plays clips through named states and writes their weighted blend to transforms. Enabled
 * components sit in one shared list, which a single frame hook walks after Update, calling Advance
 * on each; that moves times and fades, then calls Sample to evaluate the curves and write the
 * result. Play, CrossFade and Stop change only state fields, so a pose changes at the next Advance
 * or Sample. Callers can hold states longer than the animation does, so removal and destruction
 * clear the state's owner.
 */
#include "engine/anim/Animation.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace engine::anim {
namespace {

// The enabled animations, advanced together once a frame (main thread).
std::vector<Animation*>& Live() {
  static std::vector<Animation*> live;
  return live;
}

void AdvanceAll() {
  float dt = Time::deltaTime();
  auto live = Live();  // a sampled transform's listeners may enable or disable animations
  // Looking the pointer up in the current list before using it skips an animation disabled or
  // destroyed earlier in this loop; one enabled meanwhile waits for the next frame.
  for (Animation* a : live)
    if (std::find(Live().begin(), Live().end(), a) != Live().end()) a->Advance(dt);
}

// Relies on Property listing x, y, z for each group in turn: value 4 is axis 1 of group 1, the y
// of the scale.
int Axis(Property p) { return static_cast<int>(p) % 3; }
int Group(Property p) { return static_cast<int>(p) / 3; }  // 0 position, 1 scale, 2 rotation

}  // namespace

WrapMode AnimationState::effectiveWrapMode() const {
  if (wrapMode != WrapMode::Default) return wrapMode;
  if (clip_ && clip_->wrapMode != WrapMode::Default) return clip_->wrapMode;
  return WrapMode::Once;
}

Animation::Animation(const Animation& other)
    : Behaviour(other), playAutomatically(other.playAutomatically), wrapMode(other.wrapMode), clip_(other.clip_) {
  for (const auto& s : other.states_) {
    auto copy = AddClip(s->clip_, s->name_);
    copy->speed = s->speed;
    // AddClip gave the copy this animation's wrapMode, so the source state's own mode has to be
    // put back.
    copy->wrapMode = s->wrapMode;
  }
}

Animation::~Animation() {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  for (auto& s : states_) s->owner_ = nullptr;
}

void Animation::set_clip(std::shared_ptr<AnimationClip> c) {
  if (c && !GetState(c->name())) AddClip(c);
  clip_ = std::move(c);
}

std::shared_ptr<AnimationState> Animation::AddClip(std::shared_ptr<AnimationClip> clip, std::string name) {
  if (!clip) throw std::invalid_argument("Animation.AddClip: no clip");
  if (name.empty()) name = clip->name();
  // The name must be settled first, since it decides which state is replaced; the new state goes
  // to the end of the list.
  RemoveClip(name);
  auto s = std::make_shared<AnimationState>(this, std::move(clip), std::move(name));
  s->wrapMode = wrapMode;
  states_.push_back(s);
  return s;
}

void Animation::RemoveClip(const std::string& name) {
  auto it = std::find_if(states_.begin(), states_.end(), [&](const auto& s) { return s->name_ == name; });
  if (it == states_.end()) return;
  (*it)->owner_ = nullptr;
  (*it)->enabled = false;
  states_.erase(it);
}

std::shared_ptr<AnimationState> Animation::GetState(const std::string& name) const {
  for (const auto& s : states_)
    if (s->name_ == name) return s;
  return nullptr;
}

void Animation::StopState(AnimationState& s) {
  s.enabled = false;
  s.weight = 0;
  s.time = 0;
  s.fadeRate_ = 0;
}

bool Animation::Play(const std::string& name) {
  auto target = GetState(name);
  if (!target) return false;
  for (auto& s : states_)
    if (s != target) StopState(*s);
  // A state already playing keeps its time, but its weight jumps to 1 and its fade is dropped.
  if (!target->enabled) target->time = 0;
  target->enabled = true;
  target->weight = 1;
  target->fadeRate_ = 0;
  return true;
}

bool Animation::Play() { return clip_ && Play(clip_->name()); }

bool Animation::CrossFade(const std::string& name, float fadeLength) {
  // Written as a negation so that NaN also falls back to Play.
  if (!(fadeLength > 0)) return Play(name);
  auto target = GetState(name);
  if (!target) return false;
  // The rate is for a full change from 0 to 1: with fadeLength 0.5 it is 2 per second, so a state
  // already at weight 0.5 arrives after 0.25 s.
  float rate = 1.0f / fadeLength;
  for (auto& s : states_) {
    if (s == target || !s->enabled) continue;
    s->fadeTarget_ = 0;
    s->fadeRate_ = rate;
  }
  // A target still fading out keeps its time and weight, so turning a fade round causes no jump.
  if (!target->enabled) {
    target->time = 0;
    target->weight = 0;
    target->enabled = true;
  }
  target->fadeTarget_ = 1;
  target->fadeRate_ = rate;
  return true;
}

void Animation::Stop() {
  for (auto& s : states_) StopState(*s);
}

void Animation::Stop(const std::string& name) {
  if (auto s = GetState(name)) StopState(*s);
}

bool Animation::IsPlaying(const std::string& name) const {
  auto s = GetState(name);
  return s && s->enabled;
}

bool Animation::isPlaying() const {
  return std::any_of(states_.begin(), states_.end(), [](const auto& s) { return s->enabled; });
}

void Animation::Advance(float dt) {
  for (auto& s : states_) {
    if (!s->enabled) continue;
    s->time += dt * s->speed;
    if (s->fadeRate_ > 0) {
      float step = s->fadeRate_ * dt;
      // Snaps when the rest fits in one step, so the weight cannot overshoot: at rate 2 and dt 0.1
      // the step is 0.2, and 0.9 becomes exactly 1.
      if (std::fabs(s->fadeTarget_ - s->weight) <= step) {
        s->weight = s->fadeTarget_;
        s->fadeRate_ = 0;
        if (s->weight <= 0) {
          StopState(*s);
          continue;
        }
      } else {
        s->weight += s->weight < s->fadeTarget_ ? step : -step;
      }
    }
    WrapMode mode = s->effectiveWrapMode();
    float length = s->length();
    // Once (and Clamp) ends at the last frame: show it, then stop.
    if (mode == WrapMode::Once && (s->speed >= 0 ? s->time >= length : s->time <= 0)) {
      // Sampling has to come before StopState, which disables the state and rewinds it; the Sample
      // after the loop then leaves it out.
      s->time = s->speed >= 0 ? length : 0;
      Sample();
      StopState(*s);
    }
  }
  Sample();
}

void Animation::Sample() {
  GameObject* go = gameObject();
  if (!go) return;
  struct Accum {
    float sum[3] = {0, 0, 0}, weight[3] = {0, 0, 0};
  };
  // (transform, group) -> the weighted sums of its three axes.
  std::map<std::pair<Transform*, int>, Accum> acc;
  for (const auto& s : states_) {
    if (!s->enabled || !(s->weight > 0) || !s->clip_) continue;
    float t = s->SampleTime();
    for (const auto& b : s->clip_->bindings()) {
      // An empty path means the animation's own transform.
      Transform* tr = b.path.empty() ? go->transform() : go->transform()->Find(b.path);
      if (!tr) continue;  // a path the object does not have animates nothing
      Accum& a = acc[{tr, Group(b.property)}];
      a.sum[Axis(b.property)] += s->weight * b.curve.Evaluate(t);
      a.weight[Axis(b.property)] += s->weight;
    }
  }
  // Weights are normalised: the blend of what is enabled, whatever its sum.
  for (auto& [key, a] : acc) {
    // Starts from the current values so that axes without a curve keep theirs. Two states at
    // weight 0.25 with values 4 and 8 give a sum of 3 over a weight of 0.5, so 6.
    auto [tr, group] = key;
    Vector3 v = group == 0 ? tr->localPosition() : group == 1 ? tr->localScale() : tr->localEulerAngles();
    float* axes[3] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i)
      if (a.weight[i] > 0) *axes[i] = a.sum[i] / a.weight[i];
    if (group == 0) {
      tr->set_localPosition(v);
    } else if (group == 1) {
      tr->set_localScale(v);
    } else {
      tr->set_localEulerAngles(v);
    }
  }
}

void Animation::Start() {
  // A state started before Start runs is left playing.
  if (playAutomatically && clip_ && !isPlaying()) Play();
}

void Animation::OnEnable() {
  // Only the address matters: being static, it is the same key on each call, so the hook is added
  // once for all animations.
  static const int hookKey = 0;
  AddFrameHookOnce(&hookKey, FramePhase::AfterUpdate, AdvanceAll);
  // A duplicate entry would advance the animation twice a frame.
  if (std::find(Live().begin(), Live().end(), this) == Live().end()) Live().push_back(this);
}

void Animation::OnDisable() {
  // States keep their time, weight and enabled flag, so playback resumes from there when enabled
  // again.
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void RegisterAnimComponents() {
  ComponentRegistry::Register<Animation>("Animation").Field("playAutomatically", &Animation::playAutomatically);
}

}  // namespace engine::anim
