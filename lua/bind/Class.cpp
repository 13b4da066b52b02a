/*
 * Builds the Lua tables for bound C++ classes, enums and namespaces, and holds the metamethods
 * scripts reach through them. CreateClass makes a class's tables and keeps them as registry refs;
 * AddFunction, AddMeta and AddProperty then fill them and pass changes down to derived classes.
 * When a script runs, the index functions turn property markers into accessor calls, and
 * DispatchOverloads picks among overloads. Closures and markers hold raw addresses of ClassInfo,
 * PropertyInfo, Binding and OverloadSet objects, so these must stay put while Lua can reach them.
 * A base must exist before its derived classes.
 */
#include "lua/bind/Class.h"

#include <cstring>

namespace lua::bind {
namespace {

// Instance __index when the class has properties: upvalue 1 holds the
// members, methods as functions and properties as light userdata markers.
int InstanceIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
    if (p->get == nullptr) RaiseError(L, "%s is write-only", p->name.c_str());
    // The getter is called directly, not through Lua, so the stack is cut back to the object
    // alone. Its return value is the number of results.
    lua_settop(L, 1);
    return p->get(L, p);
  }
  return 1;  // a method, or nil for an unknown name
}

// Non-string keys are shown by type name, so a numeric key reads as "number" in the message.
const char* KeyText(lua_State* L, int idx) {
  return lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : luaL_typename(L, idx);
}

// Instance __newindex: upvalue 1 the members, upvalue 2 the class.
int InstanceNewIndex(lua_State* L) {
  auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  lua_pushvalue(L, 2);
  int t = lua_rawget(L, lua_upvalueindex(1));
  if (t == LUA_TLIGHTUSERDATA) {
    auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
    if (p->set == nullptr) RaiseError(L, "%s is read-only", p->name.c_str());
    // Drops the marker and then the key, leaving the object at 1 and the new value at 2 for the
    // setter.
    lua_settop(L, 3);
    lua_remove(L, 2);
    return p->set(L, p);
  }
  if (t == LUA_TFUNCTION) RaiseError(L, "cannot assign to method %s.%s", info->name.c_str(), KeyText(L, 2));
  RaiseError(L, "%s has no member '%s'", info->name.c_str(), KeyText(L, 2));
}

// Class table __index / __newindex: upvalue 1 the static property markers,
// upvalue 2 the class.
int StaticIndex(lua_State* L) {
  // Lua calls this only when the class table has no raw entry for the key, so static methods and
  // constants never pass through here.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
    if (p->get == nullptr) RaiseError(L, "%s is write-only", p->name.c_str());
    lua_settop(L, 2);
    return p->get(L, p);
  }
  // Reading an unknown static name yields nil, while assigning to one raises an error.
  return 1;
}

int StaticNewIndex(lua_State* L) {
  auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA) {
    auto* p = static_cast<const PropertyInfo*>(lua_touserdata(L, -1));
    if (p->set == nullptr) RaiseError(L, "%s is read-only", p->name.c_str());
    // Unlike the instance setter, this one keeps the key: class table at 1, key at 2, value at 3.
    lua_settop(L, 3);
    return p->set(L, p);
  }
  RaiseError(L, "%s has no static member '%s'", info->name.c_str(), KeyText(L, 2));
}

// The last Lua owner of a shared object is gone: its C++ side is released in
// the next Tick, never inside a finaliser. Scripts can reach __gc through
// getmetatable and call it by hand: that must neither misread another
// userdata nor release an object Lua still holds.
int SharedGc(lua_State* L) {
  const ClassInfo* info = ClassAt(L, 1);
  if (info == nullptr || info->kind != ClassKind::Shared) return 0;
  auto* box = static_cast<SharedBox*>(lua_touserdata(L, 1));
  Context& ctx = Context::From(L);
  // The collector clears the weak identity cache before it runs finalisers
  // (and lua_close finalises everything once the context is closing): a
  // userdata still cached under its key is alive, so this is a call by hand.
  if (box->key != nullptr && !ctx.queue()->closed.load(std::memory_order_acquire) && PushCached(L, box->key)) {
    const bool alive = lua_rawequal(L, -1, 1) != 0;
    lua_pop(L, 1);
    if (alive) return 0;
  }
  try {
    if (box->owner) ctx.ReleaseLater(std::move(box->owner));
  } catch (...) {
    // Out of memory for the queue: release now rather than leak.
  }
  // The box is emptied, destroyed and rebuilt in place because Lua still owns the memory. A second
  // call then finds a null key and no owner, and has nothing to release.
  box->ptr = nullptr;
  box->~SharedBox();
  new (box) SharedBox{nullptr, nullptr, nullptr};  // a resurrected userdata reads as destroyed
  return 0;
}

