#include "shell/luautil/LuaUtils.h"

#include "shell/luaapi/PhysicsTypes.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindLuaUtils(const lua::bind::Namespace& ns) {
  using luautil::LuaUtils;
  ns.Class<LuaUtils>("LuaUtils")
      .Static("LeftOperation", [](std::vector<std::int32_t> layers) { return LuaUtils::LeftOperation(layers); })
      .Static("RLeftOperation", [](std::vector<std::int32_t> layers) { return LuaUtils::RLeftOperation(layers); })
      .Static<&LuaUtils::NavMeshSamplePosition>("NavMeshSamplePosition")
      .Static<&LuaUtils::NavMeshSampleLongPosition>("NavMeshSampleLongPosition")
      .Static<&LuaUtils::NavMeshRaycast>("NavMeshRaycast")
      .Static("RaycastHitRay", [](const engine::Ray& ray, float distance,
                                  int layerMask) { return LuaUtils::RaycastHitRay(ray, distance, layerMask); })
      .Static("RaycastHitRay",
              [](engine::Vector3 start, engine::Vector3 direction, int layerMask, float distance) {
                return LuaUtils::RaycastHitRay(start, direction, layerMask, distance);
              })
      .Static("AddNotificationMessage", &LuaUtils::AddNotificationMessage)
      .Static("GetAndroidExternalStoragePath", &LuaUtils::GetAndroidExternalStoragePath);
}

}  // namespace shell::luaapi
