/*
 * Turns canvas draw lists into batched device draws in two passes. The first resolves textures and
 * appends transformed geometry to a single mesh, merging compatible neighbours into batches; the
 * second uploads that mesh and walks the batches in order. The public entry points differ in which
 * roots they pick and which matrix they pass on to DrawCanvases. The item, batch, mask and mesh
 * lists are scratch data rebuilt by each DrawCanvases call, while textures and programs stay
 * cached between calls. The frame counter advances once per DrawCanvases call, so a texture's age
 * is measured in calls, not in presented frames.
 */
#include "engine/render/ui/UiRenderer.h"

#include "engine/assets/Asset.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectMask.h"

#include <algorithm>
#include <limits>

namespace engine::render {

namespace {
constexpr const char* kDefaultShader = "UI/Default";
// Set in the cache key of a dynamic texture to keep its id apart from asset keys, which are
// pointer values. Evict reads the same bit to tell the two kinds apart.
constexpr std::uint64_t kDynamicBit = 1ull << 63;
constexpr std::uint64_t kEvictAfterFrames = 120;
// Stands for "no clip". DrawCanvases compares with it exactly to choose the program without
// UI_CLIP_RECT, so it has to be passed along unchanged.
const Vector4 kNoClip{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                      std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
}  // namespace

// One entry of the flattened draw list. The graphic is borrowed and must stay alive until
// DrawCanvases returns; root is an index into that call's roots vector.
struct UiRenderer::Item {
  const Graphic* graphic;
  int root;
  int order;
  bool pop;         // a mask's second draw, clearing its stencil bit
  bool colorWrite;  // false: stencil only
  StencilState stencil;
  Vector4 clip;  // xMin, yMin, xMax, yMax in root space
  float alpha;
};

// A contiguous run of the shared index buffer drawn with one state. The shader pointer refers to
// the graphic's own material string or to the static default name, so materials must not change
// before the draw loop ends.
struct UiRenderer::Batch {
  int root;
  const std::string* shader;
  TextureHandle texture;
  Vector4 clip;
  StencilState stencil;
  bool colorWrite;
  std::uint32_t first, count;
};

namespace {
// Narrows the UI's stencil state to what the device is given: a compare other than Equal becomes
// Always, and a pass operation other than Replace becomes Keep. Disabled input yields the default
// state, so leftover refs or masks on it cannot split batches.
StencilState DeviceStencil(const engine::StencilState& s) {
  StencilState d;
  if (!s.enabled()) return d;
  d.enabled = true;
  d.func = s.compare == StencilCompare::Equal ? CompareFunc::Equal : CompareFunc::Always;
  d.pass = s.pass == engine::StencilOp::Replace ? StencilOp::Replace : StencilOp::Keep;
  d.ref = s.ref;
  d.readMask = s.readMask;
  d.writeMask = s.writeMask;
  return d;
}
}  // namespace

// All indices go to submesh 0, so it has to exist before DrawCanvases takes a reference to it.
UiRenderer::UiRenderer(GraphicsDevice& device) : device_(device) { data_.submeshes.resize(1); }

// The device must outlive the renderer, since the mesh and the cached textures are released
// through it.
UiRenderer::~UiRenderer() {
  if (mesh_) device_.DestroyMesh(mesh_);
  for (auto& [k, t] : textures_) device_.DestroyTexture(t.handle);
}

// The test here complements the one in DrawCamera: a root canvas is drawn either here or for the
// one camera it names, never by both.
void UiRenderer::DrawOverlay(int width, int height) {
  std::vector<Canvas*> roots;
  for (Canvas* c : Canvas::All()) {
    if (!c->isRootCanvas()) continue;
    if (c->renderMode == RenderMode::ScreenSpaceOverlay || !c->worldCamera) roots.push_back(c);
  }
  DrawCanvases(roots, Matrix4x4::Ortho(0, static_cast<float>(width), 0, static_cast<float>(height), -10000, 10000));
}

void UiRenderer::DrawCamera(const UICamera* camera, const Matrix4x4& viewProjection) {
  std::vector<Canvas*> roots;
  for (Canvas* c : Canvas::All()) {
    // The final camera test stops a null argument from matching canvases without a worldCamera,
    // which DrawOverlay already draws.
    if (c->isRootCanvas() && c->renderMode != RenderMode::ScreenSpaceOverlay && c->worldCamera == camera && camera) {
      roots.push_back(c);
    }
  }
  DrawCanvases(roots, viewProjection);
}

// Appends one root's draw list to items_. The loop takes everything in list_, so it relies on
// BuildDrawList replacing the previous root's entries rather than adding to them.
void UiRenderer::Collect(Canvas& root, int rootIndex) {
  BuildDrawList(root, list_);
  for (const UIDrawItem& d : list_) {
    Vector4 clip = kNoClip;
    if (d.clip) clip = {d.clipRect.xMin(), d.clipRect.yMin(), d.clipRect.xMax(), d.clipRect.yMax()};
    items_.push_back({d.graphic, rootIndex, d.sortingOrder, d.kind == UIDrawItem::Kind::MaskPop, d.colorWrite,
                      DeviceStencil(d.stencil), clip, d.alpha});
  }
}

// Finds or creates the device texture for a graphic. An empty handle means there are no pixels to
// show; DrawCanvases still draws the item with it. Each use stamps lastFrame, which keeps the
// entry from ageing out.
TextureHandle UiRenderer::TextureFor(const Graphic& g) {
  if (const DynamicTexture* dyn = g.dynamicTexture()) {
    CachedTexture& c = textures_[dyn->textureId() | kDynamicBit];
    c.lastFrame = frame_;
    const int w = dyn->textureWidth(), h = dyn->textureHeight();
    // Upload only rewrites rows of an existing texture, so a new size needs a new texture, and
    // clearing uploaded below then forces a full upload.
    if (c.handle && (c.width != w || c.height != h)) {
      device_.DestroyTexture(c.handle);
      c.handle = {};
    }
    if (!c.handle) {
      if (w < 1 || h < 1) return {};
      c.handle = device_.CreateTexture({w, h, TextureFormat::Alpha8, {}, "glyph atlas"});
      c.width = w;
      c.height = h;
      c.uploaded = false;
    }
    if (!c.uploaded || c.version != dyn->textureVersion()) Upload(c, *dyn);
    return c.handle;
  }
  std::shared_ptr<assets::Texture> tex = g.mainTexture();
  if (!tex || tex->width() < 1 || tex->height() < 1) return {};
  CachedTexture& c = textures_[reinterpret_cast<std::uintptr_t>(tex.get())];
  c.lastFrame = frame_;
  if (c.handle && c.asset.lock() != tex) {  // a new texture at a freed one's address
    device_.DestroyTexture(c.handle);
    c.handle = {};
  }
  if (!c.handle) {
    const auto& px = tex->rgba();
    // Four bytes per pixel are required, so a 2 x 2 texture must hold 16. On a mismatch the entry
    // keeps no handle, and the next use tries again.
    if (px.size() != static_cast<std::size_t>(tex->width()) * tex->height() * 4) {
      Log::Warning("texture '" + tex->name() + "' has no pixels to draw");
      return {};
    }
    // Decoded textures hold their top row first; the device takes rows bottom-up (row 0 at v = 0).
    const std::size_t stride = static_cast<std::size_t>(tex->width()) * 4;
    // Row y goes to row height - 1 - y: of three rows, 0 lands in 2, 1 stays and 2 lands in 0.
    std::vector<std::uint8_t> rows(px.size());
    for (int y = 0; y < tex->height(); ++y)
      std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y)), stride,
                  rows.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(tex->height() - 1 - y)));
    c.handle = device_.CreateTexture({tex->width(), tex->height(), TextureFormat::RGBA8, {}, tex->name()}, rows);
    // Held weakly, so the cache does not keep the asset alive and Evict can tell when it is gone.
    c.asset = tex;
  }
  return c.handle;
}

