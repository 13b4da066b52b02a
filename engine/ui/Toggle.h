#pragma once
// An on/off switch, and groups of switches of which at most one is on.
//
// Group rules: turning a member on turns the others off; with
// allowSwitchOff false the group keeps one member on (turning the on member
// off is refused, and a group with members but none on turns its first
// member on when it starts); with allowSwitchOff true every member may be off.
#include "engine/ui/Selectable.h"

#include <vector>

namespace engine {

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  const char* TypeName() const override { return "Toggle"; }
  Toggle() = default;
  // A copy joins the original's group, or the copy of it when the group was copied too.
  Toggle(const Toggle& o) : Selectable(o), graphic(o.graphic), isOn_(o.isOn_), group_(o.group_) {}
  void RemapCopiedReferences(const CopyMap& m) override {
    Selectable::RemapCopiedReferences(m);
    m.Remap(graphic);
    m.Remap(group_);
  }
  ~Toggle() override;

  bool isOn() const { return isOn_; }
  // Raises onValueChanged when the value changes (a group may refuse an off).
  void set_isOn(bool v) { Set(v, true); }
  void SetIsOnWithoutNotify(bool v) { Set(v, false); }

  ToggleGroup* group() const { return group_.Get(); }
  void set_group(ToggleGroup* g);

  // Shown while on (enabled), hidden while off.
  Handle<Graphic> graphic;
  UIEvent<bool> onValueChanged;

  void OnPointerClick(PointerEventData& d) override;
  void OnSubmit(BaseEventData&) override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class ToggleGroup;
  void Set(bool v, bool notify);
  void UpdateGraphic();
  bool isOn_ = true;
  Handle<ToggleGroup> group_;
};

class ToggleGroup : public Behaviour {
 public:
  const char* TypeName() const override { return "ToggleGroup"; }
  ToggleGroup() = default;
  ToggleGroup(const ToggleGroup& o) : Behaviour(o), allowSwitchOff(o.allowSwitchOff) {}
  bool allowSwitchOff = false;

  bool AnyTogglesOn() const;
  // The members that are on (at most one, unless set so from outside the group).
  std::vector<Toggle*> ActiveToggles() const;
  void SetAllTogglesOff(bool notify = true);
  // With allowSwitchOff false and members but none on: turns the first on.
  void EnsureValidState();
  const std::vector<Handle<Toggle>>& toggles() const { return toggles_; }

  void Start() override { EnsureValidState(); }

 private:
  friend class Toggle;
  void Register(Toggle* t);
  void Unregister(Toggle* t);
  // A member turned on: the others go off.
  void NotifyOn(Toggle* t, bool notify);
  std::vector<Handle<Toggle>> toggles_;
};

}  // namespace engine
