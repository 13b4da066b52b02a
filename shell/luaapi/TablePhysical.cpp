#include "shell/physics/TableComponents.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTablePhysical(const lua::bind::Namespace& ns) {
  ns.Class<TablePhysical, engine::Component>("TablePhysical")
      .Property("Tag", &TablePhysical::Tag)
      .Property(
          "Table",
          [](const TablePhysical& t) {
            const auto* table = std::any_cast<lua::bind::LuaTable>(&t.Table);
            return table ? *table : lua::bind::LuaTable{};
          },
          [](TablePhysical& t, lua::bind::LuaTable table) { t.Table = std::move(table); });
}

}  // namespace shell::luaapi
