/*
 * Builds the quads of sprite images and raw textures, and tests hits against a sprite's alpha.
 * Setters mark the graphic dirty; the rebuild then calls OnPopulateMesh, which takes the target
 * from DrawingRect and the texture coordinates from OuterUV and hands both to the routine for
 * type_. A uv Vector4 holds left, bottom, right and top in x, y, z and w throughout. The hit test
 * uses DrawingRect too, so it agrees with the drawn area when the aspect is preserved.
 */
#include "engine/ui/Image.h"

#include "engine/core/GameObject.h"

#include <algorithm>
#include <cmath>

namespace engine {

void AddRectQuad(VertexHelper& vh, Rect r, Vector4 uv, Color32 color) {
  int s = vh.currentVertCount();
  vh.AddVert({r.xMin(), r.yMin(), 0}, color, {uv.x, uv.y});
  vh.AddVert({r.xMin(), r.yMax(), 0}, color, {uv.x, uv.w});
  vh.AddVert({r.xMax(), r.yMax(), 0}, color, {uv.z, uv.w});
  vh.AddVert({r.xMax(), r.yMin(), 0}, color, {uv.z, uv.y});
  vh.AddTriangle(s, s + 1, s + 2);
  vh.AddTriangle(s + 2, s + 3, s);
}

// The preferred size comes from the sprite, so a new one needs a layout pass as well as a new
// mesh.
void Image::set_sprite(std::shared_ptr<Sprite> s) {
  sprite_ = std::move(s);
  SetVerticesDirty();
  if (RectTransform* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

// Pixels over pixels per unit: 100 pixels at 2 give 50 units. A ratio of zero or less counts as 1,
// which avoids a division by zero.
float Image::preferredWidth() const {
  float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
  return sprite_ ? sprite_->rect().width / ppu : 0;
}
float Image::preferredHeight() const {
  float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
  return sprite_ ? sprite_->rect().height / ppu : 0;
}
void Image::set_type(Type t) {
  if (t != type_) type_ = t, SetVerticesDirty();
}
void Image::set_border(Vector4 b) {
  border_ = b;
  ownBorder_ = true;
  SetVerticesDirty();
}
void Image::set_preserveAspect(bool v) {
  if (v != preserveAspect_) preserveAspect_ = v, SetVerticesDirty();
}
void Image::set_fillMethod(FillMethod m) {
  if (m != fillMethod_) fillMethod_ = m, SetVerticesDirty();
}
// Clamping comes before the comparison, so setting 1.5 on a full image rebuilds nothing.
void Image::set_fillAmount(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v != fillAmount_) fillAmount_ = v, SetVerticesDirty();
}
// Stored as given. Radial fills wrap it into 0 to 3, while straight fills take 1 as the far edge
// and other values as the near one.
void Image::set_fillOrigin(int v) {
  if (v != fillOrigin_) fillOrigin_ = v, SetVerticesDirty();
}
void Image::set_fillClockwise(bool v) {
  if (v != fillClockwise_) fillClockwise_ = v, SetVerticesDirty();
}

namespace {
// A direction in the unit square of the rect, turned a quarter.
Vector2 TurnClockwise(Vector2 d) { return {d.y, -d.x}; }
// With y up, {1, 0} becomes {0, 1} here and {0, -1} in the clockwise turn.
Vector2 TurnCounterClockwise(Vector2 d) { return {-d.y, d.x}; }

// From c along the axis direction d to the unit square's edge.
Vector2 ToEdge(Vector2 c, Vector2 d) {
  // From {0.5, 0}, going left gives {-0.5, 0} and going up gives {0, 1}.
  return {d.x > 0 ? 1 - c.x : d.x < 0 ? -c.x : 0, d.y > 0 ? 1 - c.y : d.y < 0 ? -c.y : 0};
}

// One quarter turn of a radial fill: the hand turns about c from e1 towards
// e2 by amount x 90 degrees (angles in the part's own unit square), giving
// one quad: c, c + e1, the far corner or the hand's end, the hand's end.
void RadialPart(VertexHelper& vh, Rect r, Vector4 uv, Color32 color, Vector2 c, Vector2 e1, Vector2 e2, float amount) {
  if (amount <= 0) return;
  constexpr float kQuarter = 1.57079632679f;
  float phi = std::min(amount, 1.0f) * kQuarter;
  // Up to 45 degrees the hand ends on the side opposite c that e1 reaches, beyond that on the one
  // e2 reaches. An amount of 1/3 is 30 degrees and ends at {1, 0.577}; the third point then equals
  // the fourth, leaving the second triangle without area. An amount of 2/3 ends at {0.577, 1} and
  // needs the far corner {1, 1} as well.
  Vector2 hit = phi <= kQuarter / 2 ? Vector2{1, std::tan(phi)} : Vector2{std::tan(kQuarter - phi), 1};
  Vector2 st[4] = {{0, 0}, {1, 0}, phi > kQuarter / 2 ? Vector2{1, 1} : hit, hit};
  int start = vh.currentVertCount();
  for (Vector2 p : st) {
    // The same fractions place the vertex and its uv, so the fill uncovers the picture without
    // moving or squeezing it.
    float fx = c.x + e1.x * p.x + e2.x * p.y, fy = c.y + e1.y * p.x + e2.y * p.y;
    vh.AddVert({r.x + r.width * fx, r.y + r.height * fy, 0}, color,
               {uv.x + (uv.z - uv.x) * fx, uv.y + (uv.w - uv.y) * fy});
  }
  vh.AddTriangle(start, start + 1, start + 2);
  vh.AddTriangle(start + 2, start + 3, start);
}
}  // namespace

void Image::Radial(VertexHelper& vh, Rect r, Vector4 uv) {
  // The double remainder brings negative origins into range too: -1 becomes 3, and 5 becomes 1.
  const int origin = ((fillOrigin_ % 4) + 4) % 4;
  const float f = fillAmount_;
  auto turn = fillClockwise_ ? TurnClockwise : TurnCounterClockwise;
  Vector2 c, d;
  int parts;
  if (fillMethod_ == FillMethod::Radial90) {
    static constexpr Vector2 kCorner[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    static constexpr Vector2 kStart[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};  // clockwise
    c = kCorner[origin];
    // Both directions must sweep the one quarter that lies inside the rect. From corner {0, 0},
    // clockwise goes from up to right, so counter-clockwise has to start at right.
    d = fillClockwise_ ? kStart[origin] : TurnClockwise(kStart[origin]);
    parts = 1;
  } else if (fillMethod_ == FillMethod::Radial180) {
    static constexpr Vector2 kEdge[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
    static constexpr Vector2 kStart[4] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};  // clockwise
    c = kEdge[origin];
    // The half turn starts from the opposite side when reversed: at the bottom edge, clockwise
    // runs left, up, right and counter-clockwise right, up, left.
    d = fillClockwise_ ? kStart[origin] : Vector2{-kStart[origin].x, -kStart[origin].y};
    parts = 2;
  } else {
    static constexpr Vector2 kStart[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    c = {0.5f, 0.5f};
    d = kStart[origin];
    parts = 4;
  }
  Color32 color = vertexColor();
  for (int k = 0; k < parts; ++k) {
    Vector2 next = turn(d);
    Vector2 e1 = ToEdge(c, d), e2 = ToEdge(c, next);
    // Each part takes its share of the total: 0.6 of four parts is 2.4, giving 1, 1, 0.4 and 0,
    // and the last draws nothing.
    RadialPart(vh, r, uv, color, c, e1, e2, std::clamp(f * parts - k, 0.0f, 1.0f));
    d = next;
  }
}

void Image::SetNativeSize() {
  RectTransform* rt = rectTransform();
  if (!rt || !sprite_) return;
  Rect px = sprite_->rect();
  float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
  // With the anchors joined there is no stretched span for sizeDelta to add to, so it is the size
  // itself.
  rt->set_anchorMax(rt->anchorMin());
  rt->set_sizeDelta({px.width / ppu, px.height / ppu});
}

Vector4 Image::OuterUV() const {
  if (!sprite_ || !sprite_->texture() || sprite_->texture()->width() <= 0 || sprite_->texture()->height() <= 0)
    return {0, 0, 1, 1};
  Rect px = sprite_->rect();
  float w = static_cast<float>(sprite_->texture()->width()), h = static_cast<float>(sprite_->texture()->height());
  return {px.xMin() / w, px.yMin() / h, px.xMax() / w, px.yMax() / h};
}

Rect Image::DrawingRect() const {
  RectTransform* rt = rectTransform();
  Rect r = rt ? rt->rect() : Rect{};
  if (!preserveAspect_ || !sprite_ || sprite_->rect().height <= 0 || r.height <= 0) return r;
  float spriteAspect = sprite_->rect().width / sprite_->rect().height;
  float rectAspect = r.width / r.height;
  Vector2 pivot = rt->pivot();
  // A sprite wider than the rect keeps the full width and loses height, and the pivot shares out
  // the spare room. A 2:1 sprite in a 100 by 100 rect is 50 high and, with pivot.y at 0.5, starts
  // 25 up.
  if (spriteAspect > rectAspect) {
    float h = r.width / spriteAspect;
    return {r.x, r.y + (r.height - h) * pivot.y, r.width, h};
  }
  float w = r.height * spriteAspect;
  return {r.x + (r.width - w) * pivot.x, r.y, w, r.height};
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  Rect r = DrawingRect();
  Vector4 uv = OuterUV();
  switch (type_) {
    case Type::Simple:
      Simple(vh, r, uv);
      break;
    case Type::Sliced:
      Sliced(vh, r, uv);
      break;
    case Type::Tiled:
      Tiled(vh, r, uv);
      break;
    case Type::Filled:
      Filled(vh, r, uv);
      break;
  }
}

void Image::Simple(VertexHelper& vh, Rect r, Vector4 uv) { AddRectQuad(vh, r, uv, vertexColor()); }

void Image::Sliced(VertexHelper& vh, Rect r, Vector4 uv) {
  const Vector4 bd = border();
  if (!sprite_ || (bd.x <= 0 && bd.y <= 0 && bd.z <= 0 && bd.w <= 0)) return Simple(vh, r, uv);
  float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
  Rect px = sprite_->rect();
  // Borders in UI units, shrunk evenly when the rect is smaller than both together.
  float l = bd.x / ppu, b = bd.y / ppu, rr = bd.z / ppu, t = bd.w / ppu;
  // Borders of 30 and 10 in a width of 20 scale by 0.5 to 15 and 5, so the cut lines meet but
  // never cross.
  if (l + rr > r.width && l + rr > 0) {
    float k = r.width / (l + rr);
    l *= k, rr *= k;
  }
  if (b + t > r.height && b + t > 0) {
    float k = r.height / (b + t);
    b *= k, t *= k;
  }
  float xs[4] = {r.xMin(), r.xMin() + l, r.xMax() - rr, r.xMax()};
  float ys[4] = {r.yMin(), r.yMin() + b, r.yMax() - t, r.yMax()};
  // The uv cuts use the border in sprite pixels, not the shrunk sizes, so a shrunk corner still
  // shows its whole artwork.
  float du = (uv.z - uv.x) / px.width, dv = (uv.w - uv.y) / px.height;
  float us[4] = {uv.x, uv.x + bd.x * du, uv.z - bd.z * du, uv.z};
  float vs[4] = {uv.y, uv.y + bd.y * dv, uv.w - bd.w * dv, uv.w};
  Color32 c = vertexColor();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      if (xs[x + 1] <= xs[x] || ys[y + 1] <= ys[y]) continue;  // a side without area draws nothing
      AddRectQuad(vh, {xs[x], ys[y], xs[x + 1] - xs[x], ys[y + 1] - ys[y]}, {us[x], vs[y], us[x + 1], vs[y + 1]}, c);
    }
}

void Image::Tiled(VertexHelper& vh, Rect r, Vector4 uv) {
  if (!sprite_) return Simple(vh, r, uv);
  float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
  float tw = sprite_->rect().width / ppu, th = sprite_->rect().height / ppu;
  // Has to precede the clamp below, which would raise an empty tile to a drawable size.
  if (tw <= 0 || th <= 0) return;
  // Bounded work: a tiny tile over a huge rect is clamped to this many tiles a side.
  constexpr int kMaxTilesPerSide = 256;
  // A tile 1 unit wide over a width of 1024 becomes 4 wide.
  tw = std::max(tw, r.width / kMaxTilesPerSide);
  th = std::max(th, r.height / kMaxTilesPerSide);
  Color32 c = vertexColor();
  // Tiling starts at the bottom left, so partial tiles fall at the right and top. A width of 250
  // with tiles of 100 gives 100, 100 and 50, the last showing the left half of the sprite.
  for (float y = r.yMin(); y < r.yMax(); y += th) {
    float h = std::min(th, r.yMax() - y);
    for (float x = r.xMin(); x < r.xMax(); x += tw) {
      float w = std::min(tw, r.xMax() - x);
      // A partial tile shows the matching part of the sprite, not a squeezed whole.
      Vector4 part{uv.x, uv.y, uv.x + (uv.z - uv.x) * (w / tw), uv.y + (uv.w - uv.y) * (h / th)};
      AddRectQuad(vh, {x, y, w, h}, part, c);
    }
  }
}

void Image::Filled(VertexHelper& vh, Rect r, Vector4 uv) {
  if (fillAmount_ <= 0) return;
  if (fillMethod_ != FillMethod::Horizontal && fillMethod_ != FillMethod::Vertical) return Radial(vh, r, uv);
  float f = fillAmount_;
  if (fillMethod_ == FillMethod::Horizontal) {
    // Position and uv are cut by the same fraction: 0.25 of a width of 200 draws 50 units with a
    // quarter of the u range, taken from the side the fill starts at.
    float w = r.width * f, u = (uv.z - uv.x) * f;
    if (fillOrigin_ == 1)
      AddRectQuad(vh, {r.xMax() - w, r.y, w, r.height}, {uv.z - u, uv.y, uv.z, uv.w}, vertexColor());
    else
      AddRectQuad(vh, {r.x, r.y, w, r.height}, {uv.x, uv.y, uv.x + u, uv.w}, vertexColor());
  } else {
    float h = r.height * f, v = (uv.w - uv.y) * f;
    if (fillOrigin_ == 1)
      AddRectQuad(vh, {r.x, r.yMax() - h, r.width, h}, {uv.x, uv.w - v, uv.z, uv.w}, vertexColor());
    else
      AddRectQuad(vh, {r.x, r.y, r.width, h}, {uv.x, uv.y, uv.z, uv.y + v}, vertexColor());
  }
}

bool Image::IsRaycastLocationValid(Vector2 local) const {
  // At zero or below, no pixels are read and the whole rect counts; above 1, no alpha could reach
  // the threshold.
  if (alphaHitTestMinimumThreshold <= 0) return true;
  if (alphaHitTestMinimumThreshold > 1) return false;
  if (!sprite_ || !sprite_->texture()) return true;
  const Texture& tex = *sprite_->texture();
  if (tex.rgba().size() < static_cast<std::size_t>(tex.width()) * tex.height() * 4) return true;  // no readable pixels
  Rect r = DrawingRect();
  if (r.width <= 0 || r.height <= 0) return false;
  float fx = (local.x - r.x) / r.width, fy = (local.y - r.y) / r.height;
  if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return false;
  Rect px = sprite_->rect();
  // The right edge, fx of 1, lands one past the last column when the sprite reaches the texture's
  // edge: 64 in a width of 64 is clamped to 63.
  int x = std::clamp(static_cast<int>(px.x + fx * px.width), 0, tex.width() - 1);
  int yUp = std::clamp(static_cast<int>(px.y + fy * px.height), 0, tex.height() - 1);
  int row = tex.height() - 1 - yUp;  // pixel rows are stored top to bottom
  // Four bytes a pixel, with alpha the fourth. Against a threshold of 0.5, an alpha of 128 hits
  // and 127 misses.
  std::uint8_t a = tex.rgba()[(static_cast<std::size_t>(row) * tex.width() + x) * 4 + 3];
  return a / 255.0f >= alphaHitTestMinimumThreshold;
}

void RawImage::set_texture(std::shared_ptr<Texture> t) {
  texture_ = std::move(t);
  // The vertices do not depend on the texture, so the mesh is kept.
  SetMaterialDirty();
}
void RawImage::set_uvRect(Rect r) {
  if (!(r == uvRect_)) uvRect_ = r, SetVerticesDirty();
}
void RawImage::OnPopulateMesh(VertexHelper& vh) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  // The uv rect is passed on unclamped: one starting at 0 with a width of 2 gives u from 0 to 2.
  AddRectQuad(vh, rt->rect(), {uvRect_.xMin(), uvRect_.yMin(), uvRect_.xMax(), uvRect_.yMax()}, vertexColor());
}

}  // namespace engine
