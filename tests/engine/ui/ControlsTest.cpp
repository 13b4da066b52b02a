// The standard controls driven through the event system by synthetic input,
// on the world's manual clock.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {
using namespace engine;

// A text graphic stand-in: what the controls write for a text to show.
struct Label : Behaviour, ITextTarget {
  const char* TypeName() const override { return "TestLabel"; }
  std::string value;
  const std::string& text() const override { return value; }
  void set_text(std::string t) override { value = std::move(t); }
};

// Each test drives the controls by queuing events on input or typing and stepping the world.
// Assertions made before the next Frame don't yet see pointer or key input, while setters and
// EventSystem calls such as Submit are checked at once.
struct Controls : ::testing::Test {
  World world;
  SyntheticInput input;
  SyntheticTextInput typing;
  EventSystem* es;
  Canvas* canvas;
  std::vector<std::string> log;
  Controls() {
    RegisterUiComponents();
    ComponentRegistry::Register<Label>("TestLabel");
    // The input sources have to be attached before the first Frame, since the world's step is what
    // makes the event system read them.
    es = world.CreateGameObject("es")->AddComponent<EventSystem>();
    es->input = &input;
    es->textInput = &typing;
    auto* go = world.CreateGameObject("canvas");
    go->AddComponent<RectTransform>();
    canvas = go->AddComponent<Canvas>();
    // Screen coordinates in the tests assume this 800 x 600 canvas, so (400, 300) is its centre.
    canvas->FitToScreen({800, 600});
    Frame();
  }
  // The destructor body runs before the members are destroyed, so canvas updates still pending are
  // handled while the world and its objects exist.
  ~Controls() override { CanvasUpdateRegistry::PerformUpdate(); }
  // A node of size w x h centred at screen (x, y), with a graphic to take hits.
  GameObject* Box(const char* name, float x, float y, float w, float h, Transform* parent = nullptr) {
    if (!parent) parent = canvas->transform();
    auto* go = world.CreateGameObject(name, parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->set_sizeDelta({w, h});
    Vector3 pw = parent->position();
    // The offset is taken from the parent's position, so a nested box is also placed by screen
    // coordinates: a mark at (400, 300) under a box at (400, 300) gets {0, 0}. Moving the parent
    // afterwards carries the child along.
    rt->set_anchoredPosition({x - pw.x, y - pw.y});
    go->AddComponent<Graphic>();
    return go;
  }
  // A node stretched over its parent's rect.
  RectTransform* Stretch(const char* name, Transform* parent) {
    auto* rt = world.CreateGameObject(name, parent)->AddComponent<RectTransform>();
    rt->set_anchorMin({0, 0});
    rt->set_anchorMax({1, 1});
    // With the anchors on the parent's corners, sizeDelta is the amount added to the parent's
    // size, so zero means an exact fit. Callers that set {10, 10} afterwards get a rect 10 larger
    // than its anchor span.
    rt->set_sizeDelta({0, 0});
    return rt;
  }
  void Frame(double dt = 0.02) { world.Step(dt); }
  void Click(Vector2 p) {
    // Press and release are both handled by the one step below, so a click costs a single frame.
    input.Press(p);
    input.Release(p);
    Frame();
  }
};

// The rows share the same toggles and run in order, each starting from the state the previous one
// left. Reordering or inserting a row changes the expectations of those after it.
TEST_F(Controls, ToggleGroupRules) {
  auto* group = world.CreateGameObject("group")->AddComponent<ToggleGroup>();
  std::vector<Toggle*> t;
  for (int i = 0; i < 3; ++i) {
    std::string name(1, static_cast<char>('a' + i));
    auto* toggle = Box(name.c_str(), 200 + 100 * i, 300, 50, 50)->AddComponent<Toggle>();
    // A new toggle starts on, as the untouched loose one shows in the first row. Switching these
    // off silently before they join lets the group start with none on.
    toggle->SetIsOnWithoutNotify(false);
    toggle->set_group(group);
    // The name is captured by value because the loop's string is gone by the time the listener
    // runs. An entry reads "a+" for on and "a-" for off.
    toggle->onValueChanged.AddListener([this, name](bool on) { log.push_back(name + (on ? "+" : "-")); });
    t.push_back(toggle);
  }
  auto* loose = Box("d", 600, 300, 50, 50)->AddComponent<Toggle>();
  // The digits are a, b and c, then the toggle outside the group: "010|1" means b and the loose
  // one are on.
  auto state = [&] {
    std::string s;
    for (Toggle* x : t) s += x->isOn() ? '1' : '0';
    return s + (loose->isOn() ? "|1" : "|0");
  };
  struct Row {
    const char* action;
    std::function<void()> act;
    std::string state;
    std::vector<std::string> events;
  };
  const std::vector<Row> rows = {
      {"a group with none on turns its first on", [&] { Frame(); }, "100|1", {"a+"}},
      {"clicking b moves the choice",
       [&] {
         // b is at x = 200 + 100 * 1. The expected log has "a-" before "b+": the old choice
         // reports off before the new one reports on.
         Click({300, 300});
       },
       "010|1",
       {"a-", "b+"}},
      {"clicking the one on is refused",
       [&] {
         Click({300, 300});
       },
       "010|1",
       {}},
      {"so is switching it off in code", [&] { t[1]->set_isOn(false); }, "010|1", {}},
      {"turning c on in code", [&] { t[2]->set_isOn(true); }, "001|1", {"b-", "c+"}},
      {"with switch-off allowed, c goes off",
       [&] {
         // The flag has to be set before the click, or c would be refused the way b was above.
         group->allowSwitchOff = true, Click({400, 300});
       },
       "000|1",
       {"c-"}},
      {"a toggle outside the group flips alone",
       [&] {
         // The loose toggle has no listener, so its flip shows after the bar in the state and
         // leaves the log empty.
         Click({600, 300});
       },
       "000|0",
       {}},
      {"a non-interactable toggle ignores clicks",
       [&] {
         t[0]->set_interactable(false), Click({200, 300});
       },
       "000|0",
       {}},
      {"submit flips it too", [&] { es->SetSelectedGameObject(t[1]->gameObject()), es->Submit(); }, "010|0", {"b+"}},
      {"all off", [&] { group->allowSwitchOff = false, group->SetAllTogglesOff(); }, "000|0", {"b-"}},
      {"a disabled member leaves the group",
       [&] { t[2]->set_isOn(true), t[2]->set_enabled(false), t[1]->set_isOn(true); },
       "011|0",
       {"c+", "b+"}},
  };
  for (const Row& r : rows) {
    // Clearing first keeps the log to this row's events, so an empty list proves that a refused
    // change notified nobody.
    log.clear();
    r.act();
    EXPECT_EQ(state(), r.state) << r.action;
    EXPECT_EQ(log, r.events) << r.action;
  }
}

// The mark lies over the clicked point as a child of the toggle, so these clicks also cover input
// that lands within the toggle's children.
TEST_F(Controls, ToggleShowsItsCheckmarkAndSurvivesAListenerThatDestroysIt) {
  auto* go = Box("t", 400, 300, 50, 50);
  auto* mark = Box("mark", 400, 300, 20, 20, go->transform())->GetComponent<Graphic>();
  auto* toggle = go->AddComponent<Toggle>();
  toggle->graphic = mark;
  // The toggle starts on, so this first click turns it off and hides the mark.
  Click({400, 300});
  EXPECT_FALSE(toggle->isOn());
  EXPECT_FALSE(mark->enabled());
  // Added after the first click so that only the second one destroys the tree, from inside the
  // toggle's own notification.
  toggle->onValueChanged.AddListener([&](bool) { world.DestroyImmediate(go); });
  Click({400, 300});
  // One more step gives the event system a chance to trip over anything it still holds for the
  // destroyed object.
  Frame();
  std::vector<RaycastResult> hits;
  es->RaycastAll({400, 300}, hits);
  EXPECT_TRUE(hits.empty()) << "the toggle destroyed by its own listener is gone, and nothing broke";
}

struct SliderParts {
  Slider* slider;
  RectTransform* fill;
  RectTransform* handle;
};

// The table first checks values set in code against the anchors of fill and handle. Then the same
// slider is driven by pointer and arrow keys, with its settings changed along the way, so the
// later steps depend on the earlier ones.
TEST_F(Controls, SliderValueStepAndDirection) {
  auto make = [this](const char* name) {
    auto* go = Box(name, 400, 300, 200, 20);  // x 300..500, y 290..310
    auto* fill = Stretch("fill", Stretch("fill area", go->transform())->transform());
    auto* handle = Stretch("handle", Stretch("handle area", go->transform())->transform());
    // The slider puts the handle's two anchors at one point on its axis, so this makes the handle
    // 10 long there, centred on the value.
    handle->set_sizeDelta({10, 10});
    auto* s = go->AddComponent<Slider>();
    s->fillRect = fill;
    s->handleRect = handle;
    return SliderParts{s, fill, handle};
  };
  struct Case {
    SliderDirection dir;
    float min, max;
    bool whole;
    float set;
    // normalized is (value - min) / (max - min), which also holds for a reversed range: 3 in 10..0
    // gives (3 - 10) / (0 - 10) = 0.7.
    float value, normalized;
    // Reversed directions mirror the anchors but not the value: 0.25 right to left fills 0.75..1
    // and puts the handle at 0.75.
    float fillMin, fillMax, handleAt;  // on the slider's axis
  };
  using D = SliderDirection;
  // Values outside the range are clamped and NaN ends at the minimum. Whole numbers turn 3.6 into
  // 4, but in 0.2..0.8 rounding 0.6 to 1 would leave the range, so it stays 0.6.
  const std::vector<Case> cases = {
      {D::LeftToRight, 0, 1, false, 0.25f, 0.25f, 0.25f, 0, 0.25f, 0.25f},
      {D::RightToLeft, 0, 1, false, 0.25f, 0.25f, 0.25f, 0.75f, 1, 0.75f},
      {D::LeftToRight, 0, 10, true, 3.6f, 4, 0.4f, 0, 0.4f, 0.4f},
      {D::LeftToRight, 10, 0, false, 3, 3, 0.7f, 0, 0.7f, 0.7f},
      {D::BottomToTop, 0, 1, false, 2, 1, 1, 0, 1, 1},
      {D::TopToBottom, 0, 100, false, -5, 0, 0, 1, 1, 1},
      {D::LeftToRight, 0.2f, 0.8f, true, 0.6f, 0.6f, 2.0f / 3, 0, 2.0f / 3, 2.0f / 3},
      {D::LeftToRight, 0, 1, false, std::nanf(""), 0, 0, 0, 0, 0},
  };
  auto parts = make("s");
  for (const Case& c : cases) {
    Slider* s = parts.slider;
    s->set_direction(c.dir);
    s->set_minValue(c.min);
    s->set_maxValue(c.max);
    // Range and rounding are set before the value because both decide what the value becomes.
    s->set_wholeNumbers(c.whole);
    // No row with the range 0..1 expects 0.5, so a set_value that did nothing would fail there.
    s->SetValueWithoutNotify(c.min == 0 && c.max == 1 ? 0.5f : c.min);  // a different value first
    s->set_value(c.set);
    std::string label = "dir " + std::to_string(static_cast<int>(c.dir)) + " set " + std::to_string(c.set);
    EXPECT_NEAR(s->value(), c.value, 1e-5f) << label;
    EXPECT_NEAR(s->normalizedValue(), c.normalized, 1e-5f) << label;
    // Only the coordinate along the slider's direction is compared, as the other one may still
    // hold what an earlier row left.
    int axis = c.dir == D::LeftToRight || c.dir == D::RightToLeft ? 0 : 1;
    auto on = [axis](Vector2 v) { return axis == 0 ? v.x : v.y; };
    EXPECT_NEAR(on(parts.fill->anchorMin()), c.fillMin, 1e-5f) << label;
    EXPECT_NEAR(on(parts.fill->anchorMax()), c.fillMax, 1e-5f) << label;
    EXPECT_NEAR(on(parts.handle->anchorMin()), c.handleAt, 1e-5f) << label;
  }

  // Through the pointer: a press jumps to the point, a drag follows it, arrows step.
  Slider* s = parts.slider;
  // The settings are given again so that the pointer steps don't depend on the table's last row.
  s->set_direction(D::LeftToRight);
  s->set_minValue(0);
  s->set_maxValue(1);
  s->set_wholeNumbers(false);
  std::vector<float> seen;
  s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  // The slider spans x 300..500, so 350 gives (350 - 300) / 200 = 0.25. The press is away from the
  // handle, which sits at the value 0 end.
  input.Press({350, 300});
  Frame();
  EXPECT_NEAR(s->value(), 0.25f, 1e-4f);
  input.Move({450, 305});
  Frame();
  EXPECT_NEAR(s->value(), 0.75f, 1e-4f);
  // Far past the right end the value is clamped to 1. The release is at the same point, so it adds
  // no fourth change to seen.
  input.Move({900, 305});
  input.Release({900, 305});
  Frame();
  EXPECT_FLOAT_EQ(s->value(), 1);
  EXPECT_EQ(seen.size(), 3u);
  es->SetSelectedGameObject(s->gameObject());
  // An arrow moves a continuous slider by a tenth of its range, here from 1 to 0.9.
  es->SendMove(MoveDirection::Left);
  EXPECT_NEAR(s->value(), 0.9f, 1e-5f);
  s->set_direction(D::RightToLeft);
  es->SendMove(MoveDirection::Left);
  EXPECT_NEAR(s->value(), 1.0f, 1e-5f) << "left is towards the max of a right-to-left slider";
  // The value is 1 at this point. With whole numbers a step is 1, and right leads towards the
  // minimum of a right-to-left slider, so it ends at 0.
  s->set_wholeNumbers(true);
  s->set_maxValue(10);
  es->SendMove(MoveDirection::Right);
  EXPECT_FLOAT_EQ(s->value(), 0) << "one whole step";
  es->SendMove(MoveDirection::Up);
  EXPECT_FLOAT_EQ(s->value(), 0) << "the other axis does nothing";

  // Grabbing the handle off its centre does not make the value jump.
  s->set_direction(D::LeftToRight);
  s->set_wholeNumbers(false);
  s->set_maxValue(1);
  s->set_value(0.5f);
  // The vertical rows left the handle's y anchors at one end of the slider. Spanning the height
  // again puts it under a press at y = 300, and x keeps the anchors the value gave it.
  parts.handle->set_anchorMin({parts.handle->anchorMin().x, 0});  // the vertical cases moved it
  parts.handle->set_anchorMax({parts.handle->anchorMax().x, 1});
  CanvasUpdateRegistry::PerformUpdate();
  // The press is 3 right of the handle's centre. Without keeping that offset the value would
  // become (403 - 300) / 200 = 0.515, well outside the tolerance.
  input.Press({403, 300});  // the handle is 395..405
  Frame();
  EXPECT_NEAR(s->value(), 0.5f, 1e-4f);
  input.Release({403, 300});
  Frame();
}

struct ScrollParts {
  ScrollRect* scroll;
  RectTransform* content;
};

// Views are dragged, flicked, disabled mid-gesture, then moved by wheel and scrollbar. The last
// view is reused from the flick to the end, so its position carries over between those parts.
TEST_F(Controls, ScrollViewDragInertiaAndElasticity) {
  auto make = [this](ScrollRect::MovementType type) {
    auto* view = Box("view", 400, 300, 200, 200);  // y 200..400
    view->AddComponent<RectMask>();
    auto* content = world.CreateGameObject("content", view->transform())->AddComponent<RectTransform>();
    // Anchored and pivoted at the view's top edge, the content's y says how far it is scrolled
    // down: 0 is the top, 600 - 200 = 400 the bottom, and a negative y is pulled past the top.
    content->set_anchorMin({0, 1});
    content->set_anchorMax({1, 1});
    content->set_pivot({0.5f, 1});
    content->set_sizeDelta({0, 600});
    content->set_anchoredPosition({0, 0});
    auto* s = view->AddComponent<ScrollRect>();
    s->content = content;
    s->horizontal = false;
    s->movementType = type;
    return ScrollParts{s, content};
  };
  auto y = [](const ScrollParts& p) { return p.content->anchoredPosition().y; };
  auto pullDown = [this] {
    input.Press({400, 300});
    Frame();
    input.Move({400, 290});  // the drag starts here
    Frame();
    // The distance counts from where the drag started, so 290 to 190 pulls by 100 and not by 110.
    input.Move({400, 190});
    Frame();
  };
  using MT = ScrollRect::MovementType;
  // This is the resisted pull for 100 past the edge of a view 200 high: 100 * 0.55 / 200 = 0.275,
  // 1 - 1 / 1.275 is about 0.2157, and times 200 that is about 43.1 below zero.
  const float rubber = -(1 - 1 / (100 * 0.55f / 200 + 1)) * 200;
  struct Case {
    MT type;
    float pulled;
  };
  for (const Case& c : {Case{MT::Unrestricted, -100}, Case{MT::Clamped, 0}, Case{MT::Elastic, rubber}}) {
    auto p = make(c.type);
    Frame();
    pullDown();
    EXPECT_NEAR(y(p), c.pulled, 0.01f) << static_cast<int>(c.type);
    input.Release({400, 190});
    Frame();
    if (c.type == MT::Elastic) {
      // Springs back to the edge without passing it.
      float last = y(p);
      for (int i = 0; i < 60; ++i) {
        Frame();
        EXPECT_GE(y(p), last) << "frame " << i;
        EXPECT_LE(y(p), 0) << "frame " << i;
        last = y(p);
      }
      EXPECT_NEAR(y(p), 0, 0.01f);
    }
    // The next view is built at the same spot, so this one must stop taking its input.
    p.scroll->gameObject()->SetActive(false);
  }

  // A flick up: the content glides on after the release and slows to a stop.
  auto p = make(MT::Elastic);
  Frame();
  input.Press({400, 300});
  Frame();
  for (int i = 1; i <= 5; ++i) {
    // The moves go to 320, 340 and on to 400. The first only starts the drag, which leaves 400 -
    // 320 = 80 of travel.
    input.Move({400, 300 + 20.0f * i});
    Frame();
  }
  EXPECT_NEAR(y(p), 80, 0.01f) << "the drag starts at the first move past the threshold";
  input.Release({400, 400});
  Frame();
  float v0 = p.scroll->velocity().y;
  EXPECT_GT(v0, 100);
  float last = y(p), lastStep = 1e9f;
  int frames = 0;
  // The frame limit turns a velocity that never reaches zero into a failed check below instead of
  // an endless loop.
  while (p.scroll->velocity().y != 0 && frames < 1000) {
    Frame();
    float step = y(p) - last;
    if (p.scroll->velocity().y != 0) {  // the last frame drops the crawl to a stop
      // While gliding, each step must go forward and be shorter than the one before.
      EXPECT_GT(step, 0) << frames;
      EXPECT_LT(step, lastStep) << frames;
    }
    lastStep = step, last = y(p);
    ++frames;
  }
  EXPECT_LT(frames, 1000);
  EXPECT_GT(y(p), 80);
  EXPECT_LE(y(p), 400) << "never past the bottom once settled";

  // Disabling ends the drag: the rest of that gesture does not move the view.
  float at = y(p);
  input.Press({400, 300});
  Frame();
  // This move starts the drag, so only the 10 from the next one count.
  input.Move({400, 320});
  Frame();
  input.Move({400, 330});
  Frame();
  EXPECT_NEAR(y(p), at + 10, 0.01f);
  // The pointer is still pressed here. The release comes after the view is enabled again, so both
  // moves in between belong to the interrupted gesture.
  p.scroll->set_enabled(false);
  EXPECT_FALSE(p.scroll->dragging());
  input.Move({400, 350});
  Frame();
  p.scroll->set_enabled(true);
  input.Move({400, 380});
  Frame();
  EXPECT_NEAR(y(p), at + 10, 0.01f) << "re-enabled within the gesture, it does not jump";
  input.Release({400, 380});
  Frame();

  // The wheel and a scrollbar move it too; the bar follows.
  auto* barGo = Box("bar", 550, 300, 20, 200);
  auto* handle = Stretch("handle", Stretch("sliding area", barGo->transform())->transform());
  auto* bar = barGo->AddComponent<Scrollbar>();
  bar->handleRect = handle;
  bar->set_direction(SliderDirection::BottomToTop);
  // The view hooks up its scrollbar when it is enabled, so the bar is assigned while it is off.
  // Otherwise the two would not follow each other.
  p.scroll->set_enabled(false);
  p.scroll->verticalScrollbar = bar;
  p.scroll->set_enabled(true);
  p.scroll->movementType = MT::Clamped;
  p.scroll->StopMovement();
  // A normalized y of 1 is the top, which is y = 0 of the content.
  p.scroll->set_normalizedPosition({0, 1});
  EXPECT_NEAR(y(p), 0, 1e-3f);
  input.Scroll({400, 300}, {0, -30});
  Frame();
  EXPECT_NEAR(y(p), 30, 1e-3f) << "wheel down shows what is further down";
  // The bar's size is the visible share, 200 / 600. Its value runs from 1 at the top to 0 at the
  // bottom, so 30 of 400 scrolled gives 0.925.
  EXPECT_NEAR(bar->size(), 1.0f / 3, 1e-5f);
  EXPECT_NEAR(bar->value(), 1 - 30.0f / 400, 1e-5f);
  // The bar moves the content directly, with no frame in between.
  bar->set_value(0);
  EXPECT_NEAR(y(p), 400, 1e-3f);
  input.Scroll({400, 300}, {0, -30});
  Frame();
  EXPECT_NEAR(y(p), 400, 1e-3f) << "clamped at the bottom";
}

// A copied control works its own parts: references into the copied tree
// lead to the copies, references outside it stay.
TEST_F(Controls, CopiedControlsDriveTheirOwnParts) {
  auto* sliderGo = Box("slider", 400, 450, 200, 20);  // x 300..500
  auto* handle = Stretch("handle", Stretch("handle area", sliderGo->transform())->transform());
  handle->set_sizeDelta({10, 10});
  auto* slider = sliderGo->AddComponent<Slider>();
  slider->handleRect = handle;
  slider->set_targetGraphic(sliderGo->GetComponent<Graphic>());

  auto* view = Box("view", 400, 200, 200, 200);  // y 100..300
  auto* content = world.CreateGameObject("content", view->transform())->AddComponent<RectTransform>();
  content->set_anchorMin({0, 1});
  content->set_anchorMax({1, 1});
  content->set_pivot({0.5f, 1});
  content->set_sizeDelta({0, 600});
  // The bar is a child of the view, so copying the view copies it too and the copy's reference can
  // lead to its own bar.
  auto* barGo = Box("bar", 510, 200, 20, 200, view->transform());
  auto* bar = barGo->AddComponent<Scrollbar>();
  bar->handleRect = Stretch("handle", Stretch("sliding area", barGo->transform())->transform());
  bar->set_direction(SliderDirection::BottomToTop);
  auto* scroll = view->AddComponent<ScrollRect>();
  scroll->content = content;
  scroll->verticalScrollbar = bar;
  scroll->horizontal = false;
  scroll->movementType = ScrollRect::MovementType::Clamped;
  // Without inertia the content stays where the drag leaves it, so the exact position can be
  // checked after the release.
  scroll->inertia = false;
  scroll->set_enabled(false);  // hooks the bar set after it was added
  scroll->set_enabled(true);
  Frame();

  auto moveBy = [](GameObject* go, Vector2 d) {
    auto* rt = go->GetComponent<RectTransform>();
    rt->set_anchoredPosition(rt->anchoredPosition() + d);
  };
  GameObject* sliderCopy = GameObject::Instantiate(*sliderGo, canvas->transform());
  // A copy lands on top of its original. Moving it away lets the presses below hit just one of the
  // two.
  moveBy(sliderCopy, {0, 100});  // y 540..560
  GameObject* viewCopy = GameObject::Instantiate(*view, canvas->transform());
  moveBy(viewCopy, {-250, 0});  // x 50..250
  Frame();
  auto* slider2 = sliderCopy->GetComponent<Slider>();
  auto* scroll2 = viewCopy->GetComponent<ScrollRect>();
  ASSERT_TRUE(slider2 && scroll2);
  // The handle sits in its handle area, which sits in the slider, hence two steps up to reach the
  // copy.
  EXPECT_EQ(slider2->handleRect->gameObject()->transform()->parent()->parent(), sliderCopy->transform());
  EXPECT_EQ(slider2->targetGraphic(), sliderCopy->GetComponent<Graphic>());
  EXPECT_EQ(scroll2->content->transform()->parent(), viewCopy->transform());
  EXPECT_EQ(scroll2->verticalScrollbar->transform()->parent(), viewCopy->transform());

  // Dragging the copy's handle moves the copy alone.
  float before = slider->value();
  Vector2 handleBefore = handle->anchorMin();
  input.Press({400, 550});
  Frame();
  // The copy moved only vertically and still spans x 300..500, so 450 means 0.75.
  input.Move({450, 550});
  Frame();
  input.Release({450, 550});
  Frame();
  EXPECT_NEAR(slider2->value(), 0.75f, 1e-4f);
  EXPECT_NEAR(slider2->handleRect->anchorMin().x, 0.75f, 1e-4f);
  EXPECT_EQ(slider->value(), before);
  EXPECT_EQ(handle->anchorMin(), handleBefore);

  // Dragging the copied view scrolls its own content and moves its own bar.
  input.Press({150, 200});
  Frame();
  // The first move starts the drag and the next adds 260 - 220 = 40, which puts the copied bar at
  // 1 - 40 / 400 = 0.9.
  input.Move({150, 220});
  Frame();
  input.Move({150, 260});
  Frame();
  input.Release({150, 260});
  Frame();
  EXPECT_NEAR(scroll2->content->anchoredPosition().y, 40, 0.01f);
  EXPECT_NEAR(scroll2->verticalScrollbar->value(), 1 - 40.0f / 400, 1e-4f);
  EXPECT_NEAR(content->anchoredPosition().y, 0, 1e-4f);
  EXPECT_FLOAT_EQ(bar->value(), 1);
  // And the original's bar drives the original alone.
  bar->set_value(0);
  EXPECT_NEAR(content->anchoredPosition().y, 400, 1e-3f);
  EXPECT_NEAR(scroll2->content->anchoredPosition().y, 40, 0.01f);
}

TEST_F(Controls, CopiedToggleJoinsTheGroupOfItsTree) {
  // A group copied with its toggles is a group of the copies; a toggle
  // copied alone joins its original's group.
  auto* panel = world.CreateGameObject("panel", canvas->transform());
  panel->AddComponent<RectTransform>();
  auto* group = panel->AddComponent<ToggleGroup>();
  std::vector<Toggle*> t;
  for (int i = 0; i < 2; ++i) {
    auto* toggle = Box(i ? "b" : "a", 200 + 100 * i, 300, 50, 50, panel->transform())->AddComponent<Toggle>();
    // a starts on and b off, set silently before joining so the group has its one choice from the
    // start.
    toggle->SetIsOnWithoutNotify(i == 0);
    toggle->set_group(group);
    t.push_back(toggle);
  }
  Frame();
  GameObject* panelCopy = GameObject::Instantiate(*panel, canvas->transform());
  Frame();
  auto* group2 = panelCopy->GetComponent<ToggleGroup>();
  // Exactly two members: the copies joined the copied group and did not add themselves to the
  // original's.
  ASSERT_EQ(group2->toggles().size(), 2u);
  Toggle* b2 = group2->toggles()[1].Get();
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->transform()->parent(), panelCopy->transform());
  // Turning on the copy of b must switch off the copy of a and leave the original a on.
  b2->set_isOn(true);
  EXPECT_FALSE(group2->toggles()[0]->isOn());
  EXPECT_TRUE(t[0]->isOn()) << "the original group keeps its choice";
  EXPECT_FALSE(t[1]->isOn());

