// Animation clips and the wrap modes, for the scripts.
#include "engine/anim/AnimationClip.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The enum is registered ahead of the class whose wrapMode property carries it. Animation and
// AnimationState use the same enum for their own wrapMode properties.
void BindAnimationClip(const lua::bind::Namespace& ns) {
  using engine::anim::AnimationClip;
  using engine::anim::WrapMode;
  // The numbers are not consecutive: 0, 1, 2, 4 and 8, with no mode at 3. Once and Clamp share the
  // value 1, so a script that compares modes cannot tell these two apart.
  ns.Enum<WrapMode>("WrapMode")
      .Value("Default", WrapMode::Default)
      .Value("Once", WrapMode::Once)
      .Value("Clamp", WrapMode::Clamp)
      .Value("Loop", WrapMode::Loop)
      .Value("PingPong", WrapMode::PingPong)
      .Value("ClampForever", WrapMode::ClampForever)
      .Doc(
          "What an animation does past its end: Default (0) the clip's own mode, Once or Clamp (1) stop at the "
          "last frame, Loop (2) start over, PingPong (4) go back and forth, ClampForever (8) hold the last frame "
          "and keep playing");
  // The length has no setter because it follows from the keys: curves whose last keys lie at 0.5
  // and 1.25 seconds make a clip of 1.25 seconds. Changing frameRate does not make the clip run
  // faster; that is what the speed of its state is for.
  ns.Class<AnimationClip>("AnimationClip")
      .Doc("Keyframed curves that drive transform properties of an animated object and its children")
      .Property("name", &AnimationClip::name, &AnimationClip::set_name)
      .Doc(": string", "the clip's name (the default name of its state)")
      .Property("length", &AnimationClip::length)
      .Doc(": number", "seconds: the time of the last key of any curve")
      .Property(
          "frameRate", [](const AnimationClip& c) { return c.frameRate; },
          [](AnimationClip& c, float f) { c.frameRate = f; })
      .Doc(": number", "frames a second the clip was authored at (default 60); sampling is continuous")
      .Property(
          "wrapMode", [](const AnimationClip& c) { return c.wrapMode; },
          [](AnimationClip& c, WrapMode m) { c.wrapMode = m; })
      .Doc(": WrapMode", "the mode of its states that have none of their own");
}

}  // namespace shell::luaapi
