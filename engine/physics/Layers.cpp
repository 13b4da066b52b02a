/*
 * Keeps the table of 32 layer names and registers the physics components for loading by name. A
 * name set in the table comes first, and the lookups ask the configuration just for slots that are
 * empty there. The table is shared, so a name given through SetLayerName holds for later lookups
 * in both directions.
 */
#include "engine/physics/Layers.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Config.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Rigidbody.h"

#include <array>
#include <stdexcept>

namespace engine::physics {
namespace {
// Built on first use, so it is ready whenever the first lookup or SetLayerName comes. Slots left
// empty here can still get a name from the configuration.
std::array<std::string, 32>& Names() {
  static std::array<std::string, 32> names = [] {
    std::array<std::string, 32> n;
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    return n;
  }();
  return names;
}
void Check(int layer) {
  if (layer < 0 || layer > 31) throw std::out_of_range("layer " + std::to_string(layer) + " is outside 0..31");
}
}  // namespace

int NameToLayer(std::string_view name) {
  // Without this an empty name would match the first unnamed slot.
  if (name.empty()) return -1;
  for (int i = 0; i < 32; ++i) {
    if (Names()[static_cast<std::size_t>(i)] == name) return i;
    // With slot 8 empty and "physics.layer.8" set to "Trigger", looking up "Trigger" gives 8. If
    // two slots share a name, the lower one wins.
    if (Names()[static_cast<std::size_t>(i)].empty() && Config::Get("physics.layer." + std::to_string(i), "") == name)
      return i;
  }
  return -1;
}

std::string LayerToName(int layer) {
  Check(layer);
  const std::string& n = Names()[static_cast<std::size_t>(layer)];
  return n.empty() ? Config::Get("physics.layer." + std::to_string(layer), "") : n;
}

void SetLayerName(int layer, std::string name) {
  Check(layer);
  Names()[static_cast<std::size_t>(layer)] = std::move(name);
}

void RegisterPhysicsComponents() {
  // Setters rather than plain fields, so that a loaded value is checked and the shape is built
  // again if the collider is already in a world.
  ComponentRegistry::Register<Collider>("Collider")
      .Setter<bool>("isTrigger", &Collider::set_isTrigger)
      .Setter<engine::Vector3>("center", &Collider::set_center);
  ComponentRegistry::Register<BoxCollider>("BoxCollider")
      .Setter<bool>("isTrigger", &Collider::set_isTrigger)
      .Setter<engine::Vector3>("center", &Collider::set_center)
      .Setter("size", &BoxCollider::set_size);
  ComponentRegistry::Register<SphereCollider>("SphereCollider")
      .Setter<bool>("isTrigger", &Collider::set_isTrigger)
      .Setter<engine::Vector3>("center", &Collider::set_center)
      .Setter("radius", &SphereCollider::set_radius);
  ComponentRegistry::Register<CapsuleCollider>("CapsuleCollider")
      .Setter<bool>("isTrigger", &Collider::set_isTrigger)
      .Setter<engine::Vector3>("center", &Collider::set_center)
      .Setter("radius", &CapsuleCollider::set_radius)
      .Setter("height", &CapsuleCollider::set_height)
      .Setter("direction", &CapsuleCollider::set_direction);
  ComponentRegistry::Register<MeshCollider>("MeshCollider").Setter<bool>("isTrigger", &Collider::set_isTrigger);
  ComponentRegistry::Register<Rigidbody>("Rigidbody")
      .Setter("mass", &Rigidbody::set_mass)
      .Setter("isKinematic", &Rigidbody::set_isKinematic)
      .Setter("useGravity", &Rigidbody::set_useGravity)
      .Setter("drag", &Rigidbody::set_drag);
  ComponentRegistry::Register<Joint>("Joint").Field("anchor", &Joint::anchor);
}

}  // namespace engine::physics
