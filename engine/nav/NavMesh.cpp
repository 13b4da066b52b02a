/*
 * Turns triangles into a navigation mesh with Recast and answers nearest-point, ray and path
 * queries on it with Detour. Bake voxelizes the geometry, builds one tile or a grid of them and
 * writes them into data_ behind a small header; FromData fills data_ from bytes saved earlier.
 * Both end in Init, which reads data_ back and creates mesh_ and query_, so a fresh bake passes
 * the same checks as loaded data and no query may run before it. Area numbers 0 to 15 become
 * single flag bits, which the queries match against an area mask.
 */
#include "engine/nav/NavMesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace engine::nav {
namespace {
constexpr std::uint8_t kMagic[4] = {'R', 'T', 'N', 'M'};
constexpr std::uint32_t kVersion = 1;       // one tile
constexpr std::uint32_t kTiledVersion = 2;  // a grid of tiles
// Sizes the fixed stack buffers of the queries; a route through more polygons is cut here and
// comes back as partial.
constexpr int kMaxPolys = 256;
// Shared ownership means a caller that still holds the result of Current keeps its mesh alive
// after SetCurrent replaces it.
std::shared_ptr<NavMesh> g_current;

// Recast objects must go back through their own free functions; with this deleter an exception
// from Require releases the stages already built.
struct Freer {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Freer>;

void Require(bool ok, const char* step) {
  if (!ok) throw NavMeshError(std::string("NavMesh bake: ") + step + " failed");
}

// A polygon passes when it shares at least one flag with the mask, so a mask of 0 matches nothing
// and -1 matches all sixteen areas.
dtQueryFilter Filter(int areaMask) {
  dtQueryFilter f;
  f.setIncludeFlags(NavMesh::IncludeFlags(areaMask));
  f.setExcludeFlags(0);
  return f;
}

float Dist(const float* a, Vector3 b) {
  float dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}  // namespace

// Bit n of the mask stands for area n, the same bit BuildTile writes into the polygon flags. Bits
// above 15 are dropped because Detour's flags are 16 bits wide.
std::uint16_t NavMesh::IncludeFlags(int areaMask) { return static_cast<std::uint16_t>(areaMask & 0xFFFF); }

NavMesh::~NavMesh() {
  // The query points into the mesh, so it goes first.
  dtFreeNavMeshQuery(query_);
  dtFreeNavMesh(mesh_);
}

std::shared_ptr<NavMesh> NavMesh::Current() { return g_current; }
void NavMesh::SetCurrent(std::shared_ptr<NavMesh> mesh) { g_current = std::move(mesh); }

namespace {
// The triangles as Recast takes them, with their walkable areas (area + 1, 0 not walkable).
struct Geometry {
  std::vector<float> verts;
  std::span<const std::int32_t> indices;
  std::vector<unsigned char> areas;
  int nv = 0, nt = 0;
  float bmin[3], bmax[3];
};

// One Detour tile over cfg's cells (its border included), or empty when
// nothing in it is walkable.
std::vector<std::uint8_t> BuildTile(const Geometry& g, rcConfig cfg, const BakeSettings& s, int tileX, int tileY) {
  // Each stage feeds on earlier ones: triangles become solid spans, then open spans, regions,
  // contours, polygons and finally Detour's tile format. The false turns off the context's logging
  // and timers.
  rcContext ctx(false);
  Owned<rcHeightfield> solid(rcAllocHeightfield());
  Require(solid && rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch),
          "heightfield");
  Require(rcRasterizeTriangles(&ctx, g.verts.data(), g.nv, g.indices.data(), g.areas.data(), g.nt, *solid,
                               cfg.walkableClimb),
          "rasterize");
  // Runs ahead of the ledge filter because it makes low steps walkable again and would otherwise
  // undo that filter's work.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  // Ledge filtering takes a cell off every border; with no agent radius the mesh reaches its edges.
  if (cfg.walkableRadius > 0) rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
  Owned<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
  Require(chf && rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf),
          "compact heightfield");
  // Pulls the walkable area back from walls by the agent's radius, so queries can treat the agent
  // as a point.
  if (cfg.walkableRadius > 0) Require(rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf), "erode");
  Require(rcBuildDistanceField(&ctx, *chf), "distance field");
  Require(rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea), "regions");
  Owned<rcContourSet> cset(rcAllocContourSet());
  Require(cset && rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset), "contours");
  Owned<rcPolyMesh> pmesh(rcAllocPolyMesh());
  Require(pmesh && rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh), "polygon mesh");
  if (pmesh->npolys == 0) return {};
  Owned<rcPolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
  Require(dmesh && rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh),
          "detail mesh");
  // Stored areas are one higher than the caller's, so the shift takes that off: area 3 is stored
  // as 4 and gets flag 1 << 3 = 8. Without a flag no filter would accept the polygon.
  for (int i = 0; i < pmesh->npolys; ++i) {
    unsigned char a = pmesh->areas[i];
    pmesh->flags[i] = a == RC_NULL_AREA ? 0 : static_cast<unsigned short>(1u << (a - 1));
  }

  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.agentMaxClimb;
  params.tileX = tileX;
  params.tileY = tileY;
  rcVcopy(params.bmin, pmesh->bmin);  // the tile's own bounds: the border is left out
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* tile = nullptr;
  int tileSize = 0;
  Require(dtCreateNavMeshData(&params, &tile, &tileSize), "tile data");
  std::vector<std::uint8_t> out(tile, tile + tileSize);
  dtFree(tile);
  return out;
}

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutF32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(out, v);
}
// Does no bounds check; the caller must know that four bytes exist from that offset. The top byte
// is cast before its shift so that a value of 128 or more doesn't run into int's sign bit.
std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
float GetF32(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v = GetU32(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// Bits needed to number v things from 0: 5 gives 3, 4 gives 2, and both 0 and 1 give 0. v must not
// exceed 2^31, beyond which no shift reaches it.
int Log2Ceil(unsigned v) {
  int bits = 0;
  while ((1u << bits) < v) ++bits;
  return bits;
}
}  // namespace

std::shared_ptr<NavMesh> NavMesh::Bake(std::span<const Vector3> vertices, std::span<const std::int32_t> indices,
                                       std::span<const std::uint8_t> areas, const BakeSettings& s) {
  if (indices.empty() || indices.size() % 3 != 0) throw NavMeshError("NavMesh bake: no triangles");
  const int nt = static_cast<int>(indices.size() / 3);
  if (!areas.empty() && areas.size() != static_cast<std::size_t>(nt))
    throw NavMeshError("NavMesh bake: " + std::to_string(areas.size()) + " areas for " + std::to_string(nt) +
                       " triangles");
  // Recast follows indices into the raw vertex array unchecked, so a stray one must stop here.
  for (std::int32_t i : indices)
    if (i < 0 || static_cast<std::size_t>(i) >= vertices.size())
      throw NavMeshError("NavMesh bake: index " + std::to_string(i) + " outside the vertices");
  for (std::uint8_t a : areas)
    if (a > 15) throw NavMeshError("NavMesh bake: area " + std::to_string(a) + " outside 0..15");
  // Written as !(x > 0) so that NaN fails as well; both sizes are divisors below.
  if (!(s.cellSize > 0) || !(s.cellHeight > 0)) throw NavMeshError("NavMesh bake: cell sizes must be positive");
  if (!(s.tileSize >= 0)) throw NavMeshError("NavMesh bake: the tile size must be 0 or more");

  Geometry g;
  g.verts.reserve(vertices.size() * 3);
  for (Vector3 v : vertices) g.verts.insert(g.verts.end(), {v.x, v.y, v.z});
  g.indices = indices;
  g.nv = static_cast<int>(vertices.size());
  g.nt = nt;
  rcCalcBounds(g.verts.data(), g.nv, g.bmin, g.bmax);

  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Rounding leans against the agent: height and radius go up, climb goes down. With cells 0.5
  // wide and 0.25 high, an agent 1.9 tall needs 8 cells, a radius of 0.6 takes 2 and a climb of
  // 0.6 allows 2.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12 / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  // No region is dropped for being small, so isolated islands survive; those under 400 cells are
  // merged into a neighbour where possible.
  cfg.minRegionArea = 0;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  rcVcopy(cfg.bmin, g.bmin);
  rcVcopy(cfg.bmax, g.bmax);
  cfg.bmax[1] += s.agentHeight;  // room above the highest floor
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

  // Walkable triangles carry area + 1 (0 is Recast's "not walkable").
  g.areas.assign(static_cast<std::size_t>(nt), 0);
  {
    rcContext ctx(false);
    // Recast writes its own walkable marker on the triangles that are flat enough and leaves the
    // rest untouched, hence the zero fill before it and the loop after it that replaces the marker
    // with the real area.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, g.verts.data(), g.nv, indices.data(), nt, g.areas.data());
  }
  for (int i = 0; i < nt; ++i)
    if (g.areas[static_cast<std::size_t>(i)] != RC_NULL_AREA)
      g.areas[static_cast<std::size_t>(i)] =
          static_cast<unsigned char>((areas.empty() ? 0 : areas[static_cast<std::size_t>(i)]) + 1);

  std::shared_ptr<NavMesh> out(new NavMesh());
  out->data_.assign(kMagic, kMagic + 4);
  if (s.tileSize == 0) {
    if (static_cast<long long>(cfg.width) * cfg.height > 4096ll * 4096)
      throw NavMeshError("NavMesh bake: " + std::to_string(cfg.width) + "x" + std::to_string(cfg.height) +
                         " cells is too large for one tile; use a larger cell size or tiles");
    auto tile = BuildTile(g, cfg, s, 0, 0);
    if (tile.empty()) throw NavMeshError("NavMesh bake: nothing walkable");
    PutU32(out->data_, kVersion);
    out->data_.insert(out->data_.end(), tile.begin(), tile.end());
    out->Init();
    return out;
  }

  // Tiles of tileSize square cells; each is built with a border of cells
  // around it, so polygons meet at the tile edges and Detour links them.
  const int ts = std::max(1, static_cast<int>(s.tileSize / cfg.cs));
  if (ts > 4096) throw NavMeshError("NavMesh bake: tiles of more than 4096 cells a side");
  // Rounds up so a partial last tile still counts: 130 cells in tiles of 64 give (130 + 63) / 64 =
  // 3.
  const int tilesX = (cfg.width + ts - 1) / ts, tilesZ = (cfg.height + ts - 1) / ts;
  if (static_cast<long long>(tilesX) * tilesZ > (1 << 16))
    throw NavMeshError("NavMesh bake: " + std::to_string(tilesX) + "x" + std::to_string(tilesZ) + " tiles is too many");
  const float tileWorld = static_cast<float>(ts) * cfg.cs;
  rcConfig tcfg = cfg;
  // Erosion and region building need the cells past a tile's edge to agree with the neighbouring
  // tile, so each tile also covers the radius plus 3 cells around it. With ts 64 and a radius of 2
  // the border is 5 and the grid 74 cells wide.
  tcfg.borderSize = cfg.walkableRadius + 3;
  tcfg.tileSize = ts;
  tcfg.width = tcfg.height = ts + 2 * tcfg.borderSize;
  std::vector<std::vector<std::uint8_t>> tiles;
  unsigned maxPolys = 1;
  for (int z = 0; z < tilesZ; ++z)
    for (int x = 0; x < tilesX; ++x) {
      // The corner moves outward by the border, so the tile proper still starts at a multiple of
      // tileWorld. Height bounds stay those of the whole mesh, which keeps neighbouring tiles on
      // one vertical scale.
      tcfg.bmin[0] = cfg.bmin[0] + static_cast<float>(x) * tileWorld - static_cast<float>(tcfg.borderSize) * cfg.cs;
      tcfg.bmin[2] = cfg.bmin[2] + static_cast<float>(z) * tileWorld - static_cast<float>(tcfg.borderSize) * cfg.cs;
      tcfg.bmax[0] = tcfg.bmin[0] + static_cast<float>(tcfg.width) * cfg.cs;
      tcfg.bmax[2] = tcfg.bmin[2] + static_cast<float>(tcfg.height) * cfg.cs;
      auto tile = BuildTile(g, tcfg, s, x, z);
      if (tile.empty()) continue;
      maxPolys = std::max<unsigned>(
          maxPolys, static_cast<unsigned>(reinterpret_cast<const dtMeshHeader*>(tile.data())->polyCount));
      tiles.push_back(std::move(tile));
    }
  if (tiles.empty()) throw NavMeshError("NavMesh bake: nothing walkable");
  const unsigned maxTiles = static_cast<unsigned>(tilesX * tilesZ);
  // A 32-bit reference holds tile, polygon and a salt, for which Detour demands at least 10 bits,
  // leaving 22. 1000 tiles take 10 bits, so a tile may then have up to 4096 polygons.
  if (Log2Ceil(maxTiles) + Log2Ceil(maxPolys) > 22)
    throw NavMeshError("NavMesh bake: " + std::to_string(maxTiles) + " tiles of up to " + std::to_string(maxPolys) +
                       " polygons do not fit 32-bit polygon references; use larger tiles");
  // The order here must match the offsets Init reads: version at 4, origin at 8, tile width and
  // height at 20 and 24, then the tile limit, polygon limit and count at 28, 32 and 36.
  PutU32(out->data_, kTiledVersion);
  for (int i = 0; i < 3; ++i) PutF32(out->data_, cfg.bmin[i]);
  PutF32(out->data_, tileWorld);
  PutF32(out->data_, tileWorld);
  PutU32(out->data_, maxTiles);
  PutU32(out->data_, 1u << Log2Ceil(maxPolys));
  PutU32(out->data_, static_cast<std::uint32_t>(tiles.size()));
  for (const auto& t : tiles) {
    // The size is stored without the padding that follows, which keeps the next size field on a
    // four-byte boundary.
    PutU32(out->data_, static_cast<std::uint32_t>(t.size()));
    out->data_.insert(out->data_.end(), t.begin(), t.end());
    while (out->data_.size() % 4 != 0) out->data_.push_back(0);
  }
  out->Init();
  return out;
}

std::shared_ptr<NavMesh> NavMesh::FromData(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || !std::equal(kMagic, kMagic + 4, bytes.begin()))
    throw NavMeshError("NavMesh data: not a baked navigation mesh (bad magic at byte 0)");
  std::uint32_t version = GetU32(bytes, 4);
  if (version != kVersion && version != kTiledVersion)
    throw NavMeshError("NavMesh data: version " + std::to_string(version) + " at byte 4");
  if (version == kVersion && bytes.size() < 8 + sizeof(dtMeshHeader))
    throw NavMeshError("NavMesh data: truncated tile header at byte 8");
  std::shared_ptr<NavMesh> out(new NavMesh());
  out->data_.assign(bytes.begin(), bytes.end());
  out->Init();
  return out;
}

