#include "shell/diagnostics/FPS.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindFPS(const lua::bind::Namespace& ns) {
  ns.Class<FPS, engine::Behaviour>("FPS")
      .Static("Log", &FPS::Log)
      .Method("AddContent", &FPS::AddContent)
      .Property("Fps", &FPS::Fps)
      .StaticField("IsScreenLog", &FPS::IsScreenLog);
}

}  // namespace shell::luaapi
