/*
 * Flips a switch on click or submit and keeps its group in step. Each change goes through Set,
 * which may refuse it, then has the group switch the other members off before this toggle's
 * graphic and event follow. A toggle is a member only while enabled, so a disabled one neither
 * counts as on nor gets switched off.
 */
#include "engine/ui/Toggle.h"

#include <algorithm>

namespace engine {

Toggle::~Toggle() = default;

void Toggle::set_group(ToggleGroup* g) {
  if (ToggleGroup* old = group_.Get(); old == g)
    return;
  else if (old)
    old->Unregister(this);
  group_ = g;
  if (g && isActiveAndEnabled()) g->Register(this);
  // A toggle that joins while on wins: members already on go off and raise their events.
  if (g && isOn_ && isActiveAndEnabled()) g->NotifyOn(this, true);
}

// With A on, setting B on stores B's value first, then A goes off and its listeners hear false
// before B's hear true.
void Toggle::Set(bool v, bool notify) {
  if (v == isOn_) return;
  ToggleGroup* g = group_.Get();
  // The group keeps one member on unless it allows none.
  if (!v && g && isActiveAndEnabled() && !g->allowSwitchOff && g->AnyTogglesOn() &&
      g->ActiveToggles() == std::vector<Toggle*>{this})
    return;
  isOn_ = v;
  // Listeners of the other members run inside NotifyOn and may destroy this toggle, so no member
  // is touched after it until the handle is checked.
  Handle<Toggle> self(this);
  if (v && g && isActiveAndEnabled()) g->NotifyOn(this, notify);
  if (!self) return;
  UpdateGraphic();
  if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::UpdateGraphic() {
  if (Graphic* g = graphic.Get()) g->set_enabled(isOn_);
}

void Toggle::OnPointerClick(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  set_isOn(!isOn_);
}

void Toggle::OnSubmit(BaseEventData&) {
  if (IsInteractable()) set_isOn(!isOn_);
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  if (ToggleGroup* g = group_.Get()) {
    g->Register(this);
    if (isOn_) g->NotifyOn(this, true);
  }
  UpdateGraphic();
}

void Toggle::OnDisable() {
  Selectable::OnDisable();
  if (ToggleGroup* g = group_.Get()) g->Unregister(this);
}

void Toggle::OnDestroy() {
  if (ToggleGroup* g = group_.Get()) g->Unregister(this);
}

void ToggleGroup::Register(Toggle* t) {
  Handle<Toggle> h(t);
  if (std::find(toggles_.begin(), toggles_.end(), h) == toggles_.end()) toggles_.push_back(h);
}

void ToggleGroup::Unregister(Toggle* t) {
  Handle<Toggle> h(t);
  // Handles of destroyed toggles are swept out in the same pass.
  std::erase_if(toggles_, [&h](const Handle<Toggle>& x) { return x == h || !x; });
}

bool ToggleGroup::AnyTogglesOn() const {
  return std::any_of(toggles_.begin(), toggles_.end(), [](const Handle<Toggle>& h) { return h && h->isOn(); });
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (auto& h : toggles_)
    if (Toggle* t = h.Get(); t && t->isOn()) out.push_back(t);
  return out;
}

void ToggleGroup::NotifyOn(Toggle* on, bool notify) {
  auto members = toggles_;  // listeners may change the group
  for (auto& h : members) {
    Toggle* t = h.Get();
    if (!t || t == on || !t->isOn()) continue;
    // Written directly, not through Set, so the group check is not run for each member.
    t->isOn_ = false;
    t->UpdateGraphic();
    if (notify) t->onValueChanged.Invoke(false);
  }
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
  bool old = allowSwitchOff;
  // Lifted for the loop, since Set would otherwise refuse to turn off the last member on.
  allowSwitchOff = true;
  auto members = toggles_;
  for (auto& h : members)
    if (Toggle* t = h.Get()) notify ? t->set_isOn(false) : t->SetIsOnWithoutNotify(false);
  allowSwitchOff = old;
}

void ToggleGroup::EnsureValidState() {
  // Null handles go first, so front() below is a live toggle, the earliest registered.
  std::erase_if(toggles_, [](const Handle<Toggle>& h) { return !h; });
  if (allowSwitchOff || AnyTogglesOn() || toggles_.empty()) return;
  toggles_.front()->set_isOn(true);
}

}  // namespace engine
