// Navigation on a small known mesh baked by real Recast: a flat 10 x 10
// floor at y = 0, and an L of two areas for the masks.
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {
using engine::Vector3;
using engine::nav::NavMesh;
using engine::nav::NavMeshHit;
using engine::nav::PathStatus;

// Both triangles are wound so that their normals point up: for 0, 2, 1 the cross product is (0,
// 100, 0). Recast judges walkable ground by that direction, so the reversed order would leave no
// floor. The areas list has one entry per triangle.
std::shared_ptr<NavMesh> Floor(std::uint8_t area = 0) {
  std::vector<Vector3> v = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  std::vector<std::int32_t> i = {0, 2, 1, 0, 3, 2};
  std::vector<std::uint8_t> a = {area, area};
  return NavMesh::Bake(v, i, a);
}

// The default tolerance leaves room for the bake, which works on a grid of cells and so moves
// edges and heights a little.
void ExpectNear(Vector3 got, Vector3 want, float tol = 0.06f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST(NavMeshTest, SamplesWithinARadiusNotABox) {
  auto mesh = Floor();
  NavMeshHit hit;
  ASSERT_TRUE(mesh->SamplePosition({5, 3, 5}, hit, 4, -1));
  ExpectNear(hit.position, {5, 0, 5});
  // The floor is 10 below the point, beyond the radius of 4; the next call repeats it with a
  // radius of 50 and succeeds.
  EXPECT_FALSE(mesh->SamplePosition({5, 10, 5}, hit, 4, -1));
  ASSERT_TRUE(mesh->SamplePosition({5, 10, 5}, hit, 50, -1));
  ExpectNear(hit.position, {5, 0, 5});
  // (13, 0, 13) lies inside the 4-unit box around the corner but 4.24 away.
  EXPECT_FALSE(mesh->SamplePosition({13, 0, 13}, hit, 4, -1));
  // The nearest point is the corner (10, 0, 10), about 127 away: too far for 50, but within 300.
  EXPECT_FALSE(mesh->SamplePosition({100, 0, 100}, hit, 50, -1));
  ASSERT_TRUE(mesh->SamplePosition({100, 0, 100}, hit, 300, -1));
  ExpectNear(hit.position, {10, 0, 10});
}

TEST(NavMeshTest, RaycastsStopAtTheEdgeOrReachTheTarget) {
  auto mesh = Floor();
  NavMeshHit hit;
  // True means that an edge stopped the ray before its target, and the hit holds the place where
  // it stopped. False leaves the target itself in the hit.
  EXPECT_TRUE(mesh->Raycast({1, 0, 1}, {20, 0, 1}, hit, -1));
  ExpectNear(hit.position, {10, 0, 1});
  EXPECT_FALSE(mesh->Raycast({1, 0, 1}, {5, 0, 5}, hit, -1));
  ExpectNear(hit.position, {5, 0, 5});
  EXPECT_FALSE(mesh->Raycast({50, 0, 50}, {5, 0, 5}, hit, -1));  // off the mesh: stays
  // A tolerance of 0 asks for the start point exactly as given, not one moved onto the mesh.
  ExpectNear(hit.position, {50, 0, 50}, 0);
}

TEST(NavMeshTest, AreaMasksFilterByArea) {
  auto mesh = Floor(3);
  // Area 3 is matched by bit 3 of a mask, so 1 << 3 finds this floor, while 1 << 0 and an empty
  // mask do not. -1 has every bit set.
  NavMeshHit hit;
  EXPECT_TRUE(mesh->SamplePosition({5, 0, 5}, hit, 4, 1 << 3));
  EXPECT_FALSE(mesh->SamplePosition({5, 0, 5}, hit, 4, 1 << 0));
  EXPECT_FALSE(mesh->SamplePosition({5, 0, 5}, hit, 4, 0));
  EXPECT_TRUE(mesh->SamplePosition({5, 0, 5}, hit, 4, -1));
  EXPECT_EQ(NavMesh::IncludeFlags(-1), 0xFFFF);
  EXPECT_EQ(NavMesh::IncludeFlags(1 << 20), 0);  // areas above 15 cannot be told apart
  // Only areas 0 to 15 have a bit in the 16-bit flags, so baking with area 16 is refused.
  EXPECT_THROW(Floor(16), engine::nav::NavMeshError);
}

// Two rooms joined by a corridor, the corridor in area 1.
std::shared_ptr<NavMesh> Rooms() {
  // The corridor shares no vertex with the rooms: its end from (4, 0, 1) to (4, 0, 3) lies inside
  // room A's side from z = 0 to z = 4. The bake joins the pieces by position.
  std::vector<Vector3> v = {{0, 0, 0}, {4, 0, 0},  {4, 0, 4},  {0, 0, 4},   // room A
                            {4, 0, 1}, {8, 0, 1},  {8, 0, 3},  {4, 0, 3},   // corridor
                            {8, 0, 0}, {12, 0, 0}, {12, 0, 4}, {8, 0, 4}};  // room B
  std::vector<std::int32_t> i = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6, 8, 10, 9, 8, 11, 10};
  std::vector<std::uint8_t> a = {0, 0, 1, 1, 0, 0};
  return NavMesh::Bake(v, i, a);
}

TEST(NavMeshTest, PathsGoThroughAllowedAreasOnly) {
  auto mesh = Rooms();
  std::vector<Vector3> corners;
  EXPECT_EQ(mesh->CalculatePath({1, 0, 2}, {11, 0, 2}, -1, corners), PathStatus::PathComplete);
  ASSERT_GE(corners.size(), 2u);
  ExpectNear(corners.front(), {1, 0, 2});
  ExpectNear(corners.back(), {11, 0, 2});
  EXPECT_EQ(mesh->CalculatePath({1, 0, 2}, {11, 0, 2}, 1 << 0, corners), PathStatus::PathPartial);  // no corridor
  // Without the corridor the path ends at room A's side, x = 4, with a little room for the bake.
  EXPECT_LT(corners.back().x, 4.1f);
  // The start lies in area 0, which this mask leaves out, so there is no polygon to begin from and
  // not even a partial path.
  EXPECT_EQ(mesh->CalculatePath({1, 0, 2}, {11, 0, 2}, 1 << 1, corners), PathStatus::PathInvalid);
}

TEST(NavMeshTest, BakedBytesLoadAgainAndBadBytesAreRefused) {
  auto mesh = Floor();
  auto again = NavMesh::FromData(mesh->Data());
  NavMeshHit hit;
  ASSERT_TRUE(again->SamplePosition({5, 3, 5}, hit, 4, -1));
  ExpectNear(hit.position, {5, 0, 5});
  std::vector<std::uint8_t> bad = mesh->Data();
  // The data has 8 bytes of its own before the Detour tile. This breaks the first of them; the
  // case with bad[8] breaks the first byte of the tile.
  bad[0] = 'X';
  EXPECT_THROW(NavMesh::FromData(bad), engine::nav::NavMeshError);
  // 12 bytes are the 8-byte prefix and 4 bytes of the tile, too few for a Detour header.
  std::vector<std::uint8_t> cut(mesh->Data().begin(), mesh->Data().begin() + 12);
  EXPECT_THROW(NavMesh::FromData(cut), engine::nav::NavMeshError);
  bad = mesh->Data();
  bad[8] ^= 0xFF;  // Detour's own magic
  EXPECT_THROW(NavMesh::FromData(bad), engine::nav::NavMeshError);
  // Damaged counts and indices are refused instead of read past the tile.
  auto header = [&](std::vector<std::uint8_t> b, std::size_t field, int value) {
    // The vector is taken by value, so each case damages a fresh copy. The offset skips the 8-byte
    // prefix, and memcpy writes the field whatever its alignment.
    std::memcpy(b.data() + 8 + field, &value, sizeof value);
    return b;
  };
  EXPECT_THROW(NavMesh::FromData(header(mesh->Data(), offsetof(dtMeshHeader, polyCount), 100000)),
               engine::nav::NavMeshError);
  EXPECT_THROW(NavMesh::FromData(header(mesh->Data(), offsetof(dtMeshHeader, vertCount), 0)),
               engine::nav::NavMeshError);
  EXPECT_THROW(NavMesh::FromData(header(mesh->Data(), offsetof(dtMeshHeader, detailTriCount), -1)),
               engine::nav::NavMeshError);
  // The header is intact here and still describes the full tile, so the missing 16 bytes can only
  // be noticed by comparing its sizes with the length of the data.
  std::vector<std::uint8_t> shortTile(mesh->Data().begin(), mesh->Data().end() - 16);
  EXPECT_THROW(NavMesh::FromData(shortTile), engine::nav::NavMeshError);
}

TEST(NavMeshAgentTest, WalksThePathAtItsSpeed) {
  engine::World world;
  // The agent is not handed a mesh; it works on the current one, so this comes before Warp and
  // SetDestination.
  NavMesh::SetCurrent(Rooms());
  auto* go = world.CreateGameObject("walker");
  auto* agent = go->AddComponent<engine::nav::NavMeshAgent>();
  ASSERT_TRUE(agent->Warp({1, 0, 2}));
  agent->speed = 2;
  ASSERT_TRUE(agent->SetDestination({11, 0, 2}));
  float before = agent->remainingDistance();
  // The corridor spans z = 1 to 3, so the way along z = 2 is straight and its length is 11 - 1 =
  // 10.
  EXPECT_NEAR(before, 10, 0.2f);
  world.Step(0.25);  // starts it
  world.Step(0.25);
  // Two steps of 0.25 s at speed 2 cover 1 unit, so about 9 remain.
  EXPECT_NEAR(agent->remainingDistance(), before - 0.5f * 2, 0.1f);
  // Another 10 s would allow 20 units, more than the 9 left, so the agent has arrived and its path
  // is gone.
  for (int i = 0; i < 40; ++i) world.Step(0.25);
  EXPECT_FALSE(agent->hasPath());
  ExpectNear(go->transform()->position(), {11, 0, 2});
  EXPECT_FALSE(agent->SetDestination({50, 0, 50}));
  // The current mesh is shared by the whole process, so it is cleared for the tests that follow.
  NavMesh::SetCurrent(nullptr);
}

}  // namespace
