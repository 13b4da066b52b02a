#pragma once
// An agent that walks its object along a path on the current navigation
// mesh, at `speed` units per second of game time, in Update. Paths are
// computed at once (never pending).
#include "engine/core/Behaviour.h"
#include "engine/nav/NavMesh.h"

#include <vector>

namespace engine::nav {

class NavMeshAgent : public Behaviour {
 public:
  const char* TypeName() const override { return "NavMeshAgent"; }

  float speed = 3.5f;
  float stoppingDistance = 0;
  int areaMask = -1;
  bool isStopped = false;

  // False (and no path) when there is no mesh or no way there.
  bool SetDestination(Vector3 target);
  void ResetPath();
  // Moves the object to the mesh point nearest position (within 4 units).
  bool Warp(Vector3 position);
  bool hasPath() const { return !corners_.empty(); }
  bool pathPending() const { return false; }
  PathStatus pathStatus() const { return status_; }
  Vector3 destination() const { return destination_; }
  float remainingDistance() const;
  const std::vector<Vector3>& corners() const { return corners_; }

  void Update() override;

 private:
  std::vector<Vector3> corners_;  // still ahead: corners_[0] is the next one
  Vector3 destination_;
  PathStatus status_ = PathStatus::PathInvalid;
};

// Registers NavMeshAgent with the component registry.
void RegisterNavComponents();

}  // namespace engine::nav
