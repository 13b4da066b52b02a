#pragma once
// Registers everything the scripts reach: the engine types, then the
// shell's classes, bases before derived classes.
#include "lua/bind/Context.h"
#include "lua/bind/Class.h"

namespace shell {
class GameUtils;
}

namespace shell::luaapi {

void Register(lua::bind::Context& context);

void BindOperatingSystem(const lua::bind::Namespace& ns);
void BindAssetDataPath(const lua::bind::Namespace& ns);
void BindPassCertificate(const lua::bind::Namespace& ns);
void BindAssetsList(const lua::bind::Namespace& ns);
void BindSDKBase(const lua::bind::Namespace& ns);
void BindSDKManager(const lua::bind::Namespace& ns);
void BindTotalManager(const lua::bind::Namespace& ns);
void BindSceneBehaviour(const lua::bind::Namespace& ns);
void BindGameUtils(const lua::bind::Namespace& ns);
void BindServerConfig(const lua::bind::Namespace& ns);
void BindClientSocket(const lua::bind::Namespace& ns);
// Added to the GameUtils class by BindGameUtils.
void BindGameUtilsGeneral(lua::bind::ClassBuilder<shell::GameUtils>& c);
void BindAudioClip(const lua::bind::Namespace& ns);
void BindLuaUtils(const lua::bind::Namespace& ns);
void BindRaycastHit(const lua::bind::Namespace& ns);
void BindCollider(const lua::bind::Namespace& ns);
void BindRigidbody(const lua::bind::Namespace& ns);
void BindPhysics(const lua::bind::Namespace& ns);
void BindTablePhysical(const lua::bind::Namespace& ns);
void BindTableTrigger(const lua::bind::Namespace& ns);
void BindTableDestruction(const lua::bind::Namespace& ns);
void BindRagdoll(const lua::bind::Namespace& glazier);
void BindNavMesh(const lua::bind::Namespace& ns);
void BindTexture(const lua::bind::Namespace& ns);

}  // namespace shell::luaapi
