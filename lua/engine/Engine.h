#pragma once
// The engine types the scripts reach, one binding file per class. Register
// puts them all under the global table, bases before derived classes.
#include "lua/engine/Types.h"

namespace lua::bindings {

void Register(lua::bind::Context& context);

void BindVector2(const lua::bind::Namespace& ns);
void BindVector3(const lua::bind::Namespace& ns);
void BindVector4(const lua::bind::Namespace& ns);
void BindQuaternion(const lua::bind::Namespace& ns);
void BindColor(const lua::bind::Namespace& ns);
void BindRect(const lua::bind::Namespace& ns);
void BindBounds(const lua::bind::Namespace& ns);
void BindRay(const lua::bind::Namespace& ns);
void BindObject(const lua::bind::Namespace& ns);
void BindGameObject(const lua::bind::Namespace& ns);
void BindComponent(const lua::bind::Namespace& ns);
void BindTransform(const lua::bind::Namespace& ns);
void BindBehaviour(const lua::bind::Namespace& ns);

}  // namespace lua::bindings
