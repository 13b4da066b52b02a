#include "engine/ui/text/TextGenerator.h"

#include "engine/ui/UiState.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::text {

struct TextGenerator::Item {
  char32_t code;
  std::uint32_t offset;
  std::int32_t quad;
  Font* font;
  int size;
  bool bold, italic, hasColor, hasGlyph;
  Color32 color;
  std::uint32_t glyph;
  float xOff, yOff, advance, ascent, descent;
};

struct TextGenerator::Layout {
  struct Line {
    int begin, end;  // items
    float width, ascent, descent, top;
  };
  std::vector<Line> lines;
  float height = 0, maxWidth = 0;
};

namespace {

constexpr float kItalicSlant = 0.2126f;  // tan 12 degrees
constexpr int kMaxSize = 512;

// Half away from zero, like std::round, without the library call.
float Round(float x) {
  if (!(std::fabs(x) < 1e9f)) return x;
  return x >= 0 ? static_cast<float>(static_cast<long long>(x + 0.5f))
                : -static_cast<float>(static_cast<long long>(-x + 0.5f));
}

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000 || c == 0x200B; }

bool IsMark(char32_t c) {
  if (c < 0x300) return false;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// Characters a line may break before or after without a space.
bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool NoBreakBefore(char32_t c) {
  if (c < 0x80)
    return c == ',' || c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == ')' || c == ']' || c == '}' ||
           c == '%';
  static constexpr std::u32string_view kClosing =
      U",.!?;:)]}%\u3001\u3002\uFF0C\uFF0E\uFF01\uFF1F\uFF1B\uFF1A\uFF09\uFF3D\uFF5D\u300D\u300F\u3011\u3009"
      U"\u300B\u3015\u2026\u2025\u30FC\u00BB";
  return kClosing.find(c) != std::u32string_view::npos;
}

bool NoBreakAfter(char32_t c) {
  if (c < 0x80) return c == '(' || c == '[' || c == '{';
  static constexpr std::u32string_view kOpening = U"([{\uFF08\uFF3B\uFF5B\u300C\u300E\u3010\u3008\u300A\u3014\u00AB";
  return kOpening.find(c) != std::u32string_view::npos;
}

Color32 Multiply(Color32 a, Color32 b) {
  auto m = [](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>((x * y + 127) / 255); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Font* PickFont(Font& primary, char32_t c) {
  if (primary.HasGlyph(c)) return &primary;
  for (const auto& f : primary.fallbacks)
    if (f && f->HasGlyph(c)) return f.get();
  return &primary;
}

}  // namespace

TextGenerator::TextGenerator(GlyphAtlas* atlas) : atlas_(atlas), keep_(atlas ? nullptr : SharedDefaultAtlas()) {
  if (!atlas_) atlas_ = keep_.get();
  buffer_ = hb_buffer_create();
}

TextGenerator::~TextGenerator() {
  for (std::uint32_t p : pins_) atlas_->Release(p);
  hb_buffer_destroy(static_cast<hb_buffer_t*>(buffer_));
}

void TextGenerator::Shape(std::string_view text, const TextGenerationSettings& s, int baseSize) {
  Font& primary = *s.font;
  ParseRichText(text, s.richText, rich_);
  items_.resize(rich_.chars.size());
  bool bold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
  bool italic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
  Font* extentsFont = nullptr;
  int extentsSize = 0;
  FontExtents ext;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const RichChar& c = rich_.chars[i];
    const RichStyle& st = rich_.styles[c.style];
    Item& it = items_[i];
    it.code = c.code, it.offset = c.offset, it.quad = c.quad;
    it.size = std::clamp(st.size > 0 ? static_cast<int>(std::lround(st.size)) : baseSize, 1, kMaxSize);
    it.bold = bold || st.bold, it.italic = italic || st.italic;
    it.hasColor = st.hasColor, it.color = st.color;
    it.hasGlyph = false, it.glyph = 0, it.xOff = it.yOff = it.advance = 0;
    if (c.quad >= 0 || c.code == U'\n') {
      it.font = &primary;
    } else if (i > 0 && items_[i - 1].code != U'\n' && items_[i - 1].quad < 0 && IsMark(c.code) &&
               items_[i - 1].font->HasGlyph(c.code)) {
      it.font = items_[i - 1].font;  // a combining mark shapes with its base
    } else {
      it.font = PickFont(primary, c.code);
    }
    if (it.font != extentsFont || it.size != extentsSize) {
      extentsFont = it.font, extentsSize = it.size;
      ext = it.font->Extents(it.size);
    }
    it.ascent = ext.ascender, it.descent = -ext.descender;
    if (c.quad >= 0) {
      const RichQuad& q = rich_.quads[static_cast<std::size_t>(c.quad)];
      it.advance = q.size * q.width;
      it.ascent = std::max(it.ascent, q.size);
    }
  }
  static const hb_feature_t kFeatures[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                           {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
  thread_local std::vector<std::uint32_t> codes;
  auto* buf = static_cast<hb_buffer_t*>(buffer_);
  for (std::size_t b = 0; b < items_.size();) {
    const Item& first = items_[b];
    if (first.quad >= 0 || first.code == U'\n') {
      ++b;
      continue;
    }
    std::size_t e = b + 1;
    // Synthetic bold only widens advances, so it shapes in the same run.
    while (e < items_.size() && items_[e].quad < 0 && items_[e].code != U'\n' && items_[e].font == first.font &&
           items_[e].size == first.size)
      ++e;
    codes.clear();
    for (std::size_t k = b; k < e; ++k) codes.push_back(static_cast<std::uint32_t>(items_[k].code));
    hb_buffer_clear_contents(buf);
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_add_codepoints(buf, codes.data(), static_cast<int>(codes.size()), 0, static_cast<int>(codes.size()));
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(first.font->HbAt(first.size), buf, kFeatures, 2);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
    for (unsigned g = 0; g < n; ++g) {
      Item& it = items_[b + info[g].cluster];
      if (!it.hasGlyph) {
        it.hasGlyph = true, it.glyph = info[g].codepoint;
        it.xOff = static_cast<float>(pos[g].x_offset) / 64.0f;
        it.yOff = static_cast<float>(pos[g].y_offset) / 64.0f;
      }  // a second glyph of one character (rare decompositions) adds only its advance
      it.advance += static_cast<float>(pos[g].x_advance) / 64.0f;
    }
    for (std::size_t k = b; k < e; ++k)
      if (items_[k].bold && items_[k].hasGlyph && items_[k].advance > 0)
        items_[k].advance += Font::BoldExtra(items_[k].size);
    b = e;
  }
}

void TextGenerator::Break(const TextGenerationSettings& s, float width, Layout& out) const {
  out.lines.clear();
  out.height = out.maxWidth = 0;
  const int n = static_cast<int>(items_.size());
  auto canBreakBefore = [&](int k) {
    char32_t prev = items_[static_cast<std::size_t>(k - 1)].code, cur = items_[static_cast<std::size_t>(k)].code;
    if (IsMark(cur) || IsSpace(cur)) return false;
    if (IsSpace(prev)) return true;
    if (NoBreakBefore(cur) || NoBreakAfter(prev)) return false;
    return IsCjk(cur) || IsCjk(prev);
  };
  auto close = [&](int b, int e) {
    Layout::Line line{b, e, 0, 0, 0, 0};
    int last = e;
    while (last > b && (IsSpace(items_[static_cast<std::size_t>(last - 1)].code) ||
                        items_[static_cast<std::size_t>(last - 1)].code == U'\n'))
      --last;
    for (int k = b; k < e; ++k) {
      const Item& it = items_[static_cast<std::size_t>(k)];
      if (k < last) line.width += it.advance;
      line.ascent = std::max(line.ascent, it.ascent);
      line.descent = std::max(line.descent, it.descent);
    }
    if (b == e) {
      FontExtents ext = s.font->Extents(std::clamp(s.fontSize, 1, kMaxSize));
      line.ascent = ext.ascender, line.descent = -ext.descender;
    }
    out.lines.push_back(line);
  };
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
  int b = 0, lastBreak = -1;
  float pen = 0;
  for (int k = 0; k < n; ++k) {
    const Item& it = items_[static_cast<std::size_t>(k)];
    if (it.code == U'\n') {
      close(b, k + 1);
      b = k + 1, pen = 0, lastBreak = -1;
      continue;
    }
    if (k > b && canBreakBefore(k)) lastBreak = k;
    if (wrap && k > b && pen + it.advance > width + 0.01f && !IsSpace(it.code) && !IsMark(it.code)) {
      int brk = lastBreak > b ? lastBreak : k;
      close(b, brk);
      pen = 0;
      for (int j = brk; j < k; ++j) pen += items_[static_cast<std::size_t>(j)].advance;
      b = brk, lastBreak = -1;
    }
    pen += it.advance;
  }
  if (b < n || out.lines.empty() || items_.back().code == U'\n') close(b, n);
  float top = 0;
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    Layout::Line& l = out.lines[i];
    l.top = top;
    float h = l.ascent + l.descent;
    out.height = -top + h;
    top -= h * s.lineSpacing;
    out.maxWidth = std::max(out.maxWidth, l.width);
  }
}

void TextGenerator::BuildMesh(const TextGenerationSettings& s, const Layout& layout) {
  const float W = s.generationExtents.x, H = s.generationExtents.y;
  const float xMin = -s.pivot.x * W, yMax = (1 - s.pivot.y) * H, yMin = -s.pivot.y * H;
  std::size_t kept = layout.lines.size();
  if (s.verticalOverflow == VerticalWrapMode::Truncate) {
    kept = 0;
    while (kept < layout.lines.size()) {
      const auto& l = layout.lines[kept];
      if (-(l.top - l.ascent - l.descent) > H + 0.01f) break;
      ++kept;
    }
  }
  float block = 0;
  if (kept > 0) {
    const auto& l = layout.lines[kept - 1];
    block = -l.top + l.ascent + l.descent;
  }
  const int row = static_cast<int>(s.textAnchor) / 3, col = static_cast<int>(s.textAnchor) % 3;
  float top = row == 0 ? yMax : row == 1 ? yMax - (H - block) / 2 : yMin + block;
  top = Round(top);

  chars_.clear();
  lines_.clear();
  std::swap(pins_, oldPins_);
  pins_.clear();
  thread_local std::vector<std::uint32_t> handles;
  handles.clear();
  visibleChars_ = 0;

  // First every glyph is pinned (the atlas may grow meanwhile), then UVs follow.
  for (std::size_t li = 0; li < layout.lines.size(); ++li) {
    const auto& l = layout.lines[li];
    for (int k = l.begin; k < l.end; ++k) {
      const Item& it = items_[static_cast<std::size_t>(k)];
      if (it.code == U'\n') continue;
      std::uint32_t h = GlyphAtlas::kNone;
      if (li < kept && it.hasGlyph && it.quad < 0) {
        // The previous layout's glyph at this place is pinned still: most
        // rebuilds lay out the same glyphs and skip the lookup.
        std::size_t at = pins_.size();
        if (!(at < oldPins_.size() && atlas_->Repin(oldPins_[at], *it.font, it.glyph, it.size, it.bold)))
          h = atlas_->Acquire(*it.font, it.glyph, it.size, it.bold);
        else
          h = oldPins_[at];
        pins_.push_back(h);
      }
      handles.push_back(h);
    }
  }
  const float aw = static_cast<float>(atlas_->width()), ah = static_cast<float>(atlas_->height());
  const Vector4 blank{0.5f / aw, 0.5f / ah, 0, 0};
  const Color32 base = Color32::From(s.color);
  std::size_t visibleCount = 0;
  for (std::size_t li = 0; li < kept; ++li)
    visibleCount += static_cast<std::size_t>(layout.lines[li].end - layout.lines[li].begin);
  verts_.resize(visibleCount * 4);  // an upper bound ("\n" makes none); written in place, trimmed below
  std::size_t vi = 0;
  std::size_t ci = 0;
  for (std::size_t li = 0; li < layout.lines.size(); ++li) {
    const auto& l = layout.lines[li];
    const bool shown = li < kept;
    float x0 = col == 0 ? xMin : col == 1 ? xMin + (W - l.width) / 2 : xMin + W - l.width;
    x0 = Round(x0);
    const float lineTop = top + l.top, baseline = Round(lineTop - l.ascent);
    if (shown) lines_.push_back({static_cast<int>(chars_.size()), lineTop, l.ascent + l.descent, l.ascent, l.width});
    float pen = 0;
    for (int k = l.begin; k < l.end; ++k) {
      const Item& it = items_[static_cast<std::size_t>(k)];
      if (it.code == U'\n') continue;
      const std::uint32_t h = handles[ci++];
      UICharInfo info;
      info.cursorPos = shown ? Vector2{x0 + pen, lineTop} : Vector2{};
      info.charWidth = it.advance;
      info.line = static_cast<int>(li);
      info.sourceOffset = it.offset;
      info.code = it.code;
      info.visible = shown;
      chars_.push_back(info);
      if (!shown) {
        pen += it.advance;
        continue;
      }
      ++visibleChars_;
      Color32 color = it.hasColor ? Multiply(it.color, base) : base;
      float qx0, qx1, qy0, qy1;  // left, right, top, bottom
      float u0 = blank.x, u1 = blank.x, v0 = blank.y, v1 = blank.y;
      const AtlasGlyph* g = h != GlyphAtlas::kNone ? &atlas_->Get(h) : nullptr;
      if (g && g->width > 0) {
        qx0 = Round(x0 + pen + it.xOff) + static_cast<float>(g->left);
        qx1 = qx0 + static_cast<float>(g->width);
        qy0 = baseline + Round(it.yOff) + static_cast<float>(g->top);
        qy1 = qy0 - static_cast<float>(g->height);
        u0 = static_cast<float>(g->x) / aw, u1 = static_cast<float>(g->x + g->width) / aw;
        v0 = static_cast<float>(g->y) / ah, v1 = static_cast<float>(g->y + g->height) / ah;
      } else if (it.quad >= 0) {
        qx0 = x0 + pen, qx1 = qx0 + it.advance;
        qy1 = baseline, qy0 = baseline + rich_.quads[static_cast<std::size_t>(it.quad)].size;
      } else {
        qx0 = x0 + pen, qx1 = qx0 + it.advance;
        qy0 = baseline + it.ascent, qy1 = baseline - it.descent;
      }
      float slantTop = 0, slantBottom = 0;
      if (it.italic && it.quad < 0)
        slantTop = (qy0 - baseline) * kItalicSlant, slantBottom = (qy1 - baseline) * kItalicSlant;
      // Field by field into the kept vertices (no temporaries to copy).
      UIVertex* q = &verts_[vi];
      vi += 4;
      auto put = [color](UIVertex& v, float x, float y, float u, float w) {
        v.position.x = x, v.position.y = y, v.position.z = 0;
        v.color = color;
        v.uv0.x = u, v.uv0.y = w, v.uv0.z = 0, v.uv0.w = 0;
      };
      put(q[0], qx0 + slantTop, qy0, u0, v0);
      put(q[1], qx1 + slantTop, qy0, u1, v0);
      put(q[2], qx1 + slantBottom, qy1, u1, v1);
      put(q[3], qx0 + slantBottom, qy1, u0, v1);
      pen += it.advance;
    }
  }
  verts_.resize(vi);
  for (std::uint32_t p : oldPins_) atlas_->Release(p);
  oldPins_.clear();
}

void TextGenerator::Populate(std::string_view text, const TextGenerationSettings& s) {
  if (!s.font) throw std::invalid_argument("text layout without a font");
  thread_local Layout layout;
  const float W = s.generationExtents.x, H = s.generationExtents.y;
  const float width = s.horizontalOverflow == HorizontalWrapMode::Wrap ? W : std::numeric_limits<float>::infinity();
  int size = std::clamp(s.fontSize, 1, kMaxSize);
  if (s.resizeTextForBestFit) {
    int lo = std::clamp(std::min(s.resizeTextMinSize, s.resizeTextMaxSize), 1, kMaxSize);
    int hi = std::clamp(std::max(s.resizeTextMinSize, s.resizeTextMaxSize), 1, kMaxSize);
    size = lo;
    while (lo <= hi) {
      int mid = lo + (hi - lo) / 2;
      Shape(text, s, mid);
      Break(s, width, layout);
      if (layout.height <= H + 0.01f && layout.maxWidth <= W + 0.01f)
        size = mid, lo = mid + 1;
      else
        hi = mid - 1;
    }
  }
  Shape(text, s, size);
  Break(s, width, layout);
  usedSize_ = size;
  BuildMesh(s, layout);
}

float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& s) {
  if (!s.font) return 0;
  thread_local Layout layout;
  Shape(text, s, std::clamp(s.fontSize, 1, kMaxSize));
  Break(s, std::numeric_limits<float>::infinity(), layout);
  return layout.maxWidth;
}

float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& s) {
  if (!s.font) return 0;
  thread_local Layout layout;
  Shape(text, s, std::clamp(s.fontSize, 1, kMaxSize));
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
  Break(s, wrap ? s.generationExtents.x : std::numeric_limits<float>::infinity(), layout);
  return layout.height;
}

namespace {
struct TextState {
  std::shared_ptr<GlyphAtlas> atlas;  // made on first use
};
}  // namespace

std::shared_ptr<GlyphAtlas> SharedDefaultAtlas() {
  // Never destroyed, nor is the process-wide atlas in it: texts in objects
  // that outlive static destruction still unregister safely.
  static auto* state = new RuntimeLocal<TextState>("ui.text.state");
  TextState& s = state->Get();
  if (!s.atlas) s.atlas = std::make_shared<GlyphAtlas>(1024, 512, 4096);
  return s.atlas;
}

GlyphAtlas& DefaultAtlas() { return *SharedDefaultAtlas(); }

std::shared_ptr<Font> CjkFont() {
  static std::shared_ptr<Font> font = Font::FromFile(RT_FONT_CJK);
  return font;
}

std::shared_ptr<Font> DefaultFont() {
  static std::shared_ptr<Font> font = [] {
    auto f = Font::FromFile(RT_FONT_LATIN);
    f->fallbacks.push_back(CjkFont());
    return f;
  }();
  return font;
}

}  // namespace engine::text
