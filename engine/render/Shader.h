#pragma once
// A shader as the scene sees it, made from its source: name, tags, queue,
// the keyword sets it declares and its properties with their defaults. The
// device compiles one program per (shader, sub-shader, pass, variant).
#include "engine/render/ShaderProperties.h"
#include "engine/render/ShaderSource.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Queue numbers; "opaque" is <= kQueueOpaqueLast.
enum RenderQueue : int {
  kQueueBackground = 1000,
  kQueueGeometry = 2000,
  kQueueAlphaTest = 2450,
  kQueueOpaqueLast = 2500,
  kQueueTransparent = 3000,
  kQueueOverlay = 4000,
};

class Shader {
 public:
  explicit Shader(render::ShaderSource source);

  const std::string& name() const { return source_.name; }
  const render::ShaderSource& source() const { return source_; }
  int renderQueue() const { return source_.queue; }
  bool isSupported() const { return supported_; }
  void set_isSupported(bool s) { supported_ = s; }
  std::string Tag(std::string_view key) const { return source_.Tag(key); }
  int passCount() const {
    return source_.subShaders.empty() ? 0 : static_cast<int>(source_.subShaders[0].passes.size());
  }
  // The sub-shader whose "RenderType" equals renderType, or -1.
  int FindSubShader(std::string_view renderType) const;

  // Keyword sets in declaration order (keyword indices).
  const std::vector<std::vector<int>>& keywordSets() const { return keywordSets_; }
  // The variant for the enabled keywords: per declared set the first enabled
  // in declaration order, else the set's first entry (a set of one keyword
  // is a plain switch).
  KeywordSet Variant(const KeywordSet& enabled) const;

  const PropertySheet& defaults() const { return defaults_; }
  bool HasProperty(int id) const { return defaults_.Has(id); }

  // Built into the application (null when there is none of that name).
  static std::shared_ptr<Shader> Find(std::string_view name);

 private:
  render::ShaderSource source_;
  bool supported_ = true;
  std::vector<std::vector<int>> keywordSets_;
  PropertySheet defaults_;
};

}  // namespace engine
