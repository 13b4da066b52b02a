/*
 * Turns changed graphics into meshes once a frame. A setter raises a dirty flag and queues its
 * graphic, and the frame hook later runs PerformUpdate, which settles layout and then calls
 * Rebuild on what the queue holds. Rebuild refills the graphic's VertexHelper and passes it to the
 * mesh modifiers. The queue lives in the current UI state, and queued_ on each graphic keeps it
 * from being entered twice.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UiState.h"

#include <mutex>

namespace engine {
namespace {
std::vector<Handle<Graphic>>& Queue() { return CurrentUiState().rebuildQueue; }
}  // namespace

void VertexHelper::AddVert(Vector3 position, Color32 color, Vector2 uv0) {
  UIVertex v;
  v.position = position;
  v.color = color;
  v.uv0 = {uv0.x, uv0.y, 0, 0};
  vertices_.push_back(v);
}

void VertexHelper::AddTriangle(int a, int b, int c) {
  indices_.push_back(static_cast<std::uint32_t>(a));
  indices_.push_back(static_cast<std::uint32_t>(b));
  indices_.push_back(static_cast<std::uint32_t>(c));
}

// Indices are offset by the vertices already held: with four present, the triangles are (4,5,6)
// and (6,7,4).
void VertexHelper::AddQuad(const UIVertex (&corners)[4]) {
  int start = currentVertCount();
  for (const auto& v : corners) AddVert(v);
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

// Shared vertices are written out once per use, so a quad of four vertices and six indices gives
// six. Indices are looked up unchecked and must name existing vertices.
std::vector<UIVertex> VertexHelper::GetTriangleStream() const {
  std::vector<UIVertex> out;
  out.reserve(indices_.size());
  for (auto i : indices_) out.push_back(vertices_[i]);
  return out;
}

// Appends, so a caller replacing the mesh must Clear first. One or two vertices left after the
// last full triple are dropped: seven give two triangles.
void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
  for (std::size_t i = 0; i + 2 < stream.size(); i += 3) {
    int start = currentVertCount();
    AddVert(stream[i]);
    AddVert(stream[i + 1]);
    AddVert(stream[i + 2]);
    AddTriangle(start, start + 1, start + 2);
  }
}

RectTransform* Graphic::rectTransform() const {
  RectTransform* rt = node_.Get();
  if (!rt) node_ = rt = gameObject()->GetComponent<RectTransform>();
  return rt;
}

void Graphic::set_color(Color c) {
  if (c == color_) return;
  color_ = c;
  SetVerticesDirty();
}

void Graphic::set_material(std::string m) {
  if (m == material_) return;
  material_ = std::move(m);
  SetMaterialDirty();
}

void Graphic::SetVerticesDirty() {
  verticesDirty_ = true;
  CanvasUpdateRegistry::Queue(this);
}

void Graphic::SetMaterialDirty() {
  materialDirty_ = true;
  CanvasUpdateRegistry::Queue(this);
}

void Graphic::OnEnable() {
  CanvasUpdateRegistry::InstallFrameHook();  // the first graphic starts the per-frame rebuild
  SetVerticesDirty();
  TouchUi();
}
void Graphic::OnDisable() { TouchUi(); }

// Both flags drop before populating, so a change made meanwhile queues the graphic again. A
// populate must not dirty its own graphic every time, or the pass would not end. A change of
// material alone keeps the mesh and returns false.
bool Graphic::Rebuild() {
  queued_ = false;
  materialDirty_ = false;
  if (!verticesDirty_) return false;
  verticesDirty_ = false;
  mesh_.Clear();
  OnPopulateMesh(mesh_);
  for (auto& c : gameObject()->components()) {
    auto* b = dynamic_cast<Behaviour*>(c.get());
    auto* m = dynamic_cast<MeshModifier*>(c.get());
    if (m && (!b || b->enabled())) m->ModifyMesh(mesh_);
  }
  ++rebuilds_;
  return true;
}

// Indices start at 0 because Rebuild has just cleared the helper.
void Graphic::OnPopulateMesh(VertexHelper& vh) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  Rect r = rt->rect();
  Color32 c = vertexColor();
  vh.AddVert({r.xMin(), r.yMin(), 0}, c, {0, 0});
  vh.AddVert({r.xMin(), r.yMax(), 0}, c, {0, 1});
  vh.AddVert({r.xMax(), r.yMax(), 0}, c, {1, 1});
  vh.AddVert({r.xMax(), r.yMin(), 0}, c, {1, 0});
  vh.AddTriangle(0, 1, 2);
  vh.AddTriangle(2, 3, 0);
}

bool Graphic::Raycast(Vector2 screen, const UICamera* camera) const {
  RectTransform* rt = rectTransform();
  if (!rt) return false;
  auto local = rt->ScreenPointToLocal(screen, camera);
  if (!local) return false;
  Rect r = rt->rect();
  if (local->x < r.xMin() || local->x > r.xMax() || local->y < r.yMin() || local->y > r.yMax()) return false;
  return IsRaycastLocationValid(*local);
}

void CanvasUpdateRegistry::Queue(Graphic* g) {
  if (!g || g->queued_) return;
  g->queued_ = true;
  // The qualified name is needed: inside this class, plain Queue means the member function.
  engine::Queue().emplace_back(g);
}

int CanvasUpdateRegistry::PerformUpdate() {
  LayoutRebuilder::PerformUpdate();  // sizes settle before meshes are built
  auto& q = engine::Queue();
  int rebuilt = 0;
  // By index: a rebuild may queue more graphics, which this pass then takes.
  for (std::size_t i = 0; i < q.size(); ++i) {
    Graphic* g = q[i].Get();
    if (!g) continue;
    if (!g->isActiveAndEnabled() || g->IsPendingDestroy()) {
      g->queued_ = false;  // rebuilt when it comes back and is marked again
      continue;
    }
    // A graphic that throws is logged, and the rest of the queue still gets its turn.
    try {
      if (g->Rebuild()) ++rebuilt;
    } catch (...) {
      Log::CurrentException("Graphic rebuild");
    }
  }
  q.clear();
  return rebuilt;
}

std::size_t CanvasUpdateRegistry::QueuedCount() { return engine::Queue().size(); }

void CanvasUpdateRegistry::InstallFrameHook() {
  // The variable's address, not its value, identifies the hook.
  static const char kRebuildHook = 0;  // frame hooks belong to a runtime: once in each
  AddFrameHookOnce(&kRebuildHook, FramePhase::AfterLateUpdate, [] { PerformUpdate(); });
}

}  // namespace engine
