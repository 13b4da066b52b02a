/*
 * Checks easing curves and the tweens that use them by advancing time in known steps and comparing
 * what the callbacks record with worked values. A factory call on a manager returns a Tweener
 * handle, its chained setters shape the tween, and later updates move it, so nothing is reported
 * until time passes or the tween is killed with completion. The fixture's tests step a private
 * manager by hand. Tests that go through Tweens() step a world instead, and there the current
 * runtime decides which manager answers.
 */
#include "engine/core/Runtime.h"
#include "engine/tween/Tween.h"
#include "tests/support/FreshRuntime.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
using engine::Ease;
using engine::Tweener;
using engine::Vector3;

// Expected values are rounded to six decimals, hence the tolerance of 2e-5; the ends must be 0 and
// 1. As a sample, OutQuad at a quarter is 1 - 0.75 * 0.75 = 0.4375. Elastic and back curves leave
// the 0 to 1 range on purpose.
TEST(EaseTest, TableAtQuarterAndHalfAndEnds) {
  struct Row {
    int number;
    const char* name;
    float quarter, half;
  } rows[] = {
      {1, "Linear", 0.250000f, 0.500000f},        {2, "InSine", 0.076120f, 0.292893f},
      {3, "OutSine", 0.382683f, 0.707107f},       {4, "InOutSine", 0.146447f, 0.500000f},
      {5, "InQuad", 0.062500f, 0.250000f},        {6, "OutQuad", 0.437500f, 0.750000f},
      {7, "InOutQuad", 0.125000f, 0.500000f},     {8, "InCubic", 0.015625f, 0.125000f},
      {9, "OutCubic", 0.578125f, 0.875000f},      {10, "InOutCubic", 0.062500f, 0.500000f},
      {11, "InQuart", 0.003906f, 0.062500f},      {12, "OutQuart", 0.683594f, 0.937500f},
      {13, "InOutQuart", 0.031250f, 0.500000f},   {14, "InQuint", 0.000977f, 0.031250f},
      {15, "OutQuint", 0.762695f, 0.968750f},     {16, "InOutQuint", 0.015625f, 0.500000f},
      {17, "InExpo", 0.005524f, 0.031250f},       {18, "OutExpo", 0.823223f, 0.968750f},
      {19, "InOutExpo", 0.015625f, 0.500000f},    {20, "InCirc", 0.031754f, 0.133975f},
      {21, "OutCirc", 0.661438f, 0.866025f},      {22, "InOutCirc", 0.066987f, 0.500000f},
      {23, "InElastic", -0.005524f, -0.015625f},  {24, "OutElastic", 0.911612f, 1.015625f},
      {25, "InOutElastic", 0.011969f, 0.500000f}, {26, "InBack", -0.064137f, -0.087698f},
      {27, "OutBack", 0.817410f, 1.087697f},      {28, "InOutBack", -0.099682f, 0.500000f},
      {29, "InBounce", 0.027344f, 0.234375f},     {30, "OutBounce", 0.472656f, 0.765625f},
      {31, "InOutBounce", 0.117188f, 0.500000f},  {32, "Flash", 0.750000f, 0.500000f},
      {33, "InFlash", 0.187500f, 0.250000f},      {34, "OutFlash", 0.812500f, 0.750000f},
      {35, "InOutFlash", 0.375000f, 0.500000f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto e = static_cast<Ease>(r.number);
    EXPECT_TRUE(engine::IsKnownEase(r.number));
    EXPECT_FLOAT_EQ(engine::Evaluate(e, 0), 0);
    EXPECT_NEAR(engine::Evaluate(e, 0.25f), r.quarter, 2e-5);
    EXPECT_NEAR(engine::Evaluate(e, 0.5f), r.half, 2e-5);
    EXPECT_FLOAT_EQ(engine::Evaluate(e, 1), 1);
    // The plain curve (what running tweens use) is the same inside (0, 1).
    for (float t : {0.1f, 0.25f, 0.5f, 0.9f}) EXPECT_EQ(engine::kEaseCurves[r.number](t), engine::Evaluate(e, t)) << t;
  }
  // OutQuad at one half gives 1 - 0.5 * 0.5 = 0.75, which tells it apart from a linear 0.5.
  EXPECT_EQ(engine::kEaseCurves[0](0.5f), 0.75f) << "Unset's curve is the default's";
  // Unset is the default ease (OutQuad); unknown numbers are not eases.
  EXPECT_FLOAT_EQ(engine::Evaluate(Ease::Unset, 0.5f), 0.75f);
  // The table ends at 35, so 36 and -1 are the nearest numbers outside the range on either side.
  EXPECT_FALSE(engine::IsKnownEase(36));
  EXPECT_FALSE(engine::IsKnownEase(-1));
}

// A fresh manager per test, stepped by hand in quarter seconds (exact in binary).
struct TweenFixture : ::testing::Test {
  // Members are built in this order, and go and tr need the world to exist. Destruction runs
  // backwards, so the manager goes before the world that holds its targets.
  engine::World world;
  engine::TweenManager tweens;
  engine::GameObject* go = world.CreateGameObject("target");
  engine::Transform* tr = go->transform();
  std::vector<float> trace;

  // Records each reported value in trace. The linear ease keeps the expected numbers simple: 0 to
  // 10 over one second gives 2.5 per quarter-second step.
  Tweener Float(float from, float to, float duration) {
    return tweens.Number(from, to, duration, [this](float v) { trace.push_back(v); }).SetEase(Ease::Linear);
  }
  void Steps(int n, float dt = 0.25f) {
    for (int i = 0; i < n; ++i) tweens.Update(dt);
  }
};

TEST_F(TweenFixture, NumberRunsLinearlyAndCompletesOnItsLastStep) {
  int completed = 0;
  auto t = Float(0, 10, 1).OnComplete([&] { ++completed; });
  EXPECT_TRUE(trace.empty()) << "nothing happens before the first update";
  Steps(3);
  EXPECT_EQ(completed, 0);
  EXPECT_TRUE(t.IsActive());
  // The fourth step reaches the full second: it reports the end value, calls the completion
  // callback once and makes the handle inactive.
  Steps(1);
  EXPECT_EQ(trace, (std::vector<float>{2.5f, 5, 7.5f, 10}));
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(t.IsActive());
  Steps(2);
  EXPECT_EQ(trace.size(), 4u);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenFixture, DelayCarriesLeftoverTimeAndStartsOnce) {
  std::vector<std::string> events;
  // Values are stored times ten as whole numbers, so 2.5 is recorded as "25" and can share one
  // list with "start".
  tweens.Number(0, 10, 1, [&](float v) { events.push_back(std::to_string(static_cast<int>(v * 10))); })
      .SetEase(Ease::Linear)
      .SetDelay(0.5f)
      .OnStart([&] { events.push_back("start"); });
  // Two quarter-second steps use up the 0.5 delay exactly. The tween starts at time 0, which calls
  // OnStart but reports no value.
  Steps(2);
  EXPECT_EQ(events, (std::vector<std::string>{"start"})) << "no value while the delay runs or at tween time 0";
  Steps(4);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "25", "50", "75", "100"}));

  // A delay that ends mid-frame carries the rest into the tween.
  trace.clear();
  // A step of 0.25 less the 0.125 delay leaves 0.125 seconds, so the first value is 10 * 0.125 =
  // 1.25.
  Float(0, 10, 1).SetDelay(0.125f);
  Steps(1);
  EXPECT_EQ(trace, (std::vector<float>{1.25f}));
}

