/*
 * Renders the enabled cameras in depth order. For one camera it culls the renderers, sorts their
 * sub-meshes into an opaque and a transparent queue, draws both with command lists around them,
 * and then runs the image effects. Queues, lists, immediate meshes and blits all reach the device
 * through DrawWith. The matrices, active target, program cache and per-level buffers live in one
 * LoopData kept by the RenderState. A hook may render another camera in the middle of this, so
 * RenderCamera saves the shared values on entry and its finish step puts them back.
 */
#include "engine/render/RenderLoop.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <unordered_map>

namespace engine {

namespace {

using render::UniformValue;

// Property lookup for one draw: built-ins, then block, material, globals,
// shader default.
class DrawUniforms final : public render::UniformSource {
 public:
  const PropertySheet* block = nullptr;
  const Material* material = nullptr;
  const PropertySheet* globals = nullptr;
  const Shader* shader = nullptr;
  RenderState* state = nullptr;

  // Per-draw values: the fixed ones keep their slots, so a draw assigns
  // them without a search.
  enum Slot { kModel, kView, kProjection, kMvp, kCameraPos, kFixed };
  // The three slots past kFixed are for _MainTex, _LightMap and _LightmapST, the ids DrawWith may
  // add. Add has no bounds check, so a fourth extra needs a larger array here.
  std::array<int, kFixed + 3> ids{};
  std::array<UniformValue, kFixed + 3> values;
  std::size_t count = 0;
  // Only the ids and the count are reset. The fixed values still hold the previous draw's data
  // until DrawWith assigns them, which it must do before the draw.
  void Reset() {
    static const std::array<int, kFixed> fixed = {PropertyToID("rt_Model"), PropertyToID("rt_View"),
                                                  PropertyToID("rt_Projection"), PropertyToID("rt_MVP"),
                                                  PropertyToID("rt_CameraPos")};
    std::copy(fixed.begin(), fixed.end(), ids.begin());
    count = kFixed;
  }
  void Add(int id, UniformValue v) {  // ids not already set
    ids[count] = id;
    values[count++] = std::move(v);
  }

  // The per-draw values are scanned first and so win over a property of the same name in a block
  // or material. Among the sheets the first one holding the id decides.
  const UniformValue* Find(int id) const override {
    for (std::size_t i = 0; i < count; ++i)
      if (ids[i] == id) return &values[i];
    const PropertyValue* v = nullptr;
    if (block) v = block->Find(id);
    if (!v && material) v = material->values().Find(id);
    if (!v && globals) v = globals->Find(id);
    if (!v && shader) v = shader->defaults().Find(id);
    if (!v) return nullptr;
    // Converted values go into a ring of 64, so a returned pointer stays good until 64 later
    // lookups have taken a slot. A caller must not keep it beyond that.
    UniformValue& out = scratch_[next_++ % scratch_.size()];
    switch (v->kind) {
      case PropertyKind::Float:
        out = v->vector.x;
        break;
      case PropertyKind::Int:
        out = static_cast<int>(v->vector.x);
        break;
      case PropertyKind::Vector:
        out = v->vector;
        break;
      case PropertyKind::Matrix:
        out = v->matrix;
        break;
      case PropertyKind::Texture:
        // The search has already stopped at this sheet: an empty texture in a block hides the
        // material's texture and does not fall through to it.
        if (v->texture.IsNone()) return nullptr;  // the shader's default texture
        out = render::TextureBinding{state->TextureOf(v->texture)};
        break;
    }
    return &out;
  }

