#pragma once
// Baked lightmaps: each scene has its own list; renderers name an entry by
// index (-1: none) and place themselves in it with a scale-offset.
#include "engine/render/ShaderProperties.h"

#include <vector>

namespace engine {

class Scene;

struct LightmapData {
  TextureRef lightmapColor;
};

namespace LightmapSettings {
// The lightmaps of the current world's active scene.
std::vector<LightmapData>& lightmaps();
std::vector<LightmapData>& LightmapsOf(const Scene& scene);
}  // namespace LightmapSettings

}  // namespace engine
