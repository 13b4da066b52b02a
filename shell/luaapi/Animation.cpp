// Clip animation by named states, for the scripts.
#include "engine/anim/Animation.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Plain data members such as playAutomatically and wrapMode are bound through a pair of small
// lambdas, properties with accessors through member pointers. Methods with optional arguments need
// a lambda as well, because it has to choose an overload or fill in a default before the call.
void BindAnimation(const lua::bind::Namespace& ns) {
  using engine::anim::Animation;
  using engine::anim::AnimationClip;
  // The component's wrapMode reaches a state only when that state is added. Setting it to Loop
  // after AddClip leaves the existing state as it was, so set it first or change the state's own
  // wrapMode. A state object taken from GetState or states can outlast RemoveClip in a script's
  // hands; its alive property tells whether it can still be used. Changes made to a state's time
  // show on the object at the next frame's update, or at once after Sample.
  ns.Class<Animation, engine::Behaviour>("Animation")
      .Doc(
          "Clip animation (a component): named states, each playing one clip on this object's transform and its "
          "children's; enabled states are blended by weight and applied once a frame after Update")
      .Property("clip", &Animation::clip, &Animation::set_clip)
      .Doc(": AnimationClip?", "the default clip (Play() and playAutomatically); setting one adds its state")
      .Property(
          "playAutomatically", [](const Animation& a) { return a.playAutomatically; },
          [](Animation& a, bool v) { a.playAutomatically = v; })
      .Doc(": boolean", "play the default clip on Start (default true)")
      .Property(
          "wrapMode", [](const Animation& a) { return a.wrapMode; },
          [](Animation& a, engine::anim::WrapMode m) { a.wrapMode = m; })
      .Doc(": WrapMode", "the wrap mode given to states added from now on (Default: each clip's own)")
      .Property("isPlaying", &Animation::isPlaying)
      .Doc(": boolean", "whether any state is playing")
      .Method("Play", [](Animation& a, std::optional<std::string> name) { return name ? a.Play(*name) : a.Play(); })
      .Doc("(name: string?) -> boolean",
           "stops every other state and plays this one (the default clip's without a name) at weight 1, from the "
           "start unless it already plays; false when there is no such state")
      .Method("CrossFade", [](Animation& a, const std::string& name,
                              std::optional<float> fadeLength) { return a.CrossFade(name, fadeLength.value_or(0.3f)); })
      .Doc("(name: string, fadeLength: number = 0.3) -> boolean",
           "fades the state in to weight 1 and every other playing one out to 0 over fadeLength seconds (states "
           "that reach 0 stop); 0 or less is Play; false when there is no such state")
      .Method("Stop",
              [](Animation& a, std::optional<std::string> name) {
                // The optional cannot be passed straight on, because C++ has two Stop overloads
                // with different reach. A missing name widens the call from one state to all of
                // them, so a script that means a single state must be sure it has the name.
                if (name) {
                  // This rewinds as well as stops: a state at 1.2 seconds goes back to 0, and a
                  // later Play begins at the start instead of resuming. To hold a state at its
                  // current moment, set its speed to 0 instead.
                  a.Stop(*name);
                } else {
                  // Leaves no state enabled, so isPlaying reads false afterwards, and the weights
                  // of a running CrossFade are dropped to 0 along with the rest.
                  a.Stop();
                }
              })
      .Doc("(name: string?)", "stops the named state (every state without a name): disabled, weight 0, time 0")
      .Method<&Animation::IsPlaying>("IsPlaying")
      .Doc("(name: string) -> boolean", "whether the named state is playing (false when there is none)")
      .Method<&Animation::Sample>("Sample")
      .Doc("()", "applies the enabled states at their current times now, without waiting for the frame")
      .Method("AddClip", [](Animation& a, std::shared_ptr<AnimationClip> clip,
                            std::optional<std::string> name) { a.AddClip(std::move(clip), name.value_or("")); })
      .Doc("(clip: AnimationClip, name: string?)",
           "adds a stopped state named name (the clip's name without one), replacing a state of that name")
      .Method<&Animation::RemoveClip>("RemoveClip")
      .Doc("(name: string)", "removes the named state; states the scripts still hold are then dead")
      .Method<&Animation::GetClipCount>("GetClipCount")
      .Doc("() -> integer", "the number of states")
      .Method("GetState", [](const Animation& a, const std::string& name) { return a.GetState(name); })
      .Doc("(name: string) -> AnimationState?", "the named state, or nil (the same as LuaUtils.GetAnimatorState)")
      .Property("states", [](const Animation& a) { return a.states(); })
      .Doc(": table", "every state, in the order they were added");
}

}  // namespace shell::luaapi