int IsNullMethod(lua_State* L) {
  lua_pushboolean(L, IsNull(L, 1));
  return 1;
}

// A light binding becomes a bare C function with no upvalue, and the context is told of it.
// Otherwise the binding's address travels as upvalue 1.
void PushClosure(lua_State* L, const Binding& b) {
  if (b.light != nullptr) {
    Context::From(L).NoteLight(b);
    lua_pushcfunction(L, b.light);
    return;
  }
  lua_pushlightuserdata(L, const_cast<Binding*>(&b));
  lua_pushcclosure(L, b.direct, 1);
}

void PushDispatcher(lua_State* L, const OverloadSet& set) {
  lua_pushlightuserdata(L, const_cast<OverloadSet*>(&set));
  lua_pushcclosure(L, &DispatchOverloads, 1);
}

// Pushes what a name of an overload set resolves to.
void PushSet(lua_State* L, const OverloadSet& set) {
  // A single overload is called without the dispatcher's matching loop. The choice is made when
  // the value is pushed, so whoever adds an item must push and store the set again.
  if (set.items.size() == 1) {
    PushClosure(L, *set.items[0]);
  } else {
    PushDispatcher(L, set);
  }
}

void SetInRef(lua_State* L, int tableRef, const std::string& key) {  // value on top, popped
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  // Turns value, table into table, value; the key is then slipped between them to give the order
  // lua_rawset expects.
  lua_insert(L, -2);
  lua_pushlstring(L, key.data(), key.size());
  lua_insert(L, -2);
  lua_rawset(L, -3);  // class tables have a __newindex that refuses new names
  lua_pop(L, 1);
}

