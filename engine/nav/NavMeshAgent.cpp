/*
 * Turns a destination into a list of corners and uses that list up frame by frame. SetDestination
 * asks the current mesh for a path from the object's position, and Update then moves the transform
 * along corners_, dropping the ones it reaches. An empty list means there is nothing to walk,
 * which is how ResetPath, Warp and arrival stop the agent.
 */
#include "engine/nav/NavMeshAgent.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace engine::nav {

bool NavMeshAgent::SetDestination(Vector3 target) {
  corners_.clear();
  destination_ = target;
  auto mesh = NavMesh::Current();
  if (!mesh) return false;
  status_ = mesh->CalculatePath(transform()->position(), target, areaMask, corners_);
  if (status_ == PathStatus::PathInvalid) {
    corners_.clear();
    return false;
  }
  if (!corners_.empty()) corners_.erase(corners_.begin());  // the first corner is where the agent stands
  return true;
}

void NavMeshAgent::ResetPath() { corners_.clear(); }

bool NavMeshAgent::Warp(Vector3 position) {
  auto mesh = NavMesh::Current();
  NavMeshHit hit;
  if (!mesh || !mesh->SamplePosition(position, hit, 4, areaMask)) return false;
  transform()->set_position(hit.position);
  corners_.clear();
  return true;
}

float NavMeshAgent::remainingDistance() const {
  float d = 0;
  Vector3 at = transform()->position();
  for (Vector3 c : corners_) {
    d += Vector3::Distance(at, c);
    at = c;
  }
  return d;
}

void NavMeshAgent::Update() {
  if (isStopped || corners_.empty()) return;
  float step = speed * Time::deltaTime();
  Vector3 at = transform()->position();
  // One step may pass several corners. With a step of 1 and corners 0.4 and then 2 units ahead,
  // the first is reached and erased, and the remaining 0.6 goes toward the second.
  while (!corners_.empty()) {
    if (corners_.size() == 1 && remainingDistance() <= stoppingDistance) {
      corners_.clear();
      break;
    }
    Vector3 next = corners_.front();
    float d = Vector3::Distance(at, next);
    if (d > step) {
      at = at + (next - at) * (step / d);
      break;
    }
    at = next;
    step -= d;
    corners_.erase(corners_.begin());
  }
  transform()->set_position(at);
}

void RegisterNavComponents() {
  ComponentRegistry::Register<NavMeshAgent>("NavMeshAgent")
      .Field("speed", &NavMeshAgent::speed)
      .Field("stoppingDistance", &NavMeshAgent::stoppingDistance)
      .Field("areaMask", &NavMeshAgent::areaMask);
}

}  // namespace engine::nav
