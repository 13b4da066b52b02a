/*
 * Keeps placement relative to the parent only and derives world values by walking up parent_, so
 * moving an ancestor leaves nothing stale below it. The world setters convert back through the
 * parent's inverse. A linked transform stands in one sibling list, its parent's children_ or its
 * scene's roots_, and SetParent keeps that list, parent_, the scene handle and the active state in
 * step. Placement and parent changes raise changeStamp_ for caches kept elsewhere.
 */
#include "engine/core/Transform.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

#include <algorithm>

namespace engine {

// Copies the local placement only; parent_ and children_ start empty, so the copy still has to be
// linked into a hierarchy.
Transform::Transform(const Transform& other)
    : Component(other),
      localPosition_(other.localPosition_),
      localRotation_(other.localRotation_),
      localScale_(other.localScale_) {}

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Vector3 Transform::position() const {
  // Needs the parent's matrix alone, since a transform's own rotation and scale do not move its
  // origin.
  return parent_ ? parent_->localToWorldMatrix().MultiplyPoint3x4(localPosition_) : localPosition_;
}

Quaternion Transform::rotation() const {
  return parent_ ? (parent_->rotation() * localRotation_).Normalized() : localRotation_;
}

Vector3 Transform::lossyScale() const {
  // Multiplies per axis and ignores rotation: 2 above 3 gives 6, but under a rotated parent with
  // unequal scales the result is only an approximation.
  return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

void Transform::set_position(Vector3 v) {
  ++changeStamp_;
  localPosition_ = parent_ ? parent_->worldToLocalMatrix().MultiplyPoint3x4(v) : v;
}

void Transform::set_rotation(Quaternion q) {
  ++changeStamp_;
  localRotation_ = parent_ ? (Quaternion::Inverse(parent_->rotation()) * q).Normalized() : q.Normalized();
}

void Transform::Translate(Vector3 d, bool relativeToSelf) {
  // TransformDirection rotates without scaling, so d is a distance in world units even below a
  // scaled parent.
  set_position(position() + (relativeToSelf ? TransformDirection(d) : d));
}

void Transform::Rotate(Vector3 euler, bool relativeToSelf) {
  Quaternion r = Quaternion::Euler(euler);
  ++changeStamp_;
  // A turn about the own axes multiplies on the right, one about the world axes on the left.
  if (relativeToSelf)
    localRotation_ = (localRotation_ * r).Normalized();
  else
    set_rotation(r * rotation());
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
  Vector3 dir = target - position();
  // Too close to the target there is no usable direction, so the rotation stays; 1e-12 squared
  // means a distance of 1e-6.
  if (dir.SqrMagnitude() > 1e-12f) set_rotation(Quaternion::LookRotation(dir, worldUp));
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

std::vector<Transform*>& Transform::Siblings() {
  if (parent_) return parent_->children_;
  return gameObject()->world().SceneOf(gameObject()).roots_;
}

bool Transform::SetParent(Transform* p, bool worldPositionStays) {
  if (p == parent_) return true;
  // A cycle would make the walks up parent_, such as root(), run forever.
  if (p == this || (p && p->IsChildOf(this))) {
    Log::Error("Transform.SetParent: '" + name() + "' cannot become a child of itself or of its own child");
    return false;
  }
  ++changeStamp_;
  GameObject* go = gameObject();
  // World placement and scene are read while the old parent is still linked; afterwards they would
  // describe the new place.
  Vector3 pos = position(), scale = lossyScale();
  Quaternion rot = rotation();
  int sceneHandle = go->world().SceneOf(go).handle();

  auto& old = Siblings();
  old.erase(std::remove(old.begin(), old.end(), this), old.end());
  parent_ = p;
  if (p) {
    p->children_.push_back(this);
  } else {
    // SceneOf reads the handle from the root only, so a child that becomes a root must take over
    // its former root's scene.
    go->sceneHandle_ = sceneHandle;
    go->world().SceneOf(go).roots_.push_back(this);
  }
  if (worldPositionStays) {
    set_position(pos);
    set_rotation(rot);
    Vector3 ps = p ? p->lossyScale() : Vector3::One();
    // World scale 6 under a parent of scale 2 becomes local 3. An axis where the parent's scale is
    // zero keeps the world value, which avoids dividing by zero.
    localScale_ = {ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                   ps.z != 0 ? scale.z / ps.z : scale.z};
  }
  World& w = go->world();
  w.SetActiveInHierarchy(go, p ? p->gameObject()->activeInHierarchy() : true);
  w.NotifyParentChanged(go);
  return true;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// Takes the first child of the right name at each level and does not go back to try a namesake.
// Empty parts are skipped, so "a//b" equals "a/b", and an empty path gives null.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (auto* c : t->children_)
      if (c->name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
  }
  return t == this ? nullptr : const_cast<Transform*>(t);
}

// The walk starts at this transform, so it counts as a child of itself; SetParent relies on the
// rest of the walk to refuse descendants.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

int Transform::GetSiblingIndex() const {
  auto& s = const_cast<Transform*>(this)->Siblings();
  return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(int index) {
  ++changeStamp_;
  auto& s = Siblings();
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  // Clamped after the removal, so the index counts the other siblings: moving a to 1 in a, b, c
  // gives b, a, c. The huge index of SetAsLastSibling lands at the end.
  index = std::clamp(index, 0, static_cast<int>(s.size()));
  s.insert(s.begin() + index, this);
}

void Transform::DetachChildren() {
  // A copy, because each SetParent erases the child from children_.
  auto kids = children_;
  for (auto* c : kids) c->SetParent(nullptr, true);
}

}  // namespace engine
