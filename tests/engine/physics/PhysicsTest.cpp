// Physics on real Bullet: queries with layer masks, bodies under gravity and
// forces, the kinematic switch, triggers through the frame loop, joints and
// repeatability.
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
using engine::BoxCollider;
using engine::Collider;
using engine::GameObject;
using engine::Rigidbody;
using engine::SphereCollider;
using engine::Vector3;
using engine::physics::PhysicsWorld;
using engine::physics::QueryTriggers;
using engine::physics::RaycastHit;

// Gives each test its own object world and physics world. The two are never handed to each other
// here, yet queries and steps on physics act on objects created in world. Tests calling
// physics.Step drive the simulation directly with a step length they choose; the trigger tests
// call world.Step and so go through the frame loop.
class PhysicsTest : public ::testing::Test {
 protected:
  // 0.125 has an exact binary form and equals the frame time the trigger tests pass to world.Step,
  // so one frame covers one fixed step with no remainder building up.
  PhysicsTest() { world.time().fixedDeltaTime = 0.125f; }
  // The size is the full edge length, not a half extent: size 1 at z = 5 puts the near face at
  // 4.5.
  GameObject* Box(Vector3 at, Vector3 size, int layer = 0) {
    GameObject* go = world.CreateGameObject("box");
    go->set_layer(layer);
    go->transform()->set_position(at);
    go->AddComponent<BoxCollider>()->set_size(size);
    return go;
  }
  GameObject* Ball(Vector3 at, float radius, int layer = 0) {
    GameObject* go = world.CreateGameObject("ball");
    go->set_layer(layer);
    go->transform()->set_position(at);
    go->AddComponent<SphereCollider>()->set_radius(radius);
    return go;
  }
  // Members are destroyed in reverse order, so physics goes before the world whose objects it
  // simulates.
  engine::World world;
  PhysicsWorld physics;
};

// The first ray pins down the exact hit; the table then varies direction, length and mask one at a
// time, with non-finite input expected to miss instead of reaching the caller as a false hit.
TEST_F(PhysicsTest, RaycastsHonourMasksDirectionAndDistance) {
  Collider* box = Box({0, 0, 5}, {1, 1, 1}, 3)->GetComponent<Collider>();
  // Its near face is at 199995, and its own layer keeps it out of the layer 3 rays.
  Box({0, 0, 200000}, {10, 10, 10}, 5);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  RaycastHit hit;
  ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, 1 << 3));
  EXPECT_EQ(hit.collider, box);
  EXPECT_NEAR(hit.point.z, 4.5f, 1e-4f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
  struct Case {
    Vector3 dir;
    float distance;
    int mask;
    bool hits;
  } cases[] = {
      {{0, 0, 1}, 100, 1 << 4, false},   // other layer
      {{0, 0, 1}, 100, -1, true},        // every layer
      {{0, 0, 3}, 100, 1 << 3, true},    // not unit length
      {{0, 0, 1}, 4.4f, 1 << 3, false},  // too short
      {{0, 0, 1}, kInf, 1 << 3, true},   // infinite: clamped, still hits
      {{0, 0, 0}, 100, -1, false},       // zero direction
      {{0, kNaN, 1}, 100, -1, false},    // NaN direction
      {{0, 0, kInf}, 100, -1, false},    // infinite direction
      {{0, 0, 1}, kNaN, -1, false},      // NaN distance
      {{0, 0, -1}, 100, -1, false},      // behind
  };
  // One hit is reused for all the cases, so a miss has to clear the collider left by the hit
  // before it; otherwise the null check below would see the old box.
  for (auto& c : cases) {
    EXPECT_EQ(physics.Raycast({0, 0, 0}, c.dir, hit, c.distance, c.mask), c.hits)
        << c.dir.x << "," << c.dir.y << "," << c.dir.z << " d=" << c.distance << " mask=" << c.mask;
    if (!c.hits) {
      EXPECT_EQ(hit.collider, nullptr);
    }
  }
  // The far box lies beyond the clamp even for an infinite ray.
  EXPECT_FALSE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit, kInf, 1 << 5));
}

// Without an explicit argument a query follows queriesHitTriggers; Ignore and Collide each
// override it, tested against the opposite setting of the flag.
TEST_F(PhysicsTest, RaysSeeTriggersUnlessAskedNotTo) {
  Box({0, 0, 5}, {1, 1, 1})->GetComponent<Collider>()->set_isTrigger(true);
  RaycastHit hit;
  EXPECT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_FALSE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, -1, QueryTriggers::Ignore));
  physics.queriesHitTriggers = false;
  EXPECT_FALSE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, -1, QueryTriggers::Collide));
}

