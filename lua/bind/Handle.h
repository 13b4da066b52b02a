#pragma once
// How engine objects cross to Lua: as a generation-checked handle that reads
// as null once the object is destroyed. The layer knows nothing of the
// engine; a hierarchy of classes opts in by specialising HandleTraits for
// every class derived from its root:
//
//   template <class T>
//   struct lua::bind::HandleTraits<T, std::enable_if_t<std::is_base_of_v<::engine::Object, T>>> {
//     static constexpr bool kIsHandle = true;
//     using Root = ::engine::Object;        // polymorphic
//     using Handle = ::engine::ObjectHandle; // trivially copyable, stored in the userdata
//     static Handle Make(Root* object);
//     static Root* Resolve(const Handle& handle);      // null once destroyed
//     static std::int64_t Key(const Handle& handle);   // stable id, never reused
//   };
//
// Lua gets one userdata per object (an identity cache keyed by Key), so `==`,
// rawequal and table keys behave.
#include <type_traits>

namespace lua::bind {

template <class T, class Enable = void>
struct HandleTraits {
  static constexpr bool kIsHandle = false;
};

template <class T>
inline constexpr bool kIsHandleClass = HandleTraits<T>::kIsHandle;

// Value types are copied into their userdata and have operators. A type opts
// in with RT_LUA_VALUE_TYPE(::engine::Vector3) at global scope.
template <class T>
struct ValueType : std::false_type {};

}  // namespace lua::bind

#define RT_LUA_VALUE_TYPE(T) \
  template <>                \
  struct lua::bind::ValueType<T> : std::true_type {}
