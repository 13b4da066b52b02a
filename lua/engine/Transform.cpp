/*
 * Registers the engine's Transform for scripts as a subclass of Component. World and local
 * placement are paired properties whose getters and setters are the engine's own, so no placement
 * is stored here. The hierarchy members change parents and sibling order, and the remaining
 * methods move, turn or convert between local and world space. Lambdas appear where an argument
 * may be left out or a fixed choice is made for the script.
 */
#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace lua::engine {

void BindTransform(const lua::bind::Namespace& ns) {
  using ::engine::Transform;
  using ::engine::Vector3;
  // Entries without a setter, such as lossyScale, forward, root and childCount, are read-only. The
  // self flag of Translate and Rotate is optional and defaults to true, so an explicit false is
  // needed for world axes. The three conversions to world space differ in what they apply: for an
  // unrotated transform at (10, 0, 0) with scale 2, local (1, 0, 0) becomes (12, 0, 0) as a point,
  // (1, 0, 0) as a direction and (2, 0, 0) as a vector.
  ns.Class<Transform, ::engine::Component>("Transform")
      .Doc("Position, rotation and scale of a scene object, and its place in the hierarchy")
      .Property("position", &Transform::position, &Transform::set_position)
      .Doc(": Vector3", "world position")
      .Property("localPosition", &Transform::localPosition, &Transform::set_localPosition)
      .Doc(": Vector3", "position relative to the parent")
      .Property("rotation", &Transform::rotation, &Transform::set_rotation)
      .Doc(": Quaternion", "world rotation")
      .Property("localRotation", &Transform::localRotation, &Transform::set_localRotation)
      .Doc(": Quaternion", "rotation relative to the parent")
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::set_eulerAngles)
      .Doc(": Vector3", "world rotation as Euler angles, degrees")
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles)
      .Doc(": Vector3", "local rotation as Euler angles, degrees")
      .Property("localScale", &Transform::localScale, &Transform::set_localScale)
      .Doc(": Vector3", "scale relative to the parent")
      .Property("lossyScale", &Transform::lossyScale)
      .Doc(": Vector3", "approximate world scale")
      .Property("forward", &Transform::forward)
      .Doc(": Vector3", "world direction of local +z")
      .Property("right", &Transform::right)
      .Doc(": Vector3", "world direction of local +x")
      .Property("up", &Transform::up)
      .Doc(": Vector3", "world direction of local +y")
      .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); })
      .Doc(": Transform?", "the parent; assigning keeps the world position")
      .Property("root", [](Transform& t) { return t.root(); })
      .Doc(": Transform", "the topmost ancestor")
      .Property("childCount", &Transform::childCount)
      .Doc(": integer", "number of children")
      .Method("SetParent",
              [](Transform& t, Transform* parent, std::optional<bool> worldPositionStays) {
                // Leaving the flag out gives true, the same as assigning the parent property,
                // which passes true itself. Take a top-level object at x 12 moved under an
                // unrotated, unscaled parent at x 10. With true it stays at world x 12 and its
                // local x becomes 2; with false it keeps local x 12 and lands at world x 22. The
                // parent is a pointer and not a reference so that nil can be passed.
                return t.SetParent(parent, worldPositionStays.value_or(true));
              })
      .Doc("(parent: Transform?, worldPositionStays: boolean = true)", "moves it under parent (nil: to the top)")
      .Method<&Transform::GetChild>("GetChild")
      .Doc("(index: integer) -> Transform", "the child at a 0-based index")
      .Method<&Transform::Find>("Find")
      .Doc("(path: string) -> Transform?", "a descendant by name or path \"a/b\"")
      .Method<&Transform::IsChildOf>("IsChildOf")
      .Doc("(parent: Transform) -> boolean", "whether it is parent or below it")
      .Method<&Transform::GetSiblingIndex>("GetSiblingIndex")
      .Doc("() -> integer", "0-based place among its siblings")
      .Method<&Transform::SetSiblingIndex>("SetSiblingIndex")
      .Doc("(index: integer)", "moves it to that place among its siblings")
      .Method<&Transform::SetAsFirstSibling>("SetAsFirstSibling")
      .Doc("()", "moves it first among its siblings")
      .Method<&Transform::SetAsLastSibling>("SetAsLastSibling")
      .Doc("()", "moves it last among its siblings")
      .Method<&Transform::DetachChildren>("DetachChildren")
      .Doc("()", "moves every child to the top of the hierarchy")
      .Method("Translate",
              [](Transform& t, Vector3 d, std::optional<bool> self) { t.Translate(d, self.value_or(true)); })
      .Doc("(delta: Vector3, self: boolean = true)", "moves by delta, in its own axes (self) or in world axes")
      .Method("Rotate", [](Transform& t, Vector3 e, std::optional<bool> self) { t.Rotate(e, self.value_or(true)); })
      .Doc("(euler: Vector3, self: boolean = true)",
           "rotates by Euler angles in degrees, about its own axes (self) or the world's")
      .Method("LookAt", [](Transform& t, Vector3 target,
                           std::optional<Vector3> up) { t.LookAt(target, up.value_or(Vector3::Up())); })
      .Doc("(target: Vector3, up: Vector3 = Vector3.up)", "turns so that forward points at the target")
      .Method<&Transform::TransformPoint>("TransformPoint")
      .Doc("(point: Vector3) -> Vector3", "a local point in world space")
      .Method<&Transform::InverseTransformPoint>("InverseTransformPoint")
      .Doc("(point: Vector3) -> Vector3", "a world point in local space")
      .Method<&Transform::TransformDirection>("TransformDirection")
      .Doc("(direction: Vector3) -> Vector3", "a local direction in world space (rotation only)")
      .Method<&Transform::InverseTransformDirection>("InverseTransformDirection")
      .Doc("(direction: Vector3) -> Vector3", "a world direction in local space")
      .Method<&Transform::TransformVector>("TransformVector")
      .Doc("(vector: Vector3) -> Vector3", "a local vector in world space (rotation and scale)");
}

}  // namespace lua::engine
