#pragma once
// The one rich-text tokenizer. Every control that counts characters reads
// text through it, so the layout, link ranges and image placeholders agree
// on what a character is.
//
// Tags: <color=NAME|#RGB|#RGBA|#RRGGBB|#RRGGBBAA> </color>, <b> </b>, <i> </i>,
// <size=N> </size> and <quad name=.. size=N width=N frame=..> (a closing "/"
// is allowed). A tag ends at its first ">" and holds no "<" or line break.
// Anything that is not a well-formed tag (unknown names, bad values, a close
// that does not match the innermost open tag, nesting beyond kMaxDepth) is
// literal text. The scan is linear: each "<" looks at most kMaxTagBytes ahead.
#include "engine/ui/Graphic.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::text {

enum class TagKind : std::uint8_t { Color, Bold, Italic, Size, Quad };

enum class TokenKind : std::uint8_t { Text, Open, Close, Quad };

// A byte range of the source: literal text, or one tag.
struct RichToken {
  TokenKind kind;
  TagKind tag = TagKind::Color;  // for Open, Close and Quad
  std::uint32_t begin = 0, end = 0;
  Color32 color;                 // Open Color
  float size = 0;                // Open Size, Quad
  float width = 0;               // Quad: width over height
  std::string_view name, frame;  // Quad attributes (views into the source)
};

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxTagBytes = 256;
constexpr float kMaxTagSize = 512;

// Splits source into tokens (appends to out). Without rich, the whole source
// is one text token.
void Tokenize(std::string_view source, bool rich, std::vector<RichToken>& out);

struct RichStyle {
  Color32 color;
  bool hasColor = false, bold = false, italic = false;
  float size = 0;  // 0: the text's own size
};

struct RichQuad {
  std::string_view name, frame;
  float size = 0, width = 0;
};

// One code point as laid out: every character of the text plus "\n".
struct RichChar {
  char32_t code;
  std::uint32_t offset;  // byte offset in the source (of the tag, for a quad)
  std::uint32_t style;   // into RichText::styles (0: unstyled)
  std::int32_t quad;     // into RichText::quads, or -1
};

// A quad placeholder stands for one character.
constexpr char32_t kQuadCode = 0xFFFC;

struct RichText {
  std::vector<RichChar> chars;
  std::vector<RichStyle> styles;
  std::vector<RichQuad> quads;
  void Clear() {
    chars.clear();
    styles.clear();
    quads.clear();
  }
};

// Decodes source into characters with their styles (replaces out's
// contents). Invalid UTF-8 gives one U+FFFD per bad byte.
void ParseRichText(std::string_view source, bool rich, RichText& out);

// The characters a text counts (each draws one quad): every code point and
// quad placeholder except "\n" and tags.
int CountCharacters(std::string_view source, bool rich);

// Text with every recognised tag removed (literal ones kept).
std::string StripTags(std::string_view source);

// Decodes the UTF-8 sequence at s[i] and advances i; a bad byte gives U+FFFD.
char32_t DecodeUtf8(std::string_view s, std::size_t& i);

}  // namespace engine::text
