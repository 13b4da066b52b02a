#pragma once
// Lays out a text: rich-text tokens, a font per code point (the text's font,
// then its fallbacks), HarfBuzz shaping of each run of one font (sizes and
// weights share a run), line breaking, alignment and truncation, then one
// quad per counted character (every code point but "\n"; a quad tag counts
// as one) with corners top-left, top-right, bottom-right, bottom-left.
//
// Lines break at "\n", after spaces and between CJK characters; a word wider
// than the line breaks between characters (never before a combining mark);
// U+00A0 never breaks. Each character knows its line and its byte offset in
// the source.
#include "engine/math/Shapes.h"
#include "engine/math/Vector.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/text/Font.h"
#include "engine/ui/text/GlyphAtlas.h"
#include "engine/ui/text/RichText.h"

#include <memory>
#include <string_view>
#include <vector>

namespace engine::text {

// The one anchor enum of the UI (layout groups align children with it too).
using engine::TextAnchor;
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct TextGenerationSettings {
  std::shared_ptr<Font> font;
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  float lineSpacing = 1;
  bool richText = true;
  TextAnchor textAnchor = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  bool resizeTextForBestFit = false;
  int resizeTextMinSize = 10, resizeTextMaxSize = 40;
  Vector2 generationExtents;  // the rect's size
  Vector2 pivot{0.5f, 0.5f};  // the rect's pivot: local (0, 0) sits there
  Color color{1, 1, 1, 1};
};

struct UICharInfo {
  Vector2 cursorPos;  // left edge at the line's top, local space
  float charWidth = 0;
  int line = 0;
  std::uint32_t sourceOffset = 0;  // byte offset of the character (or its quad tag) in the source
  char32_t code = 0;
  bool visible = true;  // false once truncated away
};

struct UILineInfo {
  int startCharIdx = 0;  // into characters
  float topY = 0, height = 0, ascent = 0;
  float width = 0;  // without trailing spaces
};

class TextGenerator {
 public:
  explicit TextGenerator(GlyphAtlas* atlas = nullptr);
  ~TextGenerator();
  TextGenerator(const TextGenerator&) = delete;
  TextGenerator& operator=(const TextGenerator&) = delete;

  // Lays out and builds the quads. Glyphs this layout uses stay pinned in
  // the atlas until the next Populate or the generator's end.
  void Populate(std::string_view text, const TextGenerationSettings& settings);
  // Widest line with no wrapping; height of the lines wrapped at the
  // settings' width (no truncation, no best fit).
  float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
  float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);

  const std::vector<UIVertex>& verts() const { return verts_; }
  // One per counted character (4 vertices each, truncated ones included as
  // degenerate quads at their place... see visible).
  const std::vector<UICharInfo>& characters() const { return chars_; }
  const std::vector<UILineInfo>& lines() const { return lines_; }
  int characterCount() const { return static_cast<int>(chars_.size()); }
  // Characters on lines that were kept (truncation drops trailing lines).
  int characterCountVisible() const { return visibleChars_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  int fontSizeUsedForBestFit() const { return usedSize_; }
  GlyphAtlas& atlas() const { return *atlas_; }

 private:
  struct Item;   // one character while laying out
  struct Style;  // a rich-text style resolved against the settings
  struct Layout;
  void Shape(std::string_view text, const TextGenerationSettings& s, int size);
  void Break(const TextGenerationSettings& s, float width, Layout& out) const;
  void BuildMesh(const TextGenerationSettings& s, const Layout& layout);

  GlyphAtlas* atlas_;
  std::shared_ptr<GlyphAtlas> keep_;  // the default atlas stays while a generator pins glyphs in it
  RichText rich_;
  std::vector<Item> items_;
  std::vector<Style> styles_;
  std::vector<UIVertex> verts_;
  std::vector<UICharInfo> chars_;
  std::vector<UILineInfo> lines_;
  std::vector<std::uint32_t> pins_, oldPins_;
  int visibleChars_ = 0, usedSize_ = 0;
  void* buffer_ = nullptr;  // the HarfBuzz buffer, reused
};

// The text defaults: the atlas every text of the current runtime shares
// (each runtime has its own, made on first use) and the process's built-in
// fonts (DejaVu Sans, with WenQuanYi Micro Hei as its fallback for Chinese
// and Korean). Used on the main thread only.
GlyphAtlas& DefaultAtlas();
std::shared_ptr<GlyphAtlas> SharedDefaultAtlas();
// Throws std::runtime_error naming the font file when it is missing.
std::shared_ptr<Font> DefaultFont();
std::shared_ptr<Font> CjkFont();

}  // namespace engine::text
