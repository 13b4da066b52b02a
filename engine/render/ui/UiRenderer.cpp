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
constexpr std::uint64_t kDynamicBit = 1ull << 63;
constexpr std::uint64_t kEvictAfterFrames = 120;
const Vector4 kNoClip{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                      std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
}  // namespace

struct UiRenderer::Item {
  Graphic* graphic;
  int root;
  int order;
  int seq;
  Matrix4x4 toRoot;  // graphic local -> root canvas space
  Vector4 clip;      // xMin, yMin, xMax, yMax in root space
  float alpha;
};

struct UiRenderer::Batch {
  int root;
  const std::string* shader;
  TextureHandle texture;
  Vector4 clip;
  std::uint32_t first, count;
};

UiRenderer::UiRenderer(GraphicsDevice& device) : device_(device) { data_.submeshes.resize(1); }

UiRenderer::~UiRenderer() {
  if (mesh_) device_.DestroyMesh(mesh_);
  for (auto& [k, t] : textures_) device_.DestroyTexture(t.handle);
}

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
    if (c->isRootCanvas() && c->renderMode != RenderMode::ScreenSpaceOverlay && c->worldCamera == camera && camera) {
      roots.push_back(c);
    }
  }
  DrawCanvases(roots, viewProjection);
}

void UiRenderer::Collect(Canvas& root, int rootIndex) {
  const Matrix4x4 rootFromWorld = root.transform()->worldToLocalMatrix();
  struct Frame {
    const Transform* t;
    int order;
    Vector4 clip;
  };
  std::vector<Frame> stack{{root.transform(), root.sortingOrder, kNoClip}};
  int seq = 0;
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    const GameObject* go = f.t->gameObject();
    if (!go->activeInHierarchy()) continue;
    std::size_t firstGraphic = items_.size();
    for (auto& c : go->components()) {
      UiElement* e = UiElement::Of(c.get());
      if (!e) continue;
      if (e->uiRole() == UiRole::Canvas) {
        auto* canvas = static_cast<Canvas*>(c.get());
        if (canvas->isActiveAndEnabled() && canvas->overrideSorting) f.order = canvas->sortingOrder;
      } else if (e->uiRole() == UiRole::Mask) {
        auto* mask = static_cast<RectMask*>(c.get());
        if (!mask->isActiveAndEnabled()) continue;
        auto* rt = go->GetComponent<RectTransform>();
        if (!rt) continue;
        // The mask's rect in root space; masks nest by intersection.
        Vector4 box{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
        for (const Vector3& w : rt->GetWorldCorners()) {
          const Vector3 p = rootFromWorld.MultiplyPoint3x4(w);
          box = {std::min(box.x, p.x), std::min(box.y, p.y), std::max(box.z, p.x), std::max(box.w, p.y)};
        }
        f.clip = {std::max(f.clip.x, box.x), std::max(f.clip.y, box.y), std::min(f.clip.z, box.z),
                  std::min(f.clip.w, box.w)};
      } else if (e->uiRole() == UiRole::Graphic) {
        auto* g = static_cast<Graphic*>(c.get());
        if (!g->isActiveAndEnabled()) continue;
        items_.push_back({g, rootIndex, 0, 0, {}, {}, 0});
      }
    }
    if (items_.size() > firstGraphic) {
      const Matrix4x4 toRoot = rootFromWorld * f.t->localToWorldMatrix();
      const float alpha = GroupAlpha(*go);
      for (std::size_t i = firstGraphic; i < items_.size(); ++i) {
        items_[i].order = f.order;
        items_[i].seq = seq++;
        items_[i].toRoot = toRoot;
        items_[i].clip = f.clip;
        items_[i].alpha = alpha;
      }
    }
    const auto& kids = f.t->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, f.order, f.clip});
  }
}

