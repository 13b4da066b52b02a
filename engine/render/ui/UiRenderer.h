#pragma once
// Draws the UI's canvases through a graphics device. Each frame the graphics
// of the root canvases are taken from their draw lists (sorting order, then
// tree order), their vertices moved into their root canvas's space and
// written to one vertex buffer; neighbours of the same canvas, shader,
// texture, clip rectangle and stencil state share one draw. RectMasks clip
// in the shader (UI_CLIP_RECT, "_ClipRect" in canvas space); stencil masks
// clip on the stencil, each owning one bit; uv1 is carried.
#include "engine/math/Matrix4x4.h"
#include "engine/render/GraphicsDevice.h"
#include "engine/ui/Mask.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {
class Canvas;
class DynamicTexture;
class Graphic;
class UICamera;
namespace assets {
class Texture;
}
}  // namespace engine

namespace engine::render {

struct UiFrameStats {
  int graphics = 0;
  int draws = 0;
  int vertices = 0;
};

class UiRenderer {
 public:
  explicit UiRenderer(GraphicsDevice& device);
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  // Overlay canvases (and camera canvases without a camera) over the current
  // target, whose size is width x height pixels; canvas units are pixels.
  void DrawOverlay(int width, int height);
  // The camera and world canvases of one camera, through its view-projection.
  void DrawCamera(const UICamera* camera, const Matrix4x4& viewProjection);
  // The given root canvases, in the given order and sorting.
  void DrawCanvases(const std::vector<Canvas*>& roots, const Matrix4x4& viewProjection);

  const UiFrameStats& LastFrame() const { return stats_; }

 private:
  struct Item;
  struct Batch;
  struct CachedTexture {
    TextureHandle handle;
    std::weak_ptr<assets::Texture> asset;
    std::uint64_t version = 0;
    bool uploaded = false;
    int width = 0, height = 0;
    std::uint64_t lastFrame = 0;
  };
  TextureHandle TextureFor(const Graphic& g);
  void Upload(CachedTexture& c, const DynamicTexture& dyn);
  ProgramHandle ProgramFor(const std::string& shader, bool clip);
  void Collect(Canvas& root, int rootIndex);
  void Evict();

  GraphicsDevice& device_;
  MeshHandle mesh_;
  MeshData data_;
  std::vector<UIDrawItem> list_;
  std::vector<Item> items_;
  struct MaskRange {
    const Graphic* graphic;
    std::uint32_t first, count;  // its triangles in the index buffer
  };
  std::vector<MaskRange> masks_;
  std::vector<Batch> batches_;
  std::unordered_map<std::uint64_t, CachedTexture> textures_;
  std::unordered_map<std::string, ProgramHandle> programs_[2];
  std::uint64_t frame_ = 0;
  UiFrameStats stats_;
  UniformSet uniforms_;
};

}  // namespace engine::render
