#pragma once
// Clips the graphics below it to its rect, for drawing and for hits. Turning
// it on or off changes the clip only; child meshes stay as they are.
#include "engine/core/Behaviour.h"
#include "engine/ui/RectTransform.h"

namespace engine {

class GameObject;

class RectMask : public Behaviour, public UiElement {
 public:
  UiRole uiRole() const override { return UiRole::Mask; }
  const char* TypeName() const override { return "RectMask"; }
  // World-space clip: the screen point must fall inside this rect.
  bool Contains(Vector2 screen, const UICamera* camera) const;
  void OnEnable() override { TouchUi(); }
  void OnDisable() override { TouchUi(); }
};

// False when an enabled mask above go (itself included) excludes the point.
bool PassesMasks(const GameObject& go, Vector2 screen, const UICamera* camera);

}  // namespace engine
