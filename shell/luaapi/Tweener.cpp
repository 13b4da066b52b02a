/*
 * Exposes the tween handle with four read-only queries, so a script can follow a tween through it
 * but not alter it.
 */
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/TweenTypes.h"

namespace shell::luaapi {

void BindTweener(const lua::bind::Namespace& ns) {
  using engine::Tweener;
  // The class names no base, unlike the component bindings, because the handle is a value. A
  // script may therefore keep it past the tween's end: IsActive then gives false and both times
  // read 0.
  ns.Class<Tweener>("Tweener")
      .Doc(
          "A handle to a running tween (from LuaUIUtils or ExtensionMethod.DOAlpha), copied by value; once the tween "
          "has completed or was killed every use of it does nothing")
      .Method("IsActive", &Tweener::IsActive)
      .Doc("() -> boolean", "true until the tween completes, is killed or its target is destroyed (also while delayed)")
      .Method("IsPlaying", &Tweener::IsPlaying)
      .Doc("() -> boolean", "active and past its delay")
      .Property("elapsed", &Tweener::Elapsed)
      .Doc(": number", "seconds of tween time run so far (0 while delayed or once ended)")
      .Property("duration", &Tweener::Duration)
      .Doc(": number", "the length in seconds, delay not included (0 once ended)");
}

}  // namespace shell::luaapi
