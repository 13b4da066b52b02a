/*
 * Applies baked lightmap settings to renderers and publishes the main light to shaders.
 * AddRenderer records a renderer as a path relative to the component's object, and Awake later
 * resolves those paths and sets index and scale-offset. MainLight works on its own, writing two
 * global vectors on each update.
 */
#include "shell/render/core/Lightmaps.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/RenderState.h"
#include "engine/render/Renderer.h"
#include "shell/render/core/ShaderID.h"

namespace Glazier {

void PrefabLightmapData::Awake() {
  for (auto& info : m_RendererInfo) {
    engine::Transform* t = info.rendererPath.empty() ? transform() : transform()->Find(info.rendererPath);
    auto* r = t ? t->gameObject()->GetComponent<engine::Renderer>() : nullptr;
    if (!r) continue;  // a missing renderer is skipped
    r->set_lightmapIndex(info.lightmapIndex);
    r->set_lightmapScaleOffset(info.lightmapOffsetScale);
  }
}

void PrefabLightmapData::AddRenderer(const engine::Renderer& renderer, std::int32_t index,
                                     engine::Vector4 scaleOffset) {
  std::string path;
  // Climbs from the renderer and puts each name in front: for a renderer on B under A under this
  // object, the path grows from "B" to "A/B". A renderer on this object ends the loop at once and
  // leaves "".
  for (const engine::Transform* t = renderer.transform(); t && t != transform(); t = t->parent())
    path = path.empty() ? t->gameObject()->name() : t->gameObject()->name() + "/" + path;
  m_RendererInfo.push_back({path, index, scaleOffset});
}

void MainLight::Update() {
  // Only the active scene's light: an additively loaded scene's stays quiet.
  if (gameObject()->scene() != &gameObject()->world().activeScene()) return;
  engine::Vector3 f = transform()->forward();
  auto& r = engine::RenderState::Current();
  // Negated because forward is the way the light shines: a light pointing straight down, (0, -1,
  // 0), is published as (0, 1, 0, 0).
  r.SetGlobalVector(ShaderID::MainLightDir, {-f.x, -f.y, -f.z, 0});
  engine::Color c = lightCol * intensity;
  r.SetGlobalVector(ShaderID::MainLightCol, {c.r, c.g, c.b, c.a});
}

}  // namespace Glazier
