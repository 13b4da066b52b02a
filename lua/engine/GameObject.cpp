/*
 * Exposes scene objects to Lua: creation, identity, active state, and access to their components.
 * Most properties bind straight to engine methods, while the component methods are thin lambdas
 * that hand the object and type argument to the shared functions in Components. A script usually
 * creates or finds an object, adds components by class table or type name, and looks them up later
 * the same way.
 */
#include "lua/engine/Components.h"
#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"

namespace lua::engine {

void BindGameObject(const lua::bind::Namespace& ns) {
  using ::engine::GameObject;
  using lua::bind::TypeArg;
  // Creating an object without a name calls it "GameObject". The active property pairs the
  // object's own flag with SetActive, so it can read true under an inactive parent, where
  // activeInHierarchy is false. The component lambdas take lua_State because the shared functions
  // raise a Lua error for a type name they do not know. AddComponent is the one that takes a
  // non-const object, as it attaches to it.
  ns.Class<GameObject, ::engine::Object>("GameObject")
      .Doc("A scene object: a transform, components, children")
      .Constructor([](std::optional<std::string> name) { return GameObject::Create(name.value_or("GameObject")); })
      .Doc("(name: string = \"GameObject\") -> GameObject", "a new scene object in the active scene")
      .Property("name", &GameObject::name, &GameObject::set_name)
      .Doc(": string", "its name")
      .Property("tag", &GameObject::tag, &GameObject::set_tag)
      .Doc(": string", "its tag")
      .Property("layer", &GameObject::layer, &GameObject::set_layer)
      .Doc(": integer", "its layer 0..31")
      .Property("activeSelf", &GameObject::activeSelf)
      .Doc(": boolean", "its own active flag")
      .Property("activeInHierarchy", &GameObject::activeInHierarchy)
      .Doc(": boolean", "active and every ancestor active")
      .Property("active", &GameObject::activeSelf, &GameObject::SetActive)
      .Doc(": boolean", "its own active flag; assigning is SetActive")
      .Property("transform", &GameObject::transform)
      .Doc(": Transform", "its transform")
      .Method<&GameObject::SetActive>("SetActive")
      .Doc("(active: boolean)", "activates or deactivates it (its children follow in the hierarchy)")
      .Method<&GameObject::CompareTag>("CompareTag")
      .Doc("(tag: string) -> boolean", "whether the scene object has that tag")
      .Method("GetComponent",
              [](lua_State* L, const GameObject& go, TypeArg type) { return FindComponent(L, go, type); })
      .Doc("(type: class | string) -> Component?",
           "the first component of that type (a class table such as Transform, or a type name) on the same object")
      .Method("GetComponents", [](lua_State* L, const GameObject& go,
                                  TypeArg type) { return FindComponents(L, go, type, false, false); })
      .Doc("(type: class | string) -> table", "every component of that type on the object (a Lua sequence)")
      .Method("GetComponentInChildren",
              [](lua_State* L, const GameObject& go, TypeArg type, std::optional<bool> includeInactive) {
                // By default an inactive object hides itself and its whole subtree from this
                // search. On such an object the call gives null even where GetComponent, which
                // ignores active state, finds the component.
                return FindComponentInChildren(L, go, type, includeInactive.value_or(false));
              })
      .Doc("(type: class | string, includeInactive: boolean = false) -> Component?",
           "the first one on the object or its children, depth first")
      .Method("GetComponentsInChildren",
              [](lua_State* L, const GameObject& go, TypeArg type, std::optional<bool> includeInactive) {
                // Both flags are plain booleans, so swapping them would still compile: true asks
                // for the children, the other value admits inactive objects. GetComponents uses
                // the same function with false, false and so reads just this object, active or
                // not.
                return FindComponents(L, go, type, true, includeInactive.value_or(false));
              })
      .Doc("(type: class | string, includeInactive: boolean = false) -> table", "all on the object and its children")
      .Method("GetComponentInParent",
              [](lua_State* L, const GameObject& go, TypeArg type) { return FindComponentInParent(L, go, type); })
      .Doc("(type: class | string) -> Component?", "the first one on the object or its ancestors")
      .Method("AddComponent", [](lua_State* L, GameObject& go, TypeArg type) { return AddComponent(L, go, type); })
      .Doc("(type: class | string) -> Component", "adds a component of a registered type")
      .Static<&GameObject::Find>("Find")
      .Doc("(nameOrPath: string) -> GameObject?", "an active scene object by name, or by path \"a/b/c\"");
}

}  // namespace lua::engine