TEST_F(TweenFixture, RelativeEndIsAnOffsetFromTheStart) {
  // The end becomes 5 + 10 = 15; without SetRelative it would be 10.
  Float(5, 10, 1).SetRelative();
  Steps(4);
  EXPECT_EQ(trace.back(), 15);

  tr->set_localPosition({1, 2, 3});
  // The offset is added per axis, so x goes from 1 to 2 while the zeros leave y and z where they
  // are.
  tweens.LocalPosition(tr, {1, 0, 0}, 1).SetRelative();
  Steps(4);
  EXPECT_EQ(tr->localPosition(), (Vector3{2, 2, 3}));
}

TEST_F(TweenFixture, UpdateCallbackReplacesTheNumberCallback) {
  int g = 0;
  // OnUpdate takes the place of the callback given to Number, so four steps count four calls and
  // trace gets nothing.
  Float(0, 10, 1).OnUpdate([&] { ++g; });
  Steps(4);
  EXPECT_EQ(g, 4);
  EXPECT_TRUE(trace.empty());
}

TEST_F(TweenFixture, KillWithAndWithoutCompleting) {
  int completed = 0, updates = 0;
  auto t = tweens.Position(tr, {4, 0, 0}, 1, 1).SetEase(Ease::Linear).OnComplete([&] { ++completed; });
  Steps(2);
  // Without completion the target stays where two of four steps left it, at x = 2, and OnComplete
  // is not called.
  t.Kill(false);
  EXPECT_FLOAT_EQ(tr->position().x, 2);
  EXPECT_EQ(completed, 0);
  Steps(2);
  EXPECT_FLOAT_EQ(tr->position().x, 2);

  tr->set_position({});
  auto u = tweens.Position(tr, {4, 0, 0}, 1, 1).SetEase(Ease::Linear).OnUpdate([&] { ++updates; }).OnComplete([&] {
    ++completed;
  });
  Steps(2);
  // With completion the target jumps to the end at once. That makes one more update call after the
  // two steps, three in all, followed by OnComplete.
  u.Kill(true);
  EXPECT_FLOAT_EQ(tr->position().x, 4);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(updates, 3) << "killing with completion reports the end value once";
  // Dead handles are inert.
  u.Kill(true);
  // Setters on a dead handle can still be chained but do nothing; had this callback been attached
  // and run, completed would have grown by 100.
  u.SetEase(Ease::InBack).SetDelay(3).OnComplete([&] { completed += 100; });
  EXPECT_EQ(completed, 1);

  // Completing a tween that never ran reaches the end too.
  tr->set_position({});
  tweens.Position(tr, {7, 0, 0}, 1, 1).Kill(true);
  EXPECT_FLOAT_EQ(tr->position().x, 7);
}

