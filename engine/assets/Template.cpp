/*
 * Converts a tree of template objects between three forms: text, the in-memory TemplateNode, and a
 * binary payload. WriteNode and ReadNode mirror each other field by field; the payload does not
 * label its fields, so a change to one needs the same change in the other. TextParser first splits
 * the whole text into numbered lines of words, then builds the tree by recursive descent over
 * them. Both readers stop at the same nesting limit and report bad input by throwing, with a byte
 * offset for the payload and a line number for text.
 */
#include "engine/assets/Template.h"

#include "engine/assets/ByteReader.h"

#include <charconv>
#include <cstring>
#include <sstream>

namespace engine::assets {

namespace {

// These values are the kind bytes in the payload (kNone is 0, kString 4, kColor 9). Reordering or
// inserting kinds would change the meaning of payloads already written, so new ones belong at the
// end.
enum Kind : std::uint8_t { kNone, kBool, kInt, kDouble, kString, kVec2, kVec3, kVec4, kQuat, kColor };

void WriteValue(ByteWriter& w, const FieldValue& v) {
  // Picks the branch by the type held. A type without a branch would write nothing, not even a
  // kind byte, and the reader would then take the next data for the kind; a new type needs a
  // branch here and a case in ReadValue.
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          w.U8(kNone);
        } else if constexpr (std::is_same_v<T, bool>) {
          w.U8(kBool);
          w.U8(x ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.U8(kInt);
          w.U64(static_cast<std::uint64_t>(x));
        } else if constexpr (std::is_same_v<T, double>) {
          w.U8(kDouble);
          std::uint64_t bits;
          std::memcpy(&bits, &x, 8);
          w.U64(bits);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.U8(kString);
          // Field text has a 32-bit length, unlike the 16-bit one of Str16, so it may exceed 65535
          // bytes.
          w.U32(static_cast<std::uint32_t>(x.size()));
          w.Raw(std::span(reinterpret_cast<const std::uint8_t*>(x.data()), x.size()));
        } else if constexpr (std::is_same_v<T, Vector2>) {
          w.U8(kVec2);
          w.F32(x.x), w.F32(x.y);
        } else if constexpr (std::is_same_v<T, Vector3>) {
          w.U8(kVec3);
          w.F32(x.x), w.F32(x.y), w.F32(x.z);
        } else if constexpr (std::is_same_v<T, Vector4>) {
          w.U8(kVec4);
          w.F32(x.x), w.F32(x.y), w.F32(x.z), w.F32(x.w);
        } else if constexpr (std::is_same_v<T, Quaternion>) {
          w.U8(kQuat);
          w.F32(x.x), w.F32(x.y), w.F32(x.z), w.F32(x.w);
        } else if constexpr (std::is_same_v<T, Color>) {
          w.U8(kColor);
          w.F32(x.r), w.F32(x.g), w.F32(x.b), w.F32(x.a);
        }
      },
      v);
}