  // The group lies outside the copied toggle's tree, so the reference stays and the copy becomes
  // its third member. b is off, so copying it doesn't disturb the choice.
  GameObject* extra = GameObject::Instantiate(*t[1]->gameObject(), panel->transform());
  Frame();
  EXPECT_EQ(group->toggles().size(), 3u);
  // Being listed is not enough: turning the copy on has to switch off a, as it would for the other
  // members.
  extra->GetComponent<Toggle>()->set_isOn(true);
  EXPECT_FALSE(t[0]->isOn());
}

// Each row types into a new field and compares text, selection and label. Positions count code
// points, not bytes, and a limit of 0 means none.
TEST_F(Controls, InputFieldEditing) {
  struct Row {
    const char* label;
    InputField::ContentType type;
    int limit;
    InputField::LineType line;
    std::function<void(SyntheticTextInput&)> typeIn;
    std::string text;
    int anchor, caret;
  };
  using CT = InputField::ContentType;
  using LT = InputField::LineType;
  // The content types filter as the text is typed: a second point, a second @ or a doubled dot is
  // dropped, and names lose extra spaces and gain capitals. Malformed UTF-8 gives one U+FFFD for
  // each bad byte, so "a" and three such bytes have length 4.
  const std::vector<Row> rows = {
      {"limit", CT::Standard, 5, LT::SingleLine, [](auto& k) { k.Type("hello world"); }, "hello", 5, 5},
      {"limit counts code points", CT::Standard, 3, LT::SingleLine, [](auto& k) { k.Type("한국어입니다"); }, "한국어",
       3, 3},
      {"typing replaces the selection", CT::Standard, 0, LT::SingleLine,
       [](auto& k) { k.Type("abcdef"), k.Key(EditKey::SelectAll), k.Type("x"); }, "x", 1, 1},
      {"shift extends, backspace deletes the selection", CT::Standard, 0, LT::SingleLine,
       [](auto& k) {
         // The caret goes from 6 to 5, then shift extends the selection back to 3. Backspace
         // removes "de" and leaves the caret at 3.
         k.Type("abcdef"), k.Key(EditKey::Left), k.Key(EditKey::Left, true), k.Key(EditKey::Left, true);
         k.Key(EditKey::Backspace);
       },
       "abcf", 3, 3},
      {"left collapses a selection to its start", CT::Standard, 0, LT::SingleLine,
       [](auto& k) { k.Type("abc"), k.Key(EditKey::Home, true), k.Key(EditKey::Left), k.Key(EditKey::Right); }, "abc",
       1, 1},
      {"home, delete, end, backspace", CT::Standard, 0, LT::SingleLine,
       [](auto& k) {
         k.Type("abcdef"), k.Key(EditKey::Home), k.Key(EditKey::Delete), k.Key(EditKey::End);
         k.Key(EditKey::Backspace);
       },
       "bcde", 4, 4},
      {"caret at the ends stays", CT::Standard, 0, LT::SingleLine,
       [](auto& k) {
         // Right and delete have nothing to act on at the end, nor have backspace and left at the
         // start.
         k.Type("ab"), k.Key(EditKey::Right), k.Key(EditKey::Delete), k.Key(EditKey::Home), k.Key(EditKey::Backspace),
             k.Key(EditKey::Left);
       },
       "ab", 0, 0},
      {"integer", CT::IntegerNumber, 0, LT::SingleLine, [](auto& k) { k.Type("-12a-3."); }, "-123", 4, 4},
      {"nothing before a minus", CT::IntegerNumber, 0, LT::SingleLine,
       [](auto& k) { k.Type("-5"), k.Key(EditKey::Home), k.Type("7"); }, "-5", 0, 0},
      {"decimal", CT::DecimalNumber, 0, LT::SingleLine, [](auto& k) { k.Type("1.2.3-"); }, "1.23", 4, 4},
      {"pin", CT::Pin, 0, LT::SingleLine, [](auto& k) { k.Type("12ab-34"); }, "1234", 4, 4},
      {"alphanumeric", CT::Alphanumeric, 0, LT::SingleLine, [](auto& k) { k.Type("a_b-1é"); }, "ab1", 3, 3},
      {"name", CT::Name, 0, LT::SingleLine, [](auto& k) { k.Type(" john  o'ne'il"); }, "John O'neil", 11, 11},
      {"email", CT::EmailAddress, 0, LT::SingleLine, [](auto& k) { k.Type("a@b@c..d e"); }, "a@bc.de", 7, 7},
      {"one line drops breaks", CT::Standard, 0, LT::SingleLine, [](auto& k) { k.Type("a\nb\r"); }, "ab", 2, 2},
      {"several lines take enter", CT::Standard, 0, LT::MultiLineNewline,
       [](auto& k) { k.Type("a"), k.Key(EditKey::Enter), k.Type("b"); }, "a\nb", 3, 3},
      {"malformed bytes are kept visible", CT::Standard, 0, LT::SingleLine, [](auto& k) { k.Type("a\xff\xe2\x82"); },
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 4, 4},
      {"copy and paste", CT::Standard, 0, LT::SingleLine,
       [](auto& k) {
         k.Type("ab"), k.Key(EditKey::SelectAll), k.Key(EditKey::Copy), k.Key(EditKey::End);
         k.Key(EditKey::Paste), k.Key(EditKey::Paste);
       },
       "ababab", 6, 6},
      {"cut", CT::Standard, 0, LT::SingleLine,
       [](auto& k) {
         // Shift-left selects "c", cut leaves "ab", and pasting at the start gives "cab" with the
         // caret after the "c".
         k.Type("abc"), k.Key(EditKey::Left, true), k.Key(EditKey::Cut), k.Key(EditKey::Home), k.Key(EditKey::Paste);
       },
       "cab", 1, 1},
  };
  for (const Row& r : rows) {
    auto* go = Box(r.label, 400, 300, 200, 30);
    auto* label = world.CreateGameObject("label", go->transform())->AddComponent<Label>();
    auto* f = go->AddComponent<InputField>();
    f->contentType = r.type;
    f->characterLimit = r.limit;
    f->lineType = r.line;
    f->textComponent = label->gameObject();
    // Selecting the object focuses the field, which turns text input on. The keys must come after
    // this, since typing before the focus is dropped.
    es->SetSelectedGameObject(go);
    ASSERT_TRUE(f->isFocused()) << r.label;
    EXPECT_TRUE(typing.active);
    r.typeIn(typing);
    Frame();
    EXPECT_EQ(f->text(), r.text) << r.label;
    EXPECT_EQ(f->selectionAnchorPosition(), r.anchor) << r.label;
    EXPECT_EQ(f->caretPosition(), r.caret) << r.label;
    EXPECT_EQ(label->value, r.text) << r.label;
    es->SetSelectedGameObject(nullptr);
    EXPECT_FALSE(f->isFocused()) << r.label;
    EXPECT_FALSE(typing.active);
    // The fields all sit at the same place, so each is put away before the next.
    go->SetActive(false);
  }
}

