#pragma once
// References from C++ to Lua values: LuaRef (any value), LuaFunction,
// LuaTable, and typed delegates (std::function) made from Lua functions.
//
// Copies share one registry reference. When the last copy goes, the
// reference is queued and released in the context's Tick, so dropping one
// inside a callback, a finaliser or on another thread is safe. Calls happen
// on the main thread only.
#include "lua/bind/Stack.h"

#include "engine/core/Log.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace lua::bind {

class LuaRef {
 public:
  LuaRef() = default;
  // References the value at idx (nil gives an empty reference).
  LuaRef(lua_State* L, int idx);
  static LuaRef FromTop(lua_State* L);  // pops it

  bool valid() const { return slot_ != nullptr; }
  explicit operator bool() const { return valid(); }
  // Pushes the value (nil when empty). Raises if the environment was closed.
  void Push(lua_State* L) const;
  // The main state of the environment, or null when empty or closed.
  lua_State* state() const { return slot_ ? slot_->state() : nullptr; }
  Context* context() const { return slot_ ? slot_->context() : nullptr; }
  int type() const;  // LUA_T*; LUA_TNIL when empty
  // Same Lua value (rawequal).
  bool operator==(const LuaRef& o) const;
  void Reset() { slot_.reset(); }

 protected:
  // Throws std::runtime_error when empty or closed.
  lua_State* RequireState() const {
    lua_State* L = slot_ ? slot_->state() : nullptr;
    if (L == nullptr) ThrowNoState();
    return L;
  }
  [[noreturn]] void ThrowNoState() const;
  std::shared_ptr<RefSlot> slot_;
};

// Pushing a value of an unregistered class raises a Lua error, which outside
// a protected call would end the process: calls from C++ check first and
// throw instead.
template <class T>
struct PointeeOf {
  using type = std::remove_cv_t<std::remove_pointer_t<T>>;
};
template <class T>
struct PointeeOf<std::shared_ptr<T>> {
  using type = std::remove_cv_t<T>;
};
template <class A>
void RequirePushable(lua_State* L) {
  using D = std::remove_cvref_t<A>;
  using T = typename PointeeOf<D>::type;
  constexpr bool kObject = (std::is_pointer_v<D> || !std::is_same_v<T, D>)&&kIsObjectClass<T>;
  if constexpr (ValueType<D>::value || kObject) {
    using C = std::conditional_t<ValueType<D>::value, D, T>;
    if (Context::From(L).FindClass(TypeIdOf<C>()) == nullptr)
      throw std::logic_error(std::string("C++ type ") + typeid(C).name() + " is not registered with Lua");
  }
}

// Converts the value on top for C++ code that runs outside any Lua call: a
// mismatch is a C++ exception (a Lua error there would end the process).
// nil gives T{} (or an empty optional); bool takes any value as Lua truth;
// strings take numbers as text.
template <class T>
T ValueFromCpp(lua_State* L, const char* what) {
  static_assert(!std::is_same_v<T, std::string_view> && !std::is_same_v<T, const char*> &&
                    !std::is_same_v<T, std::span<const std::uint8_t>>,
                "the value leaves the Lua stack: read text as std::string, bytes as std::vector<std::uint8_t>");
  if (lua_isnil(L, -1)) return T{};
  RequirePushable<T>(L);
  bool fits = std::is_same_v<T, bool> || Stack<T>::Is(L, -1);                      // bool is Lua truth
  if constexpr (std::is_enum_v<T>) fits = fits && lua_type(L, -1) == LUA_TNUMBER;  // names may not resolve
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::uint8_t>>)
    fits = fits || lua_type(L, -1) == LUA_TNUMBER;
  if (!fits)
    throw std::runtime_error(std::string("bad ") + what + " (" + Stack<T>::Name() + " expected, got " +
                             TypeNameAt(L, -1) + ")");
  return Stack<T>::Get(L, -1, ArgInfo{what, 0});
}

// A Lua function called from C++. Call raises LuaError (message and Lua
// traceback) when the function fails.
class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  LuaFunction(lua_State* L, int idx);
  explicit LuaFunction(LuaRef ref) : LuaRef(std::move(ref)) {}

  template <class R = void, class... A>
  R Call(const A&... args) const {
    lua_State* L = RequireState();
    // Lua leaves a C caller at least LUA_MINSTACK free slots; only long
    // argument lists need more.
    if constexpr (sizeof...(A) + 4 > LUA_MINSTACK / 2) {
      if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 4)) throw std::runtime_error("Lua stack overflow");
    }
    (RequirePushable<A>(L), ...);
    StackRestore restore(L);
    const int handler = restore.top() + 1;
    lua_pushcfunction(L, &Context::MessageHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref());
    (lua::bind::Push(L, args), ...);
    Context::From(L).CallWithHandler(handler, sizeof...(A), kResultCount<R>);
    if constexpr (!std::is_void_v<R>) {
      return ValueFromCpp<R>(L, "result of a Lua function");
    }
  }
};

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  LuaTable(lua_State* L, int idx);
  explicit LuaTable(LuaRef ref) : LuaRef(std::move(ref)) {}
  // A new empty table in the environment of L.
  static LuaTable Create(lua_State* L);

  // Raw reads and writes (no metamethods).
  template <class T, class K>
  T Get(const K& key) const {
    lua_State* L = RequireState();
    RequirePushable<K>(L);
    StackRestore restore(L);
    Push(L);
    lua::bind::Push(L, key);
    lua_rawget(L, -2);
    return ValueFromCpp<T>(L, "table field");
  }
  template <class K, class V>
  void Set(const K& key, const V& value) const {
    lua_State* L = RequireState();
    RequirePushable<K>(L);
    RequirePushable<V>(L);
    StackRestore restore(L);
    Push(L);
    lua::bind::Push(L, key);
    lua::bind::Push(L, value);
    lua_rawset(L, -3);
  }
  // Reads through metamethods (a script environment falls back to _G).
  LuaRef Lookup(std::string_view key) const;
  LuaFunction Function(std::string_view key) const;
};

