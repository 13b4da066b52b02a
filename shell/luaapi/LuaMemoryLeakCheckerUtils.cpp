#include "shell/diagnostics/LuaMemoryLeakCheckerUtils.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The environment checked is the one the calling script runs in: the host's.
void BindLuaMemoryLeakCheckerUtils(const lua::bind::Namespace& ns) {
  using U = LuaMemoryLeakCheckerUtils;
  ns.Class<U>("LuaMemoryLeakCheckerUtils")
      .Static("StartMemoryLeakCheck", [](lua_State* L) { U::StartMemoryLeakCheck(lua::bind::Context::From(L)); })
      .Static("MemoryLeakCheck", [](lua_State* L) { U::MemoryLeakCheck(lua::bind::Context::From(L)); })
      .Static("LuaMemory", [](lua_State* L) { U::LuaMemory(lua::bind::Context::From(L)); })
      .Static("MemoryLeakReport", [] { U::MemoryLeakReport(); })
      .Static("EndMemoryLeakCheck", [](lua_State* L) { U::EndMemoryLeakCheck(lua::bind::Context::From(L)); });
}

}  // namespace shell::luaapi
