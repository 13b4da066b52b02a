/*
 * Holds one snapshot as the baseline, and passes it to the next check before replacing it.
 * LuaMemory and MemoryLeakReport need StartMemoryLeakCheck first, as does MemoryLeakCheck. Ending
 * the check also flags it to Lua.
 */
#include "shell/diagnostics/LuaMemoryLeakCheckerUtils.h"

#include "engine/core/Log.h"

#include <cstdio>

namespace shell {

std::unique_ptr<LuaHeapSnapshot> LuaMemoryLeakCheckerUtils::data;

void LuaMemoryLeakCheckerUtils::StartMemoryLeakCheck(lua::bind::Context& env) {
  data = std::make_unique<LuaHeapSnapshot>(LuaHeapSnapshot::Take(env));
}

void LuaMemoryLeakCheckerUtils::MemoryLeakCheck(lua::bind::Context& env) {
  if (!data) return;
  // The old snapshot is read during Take and freed only by the assignment after it, so each check
  // reports growth since the previous one.
  data = std::make_unique<LuaHeapSnapshot>(LuaHeapSnapshot::Take(env, data.get()));
  engine::Log::Error("LuaMemoryLeakCheck: " + std::to_string(data->PotentialLeaks()) + " potential leaks");
  if (std::string text = data->Text(); !text.empty()) engine::Log::Error(text);
}

void LuaMemoryLeakCheckerUtils::LuaMemory(lua::bind::Context& env) {
  if (!data) return;
  // Also replaces the baseline, without comparing: the next check counts from here, and a report
  // until then lists the largest tables.
  data = std::make_unique<LuaHeapSnapshot>(LuaHeapSnapshot::Take(env));
  char kb[32];
  std::snprintf(kb, sizeof kb, "%.2f", data->MemoryKB());
  engine::Log::Error(std::string("lua内存：") + kb);
}

void LuaMemoryLeakCheckerUtils::MemoryLeakReport() {
  if (!data) return;
  engine::Log::Error(data->Report(10));
}

void LuaMemoryLeakCheckerUtils::EndMemoryLeakCheck(lua::bind::Context& env) {
  // Unlike the other steps, this one sets the global even when no snapshot is held.
  data.reset();
  lua_State* L = env.L();
  lua_pushglobaltable(L);
  lua_pushliteral(L, "shutdown_fast_leak");
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);  // raw: the globals may be guarded by a metatable
  lua_pop(L, 1);
}

}  // namespace shell
