/*
 * Fills the component registry with the library's types, each under a name string and some with
 * named fields bound to member pointers. The whole list sits in one call_once block, so repeated
 * calls do nothing and a concurrent caller waits until the first has finished. A new component
 * type needs its own line here to be known to the registry by name.
 */
#include "shell/render/core/GlazierComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/render/RenderComponents.h"
#include "shell/render/core/DistanceCuller.h"
#include "shell/render/core/GraphicsManager.h"
#include "shell/render/core/Lightmaps.h"
#include "shell/render/core/RenderManager.h"

#include <mutex>

namespace Glazier {

void RegisterGlazierComponents() {
  static std::once_flag once;
  // If the block throws, the flag stays unset and the next call runs the whole list again from the
  // top.
  std::call_once(once, [] {
    // Inside the same block, so a caller of this function gets the engine's render components too.
    engine::RegisterRenderComponents();
    using engine::ComponentRegistry;
    ComponentRegistry::Register<RenderManager>("RenderManager")
        .Field("sceneBlockEnabled", &RenderManager::sceneBlockEnabled)
        .Field("optimizeShader", &RenderManager::optimizeShader);
    ComponentRegistry::Register<CustomRenderer>("CustomRenderer")
        .Field("receiveShadow", &CustomRenderer::receiveShadow)
        .Field("renderDepth", &CustomRenderer::renderDepth)
        .Field("useDepthTexture", &CustomRenderer::useDepthTexture)
        .Field("subMeshCount", &CustomRenderer::subMeshCount);
    ComponentRegistry::Register<DepthRenderer>("DepthRenderer");
    ComponentRegistry::Register<TerrainRenderer>("TerrainRenderer");
    ComponentRegistry::Register<DistortRenderer>("DistortRenderer");
    ComponentRegistry::Register<HeatDistortion>("HeatDistortion");
    ComponentRegistry::Register<RoleEffect>("RoleEffect").Field("subMeshCount", &RoleEffect::subMeshCount);
    // Only distance is listed, since Prepare works out the squared distance, position and renderer
    // from the live object. From here on the name strings equal what each class returns from
    // TypeName(), so change both together.
    ComponentRegistry::Register<DistanceLOD>("DistanceLOD").Field("distance", &DistanceLOD::distance);
    ComponentRegistry::Register<DistanceLODGroup>("DistanceLODGroup").Field("distance", &DistanceLODGroup::distance);
    ComponentRegistry::Register<PrefabLightmapData>("PrefabLightmapData");
    ComponentRegistry::Register<MainLight>("MainLight").Field("intensity", &MainLight::intensity);
    ComponentRegistry::Register<LightmapGroupHelper>("LightmapGroupHelper");
    ComponentRegistry::Register<GraphicsManager>("GraphicsManager");
  });
}

}  // namespace Glazier
