#include "lua/modules/ScriptLibraries.h"

#include <lua.hpp>

#include <exception>
#include <new>
#include <utility>

#include "lua/modules/ModuleInternals.h"

extern "C" int luaopen_lpeg(lua_State* L);

namespace lua {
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

// package.searchers[2]: asks the host for the module's source. Lua is built as
// C++ here, so lua_error unwinds this frame and its strings are destroyed.
int HostSearcher(lua_State* L) {
  std::string name = luaL_checkstring(L, 1);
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
    lua_pushlstring(L, error.data(), error.size());
    return lua_error(L);
  }
  if (!found) {
    lua_pushfstring(L, "no module '%s' in the host's scripts", name.c_str());
    return 1;
  }
  std::string chunkName = "@" + name;
  if (luaL_loadbufferx(L, bytes.data(), bytes.size(), chunkName.c_str(), nullptr) != LUA_OK) {
    lua_pushfstring(L, "error loading module '%s':\n\t%s", name.c_str(), lua_tostring(L, -1));
    return lua_error(L);
  }
  lua_pushstring(L, chunkName.c_str());  // second argument of the loader, as the file searchers do
  return 2;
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

  // debug.debug reads commands from standard input.
  lua_getglobal(L, LUA_DBLIBNAME);
  RemoveField(L, -1, "debug");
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
      {"protobuf", detail::OpenProtobufLua},
  };
  for (const luaL_Reg& module : kModules) {
    lua_pushcfunction(L, module.func);
    lua_setfield(L, -2, module.name);
  }
  lua_pop(L, 1);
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
}  // namespace lua
