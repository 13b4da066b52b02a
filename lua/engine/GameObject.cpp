#include "lua/engine/Components.h"
#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"

namespace lua::bindings {

void BindGameObject(const lua::bind::Namespace& ns) {
  using engine::GameObject;
  using lua::bind::TypeArg;
  ns.Class<GameObject, engine::Object>("GameObject")
      .Constructor([](std::optional<std::string> name) { return GameObject::Create(name.value_or("GameObject")); })
      .Property("name", &GameObject::name, &GameObject::set_name)
      .Property("tag", &GameObject::tag, &GameObject::set_tag)
      .Property("layer", &GameObject::layer, &GameObject::set_layer)
      .Property("activeSelf", &GameObject::activeSelf)
      .Property("activeInHierarchy", &GameObject::activeInHierarchy)
      .Property("active", &GameObject::activeSelf, &GameObject::SetActive)
      .Property("transform", &GameObject::transform)
      .Method<&GameObject::SetActive>("SetActive")
      .Method<&GameObject::CompareTag>("CompareTag")
      .Method("GetComponent",
              [](lua_State* L, const GameObject& go, TypeArg type) { return FindComponent(L, go, type); })
      .Method("GetComponents", [](lua_State* L, const GameObject& go,
                                  TypeArg type) { return FindComponents(L, go, type, false, false); })
      .Method("GetComponentInChildren",
              [](lua_State* L, const GameObject& go, TypeArg type, std::optional<bool> includeInactive) {
                return FindComponentInChildren(L, go, type, includeInactive.value_or(false));
              })
      .Method("GetComponentsInChildren",
              [](lua_State* L, const GameObject& go, TypeArg type, std::optional<bool> includeInactive) {
                return FindComponents(L, go, type, true, includeInactive.value_or(false));
              })
      .Method("GetComponentInParent",
              [](lua_State* L, const GameObject& go, TypeArg type) { return FindComponentInParent(L, go, type); })
      .Method("AddComponent", [](lua_State* L, GameObject& go, TypeArg type) { return AddComponent(L, go, type); })
      .Static<&GameObject::Find>("Find");
}

}  // namespace lua::bindings
