/*
 * Switches renderers off and on by their distance from the camera. DoCull reads the camera's
 * position, drops entries whose objects are gone and passes the position to the registered LODs
 * and groups, which touch their renderers only when visibility flips. Init must have supplied a
 * camera, otherwise DoCull returns at once. Prepare captures position and distance, so an object
 * that moves later is still measured from its old place until Prepare runs again.
 */
#include "shell/render/core/DistanceCuller.h"

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

#include <algorithm>

namespace Glazier {

void DistanceLOD::Prepare() {
  // Squared here so that Cull needs no square root: a distance of 100 is compared as 10000.
  // Changing distance later has no effect until the next Prepare.
  sqrDistance = distance * distance;
  position = transform()->position();
  renderer = gameObject()->GetComponent<engine::Renderer>();
  prepared_ = true;
}

void DistanceLOD::Cull(engine::Vector3 cameraPos) {
  if (!prepared_) Prepare();
  float d2 = (cameraPos - position).SqrMagnitude();
  // Strictly greater, so an object at exactly its distance stays visible.
  if (d2 > sqrDistance) {
    if (isVisible) {
      if (auto* r = renderer.Get()) r->set_forceRenderingOff(true);
      isVisible = false;
    }
  } else if (!isVisible) {
    if (auto* r = renderer.Get()) r->set_forceRenderingOff(false);
    isVisible = true;
  }
}

void DistanceLODGroup::Prepare() {
  sqrDistance = distance * distance;
  position = transform()->position();
  // Start runs Prepare again after an early first Cull; without the clear each renderer would then
  // be listed twice.
  renderers.clear();
  for (auto* r : gameObject()->GetComponentsInChildren<engine::Renderer>(true)) renderers.emplace_back(r);
  prepared_ = true;
}

void DistanceLODGroup::Cull(engine::Vector3 cameraPos) {
  if (!prepared_) Prepare();
  float d2 = (cameraPos - position).SqrMagnitude();
  if (d2 > sqrDistance) {
    if (isVisible) {
      for (auto& h : renderers)
        if (auto* r = h.Get()) r->set_forceRenderingOff(true);
      isVisible = false;
    }
  } else if (!isVisible) {
    for (auto& h : renderers)
      if (auto* r = h.Get()) r->set_forceRenderingOff(false);
    isVisible = true;
  }
}

void DistanceCuller::Init(engine::Camera* camera) { cameraTransform_ = camera ? camera->transform() : nullptr; }

void DistanceCuller::AddLOD(DistanceLOD* lod) {
  if (!lod) return;
  lods_.emplace_back(lod);
  pending_ = true;
}
void DistanceCuller::AddLOD(const std::vector<DistanceLOD*>& lods) {
  for (auto* l : lods) AddLOD(l);
}
void DistanceCuller::AddLODGroups(DistanceLODGroup* group) {
  if (!group) return;
  groups_.emplace_back(group);
  pending_ = true;
}
void DistanceCuller::AddLODGroups(const std::vector<DistanceLODGroup*>& groups) {
  for (auto* g : groups) AddLODGroups(g);
}

void DistanceCuller::DoCull() {
  auto* t = cameraTransform_.Get();
  if (!t) return;
  engine::Vector3 pos = t->position();
  // New registrations are tested at once, even with the camera standing still.
  if ((pos - lastCameraPos_).SqrMagnitude() < 1 && !pending_) return;
  // Reset before the culling calls, so an entry registered from inside a Cull override stays
  // pending for the next DoCull.
  pending_ = false;
  std::erase_if(lods_, [](const engine::Handle<DistanceLOD>& h) { return !h; });
  std::erase_if(groups_, [](const engine::Handle<DistanceLODGroup>& h) { return !h; });
  // Indexed, with the size read on each pass, because a Cull override may register more entries
  // and reallocate the vector.
  for (std::size_t i = 0; i < lods_.size(); ++i)
    if (auto* l = lods_[i].Get()) l->Cull(pos);
  for (std::size_t i = 0; i < groups_.size(); ++i)
    if (auto* g = groups_[i].Get()) g->Cull(pos);
  // Updated only after a real test, so small steps add up: two moves of 0.6 in one direction give
  // 1.44 squared and trigger the next test.
  lastCameraPos_ = pos;
}

}  // namespace Glazier
