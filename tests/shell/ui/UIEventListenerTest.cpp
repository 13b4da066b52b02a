/*
 * Drives UIEventListener with a simulated pointer and checks the exact order of its callbacks and
 * of the events it forwards. ListenerTest puts a listener on box A; PassTest stacks listeners that
 * pass events on over the recorders B and C. Listeners and recorders write to one shared log, so a
 * single list shows how their events interleave. Time moves by stepping the world, which makes
 * press lengths exact.
 */
#include "shell/ui/UIEventListener.h"

#include "UiFixture.h"

namespace {
using engine::GameObject;
using shell::UIEventListener;
using uitest::Log;

struct ListenerTest : uitest::UiWorld {
  GameObject* a = Box("A", 400, 300, 200, 200);
  UIEventListener* l = UIEventListener::Get(*a);
  void RecordAll(UIEventListener* listener, bool longPress = true) {
    std::string n = listener->gameObject()->name();
    auto put = [n](const char* w) { Log().push_back(n + "." + w); };
    listener->onClick = [put](GameObject*, engine::PointerEventData*) { put("onClick"); };
    listener->onDoubleClick = [put](GameObject*) { put("onDoubleClick"); };
    if (longPress) listener->onLongPress = [put](GameObject*) { put("onLongPress"); };
    listener->onDown = [put](GameObject*, engine::PointerEventData*) { put("onDown"); };
    listener->onUp = [put](GameObject*, engine::PointerEventData*) { put("onUp"); };
    listener->onDragStart = [put](GameObject*, engine::PointerEventData*) { put("onDragStart"); };
    listener->onDrag = [put](GameObject*, engine::PointerEventData*) { put("onDrag"); };
    listener->onDragEnd = [put](GameObject*, engine::PointerEventData*) { put("onDragEnd"); };
    listener->onEnter = [put](GameObject*) { put("onEnter"); };
    listener->onExit = [put](GameObject*) { put("onExit"); };
  }
  // Works on a copy, so the shared log stays as it was. The match is a case-sensitive substring:
  // "Enter" drops A.onEnter but not B:enter, while "nter" drops both.
  std::vector<std::string> Without(std::vector<std::string> log, const std::string& part) {
    std::erase_if(log, [&](const std::string& s) { return s.find(part) != std::string::npos; });
    return log;
  }
};

TEST_F(ListenerTest, PressTimelines) {
  // A frame is 0.25 s: three hold the press for 0.75 s, four for exactly 1.0 s, where the long
  // press fires and replaces the click. Without a long-press callback even eight frames, 2.0 s,
  // end in a click.
  struct Case {
    const char* name;
    bool longPress;
    int frames;
    std::vector<std::string> trace;
  } cases[] = {
      {"short press", true, 3, {"A.onDown", "A.onUp", "A.onClick"}},
      {"held exactly LongPressTime", true, 4, {"A.onDown", "A.onLongPress", "A.onUp"}},
      {"no onLongPress: every click counts", false, 8, {"A.onDown", "A.onUp", "A.onClick"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.Step(1);  // outside the double-click window of the previous case
    RecordAll(l, c.longPress);
    // RecordAll leaves onLongPress alone when told false, so the callback set by the earlier cases
    // has to be removed here.
    if (!c.longPress) l->onLongPress = nullptr;
    Log().clear();
    Press({400, 300});
    Frames(c.frames);
    Release({400, 300});
    EXPECT_EQ(Without(Log(), "Enter"), c.trace);
  }
}

TEST_F(ListenerTest, DragCancelsTheLongPress) {
  RecordAll(l);
  Press({400, 300});
  Frames(2);
  // Moving by 30 starts a drag after 0.5 s. Four more frames bring the hold to 1.5 s, yet neither
  // onLongPress nor onClick may appear.
  Move({430, 300});
  Frames(4);
  Release({430, 300});
  EXPECT_EQ(Without(Log(), "Enter"),
            (std::vector<std::string>{"A.onDown", "A.onDragStart", "A.onDrag", "A.onUp", "A.onDragEnd"}));
}

TEST_F(ListenerTest, DoubleAndTripleClicks) {
  RecordAll(l);
  // No frame passes between the taps. The second raises onClick and then onDoubleClick; the third
  // raises onClick alone, since a finished pair does not count towards another.
  Tap({400, 300});
  Tap({400, 300});
  Tap({400, 300});
  EXPECT_EQ(Without(Without(Without(Log(), "Enter"), "onDown"), "onUp"),
            (std::vector<std::string>{"A.onClick", "A.onClick", "A.onDoubleClick", "A.onClick"}));
}

TEST_F(ListenerTest, DisablingEndsAPendingPress) {
  RecordAll(l);
  Press({400, 300});
  Frames(2);
  // Disabling must drop the half-second-old press for good: no long press may follow although the
  // pointer stays down for another 2.5 s.
  l->set_enabled(false);
  l->set_enabled(true);
  Frames(10);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "A.onLongPress"), 0);
}

TEST_F(ListenerTest, GetNeverAddsASecond) {
  EXPECT_EQ(UIEventListener::Get(*a), l);
  EXPECT_EQ(a->GetComponents<UIEventListener>().size(), 1u);
}

// A pass-through catcher L over a button-like recorder B, with a second
// pass-through listener M between them.
struct PassTest : ListenerTest {
  GameObject* b = Box("B", 400, 300, 100, 100);
  GameObject* c = Box("C", 700, 300, 100, 100);
  GameObject* m = Box("M", 400, 300, 300, 300);
  // Created last, L is the front sibling and covers the canvas, so input meets it first. At (400,
  // 300) M, B and A lie beneath it; at (700, 300) only C does.
  GameObject* top = Box("L", 400, 300, 800, 600);
  UIEventListener* lm = UIEventListener::Get(*m);
  UIEventListener* lt = UIEventListener::Get(*top);
  PassTest() {
    b->AddComponent<uitest::Recorder>();
    c->AddComponent<uitest::Recorder>();
    lm->IsPassEvent = lt->IsPassEvent = true;
    RecordAll(lm);
    RecordAll(lt);
    Log().clear();
  }
};

TEST_F(PassTest, ClickReachesTheButtonOnceAndSkipsPassListeners) {
  Tap({400, 300});
  EXPECT_EQ(Without(Log(), "nter"),
            (std::vector<std::string>{"L.onDown", "B:down", "L.onUp", "B:up", "L.onClick", "B:click"}))
      << "a click forwards as a click only; the middle pass listener receives nothing";
}

TEST_F(PassTest, ForwardedReleaseGoesToThePressedObject) {
  Press({400, 300});
  // The pointer is now over C, but the release must follow the press to B rather than be looked up
  // again at the new position.
  Move({700, 300});
  Release({700, 300});
  std::vector<std::string> log = Without(Log(), "nter");
  EXPECT_NE(std::find(log.begin(), log.end(), "B:up"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "C:up"), log.end());
}

TEST_F(PassTest, DragIsHandedToTheObjectBelow) {
  Press({400, 300});
  Move({420, 300});
  Move({440, 300});
  Move({460, 300});
  Release({460, 300});
  std::vector<std::string> log = Without(Without(Log(), "nter"), "own");
  // Once the drag belongs to B, the event system releases the press on L,
  // which L passes on to B; L sees one drag step and no end.
  EXPECT_EQ(log, (std::vector<std::string>{"L.onDragStart", "B:begin", "L.onDrag", "B:drag", "L.onUp", "B:up", "B:drag",
                                           "B:drag", "B:end"}));
}

TEST_F(PassTest, EndDragWithoutAReceiverKeepsTheDraggedObject) {
  b->SetActive(false);  // nothing below takes drags
  // The event is built by hand and given straight to OnEndDrag, so pointerDrag holds just what is
  // set here.
  engine::PointerEventData data;
  data.eventSystem = es;
  data.position = {400, 300};
  data.pointerDrag = top;
  lt->OnEndDrag(data);
  EXPECT_EQ(data.pointerDrag.Get(), top);
}

TEST_F(PassTest, LabelOverAButtonClimbsToTheButton) {
  // The label has a graphic but no handler, so a forwarded click that hits it must go up to its
  // parent B.
  Box("label", 400, 300, 50, 50, b->transform());
  top->transform()->SetAsLastSibling();
  Tap({400, 300});
  std::vector<std::string> log = Without(Log(), "nter");
  EXPECT_NE(std::find(log.begin(), log.end(), "B:click"), log.end());
}

TEST_F(PassTest, EnterAndExitAreNotForwarded) {
  Move({400, 300});
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "B:enter"), 0);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "L.onEnter"), 1);
}

