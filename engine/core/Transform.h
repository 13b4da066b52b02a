#pragma once
// Position, rotation and scale relative to the parent, and the hierarchy.
// Left-handed, y up, z forward; Euler angles in degrees, z then x then y.
#include "engine/core/Component.h"
#include "engine/math/Matrix4x4.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

class Transform : public Component {
 public:
  Transform() = default;
  Transform(const Transform& other);
  const char* TypeName() const override { return "Transform"; }

  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  void set_localPosition(Vector3 v) { localPosition_ = v, ++changeStamp_; }
  void set_localRotation(Quaternion q) { localRotation_ = q.Normalized(), ++changeStamp_; }
  void set_localScale(Vector3 v) { localScale_ = v, ++changeStamp_; }
  Vector3 localEulerAngles() const { return localRotation_.EulerAngles(); }
  void set_localEulerAngles(Vector3 e) { localRotation_ = Quaternion::Euler(e), ++changeStamp_; }

  // Grows with every change of any transform's placement or parent made on
  // this thread: caches of derived placement (the UI's hit rects) compare it.
  static std::uint64_t changeStamp() { return changeStamp_; }

  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 lossyScale() const;
  Vector3 eulerAngles() const { return rotation().EulerAngles(); }
  void set_position(Vector3 v);
  void set_rotation(Quaternion q);
  void set_eulerAngles(Vector3 e) { set_rotation(Quaternion::Euler(e)); }

  Vector3 forward() const { return rotation() * Vector3::Forward(); }
  Vector3 right() const { return rotation() * Vector3::Right(); }
  Vector3 up() const { return rotation() * Vector3::Up(); }

  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
  Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
  Vector3 TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }

  void Translate(Vector3 delta, bool relativeToSelf = true);
  void Rotate(Vector3 euler, bool relativeToSelf = true);
  void LookAt(Vector3 target, Vector3 worldUp = Vector3::Up());

  // Hierarchy.
  Transform* parent() const { return parent_; }
  Transform* root();
  // Refuses (returns false, logs) a parent that is this transform or below it.
  bool SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;  // null when out of range
  const std::vector<Transform*>& children() const { return children_; }
  // "a/b/c" below this transform, inactive children included; null if absent.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform* ancestor) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
  void DetachChildren();

 private:
  friend class GameObject;
  friend class World;
  std::vector<Transform*>& Siblings();
  static inline thread_local std::uint64_t changeStamp_ = 0;

  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace engine
