/*
 * Keeps a list of options with one chosen index, and builds the popup that lets the user pick
 * another. Changes to the options or value end in RefreshShownValue, which rewrites the caption
 * and image. Show instantiates the template and one item per option; an item's toggle calls Pick,
 * which sets the value and then hides the list. The list handle alone decides whether the dropdown
 * counts as open.
 */
#include "engine/ui/Dropdown.h"

#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Toggle.h"

#include <algorithm>

namespace engine {
namespace {
template <class T>
T* FirstBelow(GameObject* go) {
  if (!go) return nullptr;
  auto found = go->GetComponentsInChildren<T>(true);
  return found.empty() ? nullptr : found.front();
}

// Depth first: go's own text target wins, then each child's subtree is searched fully before the
// next sibling.
ITextTarget* FirstTextBelow(GameObject* go) {
  if (!go) return nullptr;
  if (ITextTarget* t = TextTargetOf(go)) return t;
  for (Transform* c : go->transform()->children())
    if (ITextTarget* t = FirstTextBelow(c->gameObject())) return t;
  return nullptr;
}

void DestroyObject(GameObject* go) {
  if (!go) return;
  if (World* w = World::CurrentOrNull()) {
    go->SetActive(false);  // gone from hits and drawing at once
    w->Destroy(go);
  }
}
}  // namespace

int Dropdown::Clamp(int v) const {
  if (options_.empty()) return 0;
  return std::clamp(v, 0, static_cast<int>(options_.size()) - 1);
}

// Value and caption are updated before listeners run, so they read the new state. With three
// options, 7 becomes 2; if 2 was already chosen, nobody is notified.
void Dropdown::Set(int v, bool notify) {
  int nv = Clamp(v);
  bool changed = nv != value_;
  value_ = nv;
  RefreshShownValue();
  if (changed && notify) onValueChanged.Invoke(value_);
}

// Shrinking five options to two turns a value of 4 into 1 without raising onValueChanged.
void Dropdown::set_options(std::vector<OptionData> o) {
  options_ = std::move(o);
  value_ = Clamp(value_);
  RefreshShownValue();
}
void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const auto& t : texts) options_.push_back({t, nullptr});
  RefreshShownValue();
}
void Dropdown::AddOptions(std::vector<OptionData> more) {
  for (auto& o : more) options_.push_back(std::move(o));
  RefreshShownValue();
}
void Dropdown::ClearOptions() {
  options_.clear();
  value_ = 0;
  RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
  const OptionData* o = options_.empty() ? nullptr : &options_[static_cast<std::size_t>(Clamp(value_))];
  caption_ = o ? o->text : std::string();
  if (ITextTarget* t = TextTargetOf(captionText.Get())) t->set_text(caption_);
  if (Image* img = captionImage.Get()) {
    img->set_sprite(o ? o->image : nullptr);
    img->set_enabled(o && o->image);
  }
}

void Dropdown::Show() {
  RectTransform* tpl = templateRect.Get();
  if (IsExpanded() || !IsInteractable() || !tpl) return;
  GameObject* list = GameObject::Instantiate(*tpl->gameObject(), tpl->transform()->parent());
  if (!list) return;
  list->set_name("Dropdown List");
  list_ = list;
  Toggle* item = FirstBelow<Toggle>(list);
  if (item) {
    GameObject* itemGo = item->gameObject();
    Transform* parent = itemGo->transform()->parent();
    // A handle instead of this, so a click arriving after the dropdown is destroyed does nothing.
    Handle<Dropdown> self(this);
    for (std::size_t i = 0; i < options_.size(); ++i) {
      GameObject* copy = GameObject::Instantiate(*itemGo, parent);
      copy->set_name("Item " + std::to_string(i) + ": " + options_[i].text);
      if (ITextTarget* t = FirstTextBelow(copy)) t->set_text(options_[i].text);
      if (auto* img = FirstBelow<Image>(copy); img && options_[i].image) img->set_sprite(options_[i].image);
      auto* toggle = copy->GetComponent<Toggle>();  // its checkmark is its own copy's
      // Set silently and before the listener is added, so marking the chosen item does not count
      // as a pick.
      toggle->SetIsOnWithoutNotify(static_cast<int>(i) == value_);
      // Any click on an item picks it, the chosen one included.
      toggle->onValueChanged.AddListener([self, i](bool) {
        if (Dropdown* d = self.Get()) d->Pick(static_cast<int>(i));
      });
      copy->SetActive(true);
    }
    // The source item belongs to the list copy, so hiding it leaves the template as it was.
    itemGo->SetActive(false);
  }
  list->SetActive(true);
}

void Dropdown::Pick(int index) {
  set_value(index);
  Hide();
}

void Dropdown::Hide() {
  GameObject* list = list_.Get();
  // Cleared first, so IsExpanded is already false while the list is deactivated and destroyed.
  list_ = nullptr;
  DestroyObject(list);
}

void Dropdown::OnPointerClick(PointerEventData& d) {
  if (IsPrimary(d)) IsExpanded() ? Hide() : Show();
}
void Dropdown::OnSubmit(BaseEventData&) { Show(); }

void Dropdown::OnEnable() {
  Selectable::OnEnable();
  if (RectTransform* tpl = templateRect.Get()) tpl->gameObject()->SetActive(false);
  RefreshShownValue();
}

void Dropdown::Start() {
  if (RectTransform* tpl = templateRect.Get()) tpl->gameObject()->SetActive(false);
}

void Dropdown::OnDisable() {
  Selectable::OnDisable();
  Hide();
}

}  // namespace engine
