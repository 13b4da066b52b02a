// Area damage, breakable objects, destructors and ragdolls on real Bullet.
#include "shell/physics/Destruction.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
using engine::BoxCollider;
using engine::GameObject;
using engine::Quaternion;
using engine::Rigidbody;
using engine::Vector3;
using Glazier::Destructable;
using Glazier::Destruction;

// Builds small scenes of breakable boxes, loose bodies and bones, applies damage, and reads back
// broken flags, collider states and velocities. A scene owns its world and its physics world, with
// gravity off so that a velocity can be traced to the damage alone. Objects are placed first, then
// Start() runs one step of zero time so that the components are started and registered before
// damage is applied. Damage hands forces to the bodies, and these show up as velocity only after a
// physics step of 0.02 s.
struct Scene {
  engine::World world;
  engine::physics::PhysicsWorld physics;
  Scene() {
    world.time().fixedDeltaTime = 0.02f;
    physics.set_gravity({0, 0, 0});
  }
  // A breakable object on layer 15: a trigger box of `size` and one piece below it.
  Destructable* Breakable(Vector3 at, float size = 0.02f) {
    GameObject* go = world.CreateGameObject("breakable");
    go->set_layer(15);
    go->transform()->set_position(at);
    go->AddComponent<BoxCollider>()->set_size({size, size, size});
    // The piece is the first and only child, which PieceBody relies on when it takes child 0.
    GameObject* piece = world.CreateGameObject("piece", go->transform());
    piece->transform()->set_localPosition({0, 0, 0});
    piece->AddComponent<BoxCollider>()->set_size({0.01f, 0.01f, 0.01f});
    piece->AddComponent<Rigidbody>();
    return go->AddComponent<Destructable>();
  }
  Rigidbody* Loose(Vector3 at, float mass = 1) {
    // Same layer as the breakables but no Destructable, so damage can push this body but has
    // nothing to break.
    GameObject* go = world.CreateGameObject("loose");
    go->set_layer(15);
    go->transform()->set_position(at);
    go->AddComponent<BoxCollider>()->set_size({0.1f, 0.1f, 0.1f});
    auto* b = go->AddComponent<Rigidbody>();
    b->set_mass(mass);
    return b;
  }
  void Start() { world.Step(0); }
};

Rigidbody* PieceBody(Destructable* d) {
  return d->gameObject()->transform()->GetChild(0)->gameObject()->GetComponent<Rigidbody>();
}

TEST(DestructionTest, IntactObjectsHideTheirPiecesUntilBroken) {
  Scene s;
  Destructable* d = s.Breakable({1, 0, 0});
  s.Start();
  ASSERT_EQ(d->destrbs().size(), 1u);
  ASSERT_EQ(d->triggers().size(), 1u);
  EXPECT_TRUE(d->triggers()[0]->isTrigger());
  EXPECT_FALSE(d->destrbs()[0]->enabled());
  EXPECT_TRUE(PieceBody(d)->isKinematic());
  // Radius 2 reaches the object at x = 1. The piece's collider and body switch over inside this
  // call, before any physics step.
  Destruction::ApplyDamage({0, 0, 0}, 2, 100);
  EXPECT_TRUE(d->broken());
  EXPECT_TRUE(d->destrbs()[0]->enabled());
  EXPECT_FALSE(PieceBody(d)->isKinematic());
  EXPECT_FALSE(d->triggers()[0]->enabled());
  EXPECT_TRUE(d->updateWhenOffscreen);
  s.physics.Step(0.02f);
  EXPECT_GT(PieceBody(d)->velocity().x, 0.0f);  // blown away from the point of impact
}

TEST(DestructionTest, ThirtyBreakablesBreakSixteenPerQueryLowestIdsFirst) {
  Scene s;
  std::vector<Destructable*> all;
  // Boxes 0.02 wide stand 0.1 apart, so they don't touch. The farthest, at x = 2.9 and z = 0.5, is
  // about 2.94 away, well inside radius 10: what limits the first call is the 16 results per
  // query, not distance.
  for (int i = 0; i < 30; ++i) all.push_back(s.Breakable({0.1f * static_cast<float>(i), 0, 0.5f}));
  s.Start();
  Destruction::ApplyDamage({0, 0, 0}, 10, 100);
  std::vector<std::int64_t> broken, ids;
  for (auto* d : all) {
    ids.push_back(d->InstanceId());
    if (d->broken()) broken.push_back(d->InstanceId());
  }
  // Both lists are sorted so that the check holds whatever relation ids have to creation order.
  std::sort(ids.begin(), ids.end());
  std::sort(broken.begin(), broken.end());
  EXPECT_EQ(broken, std::vector<std::int64_t>(ids.begin(), ids.begin() + 16));
  Destruction::ApplyDamage({0, 0, 0}, 10, 100);  // broken ones no longer answer: the other 14 go
  EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](Destructable* d) { return d->broken(); }));
}

