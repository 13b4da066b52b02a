/*
 * Gives scripts the Lua leak checker as static functions that share one held snapshot. A session
 * runs from StartMemoryLeakCheck through repeated calls of MemoryLeakCheck to EndMemoryLeakCheck.
 * Since each check holds its new snapshot, growth is counted from the previous check and not from
 * the start; a LuaMemory call in between moves that baseline too.
 */
#include "shell/diagnostics/LuaMemoryLeakCheckerUtils.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The environment checked is the one the calling script runs in: the host's.
void BindLuaMemoryLeakCheckerUtils(const lua::bind::Namespace& ns) {
  using U = LuaMemoryLeakCheckerUtils;
  // The lua_State parameter is the calling state and not a script argument, hence the empty
  // signatures. Context::From turns it into the context the checker works on; MemoryLeakReport
  // needs none, because it only logs the snapshot already held.
  ns.Class<U>("LuaMemoryLeakCheckerUtils")
      .Doc(
          "The Lua leak checker for developers: a first snapshot of the scripts' Lua environment, then checks "
          "against it; findings go to the error log; while no snapshot is held the checks and reports do nothing")
      .Static("StartMemoryLeakCheck", [](lua_State* L) { U::StartMemoryLeakCheck(lua::bind::Context::From(L)); })
      .Doc("()", "takes the first snapshot and holds it (replaces one already held)")
      .Static("MemoryLeakCheck", [](lua_State* L) { U::MemoryLeakCheck(lua::bind::Context::From(L)); })
      .Doc("()",
           "takes a new snapshot against the held one and holds it; logs \"LuaMemoryLeakCheck: N potential "
           "leaks\" and then one line per growth (\"_G.cache: 3→8 (+5)\") as errors")
      .Static("LuaMemory", [](lua_State* L) { U::LuaMemory(lua::bind::Context::From(L)); })
      .Doc("()",
           "not a query: takes a new snapshot (the next check compares against it) and logs \"lua内存：\" and "
           "the heap size in KB with two decimals as an error")
      .Static("MemoryLeakReport", [] { U::MemoryLeakReport(); })
      .Doc("()",
           "logs the held snapshot's totals and its 10 largest growths (of a first snapshot: largest tables) "
           "as an error")
      .Static("EndMemoryLeakCheck", [](lua_State* L) { U::EndMemoryLeakCheck(lua::bind::Context::From(L)); })
      .Doc("()", "forgets the snapshot and sets the global shutdown_fast_leak to true");
}

}  // namespace shell::luaapi
