#pragma once
// Colliders: the shapes physics sees. A collider belongs to the nearest
// Rigidbody at or above its object (it moves with that body) or, without one,
// is static and follows its transform. Triggers give no contact response;
// they report enter, stay and exit to the behaviours of both objects in each
// fixed step. Shapes take the object's scale when they are (re)built: after
// enabling and after a size change.
#include "engine/core/Behaviour.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Shapes.h"

#include <cstdint>
#include <memory>
#include <vector>

class btCollisionShape;
class btCollisionObject;
class btTriangleIndexVertexArray;

namespace engine {

class Rigidbody;
namespace physics {
class PhysicsWorld;
}

class Collider : public Behaviour {
 public:
  Collider();
  Collider(const Collider& other);
  ~Collider() override;
  const char* TypeName() const override { return "Collider"; }

  bool isTrigger() const { return isTrigger_; }
  void set_isTrigger(bool value);
  Vector3 center() const { return center_; }
  void set_center(Vector3 c);
  // The body this collider moves with, or null.
  Rigidbody* attachedRigidbody() const;
  // World-space bounds; empty (size 0 at the object) while not in the world.
  Bounds bounds() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  virtual std::unique_ptr<btCollisionShape> BuildShape(Vector3 scale) const = 0;
  void ShapeChanged();
  // Kept by the physics world while the collider is in it.
  physics::PhysicsWorld* world_ = nullptr;

 private:
  friend class physics::PhysicsWorld;
  friend class Rigidbody;
  bool isTrigger_ = false;
  Vector3 center_;
  std::unique_ptr<btCollisionShape> shape_;
  std::unique_ptr<btCollisionObject> object_;  // standalone: static or trigger
  Rigidbody* body_ = nullptr;                  // compound owner (solid) or attached body (trigger)
  int childIndex_ = -1;
  int layer_ = -1;
};

class BoxCollider : public Collider {
 public:
  const char* TypeName() const override { return "BoxCollider"; }
  Vector3 size() const { return size_; }
  void set_size(Vector3 s);

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(Vector3 scale) const override;

 private:
  Vector3 size_{1, 1, 1};
};

class SphereCollider : public Collider {
 public:
  const char* TypeName() const override { return "SphereCollider"; }
  float radius() const { return radius_; }
  void set_radius(float r);

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(Vector3 scale) const override;

 private:
  float radius_ = 0.5f;
};

// A capsule along one local axis (0 x, 1 y, 2 z); height includes the caps.
class CapsuleCollider : public Collider {
 public:
  const char* TypeName() const override { return "CapsuleCollider"; }
  float radius() const { return radius_; }
  void set_radius(float r);
  float height() const { return height_; }
  void set_height(float h);
  int direction() const { return direction_; }
  void set_direction(int d);

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(Vector3 scale) const override;

 private:
  float radius_ = 0.5f, height_ = 2;
  int direction_ = 1;
};

// Triangles in local space (static geometry: a mesh collider on a dynamic
// body collides as its convex hull).
class MeshCollider : public Collider {
 public:
  MeshCollider();
  MeshCollider(const MeshCollider& other);
  ~MeshCollider() override;
  const char* TypeName() const override { return "MeshCollider"; }
  // Throws std::invalid_argument when an index is outside the vertices or
  // the count is not a multiple of 3.
  void SetMesh(std::vector<Vector3> vertices, std::vector<std::int32_t> indices);
  const std::vector<Vector3>& vertices() const { return vertices_; }

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(Vector3 scale) const override;

 private:
  std::vector<Vector3> vertices_;
  std::vector<std::int32_t> indices_;
  mutable std::vector<float> scaled_;
  mutable std::unique_ptr<btTriangleIndexVertexArray> mesh_;
};

}  // namespace engine
