/*
 * Checks pointer, selection and raycast behaviour by driving a real world with scripted input.
 * Each test builds canvases and boxes in an 800 x 600 screen space, then either queues presses,
 * moves and releases and steps the world so the event system dispatches them, or asks for the
 * raycast hits at a point directly. Handlers append short strings to one shared log, so a test
 * compares the exact order of callbacks across objects. Queued input has no effect until the next
 * step, and several events queued before one step are handled in the order they were queued.
 */
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectMask.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
using namespace engine;

// Shared by the handlers of all objects, which is what lets a test see the order between them. The
// fixture constructor clears it, so nothing carries over from an earlier test.
std::vector<std::string> g_log;

// Implements every handler interface used here, so an object carrying it reacts to whatever it is
// sent. That makes a missing or surplus event visible as a changed log.
struct Recorder : Behaviour,
                  IPointerEnterHandler,
                  IPointerExitHandler,
                  IPointerDownHandler,
                  IPointerUpHandler,
                  IPointerClickHandler,
                  IBeginDragHandler,
                  IDragHandler,
                  IEndDragHandler,
                  IDropHandler,
                  IScrollHandler,
                  ISelectHandler,
                  IDeselectHandler,
                  ISubmitHandler {
  std::string tag;
  explicit Recorder(std::string t = "") : tag(std::move(t)) {}
  void Log(const char* what, const PointerEventData* d = nullptr) {
    // The tag tells apart two recorders on one object, which would otherwise log the same name.
    std::string s = (tag.empty() ? gameObject()->name() : tag) + ":" + what;
    // Only click entries carry a number, so a second quick click on "b" reads "b:click2". The
    // other callbacks pass no event data.
    if (d && std::string(what) == "click") s += std::to_string(d->clickCount);
    g_log.push_back(s);
  }
  void OnPointerEnter(PointerEventData&) override { Log("enter"); }
  void OnPointerExit(PointerEventData&) override { Log("exit"); }
  void OnPointerDown(PointerEventData&) override { Log("down"); }
  void OnPointerUp(PointerEventData&) override { Log("up"); }
  void OnPointerClick(PointerEventData& d) override { Log("click", &d); }
  void OnBeginDrag(PointerEventData&) override { Log("begin"); }
  void OnDrag(PointerEventData&) override { Log("drag"); }
  void OnEndDrag(PointerEventData&) override { Log("end"); }
  void OnDrop(PointerEventData&) override { Log("drop"); }
  void OnScroll(PointerEventData&) override { Log("scroll"); }
  void OnSelect(BaseEventData&) override { Log("select"); }
  void OnDeselect(BaseEventData&) override { Log("deselect"); }
  void OnSubmit(BaseEventData&) override { Log("submit"); }
};

// Handles clicks and nothing else, so an entry from it can only mean that a click was delivered.
struct ClickOnly : Behaviour, IPointerClickHandler {
  void OnPointerClick(PointerEventData&) override { g_log.push_back(gameObject()->name() + ":click-only"); }
};
// Logs nothing itself; its effect is seen in whether handlers after it on the same object still
// run.
struct Thrower : Behaviour, IPointerClickHandler {
  void OnPointerClick(PointerEventData&) override { throw std::runtime_error("handler failed"); }
};

