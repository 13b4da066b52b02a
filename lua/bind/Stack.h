#pragma once
// Conversions between C++ values and Lua values, chosen at compile time.
//
//   Stack<T>::Get(L, idx, arg)  the C++ value at idx (raises a Lua error)
//   Stack<T>::Is(L, idx)        does the value fit (for overloads)?
//   Stack<T>::Push(L, v)
//   Stack<T>::Name()            for error messages
//
// Numbers: integers take a Lua integer or a float with an exact integer value
// ("number has no integer representation" otherwise) and are range-checked;
// 64-bit integers are Lua integers. bool is Lua truth. Strings are bytes;
// std::vector<std::uint8_t> and std::span<const std::uint8_t> are byte arrays
// carried as Lua strings. Enums are integers (a name is accepted too). Value
// types are userdata copies; objects are shared or handle userdata. Optional
// arguments are std::optional<T> (nil or absent).
#include "lua/bind/Object.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace lua::bind {

template <class T, class Enable = void>
struct Stack {
  static_assert(sizeof(T) == 0,
                "no Lua conversion for this type: register it as a value type (RT_LUA_VALUE_TYPE), pass objects "
                "by pointer or shared_ptr, or give it a Stack specialisation");
};

[[noreturn]] void RaiseIntegerError(lua_State* L, int idx, const ArgInfo& arg, bool outOfRange);
[[noreturn]] void RaiseTypeError(lua_State* L, int idx, const ArgInfo& arg, const char* expected);

template <>
struct Stack<bool> {
  static bool Get(lua_State* L, int idx, const ArgInfo&) { return lua_toboolean(L, idx) != 0; }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) <= LUA_TBOOLEAN; }  // none, nil, boolean
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static const char* Name() { return "boolean"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T Get(lua_State* L, int idx, const ArgInfo& arg) {
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, idx, &ok);
    if (!ok) RaiseIntegerError(L, idx, arg, false);
    if constexpr (sizeof(T) < sizeof(lua_Integer) || (std::is_unsigned_v<T> && sizeof(T) < 8)) {
      if (v < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
          v > static_cast<lua_Integer>(std::numeric_limits<T>::max()))
        RaiseIntegerError(L, idx, arg, true);
    }
    return static_cast<T>(v);  // uint64 keeps the bit pattern
  }
  static bool Is(lua_State* L, int idx) {
    int ok = 0;
    return lua_type(L, idx) == LUA_TNUMBER && (lua_tointegerx(L, idx, &ok), ok);
  }
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static const char* Name() { return "integer"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T Get(lua_State* L, int idx, const ArgInfo& arg) {
    int ok = 0;
    lua_Number v = lua_tonumberx(L, idx, &ok);
    if (!ok) RaiseTypeError(L, idx, arg, "number");
    return static_cast<T>(v);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static const char* Name() { return "number"; }
};

// Enums: integers both ways; a name of a registered enum is accepted too.
std::int64_t EnumFromName(lua_State* L, int idx, int typeId, const ArgInfo& arg);
template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  static T Get(lua_State* L, int idx, const ArgInfo& arg) {
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, idx, &ok);
    if (ok) return static_cast<T>(v);
    if (lua_type(L, idx) == LUA_TSTRING) return static_cast<T>(EnumFromName(L, idx, TypeIdOf<T>(), arg));
    RaiseTypeError(L, idx, arg, "enum value");
  }
  static bool Is(lua_State* L, int idx) {
    int ok = 0;
    return lua_type(L, idx) == LUA_TSTRING || (lua_type(L, idx) == LUA_TNUMBER && (lua_tointegerx(L, idx, &ok), ok));
  }
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static const char* Name() { return "enum value"; }
};

inline std::string_view CheckString(lua_State* L, int idx, const ArgInfo& arg) {
  std::size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);  // numbers turn into their text
  if (s == nullptr) RaiseTypeError(L, idx, arg, "string");
  return {s, n};
}

