/*
 * Keeps the shaders, the remembered bundle and the built-in resources in GlazierState::Current(),
 * so the class itself holds nothing and each call works on the state current at that moment.
 * Lookups go from what was added to what is built in, so an added shader wins over a built-in one
 * of the same name.
 */
#include "shell/render/core/ShaderCache.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/Resources.h"
#include "engine/core/Log.h"
#include "shell/render/core/GlazierState.h"

namespace Glazier {

void ShaderCache::Add(const std::shared_ptr<engine::assets::Bundle>& bundle) {
  if (!bundle) return;
  for (auto& asset : bundle->LoadAllAssets(engine::assets::AssetType::Text)) {
    auto text = std::dynamic_pointer_cast<engine::assets::TextAsset>(asset);
    if (!text || !text->path().ends_with(".shader")) continue;
    // Caught per asset, so one bad shader does not stop those after it.
    try {
      Add(std::make_shared<engine::Shader>(
          engine::render::ParseShaderSource(text->text(), bundle->label() + ":" + text->path())));
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("shader bundle ") + bundle->label() + ": " + e.what());
    }
  }
  // Held weakly: once its owners let the bundle go, FindAsset moves on to the built-in resources.
  GlazierState::Current().shaderBundle = bundle;
}

void ShaderCache::Add(const std::vector<std::shared_ptr<engine::Shader>>& shaders) {
  for (auto& s : shaders) Add(s);
}

void ShaderCache::Add(std::shared_ptr<engine::Shader> shader) {
  if (!shader) return;
  auto& dict = GlazierState::Current().shaderDict;
  std::string name = shader->name();
  dict[name] = std::move(shader);
}

std::shared_ptr<engine::Shader> ShaderCache::Find(std::string_view name) {
  auto& dict = GlazierState::Current().shaderDict;
  if (auto it = dict.find(name); it != dict.end() && it->second) return it->second;
  if (auto built = engine::Shader::Find(name)) return built;  // not stored in the map
  engine::Log::Error("Can't find shader: " + std::string(name));
  return nullptr;
}

void ShaderCache::Clear() { GlazierState::Current().shaderDict.clear(); }

engine::assets::AssetPtr ShaderCache::FindAsset(std::string_view name) {
  if (auto bundle = GlazierState::Current().shaderBundle.lock()) {
    std::string path = "Assets/Resources/" + std::string(name);
    if (bundle->Contains(path))
      if (auto a = bundle->LoadAsset(path)) return a;
  }
  auto* res = GlazierState::Current().builtinResources;
  if (!res) return nullptr;
  // Only the built-in lookup drops the extension: "Shaders/Water.mat" is tried in the bundle as
  // "Assets/Resources/Shaders/Water.mat", then here as "Shaders/Water".
  auto dot = name.rfind('.');
  return res->Load(dot == std::string_view::npos ? name : name.substr(0, dot));
}

void ShaderCache::SetBuiltinResources(const engine::assets::Resources* resources) {
  GlazierState::Current().builtinResources = resources;
}

}  // namespace Glazier