template <>
struct Stack<LuaRef> {
  static LuaRef Get(lua_State* L, int idx, const ArgInfo&) { return LuaRef(L, idx); }
  static bool Is(lua_State*, int) { return true; }
  static void Push(lua_State* L, const LuaRef& v) { v.Push(L); }
  static const char* Name() { return "value"; }
};
template <>
struct Stack<LuaFunction> {
  static LuaFunction Get(lua_State* L, int idx, const ArgInfo& arg) {
    if (lua_isnoneornil(L, idx)) return {};
    if (lua_type(L, idx) != LUA_TFUNCTION) RaiseTypeError(L, idx, arg, "function");
    return LuaFunction(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_type(L, idx) == LUA_TFUNCTION; }
  static void Push(lua_State* L, const LuaFunction& v) { v.Push(L); }
  static const char* Name() { return "function"; }
};
template <>
struct Stack<LuaTable> {
  static LuaTable Get(lua_State* L, int idx, const ArgInfo& arg) {
    if (lua_isnoneornil(L, idx)) return {};
    if (lua_type(L, idx) != LUA_TTABLE) RaiseTypeError(L, idx, arg, "table");
    return LuaTable(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_type(L, idx) == LUA_TTABLE; }
  static void Push(lua_State* L, const LuaTable& v) { v.Push(L); }
  static const char* Name() { return "table"; }
};

// Logs a failed delegate call as an exception: message and Lua traceback.
void LogDelegateError(const LuaError& e);

// The callable inside a std::function made from a Lua function. Errors in
// the Lua function are logged as exceptions and the call returns R{}: a
// delegate is the outermost point of a callback.
template <class R, class... A>
struct LuaDelegate {
  LuaFunction function;
  R operator()(A... args) const {
    try {
      return function.template Call<R>(args...);
    } catch (const LuaError& e) {
      LogDelegateError(e);
    } catch (const std::exception& e) {
      ::engine::Log::Exception(e);
    }
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Typed delegates: a Lua function (or nil, an empty delegate) becomes a
// std::function; reading it back gives the same Lua function. A C++
// std::function reaches Lua as a callable userdata.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  using F = std::function<R(A...)>;
  static F Get(lua_State* L, int idx, const ArgInfo& arg) {
    if (lua_isnoneornil(L, idx)) return {};
    if (lua_type(L, idx) == LUA_TUSERDATA) {
      if (F* f = FromUserdata(L, idx)) return *f;
    }
    if (lua_type(L, idx) != LUA_TFUNCTION) RaiseTypeError(L, idx, arg, "function");
    return F(LuaDelegate<R, A...>{LuaFunction(L, idx)});
  }
  static bool Is(lua_State* L, int idx) {
    return lua_isnoneornil(L, idx) || lua_type(L, idx) == LUA_TFUNCTION ||
           (lua_type(L, idx) == LUA_TUSERDATA && FromUserdata(L, idx) != nullptr);
  }
  static void Push(lua_State* L, const F& f) {
    if (!f) {
      lua_pushnil(L);
      return;
    }
    if (auto* d = f.template target<LuaDelegate<R, A...>>()) {
      d->function.Push(L);
      return;
    }
    void* ud = lua_newuserdatauv(L, sizeof(F), 0);
    new (ud) F(f);
    if (luaL_newmetatable(L, MetatableName())) {
      // Reachable through getmetatable: a call by hand, or with another
      // userdata, must leave a valid (empty) delegate behind.
      lua_pushcfunction(L, [](lua_State* S) -> int {
        if (F* f = FromUserdata(S, 1)) {
          f->~F();
          new (f) F();
        }
        return 0;
      });
      lua_setfield(L, -2, "__gc");
      lua_pushcfunction(L, &CallFromLua);
      lua_setfield(L, -2, "__call");
      lua_pushstring(L, "delegate");
      lua_setfield(L, -2, "__name");
    }
    lua_setmetatable(L, -2);
  }
  static const char* Name() { return "function"; }

 private:
  static const char* MetatableName() {
    static const std::string name = std::string("lua::bind::delegate ") + typeid(F).name();
    return name.c_str();
  }
  static F* FromUserdata(lua_State* L, int idx) { return static_cast<F*>(luaL_testudata(L, idx, MetatableName())); }
  static int CallFromLua(lua_State* L);
};

}  // namespace lua::bind
