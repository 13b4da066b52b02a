/*
 * Runs a stored callback once per frame and publishes the role position to shaders. The component
 * keeps no data itself: its handle, the position and the callback live in GlazierState::Current(),
 * so they change with the runtime. The callback may be set before Init, but it runs only once the
 * component exists.
 */
#include "shell/render/core/GraphicsManager.h"

#include "engine/core/GameObject.h"
#include "engine/render/RenderState.h"
#include "shell/render/core/GlazierState.h"
#include "shell/render/core/ShaderID.h"

namespace Glazier {

void GraphicsManager::Init() {
  auto& s = GlazierState::Current();
  // A live handle ends the call here; once the component is destroyed the handle reads null and
  // Init adds a new one.
  if (s.graphicsManager) return;
  engine::GameObject* host = engine::GameObject::Find("TotalManager");
  if (!host) return;
  s.graphicsManager = host->AddComponent<GraphicsManager>();
}

GraphicsManager* GraphicsManager::Instance() { return GlazierState::Current().graphicsManager.Get(); }

engine::Vector3 GraphicsManager::RolePosition() { return GlazierState::Current().rolePosition; }

void GraphicsManager::SetRolePosition(engine::Vector3 p) {
  GlazierState::Current().rolePosition = p;
  engine::RenderState::Current().SetGlobalVector(ShaderID::RolePos, {p.x, p.y, p.z, 0});
}

void GraphicsManager::SetFrameWork(std::function<void()> work) { GlazierState::Current().frameWork = std::move(work); }

void GraphicsManager::Update() {
  // Calling an empty std::function would throw, hence the test.
  if (auto& work = GlazierState::Current().frameWork) work();
}

}  // namespace Glazier
