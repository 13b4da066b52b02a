#pragma once
// Errors crossing the boundary between C++ and Lua.
#include "lua/bind/Lua.h"

#include <stdexcept>
#include <string>

namespace lua::bind {

// A Lua error seen from C++: the message and the Lua traceback where it was
// raised.
class LuaError : public std::runtime_error {
 public:
  LuaError(std::string message, std::string traceback)
      : std::runtime_error(std::move(message)), traceback_(std::move(traceback)) {}
  const std::string& traceback() const { return traceback_; }

 private:
  std::string traceback_;
};

// True while handling an exception thrown by Lua itself (lua_error in the
// C++ build); such exceptions must travel on untouched.
bool IsLuaUnwind();

// Raises a Lua error with the message of the exception being handled. Call it
// only from inside a catch block of a bound function; it never returns.
// Lua's own unwinding is rethrown as it is.
[[noreturn]] void RaiseCurrentException(lua_State* L, const char* where);

// Raises a Lua error with a formatted message (printf style), prefixed with
// the script position like luaL_error.
[[noreturn]] void RaiseError(lua_State* L, const char* fmt, ...);

// "bad argument #n to 'Class.Member' (Vector3 expected, got nil)" about the
// value at stack index idx, shown as argument number arg.
[[noreturn]] void RaiseArgError(lua_State* L, int idx, int arg, const char* where, const char* expected);

// Text of a Lua value for error messages: the type name, or __name.
const char* TypeNameAt(lua_State* L, int idx);

// Checks in test and debug builds that a binding leaves the stack as it
// should: top == top at entry + delta.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L, int delta = 0) : L_(L), expected_(lua_gettop(L) + delta) {}
  ~StackGuard() noexcept(false);
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* L_;
  int expected_;
  int exceptions_ = std::uncaught_exceptions();
};

// Restores the stack top on scope exit, whatever happened.
class StackRestore {
 public:
  explicit StackRestore(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~StackRestore() { lua_settop(L_, top_); }
  StackRestore(const StackRestore&) = delete;
  StackRestore& operator=(const StackRestore&) = delete;
  int top() const { return top_; }

 private:
  lua_State* L_;
  int top_;
};

}  // namespace lua::bind
