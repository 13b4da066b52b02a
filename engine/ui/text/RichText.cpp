/*
 * Turns marked-up UTF-8 text into styled characters in two passes. Tokenize splits the source into
 * byte ranges, keeping a stack of open tag kinds so that a closing tag counts only when it matches
 * the innermost open one. ParseRichText then walks those tokens, decodes the literal ranges and
 * gives each character an index into a list of styles, relying on Tokenize for balanced closes.
 * Counting and tag stripping reuse the same tokens, so they agree with the layout on what is a
 * tag. Token and quad names are views, so the source must outlive them.
 */
#include "engine/ui/text/RichText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace engine::text {
namespace {

struct NamedColor {
  std::string_view name;
  Color32 color;
};

constexpr std::array<NamedColor, 20> kNamedColors{{
    {"aqua", {0, 255, 255, 255}},    {"black", {0, 0, 0, 255}},           {"blue", {0, 0, 255, 255}},
    {"brown", {165, 42, 42, 255}},   {"cyan", {0, 255, 255, 255}},        {"darkblue", {0, 0, 160, 255}},
    {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},         {"grey", {128, 128, 128, 255}},
    {"gray", {128, 128, 128, 255}},  {"lightblue", {173, 216, 230, 255}}, {"lime", {0, 255, 0, 255}},
    {"magenta", {255, 0, 255, 255}}, {"maroon", {128, 0, 0, 255}},        {"navy", {0, 0, 128, 255}},
    {"olive", {128, 128, 0, 255}},   {"orange", {255, 165, 0, 255}},      {"purple", {128, 0, 128, 255}},
    {"red", {255, 0, 0, 255}},       {"white", {255, 255, 255, 255}},
}};
constexpr NamedColor kYellow{"yellow", {255, 255, 0, 255}};
constexpr NamedColor kSilver{"silver", {192, 192, 192, 255}};
constexpr NamedColor kTeal{"teal", {0, 128, 128, 255}};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, without consulting the locale; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Accepts a name or a # form, either one optionally inside a pair of double quotes. False makes
// the caller treat the whole tag as literal text.
bool ParseColor(std::string_view v, Color32& out) {
  // The size test comes first because a lone quote is both front and back, and size() - 2 would
  // then wrap around.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (!v.empty() && v[0] == '#') {
    std::string_view h = v.substr(1);
    int d[8];
    // Checking the length before the loop keeps the writes within d's eight elements.
    if (h.size() != 3 && h.size() != 4 && h.size() != 6 && h.size() != 8) return false;
    for (std::size_t i = 0; i < h.size(); ++i)
      if ((d[i] = Hex(h[i])) < 0) return false;
    auto byte = [&](int i) { return static_cast<std::uint8_t>(d[2 * i] * 16 + d[2 * i + 1]); };
    // Multiplying by 17 repeats the digit: in #8F0 the 8 gives 8 * 17 = 136, which is 0x88, the
    // same as writing #88FF00.
    auto nib = [&](int i) { return static_cast<std::uint8_t>(d[i] * 17); };
    if (h.size() <= 4)
      out = {nib(0), nib(1), nib(2), h.size() == 4 ? nib(3) : std::uint8_t{255}};
    else
      out = {byte(0), byte(1), byte(2), h.size() == 8 ? byte(3) : std::uint8_t{255}};
    return true;
  }
  for (const NamedColor& n : kNamedColors)
    if (EqualsNoCase(v, n.name)) return out = n.color, true;
  for (const NamedColor* n : {&kYellow, &kSilver, &kTeal})
    if (EqualsNoCase(v, n->name)) return out = n->color, true;
  return false;
}

// A positive decimal number (ASCII digits, one optional point), at most limit.
bool ParseNumber(std::string_view v, float limit, float& out) {
  if (v.empty() || v.size() > 16) return false;
  // Filtering the characters first keeps out minus signs, exponents, "inf" and "nan", which
  // from_chars would otherwise accept.
  for (char c : v)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // The end check rejects a partial parse: "1.2.3" stops at the second point. Zero fails as well.
  // out may already be written when this returns false, so callers must discard it then.
  return ec == std::errc{} && p == v.data() + v.size() && std::isfinite(out) && out > 0 && out <= limit;
}

