/*
 * Splits one camera's extra rendering into pass classes held by value in RenderManager, plus the
 * components that feed them. A component's will-render hook calls the manager's Add methods, which
 * forward to the pass that keeps the list or count. The manager's camera hooks run in the order
 * cull, pre-render, post-render, and the passes rely on it to fill, use and empty their lists. The
 * lists hold plain pointers without ownership, so an entry must stay alive until the post-render
 * step.
 */
#pragma once
// The per-camera custom passes. Objects announce themselves each frame while
// the camera culls (their will-render hook) to the RenderManager of the
// camera being rendered; every list is emptied after that camera rendered.
#include "engine/core/Behaviour.h"
#include "engine/render/Camera.h"
#include "engine/render/CommandBuffer.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "shell/render/core/DistanceCuller.h"

#include <memory>
#include <vector>

namespace Glazier {

class CustomRenderer;
class RoleEffect;

// Receivers of the planar shadow, gathered per frame (the shadow render
// itself belongs to the shadow pass's own work).
class ShadowPass {
 public:
  void Init(engine::Camera* camera) { camera_ = camera; }
  void AddReceiver(CustomRenderer* r);
  void UpdateClipPlane() {}
  void Render() {}
  void OnPostRender() { receivers_.clear(); }
  const std::vector<CustomRenderer*>& receivers() const { return receivers_; }

 private:
  engine::Camera* camera_ = nullptr;
  std::vector<CustomRenderer*> receivers_;
};

// Draws the gathered meshes into a texture of its own and binds that globally as _CustomDepthTex.
// It draws again only when the camera has moved or turned since the last draw.
class DepthPass {
 public:
  // Divides both sides, so the texture has about a ninth of the camera's pixels.
  static constexpr int resolutionScale = 3;
  void Init(engine::Camera* camera);
  // Accepts null and objects without a mesh; Render passes over them.
  void AddRenderer(CustomRenderer* r) { renderers_.push_back(r); }
  void PrepareDepthTexture();
  void Render();
  void OnPostRender() { renderers_.clear(); }
  void OnDestroy();

  const std::shared_ptr<engine::RenderTexture>& depthTexture() const { return depthTexture_; }
  const std::shared_ptr<engine::Material>& material() const { return material_; }
  const std::vector<CustomRenderer*>& renderers() const { return renderers_; }

 private:
  engine::Camera* camera_ = nullptr;
  std::shared_ptr<engine::Material> material_;
  std::shared_ptr<engine::RenderTexture> depthTexture_;
  std::vector<CustomRenderer*> renderers_;
  // Pose at the last real draw, which Render compares with the current one to decide whether to
  // draw again.
  engine::Vector3 lastCameraPos_, lastCameraDir_;
};

// Records one half-size screen copy per camera render, however many objects distort; what counts
// is whether rendererNum is above zero.
class DistortManager {
 public:
  void Init(engine::Camera* camera);
  void AddRenderer() { ++rendererNum; }
  void OnPreRender();
  void OnPostRender();
  void OnDestroy();
  engine::CommandBuffer& commandBuffer() { return *commandBuffer_; }
  int rendererNum = 0;

 private:
  engine::Camera* camera_ = nullptr;
  std::unique_ptr<engine::CommandBuffer> commandBuffer_;
};

class RoleEffectPass {
 public:
  void Init(engine::Camera* camera);
  void AddEffect(RoleEffect* e) { effects_.push_back(e); }
  void Render();
  void OnPostRender();
  void OnDestroy();
  engine::CommandBuffer& commandBuffer() { return *commandBuffer_; }

 private:
  engine::Camera* camera_ = nullptr;
  std::vector<RoleEffect*> effects_;
  std::unique_ptr<engine::CommandBuffer> commandBuffer_;
};

class RenderManager : public engine::Behaviour, public engine::CameraHooks {
 public:
  const char* TypeName() const override { return "RenderManager"; }
  // The manager on the camera being rendered, or null.
  static RenderManager* OfCurrentCamera();

  void Awake() override;
  void OnDestroy() override;
  bool OnPreCull(engine::Camera&) override;
  void OnPreRender(engine::Camera&) override;
  void OnPostRender(engine::Camera&) override;

  void AddShadowReciever(CustomRenderer* r) { shadowPass.AddReceiver(r); }
  void AddDepthRenderer(CustomRenderer* r) { depthPass.AddRenderer(r); }
  // Holds for the next OnPreRender, which clears the flag after drawing.
  void EnableDepthPass() { renderDepth = true; }
  void AddDistortRenderer() { distortManager.AddRenderer(); }
  void AddRoleEffect(RoleEffect* e) { roleEffectPass.AddEffect(e); }
  void AddLOD(const std::vector<DistanceLOD*>& lods) { distanceCuller.AddLOD(lods); }
  void AddLODGroups(const std::vector<DistanceLODGroup*>& groups) { distanceCuller.AddLODGroups(groups); }
  void CopyFrom(const RenderManager& other);

  engine::Camera* camera = nullptr;
  DistanceCuller distanceCuller;
  ShadowPass shadowPass;
  DepthPass depthPass;
  bool renderDepth = false;
  DistortManager distortManager;
  bool sceneBlockEnabled = false;
  RoleEffectPass roleEffectPass;
  bool optimizeShader = true;
};

// An object taking part in the shadow and depth passes.
class CustomRenderer : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "CustomRenderer"; }
  void Awake() override;
  void OnWillRenderObject(engine::Camera&) override;
  void InitShadowReceiver();
  void InitDepthRenderer();
  bool IsValid() const { return receiveShadow || renderDepth || useDepthTexture; }
  engine::Bounds bounds() const;
  engine::Matrix4x4 worldMatrix() const;

  // Awake reads the first two to fetch renderer and mesh, so they should be set before it runs.
  // useDepthTexture asks for the depth pass without adding this object to it.
  bool receiveShadow = false, renderDepth = false, useDepthTexture = false;
  engine::Handle<engine::Renderer> renderer;
  std::int32_t subMeshCount = 1;
  std::shared_ptr<engine::Mesh> mesh;
};

// Joins the depth pass alone, and its Awake sets renderDepth itself.
class DepthRenderer : public CustomRenderer {
 public:
  const char* TypeName() const override { return "DepthRenderer"; }
  void Awake() override;
  void OnWillRenderObject(engine::Camera&) override;
};

// Announces itself as CustomRenderer does, but has its own Awake, which may swap the material's
// shader or disable the component.
class TerrainRenderer : public CustomRenderer {
 public:
  const char* TypeName() const override { return "TerrainRenderer"; }
  void Awake() override;
};

// Raises the count in DistortManager, which is enough to have the screen copy made; it adds no
// draw of its own to that pass.
class DistortRenderer : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "DistortRenderer"; }
  void OnWillRenderObject(engine::Camera&) override;
};

class HeatDistortion : public DistortRenderer {
 public:
  const char* TypeName() const override { return "HeatDistortion"; }
  void LateUpdate() override;
};

// A character effect drawn again with its material over the renderer.
class RoleEffect : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "RoleEffect"; }
  void OnWillRenderObject(engine::Camera&) override;
  // One draw of the renderer with the material per sub-mesh 0..subMeshCount-1.
  void Render(engine::CommandBuffer& list);

  std::shared_ptr<engine::Material> material;
  engine::Handle<engine::Renderer> renderer;
  // Zero or less draws nothing; 3 draws sub-meshes 0, 1 and 2 with the same material.
  std::int32_t subMeshCount = 1;
};

}  // namespace Glazier
