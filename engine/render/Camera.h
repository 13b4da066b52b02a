#pragma once
// A camera and the hooks the render loop calls on the components of its
// object. One render of a camera, for enabled cameras each frame (ascending
// depth, ties in creation order) and for Render() alike:
//   push as current; pre-cull hooks (one may cancel the render); matrices;
//   cull (active, enabled, not forced off, layer in the mask, within the
//   layer's distance, bounds in the culling frustum), then will-render on
//   each visible renderer's object; pre-render hooks; the target is taken
//   now (an intermediate when forced or with an image effect); clear;
//   command lists before opaque; opaque queues front to back; after opaque;
//   before transparent; transparent back to front; post-render hooks; image
//   effects chained through temporaries to the target; the intermediate and
//   the lists' temporaries given back; pop current.
#include "engine/core/Behaviour.h"
#include "engine/render/CommandBuffer.h"
#include "engine/render/RenderTexture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

class Camera;

// Mix into a component on a camera's object to get its camera hooks.
class CameraHooks {
 public:
  virtual ~CameraHooks() = default;
  // Return false to cancel this render of the camera.
  virtual bool OnPreCull(Camera&) { return true; }
  virtual void OnPreRender(Camera&) {}
  virtual void OnPostRender(Camera&) {}
};

// An image effect: reads source, writes destination (null = the screen).
class ImageEffect {
 public:
  virtual ~ImageEffect() = default;
  virtual void OnRenderImage(Camera& camera, RenderTexture* source, RenderTexture* destination) = 0;
};

enum class CameraClearFlags { SolidColor, Depth, Nothing };

class Camera : public Behaviour {
 public:
  Camera();
  Camera(const Camera& other);  // settings only: no lists, a new place in the order
  ~Camera() override;
  const char* TypeName() const override { return "Camera"; }

  static Camera* main();  // first enabled camera tagged "MainCamera"
  // The camera being culled or rendered (a stack: nested renders pop back).
  static Camera* current();
  static std::vector<Camera*> allCameras();

  float fieldOfView = 60, nearClipPlane = 0.3f, farClipPlane = 1000;
  bool orthographic = false;
  float orthographicSize = 5;
  float depth = 0;
  Rect rect{0, 0, 1, 1};
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
  int cullingMask = -1;
  std::array<float, 32> layerCullDistances{};  // 0: the far plane
  bool allowHDR = false, allowMSAA = false, useOcclusionCulling = false;
  bool forceIntoRenderTexture = false;
  std::shared_ptr<RenderTexture> targetTexture;

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  Matrix4x4 worldToCameraMatrix() const;
  void set_worldToCameraMatrix(const Matrix4x4& m) { view_ = m; }
  void ResetWorldToCameraMatrix() { view_.reset(); }
  Matrix4x4 projectionMatrix() const;
  void set_projectionMatrix(const Matrix4x4& m) { projection_ = m; }
  void ResetProjectionMatrix() { projection_.reset(); }
  Matrix4x4 cullingMatrix() const;
  void set_cullingMatrix(const Matrix4x4& m) { culling_ = m; }
  void ResetCullingMatrix() { culling_.reset(); }

  // Renders now (also from inside another camera's hooks).
  void Render();
  void SetReplacementShader(std::shared_ptr<Shader> shader, std::string tag);
  void ResetReplacementShader() { replacement_.reset(); }
  const std::shared_ptr<Shader>& replacementShader() const { return replacement_; }
  const std::string& replacementTag() const { return replacementTag_; }

  void AddCommandBuffer(CameraEvent at, CommandBuffer* list);
  void RemoveCommandBuffer(CameraEvent at, CommandBuffer* list);
  void RemoveCommandBuffers(CameraEvent at);
  std::vector<CommandBuffer*> GetCommandBuffers(CameraEvent at) const;

 private:
  friend class RenderLoop;
  friend class CommandBuffer;
  void Join();  // registers with the runtime's cameras and the frame
  std::optional<Matrix4x4> view_, projection_, culling_;
  std::shared_ptr<Shader> replacement_;
  std::string replacementTag_;
  std::array<std::vector<CommandBuffer*>, 3> lists_;
  long long order_ = 0;
  // The last render's draw order of each queue (positions as queued): a
  // still scene queues the same keys, so checking this order is cheaper
  // than sorting.
  std::array<std::vector<std::uint32_t>, 2> lastOrder_;
};

}  // namespace engine
