#include "lua/modules/ScriptLibraries.h"

#include <lua.hpp>

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "lua/modules/ModuleInternals.h"

extern "C" int luaopen_lpeg(lua_State* L);

namespace lua::modules {
namespace {

// Registry keys: the addresses are unique, the values unused.
char readerKey;
char writerKey;
char sourceKey;

// A std::function kept in a full userdata owned by the registry, so the state
// destroys it on close.
template <typename Fn>
struct HookBox {
  Fn fn;
};

template <typename Fn>
int DestroyHook(lua_State* L) {
  auto* box = static_cast<HookBox<Fn>*>(lua_touserdata(L, 1));
  box->~HookBox<Fn>();
  return 0;
}

template <typename Fn>
void SetHook(lua_State* L, const char* key, Fn fn) {
  if (!fn) {
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
    return;
  }
  void* mem = lua_newuserdatauv(L, sizeof(HookBox<Fn>), 0);
  new (mem) HookBox<Fn>{std::move(fn)};
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &DestroyHook<Fn>);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

template <typename Fn>
Fn* GetHook(lua_State* L, const char* key) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, key);
  auto* box = static_cast<HookBox<Fn>*>(lua_touserdata(L, -1));
  lua_pop(L, 1);  // the registry keeps it alive
  return box ? &box->fn : nullptr;
}

// Modules of ours that the game's scripts may replace: found after the host's.
lua_CFunction EmbeddedModule(const std::string& name) {
  if (name == "protobuf") return detail::OpenProtobufLua;
  return nullptr;
}

// The last searcher: the embedded modules.
int EmbeddedSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_CFunction open = EmbeddedModule(name);
  if (!open) {
    lua_pushfstring(L, "no embedded module '%s'", name);
    return 1;
  }
  lua_pushcfunction(L, open);
  lua_pushliteral(L, ":embedded:");
  return 2;
}

// package.searchers[2]: asks the host for the module's source. Lua is built as
// C++ here, so lua_error unwinds this frame and its strings are destroyed.
int HostSearcher(lua_State* L) {
  size_t length = 0;
  const char* raw = luaL_checklstring(L, 1, &length);
  std::string name(raw, length);
  if (name.find('\0') != std::string::npos) return luaL_error(L, "module name holds a NUL byte");
  ModuleSource* source = GetHook<ModuleSource>(L, &sourceKey);
  if (!source) {
    lua_pushfstring(L, "no host module source for '%s'", name.c_str());
    return 1;
  }
  std::string bytes, error;
  bool found = false;
  try {
    found = (*source)(name, bytes);
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "module source failed for '" + name + "'";
  }
  if (!error.empty()) {
    // The game's scripts may bring their own copy of an embedded module; when
    // they do not, the host's failure only means "not here".
    if (EmbeddedModule(name)) {
      lua_pushfstring(L, "no module '%s' in the host's scripts (%s)", name.c_str(), error.c_str());
      return 1;
    }
    lua_pushlstring(L, error.data(), error.size());
    return lua_error(L);
  }
  if (!found) {
    lua_pushfstring(L, "no module '%s' in the host's scripts", name.c_str());
    return 1;
  }
  std::string chunkName = "@" + name;
  // Text only: Lua does not check bytecode, and scripts come from a server.
  if (luaL_loadbufferx(L, bytes.data(), bytes.size(), chunkName.c_str(), "t") != LUA_OK) {
    lua_pushfstring(L, "error loading module '%s':\n\t%s", name.c_str(), lua_tostring(L, -1));
    return lua_error(L);
  }
  lua_pushstring(L, chunkName.c_str());  // second argument of the loader, as the file searchers do
  return 2;
}

