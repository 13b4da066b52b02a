#pragma once
// Layer names (0..31) of the project's physics configuration. The built-in
// ones are named from the start; a project names its own ("Trigger",
// "Destructable") through SetLayerName or the setting "physics.layer.<n>".
#include <string>
#include <string_view>

namespace engine::physics {

// -1 when no layer has that name.
int NameToLayer(std::string_view name);
// "" for an unnamed layer; throws std::out_of_range outside 0..31.
std::string LayerToName(int layer);
void SetLayerName(int layer, std::string name);

// Registers the physics component types with the component registry.
void RegisterPhysicsComponents();

}  // namespace engine::physics
