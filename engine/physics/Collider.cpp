/*
 * Builds a Bullet shape for each kind of collider and keeps it in step with the physics world.
 * OnEnable builds the shape and joins the world; a changed setting goes through ShapeChanged,
 * which leaves the world, builds again and rejoins. world_ is set by the world's Add and cleared
 * by its Remove, so disabling, destroying and destruction can follow one another and the later
 * ones do nothing. The object's scale goes into the shape, while the centre offset is applied by
 * the world.
 */
#include "engine/physics/Collider.h"

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <stdexcept>

namespace engine {
namespace {
Vector3 AbsScale(const Transform* t) {
  Vector3 s = t->lossyScale();
  return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}
// Negative, infinite and NaN sizes become 0, so no such value reaches a Bullet shape through the
// size setters.
float NonNegative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }
}  // namespace

Collider::Collider() = default;
MeshCollider::MeshCollider() = default;
// Copies the settings alone. The copy starts without a shape, a Bullet object or a world, and gets
// its own in OnEnable.
Collider::Collider(const Collider& other) : Behaviour(other), isTrigger_(other.isTrigger_), center_(other.center_) {}

Collider::~Collider() {
  if (world_) world_->Remove(this);
}

void Collider::OnEnable() {
  shape_ = BuildShape(AbsScale(transform()));
  physics::PhysicsWorld::Current().Add(this);
}

void Collider::OnDisable() {
  if (world_) world_->Remove(this);
}

void Collider::OnDestroy() {
  if (world_) world_->Remove(this);
}

void Collider::ShapeChanged() {
  if (!world_) return;
  // Remove clears world_, so the pointer is kept here for the Add below. The old shape has to be
  // out of the world before it is replaced, because Bullet refers to it by raw pointer.
  physics::PhysicsWorld* w = world_;
  w->Remove(this);
  shape_ = BuildShape(AbsScale(transform()));
  w->Add(this);
}

void Collider::set_isTrigger(bool value) {
  if (value == isTrigger_) return;
  isTrigger_ = value;
  ShapeChanged();
}

void Collider::set_center(Vector3 c) {
  center_ = c;
  ShapeChanged();
}

Rigidbody* Collider::attachedRigidbody() const {
  return world_ ? world_->OwnerOf(const_cast<Collider*>(this)) : nullptr;
}

Bounds Collider::bounds() const {
  if (!world_) return Bounds(transform()->position(), Vector3{});
  world_->EnsureBuilt();
  return world_->BoundsOf(*this);
}

void BoxCollider::set_size(Vector3 s) {
  size_ = {NonNegative(s.x), NonNegative(s.y), NonNegative(s.z)};
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> BoxCollider::BuildShape(Vector3 scale) const {
  Vector3 h = Vector3::Scale(size_, scale) * 0.5f;
  auto shape = std::make_unique<btBoxShape>(btVector3(h.x, h.y, h.z));
  // The margin may not exceed the smallest half extent: a box 0.02 thick has a half extent of 0.01
  // and gets a margin of 0.01 instead of 0.04.
  shape->setMargin(std::min({0.04f, h.x, h.y, h.z}));
  return shape;
}

void SphereCollider::set_radius(float r) {
  radius_ = NonNegative(r);
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> SphereCollider::BuildShape(Vector3 scale) const {
  // A sphere cannot stretch, so the largest axis decides: radius 0.5 at scale (1, 3, 2) gives 1.5.
  return std::make_unique<btSphereShape>(radius_ * std::max({scale.x, scale.y, scale.z}));
}

void CapsuleCollider::set_radius(float r) {
  radius_ = NonNegative(r);
  ShapeChanged();
}
void CapsuleCollider::set_height(float h) {
  height_ = NonNegative(h);
  ShapeChanged();
}
void CapsuleCollider::set_direction(int d) {
  if (d < 0 || d > 2) throw std::out_of_range("CapsuleCollider.direction: 0 (x), 1 (y) or 2 (z)");
  direction_ = d;
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> CapsuleCollider::BuildShape(Vector3 scale) const {
  float along = direction_ == 0 ? scale.x : direction_ == 1 ? scale.y : scale.z;
  float across = direction_ == 0   ? std::max(scale.y, scale.z)
                 : direction_ == 1 ? std::max(scale.x, scale.z)
                                   : std::max(scale.x, scale.y);
  float r = radius_ * across;
  // Bullet wants the length between the cap centres, without the caps. Height 2 and radius 0.5 at
  // scale 1 give 1; height 0.6 would give -0.4 and is held at 0, which leaves a sphere.
  float cylinder = std::max(0.0f, height_ * along - 2 * r);
  if (direction_ == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
  if (direction_ == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
  return std::make_unique<btCapsuleShape>(r, cylinder);
}

MeshCollider::MeshCollider(const MeshCollider& other)
    : Collider(other), vertices_(other.vertices_), indices_(other.indices_) {}
MeshCollider::~MeshCollider() {
  if (world_) world_->Remove(this);  // before the triangles the shape points into go
}

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<std::int32_t> indices) {
  // Everything is checked before the members change, so a throw leaves the previous mesh in place.
  if (indices.size() % 3 != 0) throw std::invalid_argument("MeshCollider: index count is not a multiple of 3");
  for (std::int32_t i : indices)
    if (i < 0 || static_cast<std::size_t>(i) >= vertices.size())
      throw std::invalid_argument("MeshCollider: index " + std::to_string(i) + " outside the vertices");
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> MeshCollider::BuildShape(Vector3 scale) const {
  if (indices_.empty()) return std::make_unique<btEmptyShape>();
  // Bullet does not copy the triangles. scaled_, indices_ and mesh_ are members so that they stay
  // alive while the shape reads them.
  scaled_.clear();
  for (Vector3 v : vertices_) {
    scaled_.push_back(v.x * scale.x);
    scaled_.push_back(v.y * scale.y);
    scaled_.push_back(v.z * scale.z);
  }
  btIndexedMesh part;
  part.m_numTriangles = static_cast<int>(indices_.size() / 3);
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices_.data());
  part.m_triangleIndexStride = 3 * sizeof(std::int32_t);
  part.m_numVertices = static_cast<int>(vertices_.size());
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(scaled_.data());
  part.m_vertexStride = 3 * sizeof(float);
  part.m_indexType = PHY_INTEGER;
  part.m_vertexType = PHY_FLOAT;
  mesh_ = std::make_unique<btTriangleIndexVertexArray>();
  mesh_->addIndexedMesh(part, PHY_INTEGER);
  return std::make_unique<btBvhTriangleMeshShape>(mesh_.get(), true);
}

}  // namespace engine
