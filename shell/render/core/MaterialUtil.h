#pragma once
// Switches a material between its opaque and transparent look: character
// shaders change blending and queue, the others swap to the mapped shader.
#include "engine/render/Material.h"

#include <string_view>

namespace Glazier {

struct MaterialUtil {
  static void SetAsTransparant(engine::Material* material);
  static void RevertTransparant(engine::Material* material);
  // The mapped names ("" when a name has no mapping).
  static std::string_view TransparentFor(std::string_view opaque);
  static std::string_view OpaqueFor(std::string_view transparent);
};

}  // namespace Glazier
