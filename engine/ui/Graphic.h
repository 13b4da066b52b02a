#pragma once
// Graphics build their mesh on demand: a change marks the graphic dirty, and
// the rebuild pass (once a frame, before cameras draw) fills a vertex helper
// with the graphic's own geometry, then lets every enabled mesh modifier on
// the object change it, in component order. The pass accepts new dirt while
// it runs (a populate may move or enable other graphics) and never rebuilds a
// clean graphic.
#include "engine/core/Behaviour.h"
#include "engine/math/Shapes.h"
#include "engine/math/Vector.h"
#include "engine/ui/RectTransform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

namespace assets {
class Texture;
}

// Pixels a graphic samples that change while it lives (a glyph atlas): one
// coverage byte a texel, rows bottom-up (row 0 at v = 0). The renderer
// uploads them again whenever textureVersion() changes.
class DynamicTexture {
 public:
  virtual std::uint64_t textureId() const = 0;  // unique in the process
  virtual int textureWidth() const = 0;
  virtual int textureHeight() const = 0;
  virtual const std::uint8_t* texturePixels() const = 0;
  virtual std::uint64_t textureVersion() const = 0;
  // Partial uploads: the rows (inclusive; first > last: none) changed since
  // the version last passed to MarkTextureUploaded. Only a renderer that
  // holds exactly that version may upload just these rows; any other
  // uploads everything. By default nothing is tracked.
  struct DirtyRows {
    int first, last;
  };
  virtual std::uint64_t textureMarkedVersion() const { return 0; }
  virtual DirtyRows textureDirtyRows() const { return {0, textureHeight() - 1}; }
  // Upload bookkeeping only: the pixels do not change.
  virtual void MarkTextureUploaded() const {}

 protected:
  ~DynamicTexture() = default;
};

struct Color32 {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Color32&) const = default;
  static Color32 From(Color c) {
    return {Color::ToByte(c.r), Color::ToByte(c.g), Color::ToByte(c.b), Color::ToByte(c.a)};
  }
};

struct UIVertex {
  Vector3 position;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
  Color32 color;
  Vector4 uv0, uv1, uv2, uv3;
};

class VertexHelper {
 public:
  void Clear() {
    vertices_.clear();
    indices_.clear();
  }
  int currentVertCount() const { return static_cast<int>(vertices_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }
  void AddVert(const UIVertex& v) { vertices_.push_back(v); }
  void AddVert(Vector3 position, Color32 color, Vector2 uv0);
  void AddTriangle(int a, int b, int c);
  // Four corners in the order given, as two triangles (0,1,2) and (2,3,0).
  void AddQuad(const UIVertex (&corners)[4]);
  UIVertex& Vertex(int i) { return vertices_.at(static_cast<std::size_t>(i)); }
  void Reserve(int vertices, int indices) {
    vertices_.reserve(static_cast<std::size_t>(vertices));
    indices_.reserve(static_cast<std::size_t>(indices));
  }
  // Each triangle's three vertices, in order.
  std::vector<UIVertex> GetTriangleStream() const;
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
  const std::vector<UIVertex>& vertices() const { return vertices_; }
  const std::vector<std::uint32_t>& indices() const { return indices_; }

 private:
  std::vector<UIVertex> vertices_;
  std::vector<std::uint32_t> indices_;
};

// A component that changes the mesh of the graphic on its object.
class MeshModifier {
 public:
  virtual ~MeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

class Graphic : public Behaviour, public UiElement {
 public:
  UiRole uiRole() const override { return UiRole::Graphic; }
  const char* TypeName() const override { return "Graphic"; }
  Graphic() = default;
  // A copy keeps the look, not the built mesh or the queue state.
  Graphic(const Graphic& o) : Behaviour(o), raycastTarget(o.raycastTarget), color_(o.color_), material_(o.material_) {}

  Color color() const { return color_; }
  void set_color(Color c);
  bool raycastTarget = true;
  const std::string& material() const { return material_; }
  void set_material(std::string m);

  RectTransform* rectTransform() const;

  // What the graphic samples when drawn (none: plain white). Images name
  // their sprite's texture, raw images their texture, text its glyph atlas.
  virtual std::shared_ptr<assets::Texture> mainTexture() const { return nullptr; }
  virtual const DynamicTexture* dynamicTexture() const { return nullptr; }

  virtual void SetVerticesDirty();
  virtual void SetMaterialDirty();
  bool verticesDirty() const { return verticesDirty_; }
  bool materialDirty() const { return materialDirty_; }

  // Rebuilds now if dirty; returns whether it did.
  bool Rebuild();
  const VertexHelper& mesh() const { return mesh_; }
  int rebuildCount() const { return rebuilds_; }

  // Hit test at a screen point: inside the rect, then the graphic's own test.
  bool Raycast(Vector2 screen, const UICamera* camera) const;
  // A point of the rect (local space) counts as a hit; images refine it.
  virtual bool IsRaycastLocationValid(Vector2 local) const {
    (void)local;
    return true;
  }

  void OnEnable() override;
  void OnDisable() override;

 protected:
  // Fills vh with this graphic's geometry; the base draws its rect in its colour.
  virtual void OnPopulateMesh(VertexHelper& vh);
  Color32 vertexColor() const { return Color32::From(color_); }
  Color color_{1, 1, 1, 1};
  std::string material_;

 private:
  friend class CanvasUpdateRegistry;
  VertexHelper mesh_;
  mutable Handle<RectTransform> node_;
  bool verticesDirty_ = true, materialDirty_ = true, queued_ = false;
  int rebuilds_ = 0;
};

// The per-frame rebuild pass of dirty graphics.
class CanvasUpdateRegistry {
 public:
  static void Queue(Graphic* g);
  // Rebuilds the queue, including graphics queued during the pass. Returns
  // how many were rebuilt.
  static int PerformUpdate();
  static std::size_t QueuedCount();
  // Runs PerformUpdate after LateUpdate each frame (idempotent; the first
  // enabled graphic installs it).
  static void InstallFrameHook();
};

}  // namespace engine