// Reads "<quad k=v k=v ...>" attributes; needs name and a valid size.
bool ParseQuad(std::string_view body, RichToken& t) {
  if (!body.empty() && body.back() == '/') body.remove_suffix(1);
  bool haveName = false, haveSize = false;
  // A quad without a width attribute is as wide as it is high.
  t.width = 1;
  while (!body.empty()) {
    if (body[0] == ' ') {
      body.remove_prefix(1);
      continue;
    }
    std::size_t sp = body.find(' ');
    std::string_view attr = body.substr(0, sp);
    // The rest keeps its leading space, which the top of the loop drops. An attribute is therefore
    // never empty here and each pass shortens body.
    body = sp == std::string_view::npos ? std::string_view{} : body.substr(sp);
    std::size_t eq = attr.find('=');
    if (eq == std::string_view::npos) return false;
    // Splits at the first "=", so a value may itself contain "=" but no space, since spaces
    // separate attributes.
    std::string_view key = attr.substr(0, eq), value = attr.substr(eq + 1);
    if (key == "name") {
      if (value.empty()) return false;
      t.name = value, haveName = true;
    } else if (key == "size") {
      if (!ParseNumber(value, kMaxTagSize, t.size)) return false;
      haveSize = true;
    } else if (key == "width") {
      if (!ParseNumber(value, 100, t.width)) return false;
    } else if (key == "frame") {
      t.frame = value;
    }  // other attributes belong to the controls that read quads
  }
  return haveName && haveSize;
}

// Recognises the tag s[b, e) (without the angle brackets) given the open tags.
bool ParseTag(std::string_view body, const std::vector<TagKind>& stack, RichToken& t) {
  auto closes = [&](TagKind k) {
    if (stack.empty() || stack.back() != k) return false;
    t.kind = TokenKind::Close, t.tag = k;
    return true;
  };
  // With 32 tags already open the next opening tag is refused and stays in the text. The limit is
  // tested before t.kind changes.
  auto opens = [&](TagKind k) {
    if (stack.size() >= static_cast<std::size_t>(kMaxDepth)) return false;
    t.kind = TokenKind::Open, t.tag = k;
    return true;
  };
  if (body == "/color") return closes(TagKind::Color);
  if (body == "/b") return closes(TagKind::Bold);
  if (body == "/i") return closes(TagKind::Italic);
  if (body == "/size") return closes(TagKind::Size);
  if (body == "b") return opens(TagKind::Bold);
  if (body == "i") return opens(TagKind::Italic);
  // The value is parsed before opens() runs, so a bad colour or size never yields an Open token.
  if (body.starts_with("color=")) return ParseColor(body.substr(6), t.color) && opens(TagKind::Color);
  if (body.starts_with("size=")) return ParseNumber(body.substr(5), kMaxTagSize, t.size) && opens(TagKind::Size);
  if (body.starts_with("quad ")) {
    if (!ParseQuad(body.substr(5), t)) return false;
    t.kind = TokenKind::Quad, t.tag = TagKind::Quad;
    return true;
  }
  return false;
}

}  // namespace

// Tokens come out in source order and cover it without gaps: "a<b>x</b>" gives Text [0, 1), Open
// [1, 4), Text [4, 5), Close [5, 9). Tags left open at the end need no token.
void Tokenize(std::string_view s, bool rich, std::vector<RichToken>& out) {
  auto text = [&](std::size_t b, std::size_t e) {
    if (b == e) return;
    if (!out.empty() && out.back().kind == TokenKind::Text && out.back().end == b) {
      out.back().end = static_cast<std::uint32_t>(e);
      return;
    }
    RichToken t{TokenKind::Text};
    t.begin = static_cast<std::uint32_t>(b), t.end = static_cast<std::uint32_t>(e);
    out.push_back(t);
  };
  if (!rich) return text(0, s.size());
  thread_local std::vector<TagKind> stack;  // reused: no allocation per text
  // The vector outlives the call, so kinds left by unclosed tags in an earlier text must be
  // dropped here.
  stack.clear();
  std::size_t i = 0, literal = 0;
  while (i < s.size()) {
    std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    // The ">" must lie before this limit, so a tag has at most 256 bytes with both brackets
    // counted.
    std::size_t limit = std::min(s.size(), lt + kMaxTagBytes);
    std::size_t gt = lt + 1;
    while (gt < limit && s[gt] != '>' && s[gt] != '<' && s[gt] != '\n') ++gt;
    RichToken t{TokenKind::Text};
    if (gt < limit && s[gt] == '>' && ParseTag(s.substr(lt + 1, gt - lt - 1), stack, t)) {
      // The pending literal text goes out before the tag to keep source order; an empty range adds
      // nothing.
      text(literal, lt);
      t.begin = static_cast<std::uint32_t>(lt), t.end = static_cast<std::uint32_t>(gt + 1);
      // A quad stands alone and leaves the stack untouched.
      if (t.kind == TokenKind::Open) stack.push_back(t.tag);
      if (t.kind == TokenKind::Close) stack.pop_back();
      out.push_back(t);
      i = literal = gt + 1;
    } else {
      // Only i moves; literal stays put, so the "<" joins the next text token. In "<<b>" the first
      // bracket is text and the second still starts a tag.
      i = lt + 1;  // a literal "<": the scan goes on right after it
    }
  }
  text(literal, s.size());
}