FieldValue ReadValue(ByteReader& r) {
  // Kept so that an unknown kind is reported at the kind byte and not after it.
  std::uint64_t at = r.offset();
  switch (r.U8("field kind")) {
    case kNone:
      return std::monostate{};
    case kBool:
      return r.U8("bool") != 0;
    case kInt:
      return static_cast<std::int64_t>(r.U64("integer"));
    case kDouble: {
      std::uint64_t bits = r.U64("decimal");
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case kString: {
      std::uint32_t n = r.U32("text length");
      // The length is checked against the remaining bytes before the string is built, so a damaged
      // one allocates nothing.
      auto b = r.Bytes(n, "text");
      return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case kVec2: {
      // Declarators are initialised left to right, which fixes the read order. As arguments of a
      // function call, the reads could run in any order and swap x and y.
      float x = r.F32("vec2"), y = r.F32("vec2");
      return Vector2{x, y};
    }
    case kVec3: {
      float x = r.F32("vec3"), y = r.F32("vec3"), z = r.F32("vec3");
      return Vector3{x, y, z};
    }
    case kVec4: {
      float x = r.F32("vec4"), y = r.F32("vec4"), z = r.F32("vec4"), w = r.F32("vec4");
      return Vector4{x, y, z, w};
    }
    case kQuat: {
      float x = r.F32("quat"), y = r.F32("quat"), z = r.F32("quat"), w = r.F32("quat");
      return Quaternion{x, y, z, w};
    }
    case kColor: {
      float x = r.F32("color"), y = r.F32("color"), z = r.F32("color"), w = r.F32("color");
      return Color{x, y, z, w};
    }
  }
  // Every case above returns, so this is reached for bytes outside the enum, such as 10.
  throw ParseError(at, "unknown field kind");
}

void WriteNode(ByteWriter& w, const TemplateNode& n) {
  w.Str16(n.name);
  w.Str16(n.tag);
  // Negative layers survive the unsigned form: -1 is stored as 0xFFFFFFFF and cast back to -1 by
  // ReadNode.
  w.U32(static_cast<std::uint32_t>(n.layer));
  w.U8(n.active ? 1 : 0);
  // Ten floats in a fixed order, which ReadNode takes apart by index: 0-2 position, 3-6 rotation,
  // 7-9 scale.
  for (float f : {n.position.x, n.position.y, n.position.z, n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w,
                  n.scale.x, n.scale.y, n.scale.z}) {
    w.F32(f);
  }
  // The count is stored in 16 bits; without this test 65536 components would be written as 0.
  if (n.components.size() > 0xFFFF) throw std::length_error("template object " + n.name + ": too many components");
  w.U16(static_cast<std::uint16_t>(n.components.size()));
  for (const auto& c : n.components) {
    w.Str16(c.type);
    if (c.fields.size() > 0xFFFF) throw std::length_error("template component " + c.type + ": too many fields");
    w.U16(static_cast<std::uint16_t>(c.fields.size()));
    for (const auto& [name, value] : c.fields) {
      w.Str16(name);
      WriteValue(w, value);
    }
  }
  w.U32(static_cast<std::uint32_t>(n.children.size()));
  // Children follow their parent directly, each with its whole subtree before the next sibling.
  for (const auto& c : n.children) WriteNode(w, c);
}

// Size of a node with empty strings, no components and no children: 2+2 string lengths, 4 layer, 1
// active, 40 for ten floats, 2 component count, 4 child count, 55 in all. It must shrink or grow
// with the layout in WriteNode.
constexpr std::size_t kMinNodeSize = 2 + 2 + 4 + 1 + 40 + 2 + 4;

TemplateNode ReadNode(ByteReader& r, int depth) {
  // The root has depth 0. The limit bounds the recursion, so a crafted or damaged payload cannot
  // exhaust the stack.
  if (depth > kMaxTemplateDepth) throw ParseError(r.offset(), "template nested too deeply");
  TemplateNode n;
  n.name = r.Str16("object name");
  n.tag = r.Str16("object tag");
  n.layer = static_cast<int>(r.U32("layer"));
  n.active = r.U8("active") != 0;
  float f[10];
  for (float& x : f) x = r.F32("transform");
  n.position = {f[0], f[1], f[2]};
  n.rotation = {f[3], f[4], f[5], f[6]};
  n.scale = {f[7], f[8], f[9]};
  std::uint16_t comps = r.U16("component count");
  for (std::uint16_t i = 0; i < comps; ++i) {
    TemplateComponent c;
    c.type = r.Str16("component type");
    std::uint16_t fields = r.U16("field count");
    for (std::uint16_t k = 0; k < fields; ++k) {
      // Read in its own statement because the evaluation order of call arguments is unspecified,
      // and both the name and the value advance r.
      std::string name = r.Str16("field name");
      c.fields.emplace_back(std::move(name), ReadValue(r));
    }
    n.components.push_back(std::move(c));
  }
  std::uint64_t at = r.offset();
  std::uint32_t children = r.U32("child count");
  // Each child needs at least kMinNodeSize bytes, so with 110 bytes left at most 2 are accepted.
  // This stands before reserve, which would otherwise trust the count.
  if (children > r.remaining() / kMinNodeSize)
    throw ParseError(at, "child count " + std::to_string(children) + " too large");
  n.children.reserve(children);
  for (std::uint32_t i = 0; i < children; ++i) n.children.push_back(ReadNode(r, depth + 1));
  return n;
}

// ---- text form ----

struct Line {
  int number;
  std::vector<std::string> words;  // a quoted text stays one word, unquoted, with a leading '"' marker
};

// Splits one line at spaces and tabs; a '#' outside quotes ends it. Each word returned has at
// least one character, the marker in the case of quoted text, so the parser can look at a word's
// first character without a length test.
std::vector<std::string> SplitWords(const std::string& s, const std::string& where) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // The marker keeps quoted text apart from keywords and numbers: "true" in quotes stays text,
      // while a bare true becomes a bool.
      std::string text = "\"";
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char d = s[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // \n gives a newline and any other escaped character stands for itself, which is how a
        // quote or a backslash gets into text. A backslash at the very end of the line is kept,
        // and the text is then refused as unterminated.
        if (d == '\\' && i < s.size()) {
          char e = s[i++];
          text += e == 'n' ? '\n' : e;
        } else {
          text += d;
        }
      }
      if (!closed) throw std::runtime_error(where + ": unterminated text");
      out.push_back(std::move(text));
    } else {
      // Past its first character a quote has no special meaning in a bare word: ab"c is one word.
      std::size_t j = i;
      while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '#') ++j;
      out.push_back(s.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

class TextParser {
 public:
  TextParser(std::string_view text, std::string_view file) : file_(file) {
    std::istringstream in{std::string(text)};
    std::string s;
    int n = 0;
    while (std::getline(in, s)) {
      ++n;
      // getline leaves the carriage return of Windows line ends, which would otherwise stick to
      // the last word.
      if (!s.empty() && s.back() == '\r') s.pop_back();
      auto words = SplitWords(s, Where(n));
      // Blank and comment lines are dropped but still counted in n. Stored lines thus have at
      // least one word, which the w[0] and f[0] reads below rely on.
      if (!words.empty()) lines_.push_back({n, std::move(words)});
    }
  }

  TemplateNode Parse() {
    if (lines_.empty()) throw std::runtime_error(file_ + ": empty template");
    TemplateNode root = Node(0);
    // Node stops after the root's own "end", so any line left over is a second root or stray text.
    if (pos_ != lines_.size()) throw Error("only one root object is allowed");
    return root;
  }

 private:
  std::string Where(int line) const { return file_ + ":" + std::to_string(line); }
  std::runtime_error Error(const std::string& what) const {
    // When the lines have run out, as with a missing "end", the last line that had words is
    // reported.
    int line = pos_ < lines_.size() ? lines_[pos_].number : (lines_.empty() ? 0 : lines_.back().number);
    return std::runtime_error(Where(line) + ": " + what);
  }
  float Num(const std::string& w) const {
    float v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // from_chars stops at the first character that does not fit, so the end test is what refuses
    // "1.5x". It ignores the locale: the decimal sign is always a point.
    if (ec != std::errc() || p != w.data() + w.size()) throw Error("expected a number, got \"" + w + "\"");
    return v;
  }
  std::vector<float> Nums(const std::vector<std::string>& w, std::size_t from, std::size_t count) const {
    // The count must match exactly: "position 1 2" has 3 words where 1 + 3 are needed and is
    // refused.
    if (w.size() != from + count) throw Error(w[0] + " takes " + std::to_string(count) + " numbers");
    std::vector<float> out;
    for (std::size_t i = from; i < w.size(); ++i) out.push_back(Num(w[i]));
    return out;
  }
  bool Bool(const std::string& w) const {
    if (w == "true") return true;
    if (w == "false") return false;
    throw Error("expected true or false, got \"" + w + "\"");
  }
  FieldValue Value(const std::vector<std::string>& w, std::size_t i) const {
    if (i >= w.size()) throw Error("missing value");
    const std::string& v = w[i];
    // Single values must be the last word of the line; the vector kinds get the same check from
    // Nums.
    auto one = [&] {
      if (w.size() != i + 1) throw Error("unexpected words after the value");
    };
    // Tested first, so quoted text is never read as a keyword or number.
    if (v[0] == '"') {
      one();
      return v.substr(1);
    }
    if (v == "true" || v == "false") {
      one();
      return v == "true";
    }
    if (v == "none") {
      one();
      return std::monostate{};
    }
    if (v == "vec2") {
      auto n = Nums(w, i + 1, 2);
      return Vector2{n[0], n[1]};
    }
    if (v == "vec3") {
      auto n = Nums(w, i + 1, 3);
      return Vector3{n[0], n[1], n[2]};
    }
    if (v == "vec4") {
      auto n = Nums(w, i + 1, 4);
      return Vector4{n[0], n[1], n[2], n[3]};
    }
    if (v == "quat") {
      auto n = Nums(w, i + 1, 4);
      return Quaternion{n[0], n[1], n[2], n[3]};
    }
    if (v == "color") {
      auto n = Nums(w, i + 1, 4);
      return Color{n[0], n[1], n[2], n[3]};
    }
    one();
    std::int64_t iv = 0;
    // Integers are tried before decimals: 3 becomes an integer, while 3.0 stops at the point and
    // becomes a double. A whole number too large for 64 bits fails here and is kept as a double.
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), iv);
    if (ec == std::errc() && p == v.data() + v.size()) return iv;
    double d = 0;
    auto [q, ec2] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec2 == std::errc() && q == v.data() + v.size()) return d;
    throw Error("cannot read the value \"" + v + "\"");
  }

  // Expects pos_ at an "object" line and leaves it just past the matching "end". Nested objects
  // call it again, so each level consumes exactly its own lines.
  TemplateNode Node(int depth) {
    if (depth > kMaxTemplateDepth) throw Error("objects nested too deeply");
    // References into lines_ stay valid through the recursion, as lines_ does not change after
    // construction.
    const auto& head = lines_[pos_].words;
    if (head[0] != "object" || head.size() != 2) throw Error("expected \"object <name>\"");
    TemplateNode n;
    n.name = head[1][0] == '"' ? head[1].substr(1) : head[1];
    ++pos_;
    while (pos_ < lines_.size()) {
      const auto& w = lines_[pos_].words;
      const std::string& k = w[0];
      if (k == "end") {
        ++pos_;
        return n;
      }
      if (k == "object") {
        n.children.push_back(Node(depth + 1));
        // The nested call has already moved past the child's "end"; falling through to the ++pos_
        // below would skip a line.
        continue;
      }
      if (k == "component") {
        if (w.size() != 2) throw Error("expected \"component <Type>\"");
        TemplateComponent c;
        c.type = w[1];
        ++pos_;
        for (;;) {
          if (pos_ >= lines_.size()) throw Error("component " + c.type + " has no \"end\"");
          const auto& f = lines_[pos_].words;
          // "end" closes the component before the line is checked as a field, so no field can have
          // that name.
          if (f[0] == "end") break;
          if (f.size() < 3 || f[1] != "=") throw Error("expected \"<field> = <value>\"");
          c.fields.emplace_back(f[0], Value(f, 2));
          ++pos_;
        }
        ++pos_;
        n.components.push_back(std::move(c));
        continue;
      }
      if (k == "layer") {
        if (w.size() != 2) throw Error("layer takes one number");
        n.layer = static_cast<int>(Num(w[1]));
      } else if (k == "tag") {
        if (w.size() != 2) throw Error("tag takes one word");
        n.tag = w[1][0] == '"' ? w[1].substr(1) : w[1];
      } else if (k == "active") {
        if (w.size() != 2) throw Error("active takes true or false");
        n.active = Bool(w[1]);
      } else if (k == "position") {
        auto v = Nums(w, 1, 3);
        n.position = {v[0], v[1], v[2]};
      } else if (k == "rotation") {
        auto v = Nums(w, 1, 4);
        n.rotation = Quaternion{v[0], v[1], v[2], v[3]}.Normalized();
      } else if (k == "euler") {
        auto v = Nums(w, 1, 3);
        // rotation and euler set the same member, so the later line wins.
        n.rotation = Quaternion::Euler(Vector3{v[0], v[1], v[2]});
      } else if (k == "scale") {
        auto v = Nums(w, 1, 3);
        n.scale = {v[0], v[1], v[2]};
      } else {
        throw Error("unknown statement \"" + k + "\"");
      }
      // Shared by the one-line statements; "object", "component" and "end" move pos_ themselves.
      ++pos_;
    }
    throw Error("object " + n.name + " has no \"end\"");
  }

  std::string file_;
  std::vector<Line> lines_;
  // Next line to read. It advances only once a line has been accepted, so Error names the line at
  // fault.
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> EncodeTemplatePayload(const TemplateNode& root) {
  ByteWriter w;
  WriteNode(w, root);
  return std::move(w.bytes());
}

TemplateNode DecodeTemplatePayload(std::span<const std::uint8_t> payload) {
  ByteReader r(payload);
  TemplateNode n = ReadNode(r, 0);
  // The tree must use up the payload; leftover bytes mean it is damaged or was written with
  // another layout.
  if (r.remaining() != 0) throw ParseError(r.offset(), "unexpected bytes after the template");
  return n;
}

TemplateNode ParseTemplateText(std::string_view text, std::string_view file) { return TextParser(text, file).Parse(); }

}  // namespace engine::assets
