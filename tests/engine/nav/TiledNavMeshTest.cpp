// Navigation meshes baked as a grid of tiles by real Recast: paths, ray casts
// and samples across tile edges, the grid's bytes through a bundle file, and
// damaged grids refused.
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAsset.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"

#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
using engine::Vector3;
using engine::nav::NavMesh;
using engine::nav::NavMeshHit;
using engine::nav::PathStatus;
namespace ea = engine::assets;

// An L of floor at y = 0: a strip along x (z 0..6) and one along z (x 24..30),
// 30 units each way, in tiles of 8 units (4 x 4, of which 7 hold floor).
std::shared_ptr<NavMesh> TiledL(float tileSize = 8) {
  std::vector<Vector3> v = {{0, 0, 0},  {30, 0, 0}, {30, 0, 6},  {0, 0, 6},
                            {24, 0, 6}, {30, 0, 6}, {30, 0, 30}, {24, 0, 30}};
  std::vector<std::int32_t> i = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
  engine::nav::BakeSettings s;
  s.tileSize = tileSize;
  return NavMesh::Bake(v, i, {}, s);
}

float Length(const std::vector<Vector3>& corners) {
  float sum = 0;
  for (std::size_t k = 1; k < corners.size(); ++k) {
    Vector3 d = {corners[k].x - corners[k - 1].x, 0, corners[k].z - corners[k - 1].z};
    sum += std::sqrt(d.x * d.x + d.z * d.z);
  }
  return sum;
}

// What the queries give on a mesh, to compare one mesh against another.
struct Answers {
  PathStatus around, along;
  float aroundLength, alongLength;
  bool rayStopped;
  Vector3 rayEnd;
  bool sampled;
  Vector3 sample;
};

Answers Ask(const NavMesh& mesh) {
  Answers a;
  std::vector<Vector3> corners;
  a.around = mesh.CalculatePath({2, 0, 3}, {27, 0, 28}, -1, corners);
  a.aroundLength = Length(corners);
  a.along = mesh.CalculatePath({1, 0, 3}, {29, 0, 3}, -1, corners);
  a.alongLength = Length(corners);
  NavMeshHit hit;
  a.rayStopped = mesh.Raycast({2, 0, 3}, {2, 0, 20}, hit, -1);
  a.rayEnd = hit.position;
  a.sampled = mesh.SamplePosition({16, 1, 16}, hit, 20, -1);
  a.sample = hit.position;
  return a;
}

TEST(TiledNavMeshTest, PathsRaysAndSamplesCrossTileEdges) {
  auto mesh = TiledL();
  const dtNavMesh& detour = mesh->detour();
  int tiles = 0;
  for (int k = 0; k < detour.getMaxTiles(); ++k)
    if (const dtMeshTile* t = detour.getTile(k); t && t->header) ++tiles;
  EXPECT_EQ(tiles, 7);

  Answers a = Ask(*mesh);
  // Along the strip: straight through four tiles.
  EXPECT_EQ(a.along, PathStatus::PathComplete);
  EXPECT_NEAR(a.alongLength, 28, 0.1);
  // Around the corner: longer than the straight line (35.4), no longer than the two legs (50).
  EXPECT_EQ(a.around, PathStatus::PathComplete);
  EXPECT_GT(a.aroundLength, 36);
  EXPECT_LT(a.aroundLength, 50);
  // A ray across the strip stops at its far edge.
  EXPECT_TRUE(a.rayStopped);
  EXPECT_NEAR(a.rayEnd.z, 6, 0.1);
  // From the L's empty middle the nearest floor is the inner edge of the
  // upright (8 away), found in another tile than the point's own.
  ASSERT_TRUE(a.sampled);
  EXPECT_NEAR(a.sample.x, 24, 0.3);
  EXPECT_NEAR(a.sample.z, 16, 0.3);

  // One tile gives the same answers.
  Answers one = Ask(*TiledL(0));
  EXPECT_EQ(one.around, a.around);
  EXPECT_NEAR(one.aroundLength, a.aroundLength, 0.5);
  EXPECT_NEAR(one.alongLength, a.alongLength, 0.1);
}

TEST(TiledNavMeshTest, ATiledMeshLoadsFromABundle) {
  engine::nav::RegisterNavAssets();
  auto baked = TiledL();
  EXPECT_EQ(std::memcmp(baked->Data().data(), "RTNM\x02\0\0\0", 8), 0);
  rttest::TempDir dir{"nav-assets"};
  ea::BundleWriter w("scene_field");
  w.Add("Assets/Scenes/Field/NavMesh.asset", ea::AssetType::NavMesh, baked->Data(), true);
  w.Add("Assets/Scenes/Field/Broken.asset", ea::AssetType::NavMesh,
        std::vector<std::uint8_t>(baked->Data().begin(), baked->Data().begin() + 100));
  auto file = dir / "scene_field.bytes";
  engine::io::WriteFile(file, ea::MakeBundleFile(w.Build()));
  auto bundle = ea::Bundle::OpenFile(file, ea::kBundleFileOffset);
  auto asset = std::dynamic_pointer_cast<engine::nav::NavMeshAsset>(bundle->LoadAsset("NavMesh"));
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->mesh()->Data(), baked->Data());
  Answers a = Ask(*asset->mesh()), b = Ask(*baked);
  EXPECT_EQ(a.around, b.around);
  EXPECT_FLOAT_EQ(a.aroundLength, b.aroundLength);
  EXPECT_FLOAT_EQ(a.rayEnd.z, b.rayEnd.z);
  try {
    bundle->LoadAsset("Broken");
    ADD_FAILURE() << "a cut mesh loaded";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Assets/Scenes/Field/Broken.asset"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("NavMesh data"), std::string::npos) << e.what();
  }
}

TEST(TiledNavMeshTest, DamagedGridsAreRefused) {
  const std::vector<std::uint8_t> good = TiledL()->Data();
  auto put32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.at(at + static_cast<std::size_t>(k)) = static_cast<std::uint8_t>(v >> (8 * k));
    return b;
  };
  const std::uint32_t firstSize = good[40] | good[41] << 8 | good[42] << 16;
  // The first tile twice: the count says one more and the bytes repeat it.
  std::vector<std::uint8_t> twice = put32(good, 36, 8);
  twice.insert(twice.end(), good.begin() + 40, good.begin() + 44 + (firstSize + 3) / 4 * 4);
  auto trailing = good;
  trailing.resize(good.size() + 4, 0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"cut in the grid", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), "truncated tile grid"},
      {"cut in a tile", std::vector<std::uint8_t>(good.begin(), good.end() - 8), "left"},
      {"more tiles than the grid", put32(good, 36, 17), "for a grid of"},
      {"references too wide", put32(good, 32, 1u << 20), "32-bit polygon references"},
      {"a zero tile width", put32(good, 20, 0), "bad tile grid"},
      {"a tile size past the end", put32(good, 40, 0x7FFFFFFF), "left"},
      {"a tile twice", twice, "second tile at its place"},
      {"bytes after the tiles", trailing, "bytes after the last tile"},
  };
  for (const auto& c : cases) {
    try {
      NavMesh::FromData(c.bytes);
      ADD_FAILURE() << c.what << " loaded";
    } catch (const engine::nav::NavMeshError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
