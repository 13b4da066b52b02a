/*
 * Rotation and 4x4 matrix arithmetic for column vectors: in a product the right-hand factor acts
 * first, for quaternions and matrices alike. Quaternions are the hub: angles, axes and directions
 * are turned into them, and ToMatrix3 and FromMatrix3 convert to and from rotation matrices. TRS
 * joins such a matrix with translation and scale, while the projections fill a Matrix4x4 directly.
 * Angles are degrees at the interface and radians inside. Degenerate input has fixed results, such
 * as the identity for a zero axis.
 */
#include "engine/math/Matrix4x4.h"
#include "engine/math/Shapes.h"

#include <algorithm>
#include <cstdio>

namespace engine {
namespace {
float Wrap360(float deg) {
  float r = std::fmod(deg, 360.0f);
  // fmod keeps the sign of its input: -90 stays -90 and becomes 270 here, while 725 is already 5.
  if (r < 0) r += 360.0f;
  if (r >= 360.0f - 1e-4f) r = 0;  // -0.00001 reads as 0, not 359.99999
  return r;
}

// Rotation matrix rows of a unit quaternion.
void ToMatrix3(Quaternion q, float r[3][3]) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  r[0][0] = 1 - 2 * (yy + zz);
  r[0][1] = 2 * (xy - wz);
  r[0][2] = 2 * (xz + wy);
  r[1][0] = 2 * (xy + wz);
  r[1][1] = 1 - 2 * (xx + zz);
  r[1][2] = 2 * (yz - wx);
  r[2][0] = 2 * (xz - wy);
  r[2][1] = 2 * (yz + wx);
  r[2][2] = 1 - 2 * (xx + yy);
}

// Each branch takes the square root for a component that is large enough to divide by, since s is
// four times that component. A half turn about x has diagonal (1, -1, -1) and trace -1, so the
// second branch runs: s = 4, x = 1, the rest 0. Dividing by w, which is 0 there, would fail.
Quaternion FromMatrix3(const float r[3][3]) {
  Quaternion q;
  float trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q.w = 0.25f * s;
    q.x = (r[2][1] - r[1][2]) / s;
    q.y = (r[0][2] - r[2][0]) / s;
    q.z = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2;
    q.w = (r[2][1] - r[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (r[0][1] + r[1][0]) / s;
    q.z = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2;
    q.w = (r[0][2] - r[2][0]) / s;
    q.x = (r[0][1] + r[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (r[1][2] + r[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2;
    q.w = (r[1][0] - r[0][1]) / s;
    q.x = (r[0][2] + r[2][0]) / s;
    q.y = (r[1][2] + r[2][1]) / s;
    q.z = 0.25f * s;
  }
  return q.Normalized();
}

// Formats with fewer than four fields ignore the extra arguments, which printf permits.
std::string Fmt(const char* fmt, float a, float b, float c = 0, float d = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}
}  // namespace

float Vector3::Angle(Vector3 a, Vector3 b) {
  float d = std::sqrt(a.SqrMagnitude() * b.SqrMagnitude());
  if (d < 1e-15f) return 0;
  // Rounding can push the quotient just past 1, where acos returns NaN; the clamp prevents that.
  return std::acos(std::clamp(Dot(a, b) / d, -1.0f, 1.0f)) * kRad2Deg;
}

std::string ToString(Vector2 v) { return Fmt("(%.2f, %.2f)", v.x, v.y); }
std::string ToString(Vector3 v) { return Fmt("(%.2f, %.2f, %.2f)", v.x, v.y, v.z); }
std::string ToString(Vector4 v) { return Fmt("(%.2f, %.2f, %.2f, %.2f)", v.x, v.y, v.z, v.w); }
std::string ToString(Quaternion q) { return Fmt("(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w); }

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  Vector3 n = axis.Normalized();
  if (n.SqrMagnitude() == 0) return Identity();
  // A quaternion holds half the angle: 90 degrees gives sin and cos of 45, both about 0.7071.
  float h = degrees * kDeg2Rad * 0.5f, s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

// The rightmost factor acts first. EulerAngles takes apart exactly this order, so the two must
// change together.
Quaternion Quaternion::Euler(Vector3 d) {
  // z first, then x, then y.
  return AngleAxis(d.y, Vector3::Up()) * AngleAxis(d.x, Vector3::Right()) * AngleAxis(d.z, Vector3::Forward());
}

Vector3 Quaternion::EulerAngles() const {
  float r[3][3];
  ToMatrix3(Normalized(), r);
  // For this rotation order r[1][2] is -sin(x), while the four entries read below carry the sine
  // and cosine of y and z, each scaled by cos(x).
  float sx = std::clamp(-r[1][2], -1.0f, 1.0f);
  float x = std::asin(sx), y, z;
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(r[0][2], r[2][2]);
    z = std::atan2(r[1][0], r[1][1]);
  } else {
    // Near x = ±90 degrees cos(x) vanishes and y and z turn about the same axis, so only their
    // combination is known. It all goes to y: Euler angles (90, 30, 10) come back as about (90,
    // 20, 0), the same rotation.
    y = std::atan2(-r[2][0], r[0][0]);
    z = 0;
  }
  return {Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg)};
}

Quaternion Quaternion::Normalized() const {
  float m = std::sqrt(x * x + y * y + z * z + w * w);
  if (m < 1e-12f) return Identity();
  return {x / m, y / m, z / m, w / m};
}

// Rotates v without building a matrix; the quaternion must have unit length, as nothing here
// normalises it. A quarter turn about z applied to (1, 0, 0): t is (0, 1.414, 0), t * w adds (0,
// 1, 0), the last cross product adds (-1, 0, 0), giving (0, 1, 0).
Vector3 Quaternion::operator*(Vector3 v) const {
  Vector3 u{x, y, z};
  Vector3 t = Vector3::Cross(u, v) * 2.0f;
  return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() == 0) return Identity();
  Vector3 r = Vector3::Cross(up, f).Normalized();
  // With up parallel to forward there is no sideways direction, so the shortest turn onto forward
  // is used and up is ignored.
  if (r.SqrMagnitude() == 0) return FromToRotation(Vector3::Forward(), f);
  // up is only a hint: this recomputed one is perpendicular to both f and r, as a rotation matrix
  // needs.
  Vector3 u = Vector3::Cross(f, r);
  float m[3][3] = {{r.x, u.x, f.x}, {r.y, u.y, f.y}, {r.z, u.z, f.z}};
  return FromMatrix3(m);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.Normalized(), b = to.Normalized();
  float d = Vector3::Dot(a, b);
  if (d > 1.0f - 1e-6f) return Identity();
  // For opposite vectors the cross product is nearly zero and gives no axis. A half turn about any
  // perpendicular axis works; Right supplies one unless a lies along it, then Up does.
  if (d < -1.0f + 1e-6f) {
    Vector3 axis = Vector3::Cross(Vector3::Right(), a);
    if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  // The cross product has length sin and the dot product is cos of the full angle; adding 1 to the
  // latter and normalising yields the half angle. At 90 degrees both parts are 1 and become
  // 0.7071.
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // q and -q are the same rotation; flipping one when the dot product is negative takes the
  // shorter way round.
  if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
      .Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float d = Dot(a, b);
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For close rotations sin(th) nears zero and the division below loses precision, while the
  // straight blend is almost identical.
  if (d > 0.9995f) return Lerp(a, b, t);
  float th = std::acos(d), s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  // The dot product is the cosine of half the angle between the rotations, hence the doubling
  // below. fabs makes q and -q equal.
  float d = std::min(std::fabs(Dot(a, b)), 1.0f);
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion q, Vector3 s) {
  float r[3][3];
  ToMatrix3(q.Normalized(), r);
  Matrix4x4 out;
  const float sc[3] = {s.x, s.y, s.z};
  // Scaling column by column puts the scale to the right of the rotation, so a point is scaled,
  // rotated and then moved.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) out.at(row, col) = r[row][col] * sc[col];
  out.at(0, 3) = t.x;
  out.at(1, 3) = t.y;
  out.at(2, 3) = t.z;
  out.at(3, 0) = out.at(3, 1) = out.at(3, 2) = 0;
  out.at(3, 3) = 1;
  return out;
}

// The view looks along -z, and fov is the full vertical angle in degrees. The -1 in the last row
// makes w equal to -z, so after the divide z = -n maps to -1 and z = -f to 1. n and f must differ.
Matrix4x4 Matrix4x4::Perspective(float fov, float aspect, float n, float f) {
  Matrix4x4 o;
  float cot = 1.0f / std::tan(fov * kDeg2Rad / 2);
  o = Matrix4x4{};
  o.at(0, 0) = cot / aspect;
  o.at(1, 1) = cot;
  o.at(2, 2) = -(f + n) / (f - n);
  o.at(2, 3) = -2 * f * n / (f - n);
  o.at(3, 2) = -1;
  o.at(3, 3) = 0;
  return o;
}

// Maps the box to -1..1 on each axis: with l = 0 and r = 800, x = 0 gives -1 and x = 800 gives 1.
// Entries not set here keep their default-constructed values.
Matrix4x4 Matrix4x4::Ortho(float l, float r, float b, float t, float n, float f) {
  Matrix4x4 o;
  o.at(0, 0) = 2 / (r - l);
  o.at(1, 1) = 2 / (t - b);
  o.at(2, 2) = -2 / (f - n);
  o.at(0, 3) = -(r + l) / (r - l);
  o.at(1, 3) = -(t + b) / (t - b);
  o.at(2, 3) = -(f + n) / (f - n);
  return o;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, col);
      r.at(row, col) = s;
    }
  return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
  const float in[4] = {v.x, v.y, v.z, v.w};
  float out[4];
  for (int row = 0; row < 4; ++row)
    out[row] = at(row, 0) * in[0] + at(row, 1) * in[1] + at(row, 2) * in[2] + at(row, 3) * in[3];
  return {out[0], out[1], out[2], out[3]};
}

// Divides by w, as projections need; a w of 0 is replaced by 1 to avoid dividing by zero.
Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
  float w = r.w == 0 ? 1 : r.w;
  return {r.x / w, r.y / w, r.z / w};
}

// Skips the divide, so it equals MultiplyPoint only when the bottom row is 0, 0, 0, 1, as TRS
// produces.
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
  Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
  return {r.x, r.y, r.z};
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  // With w = 0 the translation column drops out; directions are rotated and scaled but not moved.
  Vector4 r = *this * Vector4{v.x, v.y, v.z, 0};
  return {r.x, r.y, r.z};
}

Matrix4x4 Matrix4x4::Transpose() const {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.at(row, col) = at(col, row);
  return r;
}

Matrix4x4 Matrix4x4::Inverse() const {
  // Gauss-Jordan with partial pivoting; a singular matrix gives all zeros.
  float a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = at(r, c);
      // The right half starts as the identity; the row steps that turn the left half into the
      // identity turn this half into the inverse.
      a[r][c + 4] = r == c ? 1.0f : 0.0f;
    }
  for (int c = 0; c < 4; ++c) {
    // Taking the largest entry left in the column avoids a zero divisor and limits rounding error.
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12f) {
      Matrix4x4 zero;
      for (auto& col : zero.m)
        for (auto& v : col) v = 0;
      return zero;
    }
    if (pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    float inv = 1.0f / a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // Copied first, because the loop overwrites a[r][c] when k reaches c.
      float f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Matrix4x4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.at(r, c) = a[r][c + 4];
  return out;
}

// Equal within 1e-5 per element, an absolute tolerance, so equality does not carry over: 0 matches
// 0.000008 and that matches 0.000016, but 0 does not match 0.000016.
bool Matrix4x4::operator==(const Matrix4x4& o) const {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (std::fabs(m[c][r] - o.m[c][r]) > 1e-5f) return false;
  return true;
}

}  // namespace engine
