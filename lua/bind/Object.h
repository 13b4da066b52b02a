#pragma once
// Userdata of bound classes: checking, converting and pushing. The templates
// in Stack.h are thin wrappers over these.
#include "lua/bind/Context.h"
#include "lua/bind/Handle.h"

#include <memory>
#include <new>
#include <typeinfo>

namespace lua::bind {

// Where a conversion happens, for error messages.
struct ArgInfo {
  const char* where;  // "Transform.SetParent"; null: the running light binding's name
  int shift;          // displayed argument number = stack index - shift
};
const char* WhereOf(lua_State* L, const ArgInfo& arg);

// The userdata of a shared object.
struct SharedBox {
  std::shared_ptr<void> owner;
  void* ptr;                  // pointer of the box's class
  const void* key = nullptr;  // the identity cache's key for it
};

// The class of the bound userdata at idx, or null.
ClassInfo* ClassAt(lua_State* L, int idx);

// Pointer of class `want` from the userdata at idx. nil gives null when
// allowNil; anything else that is not a live `want` raises an argument
// error; a destroyed object raises "destroyed".
void* ToObject(lua_State* L, int idx, const ClassInfo* want, bool allowNil, const ArgInfo& arg);
bool IsObject(lua_State* L, int idx, const ClassInfo* want, bool allowNil);

// True for nil, and for a handle whose object is gone.
bool IsNull(lua_State* L, int idx);

// The registered class of T; raises a Lua error if T was never registered.
ClassInfo* RequireClass(lua_State* L, int typeId, const char* cppName);

template <class T>
ClassInfo* ClassOf(lua_State* L) {
  ClassInfo* info = Context::From(L).FindClass(TypeIdOf<T>());
  return info != nullptr ? info : RequireClass(L, TypeIdOf<T>(), typeid(T).name());
}

// Pushes the cached userdata for `key` and returns true, or returns false
// with nothing pushed.
bool PushCached(lua_State* L, const void* key);
bool PushCached(lua_State* L, lua_Integer key);
// Stores the userdata on top under key (leaves it on top).
void CacheTop(lua_State* L, const void* key);
void CacheTop(lua_State* L, lua_Integer key);
// Sets the metatable of the userdata on top.
inline void SetMetatableOf(lua_State* L, const ClassInfo* info) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, info->metatableRef);
  lua_setmetatable(L, -2);
}

// Most derived registered class of an object whose static class is `info`.
template <class T>
const ClassInfo* DynamicClass(lua_State* L, T* p, const ClassInfo* info) {
  if constexpr (std::is_polymorphic_v<T>) {
    if (typeid(*p) != typeid(T)) {
      if (const ClassInfo* d = Context::From(L).ClassByType(typeid(*p))) return d;
    }
  }
  return info;
}

template <class T>
void PushValue(lua_State* L, const T& v) {
  const ClassInfo* info = ClassOf<T>(L);
  void* ud = lua_newuserdatauv(L, sizeof(T), 0);
  new (ud) T(v);
  SetMetatableOf(L, info);
}

template <class T>
T* ToValue(lua_State* L, int idx) {
  const ClassInfo* info = ClassOf<T>(L);
  void* ud = lua_touserdata(L, idx);
  if (ud == nullptr || !lua_getmetatable(L, idx)) return nullptr;
  const void* mt = lua_topointer(L, -1);
  lua_pop(L, 1);
  return mt == info->metatable ? static_cast<T*>(ud) : nullptr;
}

// The deepest registered class below `info` that a handle object is.
const ClassInfo* DeepestHandleClass(const ClassInfo* info, void* root);

template <class T>
void PushHandle(lua_State* L, T* p) {
  if (p == nullptr) {
    lua_pushnil(L);
    return;
  }
  using Traits = HandleTraits<T>;
  auto handle = Traits::Make(p);
  lua_Integer key = static_cast<lua_Integer>(Traits::Key(handle));
  if (PushCached(L, key)) return;
  const ClassInfo* info = ClassOf<T>(L);
  const ClassInfo* exact = DynamicClass(L, p, info);
  if (exact != info) {
    info = exact;
  } else if (!info->derived.empty()) {
    // An unregistered class: the nearest registered one it derives from.
    info = DeepestHandleClass(info, static_cast<typename Traits::Root*>(p));
  }
  void* ud = lua_newuserdatauv(L, sizeof(handle), 0);
  new (ud) decltype(handle)(handle);
  SetMetatableOf(L, info);
  CacheTop(L, key);
}

template <class T>
void PushShared(lua_State* L, std::shared_ptr<T> p) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  const void* key;
  if constexpr (std::is_polymorphic_v<T>) {
    key = dynamic_cast<const void*>(p.get());
  } else {
    key = p.get();
  }
  if (PushCached(L, key)) return;
  const ClassInfo* info = DynamicClass(L, p.get(), ClassOf<T>(L));
  void* ptr = p.get();
  if (info->typeId != TypeIdOf<T>()) ptr = info->fromMostDerived(const_cast<void*>(key));
  auto* box = static_cast<SharedBox*>(lua_newuserdatauv(L, sizeof(SharedBox), 0));
  new (box) SharedBox{std::shared_ptr<void>(std::move(p)), ptr, key};
  SetMetatableOf(L, info);
  CacheTop(L, key);
}

}  // namespace lua::bind