namespace {
// Detour trusts a tile's counts and indices; data from a bundle is checked
// first, so a damaged mesh is an error instead of reads past the tile.
void CheckTile(const unsigned char* tile, std::size_t size) {
  auto bad = [](const std::string& what) { throw NavMeshError("NavMesh data: " + what); };
  const auto* h = reinterpret_cast<const dtMeshHeader*>(tile);
  const long long limit = 1 << 22;
  for (int n : {h->polyCount, h->vertCount, h->maxLinkCount, h->detailMeshCount, h->detailVertCount, h->detailTriCount,
                h->bvNodeCount, h->offMeshConCount})
    if (n < 0 || n > limit) bad("a count of " + std::to_string(n) + " in the tile header");
  if (h->offMeshConCount != 0 || h->offMeshBase != h->polyCount) bad("off-mesh connections are not supported");
  if (h->detailMeshCount != h->polyCount) bad("detail meshes do not match the polygons");
  auto a4 = [](long long x) { return (x + 3) & ~3ll; };
  // From here the offset steps through the tile's sections in Detour's own order, each padded to
  // four bytes; reordering the additions would point the later checks at the wrong data.
  long long at = a4(sizeof(dtMeshHeader));
  const long long vertsAt = at;
  at += a4(12ll * h->vertCount);
  const long long polysAt = at;
  at += a4(static_cast<long long>(sizeof(dtPoly)) * h->polyCount);
  at += a4(static_cast<long long>(sizeof(dtLink)) * h->maxLinkCount);
  const long long detailAt = at;
  at += a4(static_cast<long long>(sizeof(dtPolyDetail)) * h->detailMeshCount);
  at += a4(12ll * h->detailVertCount);
  const long long trisAt = at;
  at += a4(4ll * h->detailTriCount);
  const long long bvAt = at;
  at += a4(static_cast<long long>(sizeof(dtBVNode)) * h->bvNodeCount);
  // Must pass before the arrays below are read, as it proves that the counted sections lie within
  // the block.
  if (at > static_cast<long long>(size))
    bad("the tile needs " + std::to_string(at) + " bytes, it has " + std::to_string(size));
  (void)vertsAt;
  const auto* polys = reinterpret_cast<const dtPoly*>(tile + polysAt);
  const auto* details = reinterpret_cast<const dtPolyDetail*>(tile + detailAt);
  const unsigned char* tris = tile + trisAt;
  for (int i = 0; i < h->polyCount; ++i) {
    const dtPoly& p = polys[i];
    if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON)
      bad("polygon " + std::to_string(i) + " has a bad vertex count");
    for (int j = 0; j < p.vertCount; ++j) {
      if (p.verts[j] >= h->vertCount) bad("polygon " + std::to_string(i) + " uses a vertex outside the tile");
      // 0 marks an open edge and a neighbour is stored as its index plus 1, so with 10 polygons 10
      // is the last valid value. Edges with DT_EXT_LINK lead out of the tile and hold no index.
      unsigned short n = p.neis[j];
      if (!(n & DT_EXT_LINK) && n != 0 && n - 1 >= h->polyCount)
        bad("polygon " + std::to_string(i) + " has a bad neighbour");
    }
    const dtPolyDetail& d = details[i];
    if (static_cast<long long>(d.vertBase) + d.vertCount > h->detailVertCount ||
        static_cast<long long>(d.triBase) + d.triCount > h->detailTriCount)
      bad("detail mesh " + std::to_string(i) + " lies outside the tile");
    // Detail indices below p.vertCount name the polygon's own corners and the rest its extra
    // detail vertices, so the limit is the sum of both.
    for (int t = 0; t < d.triCount; ++t)
      for (int k = 0; k < 3; ++k)
        if (tris[(d.triBase + t) * 4 + k] >= p.vertCount + d.vertCount)
          bad("detail triangle of polygon " + std::to_string(i) + " uses a bad vertex");
  }
  const auto* nodes = reinterpret_cast<const dtBVNode*>(tile + bvAt);
  for (int k = 0; k < h->bvNodeCount; ++k) {
    int i = nodes[k].i;
    // A leaf holds a polygon index; a negative i is how many nodes to skip. In 10 nodes, -6 at
    // node 4 lands on 10, the end, and is allowed, while -7 is not.
    if (i >= 0 ? i >= h->polyCount : static_cast<long long>(k) - i > h->bvNodeCount) bad("a bad bounding-volume node");
  }
}
}  // namespace