// The small balls sit in pairs on either side of a query face: near ends at x = 0.91 and far
// begins at 1.09 around the half extent 1, while high and above do the same around y = 2. Treating
// the extents as full sizes, or swapping axes, would change the set found.
TEST_F(PhysicsTest, OverlapsFindEachColliderOnceByMaskInIdOrder) {
  Collider* near = Ball({0.9f, 0, 0}, 0.01f, 1)->GetComponent<Collider>();
  Collider* high = Ball({0, 1.9f, 0}, 0.01f, 2)->GetComponent<Collider>();
  Collider* far = Ball({1.1f, 0, 0}, 0.01f, 1)->GetComponent<Collider>();
  Collider* above = Ball({0, 2.1f, 0}, 0.01f, 2)->GetComponent<Collider>();
  // This box spans -0.25 to 0.25 and lies wholly inside the queries, so a test of surfaces alone
  // would lose it.
  Collider* big = Box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 1)->GetComponent<Collider>();
  Collider* out[16];
  // Reads the first n entries of the shared buffer, so it shows whatever the latest query wrote
  // there.
  auto found = [&](int n) { return std::vector<Collider*>(out, out + n); };
  // Sorting the expected list by id spares the test from assuming how ids relate to the order of
  // creation.
  auto byId = [](std::vector<Collider*> v) {
    std::sort(v.begin(), v.end(), [](Collider* a, Collider* b) { return a->InstanceId() < b->InstanceId(); });
    return v;
  };
  // Half extents (1, 2, 1): a box query of size (2, 2, 2) with y used whole.
  EXPECT_EQ(found(physics.OverlapBox({0, 0, 0}, {1, 2, 1}, engine::Quaternion::Identity(), out)),
            byId({near, high, big}));
  EXPECT_EQ(found(physics.OverlapBox({0, 0, 0}, {1, 2, 1}, engine::Quaternion::Identity(), out, 1 << 2)),
            (std::vector<Collider*>{high}));
  // Radius 1.5 takes in both balls on the x axis, at 0.9 and 1.1, and the mask keeps to layer 1.
  EXPECT_EQ(found(physics.OverlapSphere({0, 0, 0}, 1.5f, out, 1 << 1)), byId({near, far, big}));
  EXPECT_EQ(found(physics.OverlapSphere({0, 0, 0}, 3, out)), byId({near, high, far, above, big}));
  EXPECT_EQ(physics.OverlapSphere({0, 0, 0}, 3, std::span<Collider*>(out, 2)), 2);  // cut to the buffer
  auto all = byId({near, high, far, above, big});
  // Checks the two entries left by the query above, so it must come before the next one. A short
  // buffer gets the lowest ids, not an arbitrary pair.
  EXPECT_EQ(found(2), std::vector<Collider*>(all.begin(), all.begin() + 2));
  EXPECT_EQ(physics.OverlapSphere({0, 0, 0}, 3, out, 0), 0);
  EXPECT_EQ(physics.OverlapSphere({0, 0, 0}, std::numeric_limits<float>::quiet_NaN(), out), 0);
}

// Gravity gives 9.81 * 0.02 = 0.1962 whatever the mass, while a force is divided by it: 100 / 2 *
// 0.02 = 1.
TEST_F(PhysicsTest, BodiesFallAndTakeForcesOncePerStep) {
  GameObject* a = Box({0, 10, 0}, {1, 1, 1});
  auto* body = a->AddComponent<Rigidbody>();
  body->set_mass(2);
  physics.Step(0.02f);
  EXPECT_NEAR(body->velocity().y, -0.1962f, 1e-5f);
  EXPECT_LT(a->transform()->position().y, 10.0f);
  body->set_useGravity(false);
  body->set_velocity({0, 0, 0});
  body->AddForce({0, 0, 100});
  physics.Step(0.02f);
  EXPECT_NEAR(body->velocity().z, 1.0f, 1e-5f);
  physics.Step(0.02f);  // the force acted for one step only
  EXPECT_NEAR(body->velocity().z, 1.0f, 1e-5f);
  // An impulse changes the velocity at once, with no step between: 4 / 2 = 2 on top of the 1
  // already there.
  body->AddForce({0, 0, 4}, engine::ForceMode::Impulse);
  EXPECT_NEAR(body->velocity().z, 3.0f, 1e-5f);
}

