/*
 * Gives scripts three log functions that share one template and differ only in the log type.
 */
#include "lua/engine/Engine.h"

#include "engine/core/Log.h"

namespace lua::engine {
namespace {
// Holds nothing; it gives the class builder a C++ type to register.
struct DebugClass {};

// Any value prints (as tostring would); the Lua stack goes with the line.
template <::engine::LogType kType>
int Write(lua_State* L) {
  std::size_t n = 0;
  const char* text = luaL_tolstring(L, 1, &n);
  // Copying by length keeps any zero bytes inside the text.
  std::string message(text, n);
  // Level 1 leaves out this C function, so the trace begins at its caller.
  luaL_traceback(L, L, nullptr, 1);
  std::string stack = lua_tostring(L, -1);
  ::engine::Log::Write(kType, std::move(message), std::move(stack));
  return 0;
}
}  // namespace

void BindDebug(const lua::bind::Namespace& ns) {
  ns.Class<DebugClass>("Debug")
      .Doc("The engine log: lines reach the log handlers (and stderr) with the Lua stack")
      .Static("Log", &Write<::engine::LogType::Log>)
      .Doc("(message: any)", "logs an information line")
      .Static("LogWarning", &Write<::engine::LogType::Warning>)
      .Doc("(message: any)", "logs a warning")
      .Static("LogError", &Write<::engine::LogType::Error>)
      .Doc("(message: any)", "logs an error (it is reported like any other error of the log)");
}

}  // namespace lua::engine
