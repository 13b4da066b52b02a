#pragma once
// Sprite images and raw texture images. Image quads are bottom-left,
// top-left, top-right, bottom-right.
#include "engine/assets/Asset.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

#include <memory>

namespace engine {
using assets::Sprite;
using assets::Texture;

class Image : public Graphic, public ILayoutElement {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

  const char* TypeName() const override { return "Image"; }

  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void set_sprite(std::shared_ptr<Sprite> s);
  Type type() const { return type_; }
  void set_type(Type t);
  // Slice borders in sprite pixels: left, bottom, right, top. The sprite's
  // own border until one is set here.
  Vector4 border() const { return ownBorder_ || !sprite_ ? border_ : sprite_->border(); }
  void set_border(Vector4 b);
  bool preserveAspect() const { return preserveAspect_; }
  void set_preserveAspect(bool v);
  FillMethod fillMethod() const { return fillMethod_; }
  void set_fillMethod(FillMethod m);
  float fillAmount() const { return fillAmount_; }
  void set_fillAmount(float v);
  // Where the fill starts. Horizontal: 0 left, 1 right. Vertical: 0 bottom,
  // 1 top. Radial90 (the corner the hand turns about): 0 bottom-left, 1
  // top-left, 2 top-right, 3 bottom-right. Radial180 (the edge whose middle it
  // turns about): 0 bottom, 1 left, 2 top, 3 right. Radial360 (the side the
  // hand starts pointing at): 0 bottom, 1 right, 2 top, 3 left.
  int fillOrigin() const { return fillOrigin_; }
  void set_fillOrigin(int v);
  // Radial fills: the hand turns clockwise (else counter-clockwise).
  bool fillClockwise() const { return fillClockwise_; }
  void set_fillClockwise(bool v);
  // Sprite pixels per UI unit.
  float pixelsPerUnit = 1;

  // Hits count only where the sprite's alpha is at least this (0: everywhere
  // in the rect). Needs the sprite's pixels.
  float alphaHitTestMinimumThreshold = 0;

  // Sizes the rect to the sprite's pixel size.
  void SetNativeSize();
  bool IsRaycastLocationValid(Vector2 local) const override;
  std::shared_ptr<Texture> mainTexture() const override { return sprite_ ? sprite_->texture() : nullptr; }

  // In a layout an image asks for its sprite's size (none without a sprite).
  float minWidth() const override { return 0; }
  float minHeight() const override { return 0; }
  float preferredWidth() const override;
  float preferredHeight() const override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  Rect DrawingRect() const;  // the rect, shrunk to the sprite's aspect when preserved
  Vector4 OuterUV() const;   // the sprite's UV rect: xMin, yMin, xMax, yMax
  void Simple(VertexHelper& vh, Rect r, Vector4 uv);
  void Sliced(VertexHelper& vh, Rect r, Vector4 uv);
  void Tiled(VertexHelper& vh, Rect r, Vector4 uv);
  void Filled(VertexHelper& vh, Rect r, Vector4 uv);
  void Radial(VertexHelper& vh, Rect r, Vector4 uv);

  std::shared_ptr<Sprite> sprite_;
  Type type_ = Type::Simple;
  Vector4 border_;
  bool ownBorder_ = false;
  bool preserveAspect_ = false;
  FillMethod fillMethod_ = FillMethod::Horizontal;
  float fillAmount_ = 1;
  int fillOrigin_ = 0;
  bool fillClockwise_ = true;
};

class RawImage : public Graphic {
 public:
  const char* TypeName() const override { return "RawImage"; }
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  void set_texture(std::shared_ptr<Texture> t);
  std::shared_ptr<Texture> mainTexture() const override { return texture_; }
  Rect uvRect() const { return uvRect_; }
  void set_uvRect(Rect r);

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  std::shared_ptr<Texture> texture_;
  Rect uvRect_{0, 0, 1, 1};
};

// Adds one quad, corners bottom-left, top-left, top-right, bottom-right.
void AddRectQuad(VertexHelper& vh, Rect r, Vector4 uv, Color32 color);

}  // namespace engine
