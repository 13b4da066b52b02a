/*
 * Keeps the list of live renderers and works out what each one draws and where. Construction adds
 * a renderer to the current state's list and destruction takes it out. World matrix, bounds, mesh
 * and component checks are cached against change stamps, so an unchanged scene costs a few
 * comparisons per query. Any new way to change a mesh, transform or component set must move the
 * matching stamp, or these caches go stale.
 */
#include "engine/render/Renderer.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/RenderState.h"

#include <cmath>
#include <typeinfo>

namespace engine {

Renderer::Renderer() {
  RegisterRenderComponents();
  auto& s = RenderState::Current();
  registryIndex_ = s.renderers_.size();
  s.renderers_.push_back(this);
}

// ownMaterial_ is not copied and stays false: the copy shares the source's materials until its own
// material() call clones the first one. Caches and visibility also start fresh.
Renderer::Renderer(const Renderer& other)
    : Component(other),
      enabled_(other.enabled_),
      forceOff_(other.forceOff_),
      materials_(other.materials_),
      lightmapIndex_(other.lightmapIndex_),
      lightmapScaleOffset_(other.lightmapScaleOffset_),
      block_(other.block_) {
  auto& s = RenderState::Current();
  registryIndex_ = s.renderers_.size();
  s.renderers_.push_back(this);
}

Renderer::~Renderer() {
  ++destroyed_;
  auto& list = RenderState::Current().renderers_;
  // The check covers a current state other than the one this renderer registered with. Removal
  // moves the last entry into the gap: with five renderers, removing index 1 puts the one from
  // index 4 there and updates its index, so list order is not kept.
  if (registryIndex_ < list.size() && list[registryIndex_] == this) {
    list[registryIndex_] = list.back();
    list[registryIndex_]->registryIndex_ = registryIndex_;
    list.pop_back();
  }
}

void Renderer::set_sharedMaterial(std::shared_ptr<Material> m) {
  if (materials_.empty())
    materials_.push_back(std::move(m));
  else
    materials_[0] = std::move(m);
  // Makes the next material() clone the newly assigned material instead of handing out the shared
  // one for editing.
  ownMaterial_ = false;
}

std::shared_ptr<Material> Renderer::material() {
  if (materials_.empty() || !materials_[0]) return nullptr;
  if (!ownMaterial_) {
    auto copy = std::make_shared<Material>(*materials_[0]);
    copy->set_name(materials_[0]->name() + " (Instance)");
    materials_[0] = std::move(copy);
    ownMaterial_ = true;
  }
  return materials_[0];
}

Matrix4x4 Renderer::localToWorldMatrix() const {
  return gameObject() ? gameObject()->transform()->localToWorldMatrix() : Matrix4x4::Identity();
}

Bounds Renderer::bounds() const { return WorldBounds(localToWorldMatrix()); }

const Renderer::Placement& Renderer::WorldPlacement() const {
  Mesh* mesh = DrawnMesh();
  std::uint64_t meshVersion = mesh ? mesh->version() : 0;
  // The stamp starts at the largest value, so the first call computes. A missing mesh counts as
  // version 0.
  if (placementStamp_ != Transform::changeStamp() || placementMesh_ != meshVersion) {
    placement_.model = localToWorldMatrix();
    placement_.bounds = WorldBounds(placement_.model);
    placementStamp_ = Transform::changeStamp();
    placementMesh_ = meshVersion;
  }
  return placement_;
}

Bounds Renderer::WorldBounds(const Matrix4x4& m) const {
  Mesh* mesh = DrawnMesh();
  // With no mesh the box has no size and sits at the object's origin.
  if (!mesh) return Bounds(m.MultiplyPoint3x4({}), {});
  Bounds local = mesh->bounds();
  // Centre through the matrix; extents through its absolute 3x3.
  Vector3 c = m.MultiplyPoint3x4(local.center), e = local.extents, out;
  float* o = &out.x;
  const float ev[3] = {e.x, e.y, e.z};
  // Absolute values keep the extents from cancelling under rotation. A quarter turn about z takes
  // extents (2, 1, 0) to (1, 2, 0). The pointer writes rely on x, y and z lying next to each
  // other.
  for (int r = 0; r < 3; ++r)
    o[r] = std::fabs(m.at(r, 0)) * ev[0] + std::fabs(m.at(r, 1)) * ev[1] + std::fabs(m.at(r, 2)) * ev[2];
  Bounds b;
  b.center = c;
  b.extents = out;
  return b;
}

bool Renderer::IsDrawPart(const Component& c) {
  // Compares exact types, so a class derived from MeshRenderer counts as another component, since
  // it may hold hooks.
  const std::type_info& t = typeid(c);
  return t == typeid(Transform) || t == typeid(MeshFilter) || t == typeid(MeshRenderer) ||
         t == typeid(SkinnedMeshRenderer);
}

bool Renderer::HasOtherComponents() const {
  if (componentsStamp_ != GameObject::componentsStamp()) {
    hasOthers_ = false;
    if (const GameObject* go = gameObject())
      for (const auto& c : go->components())
        if (!IsDrawPart(*c)) hasOthers_ = true;
    componentsStamp_ = GameObject::componentsStamp();
  }
  return hasOthers_;
}

Mesh* MeshRenderer::DrawnMesh() const {
  // The raw pointer is held only while the stamp stands still; a filter that drops its mesh moves
  // the stamp and forces a new lookup.
  if (meshStamp_ == MeshFilter::changeStamp()) return mesh_;
  MeshFilter* f = filter_.Get();
  // The remembered filter must still sit on this object, otherwise it is searched for again.
  // Without an object the stamp is left alone, so the next call retries.
  if (!f || f->gameObject() != gameObject()) {
    if (!gameObject()) return nullptr;
    f = gameObject()->GetComponent<MeshFilter>();
    filter_ = f;
  }
  mesh_ = f ? f->sharedMesh().get() : nullptr;
  meshStamp_ = MeshFilter::changeStamp();
  return mesh_;
}

namespace LightmapSettings {
std::vector<LightmapData>& lightmaps() {
  World* w = World::CurrentOrNull();
  // With no world, the list under handle 0 is used.
  return RenderState::Current().LightmapsOf(w ? w->activeScene().handle() : 0);
}
std::vector<LightmapData>& LightmapsOf(const Scene& scene) {
  return RenderState::Current().LightmapsOf(scene.handle());
}
}  // namespace LightmapSettings

}  // namespace engine