// i must be below s.size(). On bad input i advances by a single byte, so decoding always makes
// progress and picks up again at the next byte.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return ++i, c;
  // n is the number of continuation bytes. Stray continuation bytes, 0xC0, 0xC1 and anything above
  // 0xF4 cannot start a sequence and give -1.
  int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
  if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) return ++i, 0xFFFD;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for n = 1, 2 or 3. E2 82 AC starts
  // as 0x2, becomes 0x82 and ends as 0x20AC.
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    unsigned char x = b(i + static_cast<std::size_t>(k));
    if ((x & 0xC0) != 0x80) return ++i, 0xFFFD;
    cp = (cp << 6) | (x & 0x3F);
  }
  // Two-byte overlong forms need no test, because lead bytes 0xC0 and 0xC1 were refused above.
  bool overlong = (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, 0xFFFD;
  i += static_cast<std::size_t>(n) + 1;
  return cp;
}

void ParseRichText(std::string_view source, bool rich, RichText& out) {
  out.Clear();
  // Style 0 must exist before any character, as text outside all tags refers to it.
  out.styles.push_back({});
  thread_local std::vector<RichToken> tokens;
  tokens.clear();
  Tokenize(source, rich, tokens);
  thread_local std::vector<std::uint32_t> stack;  // style indices of the open tags
  stack.clear();
  std::uint32_t current = 0;
  for (const RichToken& t : tokens) {
    switch (t.kind) {
      case TokenKind::Text:
        for (std::size_t i = t.begin; i < t.end;) {
          auto at = static_cast<std::uint32_t>(i);
          const auto byte = static_cast<unsigned char>(source[i]);
          if (byte < 0x80) {
            out.chars.push_back({byte, at, current, -1});
            ++i;
            continue;
          }
          // Cutting the view at t.end stops a truncated sequence from reading into the next tag,
          // while starting it at 0 keeps i an offset into the whole source.
          char32_t cp = DecodeUtf8(source.substr(0, t.end), i);
          out.chars.push_back({cp, at, current, -1});
        }
        break;
      case TokenKind::Open: {
        // Starts from a copy of the enclosing style, so nested tags add up: <b><i> yields bold and
        // italic. It has to be a copy, since the push_back below may move the vector's elements.
        RichStyle s = out.styles[current];
        if (t.tag == TagKind::Color) s.color = t.color, s.hasColor = true;
        if (t.tag == TagKind::Bold) s.bold = true;
        if (t.tag == TagKind::Italic) s.italic = true;
        if (t.tag == TagKind::Size) s.size = t.size;
        stack.push_back(current);
        current = static_cast<std::uint32_t>(out.styles.size());
        out.styles.push_back(s);
        break;
      }
      case TokenKind::Close:
        // Never empty here: Tokenize emits a Close only for a tag whose Open it has already
        // emitted.
        current = stack.back();
        stack.pop_back();
        break;
      case TokenKind::Quad:
        // The index is taken before the quad is appended, so it names the entry pushed on the next
        // line.
        out.chars.push_back({kQuadCode, t.begin, current, static_cast<std::int32_t>(out.quads.size())});
        out.quads.push_back({t.name, t.frame, t.size, t.width});
        break;
    }
  }
}

int CountCharacters(std::string_view source, bool rich) {
  thread_local RichText rt;
  ParseRichText(source, rich, rt);
  int n = 0;
  // Adds 1 for each character that is not a line break; "a\n<b>b</b>" counts 2.
  for (const RichChar& c : rt.chars) n += c.code != U'\n';
  return n;
}

// A quad disappears without leaving a placeholder, and bytes are copied undecoded, so invalid
// UTF-8 passes through unchanged.
std::string StripTags(std::string_view source) {
  std::vector<RichToken> tokens;
  Tokenize(source, true, tokens);
  std::string out;
  for (const RichToken& t : tokens)
    if (t.kind == TokenKind::Text) out.append(source.substr(t.begin, t.end - t.begin));
  return out;
}

}  // namespace engine::text
