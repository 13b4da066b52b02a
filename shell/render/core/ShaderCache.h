#pragma once
// The shader registry: shaders by name, added by the scripts (from a shader
// bundle, an array or one by one), falling back to the shaders built into
// the application without caching them.
#include "engine/assets/Asset.h"
#include "engine/render/Shader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine::assets {
class Bundle;
class Resources;
}  // namespace engine::assets

namespace Glazier {

class ShaderCache {
 public:
  // Every ".shader" text asset of the bundle, parsed and added; the bundle
  // is remembered for FindAsset. A shader that does not parse is logged and skipped.
  static void Add(const std::shared_ptr<engine::assets::Bundle>& bundle);
  static void Add(const std::vector<std::shared_ptr<engine::Shader>>& shaders);
  // Replaces an earlier shader of the same name.
  static void Add(std::shared_ptr<engine::Shader> shader);
  // The shader, or none with the error "Can't find shader: <name>".
  static std::shared_ptr<engine::Shader> Find(std::string_view name);
  static void Clear();  // the remembered bundle stays

  // "Assets/Resources/" + name from the remembered bundle; else the built-in
  // resource of the name without its extension. None without a message.
  static engine::assets::AssetPtr FindAsset(std::string_view name);
  // The built-in resources FindAsset falls back to (not owned; null: none).
  static void SetBuiltinResources(const engine::assets::Resources* resources);
};

}  // namespace Glazier