namespace {
// A checked copy of one tile in memory Detour may keep and free.
unsigned char* CopyTile(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (bytes.size() < sizeof(dtMeshHeader))
    throw NavMeshError("NavMesh data: truncated tile header at byte " + std::to_string(at));
  auto* tile = static_cast<unsigned char*>(dtAlloc(static_cast<int>(bytes.size()), DT_ALLOC_PERM));
  if (!tile) throw NavMeshError("NavMesh: out of memory");
  std::memcpy(tile, bytes.data(), bytes.size());
  const auto* header = reinterpret_cast<const dtMeshHeader*>(tile);
  // The copy has no owner yet, so a failed check must free it before the exception goes on.
  try {
    if (header->magic != DT_NAVMESH_MAGIC || header->version != DT_NAVMESH_VERSION)
      throw NavMeshError("NavMesh data: the tile at byte " + std::to_string(at) +
                         " is not Detour tile data of this version");
    CheckTile(tile, bytes.size());
  } catch (...) {
    dtFree(tile);
    throw;
  }
  return tile;
}
}  // namespace

void NavMesh::Init() {
  std::span<const std::uint8_t> all(data_);
  mesh_ = dtAllocNavMesh();
  if (!mesh_) throw NavMeshError("NavMesh: out of memory");
  if (GetU32(all, 4) == kVersion) {
    unsigned char* tile = CopyTile(all.subspan(8), 8);
    // Detour keeps the copy: the tile is freed with the mesh.
    if (dtStatusFailed(mesh_->init(tile, static_cast<int>(all.size() - 8), DT_TILE_FREE_DATA))) {
      // Detour takes over the tile only on success.
      dtFree(tile);
      throw NavMeshError("NavMesh data: Detour refused the tile");
    }
  } else {
    constexpr std::size_t kHead = 8 + 4 * 8;
    if (all.size() < kHead) throw NavMeshError("NavMesh data: truncated tile grid at byte 8");
    dtNavMeshParams params{};
    for (int i = 0; i < 3; ++i) params.orig[i] = GetF32(all, 8 + 4 * i);
    params.tileWidth = GetF32(all, 20);
    params.tileHeight = GetF32(all, 24);
    std::uint32_t maxTiles = GetU32(all, 28), maxPolys = GetU32(all, 32), count = GetU32(all, 36);
    if (!std::isfinite(params.orig[0] + params.orig[1] + params.orig[2]) || !(params.tileWidth > 0) ||
        !(params.tileHeight > 0) || !std::isfinite(params.tileWidth + params.tileHeight))
      throw NavMeshError("NavMesh data: a bad tile grid at byte 8");
    // The limits come before the Log2Ceil calls, which must not see a value above 2^31.
    if (maxTiles == 0 || maxPolys == 0 || maxTiles > (1u << 16) || maxPolys > (1u << 22) ||
        Log2Ceil(maxTiles) + Log2Ceil(maxPolys) > 22)
      throw NavMeshError("NavMesh data: " + std::to_string(maxTiles) + " tiles of " + std::to_string(maxPolys) +
                         " polygons at byte 28 do not fit 32-bit polygon references");
    if (count == 0 || count > maxTiles)
      throw NavMeshError("NavMesh data: " + std::to_string(count) + " tiles at byte 36 for a grid of " +
                         std::to_string(maxTiles));
    params.maxTiles = static_cast<int>(maxTiles);
    params.maxPolys = static_cast<int>(maxPolys);
    if (dtStatusFailed(mesh_->init(&params))) throw NavMeshError("NavMesh data: Detour refused the tile grid");
    std::size_t at = kHead;
    for (std::uint32_t t = 0; t < count; ++t) {
      if (all.size() - at < 4) throw NavMeshError("NavMesh data: truncated tile size at byte " + std::to_string(at));
      std::size_t size = GetU32(all, at);
      if (size > all.size() - at - 4)
        throw NavMeshError("NavMesh data: tile " + std::to_string(t) + " at byte " + std::to_string(at) + " needs " +
                           std::to_string(size) + " bytes, " + std::to_string(all.size() - at - 4) + " left");
      unsigned char* tile = CopyTile(all.subspan(at + 4, size), at + 4);
      if (static_cast<std::uint32_t>(reinterpret_cast<const dtMeshHeader*>(tile)->polyCount) > maxPolys) {
        dtFree(tile);
        throw NavMeshError("NavMesh data: tile " + std::to_string(t) + " has more polygons than the grid allows");
      }
      if (dtStatusFailed(mesh_->addTile(tile, static_cast<int>(size), DT_TILE_FREE_DATA, 0, nullptr))) {
        dtFree(tile);
        throw NavMeshError("NavMesh data: Detour refused tile " + std::to_string(t) + " at byte " + std::to_string(at) +
                           " (a second tile at its place?)");
      }
      // Bake stores the unpadded size, so the step rounds it up to skip the padding: a size of 13
      // moves the offset by 4 + 16 = 20.
      at += 4 + (size + 3) / 4 * 4;
    }
    if (at != all.size()) throw NavMeshError("NavMesh data: bytes after the last tile at byte " + std::to_string(at));
  }
  // Needs a mesh that is already set up. The pool of 2048 search nodes bounds how far a path
  // search can spread and is reused by each search, so two threads must not run CalculatePath on
  // one NavMesh at once.
  query_ = dtAllocNavMeshQuery();
  if (!query_ || dtStatusFailed(query_->init(mesh_, 2048))) throw NavMeshError("NavMesh: query init failed");
}

