/*
 * Turns a string into positioned quads. Populate runs three stages over shared members: Shape
 * parses the tags and fills items_ with one measured entry per character, Break cuts those items
 * into lines, and BuildMesh pins the glyphs in the atlas and writes vertices, characters and
 * lines. Best fit repeats the first two stages at several sizes before the mesh is built. The
 * preferred-size calls stop after Break, so they overwrite the scratch items but leave the last
 * mesh and its pins as they were. Y grows upwards, so lines below the first have negative tops.
 */
#include "engine/ui/text/TextGenerator.h"

#include "engine/ui/UiState.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::text {

// Shape fills an item and resets its handle; BuildMesh sets the handle when it pins the glyph.
// descent is kept as a positive distance below the baseline, so ascent + descent is the item's
// height.
struct TextGenerator::Item {
  char32_t code;
  std::uint32_t offset;
  std::int32_t quad;
  std::uint32_t glyph, handle;  // handle: the atlas pin, kNone for none
  int size;
  Font* font;
  Color32 color;       // the graphic's colour times the tag's
  std::uint8_t flags;  // the code point's class for line breaking
  bool bold, italic, hasGlyph;
  float xOff, yOff, advance, ascent, descent;
};

struct TextGenerator::Style {
  int size;
  bool bold, italic;
  Color32 color;
};

// Lines are half-open ranges [begin, end) that cover the items in order. top is relative to the
// block's top edge: 0 for the first line, then falling.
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
// Every size handed to shaping is clamped to 1..512, whether it comes from the settings, a size
// tag or best fit.
constexpr int kMaxSize = 512;

// Half away from zero, like std::round, without the library call.
float Round(float x) {
  // The negated test also catches NaN. Such values, infinities and magnitudes from 1e9 up come
  // back unchanged, which keeps the cast to long long in range. 2.5 gives 3 and -2.5 gives -3.
  if (!(std::fabs(x) < 1e9f)) return x;
  return x >= 0 ? static_cast<float>(static_cast<long long>(x + 0.5f))
                : -static_cast<float>(static_cast<long long>(-x + 0.5f));
}

// The ideographic space U+3000 and the zero width space U+200B count as spaces: a line may break
// after them and their width is left out at a line's end.
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000 || c == 0x200B; }

// No combining mark lies below U+0300, so Latin text skips the Unicode lookup.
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

// This class and the one below matter only beside a CJK character: after a space a line may break
// whatever follows, and between two other characters there is no break opportunity at all.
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

// Bits, because one character can have several: a fullwidth comma is both kCjk and kNoBreakBefore.
enum : std::uint8_t { kSpace = 1, kMark = 2, kNoBreakBefore = 4, kNoBreakAfter = 8, kCjk = 16, kNewline = 32 };

std::uint8_t ClassifySlow(char32_t c) {
  return static_cast<std::uint8_t>((IsSpace(c) ? kSpace : 0) | (IsMark(c) ? kMark : 0) |
                                   (NoBreakBefore(c) ? kNoBreakBefore : 0) | (NoBreakAfter(c) ? kNoBreakAfter : 0) |
                                   (IsCjk(c) ? kCjk : 0) | (c == U'\n' ? kNewline : 0));
}

struct AsciiClasses {
  std::uint8_t of[128];
};
// Filled once during static initialisation, so Classify costs ASCII text one table read per
// character.
const AsciiClasses kAscii = [] {
  AsciiClasses t{};
  for (char32_t c = 0; c < 128; ++c) t.of[c] = ClassifySlow(c);
  return t;
}();

std::uint8_t Classify(char32_t c) { return c < 128 ? kAscii.of[c] : ClassifySlow(c); }