// Sends atlas rows at one byte per pixel, in their stored order. With rows 10 to 12 dirty in an
// atlas 256 wide, it sends 768 bytes starting at offset 2560.
void UiRenderer::Upload(CachedTexture& c, const DynamicTexture& dyn) {
  const std::size_t w = static_cast<std::size_t>(c.width);
  int first = 0, last = c.height - 1;
  // Only the rows changed since our own last upload, when nobody uploaded since.
  if (c.uploaded && c.version == dyn.textureMarkedVersion()) {
    const DynamicTexture::DirtyRows rows = dyn.textureDirtyRows();
    first = std::max(rows.first, 0);
    last = std::min(rows.last, c.height - 1);
  }
  // An empty dirty range skips the device call, but the version is still recorded.
  if (first <= last) {
    const std::size_t rows = static_cast<std::size_t>(last - first + 1);
    device_.UpdateTexture(c.handle, {0, first, c.width, last - first + 1},
                          std::span<const std::uint8_t>(dyn.texturePixels() + w * first, w * rows));
  }
  c.version = dyn.textureVersion();
  c.uploaded = true;
  dyn.MarkTextureUploaded();
}

// Each clip variant has its own map. A name without a program is cached with the default's handle,
// so its warning appears once per variant. The recursion stops at kDefaultShader, whose failure is
// cached as an empty handle that makes DrawCanvases skip the batch. Results are kept, so sources
// must be registered before their first use here.
ProgramHandle UiRenderer::ProgramFor(const std::string& shader, bool clip) {
  auto& map = programs_[clip ? 1 : 0];
  auto it = map.find(shader);
  if (it != map.end()) return it->second;
  ProgramKey key{shader, 0, 0, {}};
  if (clip) key.keywords.push_back("UI_CLIP_RECT");
  ProgramHandle h = device_.FindShaderSource(shader) ? device_.Program(key) : ProgramHandle{};
  if (!h && shader != kDefaultShader) {
    Log::Warning("UI material '" + shader + "' has no shader of that name; drawn with " + kDefaultShader);
    h = ProgramFor(kDefaultShader, clip);
  }
  // The recursive call inserts into this same map and may rehash it, so the iterator from the
  // first lookup must not be reused.
  map.emplace(shader, h);
  return h;
}

