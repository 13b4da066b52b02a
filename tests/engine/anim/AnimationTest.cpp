// Curves against hand-worked values, and the Animation component driven by a
// real frame loop on a manual clock.
#include "engine/anim/Animation.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

namespace {

using namespace engine::anim;

// The keys span 2 s. Loop at 3.5 is 0.5 s past the end, so it reads t=1.5 and gives 2.5; at 0.5 it
// wraps back to t=2.5 and gives 7.5. PingPong at 4.5 has come back 1.5 s from the end, again to
// t=1.5.
TEST(AnimationCurveTest, WrapModesBeforeAndAfterTheKeys) {
  // 0 at t=1 rising to 10 at t=3 (slope 5).
  struct Case {
    WrapMode mode;
    float t, want;
  } cases[] = {
      {WrapMode::Clamp, 2, 5},          {WrapMode::Clamp, 3.5f, 10},      {WrapMode::Clamp, 0, 0},
      {WrapMode::Loop, 3.5f, 2.5f},     {WrapMode::Loop, 5.5f, 2.5f},     {WrapMode::Loop, 0.5f, 7.5f},
      {WrapMode::PingPong, 3.5f, 7.5f}, {WrapMode::PingPong, 4.5f, 2.5f}, {WrapMode::PingPong, 5.5f, 2.5f},
      {WrapMode::PingPong, 0.5f, 2.5f}, {WrapMode::ClampForever, 9, 10},  {WrapMode::Once, -4, 0},
  };
  for (const auto& c : cases) {
    AnimationCurve curve = AnimationCurve::Linear(1, 0, 3, 10);
    // Both sides get the same mode, so a row tests whichever side its time falls on.
    curve.preWrapMode = curve.postWrapMode = c.mode;
    EXPECT_NEAR(curve.Evaluate(c.t), c.want, 1e-4) << "mode " << static_cast<int>(c.mode) << " t " << c.t;
    EXPECT_EQ(curve.loops(), c.mode == WrapMode::Loop || c.mode == WrapMode::PingPong);
  }
}

TEST(AnimationCurveTest, HermiteSegmentsKeysAndDegenerateCurves) {
  // Flat tangents: an ease between 0 and 1, 0.5 in the middle, 0.15625 at a quarter.
  AnimationCurve ease({{0, 0, 0, 0}, {2, 1, 0, 0}});
  EXPECT_FLOAT_EQ(ease.Evaluate(1), 0.5f);
  // A quarter of the way, s = 0.25, the flat-tangent Hermite curve gives 3s² - 2s³ = 0.1875 -
  // 0.03125 = 0.15625.
  EXPECT_FLOAT_EQ(ease.Evaluate(0.5f), 0.15625f);
  EXPECT_FLOAT_EQ(ease.Evaluate(2), 1);
  // Keys arrive out of order and one replaces another at the same time.
  AnimationCurve c({{2, 4, 0, 0}, {0, 0, 0, 0}, {1, 9, 0, 0}, {1, 1, 0, 0}});
  // Four keys go in and three remain: of the two at t=1 the later one wins, so the value there is
  // 1 and not 9.
  ASSERT_EQ(c.keys().size(), 3u);
  EXPECT_FLOAT_EQ(c.Evaluate(1), 1);
  EXPECT_FLOAT_EQ(c.duration(), 2);
  // A curve without keys evaluates to 0, and one with a single key gives that key's value at any
  // time.
  EXPECT_EQ(AnimationCurve().Evaluate(3), 0);
  EXPECT_EQ(AnimationCurve({{5, 7, 0, 0}}).Evaluate(-100), 7);
  // A zero length leaves nothing to wrap into and NaN has no place in a loop; both must give 0 and
  // not pass a NaN on to the pose.
  EXPECT_EQ(WrapTime(1e30f, 0, WrapMode::Loop), 0);
  EXPECT_EQ(WrapTime(NAN, 2, WrapMode::Loop), 0);
}

// A clip that moves its own object along x in a straight line. Equal from and to values make it
// constant.
std::shared_ptr<AnimationClip> MoveX(const std::string& name, float from, float to, float seconds, WrapMode mode) {
  auto clip = AnimationClip::Create(name);
  clip->SetCurve("", "localPosition.x", AnimationCurve::Linear(0, from, seconds, to));
  clip->wrapMode = mode;
  return clip;
}

// A hero with two clips whose x values tell them apart: walk runs from 0 to 10 in a second, run
// stays at 100, so a blended x shows how much of each went in. The world is stepped by hand, with
// the frame cap raised to 1 s. The raw pointers refer to objects created through that world.
class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.time().maximumDeltaTime = 1;
    go = world.CreateGameObject("hero");
    anim = go->AddComponent<Animation>();
    walk = anim->AddClip(MoveX("walk", 0, 10, 1, WrapMode::Loop));
    run = anim->AddClip(MoveX("run", 100, 100, 1, WrapMode::Loop));
  }
  float X() const { return go->transform()->localPosition().x; }
  engine::World world;
  engine::GameObject* go = nullptr;
  Animation* anim = nullptr;
  std::shared_ptr<AnimationState> walk, run;
};

