/*
 * Turns pointer and selection events into one visual state and tints the target graphic with its
 * colour. The handlers only record flags and then call ApplyState, which works the state out
 * afresh from those flags and IsInteractable.
 */
#include "engine/ui/Selectable.h"

#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"

namespace engine {

ITextTarget* TextTargetOf(GameObject* go) {
  if (!go) return nullptr;
  for (auto& c : go->components())
    if (auto* t = dynamic_cast<ITextTarget*>(c.get())) return t;
  return nullptr;
}

void Selectable::set_interactable(bool v) {
  if (v == interactable_) return;
  interactable_ = v;
  // Otherwise a press cut short here could show again once the control is switched back on.
  if (!v) pressed_ = false;
  ApplyState();
}

bool Selectable::IsInteractable() const {
  return interactable_ && isActiveAndEnabled() && GroupInteractable(*gameObject());
}

void Selectable::set_targetGraphic(Graphic* g) {
  target_ = g;
  ApplyState();
}

// The order of the tests is the priority: a control that is pressed, selected and hovered shows as
// Pressed.
Selectable::State Selectable::currentState() const {
  if (!IsInteractable()) return State::Disabled;
  if (pressed_) return State::Pressed;
  if (selected_) return State::Selected;
  if (hovered_) return State::Highlighted;
  return State::Normal;
}

void Selectable::ApplyState() {
  Graphic* g = target_.Get();
  if (!g) return;
  switch (currentState()) {
    case State::Normal:
      g->set_color(normalColor);
      break;
    case State::Highlighted:
      g->set_color(highlightedColor);
      break;
    case State::Pressed:
      g->set_color(pressedColor);
      break;
    case State::Selected:
      g->set_color(selectedColor);
      break;
    case State::Disabled:
      g->set_color(disabledColor);
      break;
  }
}

void Selectable::OnPointerEnter(PointerEventData&) {
  hovered_ = true;
  ApplyState();
}
void Selectable::OnPointerExit(PointerEventData&) {
  hovered_ = false;
  ApplyState();
}
void Selectable::OnPointerDown(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  pressed_ = true;
  if (d.eventSystem) d.eventSystem->SetSelectedGameObject(gameObject());
  ApplyState();
}
void Selectable::OnPointerUp(PointerEventData& d) {
  // Interactability is not tested here, so a release ends the press even if the control was
  // switched off meanwhile.
  if (!IsPrimary(d)) return;
  pressed_ = false;
  ApplyState();
}
void Selectable::OnSelect(BaseEventData&) {
  selected_ = true;
  ApplyState();
}
void Selectable::OnDeselect(BaseEventData&) {
  selected_ = false;
  ApplyState();
}
void Selectable::OnDisable() {
  // The selected flag stays; OnDeselect clears it.
  hovered_ = pressed_ = false;
  ApplyState();
}

}  // namespace engine
