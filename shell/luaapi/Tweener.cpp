#include "shell/luaapi/Surface.h"
#include "shell/luaapi/TweenTypes.h"

namespace shell::luaapi {

void BindTweener(const lua::bind::Namespace& ns) {
  using engine::Tweener;
  ns.Class<Tweener>("Tweener")
      .Method("IsActive", &Tweener::IsActive)
      .Method("IsPlaying", &Tweener::IsPlaying)
      .Property("elapsed", &Tweener::Elapsed)
      .Property("duration", &Tweener::Duration);
}

}  // namespace shell::luaapi
