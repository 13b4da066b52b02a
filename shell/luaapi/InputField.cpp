/*
 * Registers the engine's text entry with the Lua binding layer, so that scripts can read and set
 * its text, caret, selection and rules and listen to its events. One chained expression declares
 * the class and then its members, and a Doc call describes the member just before it. The two enum
 * settings cross as integers through lambdas, while the event callbacks cross as std::function
 * objects that receive the text. Adding a listener hands back an id, which the script has to keep,
 * since removal works by that id alone.
 */
#include "engine/ui/InputField.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/UiControlTypes.h"

namespace shell::luaapi {

// The lambdas below capture nothing and work only on the InputField passed at each call, so the
// binding keeps no state of its own. Listener fixes one signature for all three events: the text
// comes in by value and nothing is returned.
void BindInputField(const lua::bind::Namespace& ns) {
  using engine::InputField;
  using Listener = std::function<void(std::string)>;
  // An id belongs to the event that issued it: each Remove lambda asks only its own event, so an
  // id from AddOnSubmit must go to RemoveOnSubmit. A value-changed listener that assigns text
  // raises the listeners again if the text changes; SetTextWithoutNotify is the way to correct the
  // text from inside one.
  ns.Class<InputField, engine::Selectable>("InputField")
      .Doc("A text entry: typing, a caret and selection in code points, a character limit and content rules")
      .Property("text", &InputField::text, &InputField::set_text)
      .Doc(": string",
           "the text (UTF-8); setting it cuts it to characterLimit, drops line breaks on one line, and raises the "
           "value-changed listeners when it changed")
      .Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
      .Doc("(text: string)", "sets the text without raising the listeners")
      .Property("characterLimit", &InputField::characterLimit)
      .Doc(": integer", "the most code points it holds; 0: no limit (default)")
      .Property(
          "contentType", [](InputField& f) { return static_cast<int>(f.contentType); },
          [](InputField& f, int t) {
            // The 8 is the highest valid number, not the number of choices: the types run from 0
            // to 8, which makes nine. A new content type at the end needs this bound raised and
            // the Doc text extended. The same holds for the 2 in lineType.
            f.contentType = CheckedChoice<InputField::ContentType>(t, 8, "InputField.contentType");
          })
      .Doc(": integer",
           "0 standard, 1 autocorrected, 2 integer, 3 decimal, 4 alphanumeric, 5 name, 6 e-mail address, 7 password "
           "(shown masked, never copied), 8 pin")
      .Property(
          "lineType", [](InputField& f) { return static_cast<int>(f.lineType); },
          [](InputField& f, int t) { f.lineType = CheckedChoice<InputField::LineType>(t, 2, "InputField.lineType"); })
      .Doc(": integer",
           "0 one line (default), 1 several lines with enter submitting, 2 several lines with enter a new line")
      .Property("readOnly", &InputField::readOnly)
      .Doc(": boolean", "true: shown and selectable but not editable")
      .Property("isFocused", &InputField::isFocused)
      .Doc(": boolean", "whether it takes the typing")
      .Method("ActivateInputField", &InputField::ActivateInputField)
      .Doc("()", "takes the typing (selecting everything by default)")
      .Method("DeactivateInputField", &InputField::DeactivateInputField)
      .Doc("()", "stops taking the typing and raises the end-edit listeners")
      .Property("caretPosition", &InputField::caretPosition, &InputField::set_caretPosition)
      .Doc(": integer", "the caret, in code points from the start; setting it clears the selection")
      .Property("selectionAnchorPosition", &InputField::selectionAnchorPosition)
      .Doc(": integer", "the fixed end of the selection")
      .Method("SetSelection", &InputField::SetSelection)
      .Doc("(anchor: integer, caret: integer)", "selects between two positions (clamped to the text)")
      .Property("compositionString", &InputField::compositionString)
      .Doc(": string", "the input method's text being composed, shown at the caret and not yet part of the text")
      .Method("AddOnValueChanged",
              [](InputField& f, Listener fn) { return f.onValueChanged.AddListener(std::move(fn)); })
      .Doc("(fn: function(text: string)) -> integer", "adds a listener called when the text changed; returns its id")
      .Method("AddOnEndEdit", [](InputField& f, Listener fn) { return f.onEndEdit.AddListener(std::move(fn)); })
      .Doc("(fn: function(text: string)) -> integer", "adds a listener called when editing ends; returns its id")
      .Method("AddOnSubmit", [](InputField& f, Listener fn) { return f.onSubmit.AddListener(std::move(fn)); })
      .Doc("(fn: function(text: string)) -> integer",
           "adds a listener called when enter submits the text (before the edit ends); returns its id")
      .Method("RemoveOnValueChanged", [](InputField& f, int id) { f.onValueChanged.RemoveListener(id); })
      .Doc("(id: integer)", "removes the value-changed listener with that id")
      .Method("RemoveOnEndEdit", [](InputField& f, int id) { f.onEndEdit.RemoveListener(id); })
      .Doc("(id: integer)", "removes the end-edit listener with that id")
      .Method("RemoveOnSubmit", [](InputField& f, int id) { f.onSubmit.RemoveListener(id); })
      .Doc("(id: integer)", "removes the submit listener with that id");
}

}  // namespace shell::luaapi