TEST_F(TweenFixture, ZeroLengthCompletesOnTheNextUpdateNotBefore) {
  int completed = 0;
  // OnUpdate(nullptr) removes this tween's number callback, so the single 1 in trace comes from
  // the second tween. completed counts only this one.
  Float(0, 1, 0).OnComplete([&] { ++completed; }).OnUpdate(nullptr);
  auto t = tweens.Number(0, 1, 0, [&](float v) { trace.push_back(v); });
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(completed, 0);
  Steps(1);
  EXPECT_EQ(trace, (std::vector<float>{1}));
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(t.IsActive());
}

TEST_F(TweenFixture, DestroyedTargetStopsSilently) {
  int completed = 0, updates = 0;
  tweens.Position(tr, {4, 0, 0}, 1).OnUpdate([&] { ++updates; }).OnComplete([&] { ++completed; });
  Steps(1);
  world.Destroy(go);  // marked: no more steps even before it is removed
  Steps(1);
  // A step of no time lets the world remove the marked object, so the last steps run against a
  // target that is really gone.
  world.Step(0);
  Steps(4);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

// Transform tweens without callbacks take the manager's fast step: it must
// check liveness just as strictly, including an object slot reused since.
TEST_F(TweenFixture, CallbackFreeTransformTweenStopsWhenItsTargetIsMarkedOrGone) {
  // Two targets separate the cases: go is stepped while only marked for destruction, other is
  // first stepped after its removal.
  engine::GameObject* other = world.CreateGameObject("other");
  auto marked = tweens.LocalPosition(tr, {4, 0, 0}, 1).SetEase(Ease::Linear);
  auto gone = tweens.LocalScale(other->transform(), {3, 3, 3}, 1).SetEase(Ease::Linear);
  Steps(2);
  EXPECT_EQ(tr->localPosition(), (Vector3{2, 0, 0}));
  world.Destroy(go);  // marked, not yet removed
  Steps(1);
  EXPECT_EQ(tr->localPosition(), (Vector3{2, 0, 0}));
  EXPECT_FALSE(marked.IsActive());
  // Its own target is still alive here, so losing the other target must not stop it.
  EXPECT_TRUE(gone.IsActive());
  world.Destroy(other);
  world.Step(0);  // removed; the object table slots are free for new objects
  // Made after the removal so that it can take a freed slot. A tween that trusted the slot alone
  // would change this object's scale from 1.
  engine::Transform* fresh = world.CreateGameObject("fresh")->transform();
  Steps(1);
  EXPECT_FALSE(gone.IsActive());
  EXPECT_EQ(tweens.ActiveCount(), 0u);
  EXPECT_EQ(fresh->localScale(), (Vector3{1, 1, 1})) << "a new object in a reused slot is not the target";
  EXPECT_EQ(fresh->localPosition(), (Vector3{0, 0, 0}));
}

// Local position and scale on every axis step the short way, the rest the
// full one: both follow the ease.
TEST_F(TweenFixture, TransformTweensFollowTheirEase) {
  // Covers the default, a curve that starts below zero, one that bounces and one that swings both
  // ways.
  for (Ease e : {Ease::Unset, Ease::InBack, Ease::OutBounce, Ease::InOutElastic}) {
    SCOPED_TRACE(static_cast<int>(e));
    // Starting from zero makes the value after one step simply the end times the ease at a
    // quarter, such as 4 * -0.064137 for InBack on x.
    tr->set_localPosition({});
    tr->set_localScale({});
    tweens.LocalPosition(tr, {4, 8, 0}, 1).SetEase(e);
    tweens.LocalScale(tr, {0, 4, 8}, 1).SetEase(e);
    Steps(1);
    const float q = engine::Evaluate(e, 0.25f);
    EXPECT_FLOAT_EQ(tr->localPosition().x, 4 * q);
    EXPECT_FLOAT_EQ(tr->localPosition().y, 8 * q);
    EXPECT_FLOAT_EQ(tr->localScale().z, 8 * q);
    // Clears both tweens first, so that only the next one writes to this transform.
    tweens.KillAll();
    tr->set_position({});
    tweens.Position(tr, {0, 4, 0}, 1, 2).SetEase(e);
    Steps(1);
    EXPECT_FLOAT_EQ(tr->position().y, 4 * q);
    tweens.KillAll();
  }
}

// Dead tweens are dropped from the running list after an update, or when
// many pile up between updates; the others keep their order and handles.
TEST_F(TweenFixture, HandlesAndRunningOrderSurviveDroppingDeadTweens) {
  std::vector<std::string> order;
  std::vector<Tweener> ts;
  // Each callback keeps its own copy of i, so order shows which tweens ran and in what sequence.
  for (int i = 0; i < 200; ++i)
    ts.push_back(tweens.Number(0, 1, 1, [&order, i](float) { order.push_back(std::to_string(i)); }));
  for (int i = 0; i < 200; ++i)
    if (i % 50) ts[i].Kill();
  // Added after 196 of the 200 were killed, leaving 0, 50, 100 and 150. It must still run after
  // those older ones.
  tweens.Number(0, 1, 1, [&](float) { order.push_back("late"); });
  Steps(1);
  EXPECT_EQ(order, (std::vector<std::string>{"0", "50", "100", "150", "late"}));
  // The handle must find the same tween after its neighbours were dropped: one step gives 0.25
  // elapsed.
  EXPECT_FLOAT_EQ(ts[150].Elapsed(), 0.25f);
  ts[50].Kill();
  order.clear();
  Steps(1);
  EXPECT_EQ(order, (std::vector<std::string>{"0", "100", "150", "late"}));
  order.clear();
  // Completion happens inside Kill, so the callback adds "150" with no update in between.
  ts[150].Kill(true);
  EXPECT_EQ(order, (std::vector<std::string>{"150"}));
  EXPECT_FALSE(ts[1].IsActive());
  EXPECT_TRUE(ts[100].IsActive());
  EXPECT_FLOAT_EQ(ts[100].Elapsed(), 0.5f);
  // Tweens 0, 100 and "late" are left.
  EXPECT_EQ(tweens.ActiveCount(), 3u);
}

TEST_F(TweenFixture, ScaleWithTwoAxesFlattensZAndAxisTweensKeepTheRest) {
  // With no axis argument all three axes move, so the z end of 0 takes the scale's z from 1 down
  // to 0.
  tweens.LocalScale(tr, {2, 2, 0}, 1);
  Steps(4);
  EXPECT_EQ(tr->localScale(), (Vector3{2, 2, 0}));

  tr->set_localPosition({1, 2, 3});
  // The last argument picks the axes to move. Here 2 means y alone, so the zeros given for x and z
  // are ignored.
  tweens.LocalPosition(tr, {0, 9, 0}, 1, 2);
  Steps(4);
  EXPECT_EQ(tr->localPosition(), (Vector3{1, 9, 3}));
}

TEST_F(TweenFixture, RotationTakesTheShortWayPerAxis) {
  // From 0 to 270 the short way is -90. Halfway that is -45, read back as 315, and the end of -90
  // reads back as 270.
  tweens.LocalRotation(tr, {0, 270, 0}, 1).SetEase(Ease::Linear);
  Steps(2);
  EXPECT_NEAR(tr->localEulerAngles().y, 315, 1e-3) << "turns -90 degrees, not +270";
  Steps(2);
  EXPECT_NEAR(tr->localEulerAngles().y, 270, 1e-3);
}

TEST_F(TweenFixture, DefaultEaseIsOutQuadAndUnknownNumbersAreLinear) {
  Float(0, 1, 1).SetEase(Ease::Unset);
  tweens.Number(0, 1, 1, [&](float v) { trace.push_back(v); }).SetEase(999);
  // Each step adds one value per tween in creation order, so entries 2 and 3 are the halfway
  // values: 0.75 for the default ease and 0.5 for linear.
  Steps(2);
  EXPECT_FLOAT_EQ(trace[2], 0.75f);
  EXPECT_FLOAT_EQ(trace[3], 0.5f);
}

TEST_F(TweenFixture, CallbacksMayKillCreateAndThrow) {
  int thrown = 0;
  // Exceptions thrown by callbacks are caught by the manager and logged. The handler sees them
  // only at DeliverQueued, so thrown is checked after that call.
  int logId = engine::Log::AddHandler([&](const engine::LogMessage& m) {
    if (m.type == engine::LogType::Exception) ++thrown;
  });
  // Declared before the callbacks are made, because each captures a handle by reference that is
  // filled in or used later.
  Tweener a, b;
  std::vector<std::string> order;
  a = tweens.Number(0, 1, 1, [&](float) {
    order.push_back("a");
    b.Kill();                                                        // kills a later tween in the same pass
    tweens.Number(0, 1, 1, [&](float) { order.push_back("new"); });  // starts next pass
    throw std::runtime_error("script error");
  });
  b = tweens.Number(0, 1, 1, [&](float) { order.push_back("b"); });
  tweens.Number(0, 1, 1, [&](float) { order.push_back("c"); }).OnUpdate([&] {
    order.push_back("c");
    a.Kill();  // an earlier one
  });
  // In this pass a kills b before its turn, adds a tween and throws, yet c still runs. The added
  // tween has to wait for the next pass.
  tweens.Update(0.25f);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
  order.clear();
  // By now c has killed a, so only c and the added tween run, in creation order.
  tweens.Update(0.25f);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "new"}));
  engine::Log::DeliverQueued();
  EXPECT_EQ(thrown, 1);
  // The handler refers to the local counter, so it must be removed before the test returns.
  engine::Log::RemoveHandler(logId);
}

