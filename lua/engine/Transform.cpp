#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace lua::bindings {

void BindTransform(const lua::bind::Namespace& ns) {
  using engine::Transform;
  using engine::Vector3;
  ns.Class<Transform, engine::Component>("Transform")
      .Property("position", &Transform::position, &Transform::set_position)
      .Property("localPosition", &Transform::localPosition, &Transform::set_localPosition)
      .Property("rotation", &Transform::rotation, &Transform::set_rotation)
      .Property("localRotation", &Transform::localRotation, &Transform::set_localRotation)
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::set_eulerAngles)
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles)
      .Property("localScale", &Transform::localScale, &Transform::set_localScale)
      .Property("lossyScale", &Transform::lossyScale)
      .Property("forward", &Transform::forward)
      .Property("right", &Transform::right)
      .Property("up", &Transform::up)
      .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); })
      .Property("root", [](Transform& t) { return t.root(); })
      .Property("childCount", &Transform::childCount)
      .Method("SetParent",
              [](Transform& t, Transform* parent, std::optional<bool> worldPositionStays) {
                return t.SetParent(parent, worldPositionStays.value_or(true));
              })
      .Method<&Transform::GetChild>("GetChild")
      .Method<&Transform::Find>("Find")
      .Method<&Transform::IsChildOf>("IsChildOf")
      .Method<&Transform::GetSiblingIndex>("GetSiblingIndex")
      .Method<&Transform::SetSiblingIndex>("SetSiblingIndex")
      .Method<&Transform::SetAsFirstSibling>("SetAsFirstSibling")
      .Method<&Transform::SetAsLastSibling>("SetAsLastSibling")
      .Method<&Transform::DetachChildren>("DetachChildren")
      .Method("Translate",
              [](Transform& t, Vector3 d, std::optional<bool> self) { t.Translate(d, self.value_or(true)); })
      .Method("Rotate", [](Transform& t, Vector3 e, std::optional<bool> self) { t.Rotate(e, self.value_or(true)); })
      .Method("LookAt", [](Transform& t, Vector3 target,
                           std::optional<Vector3> up) { t.LookAt(target, up.value_or(Vector3::Up())); })
      .Method<&Transform::TransformPoint>("TransformPoint")
      .Method<&Transform::InverseTransformPoint>("InverseTransformPoint")
      .Method<&Transform::TransformDirection>("TransformDirection")
      .Method<&Transform::InverseTransformDirection>("InverseTransformDirection")
      .Method<&Transform::TransformVector>("TransformVector");
}

}  // namespace lua::bindings
