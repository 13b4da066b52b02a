#include "shell/luautil/LuaUtils.h"

#include "shell/luautil/Images.h"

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
      .Static("LoadWWWImage", [](std::span<const std::uint8_t> bytes) { return luautil::LoadWWWImage(bytes); })
      .Static("LoadImage", [](std::span<const std::uint8_t> bytes, int iW,
                              int iH) { return luautil::LoadImage(bytes, iW, iH); })
      .Static("GetPngByte",
              [](const std::shared_ptr<engine::assets::Texture>& img) {
                if (!img) throw std::invalid_argument("GetPngByte: no texture");
                auto png = luautil::GetPngByte(*img);
                return std::string(png.begin(), png.end());
              })
      .Static("AddNotificationMessage", &LuaUtils::AddNotificationMessage)
      .Static("GetAndroidExternalStoragePath", &LuaUtils::GetAndroidExternalStoragePath);
}

}  // namespace shell::luaapi
