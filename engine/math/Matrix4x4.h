/*
 * Declares the 4x4 transform used for placing points and projecting them; a default matrix is the
 * identity, and products chain transforms with the rightmost applied first.
 */
#pragma once
// Column-major 4x4 matrix: m[column][row]; points are column vectors.
#include "engine/math/Quaternion.h"

namespace engine {

struct Matrix4x4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Matrix4x4 Identity() { return {}; }
  static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
  // Translate and Scale are TRS with the other two parts neutral, so a change to TRS reaches both.
  static Matrix4x4 Translate(Vector3 t) { return TRS(t, Quaternion::Identity(), Vector3::One()); }
  static Matrix4x4 Scale(Vector3 s) { return TRS({}, Quaternion::Identity(), s); }
  static Matrix4x4 Perspective(float fovDegrees, float aspect, float zNear, float zFar);
  static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);

  // The indices swap because storage is column first: at(0, 3) is m[3][0].
  float& at(int row, int col) { return m[col][row]; }
  float at(int row, int col) const { return m[col][row]; }
  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector4 operator*(Vector4 v) const;
  Vector3 MultiplyPoint(Vector3 p) const;  // with perspective divide
  Vector3 MultiplyPoint3x4(Vector3 p) const;
  Vector3 MultiplyVector(Vector3 v) const;
  Matrix4x4 Inverse() const;
  Matrix4x4 Transpose() const;
  bool operator==(const Matrix4x4& o) const;
};

}  // namespace engine