TEST(DestructionTest, LooseBodiesArePushedOnlyWhileABreakableExists) {
  Scene s;
  Rigidbody* near = s.Loose({1, 0, 0});
  s.Start();
  Destruction::ApplyDamage({0, 0, 0}, 3, 10);  // nothing registered: no effect at all
  s.physics.Step(0.02f);
  EXPECT_EQ(near->velocity(), Vector3{});

  Scene t;
  // At 100 units this breakable is far outside the radius of 6. Its mere existence is what lets
  // the loose body be pushed.
  t.Breakable({100, 0, 0});
  Rigidbody* body = t.Loose({3, 4, 0}, 2);
  t.Start();
  Destruction::ApplyDamage({0, 0, 0}, 6, 10);
  t.physics.Step(0.02f);
  // The body is 5 away, so the direction is (0.6, 0.8). The full force of 10 applies, without
  // falloff: (6, 8) on 2 kg is (3, 4), and over 0.02 s this gives (0.06, 0.08).
  EXPECT_NEAR(body->velocity().x, 0.06f, 1e-6f);
  EXPECT_NEAR(body->velocity().y, 0.08f, 1e-6f);
  Destruction::ApplyDamage({0, 0, 0}, 6, 10);  // two frames between steps: forces add up
  Destruction::ApplyDamage({0, 0, 0}, 6, 10);
  t.physics.Step(0.02f);
  // Two more pushes in one step add 2 * 0.06 to the 0.06 the body already had. It has moved along
  // the line of the push, so the direction is unchanged.
  EXPECT_NEAR(body->velocity().x, 0.18f, 1e-6f);
}

TEST(DestructionTest, TheBoxUsesHalfWidthAndDepthButTheWholeHeight) {
  Scene s;
  struct Case {
    Vector3 at;
    bool found;
  } cases[] = {{{0.9f, 0, 0}, true},  {{1.1f, 0, 0}, false}, {{0, 1.9f, 0}, true},
               {{0, 2.1f, 0}, false}, {{0, 0, 0.9f}, true},  {{0, 0, 1.1f}, false}};
  std::vector<Destructable*> ds;
  for (auto& c : cases) ds.push_back(s.Breakable(c.at));
  s.Start();
  // Sizes of 2 reach 1 to either side in x and z but 2 up and down in y. The targets extend 0.01
  // from their centres, so 0.9 is clearly in and 1.1 clearly out, and likewise 1.9 and 2.1 in
  // height.
  Destruction::ApplyDamage({0, 0, 0}, Quaternion::Identity(), 2, 2, 2, 100);
  for (std::size_t i = 0; i < ds.size(); ++i) EXPECT_EQ(ds[i]->broken(), cases[i].found) << i;
}

TEST(DestructionTest, SectorsKeepTheirWedgeAroundForward) {
  // The angle is the whole wedge, half on each side of forward: 90 takes in 44 and leaves out 46.
  // At 270 the directions at 135 lie on the edge itself and must be found.
  struct Case {
    float angle;
    std::vector<float> found, missed;  // directions in degrees from forward (+z), turning toward +x
  } cases[] = {
      {90, {0, 44, -44}, {46, -46, 90, 180}},
      {270, {0, 90, 135, -90, -135}, {180}},
      {360, {0, 90, 135, 180, -90}, {}},
      {180, {0, 89, -89}, {135, 180}},
  };
  for (auto& c : cases) {
    Scene s;
    auto at = [](float deg, float height) {
      float r = deg * 3.14159265f / 180;
      return Vector3{3 * std::sin(r), height, 3 * std::cos(r)};
    };
    std::vector<Destructable*> in, out;
    // Raised by 0.5 before each use, so the first target sits at -1.5. In the 90 degree case the
    // one at 44 sits at -1, about 47 degrees from forward if height counted, yet it must break:
    // the wedge is measured in the horizontal plane.
    float height = -2;
    for (float d : c.found) in.push_back(s.Breakable(at(d, height += 0.5f)));  // any height in the sphere
    for (float d : c.missed) out.push_back(s.Breakable(at(d, 0)));
    s.Start();
    Destruction::ApplyDamage({0, 0, 0}, Quaternion::Identity(), 5, c.angle, 100);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_TRUE(in[i]->broken()) << c.angle << " at " << c.found[i];
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FALSE(out[i]->broken()) << c.angle << " at " << c.missed[i];
  }
  Scene s;  // the rotation turns the wedge: yaw 90 looks along +x
  Destructable* ahead = s.Breakable({3, 0, 0});
  Destructable* old = s.Breakable({0, 0, 3});
  s.Start();
  // A wedge of 60 reaches 30 to either side of +x, which leaves the target on +z 90 degrees off.
  Destruction::ApplyDamage({0, 0, 0}, Quaternion::Euler(0, 90, 0), 5, 60, 100);
  EXPECT_TRUE(ahead->broken());
  EXPECT_FALSE(old->broken());
}