 private:
  mutable std::array<UniformValue, 64> scratch_;
  mutable std::size_t next_ = 0;
};

// The shader is compared by address. The program map also stores a shared_ptr to it, so the
// address cannot be reused by another shader while the entry exists.
struct ProgramKey {
  const Shader* shader;
  int sub, pass;
  KeywordSet variant;
  bool operator==(const ProgramKey&) const = default;
};
struct ProgramKeyHash {
  std::size_t operator()(const ProgramKey& k) const {
    return std::hash<const void*>()(k.shader) ^ (std::hash<KeywordSet>()(k.variant) * 31) ^
           (static_cast<std::size_t>(k.sub) << 20) ^ static_cast<std::size_t>(k.pass);
  }
};

// A visible renderer with its matrix and world box, taken once per render.
struct Seen {
  Renderer* renderer;
  ObjectId id;  // resolves to null once a hook destroyed the renderer
  Matrix4x4 model;
  Bounds bounds;
};

// Holds plain pointers, valid only during the camera render that queued it. `seen` points into the
// level's visible list, which must not grow or be cleared while items are in use.
struct DrawItem {
  const Seen* seen;
  Material* material;
  Mesh* mesh;
  const PropertySheet* block;  // null: none
  int submesh;
  int lightmapIndex;
};

// Queue, then distance (as float bits: they order like the values they
// hold, being never negative), then the visible order for ties.
struct SortKey {
  unsigned __int128 bits;  // the packed key above the item's index: one compare
  std::uint32_t order() const { return static_cast<std::uint32_t>(bits); }
  bool operator<(const SortKey& o) const { return bits < o.bits; }
};
SortKey MakeKey(std::uint64_t key, std::uint32_t index) {
  return {(static_cast<unsigned __int128>(key) << 32) | index};
}
// The queue fills the upper 32 bits and the distance the lower. For far-first the distance bits
// are inverted: 1.0f (0x3F800000) becomes 0xC07FFFFF and 4.0f (0x40800000) becomes 0xBF7FFFFF, so
// the farther one sorts first.
std::uint64_t PackKey(int queue, float distance, bool farFirst) {
  std::uint32_t bits;
  std::memcpy(&bits, &distance, sizeof bits);
  if (farFirst) bits = ~bits;
  // Flipping the top bit puts negative queues below positive ones: -1 becomes 0x7FFFFFFF and 0
  // becomes 0x80000000.
  auto q = static_cast<std::uint32_t>(queue) ^ 0x80000000u;  // signed order as unsigned
  return (static_cast<std::uint64_t>(q) << 32) | bits;
}

// Sorts a queue's keys, trying the order of the camera's last render first:
// the keys are unique, so an order that reads sorted is the sorted one.
void SortQueue(std::vector<SortKey>& keys, std::vector<std::uint32_t>& lastOrder, std::vector<SortKey>& scratch) {
  const std::size_t n = keys.size();
  // Keys arrive in item order, so keys[i] belongs to item i. lastOrder is a permutation of 0..n-1
  // for its own size, which makes the size check enough to keep its indices in range.
  if (lastOrder.size() == n && n > 0) {
    scratch.resize(n);
    bool sorted = true;
    for (std::size_t i = 0; i < n && sorted; ++i) {
      // With a last order of {2, 0, 1} this reads keys 2, 0 and 1. The first pair out of order
      // ends the attempt and leaves `keys` untouched for the full sort.
      scratch[i] = keys[lastOrder[i]];
      sorted = i == 0 || scratch[i - 1] < scratch[i];
    }
    if (sorted) {
      // lastOrder already describes this result and needs no update. The swap leaves the old keys
      // in scratch, whose contents are overwritten at the next use.
      keys.swap(scratch);
      return;
    }
  }
  std::sort(keys.begin(), keys.end());
  lastOrder.resize(n);
  for (std::size_t i = 0; i < n; ++i) lastOrder[i] = keys[i].order();
}

// Per nesting level of camera renders.
struct Level {
  std::vector<Seen> visible;
  std::vector<DrawItem> opaqueItems, transparentItems;
  std::vector<SortKey> opaque, transparent, scratch;
  std::vector<std::pair<int, std::shared_ptr<RenderTexture>>> temporaries;
};

// The same sums in the same order as Matrix4x4's product, laid out so the
// compiler keeps a column in one register.
Matrix4x4 Multiply(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 r;
  for (int col = 0; col < 4; ++col) {
    float s[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (int row = 0; row < 4; ++row) s[row] += a.m[k][row] * b.m[col][k];
    for (int row = 0; row < 4; ++row) r.m[col][row] = s[row];
  }
  return r;
}

struct Matrices {
  Matrix4x4 view, projection;
};
Matrix4x4 ViewProjection(const Matrices& m) { return m.projection * m.view; }

// The programs of the last (shader, sub-shader, enabled keywords) drawn:
// consecutive draws mostly share a material, so most skip the variant and
// the map. The shader stays alive in `programs`.
struct LastPrograms {
  const Shader* shader = nullptr;
  int sub = -1;
  KeywordSet enabled;
  KeywordSet variant;
  std::vector<std::pair<bool, render::ProgramHandle>> passes;  // looked up yet, handle
};

struct LoopData {
  render::GraphicsDevice* device = nullptr;  // the caches below belong to it
  std::unordered_map<ProgramKey, std::pair<render::ProgramHandle, std::shared_ptr<Shader>>, ProgramKeyHash> programs;
  LastPrograms last;
  std::vector<std::unique_ptr<Level>> levels;
  int depth = 0;
  std::vector<Camera*> order;
  DrawUniforms uniforms;
  std::vector<std::string> keywordNames;
  Matrices matrices;
  Matrices vpFor;  // the matrices viewProjection was made from
  Matrix4x4 viewProjection;
  std::vector<Matrices> saved;
  RenderTexture* active = nullptr;  // null: the screen
  Camera* camera = nullptr;         // the camera being drawn
  Vector3 cameraPos;
  std::shared_ptr<Mesh> fullScreen;
  std::shared_ptr<Material> copy;
};

// Creates the data on first use, and drops the programs and the full-screen mesh when the
// RenderState has a new device. Go through this function rather than loopData(), or stale handles
// could reach the new device.
LoopData& Loop(RenderState& s) {
  if (!s.loopData()) s.loopData() = std::make_shared<LoopData>();
  auto& l = *static_cast<LoopData*>(s.loopData().get());
  if (l.device != s.device()) {  // handles of another device mean nothing here
    l.programs.clear();
    l.last = {};
    l.fullScreen.reset();
    l.device = s.device();
  }
  return l;
}

// Looks in the map first and asks the device only on a miss. The result is stored even when the
// handle is null, so a program that could not be had is not requested again for each draw.
render::ProgramHandle ProgramFor(LoopData& l, render::GraphicsDevice& dev, const std::shared_ptr<Shader>& shader,
                                 int sub, int pass, const KeywordSet& variant) {
  ProgramKey key{shader.get(), sub, pass, variant};
  auto it = l.programs.find(key);
  if (it != l.programs.end()) return it->second.first;
  render::ProgramKey k;
  k.shader = shader->name();
  k.subShader = sub;
  k.pass = pass;
  k.keywords = KeywordNames(variant);
  // The device finds sources by shader name, and it must have this one before Program is asked for
  // a variant of it.
  if (!dev.FindShaderSource(shader->name())) dev.AddShaderSource(shader->source());
  auto h = dev.Program(k);
  l.programs.emplace(key, std::make_pair(h, shader));
  return h;
}

// Sets the viewport to the whole target, so a smaller one has to be set after this call, as
// RenderCamera does for a camera's screen rectangle.
void SetTarget(RenderState& s, LoopData& l, RenderTexture* target) {
  auto& dev = s.RequireDevice();
  l.active = target;
  dev.SetRenderTarget(target ? target->Target() : render::RenderTargetHandle{});
  int w = target ? target->width() : dev.ScreenWidth();
  int h = target ? target->height() : dev.ScreenHeight();
  dev.SetViewport({0, 0, w, h});
}

// Draws one sub-mesh of a mesh with a material: every pass, or only `onlyPass`.
void DrawWith(RenderState& s, LoopData& l, Mesh& mesh, int submesh, const Matrix4x4& model, const Material& material,
              const PropertySheet* block, int onlyPass, const Renderer* renderer, const Camera* camera,
              render::TextureHandle mainTex = {}) {
  const auto& shaderPtr = material.shader();
  if (!shaderPtr) return;  // a material without a shader draws nothing
  if (submesh < 0 || submesh >= mesh.subMeshCount()) {
    Log::Warning("sub-mesh " + std::to_string(submesh) + " of mesh '" + mesh.name() + "' does not exist (it has " +
                 std::to_string(mesh.subMeshCount()) + ")");
    return;
  }
  const std::shared_ptr<Shader>* shaderRef = &shaderPtr;
  int sub = 0;
  // With a replacement shader, the material's value for the replacement tag picks the sub-shader.
  // The material still supplies property values and keywords, while passes, variant and defaults
  // come from the replacement. Callers that pass no camera skip all this.
  if (camera && camera->replacementShader()) {
    sub = camera->replacementShader()->FindSubShader(shaderPtr->Tag(camera->replacementTag()));
    if (sub < 0) return;  // no matching sub-shader: not drawn
    shaderRef = &camera->replacementShader();
  }
  const std::shared_ptr<Shader>& shader = *shaderRef;
  auto& dev = s.RequireDevice();
  const auto& passes = shader->source().subShaders[static_cast<std::size_t>(sub)].passes;
  auto& last = l.last;
  KeywordSet enabled = material.keywords() | s.keywords();
  // Any difference in shader, sub-shader or keywords throws away the remembered handles, since
  // they belong to one variant. Global keywords are part of the comparison, so switching one
  // between draws takes effect at once.
  if (last.shader != shader.get() || last.sub != sub || last.enabled != enabled) {
    last.shader = shader.get();
    last.sub = sub;
    last.enabled = enabled;
    last.variant = shader->Variant(enabled);
    last.passes.assign(passes.size(), {false, render::ProgramHandle{}});
  }
  // One DrawUniforms serves every draw, so all its sources are set again here. A pointer left from
  // the previous draw would lend that draw's properties to this one.
  auto& u = l.uniforms;
  u.block = block;
  u.material = &material;
  u.globals = &s.globals();
  u.shader = shader.get();
  u.state = &s;
  u.Reset();
  static const int kLightMap = PropertyToID("_LightMap"), kLightmapST = PropertyToID("_LightmapST");
  u.values[DrawUniforms::kModel] = model;
  u.values[DrawUniforms::kView] = l.matrices.view;
  u.values[DrawUniforms::kProjection] = l.matrices.projection;
  // Most draws of a camera share view and projection, so their product is kept and only the model
  // is multiplied in per draw. A byte difference that means nothing, such as -0 against 0, merely
  // costs one more product.
  if (std::memcmp(&l.vpFor, &l.matrices, sizeof(Matrices)) != 0) {  // exact: == allows a tolerance
    l.vpFor = l.matrices;
    l.viewProjection = ViewProjection(l.matrices);
  }
  u.values[DrawUniforms::kMvp] = Multiply(l.viewProjection, model);
  u.values[DrawUniforms::kCameraPos] = Vector4{l.cameraPos.x, l.cameraPos.y, l.cameraPos.z, 1};
  static const int kMainTex = PropertyToID("_MainTex");
  // A texture passed in by Blit is placed with the per-draw values and therefore beats the
  // material's own _MainTex. A null handle adds nothing and the normal lookup applies.
  if (mainTex) u.Add(kMainTex, render::TextureBinding{mainTex});
  if (renderer && renderer->lightmapIndex() >= 0 && renderer->gameObject()) {
    auto& maps = s.LightmapsOf(renderer->gameObject()->scene() ? renderer->gameObject()->scene()->handle() : 0);
    auto index = static_cast<std::size_t>(renderer->lightmapIndex());
    // An index beyond the scene's list, such as 2 with two maps, or an entry without a colour map
    // leaves both lightmap ids unset; the ordinary lookup then answers for them.
    if (index < maps.size() && !maps[index].lightmapColor.IsNone()) {
      u.Add(kLightMap, render::TextureBinding{s.TextureOf(maps[index].lightmapColor)});
      u.Add(kLightmapST, renderer->lightmapScaleOffset());
    }
  }
  auto meshHandle = mesh.Upload();
  for (int p = 0; p < static_cast<int>(passes.size()); ++p) {
    // A negative onlyPass draws every pass. One past the last pass matches nothing, so nothing is
    // drawn.
    if (onlyPass >= 0 && p != onlyPass) continue;
    auto& slot = last.passes[static_cast<std::size_t>(p)];
    if (!slot.first) slot = {true, ProgramFor(l, dev, shader, sub, p, last.variant)};
    auto program = slot.second;
    // A pass without a program is left out on its own; the other passes still draw.
    if (!program) continue;
    // Resolved from the same uniforms as the draw, so it has to come after the block, material and
    // extra values are in place.
    dev.SetRenderState(render::ResolvePassState(passes[static_cast<std::size_t>(p)].state, u));
    render::DrawCall d;
    d.mesh = meshHandle;
    d.submesh = submesh;
    d.program = program;
    d.uniforms = &u;
    dev.Draw(d);
  }
}

template <class T, class F>
void EachComponent(GameObject& go, F&& f) {
  // By index: a hook may add or remove components.
  for (std::size_t i = 0; i < go.components().size(); ++i) {
    Component* c = go.components()[i].get();
    // The common parts of a drawn object are no hooks: skip them without a cast.
    if (Renderer::IsDrawPart(*c)) continue;
    // Behaviours that are disabled or on an inactive object get no call. Components that are not
    // behaviours have no such state and go straight to the type test.
    if (auto* b = dynamic_cast<Behaviour*>(c); b && !b->isActiveAndEnabled()) continue;
    if (auto* t = dynamic_cast<T*>(c)) f(*t);
  }
}

// The cheap flag and layer tests come before the placement is fetched. `out` may be partly written
// when the result is false, so use it only on true.
bool Visible(const Renderer& r, const Camera& cam, const RenderLoop::Frustum& frustum, Vector3 camPos, Seen& out) {
  const GameObject* go = r.gameObject();
  if (!go || !go->activeInHierarchy() || !r.enabled() || r.forceRenderingOff()) return false;
  // The mask keeps the shift and the distance index within 0..31: layer 33 is treated as layer 1.
  int layer = go->layer() & 31;
  if (!(static_cast<std::uint32_t>(cam.cullingMask) & (1u << layer))) return false;
  const auto& placed = r.WorldPlacement();
  out.model = placed.model;
  const Bounds& b = out.bounds = placed.bounds;
  float limit = cam.layerCullDistances[static_cast<std::size_t>(layer)];
  // Compares squares to avoid a root: a limit of 10 rejects centres whose squared distance is
  // above 100. A limit of zero or less means no distance culling for the layer.
  if (limit > 0 && (b.center - camPos).SqrMagnitude() > limit * limit) return false;
  return frustum.Intersects(b);
}

void RunLists(RenderState& s, LoopData& l, Level& level, Camera& cam, CameraEvent at) {
  auto& dev = s.RequireDevice();
  auto lists = cam.GetCommandBuffers(at);  // a list may detach itself while running
  for (CommandBuffer* list : lists) {
    dev.Marker(std::string("list \"") + list->name() + "\" at " + CameraEventName(at));
    // Saved for each list, so a SetViewProjection lasts until the end of its own list and does not
    // reach the next list or the queues.
    Matrices before = l.matrices;
    RenderTexture* target = l.active;
    auto temp = [&](int id) -> std::shared_ptr<RenderTexture> {
      for (auto& [tid, t] : level.temporaries)
        if (tid == id) return t;
      return nullptr;
    };
    for (auto& c : list->commands()) {
      switch (c.op) {
        case CommandBuffer::Op::GetTemporary: {
          auto t = s.pool().Take(std::max(1, c.width), std::max(1, c.height), c.depth, c.format);
          t->set_filterMode(c.filter);
          // The level keeps a reference until finish() returns the texture to the pool, so later
          // lists of the same camera render can use it by id. That also keeps the raw pointers
          // taken from temp() valid during a blit.
          level.temporaries.emplace_back(c.id, t);
          break;
        }
        case CommandBuffer::Op::Blit: {
          // The camera target is whatever was active when the list began. For a camera drawing
          // straight to the screen that is null and cannot be read; one with a target texture, an
          // image effect or forceIntoRenderTexture has a texture here.
          RenderTexture* src = c.src.cameraTarget ? target : temp(c.src.temporaryId).get();
          RenderTexture* dst = c.dst.cameraTarget ? target : temp(c.dst.temporaryId).get();
          if (!src) {
            Log::Warning("command list \"" + list->name() + "\": blit source is the screen or missing; skipped");
            break;
          }
          RenderLoop::Blit(src, dst);
          // Blit leaves the device on its destination. Without this, later draws of the list and
          // the queues would land there.
          SetTarget(s, l, target);
          break;
        }
        case CommandBuffer::Op::SetGlobalTexture: {
          std::shared_ptr<RenderTexture> t = temp(c.src.temporaryId);
          if (t) s.SetGlobalTexture(c.id, TextureRef(t));
          break;
        }
        case CommandBuffer::Op::DrawRenderer: {
          // Resolved by id and generation on each run, because the list may outlive the renderer
          // it names.
          auto* r = dynamic_cast<Renderer*>(Object::Resolve(ObjectId{c.rendererObject, c.rendererGeneration}));
          Mesh* mesh = r ? r->DrawnMesh() : nullptr;
          if (mesh && c.material)
            DrawWith(s, l, *mesh, c.submesh, r->localToWorldMatrix(), *c.material, nullptr, c.pass, r, nullptr);
          break;
        }
        case CommandBuffer::Op::DrawMesh:
          if (c.mesh && c.material)
            DrawWith(s, l, *c.mesh, c.submesh, c.a, *c.material, c.block.isEmpty() ? nullptr : &c.block.values(),
                     c.pass, nullptr, nullptr);
          break;
        case CommandBuffer::Op::SetViewProjection:
          l.matrices = {c.a, c.b};
          break;
      }
    }
    l.matrices = before;
  }
}

void DrawQueue(RenderState& s, LoopData& l, const std::vector<DrawItem>& items, const std::vector<SortKey>& keys,
               const Camera& cam) {
  // Sorted by distance, the items are visited out of memory order: fetch ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Fetched in two steps: the item 16 places ahead, then the matrix it points to at 8 ahead.
    // Reading `seen` needs the item itself, which should have arrived by then. The second matrix
    // fetch covers its last byte in case it spans two cache lines.
    if (i + 2 * kAhead < keys.size()) __builtin_prefetch(&items[keys[i + 2 * kAhead].order()]);
    if (i + kAhead < keys.size()) {
      const auto* m = reinterpret_cast<const char*>(&items[keys[i + kAhead].order()].seen->model);
      __builtin_prefetch(m);
      __builtin_prefetch(m + sizeof(Matrix4x4) - 1);
    }
    const DrawItem& it = items[keys[i].order()];
    // The renderer is passed only for its lightmap; without one, null spares DrawWith that check's
    // lookups.
    DrawWith(s, l, *it.mesh, it.submesh, it.seen->model, *it.material, it.block, -1,
             it.lightmapIndex >= 0 ? it.seen->renderer : nullptr, &cam);
  }
}

}  // namespace

// A point is inside when -w <= x, y, z <= w after the transform, and each plane is one of those
// six tests written as a sum of matrix rows. For the identity, planes[0] is (1, 0, 0, 1), meaning
// x + 1 >= 0. Planes are not normalised, so their values are not distances.
RenderLoop::Frustum RenderLoop::Frustum::FromMatrix(const Matrix4x4& m) {
  Frustum f;
  auto row = [&](int r) { return Vector4{m.at(r, 0), m.at(r, 1), m.at(r, 2), m.at(r, 3)}; };
  Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  f.planes[0] = r3 + r0;
  f.planes[1] = r3 - r0;
  f.planes[2] = r3 + r1;
  f.planes[3] = r3 - r1;
  f.planes[4] = r3 + r2;
  f.planes[5] = r3 - r2;
  return f;
}

// d is the plane value at the box centre and r the most the extents can add. With plane (1, 0, 0,
// 1) and extents of 1, a centre at x = -3 gives -2 + 1 < 0 and is rejected, while x = -1.5 gives
// -0.5 + 1 and stays. A box outside near a corner may still pass, which costs a draw but loses
// nothing visible.
bool RenderLoop::Frustum::Intersects(const Bounds& b) const {
  for (auto& p : planes) {
    float d = p.x * b.center.x + p.y * b.center.y + p.z * b.center.z + p.w;
    float r = std::fabs(p.x) * b.extents.x + std::fabs(p.y) * b.extents.y + std::fabs(p.z) * b.extents.z;
    if (d + r < 0) return false;
  }
  return true;
}

void RenderLoop::RenderFrame() {
  auto& s = RenderState::Current();
  if (!s.device()) return;
  auto& l = Loop(s);
  l.order.clear();
  for (Camera* c : s.cameras_)
    if (c->isActiveAndEnabled()) l.order.push_back(c);
  // Stable, so cameras of equal depth keep their order in the RenderState's list from frame to
  // frame.
  std::stable_sort(l.order.begin(), l.order.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  std::vector<Handle<Camera>> handles;  // a camera's hooks may destroy another camera
  for (Camera* c : l.order) handles.emplace_back(c);
  // Enabled is tested again because a camera rendered earlier in this loop may have switched this
  // one off.
  for (auto& h : handles)
    if (Camera* c = h.Get(); c && c->isActiveAndEnabled()) RenderCamera(*c);
}

void RenderLoop::EndFrame() {
  auto& s = RenderState::Current();
  s.pool().EndFrame();
  if (s.device()) s.device()->EndFrame();
}

void RenderLoop::RenderCamera(Camera& cam) {
  auto& s = RenderState::Current();
  if (!s.device() || !cam.gameObject()) return;
  auto& dev = *s.device();
  if (cam.pixelWidth() <= 0 || cam.pixelHeight() <= 0) return;  // nothing to draw into
  auto& l = Loop(s);
  // Levels are held by unique_ptr, so the reference taken below survives when a nested render adds
  // a level and the vector moves its elements.
  if (static_cast<int>(l.levels.size()) <= l.depth) l.levels.push_back(std::make_unique<Level>());
  Level& level = *l.levels[static_cast<std::size_t>(l.depth)];
  ++l.depth;
  // What an outer render had in force comes back afterwards.
  Matrices outerMatrices = l.matrices;
  RenderTexture* outerTarget = l.active;
  Camera* outerCamera = l.camera;
  Vector3 outerPos = l.cameraPos;
  Handle<Camera> self(&cam);
  s.stack_.push_back(&cam);
  dev.BeginCamera(cam.gameObject()->name());
  GameObject& go = *cam.gameObject();

  // Every return after the depth was raised must go through here, or the depth, camera stack and
  // temporaries stay wrong for later renders. It does not touch `cam`, so it can run after a hook
  // destroyed the camera.
  auto finish = [&] {
    for (auto& [id, t] : level.temporaries) s.pool().GiveBack(t);
    level.temporaries.clear();
    dev.EndCamera();
    if (!s.stack_.empty()) s.stack_.pop_back();
    --l.depth;
    l.matrices = outerMatrices;
    l.camera = outerCamera;
    l.cameraPos = outerPos;
    // A nested render has to point the device back at the outer camera's target, as the outer one
    // goes on drawing. At the outermost level only the record is restored.
    if (l.depth > 0)
      SetTarget(s, l, outerTarget);
    else
      l.active = outerTarget;
  };

  bool go_on = true;
  EachComponent<CameraHooks>(go, [&](CameraHooks& h) {
    // The first hook to refuse stops the remaining pre-cull hooks and the whole render of this
    // camera.
    if (go_on) Log::Guarded("OnPreCull", [&] { go_on = h.OnPreCull(cam); });
  });
  if (!go_on || !self) {
    finish();
    return;
  }

  // Read after the pre-cull hooks, so a camera they move is culled from its new place.
  Vector3 camPos = cam.transform()->position();
  Frustum frustum = Frustum::FromMatrix(cam.cullingMatrix());
  level.visible.clear();
  Seen seen;
  for (Renderer* r : s.renderers_) {
    seen.renderer = r;
    seen.id = r->Id();
    if (Visible(*r, cam, frustum, camPos, seen)) level.visible.push_back(seen);
  }
  // While this counter stays the same no renderer has been destroyed and the pointers in the
  // visible list are good. Once it differs, each entry is resolved by id before its pointer is
  // used.
  const std::uint64_t destroyedAtCull = Renderer::destroyed_;
  // Will-render: hooks may render other cameras and change materials.
  const long long frame = World::CurrentOrNull() ? World::CurrentOrNull()->time().frameCount : 0;
  for (std::size_t i = 0; i < level.visible.size(); ++i) {
    Renderer* r = level.visible[i].renderer;
    if (Renderer::destroyed_ != destroyedAtCull && !Object::Resolve(level.visible[i].id)) continue;
    r->visibleFrame_ = frame;
    // A renderer without other components has nobody to call, which spares the component walk for
    // plain objects.
    if (!r->HasOtherComponents()) continue;
    GameObject* rgo = r->gameObject();
    EachComponent<Behaviour>(
        *rgo, [&](Behaviour& b) { Log::Guarded("OnWillRenderObject", [&] { b.OnWillRenderObject(cam); }); });
  }
  EachComponent<CameraHooks>(go, [&](CameraHooks& h) { Log::Guarded("OnPreRender", [&] { h.OnPreRender(cam); }); });

  // The target as it stands after the pre-render hooks.
  std::shared_ptr<RenderTexture> finalTarget = cam.targetTexture;
  bool effects = false;
  EachComponent<ImageEffect>(go, [&](ImageEffect&) { effects = true; });
  std::shared_ptr<RenderTexture> intermediate;
  // Image effects need a texture to read from, so the scene is first drawn into a pooled one.
  // Filing it under the level's temporaries lets finish() return it.
  if (cam.forceIntoRenderTexture || effects) {
    auto fmt = cam.allowHDR && dev.SupportsFormat(render::TextureFormat::R11G11B10F) ? render::TextureFormat::R11G11B10F
                                                                                     : render::TextureFormat::RGBA8;
    intermediate = s.pool().Take(cam.pixelWidth(), cam.pixelHeight(), 24, fmt);
    level.temporaries.emplace_back(0, intermediate);
  }
  RenderTexture* target = intermediate ? intermediate.get() : finalTarget.get();
  l.camera = &cam;
  l.cameraPos = camPos;
  // Taken after the pre-render hooks, so their matrix changes affect drawing, though culling is
  // already done.
  l.matrices = {cam.worldToCameraMatrix(), cam.projectionMatrix()};
  SetTarget(s, l, target);
  if (!intermediate && !finalTarget) {
    int w = dev.ScreenWidth(), h = dev.ScreenHeight();
    // A rect.x of 0.5 on an 800 pixel wide screen starts the viewport at 400. This must follow
    // SetTarget, which has just set the full screen.
    dev.SetViewport({static_cast<int>(cam.rect.x * static_cast<float>(w)),
                     static_cast<int>(cam.rect.y * static_cast<float>(h)), cam.pixelWidth(), cam.pixelHeight()});
  }
  switch (cam.clearFlags) {
    case CameraClearFlags::SolidColor:
      dev.Clear(true, true, false, cam.backgroundColor);
      break;
    case CameraClearFlags::Depth:
      dev.Clear(false, true, false);
      break;
    case CameraClearFlags::Nothing:
      break;
  }

  RunLists(s, l, level, cam, CameraEvent::BeforeForwardOpaque);
  // Queues, with the materials as they are now.
  level.opaqueItems.clear();
  level.transparentItems.clear();
  level.opaque.clear();
  level.transparent.clear();
  // Nothing destroyed since the cull (the common case): no lookups.
  const bool destroyedSince = Renderer::destroyed_ != destroyedAtCull;
  for (const Seen& v : level.visible) {
    Renderer* r = v.renderer;
    if (destroyedSince && !Object::Resolve(v.id)) continue;  // a hook destroyed it
    if (!r->gameObject()) continue;
    Mesh* mesh = r->DrawnMesh();
    if (!mesh) continue;
    // The squared distance gives the same order as the distance itself and is never negative, as
    // the sort key requires.
    float dist = (v.bounds.center - camPos).SqrMagnitude();
    const auto& block = r->propertyBlock();
    const PropertySheet* values = block.isEmpty() ? nullptr : &block.values();
    const auto& mats = r->sharedMaterials();
    for (std::size_t i = 0; i < mats.size(); ++i) {
      Material* m = mats[i].get();
      if (!m || !m->shader()) continue;
      // Materials beyond the last sub-mesh draw that sub-mesh again: two sub-meshes with three
      // materials give 0, 1, 1.
      int submesh = std::min(static_cast<int>(i), std::max(0, mesh->subMeshCount() - 1));
      int queue = m->renderQueue();
      bool opaque = queue <= kQueueOpaqueLast;
      auto& items = opaque ? level.opaqueItems : level.transparentItems;
      (opaque ? level.opaque : level.transparent)
          .push_back(MakeKey(PackKey(queue, dist, !opaque), static_cast<std::uint32_t>(items.size())));
      // The key above took items.size() as this item's index, so the item must be appended after
      // its key is made and to the same queue.
      items.push_back({&v, m, mesh, values, submesh, r->lightmapIndex()});
    }
  }
  // Unique keys (the queued position breaks ties): a full order.
  SortQueue(level.opaque, cam.lastOrder_[0], level.scratch);
  SortQueue(level.transparent, cam.lastOrder_[1], level.scratch);
  DrawQueue(s, l, level.opaqueItems, level.opaque, cam);
  RunLists(s, l, level, cam, CameraEvent::AfterForwardOpaque);
  RunLists(s, l, level, cam, CameraEvent::BeforeForwardAlpha);
  DrawQueue(s, l, level.transparentItems, level.transparent, cam);
  EachComponent<CameraHooks>(go, [&](CameraHooks& h) { Log::Guarded("OnPostRender", [&] { h.OnPostRender(cam); }); });

  // The last effect writes to the final target, the others to pooled textures. With three effects:
  // intermediate to T1, T1 to T2, T2 to the target. T1 is given back after the second effect and
  // T2 after the third, while the intermediate waits for finish().
  if (intermediate && self) {
    std::vector<ImageEffect*> chain;
    EachComponent<ImageEffect>(go, [&](ImageEffect& e) { chain.push_back(&e); });
    RenderTexture* src = intermediate.get();
    std::shared_ptr<RenderTexture> held;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      bool last = i + 1 == chain.size();
      std::shared_ptr<RenderTexture> next =
          last ? nullptr : s.pool().Take(cam.pixelWidth(), cam.pixelHeight(), 0, intermediate->format());
      RenderTexture* dst = last ? finalTarget.get() : next.get();
      Log::Guarded("OnRenderImage", [&] { chain[i]->OnRenderImage(cam, src, dst); });
      if (held) s.pool().GiveBack(held);
      held = next;
      src = dst;
    }
    if (chain.empty()) Blit(intermediate.get(), finalTarget.get());  // forced into a texture, no effect
  }
  finish();
}

void RenderLoop::SetActiveTarget(RenderTexture* target) {
  auto& s = RenderState::Current();
  SetTarget(s, Loop(s), target);
}

void RenderLoop::Clear(bool depth, bool color, Color rgba) {
  // The device takes colour before depth, the reverse of this method's parameters.
  RenderState::Current().RequireDevice().Clear(color, depth, false, rgba);
}

void RenderLoop::PushMatrices() {
  auto& l = Loop(RenderState::Current());
  l.saved.push_back(l.matrices);
}
void RenderLoop::PopMatrices() {
  auto& l = Loop(RenderState::Current());
  // A pop with nothing saved leaves the current matrices as they are.
  if (l.saved.empty()) return;
  l.matrices = l.saved.back();
  l.saved.pop_back();
}
void RenderLoop::SetView(const Matrix4x4& view) { Loop(RenderState::Current()).matrices.view = view; }
void RenderLoop::SetProjection(const Matrix4x4& p) { Loop(RenderState::Current()).matrices.projection = p; }

// Draws all sub-meshes with the RenderState's immediate material and pass, under the current
// matrices and target. Without such a material nothing is drawn.
void RenderLoop::DrawMeshNow(Mesh& mesh, const Matrix4x4& model) {
  auto& s = RenderState::Current();
  if (!s.immediateMaterial_) return;
  auto& l = Loop(s);
  for (int sub = 0; sub < mesh.subMeshCount(); ++sub)
    DrawWith(s, l, mesh, sub, model, *s.immediateMaterial_, nullptr, s.immediatePass_, nullptr, nullptr);
}

void RenderLoop::Blit(RenderTexture* source, RenderTexture* dest, const Material* material, int pass) {
  auto& s = RenderState::Current();
  auto& l = Loop(s);
  if (!l.fullScreen) {
    l.fullScreen = std::make_shared<Mesh>();
    l.fullScreen->set_name("FullScreen");
    auto& d = l.fullScreen->Edit();
    // One triangle reaching to 3 covers the whole -1..1 square, since its long edge x + y = 2 just
    // touches the corner (1, 1). The current view and projection are not reset, so a blit shader
    // should use these positions untransformed.
    d.positions = {{-1, -1, 0}, {-1, 3, 0}, {3, -1, 0}};
    d.submeshes = {{0, 1, 2}};
  }
  if (!material) {
    if (!l.copy) l.copy = std::make_shared<Material>(Shader::Find("Hidden/Glazier/Internal-Blit"));
    material = l.copy.get();
  }
  render::TextureHandle src = source ? source->SampleTexture() : render::TextureHandle{};
  RenderTexture* outer = l.active;
  SetTarget(s, l, dest);
  DrawWith(s, l, *l.fullScreen, 0, Matrix4x4::Identity(), *material, nullptr, pass, nullptr, nullptr, src);
  // Restores only the record of the active target; the device stays on `dest`. Code that goes on
  // drawing elsewhere must call SetTarget, as RunLists does.
  l.active = outer;
}

}  // namespace engine
