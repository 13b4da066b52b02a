/*
 * Publishes the shell's button and its listener list to the Lua scripts. The event class is
 * registered with a constructor, and the button's three event properties read and take shared
 * pointers to it, so a script can add listeners to a button's own event or build an event and
 * assign it. The button is declared with engine::Behaviour as its base class. The bindings keep no
 * state; the lambdas only pass arguments on to the C++ objects.
 */
#include "shell/ui/BriskButton.h"
#include "lua/engine/Types.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindBriskButton(const lua::bind::Namespace& ns) {
  using Brisk::UI::BriskButton;
  using Event = BriskButton::BriskButtonEvent;
  // Doc takes a name, a signature and a meaning; with the first two empty the text describes the
  // namespace itself. The outer namespace is reached through the context because ns is the one the
  // two classes go into.
  ns.context().Namespace("Brisk").Doc("", "", "The shell's own libraries (so far Brisk.UI)");
  ns.Doc("", "", "The shell's UI controls for the scripts (so far Brisk.UI.BriskButton and its event)");
  // The constructor makes a shared pointer because the button's setters take one, which lets an
  // event built in Lua be handed to a button. A script that wants to take out a single listener
  // must keep the id from AddListener, since RemoveListener accepts nothing else.
  ns.Class<Event>("BriskButtonEvent")
      .Doc("A list of listeners a BriskButton raises together")
      .Constructor([] { return std::make_shared<Event>(); })
      .Doc("()", "an event with no listeners")
      .Method("AddListener",
              [](Event& e, std::function<void(BriskButton*)> fn) { return e.AddListener(std::move(fn)); })
      .Doc("(fn: function(button: BriskButton)) -> integer",
           "adds a listener; returns its id (0 for nil, which adds nothing)")
      .Method("RemoveListener", [](Event& e, int id) { e.RemoveListener(id); })
      .Doc("(id: integer)", "removes the listener with that id (an unknown id does nothing)")
      .Method("RemoveAllListeners", &Event::RemoveAllListeners)
      .Doc("()", "removes every listener")
      .Method("Invoke", [](const Event& e, BriskButton* b) { e.Invoke(b); })
      .Doc("(button: BriskButton?)",
           "calls every listener with button; a listener may add or remove listeners, one that raises is logged and "
           "the others still run");
  // Assigning to an event property hands over a whole listener list, whereas AddListener on the
  // event adds one entry to it.
  ns.Class<BriskButton, engine::Behaviour>("BriskButton")
      .Doc(
          "A button that scales on press, shows a fading ripple copy on click, locks against rapid repeat clicks and "
          "raises double-click and delayed events")
      .Method("RemoveAllListeners", &BriskButton::RemoveAllListeners)
      .Doc("()", "removes the listeners of OnClick, OnDoubleClick and OnDelay")
      .Property(
          "OnClick", [](BriskButton& b) { return b.OnClick(); },
          [](BriskButton& b, std::shared_ptr<Event> e) { b.set_OnClick(std::move(e)); })
      .Doc(": BriskButtonEvent",
           "raised on a click while the click lock is open; the lock then stays closed for the authored click delay "
           "(0.1 s by default); assigning nil puts an empty event")
      .Property(
          "OnDoubleClick", [](BriskButton& b) { return b.OnDoubleClick(); },
          [](BriskButton& b, std::shared_ptr<Event> e) { b.set_OnDoubleClick(std::move(e)); })
      .Doc(": BriskButtonEvent",
           "raised on the second click of a quick pair (after OnClick); assigning nil puts an empty event")
      .Property(
          "OnDelay", [](BriskButton& b) { return b.OnDelay(); },
          [](BriskButton& b, std::shared_ptr<Event> e) { b.set_OnDelay(std::move(e)); })
      .Doc(": BriskButtonEvent",
           "raised 4 x the ripple duration after a click, only on a button that shows the ripple; assigning nil puts "
           "an empty event")
      .Property("isActive", &BriskButton::isActive)
      .Doc(": boolean", "false: the button ignores presses and clicks (the component stays enabled) (default true)");
}

}  // namespace shell::luaapi