// A class without properties has the members table itself as __index, which Lua searches without a
// C call. Once a marker is stored there, that would hand scripts the raw light userdata, so the
// function must take over. The switch is never undone.
void SwitchIndexToFunction(lua_State* L, ClassInfo& info) {
  if (info.indexIsFunction) return;
  info.indexIsFunction = true;
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.metatableRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.membersRef);
  lua_pushcclosure(L, &InstanceIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

enum class Slot { Member, Static, Meta };

int TableOf(const ClassInfo& info, Slot slot) {
  switch (slot) {
    case Slot::Member:
      return info.membersRef;
    case Slot::Static:
      return info.classTableRef;
    case Slot::Meta:
      return info.metatableRef;
  }
  return info.membersRef;
}

// The prefix keeps the kinds apart in one map: a member and a static both named Count become
// "m:Count" and "s:Count".
std::string OwnKey(Slot slot, const std::string& name) {
  return (slot == Slot::Member ? "m:" : slot == Slot::Static ? "s:" : "t:") + name;
}

// Sets a member in a class and in every derived class that does not declare
// the same name itself. The value is on top and popped.
void SetMember(lua_State* L, ClassInfo& info, Slot slot, const std::string& name, const std::string& kind, bool isOwn) {
  // A derived class's own declaration wins. Returning here also spares the classes below it, which
  // inherit from that declaration. The value is popped even so, since the caller pushed a copy for
  // this call.
  if (!isOwn && info.own.count(OwnKey(slot, name))) {
    lua_pop(L, 1);
    return;
  }
  if (isOwn) info.own[OwnKey(slot, name)] = true;
  info.surface[OwnKey(slot, name)] = kind;
  // Each recursive call consumes one value, so each gets a copy. The original is used last,
  // because SetInRef pops it.
  for (ClassInfo* d : info.derived) {
    lua_pushvalue(L, -1);
    SetMember(L, *d, slot, name, kind, false);
  }
  SetInRef(L, TableOf(info, slot), name);
}

// Follows the same inheritance rule as SetMember but pushes the marker itself, so the caller
// leaves nothing on the stack.
void SetProperty(lua_State* L, ClassInfo& info, bool isStatic, const std::string& name, const PropertyInfo& p,
                 const std::string& kind, bool isOwn) {
  Slot slot = isStatic ? Slot::Static : Slot::Member;
  if (!isOwn && info.own.count(OwnKey(slot, name))) return;
  if (isOwn) info.own[OwnKey(slot, name)] = true;
  info.surface[OwnKey(slot, name)] = kind;
  (isStatic ? info.staticProperties : info.properties)[name] = &p;
  if (!isStatic) SwitchIndexToFunction(L, info);
  lua_pushlightuserdata(L, const_cast<PropertyInfo*>(&p));
  // Static markers go into their own table, not the class table: a raw hit there would bypass
  // StaticIndex and return the marker itself.
  SetInRef(L, isStatic ? info.staticsRef : info.membersRef, name);
  for (ClassInfo* d : info.derived) SetProperty(L, *d, isStatic, name, p, kind, false);
}

std::string AccessText(const PropertyInfo& p) {
  if (p.get && p.set) return "get/set";
  return p.get ? "get" : "set";
}

// Copies every entry of table `from` into table `to` (both registry refs).
void CopyTable(lua_State* L, int from, int to) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, to);
  lua_rawgeti(L, LUA_REGISTRYINDEX, from);
  lua_pushnil(L);
  // With to, from, key, value on the stack, the key is duplicated below the value, so rawset at -5
  // writes to the target and one key remains for lua_next. Raw writes are needed because a class
  // table's __newindex refuses new names.
  while (lua_next(L, -2)) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, -5);
  }
  lua_pop(L, 2);
}

int NewRef(lua_State* L) {  // table on top, popped
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

int EnumIndex(lua_State* L) {
  RaiseError(L, "%s has no value '%s'", lua_tostring(L, lua_upvalueindex(1)), KeyText(L, 2));
}
int EnumNewIndex(lua_State* L) { RaiseError(L, "%s is read-only", lua_tostring(L, lua_upvalueindex(1))); }
// pairs(Enum) walks the values; upvalue 1 the table of values.
int EnumPairs(lua_State* L) {
  lua_getglobal(L, "next");
  if (!lua_isfunction(L, -1)) RaiseError(L, "pairs over an enum needs the base library");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushnil(L);
  // The generic for loop gets next, the values table and a nil start key. The proxy itself is
  // empty, so walking it directly would find nothing.
  return 3;
}

// Enum.From(x): the value for a number or a name; upvalue 1 the enum table,
// upvalue 2 its name.
int EnumFrom(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    lua_pushvalue(L, 1);
    // The raw lookup avoids the table's own __index error, and the number test rejects "From",
    // which is stored there as a function.
    if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TNUMBER) return 1;
    RaiseError(L, "bad argument #1 to '%s.From' (invalid %s '%s')", lua_tostring(L, lua_upvalueindex(2)),
               lua_tostring(L, lua_upvalueindex(2)), lua_tostring(L, 1));
  }
  int ok = 0;
  // An integral float is accepted, so 2.0 gives 2 while 2.5 raises. The number is not looked up
  // among the names.
  lua_Integer v = lua_tointegerx(L, 1, &ok);
  if (!ok) RaiseArgError(L, 1, 1, "From", "number or name");
  lua_pushinteger(L, v);
  return 1;
}

}  // namespace