// One field goes through the whole test, keeping its text and listeners, so every part starts from
// the text the previous one left.
TEST_F(Controls, InputFieldEventsCompositionAndMasks) {
  auto* go = Box("field", 400, 300, 200, 30);
  auto* label = world.CreateGameObject("label", go->transform())->AddComponent<Label>();
  auto* placeholder = world.CreateGameObject("placeholder", go->transform());
  auto* f = go->AddComponent<InputField>();
  f->textComponent = label->gameObject();
  f->placeholder = placeholder;
  std::vector<std::string> events;
  f->onValueChanged.AddListener([&](const std::string& s) { events.push_back("changed " + s); });
  f->onEndEdit.AddListener([&](const std::string& s) { events.push_back("end " + s); });
  f->onSubmit.AddListener([&](const std::string& s) { events.push_back("submit " + s); });
  Frame();
  EXPECT_TRUE(placeholder->activeSelf());

  typing.Type("early");  // typed before the focus: not the field's
  Click({400, 300});
  EXPECT_TRUE(f->isFocused());
  typing.Type("ab");
  // A composition replaces the one before it. It is displayed but is not part of the text and
  // sends no change event.
  typing.Compose("ㅎ");
  typing.Compose("하");
  Frame();
  EXPECT_EQ(f->text(), "ab");
  EXPECT_EQ(f->displayedText(), "ab하");
  EXPECT_EQ(label->value, "ab하");
  EXPECT_FALSE(placeholder->activeSelf());
  // Committed text ends the composition, so the field shows the typed character once, not twice.
  typing.Type("한");
  typing.Key(EditKey::Enter);
  Frame();
  EXPECT_EQ(f->compositionString(), "");
  EXPECT_FALSE(f->isFocused());
  // One Type call gives one change event, even for two characters. Enter reports the submit first
  // and the end of the edit after it.
  EXPECT_EQ(events, (std::vector<std::string>{"changed ab", "changed ab한", "submit ab한", "end ab한"}));

  // Escape puts back the text the edit began with.
  events.clear();
  // The submit ended the focus but need not have cleared the selection. Clearing it first makes
  // the next call a real change of selection, which focuses the field again.
  es->SetSelectedGameObject(nullptr);
  es->SetSelectedGameObject(go);
  // Moves the caret to the end and drops any selection, so the "!" is added instead of replacing
  // text.
  typing.Key(EditKey::End);
  typing.Type("!");
  typing.Key(EditKey::Escape);
  Frame();
  EXPECT_EQ(f->text(), "ab한");
  EXPECT_EQ(events, (std::vector<std::string>{"changed ab한!", "changed ab한", "end ab한"}));

  // Passwords show masks and are never copied; read-only fields take no typing.
  f->contentType = InputField::ContentType::Password;
  // A known value in the clipboard shows whether the copy key wrote anything.
  InputField::Clipboard() = "clip";
  f->ActivateInputField();
  typing.Key(EditKey::Copy);
  Frame();
  EXPECT_EQ(InputField::Clipboard(), "clip");
  // One mask per code point: the text is 3 characters long but 5 bytes in UTF-8.
  EXPECT_EQ(f->displayedText(), "***");
  f->readOnly = true;
  typing.Type("x");
  typing.Key(EditKey::Backspace);
  Frame();
  EXPECT_EQ(f->text(), "ab한");

  // A validator sees each character; setting the text in code applies the limit.
  f->readOnly = false;
  f->contentType = InputField::ContentType::Standard;
  // Returning 0 drops the character and any other result takes its place: 'c' becomes 'C', '!'
  // disappears, and "c!d" adds "CD".
  f->onValidateInput = [](const std::string&, int, char32_t c) -> char32_t {
    return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c == U'!' ? 0 : c;
  };
  f->set_caretPosition(f->length());
  typing.Type("c!d");
  Frame();
  EXPECT_EQ(f->text(), "ab한CD");
  f->characterLimit = 2;
  f->set_text("xyz");
  EXPECT_EQ(f->text(), "xy");

  // A listener that destroys the field while it handles a submit is safe.
  f->onSubmit.AddListener([&](const std::string&) { world.DestroyImmediate(go); });
  typing.Key(EditKey::Enter);
  Frame();
  Frame();
  EXPECT_FALSE(es->currentSelectedGameObject());
}

