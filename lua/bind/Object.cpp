/*
 * Checks, unwraps and caches the userdata through which Lua holds bound C++ objects, and words the
 * errors for values that do not fit. Conversion goes from a metatable's address to its registered
 * class, then through that class's callbacks to a C++ pointer. One registry table maps object keys
 * to userdata; a push looks there first and stores the new userdata after a miss. The raising
 * helpers leave by a C++ throw, so code after a call to them runs only when the check passed.
 */
#include "lua/bind/Object.h"

#include "lua/bind/Stack.h"

namespace lua::bind {

const char* WhereOf(lua_State* L, const ArgInfo& arg) {
  return arg.where != nullptr ? arg.where : Context::From(L).RunningBindingName(L);
}

// The metatable is popped before its address is used. That is fine because the address serves as a
// lookup key and is not dereferenced here. lua_getmetatable pushes nothing when it fails, so the
// early return leaves the stack balanced.
ClassInfo* ClassAt(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  const void* mt = lua_topointer(L, -1);
  lua_pop(L, 1);
  return Context::From(L).ClassByMetatable(mt);
}

namespace {
// The class of the userdata at idx when it is `want` or derived from it.
const ClassInfo* MatchingClass(lua_State* L, int idx, const ClassInfo* want) {
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  const void* mt = lua_topointer(L, -1);
  lua_pop(L, 1);
  // An exact class match is settled by one pointer comparison; the class lookup and the IsA test
  // are paid for derived objects.
  if (mt == want->metatable) return want;
  const ClassInfo* have = Context::From(L).ClassByMetatable(mt);
  return have != nullptr && have->IsA(want) ? have : nullptr;
}
}  // namespace

void* ToObject(lua_State* L, int idx, const ClassInfo* want, bool allowNil, const ArgInfo& arg) {
  if (allowNil && lua_isnoneornil(L, idx)) return nullptr;
  const ClassInfo* have = MatchingClass(L, idx, want);
  if (have == nullptr) RaiseTypeError(L, idx, arg, want->name.c_str());
  // fromBox belongs to the object's own class, not to the wanted one, and yields null once the
  // object is gone.
  void* p = have->fromBox(lua_touserdata(L, idx));
  if (p == nullptr) RaiseError(L, "%s: the %s was destroyed", WhereOf(L, arg), have->name.c_str());
  // A base may sit at another address inside the object, so a derived pointer must go through Cast
  // and cannot be returned as it is.
  return have == want ? p : have->Cast(p, want);
}

// Liveness is not tested: a destroyed object still matches by class, so overload matching accepts
// it and ToObject then reports the destruction.
bool IsObject(lua_State* L, int idx, const ClassInfo* want, bool allowNil) {
  if (allowNil && lua_isnoneornil(L, idx)) return true;
  return MatchingClass(L, idx, want) != nullptr;
}

bool IsNull(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return true;
  ClassInfo* info = ClassAt(L, idx);
  if (info == nullptr || info->kind == ClassKind::Value) return false;
  return info->fromBox(lua_touserdata(L, idx)) == nullptr;
}

// Descends depth first into the first derived class whose castRoot accepts the object, and returns
// info itself when none does. A class without castRoot is skipped together with its subtree.
const ClassInfo* DeepestHandleClass(const ClassInfo* info, void* root) {
  for (const ClassInfo* d : info->derived)
    if (d->castRoot != nullptr && d->castRoot(root) != nullptr) return DeepestHandleClass(d, root);
  return info;
}

ClassInfo* RequireClass(lua_State* L, int, const char* cppName) {
  RaiseError(L, "C++ type %s is not registered with Lua", cppName);
}

// With the top at 3, the cache goes to 4 and the entry to 5. A hit removes slot 4 and ends at 4; a
// miss pops both and ends at 3.
bool PushCached(lua_State* L, const void* key) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, Context::From(L).identityCacheRef());
  if (lua_rawgetp(L, -1, key) == LUA_TNIL) {
    lua_pop(L, 2);
    return false;
  }
  lua_remove(L, -2);
  return true;
}

// Integer keys share the table with the pointer keys above, which Lua stores as light userdata, so
// the two kinds cannot collide.
bool PushCached(lua_State* L, lua_Integer key) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, Context::From(L).identityCacheRef());
  if (lua_rawgeti(L, -1, key) == LUA_TNIL) {
    lua_pop(L, 2);
    return false;
  }
  lua_remove(L, -2);
  return true;
}

