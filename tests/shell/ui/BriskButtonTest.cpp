// Buttons through the real event system on a manual clock.
#include "shell/ui/BriskButton.h"

#include "UiFixture.h"
#include "engine/ui/Image.h"
#include "shell/ui/ExtensionMethod.h"
#include "shell/ui/UIEventListener.h"

#include <cmath>

namespace {
using Brisk::UI::BriskButton;
using Brisk::UI::BriskTools;
using Brisk::UI::UIButtonScale;
using engine::GameObject;
using engine::Vector3;

// One button, 100 by 100 and centred at (400, 300), with a counter on each of its three events.
// The tests drive it by pointer position and frames, so what they see has passed through the
// raycast and the event system.
struct ButtonTest : uitest::UiWorld {
  GameObject* go;
  BriskButton* button;
  int clicks = 0, doubles = 0, delays = 0;
  ButtonTest() {
    shell::RegisterUiComponents();
    go = Box("B", 400, 300, 100, 100);
    button = go->AddComponent<BriskButton>();
    button->OnClick()->AddListener([this](BriskButton*) { ++clicks; });
    button->OnDoubleClick()->AddListener([this](BriskButton*) { ++doubles; });
    button->OnDelay()->AddListener([this](BriskButton*) { ++delays; });
    world.Step(0.05);  // Start
  }
  double Now() { return world.time().time; }
  // Frames of 0.05 s until the clock reaches t (from the first tap).
  void Until(double start, double t) {
    while (Now() - start < t - 1e-6) world.Step(0.05);
  }
};

// The double click is judged apart from the lock. With taps at 0, 0.05 and 0.2 s, the second is
// too early to count as a click but still completes a double, and the third clicks again without
// making a second double. So the lock ends somewhere between 0.05 and 0.2 s.
TEST_F(ButtonTest, LockAndDoubleClickTable) {
  struct Case {
    const char* name;
    std::vector<double> taps;
    int clicks, doubles;
    bool active = true;
  } cases[] = {
      {"two taps within the lock, a third after it", {0, 0.05, 0.2}, 2, 1},
      {"double tap inside the lock", {0, 0.05}, 1, 1},
      {"slower double tap", {0, 0.2}, 2, 1},
      {"inactive", {0, 0.2}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.Step(1);  // out of the click window and the lock
    clicks = doubles = 0;
    button->isActive = c.active;
    double start = Now();
    for (double t : c.taps) {
      Until(start, t);
      Tap({400, 300});
    }
    // Runs on to a full second after the first tap before counting, so an event that came late or
    // twice would show up.
    Until(start, 1);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(doubles, c.doubles);
  }
}

// The release comes after one frame, yet the press tween must first run its full 0.2 s down to
// 0.9. Only then does the release tween start, taking another 0.2 s back to 1. The frames add up
// as 1 + 1 + 2 = 0.2 s, then 3 more for 0.35 s, where the scale is still below 1, and a last one
// for 0.4 s.
TEST_F(ButtonTest, QuickTapPlaysTheWholePressBeforeReleasing) {
  button->_showPressed = true;
  Press({400, 300});
  world.Step(0.05);
  Release({400, 300});
  float s1 = go->transform()->localScale().x;
  world.Step(0.05);
  float s2 = go->transform()->localScale().x;
  EXPECT_LT(s2, s1) << "still shrinking after the release";
  Frames(2, 0.05);  // 0.2 s: the press tween has ended
  EXPECT_FLOAT_EQ(go->transform()->localScale().x, 0.9f);
  Frames(3, 0.05);
  EXPECT_LT(go->transform()->localScale().x, 1.0f);
  Frames(1, 0.05);  // 0.4 s
  EXPECT_FLOAT_EQ(go->transform()->localScale().x, 1.0f);
}

// Five frames are 0.25 s, so the 0.2 s press is over and the scale is on its way back to 1 when
// the second press arrives. The 20 frames that follow outlast both tweens: a release tween left
// alive would have pulled the scale back towards 1.
TEST_F(ButtonTest, NewPressKillsTheReleaseTween) {
  button->_showPressed = true;
  Tap({400, 300});
  Frames(5, 0.05);  // press done, release running
  Press({400, 300});
  Frames(20, 0.05);
  EXPECT_FLOAT_EQ(go->transform()->localScale().x, 0.9f) << "the old release must not win";
}

TEST_F(ButtonTest, ACopiedButtonScalesItsOwnCopyOfTheTarget) {
  // The tweened child is copied with the button; the copy presses its own.
  GameObject* icon = Box("icon", 400, 300, 40, 40, go->transform());
  button->_tweenTarget = icon->transform();
  button->_showPressed = true;
  // Instantiating must redirect the copy's _tweenTarget from the original icon to the copied one.
  // If the reference still pointed at the original, pressing the copy would shrink the wrong icon,
  // which the last two checks tell apart.
  GameObject* copy = GameObject::Instantiate(*go, go->transform()->parent());
  copy->transform()->set_localPosition({-200, 0, 0});  // now centred at screen (200, 300)
  auto* copied = copy->GetComponent<BriskButton>();
  ASSERT_EQ(copied->_tweenTarget.Get(), copy->transform()->GetChild(0));
  // Gives the copy a frame of its own before it is pressed, as the fixture does for the first
  // button.
  world.Step(0.05);
  Press({200, 300});
  Frames(10, 0.05);
  EXPECT_FLOAT_EQ(copy->transform()->GetChild(0)->localScale().x, 0.9f);
  EXPECT_EQ(icon->transform()->localScale(), (Vector3{1, 1, 1}));
}

TEST_F(ButtonTest, InactiveButtonNeitherScales) {
  button->_showPressed = true;
  button->isActive = false;
  Tap({400, 300});
  Frames(10, 0.05);
  EXPECT_EQ(go->transform()->localScale(), (Vector3{1, 1, 1}));
}

// The fixture's counting listener was added first, so it has already counted when the second
// listener throws. A total of 2 therefore means that the second tap got past the lock, although
// the first click ended in an exception.
TEST_F(ButtonTest, ThrowingHandlerDoesNotLeaveTheButtonLocked) {
  button->OnClick()->AddListener([](BriskButton*) { throw std::runtime_error("script error"); });
  Tap({400, 300});
  Frames(4, 0.05);
  world.Step(1);
  Tap({400, 300});
  EXPECT_EQ(clicks, 2);
}

// The lock is cleared by a routine, and deactivating the object stops that routine before it gets
// there. Enabling has to clear the lock itself, or the button would stay dead after being hidden
// in the middle of a click.
TEST_F(ButtonTest, EnablingReopensTheLock) {
  Tap({400, 300});
  EXPECT_FALSE(button->canClick());
  go->SetActive(false);  // stops the lock's routine
  go->SetActive(true);
  EXPECT_TRUE(button->canClick());
}

// A tap with _showDiverge leaves a copy beside the button, under the same parent and at the same
// place. The copy must lose its button and its listener, since otherwise it would cover the real
// button and take the next tap.
TEST_F(ButtonTest, RippleCopyFadesGrowsDiesAndTakesNoHits) {
  button->_showDiverge = true;
  go->AddComponent<shell::UIEventListener>();  // a child listener on the copy must not take hits either
  Tap({400, 300});
  engine::Transform* parent = go->transform()->parent();
  GameObject* ghost = nullptr;
  for (auto* c : parent->children())
    if (c->gameObject()->name() == "B(Clone)") ghost = c->gameObject();
  ASSERT_NE(ghost, nullptr);
  // The raw pointer cannot tell whether the copy is still alive; the handle turns false once it
  // has been destroyed.
  engine::Handle<GameObject> ghostHandle(ghost);
  EXPECT_EQ(ghost->transform()->localPosition(), go->transform()->localPosition());
  EXPECT_EQ(ghost->GetComponent<BriskButton>(), nullptr);
  EXPECT_EQ(ghost->GetComponent<shell::UIEventListener>(), nullptr);

  // Times count from just after the first tap, and the second tap comes at 0.2 s. Each OnDelay
  // follows its own tap by 0.8 s, so they fall due near 0.8 and 1.0 s. The checks at 0.75, 0.85
  // and 1.1 s therefore see 0, 1 and 2.
  double start = Now();
  Until(start, 0.2);
  Tap({400, 300});  // reaches the real button through the ghost
  EXPECT_EQ(clicks, 2);
  Until(start, 0.75);
  EXPECT_EQ(delays, 0) << "the first OnDelay waits 0.8 s";
  ASSERT_TRUE(ghostHandle);
  EXPECT_LT(ghost->GetComponent<engine::CanvasGroup>()->alpha, 0.1f);
  Until(start, 0.85);
  EXPECT_EQ(delays, 1);
  EXPECT_FALSE(ghostHandle) << "destroyed after 0.8 s";
  Until(start, 1.1);
  EXPECT_EQ(delays, 2);
}

// The delayed event depends on the ripple: the first tap, with showDiverge still off, must bring
// none even after a whole second.
TEST_F(ButtonTest, ScaleButtonDelayEventWhenTheRippleEnds) {
  auto* other = Box("S", 200, 300, 50, 50);
  auto* scale = other->AddComponent<UIButtonScale>();
  int delayed = 0;
  Vector3 ghostScale;
  scale->onDelayClick()->AddListener([&] {
    ++delayed;
    // Reads the scale inside the callback, while the copy still exists at its final size. After
    // the 20 frames there may be no copy left to measure.
    for (auto* c : other->transform()->parent()->children())
      if (c->gameObject()->name() == "S(Clone)") ghostScale = c->localScale();
  });
  world.Step(0.05);
  Tap({200, 300});
  Frames(20, 0.05);
  EXPECT_EQ(delayed, 0) << "no ripple, no delayed event";
  scale->showDiverge = true;
  Tap({200, 300});
  Frames(20, 0.05);
  EXPECT_EQ(delayed, 1);
  EXPECT_EQ(ghostScale, (Vector3{1.15f, 1.4f, 1.1f}));
}

TEST_F(ButtonTest, ToolsPlaceCopiesAndDestroySafely) {
  auto* parent = Box("P", 100, 100, 10, 10);
  parent->set_layer(5);
  auto* src = world.CreateGameObject("src");
  // Position and scale differ from the defaults on purpose, so that the checks below can tell a
  // reset from values that were merely kept.
  src->transform()->set_localPosition({3, 4, 5});
  src->transform()->set_localScale({2, 2, 2});
  GameObject* copy = BriskTools::AddChild(parent, src);
  engine::Handle<GameObject> copyHandle(copy);
  EXPECT_EQ(copy->transform()->parent(), parent->transform());
  EXPECT_EQ(copy->transform()->localPosition(), (Vector3{0, 0, 0}));
  EXPECT_EQ(copy->transform()->localScale(), (Vector3{1, 1, 1}));
  EXPECT_EQ(copy->layer(), 5);
  BriskTools::Destroy(nullptr);
  // Destroying through the transform detaches the copy at once but frees it only in the next
  // frame. That is why the copy can still be read and destroyed a second time here, and why its
  // handle is checked only after the step.
  BriskTools::Destroy(copy->transform());
  EXPECT_EQ(copy->transform()->parent(), nullptr) << "detached at once";
  BriskTools::Destroy(copy);  // already marked: nothing
  world.Step(0.05);
  EXPECT_FALSE(copyHandle);
}

TEST_F(ButtonTest, EmptyImageAndIrregularButton) {
  auto* empty = Box("E", 700, 100, 50, 50);
  // Takes the box's own graphic out of the raycast, so a hit at (700, 100) can come only from the
  // empty image, which builds no mesh and yet is hit.
  empty->GetComponent<engine::Graphic>()->raycastTarget = false;
  auto* image = empty->AddComponent<BriskEmptyImage>();
  engine::CanvasUpdateRegistry::PerformUpdate();
  EXPECT_EQ(image->mesh().currentVertCount(), 0);
  EXPECT_EQ(image->rebuildCount(), 0);
  EXPECT_EQ(es->RaycastFirst({700, 100}).gameObject.Get(), empty);

  auto* imgGo = Box("I", 100, 500, 50, 50);
  auto* img = imgGo->AddComponent<engine::Image>();
  // Adding the component is enough to set the threshold on the Image beside it; no frame has to
  // run first.
  imgGo->AddComponent<IrregulaButton>();
  EXPECT_FLOAT_EQ(img->alphaHitTestMinimumThreshold, 0.5f);
  Box("noimage", 0, 0, 1, 1)->AddComponent<IrregulaButton>();  // nothing to do
}

TEST_F(ButtonTest, CanvasGroupCacheAddsOneAndForgetsTheDead) {
  using shell::ExtensionMethod;
  auto* target = Box("T", 100, 100, 10, 10);
  auto* g = ExtensionMethod::GetCanvasGroup(*target->transform());
  EXPECT_EQ(ExtensionMethod::GetCanvasGroup(*target->transform()), g);
  EXPECT_EQ(target->GetComponents<engine::CanvasGroup>().size(), 1u);
  // Kills the group behind the cache's back. The next lookup must notice the dead entry and add a
  // new group instead of returning a dangling pointer.
  world.DestroyImmediate(g);
  auto* again = ExtensionMethod::GetCanvasGroup(*target->transform());
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(target->GetComponents<engine::CanvasGroup>().size(), 1u);

  std::size_t before = ExtensionMethod::CanvasGroupCacheSize();
  for (int i = 0; i < 1000; ++i) {
    auto* ghost = world.CreateGameObject("ghost");
    // Each pass caches a group and starts a fade, then destroys the object while the fade is
    // unfinished. Were dead entries kept, the cache would grow by 1000.
    ExtensionMethod::DOAlpha(*ghost->transform(), 0, 0.8f);
    world.DestroyImmediate(ghost);
  }
  EXPECT_EQ(ExtensionMethod::CanvasGroupCacheSize(), before);

  ExtensionMethod::SetAlpha(*target->transform(), 0.25f);
  EXPECT_FLOAT_EQ(again->alpha, 0.25f);
  // Five frames make 0.25 s, just past the 0.2 s fade, so alpha has reached its end value.
  ExtensionMethod::DOAlpha(*target->transform(), 1, 0.2f);
  Frames(5, 0.05);
  EXPECT_FLOAT_EQ(again->alpha, 1);
}

}  // namespace
