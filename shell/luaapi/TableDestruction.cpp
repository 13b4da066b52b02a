#include "shell/physics/TableComponents.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTableDestruction(const lua::bind::Namespace& ns) {
  ns.Class<TableDestruction, engine::Behaviour>("TableDestruction")
      .Method<&TableDestruction::Radius>("Radius")
      .Method<&TableDestruction::Rect>("Rect")
      .Method<&TableDestruction::Sector>("Sector")
      .Method<&TableDestruction::Destroy>("Destroy");
}

}  // namespace shell::luaapi