bool NavMesh::SamplePosition(Vector3 position, NavMeshHit& hit, float maxDistance, int areaMask) const {
  hit = NavMeshHit{};
  if (!(maxDistance >= 0) || !std::isfinite(position.x + position.y + position.z)) return false;
  dtQueryFilter filter = Filter(areaMask);
  const float center[3] = {position.x, position.y, position.z};
  const float extents[3] = {maxDistance, maxDistance, maxDistance};
  dtPolyRef ref = 0;
  float nearest[3];
  if (dtStatusFailed(query_->findNearestPoly(center, extents, &filter, &ref, nearest)) || ref == 0) return false;
  // A corner of the box lies farther off than its side: with maxDistance 1, an offset of (0.9, 0,
  // 0.9) is inside the box but 1.27 away.
  float d = Dist(nearest, position);
  if (d > maxDistance) return false;  // Detour searched a box; a radius was asked
  hit.position = {nearest[0], nearest[1], nearest[2]};
  hit.distance = d;
  hit.hit = true;
  return true;
}

// Returns true when something blocks the way. False means a clear run to end, no mesh near start
// or a failed query, and in the last two cases hit.position stays at start.
bool NavMesh::Raycast(Vector3 start, Vector3 end, NavMeshHit& hit, int areaMask) const {
  hit = NavMeshHit{};
  hit.position = start;
  dtQueryFilter filter = Filter(areaMask);
  const float s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
  const float extents[3] = {0.5f, 2, 0.5f};
  dtPolyRef ref = 0;
  float onMesh[3];
  if (dtStatusFailed(query_->findNearestPoly(s, extents, &filter, &ref, onMesh)) || ref == 0) return false;
  float t = 0, normal[3];
  dtPolyRef path[kMaxPolys];
  int count = 0;
  if (dtStatusFailed(query_->raycast(ref, onMesh, e, &filter, &t, normal, path, &count, kMaxPolys))) return false;
  float p[3];
  // Detour reports FLT_MAX when the ray reaches its end; otherwise t is the fraction covered, so
  // 0.25 of an 8-unit ray stops after 2.
  bool stopped = t != FLT_MAX;
  if (!stopped) {
    rcVcopy(p, e);
  } else {
    for (int i = 0; i < 3; ++i) p[i] = onMesh[i] + (e[i] - onMesh[i]) * t;
  }
  // Detour's ray is 2-D: the height comes from the last polygon it crossed.
  dtPolyRef last = count > 0 ? path[count - 1] : ref;
  float h = p[1];
  if (dtStatusSucceed(query_->getPolyHeight(last, p, &h))) p[1] = h;
  hit.position = {p[0], p[1], p[2]};
  hit.distance = Dist(p, start);
  hit.hit = stopped;
  return stopped;
}

