/*
 * Resolves a material's queue and property values, falling back from its own to the shader's and
 * then to fixed defaults.
 */
#include "engine/render/Material.h"

#include "engine/render/RenderState.h"

namespace engine {

Material::Material(std::shared_ptr<Shader> shader) : shader_(std::move(shader)) {
  if (shader_) name_ = shader_->name();
}

int Material::renderQueue() const {
  if (queue_ != -1) return queue_;
  return shader_ ? shader_->renderQueue() : kQueueGeometry;
}

const PropertyValue& Material::Get(int id) const {
  // Static because Get returns a reference, which must outlive the call.
  static const PropertyValue zero;
  if (auto* v = values_.Find(id)) return *v;
  if (shader_)
    if (auto* d = shader_->defaults().Find(id)) return *d;
  return zero;
}

bool Material::SetPass(int pass) {
  // Valid passes run from 0 to passCount() - 1.
  if (!shader_ || pass < 0 || pass >= passCount()) return false;
  RenderState::Current().SetImmediatePass(this, pass);
  return true;
}

}  // namespace engine
