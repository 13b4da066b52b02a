#include "shell/launch/EventUtils.h"

#include "lua/bind/Ref.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/physics/TableComponents.h"

namespace shell::luaapi {
namespace {
// EventUtils.X(f) makes a typed delegate from a Lua function: calling it
// converts its arguments as the shell would (EventWithInt(f)(2.5) is an
// error), and the shell takes it wherever that callback type is expected.
template <class F>
void AddDelegate(const lua::bind::Namespace& ns, const std::string& name, std::string signature, std::string meaning) {
  ns.Function(name, [](F f) -> F {
    if (!f) throw std::invalid_argument("a function expected");
    // A wrapper, so it reaches Lua as the typed delegate and not as the bare function.
    return [f](auto&&... args) { return f(std::forward<decltype(args)>(args)...); };
  });
  ns.Doc(name, std::move(signature), std::move(meaning));
}
}  // namespace

void BindEventUtils(lua::bind::Context& context) {
  auto ns = context.Namespace("EventUtils");
  ns.Doc("", "",
         "The typed callbacks the shell and the scripts pass each other; a plain Lua function serves "
         "wherever one is expected, these make one that checks its argument types when called");
  using namespace EventUtils;
  AddDelegate<Event>(ns, "Event", "(f: function()) -> Event", "a callback without arguments");
  AddDelegate<EventWithFloat>(ns, "EventWithFloat", "(f: function(f: number)) -> EventWithFloat",
                              "a callback with one number (a 32-bit float)");
  AddDelegate<EventWithInt>(ns, "EventWithInt", "(f: function(i: integer)) -> EventWithInt",
                            "a callback with one 32-bit integer");
  AddDelegate<EventWithByte>(ns, "EventWithByte", "(f: function(bytes: string)) -> EventWithByte",
                             "a callback with a byte array (a binary-safe string)");
  // Any value, as the scripts pass it; the shell hands it back unchanged.
  AddDelegate<std::function<void(const lua::bind::LuaRef& obj)>>(
      ns, "EventWithParam", "(f: function(obj: any)) -> EventWithParam", "a callback with one value of any type");
  AddDelegate<EventWithString>(ns, "EventWithString", "(f: function(str: string)) -> EventWithString",
                               "a callback with one string");
  AddDelegate<EventWithBool>(ns, "EventWithBool", "(f: function(b: boolean)) -> EventWithBool",
                             "a callback with one boolean (launcher questions: true = confirm)");
  AddDelegate<EventWithVector2>(ns, "EventWithVector2", "(f: function(v2: Vector2)) -> EventWithVector2",
                                "a callback with one Vector2");
  AddDelegate<SocketDispatchEvent>(ns, "SocketDispatchEvent",
                                   "(f: function(ul: int64, protoId: integer, bytes: string)) -> SocketDispatchEvent",
                                   "the game socket's message callback: serial, message id and body");
  AddDelegate<LinkTexthEvent>(ns, "LinkTexthEvent", "(f: function(data: string) -> string) -> LinkTexthEvent",
                              "a callback that maps a text to a text (rich-text link colours)");
  AddDelegate<TableTrigger::EventPhysical>(ns, "EventPhysical", "(f: function(t: TablePhysical)) -> EventPhysical",
                                           "a trigger callback with the TablePhysical that entered or left");
}

}  // namespace shell::luaapi
