/*
 * Sets up a small UI scene and turns calls such as Press or Tap into pointer events that the event
 * system handles at once. Boxes made by Box are the targets, and what their handlers see ends up
 * in Log, which the tests compare. Pointer calls take no world time; Frames moves the clock, so a
 * test controls separately what happens and when.
 */
#pragma once
// A world with an event system fed by synthetic input and one overlay canvas
// of 800 x 600, for driving controls through the real event system.
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uitest {

// A static inside an inline function is one object for the whole program, so recorders and tests
// in different source files share this list. It outlives a test, which is why UiWorld empties it.
inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// Records the pointer events it is given, under its object's name.
struct Recorder : engine::Behaviour,
                  engine::IPointerDownHandler,
                  engine::IPointerUpHandler,
                  engine::IPointerClickHandler,
                  engine::ISubmitHandler,
                  engine::IBeginDragHandler,
                  engine::IDragHandler,
                  engine::IEndDragHandler,
                  engine::IPointerEnterHandler {
  void Put(const char* what) { Log().push_back(gameObject()->name() + ":" + what); }
  void OnPointerDown(engine::PointerEventData&) override { Put("down"); }
  void OnPointerUp(engine::PointerEventData&) override { Put("up"); }
  void OnPointerClick(engine::PointerEventData&) override { Put("click"); }
  void OnSubmit(engine::BaseEventData&) override { Put("submit"); }
  void OnBeginDrag(engine::PointerEventData&) override { Put("begin"); }
  void OnDrag(engine::PointerEventData&) override { Put("drag"); }
  void OnEndDrag(engine::PointerEventData&) override { Put("end"); }
  void OnPointerEnter(engine::PointerEventData&) override { Put("enter"); }
};

struct UiWorld : ::testing::Test {
  engine::World world;
  engine::SyntheticInput input;
  engine::EventSystem* es;
  engine::Canvas* canvas;
  // Tweens are shared by the whole process, so they are killed here and again in the destructor;
  // none can carry over into another test's world. Boxes of derived fixtures are made after this
  // constructor, hence after its first step.
  UiWorld() {
    Log().clear();
    engine::Tweens().KillAll();
    es = world.CreateGameObject("es")->AddComponent<engine::EventSystem>();
    es->input = &input;
    auto* cgo = world.CreateGameObject("canvas");
    cgo->AddComponent<engine::RectTransform>();
    canvas = cgo->AddComponent<engine::Canvas>();
    canvas->FitToScreen({800, 600});
    world.Step(0.25);
  }
  ~UiWorld() override { engine::Tweens().KillAll(); }
  // A w x h graphic centred at screen (x, y).
  engine::GameObject* Box(const char* name, float x, float y, float w, float h, engine::Transform* parent = nullptr) {
    if (!parent) parent = canvas->transform();
    auto* go = world.CreateGameObject(name, parent);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->set_sizeDelta({w, h});
    // The offset is taken from the parent's position, so x and y stay screen coordinates under any
    // parent: a label at (400, 300) under a box at (400, 300) gets the offset (0, 0).
    engine::Vector3 p = parent->position();
    rt->set_anchoredPosition({x - p.x, y - p.y});
    go->AddComponent<engine::Graphic>();
    return go;
  }
  // Delivers one input event through the event system now.
  void Press(engine::Vector2 p, int id = -1) { es->Process({engine::PointerInputEvent::Kind::Press, id, p, {}}); }
  void Move(engine::Vector2 p, int id = -1) { es->Process({engine::PointerInputEvent::Kind::Move, id, p, {}}); }
  void Release(engine::Vector2 p, int id = -1) { es->Process({engine::PointerInputEvent::Kind::Release, id, p, {}}); }
  // Both events arrive at the same world time, so taps in a row count as quick clicks unless
  // Frames is called between them.
  void Tap(engine::Vector2 p) {
    Press(p);
    Release(p);
  }
  // The default 0.25 has an exact binary form, so four frames add up to 1.0 without rounding
  // error.
  void Frames(int n, double dt = 0.25) {
    for (int i = 0; i < n; ++i) world.Step(dt);
  }
};

}  // namespace uitest
