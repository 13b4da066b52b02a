/*
 * Connects a text component's properties to the generator that lays it out. Setters compare first,
 * then mark the mesh dirty, and those that go through LayoutChanged also drop the cached preferred
 * sizes. The rebuild gathers the properties into one settings value, populates the generator and
 * copies its quads into the mesh, moved to where the rect lies. Caret lookup reads that same
 * stored layout, so its answers are as recent as the last rebuild. Measuring uses a second
 * generator and leaves the drawn layout alone.
 */
#include "engine/ui/text/Text.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace engine {
namespace {
// Throws before the setter stores anything, so a value cast from a bad integer leaves the
// component unchanged. Valid values run from 0 to count - 1.
template <class E>
E Checked(E v, int count, const char* what) {
  int i = static_cast<int>(v);
  if (i < 0 || i >= count)
    throw std::invalid_argument(std::string("Text.") + what + ": " + std::to_string(i) + " is out of range");
  return v;
}
}  // namespace

Text::Text() { generator_.atlas().AddUser(this); }

// Copies the properties but not the generators or cached sizes, which start fresh. The copy must
// register itself too, because the atlas tracks users by address.
Text::Text(const Text& o)
    : Graphic(o),
      text_(o.text_),
      font_(o.font_),
      fontAsset_(o.fontAsset_),
      fontSize_(o.fontSize_),
      fontStyle_(o.fontStyle_),
      alignment_(o.alignment_),
      lineSpacing_(o.lineSpacing_),
      richText_(o.richText_),
      horizontal_(o.horizontal_),
      vertical_(o.vertical_),
      bestFit_(o.bestFit_),
      minSize_(o.minSize_),
      maxSize_(o.maxSize_) {
  generator_.atlas().AddUser(this);
}

// The atlas keeps a raw pointer, which would dangle if it stayed registered.
Text::~Text() { generator_.atlas().RemoveUser(this); }

// Fills in the default on first use, so setting a null font means returning to the default.
const std::shared_ptr<text::Font>& Text::font() const {
  if (!font_) font_ = text::DefaultFont();
  return font_;
}

void Text::LayoutChanged() {
  // Negative means not measured; the preferred size getters test for it.
  prefWidth_ = prefHeight_ = -1;
  SetVerticesDirty();
}

void Text::set_text(std::string v) {
  if (v == text_) return;
  text_ = std::move(v);
  LayoutChanged();
}
// Returns a byte offset into the source string, not a character index. p is compared with the
// generator's own coordinates, so it is relative to the rect's pivot, with y pointing up.
int Text::CaretOffsetAt(Vector2 p) const {
  const auto& chars = generator_.characters();
  const auto& lines = generator_.lines();
  if (lines.empty()) return text_.empty() ? 0 : -1;
  // Line starts are clamped to the visible count, so characters cut off by truncation cannot be
  // hit.
  const std::size_t shown = std::min(chars.size(), static_cast<std::size_t>(generator_.characterCountVisible()));
  auto first = [&](std::size_t i) { return std::min(static_cast<std::size_t>(lines[i].startCharIdx), shown); };
  auto stop = [&](std::size_t i) { return i + 1 < lines.size() ? first(i + 1) : shown; };
  std::size_t li = 0;
  while (li + 1 < lines.size() && p.y < lines[li].topY - lines[li].height) ++li;
  const std::size_t begin = first(li), end = stop(li);
  for (std::size_t k = begin; k < end; ++k)
    if (p.x < chars[k].cursorPos.x + chars[k].charWidth / 2) return static_cast<int>(chars[k].sourceOffset);
  // The point lies past the middle of the last character, so the caret goes after it.
  if (begin < end) {
    const text::UICharInfo& last = chars[end - 1];
    // A wrapped line keeps the caret before its trailing space, on this line.
    if (last.code == U' ' && li + 1 < lines.size()) return static_cast<int>(last.sourceOffset);
    // The character's UTF-8 length, needed to step over it in bytes: U+00E9 takes 2.
    const int length = last.code < 0x80 ? 1 : last.code < 0x800 ? 2 : last.code < 0x10000 ? 3 : 4;
    return std::min(static_cast<int>(last.sourceOffset) + length, static_cast<int>(text_.size()));
  }
  // An empty line: before the "\n" that ends it. Counted back from the next
  // line with characters (or the end), one "\n" per empty line between.
  std::size_t m = li;
  while (m + 1 < lines.size() && first(m + 1) == stop(m + 1)) ++m;
  // In "a\n\nb" with the middle line hit, li and m are 1 and b sits at offset 3, giving 3 - (2 -
  // 1) = 2, just before the second "\n".
  if (m + 1 < lines.size()) return static_cast<int>(chars[first(m + 1)].sourceOffset) - static_cast<int>(m + 1 - li);
  return std::max(0, static_cast<int>(text_.size()) - static_cast<int>(m - li));
}

void Text::set_font(std::shared_ptr<text::Font> f) {
  if (f == font_) return;
  font_ = std::move(f);
  // A font set directly replaces the asset's, so the asset must not still be reported as its
  // source.
  fontAsset_.reset();
  LayoutChanged();
}