// Dynamic entries have no asset, so an expired pointer says nothing about them and only age
// counts. As this runs on every 64th call, an entry last used in call 10 goes in call 192, the
// first such call more than 120 later.
void UiRenderer::Evict() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    const bool dead = !(it->first & kDynamicBit) && it->second.asset.expired();
    if (dead || frame_ - it->second.lastFrame > kEvictAfterFrames) {
      device_.DestroyTexture(it->second.handle);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void UiRenderer::DrawCanvases(const std::vector<Canvas*>& roots, const Matrix4x4& viewProjection) {
  ++frame_;
  stats_ = {};
  items_.clear();
  batches_.clear();
  masks_.clear();
  for (std::size_t i = 0; i < roots.size(); ++i) Collect(*roots[i], static_cast<int>(i));
  // Hits are tested front-most first by order, then tree order: draw the reverse.
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.order < b.order; });

  data_.positions.clear();
  data_.colors.clear();
  data_.uvs[0].clear();
  data_.uvs[1].clear();
  auto& indices = data_.submeshes[0];
  indices.clear();
  static const std::string kDefault = kDefaultShader;
  std::vector<Matrix4x4> rootFromWorld(roots.size());
  // Inverted once per root, then shared by all of its graphics.
  for (std::size_t i = 0; i < roots.size(); ++i) rootFromWorld[i] = roots[i]->transform()->worldToLocalMatrix();
  bool stencil = false;
  for (const Item& it : items_) {
    const Graphic& g = *it.graphic;
    // This comes before TextureFor, so a graphic that stays clipped away lets its texture age out.
    if (it.clip.x >= it.clip.z || it.clip.y >= it.clip.w) continue;  // clipped away
    const TextureHandle tex = TextureFor(g);
    const std::string* shader = g.material().empty() ? &kDefault : &g.material();
    const std::uint32_t first = static_cast<std::uint32_t>(indices.size());
    std::uint32_t count = 0;
    auto mask = masks_.rend();
    // Searches from the newest entry, so a pop matches the latest push of its graphic. A pop
    // without a recorded push builds its own geometry below.
    if (it.pop)
      mask = std::find_if(masks_.rbegin(), masks_.rend(), [&](const MaskRange& m) { return m.graphic == &g; });
    if (mask != masks_.rend()) {
      // The mask's vertices are in the buffer already: draw its triangles again.
      const MaskRange m = *mask;
      // A reverse iterator's base() is one element further on, so std::next is needed to erase the
      // entry that mask refers to.
      masks_.erase(std::next(mask).base());
      // The indices are appended again, rather than the old range reused, so that each batch
      // remains one contiguous run.
      for (std::uint32_t i = 0; i < m.count; ++i) {
        const std::uint32_t index = indices[m.first + i];
        indices.push_back(index);
      }
      count = m.count;
    } else {
      const VertexHelper& vh = g.mesh();
      if (vh.indices().empty()) continue;
      if (!it.pop) ++stats_.graphics;
      const Matrix4x4 toRoot = rootFromWorld[static_cast<std::size_t>(it.root)] * g.transform()->localToWorldMatrix();
      const std::uint32_t base = static_cast<std::uint32_t>(data_.positions.size());
      for (const UIVertex& v : vh.vertices()) {
        data_.positions.push_back(toRoot.MultiplyPoint3x4(v.position));
        // Only alpha is scaled, and the added 0.5 rounds to nearest: 255 at 0.5 gives 127.5,
        // stored as 128. The item's alpha must lie in 0 to 1 for the result to fit a byte.
        const float a = static_cast<float>(v.color.a) * it.alpha;
        data_.colors.push_back({v.color.r, v.color.g, v.color.b, static_cast<std::uint8_t>(a + 0.5f)});
        data_.uvs[0].push_back(v.uv0);
        data_.uvs[1].push_back(v.uv1);
      }
      // A graphic's indices count from its own first vertex: with 8 vertices already in the
      // buffer, 0, 1, 2 become 8, 9, 10.
      for (std::uint32_t i : vh.indices()) indices.push_back(base + i);
      count = static_cast<std::uint32_t>(vh.indices().size());
      if (it.stencil.enabled && it.stencil.writeMask != 0 && !it.pop) masks_.push_back({&g, first, count});
    }
    stencil = stencil || it.stencil.enabled;
    Batch* last = batches_.empty() ? nullptr : &batches_.back();
    // Only the last batch may grow, which preserves the draw order. Its indices end where this
    // item's begin, so two matching quads of 6 indices turn (0, 6) into (0, 12).
    if (last && last->root == it.root && *last->shader == *shader && last->texture == tex && last->clip == it.clip &&
        last->stencil == it.stencil && last->colorWrite == it.colorWrite) {
      last->count += count;
    } else {
      batches_.push_back({it.root, shader, tex, it.clip, it.stencil, it.colorWrite, first, count});
    }
  }
  stats_.vertices = static_cast<int>(data_.positions.size());
  // Textures must age out even while no UI is visible, so this early return evicts too.
  if (batches_.empty()) {
    if (frame_ % 64 == 0) Evict();
    return;
  }
  if (mesh_) {
    device_.UpdateMesh(mesh_, data_);
  } else {
    mesh_ = device_.CreateMesh(data_, true);
  }
  // Masks own one bit each and clear it after their subtree; start from 0.
  if (stencil) device_.Clear(false, false, true);
  static const int kMvp = PropertyToId("rt_MVP"), kMainTex = PropertyToId("_MainTex"),
                   kClipRect = PropertyToId("_ClipRect");
  Matrix4x4 mvp;
  int mvpRoot = -1;
  for (const Batch& b : batches_) {
    const bool clip = !(b.clip == kNoClip);
    const ProgramHandle p = ProgramFor(*b.shader, clip);
    if (!p) continue;
    // Sorting by order can interleave the roots, so a root may come up again later; its matrix is
    // then simply computed again.
    if (b.root != mvpRoot) {
      mvp = viewProjection * roots[static_cast<std::size_t>(b.root)]->transform()->localToWorldMatrix();
      mvpRoot = b.root;
    }
    uniforms_.Clear();
    uniforms_.Set(kMvp, mvp);
    uniforms_.Set(kMainTex, TextureBinding{b.texture});
    if (clip) uniforms_.Set(kClipRect, b.clip);
    // A material name without a source takes the default shader's pass state, matching the program
    // ProgramFor chose. The source must have at least one subshader with one pass.
    const ShaderSource* src = device_.FindShaderSource(*b.shader);
    if (!src) src = device_.FindShaderSource(kDefaultShader);
    if (src) {
      RenderState state = ResolvePassState(src->subShaders[0].passes[0].state, uniforms_);
      // The mask's stencil replaces the pass's own only when enabled. A zero colour mask keeps
      // stencil-only draws out of the colour target.
      if (b.stencil.enabled) state.stencil = b.stencil;
      if (!b.colorWrite) state.colorMask = 0;
      device_.SetRenderState(state);
    }
    device_.Draw({mesh_, 0, b.first, b.count, p, &uniforms_});
    ++stats_.draws;
  }
  if (frame_ % 64 == 0) Evict();
}

}  // namespace engine::render
