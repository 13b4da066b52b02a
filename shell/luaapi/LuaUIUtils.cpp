#include "shell/ui/LuaUIUtils.h"

#include "engine/core/Transform.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/TweenTypes.h"

namespace shell::luaapi {
using shell::LuaUIUtils;

void BindLuaUIUtils(const lua::bind::Namespace& ns) {
  using engine::Transform;
  using engine::Vector2;
  using engine::Vector3;
  using U = LuaUIUtils;
  auto flat = [](Vector2 v) { return Vector3{v.x, v.y, 0}; };
  ns.Class<U>("LuaUIUtils")
      .Static("DoMove", &U::DoMove)
      .Static("DoMove2", &U::DoMove2)
      .Static("DoMoveX", &U::DoMoveX)
      .Static("DoMoveY", &U::DoMoveY)
      .Static("DoMoveZ", &U::DoMoveZ)
      .Static("DoLocalMove", &U::DoLocalMove)
      .Static("DoLocalMove",
              [flat](Transform& t, Vector2 v, float d) { return U::DoLocalMove(t, flat(v), d); })
      .Static("DoLocalMoveX", &U::DoLocalMoveX)
      .Static("DoLocalMoveY", &U::DoLocalMoveY)
      .Static("DoLocalMoveZ", &U::DoLocalMoveZ)
      .Static("DoScale", &U::DoScale)
      .Static("DoScale", [flat](Transform& t, Vector2 v, float d) { return U::DoScale(t, flat(v), d); })
      .Static("DoScaleX", &U::DoScaleX)
      .Static("DoScaleY", &U::DoScaleY)
      .Static("DoScaleZ", &U::DoScaleZ)
      .Static("DoRotate", &U::DoRotate)
      .Static("DoRotate", [flat](Transform& t, Vector2 v, float d) { return U::DoRotate(t, flat(v), d); })
      .Static("DoLocalRotate", &U::DoLocalRotate)
      .Static("DoLocalRotate",
              [flat](Transform& t, Vector2 v, float d) { return U::DoLocalRotate(t, flat(v), d); })
      .Static("DoFloat", &U::DoFloat)
      .Static("SetEase", &U::SetEase)
      .Static("SetDelay", &U::SetDelay)
      .Static("SetRelative", &U::SetRelative)
      .Static("OnStart", &U::OnStart)
      .Static("OnUpdate", &U::OnUpdate)
      .Static("OnComplete", &U::OnComplete)
      .Static("Kill", &U::Kill);
}

}  // namespace shell::luaapi