template <>
struct Stack<std::string_view> {
  static std::string_view Get(lua_State* L, int idx, const ArgInfo& arg) { return CheckString(L, idx, arg); }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static const char* Name() { return "string"; }
};
template <>
struct Stack<std::string> {
  static std::string Get(lua_State* L, int idx, const ArgInfo& arg) { return std::string(CheckString(L, idx, arg)); }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static const char* Name() { return "string"; }
};
template <>
struct Stack<const char*> {
  static const char* Get(lua_State* L, int idx, const ArgInfo& arg) { return CheckString(L, idx, arg).data(); }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static void Push(lua_State* L, const char* v) {
    if (v == nullptr) {
      lua_pushnil(L);
    } else {
      lua_pushstring(L, v);
    }
  }
  static const char* Name() { return "string"; }
};

// Byte arrays are Lua strings, binary-safe both ways.
template <>
struct Stack<std::vector<std::uint8_t>> {
  static std::vector<std::uint8_t> Get(lua_State* L, int idx, const ArgInfo& arg) {
    std::string_view s = CheckString(L, idx, arg);
    return {reinterpret_cast<const std::uint8_t*>(s.data()),
            reinterpret_cast<const std::uint8_t*>(s.data()) + s.size()};
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static void Push(lua_State* L, const std::vector<std::uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static const char* Name() { return "string"; }
};
// A view of the Lua string's bytes, valid during the call.
template <>
struct Stack<std::span<const std::uint8_t>> {
  static std::span<const std::uint8_t> Get(lua_State* L, int idx, const ArgInfo& arg) {
    std::string_view s = CheckString(L, idx, arg);
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static void Push(lua_State* L, std::span<const std::uint8_t> v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static const char* Name() { return "string"; }
};

template <class T>
struct Stack<std::optional<T>> {
  static std::optional<T> Get(lua_State* L, int idx, const ArgInfo& arg) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return Stack<T>::Get(L, idx, arg);
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<T>::Is(L, idx); }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) {
      Stack<T>::Push(L, *v);
    } else {
      lua_pushnil(L);
    }
  }
  static const char* Name() { return Stack<T>::Name(); }
  static constexpr bool kOptional = true;
};

// Value types.
template <class T>
struct Stack<T, std::enable_if_t<ValueType<T>::value>> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "value types are copied into userdata without a finaliser");
  static T& Ref(lua_State* L, int idx, const ArgInfo& arg) {
    T* p = ToValue<T>(L, idx);
    if (p == nullptr) RaiseTypeError(L, idx, arg, ClassOf<T>(L)->name.c_str());
    return *p;
  }
  static T Get(lua_State* L, int idx, const ArgInfo& arg) { return Ref(L, idx, arg); }
  static bool Is(lua_State* L, int idx) { return ToValue<T>(L, idx) != nullptr; }
  static void Push(lua_State* L, const T& v) { PushValue<T>(L, v); }
  static const char* Name() { return typeid(T).name(); }
};

// Library types with conversions of their own; every other class is a bound
// class, passed by pointer, reference or shared_ptr.
template <class T>
struct IsLibraryType : std::false_type {};
template <>
struct IsLibraryType<std::string> : std::true_type {};
template <>
struct IsLibraryType<std::string_view> : std::true_type {};
template <class T>
struct IsLibraryType<std::vector<T>> : std::true_type {};
template <class T>
struct IsLibraryType<std::span<T>> : std::true_type {};
template <class T>
struct IsLibraryType<std::optional<T>> : std::true_type {};
template <class T>
struct IsLibraryType<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsLibraryType<std::function<T>> : std::true_type {};
template <class... T>
struct IsLibraryType<std::tuple<T...>> : std::true_type {};
class LuaRef;
template <class T>
inline constexpr bool kIsObjectClass =
    std::is_class_v<T> && !ValueType<T>::value && !IsLibraryType<T>::value && !std::is_base_of_v<LuaRef, T>;

