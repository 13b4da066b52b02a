#pragma once
// The engine types the scripts reach, one binding file per class. Register
// puts them all under the global table, bases before derived classes.
#include "lua/engine/Types.h"

namespace lua::engine {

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
void BindTime(const lua::bind::Namespace& ns);
void BindApplication(const lua::bind::Namespace& ns);
void BindScreen(const lua::bind::Namespace& ns);
void BindPlayerPrefs(const lua::bind::Namespace& ns);
void BindDebug(const lua::bind::Namespace& ns);
void BindWaitForSeconds(const lua::bind::Namespace& ns);
void BindWaitForEndOfFrame(const lua::bind::Namespace& ns);
void BindRoutine(const lua::bind::Namespace& ns);
void BindWebForm(const lua::bind::Namespace& ns);
void BindWebRequest(const lua::bind::Namespace& ns);
void BindStringList(const lua::bind::Namespace& ns);
void BindObjectList(const lua::bind::Namespace& ns);
void BindAssetType(const lua::bind::Namespace& ns);
void BindAsset(const lua::bind::Namespace& ns);
void BindShader(const lua::bind::Namespace& ns);

// Every registered name with its signature and meaning, sorted by name.
struct ApiEntry {
  std::string name;  // "Vector3.Dot", "Vector3()" for constructors
  std::string kind;  // "static-method", "property get/set", ...
  std::string signature;
  std::string meaning;
  // "<name> <kind> <signature> -- <meaning>", as lua/surface.txt lists it.
  std::string Line() const;
};
std::vector<ApiEntry> DocumentedSurface(const lua::bind::Context& context);

}  // namespace lua::engine