// While kinematic, the body ignores gravity and takes its position from the transform; once
// dynamic, the simulation moves the transform instead.
TEST_F(PhysicsTest, KinematicSwitchBothWays) {
  GameObject* a = Box({0, 10, 0}, {1, 1, 1});
  auto* body = a->AddComponent<Rigidbody>();
  body->set_isKinematic(true);
  for (int i = 0; i < 5; ++i) physics.Step(0.02f);
  EXPECT_FLOAT_EQ(a->transform()->position().y, 10.0f);
  a->transform()->set_position({0, 20, 0});  // kinematic bodies follow their transform
  physics.Step(0.02f);
  EXPECT_FLOAT_EQ(body->position().y, 20.0f);
  // The jump from 10 to 20 in one step would amount to 500 units per second. Only one step of
  // gravity may show after the switch, so none of that motion is carried over.
  body->set_isKinematic(false);
  physics.Step(0.02f);
  EXPECT_NEAR(body->velocity().y, -0.1962f, 1e-5f);  // world gravity, no stale velocity
  // Switching back clears the velocity immediately, before another step runs, and the following
  // step leaves the object in place.
  body->set_isKinematic(true);
  EXPECT_EQ(body->velocity(), Vector3{});
  float y = a->transform()->position().y;
  physics.Step(0.02f);
  EXPECT_FLOAT_EQ(a->transform()->position().y, y);
}

// One step at 5 units per second moves the body at least 0.1 down, from -99.95 past -100, before
// it is put to sleep.
TEST_F(PhysicsTest, SleepingBodiesStay) {
  GameObject* a = Box({0, -99.95f, 0}, {0.1f, 0.1f, 0.1f});
  auto* body = a->AddComponent<Rigidbody>();
  body->set_velocity({0, -5, 0});
  physics.Step(0.02f);
  EXPECT_LT(a->transform()->position().y, -100.0f);
  body->Sleep();
  EXPECT_TRUE(body->IsSleeping());
  float y = a->transform()->position().y;
  // One second in all, during which an awake body would fall several units. The comparison is
  // exact because a sleeping body must not drift at all.
  for (int i = 0; i < 50; ++i) physics.Step(0.02f);
  EXPECT_EQ(a->transform()->position().y, y);
}

// The force shrinks linearly to zero at the radius: at distance 5 of 10 it is 100 * (1 - 5 / 10) =
// 50, and at 12 there is none.
TEST_F(PhysicsTest, ExplosionForceFallsOffWithDistance) {
  GameObject* a = Box({5, 0, 0}, {0.1f, 0.1f, 0.1f});
  GameObject* b = Box({12, 0, 0}, {0.1f, 0.1f, 0.1f});
  auto* ba = a->AddComponent<Rigidbody>();
  auto* bb = b->AddComponent<Rigidbody>();
  // With gravity off, the explosion is the only source of velocity, so the second body can be
  // compared with exact zero.
  physics.set_gravity({0, 0, 0});
  physics.EnsureBuilt();
  ba->AddExplosionForce(100, {0, 0, 0}, 10);
  bb->AddExplosionForce(100, {0, 0, 0}, 10);
  physics.Step(0.02f);
  EXPECT_NEAR(ba->velocity().x, 1.0f, 1e-5f);  // 50 N on 1 kg for 0.02 s
  EXPECT_EQ(bb->velocity(), Vector3{});
}

// Records the trigger events its object receives.
struct Recorder : engine::Behaviour {
  // Not owned. The test must set it after AddComponent and before the first step, since the enter
  // and exit handlers write through it.
  std::vector<std::string>* log;
  // The argument is the other collider, so a recorder on the zone logs the name of what came in.
  void OnTriggerEnter(Collider& c) override { log->push_back("enter " + c.gameObject()->name()); }
  void OnTriggerExit(Collider& c) override { log->push_back("exit " + c.gameObject()->name()); }
  void OnTriggerStay(Collider&) override { ++stays; }
  int stays = 0;
};