PathStatus NavMesh::CalculatePath(Vector3 start, Vector3 end, int areaMask, std::vector<Vector3>& corners) const {
  corners.clear();
  dtQueryFilter filter = Filter(areaMask);
  const float s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
  const float extents[3] = {2, 4, 2};
  dtPolyRef from = 0, to = 0;
  float sp[3], ep[3];
  // The statuses can go unread because from and to start at 0 and stay 0 when nothing is found.
  query_->findNearestPoly(s, extents, &filter, &from, sp);
  query_->findNearestPoly(e, extents, &filter, &to, ep);
  if (!from || !to) return PathStatus::PathInvalid;
  dtPolyRef polys[kMaxPolys];
  int n = 0;
  dtStatus st = query_->findPath(from, to, sp, ep, &filter, polys, &n, kMaxPolys);
  if (dtStatusFailed(st) || n == 0) return PathStatus::PathInvalid;
  float target[3];
  rcVcopy(target, ep);
  // When the end can't be reached, Detour returns the way to the polygon closest to it, so a
  // different last polygon means partial.
  bool partial = polys[n - 1] != to || dtStatusDetail(st, DT_PARTIAL_RESULT);
  // The corners then end at the closest point on the last polygon reached; ep itself lies outside
  // the corridor.
  if (polys[n - 1] != to) query_->closestPointOnPoly(polys[n - 1], ep, target, nullptr);
  float straight[kMaxPolys * 3];
  int m = 0;
  // Pulls the polygon corridor tight into corner points, which run from the start to the target.
  if (dtStatusFailed(query_->findStraightPath(sp, target, polys, n, straight, nullptr, nullptr, &m, kMaxPolys)))
    return PathStatus::PathInvalid;
  for (int i = 0; i < m; ++i) corners.push_back({straight[3 * i], straight[3 * i + 1], straight[3 * i + 2]});
  return partial ? PathStatus::PathPartial : PathStatus::PathComplete;
}

}  // namespace engine::nav
