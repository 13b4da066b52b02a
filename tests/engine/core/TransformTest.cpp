/*
 * Pins the rotation conventions and the parent and child arithmetic of Transform with values that
 * can be worked out by hand. The first test needs only Quaternion and Vector3; the second makes a
 * runtime for its world and follows one child through a change of parent, local edits and its
 * release.
 */
#include "engine/core/Runtime.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST(TransformTest, PinnedConventions) {
  // Left-handed, y up, z forward: yaw 90 turns forward into +x.
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::Forward(), {1, 0, 0});
  // Pitch 90 (about x) turns forward down.
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::Forward(), {0, -1, 0});
  // Roll 90 (about z) turns right into up.
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::Right(), {0, 1, 0});
  // z first, then x, then y.
  Quaternion q = Quaternion::Euler(30, 60, 45);
  // The rightmost factor acts on a vector first, so this product turns about z, then x, then y.
  Quaternion manual = Quaternion::AngleAxis(60, Vector3::Up()) * Quaternion::AngleAxis(30, Vector3::Right()) *
                      Quaternion::AngleAxis(45, Vector3::Forward());
  EXPECT_TRUE(q == manual);
  // Angles read back in [0, 360).
  struct Row {
    Vector3 in, out;
  } rows[] = {{{30, 60, 45}, {30, 60, 45}},
              {{-10, -20, -30}, {350, 340, 330}},
              {{0, 360, 0}, {0, 0, 0}},
              {{10, 400, 0}, {10, 40, 0}}};
  for (auto& r : rows) {
    Vector3 e = Quaternion::Euler(r.in).EulerAngles();
    ExpectNear(e, r.out, 1e-2f);
    // The tolerance above would accept a yaw slightly below 0, so the range is checked on its own.
    EXPECT_GE(e.y, 0);
    EXPECT_LT(e.y, 360);
  }
}

TEST(TransformTest, HierarchyKeepsWorldValuesAndConvertsLocalOnes) {
  Runtime runtime;
  World& world = runtime.world();
  Transform* parent = world.CreateGameObject("p")->transform();
  Transform* child = world.CreateGameObject("c")->transform();
  parent->set_position({10, 0, 0});
  parent->set_eulerAngles({0, 90, 0});
  parent->set_localScale({2, 2, 2});
  child->set_position({10, 0, 5});
  ASSERT_TRUE(child->SetParent(parent));
  ExpectNear(child->position(), {10, 0, 5});
  // The offset from the parent is (0, 0, 5). Undoing the yaw of 90 turns it into (-5, 0, 0), and
  // the parent's scale of 2 halves it.
  ExpectNear(child->localPosition(), {-2.5f, 0, 0});
  EXPECT_EQ(child->GetSiblingIndex(), 0);
  child->set_localPosition({0, 0, 1});
  // Scaled by 2 and turned by the yaw, (0, 0, 1) becomes (2, 0, 0), which is added to the parent's
  // (10, 0, 0).
  ExpectNear(child->position(), {12, 0, 0});
  ExpectNear(child->forward(), {0, 0, 1});  // the world rotation was kept
  child->set_localRotation(Quaternion::Identity());
  ExpectNear(child->forward(), {1, 0, 0});
  ExpectNear(parent->InverseTransformPoint(child->position()), child->localPosition());
  ExpectNear(child->lossyScale(), {1, 1, 1});  // so was the world scale
  ExpectNear(child->localScale(), {0.5f, 0.5f, 0.5f});
  // With false the local values are kept instead of the world ones, so the local (0, 0, 1) becomes
  // the world position.
  ASSERT_TRUE(child->SetParent(nullptr, false));
  ExpectNear(child->position(), {0, 0, 1});
}
