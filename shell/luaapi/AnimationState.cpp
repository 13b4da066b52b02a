// One named state of an Animation, for the scripts.
#include "engine/anim/Animation.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// No constructor is bound, so scripts get states from an Animation, through GetState or states. A
// script may keep one after the Animation has removed it or was destroyed, and should read alive
// before it uses a state it has kept.
void BindAnimationState(const lua::bind::Namespace& ns) {
  using engine::anim::AnimationState;
  using engine::anim::WrapMode;
  // The time runs on past the clip's end: for a looping clip of 2 seconds, time 5 shows the moment
  // 1 and normalizedTime reads 2.5, while setting normalizedTime to 0.25 puts time at 0.5. Weights
  // count relative to each other, so two enabled states with weights 1 and 3 take a quarter and
  // three quarters of the blend. Stop leaves the weight at 0, so a script that sets enabled by
  // hand afterwards must also raise the weight to see the state.
  ns.Class<AnimationState>("AnimationState")
      .Doc("A named state of an Animation: one clip with its own time, speed, weight and wrap mode")
      .Property("name", [](const AnimationState& s) { return s.name(); })
      .Doc(": string", "the state's name")
      .Property("clip", [](const AnimationState& s) { return s.clip(); })
      .Doc(": AnimationClip", "the clip it plays")
      .Property("alive", &AnimationState::alive)
      .Doc(": boolean", "false once the state was removed from its animation or that was destroyed")
      .Property(
          "time", [](const AnimationState& s) { return s.time; }, [](AnimationState& s, float t) { s.time = t; })
      .Doc(": number",
           "seconds since the state started, not wrapped (the clip shows it wrapped by the wrap mode); set it and "
           "call Animation:Sample() to show any moment")
      .Property("normalizedTime", &AnimationState::normalizedTime, &AnimationState::set_normalizedTime)
      .Doc(": number", "time / length (1 is one pass through the clip; 0 for an empty clip)")
      .Property(
          "speed", [](const AnimationState& s) { return s.speed; }, [](AnimationState& s, float v) { s.speed = v; })
      .Doc(": number", "how fast time runs (default 1; negative plays backwards)")
      .Property(
          "weight", [](const AnimationState& s) { return s.weight; }, [](AnimationState& s, float v) { s.weight = v; })
      .Doc(": number", "its share of the blend; the enabled states' weights are normalised")
      .Property(
          "enabled", [](const AnimationState& s) { return s.enabled; },
          [](AnimationState& s, bool v) { s.enabled = v; })
      .Doc(": boolean", "whether it plays (advances and is blended)")
      .Property(
          "wrapMode", [](const AnimationState& s) { return s.wrapMode; },
          [](AnimationState& s, WrapMode m) { s.wrapMode = m; })
      .Doc(": WrapMode", "what happens past the clip's end (Default: the clip's own mode, Once when none)")
      .Property("length", &AnimationState::length)
      .Doc(": number", "the clip's length in seconds");
}

}  // namespace shell::luaapi
