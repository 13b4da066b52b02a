#pragma once
// The scripts' handle on the Lua leak checker: a first snapshot of the host's
// Lua environment, then checks against it, each keeping the newer snapshot.
// Findings go to the engine's error log (a developer tool: they are meant to
// be seen). Nothing happens while no snapshot is held.
#include "shell/diagnostics/LuaHeapSnapshot.h"

#include <memory>

namespace shell {

class LuaMemoryLeakCheckerUtils {
 public:
  // The held snapshot; null when not checking.
  static std::unique_ptr<LuaHeapSnapshot> data;

  static void StartMemoryLeakCheck(lua::bind::Context& env);
  // Logs "LuaMemoryLeakCheck: N potential leaks", then one line per leak.
  static void MemoryLeakCheck(lua::bind::Context& env);
  // Logs "lua内存：" + the heap size in KB with two decimals.
  static void LuaMemory(lua::bind::Context& env);
  // Logs the held snapshot's report, at most 10 entries.
  static void MemoryLeakReport();
  // Forgets the snapshot and sets the global "shutdown_fast_leak" to true.
  static void EndMemoryLeakCheck(lua::bind::Context& env);
};

}  // namespace shell
