#include "shell/physics/TableComponents.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTableTrigger(const lua::bind::Namespace& ns) {
  ns.Class<TableTrigger, engine::Behaviour>("TableTrigger")
      .Method<&TableTrigger::Rect>("Rect")
      .Method<&TableTrigger::Destroy>("Destroy")
      .Property("EnterEvent", &TableTrigger::EnterEvent)
      .Property("ExitEvent", &TableTrigger::ExitEvent)
      .Property("Radius", nullptr, &TableTrigger::set_Radius);
}

}  // namespace shell::luaapi
