#pragma once
// What a script state gets: the standard libraries without disk, process or
// native-module access, the built-in C modules, and the host's hooks through
// which those modules (and `require`) reach files.
#include <functional>
#include <string>
#include <string_view>

struct lua_State;

namespace lua::modules {

// Opens base, coroutine, table, string, math, utf8, os (time, clock, date
// only), debug (without the interactive debug.debug) and package. Removed:
// io, dofile, loadfile, package.loadlib and package.searchpath; package.path
// and package.cpath are empty; package.searchers holds the preload searcher
// and the host searcher (see SetModuleSource), nothing that reads files.
void OpenScriptLibraries(lua_State* L);

// Puts the built-in modules into package.preload, in this order: "rapidjson",
// "lpeg", "protobuf.c" and "protobuf" (the Lua companion of "protobuf.c").
void RegisterBuiltinModules(lua_State* L);

// Host hooks, one of each per state; setting one replaces the earlier one and
// an empty function removes it. A hook fails by throwing a std::exception
// whose what() becomes the script's error text. Hooks run on the thread that
// runs the script.

// Returns the bytes of a named file: rapidjson.load and protobuf.register_file.
using FileReader = std::function<std::string(const std::string& name)>;
// Stores bytes under a name, or throws to refuse: rapidjson.dump.
using FileWriter = std::function<void(const std::string& name, std::string_view bytes)>;
// Fills `bytes` with the source of module `name` and returns true, or returns
// false when the host has no such module (require then tries nothing else and
// reports it). Throwing makes require fail with exactly that message.
using ModuleSource = std::function<bool(const std::string& name, std::string& bytes)>;

void SetFileReader(lua_State* L, FileReader reader);
void SetFileWriter(lua_State* L, FileWriter writer);
void SetModuleSource(lua_State* L, ModuleSource source);

}  // namespace lua::modules