// The first binding that matches is invoked, so the order of registration decides between
// overloads that accept the same arguments.
int DispatchOverloads(lua_State* L) {
  auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
  for (const Binding* b : set->items)
    if (b->match(L, b, set->first)) return b->invoke(L, b, set->first);
  // Taken before the buffer is set up, because a luaL_Buffer may keep values of its own on the
  // stack and they would be counted as arguments.
  int top = lua_gettop(L);
  luaL_Buffer buffer;
  luaL_buffinit(L, &buffer);
  // Starts at the first argument worth naming: index 2 for instance methods and constructors,
  // which skips the object or class table, and 1 for statics.
  for (int i = set->shown; i <= top; ++i) {
    if (i > set->shown) luaL_addstring(&buffer, ", ");
    luaL_addstring(&buffer, TypeNameAt(L, i));
  }
  if (top < set->shown) luaL_addstring(&buffer, "none");
  luaL_pushresult(&buffer);
  RaiseError(L, "no overload of '%s' matches (argument types: %s)", set->name.c_str(), lua_tostring(L, -1));
}

namespace detail {

std::string Qualify(const std::string& ns, const std::string& name) { return ns.empty() ? name : ns + "." + name; }

// Leaves the table for a dotted path on the stack, creating the levels that are absent: "A.B"
// walks from the globals to A, then to B. An empty path leaves the globals table itself.
void PushNamespaceTable(Context& ctx, const std::string& dotted) {
  lua_State* L = ctx.L();
  lua_pushglobaltable(L);
  std::size_t start = 0;
  while (start < dotted.size()) {
    std::size_t dot = dotted.find('.', start);
    std::string part = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    int t = lua_getfield(L, -1, part.c_str());
    if (t == LUA_TNIL) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, part.c_str());
      ctx.AddSurface(dotted.substr(0, dot) + " namespace");
    } else if (t != LUA_TTABLE) {
      // Both the found value and its parent are popped before the throw, so the stack is as the
      // caller left it.
      lua_pop(L, 2);
      throw std::logic_error("namespace " + dotted + ": '" + part + "' is taken by a value that is not a table");
    }
    // Removes the parent, so exactly one table is on the stack at each level.
    lua_remove(L, -2);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

ClassInfo& CreateClass(Context& ctx, const std::string& ns, const std::string& name, int typeId, std::type_index type,
                       ClassKind kind, ClassInfo* base) {
  lua_State* L = ctx.L();
  StackGuard guard(L);
  std::string qualified = Qualify(ns, name);
  ClassInfo& info = ctx.AddClass(typeId, type, qualified);
  info.kind = kind;
  info.base = base;

  lua_newtable(L);
  info.membersRef = NewRef(L);
  lua_newtable(L);
  info.staticsRef = NewRef(L);

  lua_newtable(L);  // instance metatable
  lua_pushstring(L, qualified.c_str());
  lua_setfield(L, -2, "__name");
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.membersRef);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.membersRef);
  // The address of info goes into the closures here and below, so the ClassInfo must not move
  // after AddClass returns it.
  lua_pushlightuserdata(L, &info);
  lua_pushcclosure(L, &InstanceNewIndex, 2);
  lua_setfield(L, -2, "__newindex");
  if (kind == ClassKind::Shared) {
    lua_pushcfunction(L, &SharedGc);
    lua_setfield(L, -2, "__gc");
  }
  // The pointer identifies the metatable and must be read before NewRef pops it.
  info.metatable = lua_topointer(L, -1);
  info.metatableRef = NewRef(L);

  lua_newtable(L);  // class table
  lua_createtable(L, 0, 4);
  lua_pushstring(L, qualified.c_str());
  lua_setfield(L, -2, "__name");
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.staticsRef);
  lua_pushlightuserdata(L, &info);
  lua_pushcclosure(L, &StaticIndex, 2);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.staticsRef);
  lua_pushlightuserdata(L, &info);
  lua_pushcclosure(L, &StaticNewIndex, 2);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  // One copy is consumed by the registry ref, the other waits to be stored in the namespace.
  lua_pushvalue(L, -1);
  info.classTable = lua_topointer(L, -1);
  info.classTableRef = NewRef(L);
  ctx.SetClassMetatable(info);
  PushNamespaceTable(ctx, ns);
  lua_insert(L, -2);
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);

  if (base != nullptr) {
    // The copies below bring in what the base has now; this link lets SetMember and SetProperty
    // bring in what it gains later.
    base->derived.push_back(&info);
    CopyTable(L, base->membersRef, info.membersRef);
    CopyTable(L, base->staticsRef, info.staticsRef);
    // Only raw entries are copied, not the metatable. Constructors live there as __call, so they
    // are not inherited.
    CopyTable(L, base->classTableRef, info.classTableRef);
    // The own map is deliberately not among the copies: inherited names must not count as declared
    // here, or a later change in the base would stop at this class.
    info.surface = base->surface;
    info.properties = base->properties;
    info.staticProperties = base->staticProperties;
    info.methods = base->methods;
    info.statics = base->statics;
    if (base->indexIsFunction) SwitchIndexToFunction(L, info);
    // Metamethods (operators) carry over too.
    lua_rawgeti(L, LUA_REGISTRYINDEX, info.metatableRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, base->metatableRef);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      // The type is tested first because lua_tostring would convert a numeric key in place and
      // confuse lua_next. The four names skipped below were set up for this class and hold its own
      // tables and address.
      const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
      if (std::strcmp(key, "__name") && std::strcmp(key, "__index") && std::strcmp(key, "__newindex") &&
          std::strcmp(key, "__gc")) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
      } else {
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 2);
  } else if (kind == ClassKind::Handle) {
    // Only a handle class without a base needs this; derived ones receive IsNull with the copied
    // members.
    lua_pushcfunction(L, &IsNullMethod);
    SetMember(L, info, Slot::Member, "IsNull", "method", true);
  }
  return info;
}