void Text::set_fontAsset(std::shared_ptr<assets::FontAsset> a) {
  if (a == fontAsset_) return;
  std::shared_ptr<text::Font> f;
  if (a) {
    struct Cached {
      std::weak_ptr<assets::FontAsset> asset;
      std::weak_ptr<text::Font> font;
    };
    // Weak references let a font die with its last text; entries whose asset or font is gone are
    // purged on the next call with an asset.
    static std::vector<Cached> cache;  // main thread only, like every UI component
    std::erase_if(cache, [](const Cached& c) { return c.asset.expired() || c.font.expired(); });
    for (const Cached& c : cache)
      if (c.asset.lock() == a) f = c.font.lock();
    if (!f) {
      f = text::Font::FromAsset(*a);
      // Done only when the font is created, so sharing it does not append the fallback again.
      f->fallbacks.push_back(text::CjkFont());
      cache.push_back({a, f});
    }
  }
  // A null asset leaves f null, which brings back the default font.
  font_ = std::move(f);
  fontAsset_ = std::move(a);
  LayoutChanged();
}
void Text::set_fontSize(int v) {
  // Clamped before the comparison, so asking for 600 when the size is already 512 changes nothing.
  v = std::clamp(v, 0, 512);
  if (v == fontSize_) return;
  fontSize_ = v;
  LayoutChanged();
}
void Text::set_fontStyle(FontStyle v) {
  v = Checked(v, 4, "fontStyle");
  if (v == fontStyle_) return;
  fontStyle_ = v;
  LayoutChanged();
}
void Text::set_alignment(TextAnchor v) {
  v = Checked(v, 9, "alignment");
  if (v == alignment_) return;
  alignment_ = v;
  // Only the mesh is redone; the cached preferred sizes stay.
  SetVerticesDirty();
}
void Text::set_lineSpacing(float v) {
  if (v == lineSpacing_) return;
  lineSpacing_ = v;
  LayoutChanged();
}
void Text::set_supportRichText(bool v) {
  if (v == richText_) return;
  richText_ = v;
  LayoutChanged();
}
void Text::set_horizontalOverflow(HorizontalWrapMode v) {
  v = Checked(v, 2, "horizontalOverflow");
  if (v == horizontal_) return;
  horizontal_ = v;
  LayoutChanged();
}
void Text::set_verticalOverflow(VerticalWrapMode v) {
  v = Checked(v, 2, "verticalOverflow");
  if (v == vertical_) return;
  vertical_ = v;
  SetVerticesDirty();
}
void Text::set_resizeTextForBestFit(bool v) {
  if (v == bestFit_) return;
  bestFit_ = v;
  SetVerticesDirty();
}
void Text::set_resizeTextMinSize(int v) {
  if (v == minSize_) return;
  minSize_ = v;
  SetVerticesDirty();
}
void Text::set_resizeTextMaxSize(int v) {
  if (v == maxSize_) return;
  maxSize_ = v;
  SetVerticesDirty();
}

text::TextGenerationSettings Text::GetGenerationSettings(Vector2 extents) const {
  text::TextGenerationSettings s;
  s.font = font();
  s.fontSize = fontSize_;
  s.fontStyle = fontStyle_;
  s.lineSpacing = lineSpacing_;
  s.richText = richText_;
  s.textAnchor = alignment_;
  s.horizontalOverflow = horizontal_;
  s.verticalOverflow = vertical_;
  s.resizeTextForBestFit = bestFit_;
  s.resizeTextMinSize = minSize_;
  s.resizeTextMaxSize = maxSize_;
  s.generationExtents = extents;
  if (RectTransform* rt = rectTransform()) s.pivot = rt->pivot();
  s.color = color_;
  return s;
}

float Text::preferredWidth() {
  // Measured with zero extents, so the result does not depend on the current rect and needs no
  // width key.
  if (prefWidth_ < 0) prefWidth_ = measure_.GetPreferredWidth(text_, GetGenerationSettings({}));
  return prefWidth_;
}

float Text::preferredHeight() {
  RectTransform* rt = rectTransform();
  float w = rt ? rt->rect().width : 0;
  // Wrapping makes the height depend on the width, so a rect that goes from 200 to 100 wide is
  // measured again even though no property changed.
  if (prefHeight_ < 0 || prefHeightFor_ != w) {
    prefHeight_ = measure_.GetPreferredHeight(text_, GetGenerationSettings({w, 0}));
    prefHeightFor_ = w;
  }
  return prefHeight_;
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  RectTransform* rt = rectTransform();
  Rect r = rt ? rt->rect() : Rect{};
  text::TextGenerationSettings s = GetGenerationSettings({r.width, r.height});
  generator_.Populate(text_, s);
  // The generator places the rect's pivot at (0, 0); the rect may sit elsewhere.
  Vector2 pivotAt{r.x + s.pivot.x * r.width, r.y + s.pivot.y * r.height};
  const auto& verts = generator_.verts();
  // Each quad has four vertices and two triangles: 12 vertices need 12 / 4 * 6 = 18 indices.
  vh.Reserve(static_cast<int>(verts.size()), static_cast<int>(verts.size() / 4 * 6));
  for (std::size_t i = 0; i + 3 < verts.size(); i += 4) {
    // Shifts copies, so the generator's stored vertices stay relative to the pivot.
    UIVertex q[4] = {verts[i], verts[i + 1], verts[i + 2], verts[i + 3]};
    for (UIVertex& v : q) v.position.x += pivotAt.x, v.position.y += pivotAt.y;
    vh.AddQuad(q);
  }
}

}  // namespace engine