struct EventFixture : ::testing::Test {
  World world;
  SyntheticInput input;
  EventSystem* es;
  std::vector<GameObject*> canvases;
  EventFixture() {
    g_log.clear();
    es = world.CreateGameObject("es")->AddComponent<EventSystem>();
    es->input = &input;
    // The input source is set before this first step, so the event system does not step without
    // one.
    world.Step(0.1);
  }
  Canvas* MakeCanvas(const char* name, int order) {
    auto* go = world.CreateGameObject(name);
    go->AddComponent<RectTransform>();
    auto* c = go->AddComponent<Canvas>();
    c->sortingOrder = order;
    // The canvas must be fitted before children are added, because Box reads the parent's position
    // to place them.
    c->FitToScreen({800, 600});
    return c;
  }
  // A graphic of size w x h centred at screen (x, y) on an overlay canvas at the screen centre.
  GameObject* Box(const char* name, Transform* parent, float x, float y, float w, float h) {
    auto* go = world.CreateGameObject(name, parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->set_sizeDelta({w, h});
    // Turns a screen position into an offset from the parent: under a parent at (400, 300), a box
    // wanted at (480, 300) gets (80, 0). This holds only while the parent is neither rotated nor
    // scaled, or the offset is zero.
    Vector3 parentWorld = parent->position();
    rt->set_anchoredPosition({x - parentWorld.x, y - parentWorld.y});
    go->AddComponent<Graphic>();
    return go;
  }
  // Returns names front to back. It queries the event system without stepping the world, so it
  // sees the scene as it stands at the call.
  std::vector<std::string> Hits(Vector2 p) {
    std::vector<RaycastResult> out;
    es->RaycastAll(p, out);
    std::vector<std::string> names;
    for (auto& r : out) names.push_back(r.gameObject->name());
    return names;
  }
  void Frame() { world.Step(0.05); }
};

TEST_F(EventFixture, RaycastOrderWithCanvasesGroupsAndMasks) {
  Canvas* low = MakeCanvas("low", 0);
  Canvas* high = MakeCanvas("high", 5);
  auto* back = Box("back", low->transform(), 400, 300, 200, 200);
  Box("front", low->transform(), 400, 300, 100, 100);
  Box("top", high->transform(), 400, 300, 50, 50);
  // Canvas order decides first, so "top" leads. Within one canvas the later sibling is in front,
  // so "front" precedes "back".
  EXPECT_EQ(Hits({400, 300}), (std::vector<std::string>{"top", "front", "back"}));
  // The boxes reach x = 425, 450 and 500, so at 480 only "back" is left.
  EXPECT_EQ(Hits({480, 300}), (std::vector<std::string>{"back"}));

  // A nested canvas with its own order sorts above its parent's graphics.
  auto* nested = world.CreateGameObject("nested", low->transform());
  nested->AddComponent<RectTransform>()->set_sizeDelta({800, 600});
  auto* nc = nested->AddComponent<Canvas>();
  // Order 9 beats both low (0) and high (5), so "over" comes ahead of "top" although its parent
  // canvas lies behind it.
  nc->overrideSorting = true;
  nc->sortingOrder = 9;
  Box("over", nested->transform(), 400, 300, 20, 20);
  EXPECT_EQ(Hits({400, 300}).front(), "over");
  nested->SetActive(false);

  // Raycast targets, groups and masks.
  back->GetComponent<Graphic>()->raycastTarget = false;
  EXPECT_EQ(Hits({480, 300}), (std::vector<std::string>{}));
  back->GetComponent<Graphic>()->raycastTarget = true;
  auto* group = back->AddComponent<CanvasGroup>();
  group->blocksRaycasts = false;
  EXPECT_EQ(Hits({480, 300}), (std::vector<std::string>{}));
  group->blocksRaycasts = true;
  // Spans x from 430 to 530 while its parent ends at 500, leaving a strip from 500 to 530 that the
  // mask must cut off.
  auto* masked = Box("masked", back->transform(), 480, 300, 100, 100);
  EXPECT_EQ(Hits({480, 300}).front(), "masked");
  back->AddComponent<RectMask>();
  EXPECT_EQ(Hits({520, 300}), (std::vector<std::string>{})) << "outside the mask (back ends at 500)";
  EXPECT_EQ(Hits({490, 300}).front(), "masked");
  (void)masked;
}

TEST_F(EventFixture, ClickCountDoubleClickWindowAndEveryHandlerOnTheObject) {
  Canvas* c = MakeCanvas("c", 0);
  auto* b = Box("b", c->transform(), 400, 300, 100, 100);
  b->AddComponent<Recorder>("r1");
  b->AddComponent<Recorder>("r2");
  input.Press({400, 300});
  input.Release({400, 300});
  Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"r1:enter", "r2:enter", "r1:down", "r2:down", "r1:up", "r2:up",
                                             "r1:click1", "r2:click1"}));
  g_log.clear();
  world.Step(0.2);  // within the window
  // The 0.2 step plus the 0.05 of Frame puts this click 0.25 after the first, and the count rises
  // to 2.
  input.Press({400, 300});
  input.Release({400, 300});
  Frame();
  EXPECT_EQ(g_log.back(), "r2:click2");
  world.Step(0.5);  // outside it
  // Now 0.55 passes between clicks, so the count starts again at 1.
  input.Press({400, 300});
  input.Release({400, 300});
  Frame();
  EXPECT_EQ(g_log.back(), "r2:click1");
}

