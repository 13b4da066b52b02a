#pragma once
// Buttons with press scaling, a fading "ripple" copy on click, a click lock
// against rapid repeats, double click and a delayed event; and the helpers
// they stand on.
//
// Press scaling: a press tweens the target to the pressed scale; the release
// tweens it back once the press tween has completed (so a quick tap plays
// the whole press first). A new press kills a running release, so two
// tweens never fight over the scale.
// Ripple: a copy of the target under the same parent grows to the diverge
// scale and fades out over 4 x the diverge duration, then is destroyed. The
// copy takes no input: its input components are removed at once, its
// graphics take no hits and its group blocks none.
// All timers run on scaled game time.
#include "engine/core/Behaviour.h"
#include "engine/tween/Tween.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"
#include "shell/ui/UIEvent.h"

#include <memory>

namespace Brisk::UI {

class BriskTools {
 public:
  // A copy of source; with a parent, made its child at local position 0,
  // no rotation, scale 1 and the parent's layer.
  static engine::GameObject* AddChild(engine::GameObject* parent, const engine::GameObject* source);
  // Nothing for a missing or destroyed object; an object (or its transform)
  // is detached and destroyed at the end of the frame; any other component
  // is destroyed at the end of the frame.
  static void Destroy(engine::Object* obj);
  // Makes a copy inert: every input handler component goes now, no graphic
  // takes hits.
  static void MakeInert(engine::GameObject& root);
};

// Press scaling shared by both buttons.
class PressScale {
 public:
  void StartUp(engine::Transform* own, engine::Transform* target);
  void Down(bool show, engine::Vector3 pressed, float duration);
  void Up(bool show, float duration);
  engine::Transform* target() const { return target_.Get(); }
  bool started() const { return started_; }
  engine::Vector3 restScale() const { return rest_; }
  bool inMin() const { return inMin_; }

 private:
  void TweenUp(float duration);
  engine::Handle<engine::Transform> target_;
  engine::Vector3 rest_{1, 1, 1};
  bool started_ = false, isUp_ = false, inMin_ = false;
  engine::Tweener tweener_, release_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class BriskButton : public engine::Behaviour,
                    public engine::IPointerDownHandler,
                    public engine::IPointerUpHandler,
                    public engine::IPointerClickHandler {
 public:
  using BriskButtonEvent = shell::UIEvent<BriskButton*>;
  const char* TypeName() const override { return "BriskButton"; }

  BriskButton() = default;
  // A copy takes the authored settings only: no listeners, no state.
  BriskButton(const BriskButton& o);
  void RemapCopiedReferences(const engine::CopyMap& m) override { m.Remap(_tweenTarget); }

  bool isActive = true;
  engine::Handle<engine::Transform> _tweenTarget;
  bool _showPressed = false;
  engine::Vector3 _pressed{0.9f, 0.9f, 0.9f};
  float _pressedDuration = 0.2f;
  bool _showDiverge = false;
  engine::Vector3 _diverge{1.15f, 1.4f, 1.1f};
  float _divergeDuration = 0.2f;
  float _clickDelay = 0.1f;

  const std::shared_ptr<BriskButtonEvent>& OnClick() const { return onClick_; }
  const std::shared_ptr<BriskButtonEvent>& OnDoubleClick() const { return onDoubleClick_; }
  const std::shared_ptr<BriskButtonEvent>& OnDelay() const { return onDelay_; }
  void set_OnClick(std::shared_ptr<BriskButtonEvent> e) {
    onClick_ = e ? std::move(e) : std::make_shared<BriskButtonEvent>();
  }
  void set_OnDoubleClick(std::shared_ptr<BriskButtonEvent> e) {
    onDoubleClick_ = e ? std::move(e) : std::make_shared<BriskButtonEvent>();
  }
  void set_OnDelay(std::shared_ptr<BriskButtonEvent> e) {
    onDelay_ = e ? std::move(e) : std::make_shared<BriskButtonEvent>();
  }
  void RemoveAllListeners();

  bool canClick() const { return canClick_; }
  const PressScale& press() const { return press_; }

  void Start() override;
  void OnEnable() override;
  void OnPointerDown(engine::PointerEventData& data) override;
  void OnPointerUp(engine::PointerEventData& data) override;
  void OnPointerClick(engine::PointerEventData& data) override;

 private:
  engine::Routine ClickRoutine();
  engine::Routine DelayRoutine(float seconds);
  void StartUp();
  std::shared_ptr<BriskButtonEvent> onClick_ = std::make_shared<BriskButtonEvent>();
  std::shared_ptr<BriskButtonEvent> onDoubleClick_ = std::make_shared<BriskButtonEvent>();
  std::shared_ptr<BriskButtonEvent> onDelay_ = std::make_shared<BriskButtonEvent>();
  PressScale press_;
  bool canClick_ = true;
};

class UIButtonScale : public engine::Behaviour,
                      public engine::IPointerDownHandler,
                      public engine::IPointerUpHandler,
                      public engine::IPointerClickHandler {
 public:
  using ButtonScaleDelayEvent = shell::UIEvent<>;
  const char* TypeName() const override { return "UIButtonScale"; }

  UIButtonScale() = default;
  UIButtonScale(const UIButtonScale& o);
  void RemapCopiedReferences(const engine::CopyMap& m) override { m.Remap(tweenTarget); }

  engine::Handle<engine::Transform> tweenTarget;
  bool showPressed = false;
  engine::Vector3 pressed{0.97f, 0.97f, 0.97f};
  float pressedDuration = 0.2f;
  bool showDiverge = false;
  engine::Vector3 diverge{1.15f, 1.4f, 1.1f};
  float divergeDuration = 0.2f;

  const std::shared_ptr<ButtonScaleDelayEvent>& onDelayClick() const { return onDelayClick_; }
  // A flag kept for the scripts; the control does not read it.
  void SetEnabled(bool value) { enabledFlag_ = value; }
  bool Enabled() const { return enabledFlag_; }
  const PressScale& press() const { return press_; }

  void Start() override;
  void OnPointerDown(engine::PointerEventData& data) override;
  void OnPointerUp(engine::PointerEventData& data) override;
  void OnPointerClick(engine::PointerEventData& data) override;

 private:
  void StartUp();
  std::shared_ptr<ButtonScaleDelayEvent> onDelayClick_ = std::make_shared<ButtonScaleDelayEvent>();
  PressScale press_;
  bool enabledFlag_ = false;
};

// Spawns the ripple copy of target; returns the scale tween of the copy.
engine::Tweener Ripple(engine::Transform& target, engine::Vector3 scale, float seconds);

}  // namespace Brisk::UI

// Makes the image on its object take hits only where the sprite is opaque enough.
class IrregulaButton : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "IrregulaButton"; }
  float alpahThreshold = 0.5f;
  void Awake() override;
};

// Draws nothing and causes no redraws, but takes hits over its rect.
class BriskEmptyImage : public engine::Graphic {
 public:
  const char* TypeName() const override { return "BriskEmptyImage"; }
  void SetVerticesDirty() override {}
  void SetMaterialDirty() override {}

 protected:
  void OnPopulateMesh(engine::VertexHelper& vh) override { vh.Clear(); }
};

namespace shell {
// Registers the shell's UI components by name (idempotent).
void RegisterUiComponents();
}  // namespace shell
