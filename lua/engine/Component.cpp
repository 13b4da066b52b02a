/*
 * Exposes the Component base class to Lua and forwards most of its members to the scene object the
 * component sits on. Name, tag and every component search first go through Owner, which gives the
 * attached object or throws. The searches then call the shared Find functions with that object as
 * the starting point, so a script gets the same result from any component of one object.
 */
#include "lua/engine/Components.h"
#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"

namespace lua::engine {
namespace {
const ::engine::GameObject& Owner(const ::engine::Component& c) {
  // A component without a scene object has no name, tag or siblings to report, so this stops the
  // call before the null pointer is dereferenced.
  if (c.gameObject() == nullptr) throw std::runtime_error("the component is not attached to a scene object");
  return *c.gameObject();
}
}  // namespace

void BindComponent(const lua::bind::Namespace& ns) {
  using ::engine::Component;
  using lua::bind::TypeArg;
  // The gameObject and transform properties bypass Owner, so reading them does not throw its
  // error. Setting name or tag changes the scene object, and so what its other components report.
  // Owner returns a const reference for the readers; the two setters cast that away.
  ns.Class<Component, ::engine::Object>("Component")
      .Doc("A part of a scene object")
      .Property("gameObject", &Component::gameObject)
      .Doc(": GameObject", "the scene object it is on")
      .Property("transform", &Component::transform)
      .Doc(": Transform", "its scene object's transform")
      .Property(
          "name", [](const Component& c) { return Owner(c).name(); },
          [](Component& c, std::string name) { const_cast<::engine::GameObject&>(Owner(c)).set_name(std::move(name)); })
      .Doc(": string", "its scene object's name")
      .Property(
          "tag", [](const Component& c) { return Owner(c).tag(); },
          [](Component& c, std::string tag) { const_cast<::engine::GameObject&>(Owner(c)).set_tag(std::move(tag)); })
      .Doc(": string", "its scene object's tag")
      .Method("CompareTag", [](const Component& c, std::string_view tag) { return Owner(c).CompareTag(tag); })
      .Doc("(tag: string) -> boolean", "whether the scene object has that tag")
      .Method("GetComponent",
              [](lua_State* L, const Component& c, TypeArg type) { return FindComponent(L, Owner(c), type); })
      .Doc("(type: class | string) -> Component?",
           "the first component of that type (a class table such as Transform, or a type name) on the same object")
      .Method("GetComponents", [](lua_State* L, const Component& c,
                                  TypeArg type) { return FindComponents(L, Owner(c), type, false, false); })
      .Doc("(type: class | string) -> table", "every component of that type on the object (a Lua sequence)")
      .Method("GetComponentInChildren",
              [](lua_State* L, const Component& c, TypeArg type, std::optional<bool> includeInactive) {
                // Leaving the argument out means false: inactive objects are skipped, including
                // this component's own object.
                return FindComponentInChildren(L, Owner(c), type, includeInactive.value_or(false));
              })
      .Doc("(type: class | string, includeInactive: boolean = false) -> Component?",
           "the first one on the object or its children, depth first")
      .Method("GetComponentsInChildren",
              [](lua_State* L, const Component& c, TypeArg type, std::optional<bool> includeInactive) {
                // The first flag adds the children to the search, the second admits inactive
                // objects; GetComponents passes false for both.
                return FindComponents(L, Owner(c), type, true, includeInactive.value_or(false));
              })
      .Doc("(type: class | string, includeInactive: boolean = false) -> table", "all on the object and its children")
      .Method("GetComponentInParent",
              [](lua_State* L, const Component& c, TypeArg type) { return FindComponentInParent(L, Owner(c), type); })
      .Doc("(type: class | string) -> Component?", "the first one on the object or its ancestors");
}

}  // namespace lua::engine
