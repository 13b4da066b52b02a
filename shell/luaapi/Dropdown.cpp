/*
 * Exposes the dropdown control to Lua, with its options reduced to plain texts. Scripts fill the
 * options, read or set the choice by index and listen for changes through ids. The open list is
 * made from a template that a script can also replace, and Show does nothing without one.
 */
#include "engine/ui/Dropdown.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindDropdown(const lua::bind::Namespace& ns) {
  using engine::Dropdown;
  // The value counts from 0 while the options table in Lua counts from 1, so a value of 2 means
  // options[3]. Setting value can run the listeners; code that only brings the control in line
  // with other data should use SetValueWithoutNotify, for instance inside a value-changed
  // listener.
  ns.Class<Dropdown, engine::Selectable>("Dropdown")
      .Doc("A button that opens a list of options made from its template and shows the chosen one")
      .Property("value", &Dropdown::value, &Dropdown::set_value)
      .Doc(": integer",
           "the chosen option, 0-based, kept within the options; setting it raises the listeners when it changes")
      .Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
      .Doc("(value: integer)", "sets the choice without raising the listeners")
      .Property(
          "options",
          [](Dropdown& d) {
            // The script gets a new table of texts on each read. Inserting into that table leaves
            // the dropdown as it was until the table is assigned back or AddOptions is called.
            std::vector<std::string> out;
            for (const auto& o : d.options()) out.push_back(o.text);
            return out;
          },
          [](Dropdown& d, std::vector<std::string> texts) {
            // Without this the new texts would be added after the old ones. Clearing also sets the
            // value to 0, so a choice of 3 is lost even when the new list is long enough, and a
            // script that wants to keep it must set it again.
            d.ClearOptions();
            d.AddOptions(texts);
          })
      .Doc(": string[]", "the options' texts; setting it replaces them")
      .Method("AddOptions", [](Dropdown& d, std::vector<std::string> texts) { d.AddOptions(texts); })
      .Doc("(texts: string[])", "adds options at the end")
      .Method("ClearOptions", &Dropdown::ClearOptions)
      .Doc("()", "removes every option (the value becomes 0)")
      .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
      .Doc("()", "shows the chosen option on the caption again")
      .Property("captionString", &Dropdown::captionString)
      .Doc(": string", "the text the caption shows")
      .Property(
          "template", [](Dropdown& d) { return d.templateRect.Get(); },
          [](Dropdown& d, engine::RectTransform* r) { d.templateRect = r; })
      .Doc(": RectTransform?", "the hidden list the open list is copied from (its first Toggle is the item)")
      .Method("Show", &Dropdown::Show)
      .Doc("()", "opens the list (nothing without a template or when not interactable)")
      .Method("Hide", &Dropdown::Hide)
      .Doc("()", "closes the list")
      .Property("expanded", &Dropdown::IsExpanded)
      .Doc(": boolean", "whether the list is open")
      .Method("AddOnValueChanged",
              [](Dropdown& d, std::function<void(int)> fn) { return d.onValueChanged.AddListener(std::move(fn)); })
      .Doc("(fn: function(value: integer)) -> integer", "adds a value-changed listener; returns its id (0 for nil)")
      .Method("RemoveOnValueChanged", [](Dropdown& d, int id) { d.onValueChanged.RemoveListener(id); })
      .Doc("(id: integer)", "removes the value-changed listener with that id");
}

}  // namespace shell::luaapi
