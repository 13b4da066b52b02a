#pragma once
// Distance culling: objects that matter only near the world camera are
// switched off beyond their distance (their renderers forced off) and on
// again within it. The test runs again only once the camera has moved one
// unit since the last one, or after new registrations.
#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"

#include <vector>

namespace engine {
class Camera;
class Renderer;
class Transform;
}  // namespace engine

namespace Glazier {

class DistanceLOD : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "DistanceLOD"; }
  void Start() override { Prepare(); }
  virtual void Cull(engine::Vector3 cameraPos);
  // Takes the distance, position and renderer (also on a first cull before Start).
  void Prepare();

  float distance = 100;
  float sqrDistance = 0;
  engine::Vector3 position;
  engine::Handle<engine::Renderer> renderer;
  bool isVisible = true;

 private:
  bool prepared_ = false;
};

class DistanceLODGroup : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "DistanceLODGroup"; }
  void Start() override { Prepare(); }
  virtual void Cull(engine::Vector3 cameraPos);
  // All renderers on and below the object, inactive ones included: a child
  // activated later is culled with its group.
  void Prepare();

  float distance = 100;
  float sqrDistance = 0;
  engine::Vector3 position;
  std::vector<engine::Handle<engine::Renderer>> renderers;
  bool isVisible = true;

 private:
  bool prepared_ = false;
};

class DistanceCuller {
 public:
  void Init(engine::Camera* camera);
  void AddLOD(DistanceLOD* lod);
  void AddLOD(const std::vector<DistanceLOD*>& lods);
  void AddLODGroups(DistanceLODGroup* group);
  void AddLODGroups(const std::vector<DistanceLODGroup*>& groups);
  // Destroyed entries are dropped here, the others keep their order.
  void DoCull();

  std::size_t lodCount() const { return lods_.size(); }
  std::size_t groupCount() const { return groups_.size(); }
  engine::Vector3 lastCameraPos() const { return lastCameraPos_; }

 private:
  engine::Handle<engine::Transform> cameraTransform_;
  std::vector<engine::Handle<DistanceLOD>> lods_;
  std::vector<engine::Handle<DistanceLODGroup>> groups_;
  engine::Vector3 lastCameraPos_;
  bool pending_ = false;  // registrations since the last cull
};

}  // namespace Glazier
