/*
 * Collects the objects that ask for depth, shadow, distortion or character effects while a camera
 * culls, and turns them into draws for that camera. Objects find their manager through the camera
 * now rendering, so one object can join several cameras in a frame. OnPreRender uses the gathered
 * lists: depth is drawn at once, while distortion and effects are recorded in command buffers the
 * camera runs before its transparent objects. OnPostRender then empties lists, counts and buffers.
 * Awake has to come first, since it hands the camera to the passes.
 */
#include "shell/render/core/RenderManager.h"

#include "engine/core/GameObject.h"
#include "engine/render/Lightmap.h"
#include "engine/render/RenderLoop.h"
#include "engine/render/RenderState.h"
#include "shell/render/core/GraphicsQuality.h"
#include "shell/render/core/LayerUtil.h"
#include "shell/render/core/ShaderCache.h"
#include "shell/render/core/ShaderID.h"

#include <algorithm>

namespace Glazier {

namespace {
const int kCustomDepthTex = engine::PropertyToID("_CustomDepthTex");
const int kSceneTex = engine::PropertyToID("_SceneTex");
}  // namespace

void ShadowPass::AddReceiver(CustomRenderer* r) {
  if (r && r->renderer) receivers_.push_back(r);
}

// --- DepthPass

void DepthPass::Init(engine::Camera* camera) {
  camera_ = camera;
  // A shader that is not found leaves an empty material, so Render can call SetPass without a null
  // check.
  if (auto shader = ShaderCache::Find("Hidden/Glazier/Render Depth"))
    material_ = std::make_shared<engine::Material>(shader);
  else
    material_ = std::make_shared<engine::Material>();
}

// Creates the target once, on the first draw, and keeps that size until OnDestroy. Each side is a
// third: a 1920x1080 camera gets 640x360.
void DepthPass::PrepareDepthTexture() {
  if (depthTexture_) return;
  // At least 1x1: a camera under 3 pixels would otherwise make an empty target.
  int w = std::max(1, camera_->pixelWidth() / resolutionScale);
  int h = std::max(1, camera_->pixelHeight() / resolutionScale);
  depthTexture_ = std::make_shared<engine::RenderTexture>(w, h, 24, engine::render::TextureFormat::Depth24);
  depthTexture_->set_name("CustomDepth");
  depthTexture_->set_hideAndDontSave(true);
}

void DepthPass::Render() {
  if (!camera_) return;
  auto& state = engine::RenderState::Current();
  // Bound on every render so that with several managers each camera's own
  // texture is the one in force while it renders.
  if (depthTexture_) state.SetGlobalTexture(kCustomDepthTex, engine::TextureRef(depthTexture_));
  engine::Vector3 pos = camera_->transform()->position();
  engine::Vector3 dir = camera_->transform()->forward();
  // Squared lengths are compared, so the limit of 1e-5 becomes 1e-10. A move of 0.001 gives 1e-6
  // and draws again; a camera that neither moved nor turned beyond the limit keeps the texture of
  // its last draw, already bound above.
  constexpr float kStill = 1e-5f * 1e-5f;
  if ((pos - lastCameraPos_).SqrMagnitude() < kStill && (dir - lastCameraDir_).SqrMagnitude() < kStill) return;
  PrepareDepthTexture();
  // Bound again because on the first draw there was no texture yet at the check above.
  state.SetGlobalTexture(kCustomDepthTex, engine::TextureRef(depthTexture_));
  engine::RenderLoop::SetActiveTarget(depthTexture_.get());
  engine::RenderLoop::Clear(true, true, {0, 0, 0, 1});
  engine::RenderLoop::PushMatrices();
  engine::RenderLoop::SetView(camera_->worldToCameraMatrix());
  engine::RenderLoop::SetProjection(camera_->projectionMatrix());
  if (material_->SetPass(0))
    for (auto* r : renderers_)
      if (r && r->mesh && r->mesh->vertexCount() > 0) engine::RenderLoop::DrawMeshNow(*r->mesh, r->worldMatrix());
  engine::RenderLoop::PopMatrices();
  engine::RenderLoop::SetActiveTarget(nullptr);
  // Stored only after a draw, so a slow drift adds up against the last drawn pose until it passes
  // the limit, instead of being lost frame by frame.
  lastCameraPos_ = pos;
  lastCameraDir_ = dir;
}

void DepthPass::OnDestroy() {
  if (depthTexture_) depthTexture_->Destroy();
  depthTexture_.reset();
  material_.reset();
}

// --- DistortManager

void DistortManager::Init(engine::Camera* camera) {
  camera_ = camera;
  commandBuffer_ = std::make_unique<engine::CommandBuffer>("Bilt screen for distortion");
  if (camera_) camera_->AddCommandBuffer(engine::CameraEvent::BeforeForwardAlpha, commandBuffer_.get());
}

void DistortManager::OnPreRender() {
  if (!camera_) return;
  if (rendererNum <= 0) {
    camera_->forceIntoRenderTexture = false;
    return;
  }
  camera_->forceIntoRenderTexture = true;
  int w = std::max(1, camera_->pixelWidth() / 2), h = std::max(1, camera_->pixelHeight() / 2);
  commandBuffer_->GetTemporaryRT(ShaderID::ScreenCopy, w, h, 0, engine::render::FilterMode::Bilinear);
  commandBuffer_->Blit(engine::RenderTargetIdentifier::CurrentActive(),
                       engine::RenderTargetIdentifier::Temporary(ShaderID::ScreenCopy));
  commandBuffer_->SetGlobalTexture(kSceneTex, engine::RenderTargetIdentifier::Temporary(ShaderID::ScreenCopy));
}

// The commands are recorded anew each frame; left uncleared, the buffer would gain one more screen
// copy every time.
void DistortManager::OnPostRender() {
  commandBuffer_->Clear();
  rendererNum = 0;
}

void DistortManager::OnDestroy() {
  if (commandBuffer_) commandBuffer_->Release();  // detaches from the camera first
  commandBuffer_.reset();
}

// --- RoleEffectPass

void RoleEffectPass::Init(engine::Camera* camera) {
  camera_ = camera;
  commandBuffer_ = std::make_unique<engine::CommandBuffer>("RoleEffect Pass");
  if (camera_) camera_->AddCommandBuffer(engine::CameraEvent::BeforeForwardAlpha, commandBuffer_.get());
}

void RoleEffectPass::Render() {
  for (auto* e : effects_)
    if (e) e->Render(*commandBuffer_);
}

void RoleEffectPass::OnPostRender() {
  commandBuffer_->Clear();
  effects_.clear();
}

void RoleEffectPass::OnDestroy() {
  if (commandBuffer_) commandBuffer_->Release();
  commandBuffer_.reset();
}

// --- RenderManager

RenderManager* RenderManager::OfCurrentCamera() {
  engine::Camera* cam = engine::Camera::current();
  return cam && cam->gameObject() ? cam->gameObject()->GetComponent<RenderManager>() : nullptr;
}

void RenderManager::Awake() {
  camera = gameObject()->GetComponent<engine::Camera>();
  distanceCuller.Init(camera);
  shadowPass.Init(camera);
  depthPass.Init(camera);
  distortManager.Init(camera);
  roleEffectPass.Init(camera);
  if (camera) camera->cullingMask &= ~LayerUtil::GetMask(LayerUtil::Displacement);
}

void RenderManager::OnDestroy() {
  depthPass.OnDestroy();
  distortManager.OnDestroy();
  roleEffectPass.OnDestroy();
}

bool RenderManager::OnPreCull(engine::Camera&) {
  distanceCuller.DoCull();
  shadowPass.UpdateClipPlane();
  return true;
}

void RenderManager::OnPreRender(engine::Camera&) {
  shadowPass.Render();
  // A request lasts for one render: a CustomRenderer with useDepthTexture raises it again at the
  // next cull. Without a request, the gathered depth renderers are dropped undrawn in
  // OnPostRender.
  if (renderDepth) {
    depthPass.Render();
    renderDepth = false;
  }
  distortManager.OnPreRender();
  roleEffectPass.Render();
  // The keyword is global, so OnPostRender takes it off again; optimizeShader must not change
  // between the two hooks.
  if (optimizeShader) engine::RenderState::Current().EnableKeyword("OPTIMIZE_ON");
}

void RenderManager::OnPostRender(engine::Camera&) {
  shadowPass.OnPostRender();
  depthPass.OnPostRender();
  distortManager.OnPostRender();
  roleEffectPass.OnPostRender();
  if (optimizeShader) engine::RenderState::Current().DisableKeyword("OPTIMIZE_ON");
}

void RenderManager::CopyFrom(const RenderManager& other) {
  sceneBlockEnabled = other.sceneBlockEnabled;
  optimizeShader = other.optimizeShader;
}

// --- participants

void CustomRenderer::Awake() {
  InitShadowReceiver();
  InitDepthRenderer();
}

// Looks the renderer up only if receiveShadow is already set, so code that sets the flag after
// Awake has to call this again. AddReceiver drops objects without a renderer.
void CustomRenderer::InitShadowReceiver() {
  if (receiveShadow) renderer = gameObject()->GetComponent<engine::Renderer>();
}

void CustomRenderer::InitDepthRenderer() {
  if (!renderDepth) return;
  if (auto* f = gameObject()->GetComponent<engine::MeshFilter>()) mesh = f->sharedMesh();
}

engine::Bounds CustomRenderer::bounds() const {
  auto* r = renderer.Get();
  return r ? r->bounds() : engine::Bounds(transform()->position(), {});
}

engine::Matrix4x4 CustomRenderer::worldMatrix() const { return transform()->localToWorldMatrix(); }

// At the lowest quality the object joins no list and makes no depth request.
void CustomRenderer::OnWillRenderObject(engine::Camera&) {
  RenderManager* m = RenderManager::OfCurrentCamera();
  if (!m || GraphicsDetails::QualityLevel() == GraphicsDetails::Low) return;
  if (receiveShadow) m->AddShadowReciever(this);
  if (renderDepth) m->AddDepthRenderer(this);
  if (useDepthTexture) m->EnableDepthPass();
}

// The flag is set first because InitDepthRenderer fetches no mesh without it. No renderer is
// looked up here, and without one bounds() is a point at the object's position.
void DepthRenderer::Awake() {
  renderDepth = true;
  InitDepthRenderer();
}

// Joins at any quality level, unlike CustomRenderer, but does not request the depth pass;
// something else has to.
void DepthRenderer::OnWillRenderObject(engine::Camera&) {
  if (RenderManager* m = RenderManager::OfCurrentCamera()) m->AddDepthRenderer(this);
}

void TerrainRenderer::Awake() {
  auto* r = gameObject()->GetComponent<engine::Renderer>();
  renderer = r;
  auto material = r ? r->sharedMaterial() : nullptr;
  // Shadow and depth texture need a material, while renderDepth is left as it is. The shader swap
  // needs both the T4M shader and at least one lightmap, and it changes the shared material, so
  // other renderers using that material change too.
  if (!material) {
    receiveShadow = false;
    useDepthTexture = false;
  } else if (material->shader() && material->shader()->name() == "T4MShaders/ShaderModel2/Diffuse/T4M 4 Textures" &&
             !engine::LightmapSettings::lightmaps().empty()) {
    // Only a found shader replaces the working one.
    if (auto s = ShaderCache::Find("Glazier/Terrain/Terrain4Layer")) material->set_shader(std::move(s));
  }
  if (receiveShadow || renderDepth || useDepthTexture) {
    if (auto* f = gameObject()->GetComponent<engine::MeshFilter>()) mesh = f->sharedMesh();
  } else {
    set_enabled(false);
  }
}

void DistortRenderer::OnWillRenderObject(engine::Camera&) {
  if (RenderManager* m = RenderManager::OfCurrentCamera()) m->AddDistortRenderer();
}

// Set again each frame, so a layer changed in between is put back.
void HeatDistortion::LateUpdate() { gameObject()->set_layer(LayerUtil::Distort); }

void RoleEffect::OnWillRenderObject(engine::Camera&) {
  if (!material) return;
  if (RenderManager* m = RenderManager::OfCurrentCamera()) m->AddRoleEffect(this);
}

void RoleEffect::Render(engine::CommandBuffer& list) {
  auto* r = renderer.Get();
  if (!r || !material) return;
  for (int i = 0; i < subMeshCount; ++i) list.DrawRenderer(r, material, i);
}

}  // namespace Glazier