void CacheTop(lua_State* L, const void* key) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, Context::From(L).identityCacheRef());
  // Storing consumes a value, so a copy is pushed; the original is on top again after the cache is
  // popped.
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, key);
  lua_pop(L, 1);
}

void CacheTop(lua_State* L, lua_Integer key) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, Context::From(L).identityCacheRef());
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, key);
  lua_pop(L, 1);
}

void RaiseIntegerError(lua_State* L, int idx, const ArgInfo& arg, bool outOfRange) {
  // A numeric string counts as a number here, so "3.5" is reported as having no integer
  // representation and not as a wrong type.
  if (lua_type(L, idx) == LUA_TNUMBER || (lua_type(L, idx) == LUA_TSTRING && lua_isnumber(L, idx))) {
    const char* what = outOfRange ? "number out of range" : "number has no integer representation";
    if (arg.shift < 0) RaiseError(L, "bad value for '%s' (%s)", WhereOf(L, arg), what);
    RaiseError(L, "bad argument #%d to '%s' (%s)", idx - arg.shift, WhereOf(L, arg), what);
  }
  RaiseTypeError(L, idx, arg, "integer");
}

// A negative shift means there is no argument number to show. For a method with shift 1, index 1
// gives 0 and is reported as self, while index 2 becomes argument #1.
void RaiseTypeError(lua_State* L, int idx, const ArgInfo& arg, const char* expected) {
  if (arg.shift < 0)
    RaiseError(L, "bad value for '%s' (%s expected, got %s)", WhereOf(L, arg), expected, TypeNameAt(L, idx));
  if (idx - arg.shift == 0)
    RaiseError(L, "calling '%s' on bad self (%s expected, got %s)", WhereOf(L, arg), expected, TypeNameAt(L, idx));
  RaiseArgError(L, idx, idx - arg.shift, WhereOf(L, arg), expected);
}

// The value at idx must be a string or number, since a null from lua_tostring cannot initialise
// the string_view. Names are compared exactly, in the order of info->names.
std::int64_t EnumFromName(lua_State* L, int idx, int typeId, const ArgInfo& arg) {
  EnumInfo* info = Context::From(L).FindEnum(typeId);
  if (info == nullptr) RaiseTypeError(L, idx, arg, "integer");
  std::string_view name = lua_tostring(L, idx);
  for (const auto& [value, n] : info->names)
    if (n == name) return value;
  // Raising with this string alive does not leak it: Lua copies the text into its message, and the
  // throw runs the destructor.
  std::string valid;
  for (const auto& [value, n] : info->names) valid += (valid.empty() ? "" : ", ") + n;
  if (arg.shift < 0)
    RaiseError(L, "bad value for '%s' (invalid %s '%s'; expected one of: %s)", WhereOf(L, arg), info->name.c_str(),
               lua_tostring(L, idx), valid.c_str());
  RaiseError(L, "bad argument #%d to '%s' (invalid %s '%s'; expected one of: %s)", idx - arg.shift, WhereOf(L, arg),
             info->name.c_str(), lua_tostring(L, idx), valid.c_str());
}

TypeArg Stack<TypeArg>::Get(lua_State* L, int idx, const ArgInfo& arg) {
  Context& ctx = Context::From(L);
  if (lua_type(L, idx) == LUA_TTABLE) {
    if (const ClassInfo* info = ctx.ClassByTable(lua_topointer(L, idx))) return {info, info->name};
  } else if (lua_type(L, idx) == LUA_TSTRING) {
    std::string_view name = lua_tostring(L, idx);
    // The lookup result is passed on unchecked, so a name without a class raises nothing here and
    // the caller has to test info.
    return {ctx.ClassByName(name), name};
  }
  RaiseTypeError(L, idx, arg, "type (class or type name)");
}

bool Stack<TypeArg>::Is(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) return true;
  return lua_type(L, idx) == LUA_TTABLE && Context::From(L).ClassByTable(lua_topointer(L, idx)) != nullptr;
}

void Stack<TypeArg>::Push(lua_State* L, const TypeArg& t) {
  if (t.info == nullptr) {
    lua_pushnil(L);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.info->classTableRef);
  }
}

}  // namespace lua::bind
