#pragma once
// Finding and adding components by a type argument from Lua: a class table
// (GetComponent(Transform)) or a type name (GetComponent("Transform")).
#include "lua/engine/Types.h"

#include "engine/core/GameObject.h"

#include <vector>

namespace lua::engine {

bool IsComponentOf(const ::engine::Component& c, const lua::bind::TypeArg& type);
::engine::Component* FindComponent(lua_State* L, const ::engine::GameObject& go, const lua::bind::TypeArg& type);
std::vector<::engine::Component*> FindComponents(lua_State* L, const ::engine::GameObject& go,
                                                 const lua::bind::TypeArg& type, bool children, bool includeInactive);
::engine::Component* FindComponentInChildren(lua_State* L, const ::engine::GameObject& go,
                                             const lua::bind::TypeArg& type, bool includeInactive);
::engine::Component* FindComponentInParent(lua_State* L, const ::engine::GameObject& go,
                                           const lua::bind::TypeArg& type);
::engine::Component* AddComponent(lua_State* L, ::engine::GameObject& go, const lua::bind::TypeArg& type);

}  // namespace lua::engine
