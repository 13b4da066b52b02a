#pragma once
// A material: a shader (which may be none: such a material draws nothing),
// a render queue (-1 follows the shader), keywords and property values by id.
// A per-draw MaterialPropertyBlock overrides its values; at draw time a
// property is looked up in the block, then the material, then the global
// table, then the shader's default.
#include "engine/render/Shader.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Material {
 public:
  explicit Material(std::shared_ptr<Shader> shader = nullptr);
  Material(const Material&) = default;  // shader, values, keywords and queue

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  bool hideAndDontSave() const { return hidden_; }
  void set_hideAndDontSave(bool h) { hidden_ = h; }

  const std::shared_ptr<Shader>& shader() const { return shader_; }
  // Keeps the values; a queue of -1 then follows the new shader.
  void set_shader(std::shared_ptr<Shader> s) { shader_ = std::move(s); }
  // The queue in force: the shader's own while the stored one is -1.
  int renderQueue() const;
  int rawRenderQueue() const { return queue_; }
  void set_renderQueue(int q) { queue_ = q; }
  int passCount() const { return shader_ ? shader_->passCount() : 0; }

  // Values by id or name. A missing value reads as the shader's default, or 0.
  void SetFloat(int id, float v) { values_.Set(id, PropertyValue::Float(v)); }
  void SetInt(int id, int v) { values_.Set(id, PropertyValue::Int(v)); }
  void SetVector(int id, Vector4 v) { values_.Set(id, PropertyValue::Vec(v)); }
  void SetColor(int id, Color c) { SetVector(id, {c.r, c.g, c.b, c.a}); }
  void SetMatrix(int id, const Matrix4x4& m) { values_.Set(id, PropertyValue::Mat(m)); }
  void SetTexture(int id, TextureRef t) { values_.Set(id, PropertyValue::Tex(std::move(t))); }
  void SetFloat(std::string_view n, float v) { SetFloat(PropertyToID(n), v); }
  void SetInt(std::string_view n, int v) { SetInt(PropertyToID(n), v); }
  void SetVector(std::string_view n, Vector4 v) { SetVector(PropertyToID(n), v); }
  void SetColor(std::string_view n, Color c) { SetColor(PropertyToID(n), c); }
  void SetTexture(std::string_view n, TextureRef t) { SetTexture(PropertyToID(n), std::move(t)); }

  float GetFloat(int id) const { return Get(id).vector.x; }
  int GetInt(int id) const { return static_cast<int>(Get(id).vector.x); }
  Vector4 GetVector(int id) const { return Get(id).vector; }
  Color GetColor(int id) const {
    Vector4 v = GetVector(id);
    return {v.x, v.y, v.z, v.w};
  }
  Matrix4x4 GetMatrix(int id) const { return Get(id).matrix; }
  TextureRef GetTexture(int id) const { return Get(id).texture; }
  float GetFloat(std::string_view n) const { return GetFloat(PropertyToID(n)); }
  int GetInt(std::string_view n) const { return GetInt(PropertyToID(n)); }
  // Set on the material or declared by its shader.
  bool HasProperty(int id) const { return values_.Has(id) || (shader_ && shader_->HasProperty(id)); }
  bool HasProperty(std::string_view n) const { return HasProperty(PropertyToID(n)); }
  const PropertySheet& values() const { return values_; }

  void EnableKeyword(std::string_view k) { keywords_.set(static_cast<std::size_t>(KeywordIndex(k))); }
  void DisableKeyword(std::string_view k) { keywords_.reset(static_cast<std::size_t>(KeywordIndex(k))); }
  bool IsKeywordEnabled(std::string_view k) const { return keywords_.test(static_cast<std::size_t>(KeywordIndex(k))); }
  const KeywordSet& keywords() const { return keywords_; }

  // Immediate mode: the pass the next DrawMeshNow uses (false when the
  // material has no such pass).
  bool SetPass(int pass);

 private:
  const PropertyValue& Get(int id) const;

  std::string name_;
  bool hidden_ = false;
  std::shared_ptr<Shader> shader_;
  int queue_ = -1;
  PropertySheet values_;
  KeywordSet keywords_;
};

// Values for one draw, over the material's.
class MaterialPropertyBlock {
 public:
  void SetFloat(int id, float v) { values_.Set(id, PropertyValue::Float(v)); }
  void SetVector(int id, Vector4 v) { values_.Set(id, PropertyValue::Vec(v)); }
  void SetColor(int id, Color c) { SetVector(id, {c.r, c.g, c.b, c.a}); }
  void SetMatrix(int id, const Matrix4x4& m) { values_.Set(id, PropertyValue::Mat(m)); }
  void SetTexture(int id, TextureRef t) { values_.Set(id, PropertyValue::Tex(std::move(t))); }
  void Clear() { values_.Clear(); }
  bool isEmpty() const { return values_.empty(); }
  const PropertySheet& values() const { return values_; }

 private:
  PropertySheet values_;
};

}  // namespace engine