TextureHandle UiRenderer::TextureFor(const Graphic& g) {
  if (const DynamicTexture* dyn = g.dynamicTexture()) {
    CachedTexture& c = textures_[dyn->textureId() | kDynamicBit];
    c.lastFrame = frame_;
    const int w = dyn->textureWidth(), h = dyn->textureHeight();
    if (c.handle && (c.width != w || c.height != h)) {
      device_.DestroyTexture(c.handle);
      c.handle = {};
    }
    if (!c.handle) {
      if (w < 1 || h < 1) return {};
      c.handle = device_.CreateTexture({w, h, TextureFormat::Alpha8, {}, "glyph atlas"});
      c.width = w;
      c.height = h;
      c.version = ~dyn->textureVersion();
    }
    if (c.version != dyn->textureVersion()) {
      device_.UpdateTexture(c.handle, {0, 0, w, h},
                            std::span<const std::uint8_t>(dyn->texturePixels(), static_cast<std::size_t>(w) * h));
      c.version = dyn->textureVersion();
    }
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
    if (px.size() != static_cast<std::size_t>(tex->width()) * tex->height() * 4) {
      Log::Warning("texture '" + tex->name() + "' has no pixels to draw");
      return {};
    }
    c.handle = device_.CreateTexture({tex->width(), tex->height(), TextureFormat::RGBA8, {}, tex->name()}, px);
    c.asset = tex;
  }
  return c.handle;
}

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
  map.emplace(shader, h);
  return h;
}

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
  for (const Item& it : items_) {
    Graphic& g = *it.graphic;
    g.Rebuild();  // normally done by the rebuild pass already
    const VertexHelper& vh = g.mesh();
    if (vh.indices().empty()) continue;
    if (it.clip.x >= it.clip.z || it.clip.y >= it.clip.w) continue;  // clipped away
    ++stats_.graphics;
    const TextureHandle tex = TextureFor(g);
    const std::string* shader = g.material().empty() ? &kDefault : &g.material();
    const std::uint32_t base = static_cast<std::uint32_t>(data_.positions.size());
    for (const UIVertex& v : vh.vertices()) {
      data_.positions.push_back(it.toRoot.MultiplyPoint3x4(v.position));
      const float a = static_cast<float>(v.color.a) * it.alpha;
      data_.colors.push_back({v.color.r, v.color.g, v.color.b, static_cast<std::uint8_t>(a + 0.5f)});
      data_.uvs[0].push_back(v.uv0);
      data_.uvs[1].push_back(v.uv1);
    }
    const std::uint32_t first = static_cast<std::uint32_t>(indices.size());
    for (std::uint32_t i : vh.indices()) indices.push_back(base + i);
    const std::uint32_t count = static_cast<std::uint32_t>(vh.indices().size());
    Batch* last = batches_.empty() ? nullptr : &batches_.back();
    if (last && last->root == it.root && *last->shader == *shader && last->texture == tex && last->clip == it.clip) {
      last->count += count;
    } else {
      batches_.push_back({it.root, shader, tex, it.clip, first, count});
    }
  }
  stats_.vertices = static_cast<int>(data_.positions.size());
  if (batches_.empty()) {
    if (frame_ % 64 == 0) Evict();
    return;
  }
  if (mesh_) {
    device_.UpdateMesh(mesh_, data_);
  } else {
    mesh_ = device_.CreateMesh(data_, true);
  }
  static const int kMvp = PropertyToId("rt_MVP"), kMainTex = PropertyToId("_MainTex"),
                   kClipRect = PropertyToId("_ClipRect");
  Matrix4x4 mvp;
  int mvpRoot = -1;
  for (const Batch& b : batches_) {
    const bool clip = !(b.clip == kNoClip);
    const ProgramHandle p = ProgramFor(*b.shader, clip);
    if (!p) continue;
    if (b.root != mvpRoot) {
      mvp = viewProjection * roots[static_cast<std::size_t>(b.root)]->transform()->localToWorldMatrix();
      mvpRoot = b.root;
    }
    uniforms_.Clear();
    uniforms_.Set(kMvp, mvp);
    uniforms_.Set(kMainTex, TextureBinding{b.texture});
    if (clip) uniforms_.Set(kClipRect, b.clip);
    const ShaderSource* src = device_.FindShaderSource(*b.shader);
    if (!src) src = device_.FindShaderSource(kDefaultShader);
    if (src) device_.SetRenderState(ResolvePassState(src->subShaders[0].passes[0].state, uniforms_));
    device_.Draw({mesh_, 0, b.first, b.count, p, &uniforms_});
    ++stats_.draws;
  }
  if (frame_ % 64 == 0) Evict();
}

}  // namespace engine::render