// The template is built by hand, then the list made from it is opened and clicked at screen
// positions that follow from the layout.
TEST_F(Controls, DropdownOpensPicksAndShowsTheChoice) {
  auto* go = Box("dropdown", 400, 300, 200, 30);
  auto* caption = world.CreateGameObject("caption", go->transform())->AddComponent<Label>();
  auto* tpl = world.CreateGameObject("template", go->transform())->AddComponent<RectTransform>();
  tpl->set_sizeDelta({200, 90});
  tpl->set_anchoredPosition({0, -100});  // centred at (400, 200): y 155..245
  auto* list = tpl->gameObject()->AddComponent<VerticalLayoutGroup>();
  list->childForceExpandHeight = false;
  auto* item = Box("item", 400, 200, 200, 30, tpl->transform());
  // Three items of 30 fill the template's height of 90 exactly. From the top they cover y
  // 245..215, 215..185 and 185..155, so a click at 170 hits the third.
  item->AddComponent<LayoutElement>()->preferredHeightValue = 30;
  auto* mark = Box("mark", 400, 200, 10, 10, item->transform())->GetComponent<Graphic>();
  // The mark lies over the item, so it must not take the clicks meant for the toggle.
  mark->raycastTarget = false;
  world.CreateGameObject("label", item->transform())->AddComponent<Label>();
  auto* itemToggle = item->AddComponent<Toggle>();
  itemToggle->graphic = mark;

  auto* d = go->AddComponent<Dropdown>();
  d->templateRect = tpl;
  d->captionText = caption->gameObject();
  std::vector<int> picked;
  d->onValueChanged.AddListener([&](int v) { picked.push_back(v); });
  d->AddOptions(std::vector<std::string>{"Alpha", "Beta", "Gamma"});
  Frame();
  EXPECT_FALSE(tpl->gameObject()->activeSelf()) << "the template stays hidden";
  EXPECT_EQ(caption->value, "Alpha");

  Click({400, 300});
  ASSERT_TRUE(d->IsExpanded());
  Frame();  // the list's layout settles
  std::vector<std::string> labels;
  std::vector<bool> marks;
  for (Transform* t : d->list()->transform()->children()) {
    // Inactive children are not shown as options, so they don't count.
    if (!t->gameObject()->activeSelf()) continue;
    labels.push_back(t->gameObject()->GetComponentsInChildren<Label>().front()->value);
    // The item's own graphic comes before its child's, so the last one found is the mark.
    marks.push_back(t->gameObject()->GetComponentsInChildren<Graphic>().back()->enabled());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(marks, (std::vector<bool>{true, false, false})) << "each item shows its own checkmark";

  Click({400, 170});  // the third item
  EXPECT_EQ(picked, std::vector<int>{2});
  EXPECT_EQ(d->value(), 2);
  EXPECT_EQ(caption->value, "Gamma");
  EXPECT_EQ(d->captionString(), "Gamma");
  EXPECT_FALSE(d->IsExpanded());
  Frame();
  // The dropdown counts as closed right after the pick, while its list is checked as gone only
  // after a further frame.
  EXPECT_FALSE(d->list());

  // Picking the chosen item again closes the list without a change.
  Click({400, 300});
  Frame();
  Click({400, 170});
  EXPECT_EQ(picked, std::vector<int>{2});
  EXPECT_FALSE(d->IsExpanded());

  // Options edits keep the value inside them.
  d->set_options({{"One", nullptr}, {"Two", nullptr}});
  EXPECT_EQ(d->value(), 1);
  EXPECT_EQ(caption->value, "Two");
  d->set_value(10);
  EXPECT_EQ(d->value(), 1);
  // With no options left there is nothing to clamp to, so the value becomes 0 and the caption
  // empty.
  d->ClearOptions();
  EXPECT_EQ(caption->value, "");
  EXPECT_EQ(d->value(), 0);
}

}  // namespace