TEST_F(TweenFixture, StaleHandleDoesNotReachTheSlotsNextTween) {
  auto first = Float(0, 1, 1);
  first.Kill();
  auto second = Float(0, 1, 1);
  EXPECT_FALSE(first.IsActive());
  // Had the old handle reached the second tween, this would have completed it and put a 1 in
  // trace.
  first.Kill(true);
  EXPECT_TRUE(second.IsActive());
  EXPECT_TRUE(trace.empty());
}

TEST_F(TweenFixture, DelayedCallRunsOnceOnTheTweenClock) {
  int calls = 0;
  tweens.DelayedCall(0.5f, [&] { ++calls; });
  auto cancelled = tweens.DelayedCall(0.5f, [&] { calls += 10; });
  cancelled.Kill();
  Steps(1);
  EXPECT_EQ(calls, 0);
  // These steps pass the 0.5 second mark and go on beyond it, so a repeated call would show as 2
  // and the cancelled one as an extra 10.
  Steps(3);
  EXPECT_EQ(calls, 1);
}

TEST(DefaultTweensTest, RunInTheFramesTweenPhaseWithScaledTime) {
  engine::World world;
  std::vector<float> seen;
  // Writes markers that no tween value here can equal: -1 in Update and -2 in LateUpdate. A tween
  // value between them shows that the tween phase lies between the two.
  struct Probe : engine::Behaviour {
    std::vector<float>* seen;
    void Update() override { seen->push_back(-1); }
    void LateUpdate() override { seen->push_back(-2); }
  };
  auto* p = world.CreateGameObject("p")->AddComponent<Probe>();
  // The pointer is set before the first step, because Update and LateUpdate write through it.
  p->seen = &seen;
  world.time().timeScale = 0.5f;
  // Gets the first frame over with; its markers are then cleared so that the next frame is seen
  // alone.
  world.Step(0.1);  // Start pass
  seen.clear();
  engine::Tweens().Number(0, 1, 0.25f, [&](float v) { seen.push_back(v); }).SetEase(Ease::Linear);
  // At time scale 0.5 the tween gets 0.125 of its 0.25 seconds, so it reports 0.5.
  world.Step(0.25);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], -1);
  EXPECT_FLOAT_EQ(seen[1], 0.5f) << "half of a quarter second at time scale 0.5";
  EXPECT_EQ(seen[2], -2);
  // The callback refers to the local list, so the tween must not outlive this test.
  engine::Tweens().KillAll();
}

}  // namespace

