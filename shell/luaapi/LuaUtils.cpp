#include "shell/luautil/LuaUtils.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindLuaUtils(const lua::bind::Namespace& ns) {
  using luautil::LuaUtils;
  ns.Class<LuaUtils>("LuaUtils")
      .Static("LeftOperation", [](std::vector<std::int32_t> layers) { return LuaUtils::LeftOperation(layers); })
      .Static("RLeftOperation", [](std::vector<std::int32_t> layers) { return LuaUtils::RLeftOperation(layers); })
      .Static("AddNotificationMessage", &LuaUtils::AddNotificationMessage)
      .Static("GetAndroidExternalStoragePath", &LuaUtils::GetAndroidExternalStoragePath);
}

}  // namespace shell::luaapi
