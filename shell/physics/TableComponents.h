#pragma once
// The components that let scripts use physics: TablePhysical tags an object
// with a script table, TableTrigger makes it a sphere or box trigger that
// reports tagged objects entering and leaving, TableDestruction applies area
// damage at its object every frame once given a shape. Main thread and the
// fixed step.
#include "engine/core/Behaviour.h"

#include <any>
#include <functional>
#include <string>

namespace engine {
class BoxCollider;
class SphereCollider;
}  // namespace engine

namespace shell {

class TablePhysical : public engine::Component {
 public:
  const char* TypeName() const override { return "TablePhysical"; }
  std::string Tag;
  // The script's table (held by the binding; released with the component).
  std::any Table;
};

class TableTrigger : public engine::Behaviour {
 public:
  using EventPhysical = std::function<void(TablePhysical*)>;
  TableTrigger() = default;
  TableTrigger(const TableTrigger& o) : Behaviour(o), EnterEvent(o.EnterEvent), ExitEvent(o.ExitEvent) {}
  const char* TypeName() const override { return "TableTrigger"; }

  EventPhysical EnterEvent = [](TablePhysical*) {};
  EventPhysical ExitEvent = [](TablePhysical*) {};

  // Makes the object a sphere trigger (ignored once it is a box trigger).
  void set_Radius(float radius);
  // Makes the object a box trigger (ignored once it is a sphere trigger).
  void Rect(float x, float y, float z);
  // The object goes at the next fixed step.
  void Destroy() { _isDestroy = true; }

  void Awake() override;
  void FixedUpdate() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;

  engine::Handle<engine::SphereCollider> _sphereCollider;
  engine::Handle<engine::BoxCollider> _boxCollider;
  bool _isDestroy = false;

 private:
  void EnsureBody();
};

class TableDestruction : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "TableDestruction"; }
  void Radius(float radius, float force);
  void Rect(float x, float y, float z, float force);
  void Sector(float radius, float angle, float force);
  void Destroy();
  void Update() override;

  float _radius = 0, _angle = 0, _x = 0, _y = 0, _z = 0, _force = 0;
  bool _playing = false, _isDestroy = false;
  std::int32_t _type = 0;  // 1 sphere, 2 box, 3 sector

 private:
  void Apply();
};

// Registers the three with the component registry (AddComponent by name).
void RegisterTableComponents();

}  // namespace shell
