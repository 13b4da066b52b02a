#pragma once
// How engine types cross to Lua: the math types are value types (copied into
// their userdata), every ::engine::Object is a generation-checked handle that
// reads as null once the object is destroyed. Include this before binding any
// function whose signature uses them.
#include "lua/bind/Bind.h"

#include "engine/core/Object.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Shapes.h"
#include "engine/math/Vector.h"

RT_LUA_VALUE_TYPE(::engine::Vector2);
RT_LUA_VALUE_TYPE(::engine::Vector3);
RT_LUA_VALUE_TYPE(::engine::Vector4);
RT_LUA_VALUE_TYPE(::engine::Quaternion);
RT_LUA_VALUE_TYPE(::engine::Color);
RT_LUA_VALUE_TYPE(::engine::Rect);
RT_LUA_VALUE_TYPE(::engine::Bounds);
RT_LUA_VALUE_TYPE(::engine::Ray);

template <class T>
struct lua::bind::HandleTraits<T, std::enable_if_t<std::is_base_of_v<::engine::Object, T>>> {
  static constexpr bool kIsHandle = true;
  using Root = ::engine::Object;
  static ::engine::ObjectId Make(const ::engine::Object* object) { return object->Id(); }
  static ::engine::Object* Resolve(const ::engine::ObjectId& id) { return ::engine::Object::Resolve(id); }
  static std::int64_t Key(const ::engine::ObjectId& id) { return id.Packed(); }
};

namespace lua::engine {

// __eq of a value type: false (never an error) when the other operand is
// something else, as Lua's == is for values of different types.
template <class T>
int ValueEquals(lua_State* L) {
  const T* a = lua::bind::ToValue<T>(L, 1);
  const T* b = lua::bind::ToValue<T>(L, 2);
  lua_pushboolean(L, a != nullptr && b != nullptr && *a == *b);
  return 1;
}

}  // namespace lua::engine
