#pragma once
// The render loop over the device, and immediate-mode drawing for hooks.
#include "engine/render/Camera.h"
#include "engine/render/RenderState.h"

namespace engine {

class RenderLoop {
 public:
  // Every enabled camera in ascending depth (ties in creation order).
  static void RenderFrame();
  // The end of a frame: the pool drops idle temporaries, the device checks balance.
  static void EndFrame();
  static void RenderCamera(Camera& camera);

  // Immediate mode (inside hooks). Null target = the screen.
  static void SetActiveTarget(RenderTexture* target);
  static void Clear(bool depth, bool color, Color rgba);
  static void PushMatrices();
  static void PopMatrices();
  static void SetView(const Matrix4x4& view);
  static void SetProjection(const Matrix4x4& projection);
  // Draws every sub-mesh with the pass set by Material::SetPass.
  static void DrawMeshNow(Mesh& mesh, const Matrix4x4& model);
  // A full-screen pass of material (null: a plain copy) from source to dest.
  static void Blit(RenderTexture* source, RenderTexture* dest, const Material* material = nullptr, int pass = 0);

  // Per-renderer culling test (exposed for tests and benchmarks).
  struct Frustum {
    Vector4 planes[6];
    static Frustum FromMatrix(const Matrix4x4& m);
    bool Intersects(const Bounds& b) const;
  };
};

}  // namespace engine
