#pragma once
// The event system: a front-most-first raycast over every canvas, and the
// input module that turns pointer input into UI events.
//
// Pointer input arrives as a queue of events (press, move, release, scroll
// at screen points, per pointer) from an InputSource: the platform's input
// and the synthetic driver of tests feed the same module. Per pointer the
// data persists between frames: press and drag targets, enter target, click
// count (consecutive clicks on the same target within clickWindow seconds
// of unscaled time) and the drag threshold.
//
// Order per release: pointer-up to the press target, then a click if the
// release is over that target (none after a drag), else a drop on the object
// under the pointer, then end-drag to the drag target.
#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

#include <map>
#include <memory>
#include <vector>

namespace engine {

struct PointerInputEvent {
  enum class Kind { Press, Move, Release, Scroll } kind;
  int pointerId = -1;
  Vector2 position;
  Vector2 scroll;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Moves this frame's events into out, in the order they happened.
  virtual void Drain(std::vector<PointerInputEvent>& out) = 0;
};

// Test input: queue presses, moves and releases; the next frame's event
// system update delivers them.
class SyntheticInput : public InputSource {
 public:
  void Press(Vector2 p, int pointerId = -1) { queue_.push_back({PointerInputEvent::Kind::Press, pointerId, p, {}}); }
  void Move(Vector2 p, int pointerId = -1) { queue_.push_back({PointerInputEvent::Kind::Move, pointerId, p, {}}); }
  void Release(Vector2 p, int pointerId = -1) {
    queue_.push_back({PointerInputEvent::Kind::Release, pointerId, p, {}});
  }
  void Scroll(Vector2 p, Vector2 delta, int pointerId = -1) {
    queue_.push_back({PointerInputEvent::Kind::Scroll, pointerId, p, delta});
  }
  void Drain(std::vector<PointerInputEvent>& out) override {
    out.insert(out.end(), queue_.begin(), queue_.end());
    queue_.clear();
  }

 private:
  std::vector<PointerInputEvent> queue_;
};

struct HitCache;

class EventSystem : public Behaviour {
 public:
  const char* TypeName() const override { return "EventSystem"; }
  ~EventSystem() override;

  // The most recently enabled event system, or null.
  static EventSystem* current();

  InputSource* input = nullptr;  // not owned
  // Typing for the focused input field (not owned; read by the field).
  class TextInputSource* textInput = nullptr;
  float clickWindow = 0.3f;  // seconds between clicks that count as consecutive
  float dragThreshold = 10;  // pixels before a press becomes a drag

  // Every graphic under the screen point that takes hits, front-most first:
  // higher canvas order first, then later in draw order. Honours raycast
  // targets, canvas groups that block no hits, rect masks and alpha thresholds.
  void RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) const;
  RaycastResult RaycastFirst(Vector2 screen) const;

  GameObject* currentSelectedGameObject() const { return selected_.Get(); }
  void SetSelectedGameObject(GameObject* go);
  void Submit();                     // to the selected object
  void SendMove(MoveDirection dir);  // to the selected object
  bool IsPointerOverGameObject(int pointerId = -1) const;
  // The persistent data of a pointer (made on first use).
  PointerEventData& PointerData(int pointerId);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  // Runs one input event now (Update drains the source into this).
  void Process(const PointerInputEvent& e);

 private:
  void Press(PointerEventData& d, Handle<GameObject> current, double now);
  void Release(PointerEventData& d, Handle<GameObject> current);
  void Drag(PointerEventData& d);
  void EnterExit(PointerEventData& d, GameObject* newEnter);

  std::map<int, std::shared_ptr<PointerEventData>> pointers_;
  Handle<GameObject> selected_;
  std::vector<PointerInputEvent> events_;
  mutable std::vector<RaycastResult> hits_;
  // Every enabled graphic's placement, front-most first, rebuilt when a
  // transform, the UI or a canvas's order changed since.
  mutable std::shared_ptr<HitCache> cache_;
};

}  // namespace engine
