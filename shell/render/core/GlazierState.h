#pragma once
// The rendering library's process-wide state, one per runtime (a test's
// fresh runtime starts from the defaults).
#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "shell/render/core/GraphicsQuality.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class Shader;
}
namespace engine::assets {
class Bundle;
class Resources;
}  // namespace engine::assets

namespace Glazier {

class GraphicsManager;

struct GlazierState {
  std::int32_t qualityLevel = 2;
  GraphicsDetails::Quality details = GraphicsDetails::None;
  ShaderQuality::Quality shader = ShaderQuality::None;
  PostEffectsQuality::Quality post = PostEffectsQuality::Highest;
  VegetationQuality::Quality vegetation = VegetationQuality::High;
  WaterQuality::Quality water = WaterQuality::High;
  std::optional<std::vector<WaterTarget*>> waterObjects;  // made on the first registration
  VegetationTarget* vegetationTarget = nullptr;
  engine::Handle<engine::Behaviour> vegetationOwner;

  std::map<std::string, std::shared_ptr<engine::Shader>, std::less<>> shaderDict;
  std::weak_ptr<engine::assets::Bundle> shaderBundle;  // the bundle last added; none once unloaded
  const engine::assets::Resources* builtinResources = nullptr;

  engine::Handle<GraphicsManager> graphicsManager;
  engine::Vector3 rolePosition;
  std::function<void()> frameWork;  // the post-effect manager's per-frame work

  static GlazierState& Current();
};

}  // namespace Glazier