void AddFunction(Context& ctx, ClassInfo& info, const std::string& name, Binding& binding, bool isStatic) {
  lua_State* L = ctx.L();
  StackGuard guard(L);
  Slot slot = isStatic ? Slot::Static : Slot::Member;
  auto& sets = isStatic ? info.statics : info.methods;
  OverloadSet* set = nullptr;
  auto it = sets.find(name);
  // A set found in the map may be the base's, copied by pointer. Appending to it would change the
  // base, so without an own entry a new set is started: a Move added to a derived class hides the
  // base's Move overloads instead of joining them.
  if (it != sets.end() && info.own.count(OwnKey(slot, name))) {
    set = it->second;
  } else {
    set = &ctx.Own(std::make_unique<OverloadSet>());
    set->name = binding.name;
    set->first = binding.first;
    set->shown = isStatic ? 1 : 2;
    sets[name] = set;
  }
  set->items.push_back(&binding);
  // Pushed again after every addition, since the second overload changes the stored value from a
  // direct closure to a dispatcher.
  PushSet(L, *set);
  SetMember(L, info, slot, name, isStatic ? "static-method" : "method", true);
}

void AddMeta(Context& ctx, ClassInfo& info, const std::string& name, Binding& binding) {
  lua_State* L = ctx.L();
  StackGuard guard(L);
  // Replacing one of these would break property lookup, release of shared objects or type names,
  // so registration fails instead.
  if (name == "__index" || name == "__newindex" || name == "__gc" || name == "__name")
    throw std::logic_error(info.name + ": " + name + " is managed by the binding layer");
  auto& sets = info.methods;
  // Metamethod sets share the methods map, and the prefix keeps "__add" as an operator apart from
  // a method of that name.
  std::string key = "meta " + name;
  OverloadSet* set = nullptr;
  auto it = sets.find(key);
  if (it != sets.end() && info.own.count(OwnKey(Slot::Meta, name))) {
    set = it->second;
  } else {
    set = &ctx.Own(std::make_unique<OverloadSet>());
    set->name = binding.name;
    set->first = binding.first;
    sets[key] = set;
  }
  set->items.push_back(&binding);
  PushSet(L, *set);
  SetMember(L, info, Slot::Meta, name, "metamethod", true);
}