namespace {
// Frame hooks belong to a runtime: the shared manager must be stepped by the
// frames of every runtime a process makes, not only the first.
TEST(TweenRuntimeTest, TheSharedManagerRunsInEachNewRuntime) {
  // The second round fails if the manager is hooked only into the first runtime's frames: seen
  // would then stay at -1.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    engine::Runtime runtime(rttest::QuietOptions());
    float seen = -1;
    engine::Tweens().Number(0, 1, 0.5f, [&](float v) { seen = v; }).SetEase(Ease::Linear);
    runtime.world().Step(0.25);
    EXPECT_FLOAT_EQ(seen, 0.5f);
    // Passing false drops the tween without completing it, before seen goes out of scope.
    engine::Tweens().KillAll(false);
  }
}
}  // namespace

namespace {
// Each runtime has tweens of its own: one left running when its runtime ends
// never reaches a later runtime, and what its callbacks hold is let go.
TEST(TweenRuntimeTest, ARuntimesTweensEndWithIt) {
  // The callback holds a second reference, so the count falls back to 1 only when the tween and
  // its callback are destroyed.
  auto held = std::make_shared<int>(0);
  int calls = 0;
  {
    engine::Runtime first(rttest::QuietOptions());
    // Ten seconds is far longer than the frames below add up to, so the tween is still running
    // when its runtime ends.
    engine::Tweens().Number(0, 1, 10, [&calls, held](float) { ++calls; });
    first.world().Step(0.25);
    EXPECT_EQ(calls, 1);
    {
      engine::Runtime nested(rttest::QuietOptions());  // the newest runtime is current
      EXPECT_EQ(engine::Tweens().ActiveCount(), 0u);
      nested.world().Step(0.25);
      EXPECT_EQ(calls, 1) << "another runtime's frames leave it alone";
    }
    // The nested runtime ended with its block, which makes the first one current again with its
    // tween still in place.
    EXPECT_EQ(engine::Tweens().ActiveCount(), 1u) << "the first runtime's tweens again";
    first.world().Step(0.25);
    EXPECT_EQ(calls, 2);
  }
  EXPECT_EQ(held.use_count(), 1) << "the callback went with its runtime";
  engine::Runtime second(rttest::QuietOptions());
  EXPECT_EQ(engine::Tweens().ActiveCount(), 0u);
  second.world().Step(0.25);
  EXPECT_EQ(calls, 2);
}

// A handle kept past its manager (a script's, after its runtime ended) is
// inert, also when a new manager takes the old one's place.
TEST(TweenHandleTest, AHandlePastItsManagerIsInert) {
  // The optional builds each manager in the same storage, so a handle cannot tell the new one from
  // the old by address.
  std::optional<engine::TweenManager> manager;
  manager.emplace();
  Tweener t = manager->Number(0, 1, 1, nullptr);
  EXPECT_TRUE(t.IsActive());
  manager.reset();
  manager.emplace();  // same address, same first slot
  // The different duration, 2 instead of 1, shows which tween a handle is reading.
  Tweener fresh = manager->Number(0, 1, 2, nullptr);
  EXPECT_FALSE(t.IsActive());
  EXPECT_EQ(t.Duration(), 0);
  // Completing through the old handle must leave the new tween active and its duration unchanged.
  t.SetEase(Ease::InBack).SetDelay(1).Kill(true);
  EXPECT_TRUE(fresh.IsActive());
  EXPECT_EQ(fresh.Duration(), 2);
}
}  // namespace
