/*
 * Offers scripts canvas-group fading, a random pick and number parsing, and registers two names
 * without members. Fading is passed on to the shell's own helpers. The other three are raw Lua
 * functions, because their argument may be of several types or a table of anything; the two
 * parsers first turn their argument into text with TextForm so that numbers and strings share one
 * parser.
 */
#include "shell/ui/ExtensionMethod.h"
#include "lua/engine/Types.h"

#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/TweenTypes.h"

namespace shell::luaapi {
namespace {
// A value's text form for number parsing: integers in decimal, floats
// without a trailing ".0" (3.0 reads as "3"), strings as they are, booleans
// as "True"/"False" (which parse as nothing).
std::string TextForm(lua_State* L, int idx) {
  // The actual type is tested, so a numeric string is not treated as a number: the number 3.0
  // becomes "3", but the string "3.0" is passed on unchanged.
  switch (lua_type(L, idx)) {
    case LUA_TNUMBER: {
      std::string s =
          lua_isinteger(L, idx) ? std::to_string(lua_tointeger(L, idx)) : std::string(luaL_tolstring(L, idx, nullptr));
      // luaL_tolstring pushes its result, while the integer branch pushes nothing, so only the
      // float case has a value to remove. The text has been copied into s by then.
      if (!lua_isinteger(L, idx)) lua_pop(L, 1);
      // The length test makes sure that something remains in front of the suffix. 3.0 becomes "3",
      // and 3.5 stays as it is.
      if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
      return s;
    }
    case LUA_TSTRING:
      return lua_tostring(L, idx);
    case LUA_TBOOLEAN:
      return lua_toboolean(L, idx) ? "True" : "False";
    default:
      // luaL_error does not return, so nil, tables and other types never reach the return below,
      // which is there for the compiler.
      luaL_error(L, "bad argument #1 (a value expected, got %s)", luaL_typename(L, idx));
  }
  return {};
}

int ToInt(lua_State* L) {
  int v = shell::ExtensionMethod::ToInt(TextForm(L, 1));
  lua_pushinteger(L, v);
  return 1;
}

// The result is a 32-bit float widened to Lua's number type, so "0.1" comes back as about
// 0.10000000149 and does not equal 0.1 in Lua.
int ToFloat(lua_State* L) {
  float v = shell::ExtensionMethod::ToFloat(TextForm(L, 1));
  lua_pushnumber(L, v);
  return 1;
}

int RandomItem(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_Integer n = luaL_len(L, 1);
  // An empty range from 1 to 0 is not allowed for the distribution below, so this test must come
  // before it.
  if (n <= 0) return luaL_error(L, "RandomItem: the list is empty");
  // Both ends are included, which matches Lua's indices: a list of three can give 1, 2 or 3.
  std::uniform_int_distribution<lua_Integer> pick(1, n);
  // The raw read skips an __index metamethod, so the elements must be stored in the table itself.
  lua_rawgeti(L, 1, pick(shell::ExtensionMethod::Random()));
  return 1;
}
}  // namespace

// Type-only classes: the scripts see the names; the operations serve the
// shell's own code.
void BindRtEngineExtensions(const lua::bind::Namespace& ns) {
  ns.Class<shell::RtEngineExtensions>("RtEngineExtensions")
      .Doc(
          "A type name only: its transform helpers and asset unloading have no members here (the shell's code uses "
          "them)");
}
void BindRtEngineObjectExtention(const lua::bind::Namespace& ns) {
  ns.Class<shell::RtEngineObjectExtention>("RtEngineObjectExtention")
      .Doc("A type name only: its null test has no member here; scripts use obj:IsNull() or GameUtils.IsNull");
}

void BindExtensionMethod(const lua::bind::Namespace& ns) {
  using E = shell::ExtensionMethod;
  using engine::Transform;
  // GetCanvasGroup, DOAlpha and SetAlpha work on the same cached group, so fading a target that
  // has no canvas group adds one to its object.
  ns.Class<E>("ExtensionMethod")
      .Doc("Fading through a cached canvas group, a random pick and locale-independent number parsing")
      .Static("GetCanvasGroup", [](Transform& t) { return E::GetCanvasGroup(t); })
      .Doc("(target: Transform) -> CanvasGroup",
           "the canvas group of target's object: its own, or one added the first time (cached per object; a destroyed "
           "one is found or added again)")
      .Static("DOAlpha", [](Transform& t, float end, float d) { return E::DOAlpha(t, end, d); })
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener",
           "tweens that canvas group's alpha to endValue")
      .Static("SetAlpha", [](Transform& t, float v) { E::SetAlpha(t, v); })
      .Doc("(target: Transform, value: number)", "sets that canvas group's alpha at once")
      .Static("RandomItem", &RandomItem)
      .Doc("(list: table) -> any", "a uniformly random element of a sequence; an empty list is an error")
      .Static("ToInt", &ToInt)
      .Doc("(value: string | number | boolean) -> integer",
           "parses the value's decimal text under any locale (spaces around and a sign allowed; 3.0 reads as \"3\", "
           "3.5 and booleans fail); unparsable or out-of-range text is an error naming it")
      .Static("ToFloat", &ToFloat)
      .Doc("(value: string | number | boolean) -> number", "the same for a decimal number with a fraction or exponent");
}

}  // namespace shell::luaapi