TEST_F(AnimationTest, CrossFadeMovesWeightsLinearlyAndStopsTheFadedState) {
  anim->Play("walk");
  world.Step(0.25);
  EXPECT_FLOAT_EQ(walk->time, 0.25f);
  EXPECT_FLOAT_EQ(X(), 2.5f);
  ASSERT_TRUE(anim->CrossFade("run", 0.5f));
  EXPECT_TRUE(anim->IsPlaying("run"));
  EXPECT_EQ(run->weight, 0);
  // A 0.5 s fade in steps of 0.125 s moves each weight by 0.25 a frame. It is complete on the
  // fourth frame; the fifth checks that nothing changes afterwards.
  struct Step {
    float walkWeight, runWeight;
    bool walkPlaying;
  } steps[] = {{0.75f, 0.25f, true}, {0.5f, 0.5f, true}, {0.25f, 0.75f, true}, {0, 1, false}, {0, 1, false}};
  for (const auto& s : steps) {
    world.Step(0.125);
    EXPECT_FLOAT_EQ(walk->weight, s.walkWeight) << "at run time " << run->time;
    EXPECT_FLOAT_EQ(run->weight, s.runWeight) << "at run time " << run->time;
    EXPECT_EQ(anim->IsPlaying("walk"), s.walkPlaying) << "at run time " << run->time;
    // Blend of walk's x at its time and run's constant 100.
    float walkX = walk->enabled ? 10 * walk->SampleTime() : 0;
    // On the first step walk is at 0.375 s, so x is 0.75 * 3.75 + 0.25 * 100 = 27.8125.
    EXPECT_NEAR(X(), s.walkWeight * walkX + s.runWeight * 100, 1e-3) << "at run time " << run->time;
  }
  EXPECT_EQ(walk->time, 0) << "a state that faded out starts over next time";
  EXPECT_FLOAT_EQ(run->time, 0.625f);
}

TEST_F(AnimationTest, WrapModesOfStatesAndSamplingAtAnyTime) {
  auto once = anim->AddClip(MoveX("jump", 0, 4, 1, WrapMode::Default));
  auto bounce = anim->AddClip(MoveX("bounce", 0, 4, 1, WrapMode::PingPong));
  // A clip left at the default mode plays as Once.
  EXPECT_EQ(once->effectiveWrapMode(), WrapMode::Once);
  anim->Play("jump");
  world.Step(0.5);
  EXPECT_FLOAT_EQ(X(), 2);
  EXPECT_FLOAT_EQ(once->normalizedTime(), 0.5f);
  // Takes the time to 1.25 s, past the end of the 1 s clip.
  world.Step(0.75);
  EXPECT_FALSE(anim->IsPlaying("jump")) << "once ends at its last frame";
  EXPECT_FLOAT_EQ(X(), 4) << "and shows it";
  EXPECT_FALSE(anim->isPlaying());

  anim->Play("bounce");
  // The speed stays at 2 for the rest of the test.
  bounce->speed = 2;
  world.Step(0.75);  // 1.5 s of clip time: on the way back
  EXPECT_FLOAT_EQ(X(), 2);
  // Any time, sampled now, without a frame.
  bounce->set_normalizedTime(0.25f);
  // Applies the pose for the time just set without advancing it: a quarter of the way to 4 is 1.
  anim->Sample();
  EXPECT_FLOAT_EQ(X(), 1);
  EXPECT_FLOAT_EQ(bounce->time, 0.25f);

  // Clamp-forever holds the last frame and keeps playing.
  bounce->wrapMode = WrapMode::ClampForever;
  // From 0.25 s, half a second at speed 2 leads to 1.25 s, beyond the last key, so x holds at 4.
  world.Step(0.5);
  EXPECT_TRUE(anim->IsPlaying("bounce"));
  EXPECT_FLOAT_EQ(X(), 4);
}

TEST_F(AnimationTest, PlayStopRemoveAndDisabledComponents) {
  EXPECT_FALSE(anim->Play("missing"));
  EXPECT_FALSE(anim->CrossFade("missing", 1));
  anim->Play("walk");
  world.Step(0.25);
  anim->Play("walk");
  EXPECT_FLOAT_EQ(walk->time, 0.25f) << "playing what plays does not rewind";
  anim->set_enabled(false);
  world.Step(0.25);
  EXPECT_FLOAT_EQ(walk->time, 0.25f) << "a disabled animation does not advance";
  anim->set_enabled(true);
  anim->Stop("walk");
  EXPECT_FALSE(anim->isPlaying());
  EXPECT_EQ(walk->time, 0);
  anim->RemoveClip("walk");
  // The test's shared pointer keeps the removed state readable, and alive() tells that it no
  // longer belongs to the component.
  EXPECT_FALSE(walk->alive());
  EXPECT_EQ(anim->GetState("walk"), nullptr);
  // Run is the one clip left of the two added in SetUp.
  EXPECT_EQ(anim->GetClipCount(), 1);
  EXPECT_THROW(anim->AddClip(nullptr), std::invalid_argument);
  EXPECT_THROW(AnimationClip().SetCurve("", "color.r", AnimationCurve()), std::invalid_argument);

  // A child by path, and playAutomatically on Start.
  auto* other = world.CreateGameObject("other");
  auto* hand = world.CreateGameObject("Hand", other->transform());
  auto wave = AnimationClip::Create("wave");
  wave->SetCurve("Hand", "localScale.y", AnimationCurve::Linear(0, 1, 1, 3));
  // No object has this path; the curve must be passed over without disturbing the one for Hand.
  wave->SetCurve("Nowhere", "localScale.y", AnimationCurve::Linear(0, 1, 1, 3));
  auto* waving = other->AddComponent<Animation>();
  // Play is never called on this component: setting the clip is enough for it to start with the
  // first frame.
  waving->set_clip(wave);
  world.Step(0.25);
  ASSERT_TRUE(waving->IsPlaying("wave"));
  world.Step(0.25);
  auto state = waving->GetState("wave");
  // Two steps of 0.25 s must bring the time past 0.25, so the frame that starts the clip already
  // advances it.
  EXPECT_GT(state->time, 0.25f);
  // The scale goes from 1 to 3 in one second, so it is 1 + 2t; at 0.5 s that would be 2.
  EXPECT_FLOAT_EQ(hand->transform()->localScale().y, 1 + 2 * state->time);
}

}  // namespace
