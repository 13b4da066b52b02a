/*
 * Gives UI buttons their press feedback and click events. Both button classes leave the shrink and
 * return to a PressScale, and the growing, fading copy to Ripple, which builds it with BriskTools
 * and removes it again. Pointer handlers call StartUp before using the PressScale, because the
 * resting scale must be recorded before a tween changes it. BriskButton adds a lock against rapid
 * clicks and a delayed event, both run as routines. RegisterUiComponents makes the component types
 * known to the registry, which Ripple needs before it copies a button.
 */
#include "shell/ui/BriskButton.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/text/TextComponents.h"
#include "shell/ui/ExtensionMethod.h"
#include "shell/ui/UIEventListener.h"

#include <mutex>

namespace Brisk::UI {
using engine::GameObject;
using engine::Transform;
using engine::Tweens;

// Gives null without a source. With no parent the copy keeps its own placement and layer; with one
// it is reset to the parent's origin, unrotated and at scale 1, and its root is given the parent's
// layer.
GameObject* BriskTools::AddChild(GameObject* parent, const GameObject* source) {
  if (!source) return nullptr;
  GameObject* copy = GameObject::Instantiate(*source);
  if (copy && parent) {
    Transform* t = copy->transform();
    t->SetParent(parent->transform(), false);
    t->set_localPosition({0, 0, 0});
    t->set_localRotation(engine::Quaternion::Identity());
    t->set_localScale({1, 1, 1});
    copy->set_layer(parent->layer());
  }
  return copy;
}

void BriskTools::Destroy(engine::Object* obj) {
  if (shell::RtEngineObjectExtention::IsNull(obj)) return;
  GameObject* go = dynamic_cast<GameObject*>(obj);
  if (auto* t = dynamic_cast<Transform*>(obj)) go = t->gameObject();
  engine::World& world = engine::World::Current();
  if (go) {
    // Detached first, so the parent stops counting it as a child at once, whenever the world
    // carries out the destruction.
    go->transform()->SetParent(nullptr);
    world.Destroy(go);
  } else {
    world.Destroy(obj);
  }
}

void BriskTools::MakeInert(GameObject& root) {
  std::vector<GameObject*> all{&root};
  // The list grows while it is walked, which reaches every descendant level by level; an index
  // stays valid where push_back would invalidate iterators.
  for (std::size_t i = 0; i < all.size(); ++i)
    for (Transform* c : all[i]->transform()->children()) all.push_back(c->gameObject());
  engine::World& world = engine::World::Current();
  for (GameObject* go : all) {
    // Collected first and destroyed after the loop, since removing a component while walking
    // components() would upset the walk.
    std::vector<engine::Component*> input;
    for (auto& c : go->components()) {
      engine::Component* comp = c.get();
      if (dynamic_cast<engine::IPointerDownHandler*>(comp) || dynamic_cast<engine::IPointerClickHandler*>(comp) ||
          dynamic_cast<engine::IPointerUpHandler*>(comp) || dynamic_cast<engine::IDragHandler*>(comp) ||
          dynamic_cast<engine::IScrollHandler*>(comp) || dynamic_cast<engine::ISubmitHandler*>(comp) ||
          dynamic_cast<engine::IPointerEnterHandler*>(comp))
        input.push_back(comp);
      if (auto* g = dynamic_cast<engine::Graphic*>(comp)) g->raycastTarget = false;
    }
    for (auto* comp : input) world.DestroyImmediate(comp);
  }
}

// ---- press scaling -------------------------------------------------------

void PressScale::StartUp(Transform* own, Transform* target) {
  // Only the first call counts: a later one could catch the target half-shrunk and take that as
  // its resting scale.
  if (started_) return;
  started_ = true;
  target_ = target ? target : own;
  if (Transform* t = target_.Get()) rest_ = t->localScale();
}

void PressScale::Down(bool show, engine::Vector3 pressed, float duration) {
  if (!show) return;
  Transform* t = target_.Get();
  if (!t) return;
  isUp_ = false;
  inMin_ = false;
  tweener_.Kill(false);
  release_.Kill(false);
  // The callback holds a bare this, so it checks alive_ before touching members, in case the
  // button was destroyed while the tween ran.
  std::weak_ptr<bool> alive = alive_;
  tweener_ = Tweens().LocalScale(t, pressed, duration).OnComplete([this, alive, duration] {
    if (alive.expired()) return;
    inMin_ = true;
    if (isUp_) TweenUp(duration);
  });
}

// The return starts only once the shrink has finished. With a duration of 0.1 s and a release at
// 0.03 s, isUp_ is remembered, the shrink completes at 0.1 s and its callback starts the return; a
// release after that starts it here.
void PressScale::Up(bool show, float duration) {
  if (!show) return;
  isUp_ = true;
  if (inMin_) TweenUp(duration);
}

void PressScale::TweenUp(float duration) {
  inMin_ = false;
  if (Transform* t = target_.Get()) release_ = Tweens().LocalScale(t, rest_, duration);
}

// ---- ripple --------------------------------------------------------------

engine::Tweener Ripple(Transform& target, engine::Vector3 scale, float seconds) {
  Transform* parent = target.parent();
  if (!parent) {
    engine::Log::Warning("Button ripple: the target '" + target.name() + "' has no parent; no ripple");
    return {};
  }
  shell::RegisterUiComponents();  // the copy needs every UI component copyable
  GameObject* copy = BriskTools::AddChild(parent->gameObject(), target.gameObject());
  if (!copy) return {};
  // The copy carries the button's own handlers too; left in, they could take clicks and start
  // further ripples.
  BriskTools::MakeInert(*copy);
  // AddChild moved the copy to the parent's origin; this puts it back over the target.
  copy->transform()->set_localPosition(target.localPosition());
  engine::CanvasGroup* group = shell::ExtensionMethod::GetCanvasGroup(*copy->transform());
  group->blocksRaycasts = false;
  group->interactable = false;
  shell::ExtensionMethod::DOAlpha(*copy->transform(), 0, seconds);
  engine::Tweener grow = Tweens().LocalScale(copy->transform(), scale, seconds);
  // On the tween clock, after the grow tween of the same step.
  engine::Handle<GameObject> h(copy);
  Tweens().DelayedCall(
      seconds, [h] { BriskTools::Destroy(h.Get()); }, copy);
  return grow;
}

// ---- BriskButton ---------------------------------------------------------

BriskButton::BriskButton(const BriskButton& o)
    : Behaviour(o),
      isActive(o.isActive),
      _tweenTarget(o._tweenTarget),
      _showPressed(o._showPressed),
      _pressed(o._pressed),
      _pressedDuration(o._pressedDuration),
      _showDiverge(o._showDiverge),
      _diverge(o._diverge),
      _divergeDuration(o._divergeDuration),
      _clickDelay(o._clickDelay) {}

void BriskButton::RemoveAllListeners() {
  onClick_->RemoveAllListeners();
  onDoubleClick_->RemoveAllListeners();
  onDelay_->RemoveAllListeners();
}

void BriskButton::StartUp() { press_.StartUp(transform(), _tweenTarget.Get()); }
void BriskButton::Start() { StartUp(); }
// Routines stop when the object is deactivated, so a lock closed then would stay closed.
void BriskButton::OnEnable() { canClick_ = true; }

void BriskButton::OnPointerDown(engine::PointerEventData&) {
  if (!isActive || !isActiveAndEnabled()) return;
  StartUp();
  press_.Down(_showPressed, _pressed, _pressedDuration);
}

void BriskButton::OnPointerUp(engine::PointerEventData&) {
  if (!isActive || !isActiveAndEnabled()) return;
  StartUp();
  press_.Up(_showPressed, _pressedDuration);
}

// A _divergeDuration of 0.2 s gives a ripple of 0.8 s and the delayed event after the same time.
// The lock covers onClick_ alone: with a _clickDelay of 0.5 s, clicks at 0 and 0.2 s invoke
// onClick_ once, while the second still invokes onDoubleClick_ if its clickCount is 2.
void BriskButton::OnPointerClick(engine::PointerEventData& data) {
  if (!isActive) return;
  StartUp();
  if (_showDiverge) {
    float d = 4 * _divergeDuration;
    if (Transform* t = press_.target()) Ripple(*t, _diverge, d);
    StartRoutine(DelayRoutine(d));
  }
  if (canClick_) StartRoutine(ClickRoutine());
  if (data.clickCount == 2) onDoubleClick_->Invoke(this);
}

engine::Routine BriskButton::ClickRoutine() {
  // Closed before the listeners run, so a click raised from within one of them is refused.
  canClick_ = false;
  // Listeners that throw are logged by the event, so the lock always reopens.
  auto event = onClick_;
  // The local copy keeps the event alive even if a listener destroys the button.
  event->Invoke(this);
  co_await engine::WaitSeconds{_clickDelay};
  canClick_ = true;
}

engine::Routine BriskButton::DelayRoutine(float seconds) {
  co_await engine::WaitSeconds{seconds};
  auto event = onDelay_;
  event->Invoke(this);
}

// ---- UIButtonScale -------------------------------------------------------

UIButtonScale::UIButtonScale(const UIButtonScale& o)
    : Behaviour(o),
      tweenTarget(o.tweenTarget),
      showPressed(o.showPressed),
      pressed(o.pressed),
      pressedDuration(o.pressedDuration),
      showDiverge(o.showDiverge),
      diverge(o.diverge),
      divergeDuration(o.divergeDuration),
      enabledFlag_(o.enabledFlag_) {}

void UIButtonScale::StartUp() { press_.StartUp(transform(), tweenTarget.Get()); }
void UIButtonScale::Start() { StartUp(); }

void UIButtonScale::OnPointerDown(engine::PointerEventData&) {
  if (!isActiveAndEnabled()) return;
  StartUp();
  press_.Down(showPressed, pressed, pressedDuration);
}

void UIButtonScale::OnPointerUp(engine::PointerEventData&) {
  if (!isActiveAndEnabled()) return;
  StartUp();
  press_.Up(showPressed, pressedDuration);
}

void UIButtonScale::OnPointerClick(engine::PointerEventData&) {
  if (!showDiverge) return;
  StartUp();
  Transform* t = press_.target();
  if (!t) return;
  // The callback shares ownership of the event and does not touch the button, so the button may be
  // gone before the ripple ends.
  auto event = onDelayClick_;
  Ripple(*t, diverge, 4 * divergeDuration).OnComplete([event] { event->Invoke(); });
}

}  // namespace Brisk::UI

