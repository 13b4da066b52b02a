/*
 * Holds a rotation as x, y, z, w, with no turn as the default, and converts it from and to angles,
 * axes and directions.
 */
#pragma once
// Rotations. Euler angles are degrees applied z first, then x, then y;
// angles read back lie in [0, 360).
#include "engine/math/Vector.h"

namespace engine {

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
  static Quaternion Euler(Vector3 degrees);
  static Quaternion Euler(float x, float y, float z) { return Euler({x, y, z}); }
  static Quaternion AngleAxis(float degrees, Vector3 axis);
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::Up());
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
  // This is the conjugate, which undoes the rotation only while q has unit length; a scaled q
  // needs Normalized first.
  static Quaternion Inverse(Quaternion q) { return {-q.x, -q.y, -q.z, q.w}; }
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  static Quaternion Lerp(Quaternion a, Quaternion b, float t);
  static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static float Angle(Quaternion a, Quaternion b);

  Vector3 EulerAngles() const;
  Quaternion Normalized() const;

  // Hamilton product, so order counts: (1, 0, 0, 0) * (0, 1, 0, 0) gives (0, 0, 1, 0), while the
  // swapped operands give (0, 0, -1, 0).
  constexpr Quaternion operator*(Quaternion r) const {
    return {w * r.x + x * r.w + y * r.z - z * r.y, w * r.y + y * r.w + z * r.x - x * r.z,
            w * r.z + z * r.w + x * r.y - y * r.x, w * r.w - x * r.x - y * r.y - z * r.z};
  }
  Vector3 operator*(Vector3 v) const;
  // Same rotation (q and -q included).
  bool operator==(Quaternion o) const { return Dot(*this, o) > 1.0f - 1e-6f; }
};

std::string ToString(Quaternion q);

}  // namespace engine
