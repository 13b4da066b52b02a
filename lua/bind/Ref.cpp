/*
 * Keeps Lua values reachable from C++ by parking them in the Lua registry and reading them back
 * through a shared slot. FromTop is where a slot is made, so the constructors, Create and Lookup
 * all end there. An empty reference has no slot, while a closed environment leaves the slot but
 * takes its state away, and the two cases are reported differently.
 */
#include "lua/bind/Ref.h"

namespace lua::bind {

LuaRef::LuaRef(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return;
  // FromTop pops what it stores, so it gets a copy and the caller's stack keeps its height.
  lua_pushvalue(L, idx);
  *this = FromTop(L);
}

LuaRef LuaRef::FromTop(lua_State* L) {
  LuaRef r;
  // Nil never takes a registry entry: emptiness is a null slot, which is what valid() tests.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return r;
  }
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  r.slot_ = std::make_shared<RefSlot>(&Context::From(L), ref);
  return r;
}

void LuaRef::Push(lua_State* L) const {
  if (!slot_) {
    lua_pushnil(L);
    return;
  }
  if (slot_->state() == nullptr) throw std::runtime_error("the Lua environment of this reference was closed");
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref());
}

// Unlike Push, this doesn't throw for a closed environment but answers LUA_TNIL.
int LuaRef::type() const {
  lua_State* L = state();
  if (L == nullptr) return LUA_TNIL;
  int t = lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref());
  lua_pop(L, 1);
  return t;
}

bool LuaRef::operator==(const LuaRef& o) const {
  if (slot_ == o.slot_) return true;
  lua_State* L = state();
  if (L == nullptr || o.state() != L) return !valid() && !o.valid();
  // Two references made separately from one value hold different registry keys, so the values
  // themselves are compared.
  StackRestore restore(L);
  Push(L);
  o.Push(L);
  return lua_rawequal(L, -1, -2) != 0;
}

void LuaRef::ThrowNoState() const {
  if (!slot_) throw std::runtime_error("call of an empty Lua reference");
  throw std::runtime_error("the Lua environment of this reference was closed");
}

LuaFunction::LuaFunction(lua_State* L, int idx) : LuaRef(L, idx) {}

LuaTable::LuaTable(lua_State* L, int idx) : LuaRef(L, idx) {}

LuaTable LuaTable::Create(lua_State* L) {
  lua_newtable(L);
  return LuaTable(FromTop(L));
}

LuaRef LuaTable::Lookup(std::string_view key) const {
  lua_State* L = RequireState();
  StackRestore restore(L);
  // A metamethod may raise: look up inside a protected call.
  lua_pushcfunction(L, [](lua_State* S) -> int {
    lua_gettable(S, 1);
    return 1;
  });
  // Table and key become arguments 1 and 2 of the function pushed above, matching the index it
  // reads.
  Push(L);
  lua_pushlstring(L, key.data(), key.size());
  Context::From(L).Call(2, 1);
  return FromTop(L);
}

LuaFunction LuaTable::Function(std::string_view key) const {
  LuaRef r = Lookup(key);
  // A missing key passes as an empty function, which throws only when called.
  if (r.valid() && r.type() != LUA_TFUNCTION) throw std::runtime_error("'" + std::string(key) + "' is not a function");
  return LuaFunction(std::move(r));
}

void LogDelegateError(const LuaError& e) {
  ::engine::Log::Write(::engine::LogType::Exception, e.what(), e.traceback());
}

}  // namespace lua::bind