void AddConstructor(Context& ctx, ClassInfo& info, Binding& binding) {
  lua_State* L = ctx.L();
  StackGuard guard(L);
  if (info.constructors == nullptr) {
    info.constructors = &ctx.Own(std::make_unique<OverloadSet>());
    info.constructors->name = info.name;
    // Scripts construct by calling the class table, and Lua passes that table to __call as
    // argument 1, so the real arguments begin at 2.
    info.constructors->first = 2;
    info.constructors->shown = 2;
  }
  info.constructors->items.push_back(&binding);
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.classTableRef);
  lua_getmetatable(L, -1);
  PushSet(L, *info.constructors);
  lua_setfield(L, -2, "__call");
  lua_pop(L, 2);
}

void AddProperty(Context& ctx, ClassInfo& info, const std::string& name, PropertyInfo& property, bool isStatic) {
  lua_State* L = ctx.L();
  StackGuard guard(L);
  std::string kind = (isStatic ? "static-property " : "property ") + AccessText(property);
  SetProperty(L, info, isStatic, name, property, kind, true);
}

// Expects the constant's value on top of the stack and pops it through SetMember.
void AddConstant(Context& ctx, ClassInfo& info, const std::string& name) {
  SetMember(ctx.L(), info, Slot::Static, name, "constant", true);
}

// Enum tables are read-only: an empty proxy whose __index is the table of
// values; that table's own __index refuses unknown names.
void FinishEnum(Context& ctx, EnumInfo& info, const std::string& ns, const std::string& name) {
  lua_State* L = ctx.L();
  StackGuard guard(L);
  lua_newtable(L);                                                 // proxy
  lua_createtable(L, 0, static_cast<int>(info.names.size()) + 1);  // values
  for (const auto& [value, n] : info.names) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, n.c_str());
    ctx.AddSurface(info.name + "." + n + " enum-value");
  }
  // From gets the values table, not the proxy, as its upvalue, so its raw lookup sees the names.
  lua_pushvalue(L, -1);
  lua_pushstring(L, info.name.c_str());
  lua_pushcclosure(L, &EnumFrom, 2);
  lua_setfield(L, -2, "From");
  // This metatable belongs to the values table: a name missing there ends in EnumIndex, which
  // raises instead of returning nil.
  lua_createtable(L, 0, 1);
  lua_pushstring(L, info.name.c_str());
  lua_pushcclosure(L, &EnumIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_createtable(L, 0, 4);  // proxy metatable
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pushstring(L, info.name.c_str());
  // The proxy never holds a key, so every ordinary assignment reaches this function, even one to
  // an existing name.
  lua_pushcclosure(L, &EnumNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  lua_pushstring(L, info.name.c_str());
  lua_setfield(L, -2, "__name");
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, &EnumPairs, 1);
  lua_setfield(L, -2, "__pairs");
  // Turns proxy, values, metatable into proxy, metatable, values, so that the values can be popped
  // and the metatable attached.
  lua_insert(L, -2);
  lua_pop(L, 1);  // the values stay reachable through the metatable
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  info.tableRef = NewRef(L);
  PushNamespaceTable(ctx, ns);
  lua_insert(L, -2);
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);
  ctx.AddSurface(info.name + " enum");
  ctx.AddSurface(info.name + ".From static-method");
}

}  // namespace detail

Namespace Namespace::Child(const std::string& name) const {
  Namespace ns(ctx_, detail::Qualify(path_, name));
  // Creates the table at once, so a child namespace exists in Lua even if nothing is added to it.
  ns.Touch();
  return ns;
}

void Namespace::Touch() const {
  detail::PushNamespaceTable(*ctx_, path_);
  lua_pop(ctx_->L(), 1);
}

// Stores the function directly with no overload set, so a second one under the same name replaces
// the first.
void Namespace::SetFunction(const std::string& name, Binding& b) const {
  lua_State* L = ctx_->L();
  StackGuard guard(L);
  detail::PushNamespaceTable(*ctx_, path_);
  PushClosure(L, b);
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);
  ctx_->AddSurface(detail::Qualify(path_, name) + " function");
}

}  // namespace lua::bind
