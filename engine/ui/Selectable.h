#pragma once
// The base of the interactive controls: an interactable switch (combined
// with the canvas groups above), a target graphic tinted by state, and
// selection on press.
#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class Selectable : public Behaviour,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  enum class State { Normal, Highlighted, Pressed, Selected, Disabled };
  const char* TypeName() const override { return "Selectable"; }
  Selectable() = default;
  Selectable(const Selectable& o)
      : Behaviour(o),
        normalColor(o.normalColor),
        highlightedColor(o.highlightedColor),
        pressedColor(o.pressedColor),
        selectedColor(o.selectedColor),
        disabledColor(o.disabledColor),
        target_(o.target_),
        interactable_(o.interactable_) {}
  void RemapCopiedReferences(const CopyMap& m) override { m.Remap(target_); }

  bool interactable() const { return interactable_; }
  void set_interactable(bool v);
  // Interactable here and in every canvas group above, and enabled.
  bool IsInteractable() const;

  Graphic* targetGraphic() const { return target_.Get(); }
  void set_targetGraphic(Graphic* g);
  Color normalColor{1, 1, 1, 1}, highlightedColor{0.96f, 0.96f, 0.96f, 1}, pressedColor{0.78f, 0.78f, 0.78f, 1},
      selectedColor{0.96f, 0.96f, 0.96f, 1}, disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  State currentState() const;

  void OnPointerEnter(PointerEventData&) override;
  void OnPointerExit(PointerEventData&) override;
  void OnPointerDown(PointerEventData&) override;
  void OnPointerUp(PointerEventData&) override;
  void OnSelect(BaseEventData&) override;
  void OnDeselect(BaseEventData&) override;
  void OnEnable() override { ApplyState(); }
  void OnDisable() override;

 protected:
  void ApplyState();
  // Whether a pointer event is one the control reacts to (left or touch).
  static bool IsPrimary(const PointerEventData& d) { return d.pointerId <= 0; }

 private:
  Handle<Graphic> target_;
  bool interactable_ = true;
  bool hovered_ = false, pressed_ = false, selected_ = false;
};

// The first component on go that shows text, if any.
ITextTarget* TextTargetOf(GameObject* go);

}  // namespace engine
