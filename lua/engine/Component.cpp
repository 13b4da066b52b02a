#include "lua/engine/Components.h"
#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"

namespace lua::bindings {
namespace {
const engine::GameObject& Owner(const engine::Component& c) {
  if (c.gameObject() == nullptr) throw std::runtime_error("the component is not attached to a scene object");
  return *c.gameObject();
}
}  // namespace

void BindComponent(const lua::bind::Namespace& ns) {
  using engine::Component;
  using lua::bind::TypeArg;
  ns.Class<Component, engine::Object>("Component")
      .Property("gameObject", &Component::gameObject)
      .Property("transform", &Component::transform)
      .Property(
          "name", [](const Component& c) { return Owner(c).name(); },
          [](Component& c, std::string name) { const_cast<engine::GameObject&>(Owner(c)).set_name(std::move(name)); })
      .Property(
          "tag", [](const Component& c) { return Owner(c).tag(); },
          [](Component& c, std::string tag) { const_cast<engine::GameObject&>(Owner(c)).set_tag(std::move(tag)); })
      .Method("CompareTag", [](const Component& c, std::string_view tag) { return Owner(c).CompareTag(tag); })
      .Method("GetComponent",
              [](lua_State* L, const Component& c, TypeArg type) { return FindComponent(L, Owner(c), type); })
      .Method("GetComponents", [](lua_State* L, const Component& c,
                                  TypeArg type) { return FindComponents(L, Owner(c), type, false, false); })
      .Method("GetComponentInChildren",
              [](lua_State* L, const Component& c, TypeArg type, std::optional<bool> includeInactive) {
                return FindComponentInChildren(L, Owner(c), type, includeInactive.value_or(false));
              })
      .Method("GetComponentsInChildren",
              [](lua_State* L, const Component& c, TypeArg type, std::optional<bool> includeInactive) {
                return FindComponents(L, Owner(c), type, true, includeInactive.value_or(false));
              })
      .Method("GetComponentInParent",
              [](lua_State* L, const Component& c, TypeArg type) { return FindComponentInParent(L, Owner(c), type); });
}

}  // namespace lua::bindings
