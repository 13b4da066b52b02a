#pragma once
// Baked lightmap assignment of a template's renderers, and the scene's main
// light published as "_MainLightDir" (towards the light) and "_MainLightCol".
#include "engine/core/Behaviour.h"
#include "engine/math/Shapes.h"

#include <string>
#include <vector>

namespace engine {
class Renderer;
}

namespace Glazier {

class PrefabLightmapData : public engine::Behaviour {
 public:
  struct RendererInfo {
    // The renderer by its path below this object ("" = the object itself),
    // so a copy of the object applies to its own renderers.
    std::string rendererPath;
    std::int32_t lightmapIndex = -1;
    engine::Vector4 lightmapOffsetScale{1, 1, 0, 0};
  };
  const char* TypeName() const override { return "PrefabLightmapData"; }
  void Awake() override;
  // An entry for a renderer below (or on) this object.
  void AddRenderer(const engine::Renderer& renderer, std::int32_t index, engine::Vector4 scaleOffset);

  std::vector<RendererInfo> m_RendererInfo;
};

class MainLight : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "MainLight"; }
  void Update() override;

  engine::Color lightCol{1, 1, 1, 1};
  float intensity = 1;
};

// A marker with no behaviour, so that scene data can name it.
class LightmapGroupHelper : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "LightmapGroupHelper"; }
};

}  // namespace Glazier