// The label has no handlers, so its events reach the parent. Moving from 400 to 700 leaves the
// parent and starts a drag on it; the parent stays the target of the drag and of the release even
// though the pointer is over "other".
TEST_F(EventFixture, PressGoesUpTheHierarchyAndReleaseElsewhereIsNoClick) {
  Canvas* c = MakeCanvas("c", 0);
  auto* parent = Box("parent", c->transform(), 400, 300, 200, 200);
  parent->AddComponent<Recorder>();
  auto* label = Box("label", parent->transform(), 400, 300, 50, 50);
  auto* other = Box("other", c->transform(), 700, 300, 50, 50);
  other->AddComponent<ClickOnly>();
  input.Press({400, 300});
  input.Move({700, 300});
  input.Release({700, 300});
  Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"parent:enter", "parent:down", "parent:exit", "parent:begin",
                                             "parent:drag", "parent:up", "parent:end"}))
      << "the label passes its press to the parent; a release elsewhere clicks nothing";
  (void)label;
}

TEST_F(EventFixture, DragThresholdDropAndScroll) {
  Canvas* c = MakeCanvas("c", 0);
  auto* item = Box("item", c->transform(), 300, 300, 100, 100);
  item->AddComponent<Recorder>();
  auto* target = Box("target", c->transform(), 600, 300, 100, 100);
  target->AddComponent<Recorder>();
  input.Press({300, 300});
  input.Move({305, 300});  // below the threshold
  Frame();
  // A 5 pixel move leaves the press pending: no drag callback is logged yet.
  EXPECT_EQ(g_log, (std::vector<std::string>{"item:enter", "item:down"}));
  g_log.clear();
  // 320 is 20 pixels from the press and still inside the item, which ends at 350, so the drag
  // begins before any exit. The jump to 600 then gives exit and enter ahead of the next drag, and
  // the drop comes between the item's up and end.
  input.Move({320, 300});
  input.Move({600, 300});
  input.Release({600, 300});
  Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"item:begin", "item:drag", "item:exit", "target:enter", "item:drag",
                                             "item:up", "target:drop", "item:end"}));
  g_log.clear();
  input.Scroll({600, 300}, {0, 1});
  Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"target:scroll"}));
}

TEST_F(EventFixture, SeveralTouchesKeepTheirOwnData) {
  Canvas* c = MakeCanvas("c", 0);
  Box("a", c->transform(), 200, 300, 100, 100)->AddComponent<Recorder>();
  Box("b", c->transform(), 600, 300, 100, 100)->AddComponent<Recorder>();
  // Pointer ids 0 and 1 are down at the same time, and each release must find its own pressed
  // object. Unlike the default pointer in the click test, these log an exit after release, so a
  // lifted touch no longer hovers.
  input.Press({200, 300}, 0);
  input.Press({600, 300}, 1);
  input.Release({200, 300}, 0);
  input.Release({600, 300}, 1);
  Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:enter", "a:down", "b:enter", "b:down", "a:up", "a:click1", "a:exit",
                                             "b:up", "b:click1", "b:exit"}));
  EXPECT_FALSE(es->IsPointerOverGameObject(0));
}

TEST_F(EventFixture, SelectionAndSubmitAndAThrowingHandler) {
  Canvas* c = MakeCanvas("c", 0);
  auto* a = Box("a", c->transform(), 400, 300, 100, 100);
  // Added before the recorder so that it throws first; in the other order the test would prove
  // nothing.
  a->AddComponent<Thrower>();
  a->AddComponent<Recorder>();
  // Selection and submit are delivered inside these calls, without a step, which is why they come
  // first in the log.
  es->SetSelectedGameObject(a);
  es->Submit();
  input.Press({400, 300});
  input.Release({400, 300});
  Frame();
  EXPECT_EQ(g_log.back(), "a:click1") << "the handler after a throwing one still runs";
  es->SetSelectedGameObject(nullptr);
  EXPECT_EQ(g_log.front(), "a:select");
  EXPECT_EQ(g_log[1], "a:submit");
  EXPECT_EQ(g_log.back(), "a:deselect");
}

TEST_F(EventFixture, RotatedAndScaledNodesAreHitWhereTheyAre) {
  Canvas* c = MakeCanvas("c", 0);
  auto* turned = Box("turned", c->transform(), 400, 300, 100, 20);
  turned->transform()->set_localEulerAngles({0, 0, 90});  // now 20 wide and 100 tall on screen
  // The z scale of 0 makes the full 3D matrix singular, so the hit test has to work without
  // inverting it.
  Box("inner", turned->transform(), 400, 300, 10, 10)->transform()->set_localScale({2, 2, 0});  // 20 x 20
  EXPECT_EQ(Hits({400, 340}), (std::vector<std::string>{"turned"}));
  // Inside the unrotated box, which would span x from 350 to 450, but outside the turned one,
  // which spans 390 to 410.
  EXPECT_EQ(Hits({440, 300}), (std::vector<std::string>{}));
  // Unscaled, "inner" would end at 405 and miss this point; doubled, it reaches 410.
  EXPECT_EQ(Hits({408, 308}), (std::vector<std::string>{"inner", "turned"}));
}