// `load` with the mode forced to text, whatever the script asks for.
int TextOnlyLoad(lua_State* L) {
  int n = lua_gettop(L);
  if (n < 3) lua_settop(L, 3);  // chunk, name, mode; an absent env stays absent
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// `require` refusing names with a NUL byte: the loaded table and the
// searchers see names as C strings, so "Launch\0x" would be taken for
// "Launch" while package.loaded never holds the whole name.
int CheckedRequire(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  if (std::memchr(name, '\0', length)) return luaL_error(L, "module '%s' refused: its name holds a NUL byte", name);
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Both change values the binding keeps for itself when aimed at a C
// function: its upvalues and its stack slots.
int LuaOnlySetUpvalue(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  if (lua_iscfunction(L, 1)) return luaL_error(L, "debug.setupvalue: not allowed on a C function");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// debug.setlocal as the standard one, on Lua frames only.
int LuaOnlySetLocal(lua_State* L) {
  int arg = 0;
  lua_State* co = L;
  if (lua_isthread(L, 1)) {
    co = lua_tothread(L, 1);
    arg = 1;
  }
  int level = static_cast<int>(luaL_checkinteger(L, arg + 1));
  int n = static_cast<int>(luaL_checkinteger(L, arg + 2));
  lua_Debug ar;
  if (!lua_getstack(co, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
  lua_getinfo(co, "S", &ar);
  if (ar.what[0] == 'C') return luaL_error(L, "debug.setlocal: not allowed on a C function");
  luaL_checkany(L, arg + 3);
  lua_settop(L, arg + 3);
  if (co != L && !lua_checkstack(co, 1)) return luaL_error(L, "stack overflow");
  lua_xmove(L, co, 1);
  const char* name = lua_setlocal(co, &ar, n);
  if (!name) lua_pop(co, 1);
  lua_pushstring(L, name);
  return 1;
}

// Replaces table[name] by a closure over its old value.
void Wrap(lua_State* L, int table, const char* name, lua_CFunction fn) {
  table = lua_absindex(L, table);
  lua_getfield(L, table, name);
  lua_pushcclosure(L, fn, 1);
  lua_setfield(L, table, name);
}

void RemoveField(lua_State* L, int table, const char* name) {
  table = lua_absindex(L, table);
  lua_pushnil(L);
  lua_setfield(L, table, name);
}

}  // namespace

void OpenScriptLibraries(lua_State* L) {
  static const luaL_Reg kLibraries[] = {
      {LUA_GNAME, luaopen_base},       {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
      {LUA_TABLIBNAME, luaopen_table}, {LUA_OSLIBNAME, luaopen_os},        {LUA_STRLIBNAME, luaopen_string},
      {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8},    {LUA_DBLIBNAME, luaopen_debug},
  };
  for (const luaL_Reg& lib : kLibraries) {
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }

  lua_pushglobaltable(L);
  RemoveField(L, -1, "dofile");
  RemoveField(L, -1, "loadfile");
  Wrap(L, -1, "load", TextOnlyLoad);
  Wrap(L, -1, "require", CheckedRequire);
  lua_pop(L, 1);

  // os keeps only what reads the clock; everything else touches the process or disk.
  lua_getglobal(L, LUA_OSLIBNAME);
  lua_createtable(L, 0, 3);
  for (const char* keep : {"time", "clock", "date"}) {
    lua_getfield(L, -2, keep);
    lua_setfield(L, -2, keep);
  }
  lua_pushvalue(L, -1);
  lua_setglobal(L, LUA_OSLIBNAME);
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, LUA_OSLIBNAME);
  lua_pop(L, 3);

  // debug.debug reads commands from standard input. The rest removed here
  // would let a script swap the metatable or uservalue of a bound object,
  // reach the registry (the binding's references, the host's hooks) or
  // rewire a C function's upvalues: the binding trusts all of those.
  lua_getglobal(L, LUA_DBLIBNAME);
  for (const char* name : {"debug", "setmetatable", "getregistry", "setuservalue", "getuservalue", "upvaluejoin"})
    RemoveField(L, -1, name);
  Wrap(L, -1, "setupvalue", LuaOnlySetUpvalue);
  lua_pushcfunction(L, LuaOnlySetLocal);
  lua_setfield(L, -2, "setlocal");
  lua_pop(L, 1);

  lua_getglobal(L, LUA_LOADLIBNAME);
  int package = lua_gettop(L);
  RemoveField(L, package, "loadlib");
  RemoveField(L, package, "searchpath");
  lua_pushliteral(L, "");
  lua_setfield(L, package, "path");
  lua_pushliteral(L, "");
  lua_setfield(L, package, "cpath");
  lua_getfield(L, package, "searchers");
  lua_rawgeti(L, -1, 1);  // the preload searcher
  lua_createtable(L, 2, 0);
  lua_insert(L, -2);
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, detail::Guarded<HostSearcher>);
  lua_rawseti(L, -2, 2);
  lua_setfield(L, package, "searchers");
  lua_pop(L, 2);
  // No io library is opened at all; make sure nothing registered it before us.
  lua_pushnil(L);
  lua_setglobal(L, LUA_IOLIBNAME);
}

void RegisterBuiltinModules(lua_State* L) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  static const luaL_Reg kModules[] = {
      {"rapidjson", detail::OpenRapidJson},
      {"lpeg", luaopen_lpeg},
      {"protobuf.c", detail::OpenProtobufC},
  };
  for (const luaL_Reg& module : kModules) {
    lua_pushcfunction(L, module.func);
    lua_setfield(L, -2, module.name);
  }
  lua_pop(L, 1);
  // The Lua companion "protobuf" comes last, so a copy in the game's scripts wins.
  lua_getglobal(L, LUA_LOADLIBNAME);
  lua_getfield(L, -1, "searchers");
  lua_pushcfunction(L, EmbeddedSearcher);
  lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
  lua_pop(L, 2);
}

void SetFileReader(lua_State* L, FileReader reader) { SetHook(L, &readerKey, std::move(reader)); }
void SetFileWriter(lua_State* L, FileWriter writer) { SetHook(L, &writerKey, std::move(writer)); }
void SetModuleSource(lua_State* L, ModuleSource source) { SetHook(L, &sourceKey, std::move(source)); }

namespace detail {

bool ReadThroughHost(lua_State* L, const std::string& name, std::string& bytes, std::string& error) {
  FileReader* reader = GetHook<FileReader>(L, &readerKey);
  if (!reader) {
    error = "no file reader installed (cannot read '" + name + "')";
    return false;
  }
  try {
    bytes = (*reader)(name);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "cannot read '" + name + "'";
    return false;
  }
}

bool WriteThroughHost(lua_State* L, const std::string& name, std::string_view bytes, std::string& error) {
  FileWriter* writer = GetHook<FileWriter>(L, &writerKey);
  if (!writer) {
    error = "no file writer installed (cannot write '" + name + "')";
    return false;
  }
  try {
    (*writer)(name, bytes);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "cannot write '" + name + "'";
    return false;
  }
}

}  // namespace detail
}  // namespace lua::modules
