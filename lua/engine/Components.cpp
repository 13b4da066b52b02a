/*
 * Resolves a type argument from Lua and finds or creates components that match it. Searches check
 * the argument with RequireKnown, then test candidates with IsComponentOf, on one object, down the
 * tree through Walk, or up the parent chain. Adding takes another path: it needs a registry entry
 * that can create the component.
 */
#include "lua/engine/Components.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Transform.h"

namespace lua::engine {
namespace {

// The registered component type for a type argument: by its name, or by the
// last part of a class name in a namespace.
const ::engine::ComponentType* RegistryType(const lua::bind::TypeArg& type) {
  // A class table supplies its registered class name; otherwise the string from the script is
  // used.
  std::string_view name = type.info ? std::string_view(type.info->name) : type.name;
  if (const auto* t = ::engine::ComponentRegistry::Find(name)) return t;
  // The full name has priority. For "Game.UI.Button" the last dot is at 7, so the second lookup is
  // for "Button".
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? nullptr : ::engine::ComponentRegistry::Find(name.substr(dot + 1));
}

// Only an unknown name given as a string raises an error. A class table passes even without a
// registry entry, since IsComponentOf may match it by cast.
void RequireKnown(lua_State* L, const lua::bind::TypeArg& type) {
  if (type.info == nullptr && RegistryType(type) == nullptr)
    lua::bind::RaiseError(L, "'%s' is no component type", std::string(type.name).c_str());
}

// Self first, then children depth first; inactive ones only when asked.
template <class F>
bool Walk(const ::engine::GameObject& go, bool includeInactive, F&& f) {
  // Returning true skips this subtree but lets the walk go on with siblings. If the starting
  // object is inactive, nothing is visited.
  if (!includeInactive && !go.activeInHierarchy()) return true;
  // False from f ends the whole walk, as each level passes it up.
  if (!f(go)) return false;
  for (auto* child : go.transform()->children())
    if (!Walk(*child->gameObject(), includeInactive, f)) return false;
  return true;
}

}  // namespace

bool IsComponentOf(const ::engine::Component& c, const lua::bind::TypeArg& type) {
  // A class with a cast from the root object is tested by that cast; other types rely on the
  // registry's isa test, and no such test means no match.
  if (type.info != nullptr && type.info->castRoot != nullptr) {
    auto* root = const_cast<::engine::Object*>(static_cast<const ::engine::Object*>(&c));
    return type.info->castRoot(root) != nullptr;
  }
  const ::engine::ComponentType* t = RegistryType(type);
  return t != nullptr && t->isa && t->isa(c);
}

::engine::Component* FindComponent(lua_State* L, const ::engine::GameObject& go, const lua::bind::TypeArg& type) {
  RequireKnown(L, type);
  for (const auto& c : go.components())
    if (IsComponentOf(*c, type)) return c.get();
  return nullptr;
}

std::vector<::engine::Component*> FindComponents(lua_State* L, const ::engine::GameObject& go,
                                                 const lua::bind::TypeArg& type, bool children, bool includeInactive) {
  RequireKnown(L, type);
  std::vector<::engine::Component*> out;
  auto collect = [&](const ::engine::GameObject& g) {
    for (const auto& c : g.components())
      if (IsComponentOf(*c, type)) out.push_back(c.get());
    return true;
  };
  if (children) {
    // Walk applies the active filter to the starting object too, whereas the direct call below
    // collects from it even when inactive.
    Walk(go, includeInactive, collect);
  } else {
    collect(go);
  }
  return out;
}

::engine::Component* FindComponentInChildren(lua_State* L, const ::engine::GameObject& go,
                                             const lua::bind::TypeArg& type, bool includeInactive) {
  RequireKnown(L, type);
  ::engine::Component* found = nullptr;
  Walk(go, includeInactive, [&](const ::engine::GameObject& g) {
    for (const auto& c : g.components())
      if (IsComponentOf(*c, type)) {
        found = c.get();
        // Stops the walk so that a later match cannot replace the first.
        return false;
      }
    return true;
  });
  return found;
}

::engine::Component* FindComponentInParent(lua_State* L, const ::engine::GameObject& go,
                                           const lua::bind::TypeArg& type) {
  RequireKnown(L, type);
  // Starts with the object itself and climbs to the root. Active state is not checked here, unlike
  // in the child searches.
  for (const ::engine::Transform* t = go.transform(); t; t = t->parent())
    for (const auto& c : t->gameObject()->components())
      if (IsComponentOf(*c, type)) return c.get();
  return nullptr;
}

::engine::Component* AddComponent(lua_State* L, ::engine::GameObject& go, const lua::bind::TypeArg& type) {
  const ::engine::ComponentType* t = RegistryType(type);
  // A known type without a create function is refused just like an unknown one.
  if (t == nullptr || !t->create)
    lua::bind::RaiseError(L, "cannot add a component of type '%s'", std::string(type.name).c_str());
  return go.Attach(t->create());
}

}  // namespace lua::engine
