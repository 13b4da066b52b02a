// Navigation through our layer against the same Detour calls made directly
// on the same mesh in the same run: a nearest-point sample and a path with
// its corners on a 60 x 60 floor with a grid of holes, baked as one tile and
// as a grid of 12 x 12 unit tiles (paths then cross tile edges).
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <vector>

#include "bench/common/BenchPair.h"
#include "engine/nav/NavMesh.h"

namespace {
using engine::Vector3;

// Runs position samples and corner paths through NavMesh, and again through the dtNavMeshQuery
// that the same NavMesh hands out. Bake builds the floor from 2 x 2 quads, and Mesh() keeps the
// two bakes for the whole run. Both sides of a pair take their positions from Point() with the
// same running index, so they get the same sequence of questions. The Detour path does its steps
// by hand: snap both ends to polygons, find the corridor, then pull the corners out of it.
std::shared_ptr<engine::nav::NavMesh> Bake(float tileSize) {
  {
    std::vector<Vector3> v;
    std::vector<std::int32_t> idx;
    for (int x = 0; x < 30; ++x)
      for (int z = 0; z < 30; ++z) {
        if (x % 4 == 2 && z % 4 == 2) continue;  // holes: paths must go round
        auto base = static_cast<std::int32_t>(v.size());
        float fx = static_cast<float>(x) * 2, fz = static_cast<float>(z) * 2;
        v.insert(v.end(), {{fx, 0, fz}, {fx + 2, 0, fz}, {fx + 2, 0, fz + 2}, {fx, 0, fz + 2}});
        // This index order makes both triangles face up, towards +Y; swapping two indices would
        // turn a face down.
        idx.insert(idx.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
      }
    engine::nav::BakeSettings s;
    s.cellSize = 0.3f;
    s.cellHeight = 0.2f;
    s.tileSize = tileSize;
    return engine::nav::NavMesh::Bake(v, idx, {}, s);
  }
}

std::shared_ptr<engine::nav::NavMesh> Mesh(bool tiled = false) {
  // Both meshes are baked on the first call, whichever one is asked for, so that cost falls before
  // the timed loops.
  static std::shared_ptr<engine::nav::NavMesh> one = Bake(0), grid = Bake(12);
  return tiled ? grid : one;
}

// Neither 7 nor 13 shares a factor with 57, so the points repeat only after 57 steps. For i = 10,
// 70 % 57 = 13 and 130 % 57 = 16, giving (14.3, 0.5, 17.1).
Vector3 Point(int i) { return {1.3f + static_cast<float>(i * 7 % 57), 0.5f, 1.1f + static_cast<float>(i * 13 % 57)}; }

void BM_OurSample(benchmark::State& state) {
  auto mesh = Mesh();
  engine::nav::NavMeshHit hit;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(mesh->SamplePosition(Point(i++), hit, 4, -1));
}
void BM_DetourSample(benchmark::State& state) {
  auto mesh = Mesh();
  dtNavMeshQuery& q = mesh->query();
  dtQueryFilter filter;
  filter.setIncludeFlags(0xFFFF);
  // These are half extents: the box reaches 4 units each way, matching the 4 given to
  // SamplePosition.
  const float ext[3] = {4, 4, 4};
  int i = 0;
  for (auto _ : state) {
    Vector3 p = Point(i++);
    const float c[3] = {p.x, p.y, p.z};
    dtPolyRef ref = 0;
    float nearest[3];
    q.findNearestPoly(c, ext, &filter, &ref, nearest);
    benchmark::DoNotOptimize(ref);
  }
}

void OurPath(benchmark::State& state, bool tiled) {
  auto mesh = Mesh(tiled);
  std::vector<Vector3> corners;
  int i = 0;
  for (auto _ : state) {
    // An index 17 further on shifts x by 5 or -52 and z by 50 or -7, so the two ends never
    // coincide.
    benchmark::DoNotOptimize(mesh->CalculatePath(Point(i), Point(i + 17), -1, corners));
    ++i;
  }
}
void DetourPath(benchmark::State& state, bool tiled) {
  auto mesh = Mesh(tiled);
  dtNavMeshQuery& q = mesh->query();
  dtQueryFilter filter;
  filter.setIncludeFlags(0xFFFF);
  const float ext[3] = {2, 4, 2};
  std::vector<Vector3> corners;
  int i = 0;
  for (auto _ : state) {
    Vector3 a = Point(i), b = Point(i + 17);
    ++i;
    const float s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
    dtPolyRef from = 0, to = 0;
    float sp[3], ep[3];
    q.findNearestPoly(s, ext, &filter, &from, sp);
    q.findNearestPoly(e, ext, &filter, &to, ep);
    dtPolyRef polys[256];
    int n = 0;
    q.findPath(from, to, sp, ep, &filter, polys, &n, 256);
    float straight[256 * 3];
    int m = 0;
    // Without a corridor n is 0, the corner search is skipped, and m stays 0, which leaves corners
    // empty.
    if (n > 0) q.findStraightPath(sp, ep, polys, n, straight, nullptr, nullptr, &m, 256);
    // Clearing keeps the capacity, so later paths reuse the storage.
    corners.clear();
    for (int k = 0; k < m; ++k) corners.push_back({straight[3 * k], straight[3 * k + 1], straight[3 * k + 2]});
    benchmark::DoNotOptimize(corners.data());
  }
}

void BM_OurPath(benchmark::State& s) { OurPath(s, false); }
void BM_DetourPath(benchmark::State& s) { DetourPath(s, false); }
void BM_OurPathTiled(benchmark::State& s) { OurPath(s, true); }
void BM_DetourPathTiled(benchmark::State& s) { DetourPath(s, true); }

BENCHMARK(BM_OurSample);
BENCHMARK(BM_DetourSample);
BENCHMARK(BM_OurPath);
BENCHMARK(BM_DetourPath);
RT_BENCH_PAIR(nav_sample, "BM_OurSample", "BM_DetourSample");
RT_BENCH_PAIR(nav_path, "BM_OurPath", "BM_DetourPath");
BENCHMARK(BM_OurPathTiled);
BENCHMARK(BM_DetourPathTiled);
RT_BENCH_PAIR(nav_path_tiled, "BM_OurPathTiled", "BM_DetourPathTiled");

}  // namespace
