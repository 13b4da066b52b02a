#pragma once
// Templates: serialised object trees (name, tag, layer, active flag, local
// transform, components with fields set by name, children), instantiated
// through the component registry. Bundles store them in a binary payload;
// sources are written in a small text form (ParseTemplateText).
#include "engine/assets/Asset.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace engine::assets {

struct TemplateComponent {
  std::string type;  // a registered component type name
  std::vector<std::pair<std::string, FieldValue>> fields;
};

struct TemplateNode {
  std::string name = "GameObject";
  std::string tag = "Untagged";
  int layer = 0;
  bool active = true;
  Vector3 position;
  Quaternion rotation = Quaternion::Identity();
  Vector3 scale{1, 1, 1};
  std::vector<TemplateComponent> components;
  std::vector<TemplateNode> children;
};

// Deepest nesting a template may have.
inline constexpr int kMaxTemplateDepth = 128;

std::vector<std::uint8_t> EncodeTemplatePayload(const TemplateNode& root);
// Throws ParseError (offsets relative to the payload) on malformed input.
TemplateNode DecodeTemplatePayload(std::span<const std::uint8_t> payload);

// The text form, one statement a line ('#' starts a comment):
//   object <name> ... end        a node; nodes nest
//   layer <n> | tag <t> | active true|false
//   position x y z | rotation x y z w | euler x y z | scale x y z
//   component <Type> ... end     fields inside: <field> = <value>
// Values: true, false, none, integers, decimals, "text" (\" \\ \n escapes),
// vec2 a b, vec3 a b c, vec4 a b c d, quat x y z w, color r g b a.
// Throws std::runtime_error naming `file` and the line.
TemplateNode ParseTemplateText(std::string_view text, std::string_view file);

class Template : public Asset {
 public:
  Template(std::string path, std::string name, TemplateNode root)
      : Asset(AssetType::Template, std::move(path), std::move(name)), root_(std::move(root)) {}
  const TemplateNode& root() const { return root_; }
  // Builds the tree inactive, adds the components and sets their fields, then
  // activates it, so every component exists before any Awake runs. On an
  // unknown type or field nothing is left behind and std::invalid_argument
  // names the template, the object and the field. Needs a current World.
  GameObject* Instantiate(Transform* parent = nullptr) const;

 protected:
  void ReleaseData() override { root_ = {}; }

 private:
  TemplateNode root_;
};

}  // namespace engine::assets
