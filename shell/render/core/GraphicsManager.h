#pragma once
// The small per-frame component on the host object "TotalManager", and the
// player's position published to shaders as "_RolePos".
#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"

#include <functional>

namespace Glazier {

class GraphicsManager : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "GraphicsManager"; }
  // Adds the component to "TotalManager" once; nothing when that object is absent.
  static void Init();
  static GraphicsManager* Instance();
  static engine::Vector3 RolePosition();
  static void SetRolePosition(engine::Vector3 p);  // also the global "_RolePos" (x, y, z, 0)

  // The post-effect manager's per-frame work (radial blur fades); empty until it exists.
  static void SetFrameWork(std::function<void()> work);

  void Update() override;
};

}  // namespace Glazier
