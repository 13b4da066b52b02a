/*
 * Lets Lua build a list of form fields for a POST; AddField appends a name and value pair without
 * looking for an earlier one, so a repeated name is kept twice and Count includes both.
 */
#include "lua/engine/WebForm.h"

#include "lua/engine/Engine.h"

namespace lua::engine {

void BindWebForm(const lua::bind::Namespace& ns) {
  ns.Class<WebForm>("WebForm")
      .Doc("Fields of a form post (application/x-www-form-urlencoded), for WebRequest.Post")
      .Constructor<>()
      .Doc("() -> WebForm", "an empty form")
      .Method("AddField", [](WebForm& f, std::string name,
                             std::string value) { f.fields.emplace_back(std::move(name), std::move(value)); })
      .Doc("(name: string, value: string | number)", "adds one field (numbers are sent as their text)")
      .Property("Count", [](const WebForm& f) { return static_cast<std::int64_t>(f.fields.size()); })
      .Doc(": integer", "number of fields");
}

}  // namespace lua::engine
