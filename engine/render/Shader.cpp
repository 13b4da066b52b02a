/*
 * Turns a parsed shader source into the form the scene queries. The constructor swaps keyword
 * names for process-wide indices and property defaults for a sheet keyed by id, so later lookups
 * need no strings. Variant works on those indices alone, and Find hands every caller asking for
 * one name the same shared object.
 */
#include "engine/render/Shader.h"

#include <map>
#include <mutex>

namespace engine {

Shader::Shader(render::ShaderSource source) : source_(std::move(source)) {
  for (auto& set : source_.keywordSets) {
    std::vector<int> ids;
    // Each new name takes one of the kMaxKeywords slots shared by all shaders, so construction can
    // throw.
    for (auto& k : set) ids.push_back(KeywordIndex(k));
    keywordSets_.push_back(std::move(ids));
  }
  for (auto& p : source_.properties) {
    int id = PropertyToID(p.name);
    switch (p.kind) {
      case render::ShaderPropertyKind::Float:
        defaults_.Set(id, PropertyValue::Float(p.value.x));
        break;
      case render::ShaderPropertyKind::Int:
        defaults_.Set(id, PropertyValue::Int(static_cast<int>(p.value.x)));
        break;
      case render::ShaderPropertyKind::Vector:
      case render::ShaderPropertyKind::Color:
        defaults_.Set(id, PropertyValue::Vec(p.value));
        break;
      case render::ShaderPropertyKind::Texture:
        defaults_.Set(id, PropertyValue::Tex({}));
        break;
      case render::ShaderPropertyKind::Matrix:
        defaults_.Set(id, PropertyValue::Mat({}));
        break;
    }
  }
}

int Shader::FindSubShader(std::string_view renderType) const {
  for (std::size_t i = 0; i < source_.subShaders.size(); ++i) {
    auto& tags = source_.subShaders[i].tags;
    auto it = tags.find("RenderType");
    std::string_view t = it != tags.end() ? std::string_view(it->second) : std::string_view();
    if (t.empty() && i == 0) t = std::string_view();
    // Only sub-shader 0 can borrow the shader's own tag; a later one without a tag matches just an
    // empty renderType.
    if (t == renderType || (t.empty() && source_.Tag("RenderType") == renderType && i == 0)) return static_cast<int>(i);
  }
  return -1;
}

KeywordSet Shader::Variant(const KeywordSet& enabled) const {
  KeywordSet out;
  for (auto& set : keywordSets_) {
    if (set.empty()) continue;
    // A set of one keyword is a switch: off unless enabled.
    int pick = set.size() == 1 ? -1 : set.front();
    // With the set {A, B, C}, enabling B and C picks B; enabling none keeps A.
    for (int k : set)
      if (enabled.test(static_cast<std::size_t>(k))) {
        pick = k;
        break;
      }
    if (pick >= 0) out.set(static_cast<std::size_t>(pick));
  }
  return out;
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  // Made once per process from the embedded sources; never changed afterwards.
  static std::mutex mutex;
  // std::less<> lets find take the string_view without building a string.
  static std::map<std::string, std::shared_ptr<Shader>, std::less<>> built;
  std::lock_guard lock(mutex);
  if (built.empty())
    for (auto& s : render::BuiltinShaders()) built[s.name] = std::make_shared<Shader>(s);
  auto it = built.find(name);
  return it == built.end() ? nullptr : it->second;
}

}  // namespace engine