// Hands the threshold over once; changing alpahThreshold afterwards does not reach the image.
void IrregulaButton::Awake() {
  if (auto* image = gameObject()->GetComponent<engine::Image>()) image->alphaHitTestMinimumThreshold = alpahThreshold;
}

namespace shell {
void RegisterUiComponents() {
  // Ripple calls this each time, so the flag keeps the registrations to a single run, even with
  // several threads.
  static std::once_flag once;
  std::call_once(once, [] {
    engine::RegisterUiComponents();
    engine::RegisterTextComponents();
    using engine::ComponentRegistry;
    // Only plain settings are listed; the tween target and the events are not.
    ComponentRegistry::Register<Brisk::UI::BriskButton>("BriskButton")
        .Field("isActive", &Brisk::UI::BriskButton::isActive)
        .Field("_showPressed", &Brisk::UI::BriskButton::_showPressed)
        .Field("_pressed", &Brisk::UI::BriskButton::_pressed)
        .Field("_pressedDuration", &Brisk::UI::BriskButton::_pressedDuration)
        .Field("_showDiverge", &Brisk::UI::BriskButton::_showDiverge)
        .Field("_diverge", &Brisk::UI::BriskButton::_diverge)
        .Field("_divergeDuration", &Brisk::UI::BriskButton::_divergeDuration)
        .Field("_clickDelay", &Brisk::UI::BriskButton::_clickDelay);
    ComponentRegistry::Register<Brisk::UI::UIButtonScale>("UIButtonScale")
        .Field("showPressed", &Brisk::UI::UIButtonScale::showPressed)
        .Field("pressed", &Brisk::UI::UIButtonScale::pressed)
        .Field("pressedDuration", &Brisk::UI::UIButtonScale::pressedDuration)
        .Field("showDiverge", &Brisk::UI::UIButtonScale::showDiverge)
        .Field("diverge", &Brisk::UI::UIButtonScale::diverge)
        .Field("divergeDuration", &Brisk::UI::UIButtonScale::divergeDuration);
    ComponentRegistry::Register<UIEventListener>("UIEventListener")
        .Field("IsPassEvent", &UIEventListener::IsPassEvent)
        .Field("LongPressTime", &UIEventListener::LongPressTime);
    ComponentRegistry::Register<IrregulaButton>("IrregulaButton")
        .Field("alpahThreshold", &IrregulaButton::alpahThreshold);
    ComponentRegistry::Register<BriskEmptyImage>("BriskEmptyImage");
  });
}
}  // namespace shell