TEST(DestructionTest, PiecesThatFallOutOfTheWorldSleep) {
  Scene s;
  s.physics.set_gravity({0, -9.81f, 0});
  Destructable* d = s.Breakable({0, -99.95f, 0});
  s.Start();
  // Breaks this one object directly, with no area query. It has to come before the velocity is
  // set, because until then the piece is kinematic.
  d->ApplyDamage(0, {0, 0, 0}, 10);
  // At 5 units per second one step of 0.02 s covers 0.1, enough to carry the piece from -99.95
  // past -100.
  PieceBody(d)->set_velocity({0, -5, 0});
  for (int i = 0; i < 5; ++i) s.world.Step(0.02);
  float y = PieceBody(d)->position().y;
  EXPECT_LT(y, -100.0f);
  EXPECT_TRUE(PieceBody(d)->IsSleeping());
  for (int i = 0; i < 20; ++i) s.world.Step(0.02);
  // Compared exactly: a piece that sleeps must not move at all in 20 more steps, although gravity
  // is on.
  EXPECT_EQ(PieceBody(d)->position().y, y);
}

TEST(DestructionTest, ADestructorBreaksWhatItTouches) {
  Scene s;
  Destructable* d = s.Breakable({0, 0, 0}, 1);
  GameObject* blade = s.world.CreateGameObject("blade");
  blade->transform()->set_position({5, 0, 0});
  auto* trigger = blade->AddComponent<engine::SphereCollider>();
  trigger->set_radius(0.5f);
  trigger->set_isTrigger(true);
  blade->AddComponent<Rigidbody>();
  auto* destructor = blade->AddComponent<Glazier::Destructor>();
  s.Start();
  EXPECT_TRUE(blade->GetComponent<Rigidbody>()->isKinematic());
  EXPECT_EQ(destructor->explosionForce, 100);
  // The box reaches 0.5 and the sphere 0.5, so they meet at a centre distance of 1. The loop stops
  // at the first break, which leaves the blade where it made contact: at 1.25 there is still a
  // gap, and the 1.05 limit below rejects a break there.
  for (float x = 5; x > 0 && !d->broken(); x -= 0.25f) {
    blade->transform()->set_position({x, 0, 0});
    // Two steps at each position let a contact found in the first be handled before the blade
    // moves on.
    s.world.Step(0.02);
    s.world.Step(0.02);
  }
  EXPECT_TRUE(d->broken());
  EXPECT_LT(blade->transform()->position().x, 1.05f);
}

TEST(RagdollTest, SwitchesBetweenAnimatedAndSimulatedBothWays) {
  Scene s;
  GameObject* hero = s.world.CreateGameObject("hero");
  std::vector<Rigidbody*> bones;
  for (int i = 0; i < 2; ++i) {
    GameObject* bone = s.world.CreateGameObject("bone", hero->transform());
    // Bones 3 apart with boxes 0.2 wide can't collide when their colliders come on, so their
    // velocities stay those of the impulse.
    bone->transform()->set_localPosition({0, static_cast<float>(i) * 3, 0});
    bone->AddComponent<BoxCollider>()->set_size({0.2f, 0.2f, 0.2f});
    bones.push_back(bone->AddComponent<Rigidbody>());
    bones.back()->set_mass(2);
  }
  auto* ragdoll = hero->AddComponent<Glazier::Ragdoll>();
  s.Start();
  auto colliderOn = [](Rigidbody* b) { return b->gameObject()->GetComponent<BoxCollider>()->enabled(); };
  // The second round starts from what Stop() left behind, so its first checks prove that bodies
  // are kinematic and colliders off again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(ragdoll->simulated());
    for (auto* b : bones) {
      EXPECT_TRUE(b->isKinematic());
      EXPECT_FALSE(colliderOn(b));
    }
    // An impulse changes velocity at once, so it is read below without a physics step. The upward
    // half is added by the ragdoll, as the direction given has no y.
    ragdoll->Force({1, 0, 0});
    for (auto* b : bones) {
      EXPECT_FALSE(b->isKinematic());
      EXPECT_TRUE(colliderOn(b));
      EXPECT_NEAR(b->velocity().x, 5.0f, 1e-5f);  // impulse 10 * (1, 0.5, 0) on 2 kg
      EXPECT_NEAR(b->velocity().y, 2.5f, 1e-5f);
    }
    s.physics.Step(0.02f);
    // At 5 units per second the step moves the bone about 0.1.
    EXPECT_GT(bones[0]->position().x, 0.05f);
    ragdoll->Stop();
    for (auto* b : bones) EXPECT_EQ(b->velocity(), Vector3{});
  }
}

}  // namespace