// Destroys its object in the middle of dispatch. The empty exit and click handlers matter: they
// make the object a candidate for later events after it is gone.
struct SelfDestroyer : Behaviour, IPointerDownHandler, IPointerExitHandler, IPointerClickHandler {
  void OnPointerDown(PointerEventData&) override { World::Current().DestroyImmediate(gameObject()); }
  void OnPointerExit(PointerEventData&) override {}
  void OnPointerClick(PointerEventData&) override {}
};

TEST_F(EventFixture, HandlersMayDestroyWhatWasHit) {
  Canvas* c = MakeCanvas("c", 0);
  auto* parent = Box("parent", c->transform(), 400, 300, 200, 200);
  Box("child", parent->transform(), 400, 300, 50, 50)->AddComponent<SelfDestroyer>();
  // All five events are handled in one step, so the move and release follow a press whose target
  // has already been destroyed. The second press finds only the parent.
  input.Press({400, 300});
  input.Move({410, 300});
  input.Release({410, 300});
  input.Press({400, 300});
  input.Release({400, 300});
  Frame();
  EXPECT_EQ(Hits({400, 300}), (std::vector<std::string>{"parent"}));
}

}  // namespace

namespace {
// Changes the scene through plain setters, with no step and no notification before the next query,
// and expects the hits to match at once.
TEST_F(EventFixture, HitsFollowChangesMadeWithoutNotice) {
  Canvas* c = MakeCanvas("c", 0);
  Canvas* other = MakeCanvas("other", 1);
  auto* a = Box("a", c->transform(), 400, 300, 100, 100);
  auto* b = Box("b", c->transform(), 400, 300, 50, 50);
  using V = std::vector<std::string>;
  // Querying before any change means that hits remembered from here would show up as stale answers
  // below.
  EXPECT_EQ(Hits({400, 300}), (V{"b", "a"}));
  // The steps are cumulative: each starts from the scene the previous ones left, so their order
  // matters and the one that destroys b has to stay last.
  struct Step {
    const char* change;
    std::function<void()> apply;
    Vector2 at;
    V want;
  };
  // Captured by reference, because one step assigns it and a later step uses it.
  CanvasGroup* group = nullptr;
  const std::vector<Step> steps = {
      {"a transform moved directly",
       [&] {
         b->transform()->set_localPosition({200, 0, 0});
       },
       {400, 300},
       {"a"}},
      {"the moved node is hit where it is now", [] {}, {600, 300}, {"b"}},
      {"a rect resized",
       [&] {
         a->GetComponent<RectTransform>()->set_sizeDelta({10, 10});
       },
       {440, 300},
       {}},
      {"a hit target switched off", [&] { b->GetComponent<Graphic>()->raycastTarget = false; }, {600, 300}, {}},
      {"reparented under a canvas in front",
       [&] {
         b->GetComponent<Graphic>()->raycastTarget = true;
         // Both canvases share a centre, so b stays at x = 600 and the same point still hits it.
         b->transform()->SetParent(other->transform(), true);
       },
       {600, 300},
       {"b"}},
      {"a group that blocks nothing",
       [&] {
         group = b->AddComponent<CanvasGroup>();
         group->blocksRaycasts = false;
       },
       {600, 300},
       {}},
      {"canvas order changed",
       [&] {
         group->blocksRaycasts = true;
         b->transform()->set_localPosition({0, 0, 0});
         // Falls below the other canvas's 0, so a, now only 395 to 405 wide, comes ahead of b at
         // the centre.
         other->sortingOrder = -1;
       },
       {400, 300},
       {"a", "b"}},
      {"an object deactivated", [&] { a->SetActive(false); }, {400, 300}, {"b"}},
      {"an object destroyed", [&] { world.DestroyImmediate(b); }, {400, 300}, {}},
  };
  for (const Step& s : steps) {
    s.apply();
    EXPECT_EQ(Hits(s.at), s.want) << s.change;
  }
}
}  // namespace