// Forwards every click it gets, like a rich-text label off its links.
struct Forwarder : engine::Behaviour, engine::IPointerClickHandler {
  int calls = 0;
  void OnPointerClick(engine::PointerEventData& d) override {
    ++calls;
    UIEventListener::Forward(*this, d, engine::EventKind::PointerClick);
  }
};

TEST_F(ListenerTest, ListenersForwardingToEachOtherStop) {
  // Front, made later, gets the tap first and forwards it to back, which forwards in turn. One
  // call each shows that the chain does not come round again.
  auto* back = Box("back", 400, 300, 100, 100)->AddComponent<Forwarder>();
  auto* front = Box("front", 400, 300, 100, 100)->AddComponent<Forwarder>();
  Tap({400, 300});
  EXPECT_EQ(front->calls, 1);
  EXPECT_EQ(back->calls, 1);
}

TEST_F(ListenerTest, DestroyedInItsOwnCallback) {
  engine::Handle<GameObject> handle(a);
  // With passing on, the listener still has a click to forward when onClick returns, by which time
  // its object is gone.
  l->IsPassEvent = true;
  l->onClick = [this](GameObject* go, engine::PointerEventData*) { world.DestroyImmediate(go); };
  l->onDoubleClick = [](GameObject*) { ADD_FAILURE() << "called on a destroyed listener"; };
  Tap({400, 300});
  EXPECT_EQ(handle.Get(), nullptr);
}

}  // namespace