// Objects by pointer: nil is null. Handle classes push through their handle
// and the identity cache; shared classes need enable_shared_from_this to be
// pushed from a raw pointer.
template <class T>
struct Stack<T*, std::enable_if_t<kIsObjectClass<std::remove_const_t<T>>>> {
  using U = std::remove_const_t<T>;
  static T* Get(lua_State* L, int idx, const ArgInfo& arg) {
    return static_cast<T*>(ToObject(L, idx, ClassOf<U>(L), true, arg));
  }
  static bool Is(lua_State* L, int idx) { return IsObject(L, idx, ClassOf<U>(L), true); }
  static void Push(lua_State* L, T* p) {
    if constexpr (kIsHandleClass<U>) {
      PushHandle<U>(L, const_cast<U*>(p));
    } else if constexpr (requires(U * u) { u->shared_from_this(); }) {
      if (p == nullptr) {
        lua_pushnil(L);
      } else {
        PushShared<U>(L, std::static_pointer_cast<U>(const_cast<U*>(p)->shared_from_this()));
      }
    } else {
      static_assert(sizeof(U) == 0, "push shared objects as std::shared_ptr (or derive from enable_shared_from_this)");
    }
  }
  static const char* Name() { return "object"; }
};

template <class T>
struct Stack<std::shared_ptr<T>, std::enable_if_t<kIsObjectClass<std::remove_const_t<T>>>> {
  using U = std::remove_const_t<T>;
  static_assert(!kIsHandleClass<U>, "engine objects travel by pointer, not shared_ptr");
  static std::shared_ptr<T> Get(lua_State* L, int idx, const ArgInfo& arg) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    void* p = ToObject(L, idx, ClassOf<U>(L), false, arg);
    auto* box = static_cast<SharedBox*>(lua_touserdata(L, idx));
    return std::shared_ptr<T>(box->owner, static_cast<T*>(p));  // shares the box's ownership
  }
  static bool Is(lua_State* L, int idx) { return IsObject(L, idx, ClassOf<U>(L), true); }
  static void Push(lua_State* L, std::shared_ptr<T> p) { PushShared<U>(L, std::const_pointer_cast<U>(std::move(p))); }
  static const char* Name() { return "object"; }
};

// A shared_ptr that owns nothing, for objects that outlive the Lua
// environment (process-wide services): Lua gets the usual object userdata
// with its identity, and releasing it frees nothing.
template <class T>
std::shared_ptr<T> Unowned(T* object) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

// Lua sequences (1-based tables) for std::vector of anything but bytes.
template <class T>
struct Stack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static std::vector<T> Get(lua_State* L, int idx, const ArgInfo& arg) {
    if (lua_type(L, idx) != LUA_TTABLE) RaiseTypeError(L, idx, arg, "table");
    std::vector<T> out;
    lua_Integer n = luaL_len(L, idx);
    out.reserve(static_cast<std::size_t>(n));
    idx = lua_absindex(L, idx);
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      out.push_back(Stack<T>::Get(L, -1, arg));
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (std::size_t i = 0; i < v.size(); ++i) {
      Stack<T>::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
  static const char* Name() { return "table"; }
};

// A type argument (GetComponent(Transform), AddComponent("Transform")): a
// class table or a type name. `info` is null for a name that is no bound
// class (it may still name a type the callee knows).
struct TypeArg {
  const ClassInfo* info = nullptr;
  std::string_view name;
};
template <>
struct Stack<TypeArg> {
  static TypeArg Get(lua_State* L, int idx, const ArgInfo& arg);
  static bool Is(lua_State* L, int idx);
  static void Push(lua_State* L, const TypeArg& t);  // the class table, or nil
  static const char* Name() { return "type"; }
};

// Several results.
template <class... T>
struct Stack<std::tuple<T...>> {
  static void Push(lua_State* L, const std::tuple<T...>& v) {
    std::apply([L](const auto&... x) { (Stack<std::decay_t<decltype(x)>>::Push(L, x), ...); }, v);
  }
  static constexpr int kCount = sizeof...(T);
};

template <class T>
inline constexpr int kResultCount = 1;
template <class... T>
inline constexpr int kResultCount<std::tuple<T...>> = sizeof...(T);
template <>
inline constexpr int kResultCount<void> = 0;

template <class T>
void Push(lua_State* L, T&& v) {
  Stack<std::decay_t<T>>::Push(L, std::forward<T>(v));
}

}  // namespace lua::bind
