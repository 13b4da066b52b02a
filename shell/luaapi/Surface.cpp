#include "shell/luaapi/Surface.h"

#include "engine/nav/NavMeshAgent.h"
#include "lua/engine/Engine.h"
#include "shell/physics/TableComponents.h"

namespace shell::luaapi {

void Register(lua::bind::Context& context) {
  lua::bindings::Register(context);
  auto g = context.Global();
  BindOperatingSystem(g);
  BindPassCertificate(g);
  BindAssetDataPath(g);
  BindAssetsList(g);
  BindSDKBase(g);
  BindSDKManager(g);
  BindTotalManager(g);
  BindSceneBehaviour(g);
  BindAudioClip(g);
  BindGameUtils(g);
  BindCollider(g);
  BindRigidbody(g);
  BindRaycastHit(g);
  BindPhysics(g);
  BindNavMesh(g);
  BindTexture(g);
  BindLuaUtils(g);
  BindTablePhysical(g);
  BindTableTrigger(g);
  BindTableDestruction(g);
  BindRagdoll(context.Namespace("Glazier"));
  shell::RegisterTableComponents();  // AddComponent by name
  engine::nav::RegisterNavComponents();
  BindServerConfig(g);
  BindClientSocket(g);
}

}  // namespace shell::luaapi
