#pragma once
// The rendering state of one runtime: the device, global shader values and
// keywords, the renderers and cameras, the camera stack, the temporary pool,
// the lightmaps of each scene and the immediate-mode state. Made on first use
// as a service of the current runtime.
#include "engine/render/Camera.h"
#include "engine/render/GraphicsDevice.h"
#include "engine/render/Lightmap.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class RenderState {
 public:
  static RenderState& Current();

  // The device cameras draw on (not owned; null: cameras do not render).
  render::GraphicsDevice* device() const { return device_; }
  void SetDevice(render::GraphicsDevice* d) { device_ = d; }
  render::GraphicsDevice& RequireDevice() const;

  // Global properties and keywords.
  PropertySheet& globals() { return globals_; }
  void SetGlobalFloat(int id, float v) { globals_.Set(id, PropertyValue::Float(v)); }
  void SetGlobalVector(int id, Vector4 v) { globals_.Set(id, PropertyValue::Vec(v)); }
  void SetGlobalMatrix(int id, const Matrix4x4& m) { globals_.Set(id, PropertyValue::Mat(m)); }
  void SetGlobalTexture(int id, TextureRef t) { globals_.Set(id, PropertyValue::Tex(std::move(t))); }
  Vector4 GetGlobalVector(int id) const;
  TextureRef GetGlobalTexture(int id) const;
  void EnableKeyword(std::string_view k) { keywords_.set(static_cast<std::size_t>(KeywordIndex(k))); }
  void DisableKeyword(std::string_view k) { keywords_.reset(static_cast<std::size_t>(KeywordIndex(k))); }
  bool IsKeywordEnabled(std::string_view k) const { return keywords_.test(static_cast<std::size_t>(KeywordIndex(k))); }
  const KeywordSet& keywords() const { return keywords_; }
  bool anisotropicFiltering = true;

  RenderTexturePool& pool() { return pool_; }
  std::vector<LightmapData>& LightmapsOf(int sceneHandle) { return lightmaps_[sceneHandle]; }

  // The immediate-mode pass set by Material::SetPass.
  void SetImmediatePass(const Material* m, int pass) {
    immediateMaterial_ = m;
    immediatePass_ = pass;
  }

  // Device textures of bundle images, uploaded on first use.
  render::TextureHandle TextureOf(const TextureRef& t);
  std::shared_ptr<void>& loopData() { return loop_; }  // the render loop's own
  // Drops the pool, caches and globals (the runtime is stopping).
  void Teardown();

 private:
  friend class RenderLoop;
  friend class Renderer;
  friend class Camera;
  render::GraphicsDevice* device_ = nullptr;
  PropertySheet globals_;
  KeywordSet keywords_;
  std::vector<Renderer*> renderers_;
  std::vector<Camera*> cameras_;  // creation order
  long long nextCameraOrder_ = 0;
  std::vector<Camera*> stack_;
  RenderTexturePool pool_;
  std::map<int, std::vector<LightmapData>> lightmaps_;
  std::unordered_map<const void*, std::pair<std::weak_ptr<const void>, render::TextureHandle>> images_;
  const Material* immediateMaterial_ = nullptr;
  int immediatePass_ = 0;
  std::shared_ptr<void> loop_;  // the render loop's scratch and caches
};

}  // namespace engine