// Radii 1 and 0.5 overlap while the centres are less than 1.5 apart. The mover goes from 5 to 0
// and back in quarter steps, which floats hold exactly, and is inside for 11 of them: 1.25 down to
// 0.25, then 0 up to 1.25. That must give a single enter and a single exit.
TEST_F(PhysicsTest, TriggersReportEnterAndExitOnceInTheFixedStep) {
  std::vector<std::string> log;
  GameObject* zone = Ball({0, 0, 0}, 1);
  zone->set_name("zone");
  zone->GetComponent<Collider>()->set_isTrigger(true);
  auto* rec = zone->AddComponent<Recorder>();
  rec->log = &log;
  GameObject* mover = Ball({5, 0, 0}, 0.5f);
  mover->set_name("mover");
  mover->AddComponent<Rigidbody>()->set_isKinematic(true);
  GameObject* loose = Ball({5, 0, 0}, 0.5f);  // no body on either side: no events
  loose->set_name("static");
  std::vector<float> path;
  for (float x = 5; x > 0; x -= 0.25f) path.push_back(x);
  for (float x = 0; x <= 5; x += 0.25f) path.push_back(x);
  for (float x : path) {
    // Both transforms move before the frame, so the fixed step inside it sees the new positions.
    mover->transform()->set_position({x, 0, 0});
    loose->transform()->set_position({x, 0, 0.0f});
    world.Step(0.125);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"enter mover", "exit mover"}));
  EXPECT_GT(rec->stays, 3);
}

// The centres are 0.5 apart, so the balls overlap from the first step. Two steps follow the
// destruction so that an exit reported late would be caught too.
TEST_F(PhysicsTest, ADestroyedColliderGivesNoExit) {
  std::vector<std::string> log;
  GameObject* zone = Ball({0, 0, 0}, 1);
  zone->GetComponent<Collider>()->set_isTrigger(true);
  zone->AddComponent<Recorder>()->log = &log;
  GameObject* mover = Ball({0.5f, 0, 0}, 0.5f);
  mover->set_name("mover");
  mover->AddComponent<Rigidbody>()->set_isKinematic(true);
  world.Step(0.125);
  world.Destroy(mover);
  world.Step(0.125);
  world.Step(0.125);
  EXPECT_EQ(log, (std::vector<std::string>{"enter mover"}));
}

// The anchor is relative to the bone: one unit above y = 9 is y = 10, where the kinematic root
// stands. After two seconds the bone must still hang there.
TEST_F(PhysicsTest, JointsHoldBonesTogether) {
  GameObject* root = Box({0, 10, 0}, {0.2f, 0.2f, 0.2f});
  root->AddComponent<Rigidbody>()->set_isKinematic(true);
  GameObject* bone = Box({0, 9, 0}, {0.2f, 0.2f, 0.2f});
  bone->AddComponent<Rigidbody>();
  auto* joint = bone->AddComponent<engine::Joint>();
  joint->connectedBody = root->GetComponent<Rigidbody>();
  joint->anchor = {0, 1, 0};
  for (int i = 0; i < 100; ++i) physics.Step(0.02f);
  EXPECT_NEAR(bone->transform()->position().y, 9.0f, 0.05f);
  bone->GetComponent<engine::Joint>()->set_enabled(false);
  // Half a second of free fall is about 1.2 units, enough to take the bone from 9 to below 8 once
  // the joint lets go.
  for (int i = 0; i < 25; ++i) physics.Step(0.02f);
  EXPECT_LT(bone->transform()->position().y, 8.0f);
}

// Each run builds its own worlds, so anything carried over from the first, or any dependence on
// addresses, could show up as a difference in the second.
TEST(PhysicsRepeatTest, TheSameSceneStepsTheSameWay) {
  auto run = [] {
    engine::World world;
    PhysicsWorld physics;
    GameObject* ground = world.CreateGameObject("ground");
    ground->AddComponent<BoxCollider>()->set_size({50, 1, 50});
    std::vector<GameObject*> boxes;
    for (int i = 0; i < 20; ++i) {
      GameObject* b = world.CreateGameObject("b");
      // Shifting each box by 0, 0.1 or 0.2 and turning it 7 degrees more than the last makes the
      // contacts uneven, so small differences in solving order have a chance to grow.
      b->transform()->set_position({0.1f * static_cast<float>(i % 3), 1.0f + 1.05f * static_cast<float>(i), 0});
      b->transform()->set_eulerAngles({0, 7.0f * static_cast<float>(i), 0});
      b->AddComponent<BoxCollider>();
      b->AddComponent<Rigidbody>();
      boxes.push_back(b);
    }
    for (int i = 0; i < 200; ++i) physics.Step(0.02f);
    std::vector<float> out;
    for (auto* b : boxes) {
      Vector3 p = b->transform()->position();
      // Three floats per box: a failing index i means box i / 3, axis i % 3.
      out.insert(out.end(), {p.x, p.y, p.z});
    }
    return out;
  };
  auto first = run();
  auto second = run();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], second[i]) << i;  // bit for bit
  EXPECT_LT(first[1], 25.0f);                                                          // they did fall
}

}  // namespace