// Multiplies channel by channel with 255 as one, rounding to nearest: 255 and 128 give (32640 +
// 127) / 255 = 128, so white leaves the other colour unchanged.
Color32 Multiply(Color32 a, Color32 b) {
  auto m = [](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>((x * y + 127) / 255); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// The first font in order that has the character wins. Null fallbacks are skipped, and a
// fallback's own list is not walked here. When none has it the primary font is used, so the result
// is never null.
Font* PickFont(Font& primary, char32_t c) {
  if (primary.HasGlyph(c)) return &primary;
  for (const auto& f : primary.fallbacks)
    if (f && f->HasGlyph(c)) return f.get();
  return &primary;
}

}  // namespace

// An atlas passed in is not owned and must outlive the generator, whose destructor releases pins
// into it. Without one, keep_ shares ownership of the default atlas for the same reason.
TextGenerator::TextGenerator(GlyphAtlas* atlas) : atlas_(atlas), keep_(atlas ? nullptr : SharedDefaultAtlas()) {
  if (!atlas_) atlas_ = keep_.get();
  // The cluster level keeps a cluster per character instead of merging a mark with its base. Shape
  // relies on this to map each glyph back to its item.
  buffer_ = hb_buffer_create();
  // Kept by hb_buffer_clear_contents, so set once.
  hb_buffer_set_cluster_level(static_cast<hb_buffer_t*>(buffer_), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
}

TextGenerator::~TextGenerator() {
  for (std::uint32_t p : pins_) atlas_->Release(p);
  hb_buffer_destroy(static_cast<hb_buffer_t*>(buffer_));
}

// Rebuilds items_ in two passes. The first gives each character its style, class, font and line
// metrics; the second sends runs of one font through HarfBuzz and adds glyphs and advances.
// baseSize applies where no tag sets a size, which lets best fit try sizes without touching the
// settings. The settings' font must not be null.
void TextGenerator::Shape(std::string_view text, const TextGenerationSettings& s, int baseSize) {
  Font& primary = *s.font;
  ParseRichText(text, s.richText, rich_);
  const bool bold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
  const bool italic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
  const Color32 base = Color32::From(s.color);
  styles_.resize(rich_.styles.size());
  for (std::size_t i = 0; i < styles_.size(); ++i) {
    const RichStyle& st = rich_.styles[i];
    // A tag's size is rounded to a whole number, so 20.6 becomes 21; zero or less means baseSize.
    // A tag can add bold or italic but not remove what the settings ask for.
    styles_[i] = {std::clamp(st.size > 0 ? static_cast<int>(std::lround(st.size)) : baseSize, 1, kMaxSize),
                  bold || st.bold, italic || st.italic, st.hasColor ? Multiply(st.color, base) : base};
  }
  items_.resize(rich_.chars.size());
  // Raw pointers in locals: the byte-sized stores below (colour, flags) may
  // alias anything, so members would be reloaded after each one.
  Item* items = items_.data();
  const RichChar* chars = rich_.chars.data();
  const Style* styles = styles_.data();
  const std::size_t count = items_.size();
  // Extents are fetched again only when the font or size differs from the previous character's.
  Font* extentsFont = nullptr;
  int extentsSize = 0;
  FontExtents ext;
  for (std::size_t i = 0; i < count; ++i) {
    const RichChar& c = chars[i];
    const Style& st = styles[c.style];
    Item& it = items[i];
    it.code = c.code, it.offset = c.offset, it.quad = c.quad;
    it.glyph = 0, it.handle = GlyphAtlas::kNone;
    it.size = st.size, it.bold = st.bold, it.italic = st.italic, it.color = st.color;
    it.flags = Classify(c.code);
    it.hasGlyph = false, it.xOff = it.yOff = it.advance = 0;
    if (c.quad >= 0 || c.code == U'\n') {
      it.font = &primary;
    } else if ((it.flags & kMark) && i > 0 && !(items[i - 1].flags & kNewline) && items[i - 1].quad < 0 &&
               items[i - 1].font->HasGlyph(c.code)) {
      it.font = items[i - 1].font;  // a combining mark shapes with its base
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
      // A quad's width is a factor of its size: size 20 and width 1.5 advance the pen by 30. The
      // raised ascent makes the line tall enough to hold it.
      it.advance = q.size * q.width;
      it.ascent = std::max(it.ascent, q.size);
    }
  }
  // Ligatures are switched off so that characters keep their own glyphs; each needs its own quad,
  // colour and size.
  static const hb_feature_t kFeatures[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                           {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
  // Shared by the generators of a thread and grown but never shrunk; its contents matter only
  // within one run.
  thread_local std::vector<std::uint32_t> codes;
  if (codes.size() < count) codes.resize(count);
  auto* buf = static_cast<hb_buffer_t*>(buffer_);
  for (std::size_t b = 0; b < count;) {
    const Item& first = items[b];
    if (first.quad >= 0 || first.code == U'\n') {
      ++b;
      continue;
    }
    // One call per run of one font: synthetic bold only widens advances, and
    // sizes are shaped at the run's largest size and scaled down per
    // character (kerning across a size change means nothing anyway).
    std::uint32_t* run = codes.data();
    run[0] = static_cast<std::uint32_t>(first.code);
    std::size_t e = b + 1;
    int refSize = first.size;
    for (; e < count; ++e) {
      const Item& it = items[e];
      if (it.quad >= 0 || (it.flags & kNewline) || it.font != first.font) break;
      refSize = std::max(refSize, it.size);
      run[e - b] = static_cast<std::uint32_t>(it.code);
    }
    const int length = static_cast<int>(e - b);
    hb_buffer_clear_contents(buf);
    hb_buffer_add_codepoints(buf, run, length, 0, length);
    // Set before the guess, which fills in only what is still unset, here the script and language.
    // The pen in BuildMesh moves rightwards in character order and depends on this direction.
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    hb_font_t* hbFont = first.font->HbAt(refSize);
    hb_shape(hbFont, buf, kFeatures, 2);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
    // HarfBuzz positions are in 1/64 units at refSize. With refSize 40, a character of size 20
    // gets k = 20 / 2560 = 1/128, so an advance of 1280 becomes 10.
    const float unit = 1.0f / (64.0f * static_cast<float>(refSize));
    for (unsigned g = 0; g < n; ++g) {
      // Cluster values are indices into the run, because the buffer was filled from offset 0;
      // adding b gives the item.
      Item& it = items[b + info[g].cluster];
      // Exact (no scaling) for characters at the reference size.
      const float k = it.size == refSize ? 1.0f / 64.0f : static_cast<float>(it.size) * unit;
      if (!it.hasGlyph) {
        it.hasGlyph = true, it.glyph = info[g].codepoint;
        it.xOff = static_cast<float>(pos[g].x_offset) * k;
        it.yOff = static_cast<float>(pos[g].y_offset) * k;
      }  // a second glyph of one character (rare decompositions) adds only its advance
      hb_position_t adv = pos[g].x_advance;
      // The last glyph before a size change keeps its own advance: no kerning
      // against a glyph of another size.
      if (g + 1 < n && items[b + info[g + 1].cluster].size != it.size)
        adv = hb_font_get_glyph_h_advance(hbFont, info[g].codepoint);
      it.advance += static_cast<float>(adv) * k;
    }
    // Characters without an advance, such as most combining marks, are not widened; otherwise a
    // mark would push the next letter away from its base.
    for (std::size_t k = b; k < e; ++k)
      if (items[k].bold && items[k].hasGlyph && items[k].advance > 0)
        items[k].advance += Font::BoldExtra(items[k].size);
    b = e;
  }
}

// Cuts items_ into lines greedily, then stacks them. width is used only when the settings wrap.
// Shape must have run for the same text and settings. Each line's height comes from its tallest
// item, so mixed sizes give uneven lines.
void TextGenerator::Break(const TextGenerationSettings& s, float width, Layout& out) const {
  out.lines.clear();
  out.height = out.maxWidth = 0;
  const int n = static_cast<int>(items_.size());
  const Item* items = items_.data();
  auto close = [&](int b, int e) {
    Layout::Line line{b, e, 0, 0, 0, 0};
    // Trailing spaces and the line break do not count towards the width, so alignment goes by the
    // last visible character. They still count towards the height.
    int last = e;
    while (last > b && (items[last - 1].flags & (kSpace | kNewline))) --last;
    for (int k = b; k < e; ++k) {
      const Item& it = items[k];
      if (k < last) line.width += it.advance;
      line.ascent = std::max(line.ascent, it.ascent);
      line.descent = std::max(line.descent, it.descent);
    }
    // A line with no items, from empty text or after a final "\n", takes its height from the font
    // at the settings' size.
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
    const Item& it = items[k];
    const std::uint8_t f = it.flags;
    if (f & kNewline) {
      close(b, k + 1);
      b = k + 1, pen = 0, lastBreak = -1;
      continue;
    }
    if (k > b) {
      // A break opportunity before k: after a space, or beside a CJK
      // character unless punctuation holds on; never before a mark or space.
      const std::uint8_t p = items[k - 1].flags;
      if (!(f & (kMark | kSpace)) &&
          ((p & kSpace) || (!(f & kNoBreakBefore) && !(p & kNoBreakAfter) && ((f | p) & kCjk))))
        lastBreak = k;
      // The 0.01 absorbs float rounding, so a box exactly as wide as its text does not wrap.
      // Spaces may hang over the edge and marks stay with their base. As k > b here, a line holds
      // at least one character even when that alone is too wide.
      if (wrap && pen + it.advance > width + 0.01f && !(f & (kSpace | kMark))) {
        // Goes back to the last opportunity, or splits the word at k if there was none. With
        // advances of 10 and width 45, "ab cd" overflows at d with lastBreak 3: the first line is
        // "ab " with width 20, and pen restarts at 10 for the c already passed.
        int brk = lastBreak > b ? lastBreak : k;
        close(b, brk);
        pen = 0;
        for (int j = brk; j < k; ++j) pen += items[j].advance;
        b = brk, lastBreak = -1;
      }
    }
    pen += it.advance;
  }
  // Empty text still gives one line, and "a\n" gives two. The emptiness test must precede
  // items_.back(), which needs at least one item.
  if (b < n || out.lines.empty() || (items_.back().flags & kNewline)) close(b, n);
  float top = 0;
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    Layout::Line& l = out.lines[i];
    l.top = top;
    float h = l.ascent + l.descent;
    // lineSpacing scales the step to the next line but not the last line's own height: two lines
    // of height 15 at spacing 2 have tops 0 and -30 and a total height of 45.
    out.height = -top + h;
    top -= h * s.lineSpacing;
    out.maxWidth = std::max(out.maxWidth, l.width);
  }
}

// Places the lines in the rect, pins the glyphs they need, then writes the mesh. Coordinates are
// relative to the pivot: a 200 by 100 rect with pivot (0.5, 0.5) runs from -100 to 100 and from
// -50 to 50.
void TextGenerator::BuildMesh(const TextGenerationSettings& s, const Layout& layout) {
  const float W = s.generationExtents.x, H = s.generationExtents.y;
  const float xMin = -s.pivot.x * W, yMax = (1 - s.pivot.y) * H, yMin = -s.pivot.y * H;
  std::size_t kept = layout.lines.size();
  if (s.verticalOverflow == VerticalWrapMode::Truncate) {
    kept = 0;
    // Keeps leading lines whose bottom edge is inside the rect. With lines of height 15 and H = 40
    // the bottoms are 15, 30 and 45, so two stay. If the first does not fit, nothing is shown.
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
  // The anchor is read as row * 3 + column, so 5 is the middle row at the right. For a block of 30
  // in a rect from -50 to 50, the middle row gives top = 50 - 70 / 2 = 15.
  const int row = static_cast<int>(s.textAnchor) / 3, col = static_cast<int>(s.textAnchor) % 3;
  float top = row == 0 ? yMax : row == 1 ? yMax - (H - block) / 2 : yMin + block;
  top = Round(top);

  lines_.clear();
  std::swap(pins_, oldPins_);
  pins_.clear();
  visibleChars_ = 0;

  // First every glyph is pinned (the atlas may grow meanwhile), then UVs follow.
  std::size_t visibleCount = 0, pinned = 0;
  pins_.resize(items_.size(), GlyphAtlas::kNone);  // trimmed below; kNone releases nothing
  Item* const items = items_.data();
  std::uint32_t* const pins = pins_.data();
  std::uint32_t* const oldPins = oldPins_.data();
  const std::size_t oldCount = oldPins_.size();
  for (std::size_t li = 0; li < kept; ++li) {
    const auto& l = layout.lines[li];
    visibleCount += static_cast<std::size_t>(l.end - l.begin);
    for (int k = l.begin; k < l.end; ++k) {
      Item& it = items[k];
      if (!it.hasGlyph) continue;  // spaces have glyphs; quads and line breaks none
      // The previous layout's pin at this place carries over when it names
      // the same glyph: most rebuilds lay out the same glyphs.
      const std::size_t at = pinned++;
      if (at < oldCount && atlas_->Holds(oldPins[at], it.font->id(), it.glyph, it.size, it.bold)) {
        it.handle = oldPins[at];
        // Ownership of this pin has moved to the new list; without clearing it the loop at the end
        // would release a glyph still in use.
        oldPins[at] = GlyphAtlas::kNone;
      } else {
        it.handle = atlas_->Acquire(*it.font, it.glyph, it.size, it.bold);
      }
      pins[at] = it.handle;
    }
  }
  pins_.resize(pinned);
  const float aw = static_cast<float>(atlas_->width()), ah = static_cast<float>(atlas_->height());
  const float iw = 1.0f / aw, ih = 1.0f / ah;
  const float blankU = 0.5f * iw, blankV = 0.5f * ih;
  // Upper bounds ("\n" makes neither), written in place and trimmed below.
  verts_.resize(visibleCount * 4);
  chars_.resize(items_.size());
  UIVertex* q = verts_.data();
  UICharInfo* const charsBegin = chars_.data();
  UICharInfo* info = charsBegin;
  const GlyphAtlas& atlas = *atlas_;
  const RichQuad* const quads = rich_.quads.data();
  const Layout::Line* const lines = layout.lines.data();
  const std::size_t lineCount = layout.lines.size();
  int visible = 0;
  for (std::size_t li = 0; li < lineCount; ++li) {
    const auto& l = lines[li];
    const bool shown = li < kept;
    float x0 = col == 0 ? xMin : col == 1 ? xMin + (W - l.width) / 2 : xMin + W - l.width;
    x0 = Round(x0);
    const float lineTop = top + l.top, baseline = Round(lineTop - l.ascent);
    if (shown)
      lines_.push_back({static_cast<int>(info - charsBegin), lineTop, l.ascent + l.descent, l.ascent, l.width});
    float pen = 0;
    for (int k = l.begin; k < l.end; ++k) {
      const Item& it = items[k];
      if (it.flags & kNewline) continue;
      // Characters on dropped lines keep their entry, with a zero cursor and visible = false, but
      // get no quad. Dropped lines come last, so the quad of visible character i starts at vertex
      // 4 * i.
      info->cursorPos = shown ? Vector2{x0 + pen, lineTop} : Vector2{};
      info->charWidth = it.advance;
      info->line = static_cast<int>(li);
      info->sourceOffset = it.offset;
      info->code = it.code;
      info->visible = shown;
      ++info;
      if (!shown) {
        pen += it.advance;
        continue;
      }
      ++visible;
      float qx0, qx1, qy0, qy1;  // left, right, top, bottom
      float u0 = blankU, u1 = blankU, v0 = blankV, v1 = blankV;
      const AtlasGlyph* g = it.handle != GlyphAtlas::kNone ? &atlas.Get(it.handle) : nullptr;
      // A glyph with an image is drawn at its atlas size, one unit per texel, with its origin
      // rounded to whole units.
      if (g && g->width > 0) {
        qx0 = Round(x0 + pen + it.xOff) + static_cast<float>(g->left);
        qx1 = qx0 + static_cast<float>(g->width);
        qy0 = baseline + Round(it.yOff) + static_cast<float>(g->top);
        qy1 = qy0 - static_cast<float>(g->height);
        u0 = static_cast<float>(g->x) * iw, u1 = static_cast<float>(g->x + g->width) * iw;
        v0 = static_cast<float>(g->y) * ih, v1 = static_cast<float>(g->y + g->height) * ih;
      } else if (it.quad >= 0) {
        qx0 = x0 + pen, qx1 = qx0 + it.advance;
        qy1 = baseline, qy0 = baseline + quads[it.quad].size;
      } else {
        // Spaces and glyphs without an image get a quad over their advance and height. Its four
        // UVs are one atlas point, and it keeps the four-vertices-per-character rule.
        qx0 = x0 + pen, qx1 = qx0 + it.advance;
        qy0 = baseline + it.ascent, qy1 = baseline - it.descent;
      }
      // Italics are a shear about the baseline: a corner 10 above it moves right by 2.126, and one
      // below it moves left. Quad tags stay upright.
      float slantTop = 0, slantBottom = 0;
      if (it.italic && it.quad < 0)
        slantTop = (qy0 - baseline) * kItalicSlant, slantBottom = (qy1 - baseline) * kItalicSlant;
      // Only position x, y, colour and uv0 x, y are written: every other field
      // of these vertices is zero or the default from construction and never
      // changes.
      const Color32 color = it.color;
      auto put = [color](UIVertex& v, float x, float y, float u, float w) {
        v.position.x = x, v.position.y = y;
        v.color = color;
        v.uv0.x = u, v.uv0.y = w;
      };
      put(q[0], qx0 + slantTop, qy0, u0, v0);
      put(q[1], qx1 + slantTop, qy0, u1, v0);
      put(q[2], qx1 + slantBottom, qy1, u1, v1);
      put(q[3], qx0 + slantBottom, qy1, u0, v1);
      q += 4;
      pen += it.advance;
    }
  }
  verts_.resize(static_cast<std::size_t>(q - verts_.data()));
  chars_.resize(static_cast<std::size_t>(info - charsBegin));
  visibleChars_ = visible;
  // The old pins go only now, after the new layout has taken its own, so a glyph used by both
  // stays pinned even if its place changed.
  for (std::uint32_t p : oldPins_)
    if (p != GlyphAtlas::kNone) atlas_->Release(p);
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
    // Binary search for the largest size that fits; the result stays at the lower bound if none
    // does. From 10 to 40 the first try is 25: if it fits the next is 33, otherwise 17. The search
    // assumes that a larger size never fits where a smaller one did not.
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
  // Shaped again because the last size tried need not be the chosen one, and items_ holds the last
  // one tried.
  Shape(text, s, size);
  Break(s, width, layout);
  usedSize_ = size;
  BuildMesh(s, layout);
}

// Measures at fontSize even when best fit is on. Infinite width leaves only "\n" to end a line. A
// missing font gives 0 here, while Populate throws.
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
  // If loading throws, the static stays uninitialised and the next call tries again.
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
