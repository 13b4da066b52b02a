/*
 * Exposes a component that carries a string label and a script table, the table being kept
 * type-erased in a std::any and unwrapped again on each read.
 */
#include "shell/physics/TableComponents.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTablePhysical(const lua::bind::Namespace& ns) {
  ns.Class<TablePhysical, engine::Component>("TablePhysical")
      .Doc(
          "Tags a scene object with a script table, so a TableTrigger can tell the scripts which of their objects "
          "it touched; no behaviour of its own")
      .Property("Tag", &TablePhysical::Tag)
      .Doc(": string", "the scripts' label (default \"\")")
      .Property(
          "Table",
          [](const TablePhysical& t) {
            // The pointer form of any_cast gives null instead of throwing when Table is empty or
            // holds another type, so a read before the first write returns a default-constructed
            // LuaTable.
            const auto* table = std::any_cast<lua::bind::LuaTable>(&t.Table);
            return table ? *table : lua::bind::LuaTable{};
          },
          [](TablePhysical& t, lua::bind::LuaTable table) { t.Table = std::move(table); })
      .Doc(": table?", "the scripts' object for it (nil until set); kept until the component goes");
}

}  // namespace shell::luaapi
