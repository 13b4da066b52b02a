#pragma once
// Navigation meshes on Recast/Detour: baked from scene triangles or loaded
// from baked bytes (a bundle carries them), and the queries the scripts use.
// Areas 0..15 map to Detour's 16 polygon flag bits (flag = 1 << area), so an
// area mask filters by area; areas 16..31 cannot be told apart and a mask of
// -1 means every area. Detour is used as packaged (no virtual filter): the
// mask is the only filter. Main thread.
#include "engine/math/Vector.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;

namespace engine::nav {

struct BakeSettings {
  float cellSize = 0.25f, cellHeight = 0.05f;
  float agentHeight = 2, agentRadius = 0, agentMaxClimb = 0.4f, agentMaxSlope = 45;
  // 0: one tile. Else square tiles of about this many world units a side
  // (whole cells), which Detour links at their edges: large worlds bake and
  // load as a grid, and a tile holds at most 4096 cells a side.
  float tileSize = 0;
};

enum class PathStatus { PathComplete = 0, PathPartial = 1, PathInvalid = 2 };

struct NavMeshHit {
  Vector3 position;
  float distance = 0;
  bool hit = false;  // sample: found; raycast: stopped before the target
};

class NavMeshError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NavMesh {
 public:
  // Triangles (three indices each) with an area per triangle (0..15, default 0).
  // Throws NavMeshError when nothing walkable is left or the input is malformed.
  static std::shared_ptr<NavMesh> Bake(std::span<const Vector3> vertices, std::span<const std::int32_t> indices,
                                       std::span<const std::uint8_t> areas = {}, const BakeSettings& settings = {});
  // From bytes made by Data(); throws NavMeshError naming what is wrong.
  static std::shared_ptr<NavMesh> FromData(std::span<const std::uint8_t> bytes);
  ~NavMesh();

  // The baked bytes: a small header, then Detour's tile data (one tile), or
  // the tile grid and each tile with its size.
  const std::vector<std::uint8_t>& Data() const { return data_; }

  // The nearest mesh point within maxDistance (a sphere, not Detour's box).
  bool SamplePosition(Vector3 position, NavMeshHit& hit, float maxDistance, int areaMask) const;
  // Walks the surface from start toward end: where it stops at an edge, or end.
  // Off the mesh (nothing within 0.5 across, 2 up or down) it stays at start.
  bool Raycast(Vector3 start, Vector3 end, NavMeshHit& hit, int areaMask) const;
  // The corners of the shortest path; status partial when end is unreachable.
  PathStatus CalculatePath(Vector3 start, Vector3 end, int areaMask, std::vector<Vector3>& corners) const;

  static std::uint16_t IncludeFlags(int areaMask);
  dtNavMesh& detour() const { return *mesh_; }
  dtNavMeshQuery& query() const { return *query_; }

  // The mesh the scripts' queries use (null: none loaded).
  static std::shared_ptr<NavMesh> Current();
  static void SetCurrent(std::shared_ptr<NavMesh> mesh);

 private:
  NavMesh() = default;
  void Init();
  std::vector<std::uint8_t> data_;
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
};

}  // namespace engine::nav
