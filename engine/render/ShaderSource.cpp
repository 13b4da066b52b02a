/*
 * Reads shader text line by line into a ShaderSource and later turns that into draw state and
 * GLSL. The parser makes one pass and remembers the open text block, sub-shader and pass, so the
 * meaning of a directive depends on those before it. Small helpers decode single words and throw
 * plain messages, to which the parser adds the origin and line. StageText and ResolvePassState
 * work on the finished result without changing it. The embedded shaders go through the same
 * parser, once per process.
 */
#include "engine/render/ShaderSource.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace engine::render {

struct EmbeddedShaderFile {
  // Passed to the parser as the origin used in messages; the shader's own name comes from its
  // @shader line.
  const char* name;
  const char* text;
};
extern const EmbeddedShaderFile kEmbeddedShaders[];
extern const std::size_t kEmbeddedShaderCount;

namespace {

// Splits on blanks. A quote counts only at the start of a word, where it keeps blanks together and
// is itself dropped: "UI/My Shader" is one word, but Queue="a b" splits at the blank.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) throw std::runtime_error("unterminated quote");
      out.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      out.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

float Number(const std::string& w) {
  std::size_t used = 0;
  float v = 0;
  try {
    v = std::stof(w, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stof stops at the first character it can't use, so the whole word must have been consumed:
  // "1.5x" uses 3 of 4 characters and is rejected.
  if (used != w.size()) throw std::runtime_error("not a number: '" + w + "'");
  return v;
}

bool OnOff(const std::string& w) {
  const std::string l = Lower(w);
  if (l == "on") return true;
  if (l == "off") return false;
  throw std::runtime_error("expected on or off, got '" + w + "'");
}

// The word is lowered before the search, so table names must be written in lower case.
CompareFunc Compare(const std::string& w) {
  static const std::pair<const char*, CompareFunc> kFuncs[] = {
      {"never", CompareFunc::Never},   {"less", CompareFunc::Less},       {"equal", CompareFunc::Equal},
      {"lequal", CompareFunc::LEqual}, {"greater", CompareFunc::Greater}, {"notequal", CompareFunc::NotEqual},
      {"gequal", CompareFunc::GEqual}, {"always", CompareFunc::Always}};
  const std::string l = Lower(w);
  for (const auto& [n, f] : kFuncs) {
    if (l == n) return f;
  }
  throw std::runtime_error("unknown comparison '" + w + "'");
}

StencilOp StencilOperation(const std::string& w) {
  static const std::pair<const char*, StencilOp> kOps[] = {
      {"keep", StencilOp::Keep},         {"zero", StencilOp::Zero},        {"replace", StencilOp::Replace},
      {"incrsat", StencilOp::IncrSat},   {"decrsat", StencilOp::DecrSat},  {"invert", StencilOp::Invert},
      {"incrwrap", StencilOp::IncrWrap}, {"decrwrap", StencilOp::DecrWrap}};
  const std::string l = Lower(w);
  for (const auto& [n, o] : kOps) {
    if (l == n) return o;
  }
  throw std::runtime_error("unknown stencil operation '" + w + "'");
}

BlendFactor Factor(const std::string& w) {
  // Tries the factors numbered 0 to 10 by the names BlendFactorName gives them, ignoring case. A
  // factor added above 10 is not found here until the bound is raised.
  for (int i = 0; i <= 10; ++i) {
    const auto f = static_cast<BlendFactor>(i);
    if (Lower(std::string(BlendFactorName(f))) == Lower(w)) return f;
  }
  throw std::runtime_error("unknown blend factor '" + w + "'");
}

int QueueNumber(const std::string& w) {
  static const std::pair<const char*, int> kQueues[] = {
      {"background", 1000}, {"geometry", 2000}, {"alphatest", 2450}, {"transparent", 3000}, {"overlay", 4000}};
  const std::string l = Lower(w);
  for (const auto& [n, q] : kQueues) {
    const std::size_t len = std::char_traits<char>::length(n);
    // Accepts a queue name with an optional signed offset. The sign stays with the digits, so
    // "Geometry+10" gives 2000 + 10 = 2010 and "Transparent-5" gives 2995. Other text after the
    // name falls through to Number below, which rejects it.
    if (l.compare(0, len, n) == 0) {
      if (l.size() == len) return q;
      if (l[len] == '+' || l[len] == '-') return q + static_cast<int>(Number(l.substr(len)));
    }
  }
  return static_cast<int>(Number(w));
}

// Skips word 0, the directive. Each word splits at its first '=', so a=b=c maps a to "b=c". The
// value may be empty but the key may not, and a repeated key keeps its last value.
std::map<std::string, std::string> Tags(const std::vector<std::string>& w) {
  std::map<std::string, std::string> out;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::size_t eq = w[i].find('=');
    if (eq == std::string::npos || eq == 0) throw std::runtime_error("expected key=value, got '" + w[i] + "'");
    out[w[i].substr(0, eq)] = w[i].substr(eq + 1);
  }
  return out;
}

// n counts the directive itself, so Need(w, 3) asks for two values.
void Need(const std::vector<std::string>& w, std::size_t n) {
  if (w.size() < n) throw std::runtime_error("'" + w[0] + "' needs " + std::to_string(n - 1) + " value(s)");
}

}  // namespace

const ShaderProperty* ShaderSource::FindProperty(std::string_view n) const {
  for (const auto& p : properties) {
    if (p.name == n) return &p;
  }
  return nullptr;
}

// A tag present in sub-shader 0 hides the shader's one even when its value is empty.
std::string ShaderSource::Tag(std::string_view key) const {
  const std::string k(key);
  if (!subShaders.empty()) {
    if (auto it = subShaders[0].tags.find(k); it != subShaders[0].tags.end()) return it->second;
  }
  if (auto it = tags.find(k); it != tags.end()) return it->second;
  return {};
}

ShaderSource ParseShaderSource(std::string_view text, std::string origin) {
  ShaderSource s;
  s.origin = std::move(origin);
  enum class Block { None, Common, Vertex, Fragment } block = Block::None;
  // sub and pass point into vectors that grow. They stay valid because adding an element reassigns
  // the pointer to it, and a new sub-shader also clears pass.
  SubShader* sub = nullptr;
  ShaderPass* pass = nullptr;
  int lineNo = 0;
  std::size_t pos = 0;
  auto fail = [&](const std::string& why) -> std::runtime_error {
    return std::runtime_error(s.origin + ":" + std::to_string(lineNo) + ": " + why);
  };
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    std::size_t first = line.find_first_not_of(" \t");
    // A line whose first non-blank character is '@' is a directive even inside a GLSL block; other
    // lines are block text.
    if (first == std::string_view::npos || line[first] != '@') {
      std::string* target = nullptr;
      if (block == Block::Common) target = &s.common;
      if (block == Block::Vertex) target = &pass->vertex;
      if (block == Block::Fragment) target = &pass->fragment;
      // Lines are stored whole, blank ones included, so that positions within a block agree with
      // the #line numbers StageText writes.
      if (target) {
        target->append(line);
        target->push_back('\n');
      } else if (first != std::string_view::npos && line.substr(first, 2) != "//") {
        throw fail("text outside @common, @vertex or @fragment");
      }
      if (end == text.size()) break;
      continue;
    }
    try {
      const std::vector<std::string> w = Words(line.substr(first + 1));
      if (w.empty()) throw std::runtime_error("empty directive");
      const std::string d = w[0];
      // Must run before any use of pass, which is null until the first @pass of a sub-shader.
      auto needPass = [&] {
        if (!pass) throw std::runtime_error("'@" + d + "' outside a pass");
      };
      if (d == "shader") {
        Need(w, 2);
        s.name = w[1];
      } else if (d == "tags") {
        // Once a sub-shader is open, tags go to it and no longer to the shader.
        for (auto& [k, v] : Tags(w)) {
          (sub ? sub->tags : s.tags)[k] = v;
          // The queue number belongs to the whole shader, so among Queue tags read here and @queue
          // lines the last one wins.
          if (k == "Queue") s.queue = QueueNumber(v);
        }
      } else if (d == "queue") {
        Need(w, 2);
        s.queue = QueueNumber(w[1]);
      } else if (d == "keywords") {
        Need(w, 2);
        // Word order is kept because it decides which keyword a variant picks when several are
        // enabled or none is.
        s.keywordSets.emplace_back(w.begin() + 1, w.end());
      } else if (d == "property") {
        Need(w, 3);
        ShaderProperty p;
        p.name = w[1];
        const std::string kind = Lower(w[2]);
        if (kind == "float" || kind == "range") {
          p.kind = ShaderPropertyKind::Float;
        } else if (kind == "int") {
          p.kind = ShaderPropertyKind::Int;
        } else if (kind == "vector") {
          p.kind = ShaderPropertyKind::Vector;
        } else if (kind == "color") {
          p.kind = ShaderPropertyKind::Color;
        } else if (kind == "texture") {
          p.kind = ShaderPropertyKind::Texture;
        } else if (kind == "matrix") {
          p.kind = ShaderPropertyKind::Matrix;
        } else {
          throw std::runtime_error("unknown property kind '" + w[2] + "'");
        }
        // Numbers that are left out stay 0 and those past the fourth are ignored: "_Tint color 1
        // 0.5" gives (1, 0.5, 0, 0). A texture takes a name instead, "white" if none is given, and
        // a matrix takes no default from the text.
        if (p.kind == ShaderPropertyKind::Texture) {
          p.textureName = w.size() > 3 ? w[3] : "white";
        } else if (p.kind != ShaderPropertyKind::Matrix) {
          float v[4] = {0, 0, 0, 0};
          for (std::size_t i = 3; i < w.size() && i < 7; ++i) v[i - 3] = Number(w[i]);
          p.value = {v[0], v[1], v[2], v[3]};
        }
        s.properties.push_back(std::move(p));
      } else if (d == "common") {
        // The body starts on the line after the directive.
        s.commonLine = lineNo + 1;
        block = Block::Common;
      } else if (d == "subshader") {
        sub = &s.subShaders.emplace_back();
        sub->tags = Tags(w);
        // Without this, a state directive placed before the next @pass would change the last pass
        // of the previous sub-shader.
        pass = nullptr;
        block = Block::None;
      } else if (d == "pass") {
        // A file with no @subshader gets one without tags to hold its passes.
        if (!sub) sub = &s.subShaders.emplace_back();
        pass = &sub->passes.emplace_back();
        pass->name = w.size() > 1 ? w[1] : std::string();
        block = Block::None;
      } else if (d == "vertex" || d == "fragment") {
        needPass();
        if (d == "vertex") {
          pass->vertexLine = lineNo + 1;
          block = Block::Vertex;
        } else {
          pass->fragmentLine = lineNo + 1;
          block = Block::Fragment;
        }
      } else if (d == "blend") {
        needPass();
        Need(w, 2);
        BlendState& b = pass->state.state.blend;
        if (Lower(w[1]) == "off") {
          b = BlendState{};
        } else {
          Need(w, 3);
          b.enabled = true;
          // A bracketed word names a property: [_SrcBlend] stores the id of _SrcBlend and returns
          // the fixed factor, which ResolvePassState falls back on. "[]" is too short for that and
          // fails as an unknown factor.
          auto factor = [&](const std::string& word, int& prop, BlendFactor fixed) {
            if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
              prop = PropertyToId(word.substr(1, word.size() - 2));
              return fixed;
            }
            return Factor(word);
          };
          b.src = factor(w[1], pass->state.srcBlendProperty, BlendFactor::One);
          b.dst = factor(w[2], pass->state.dstBlendProperty, BlendFactor::Zero);
          // The directive takes only two factors, so alpha blends like colour.
          b.srcAlpha = b.src;
          b.dstAlpha = b.dst;
        }
      } else if (d == "zwrite") {
        needPass();
        Need(w, 2);
        pass->state.state.depth.write = OnOff(w[1]);
      } else if (d == "ztest") {
        needPass();
        Need(w, 2);
        if (Lower(w[1]) == "off") {
          pass->state.state.depth.test = false;
        } else {
          // Turns the test back on in case an earlier @ztest off in this pass cleared it.
          pass->state.state.depth.test = true;
          pass->state.state.depth.func = Compare(w[1]);
        }
      } else if (d == "cull") {
        needPass();
        Need(w, 2);
        const std::string m = Lower(w[1]);
        if (m == "back") {
          pass->state.state.cull = CullMode::Back;
        } else if (m == "front") {
          pass->state.state.cull = CullMode::Front;
        } else if (m == "off") {
          pass->state.state.cull = CullMode::Off;
        } else {
          throw std::runtime_error("unknown cull mode '" + w[1] + "'");
        }
      } else if (d == "colormask") {
        needPass();
        Need(w, 2);
        // Starts from nothing, so only the listed channels are written: "RGB" leaves alpha out and
        // "0" writes none. Letters may come in any order or case.
        std::uint8_t mask = 0;
        if (w[1] != "0") {
          for (char c : w[1]) {
            switch (std::toupper(static_cast<unsigned char>(c))) {
              case 'R':
                mask |= kMaskR;
                break;
              case 'G':
                mask |= kMaskG;
                break;
              case 'B':
                mask |= kMaskB;
                break;
              case 'A':
                mask |= kMaskA;
                break;
              default:
                throw std::runtime_error("bad colour mask '" + w[1] + "'");
            }
          }
        }
        pass->state.state.colorMask = mask;
      } else if (d == "offset") {
        needPass();
        Need(w, 3);
        pass->state.state.depth.offsetFactor = Number(w[1]);
        pass->state.state.depth.offsetUnits = Number(w[2]);
      } else if (d == "stencil") {
        needPass();
        StencilState& st = pass->state.state.stencil;
        st.enabled = true;
        // Reads key and value pairs in any order; "ref 1 comp equal" takes two steps, at words 1
        // and 3. Keys that aren't given keep their current values.
        for (std::size_t i = 1; i + 1 < w.size(); i += 2) {
          const std::string k = Lower(w[i]);
          const std::string& v = w[i + 1];
          if (k == "ref") {
            st.ref = static_cast<std::uint8_t>(Number(v));
          } else if (k == "readmask") {
            st.readMask = static_cast<std::uint8_t>(Number(v));
          } else if (k == "writemask") {
            st.writeMask = static_cast<std::uint8_t>(Number(v));
          } else if (k == "comp") {
            st.func = Compare(v);
          } else if (k == "pass") {
            st.pass = StencilOperation(v);
          } else if (k == "fail") {
            st.fail = StencilOperation(v);
          } else if (k == "zfail") {
            st.depthFail = StencilOperation(v);
          } else {
            throw std::runtime_error("unknown stencil key '" + w[i] + "'");
          }
        }
      } else {
        throw std::runtime_error("unknown directive '@" + d + "'");
      }
    } catch (const std::runtime_error& e) {
      // A message that already starts with the origin passes through, so the location is not added
      // twice.
      if (std::string_view(e.what()).starts_with(s.origin + ":")) throw;
      throw fail(e.what());
    }
    if (end == text.size()) break;
  }
  // These checks concern the file as a whole, so their messages carry no line number.
  if (s.name.empty()) throw std::runtime_error(s.origin + ": no @shader name");
  // Only sub-shader 0 must have a pass; later ones may be empty.
  if (s.subShaders.empty() || s.subShaders[0].passes.empty()) throw std::runtime_error(s.origin + ": no @pass");
  for (const auto& sub : s.subShaders) {
    for (const auto& p : sub.passes) {
      if (p.vertex.empty() || p.fragment.empty()) {
        throw std::runtime_error(s.origin + ": pass '" + p.name + "' needs @vertex and @fragment");
      }
    }
  }
  return s;
}

RenderState ResolvePassState(const PassState& pass, const UniformSource& uniforms) {
  RenderState st = pass.state;
  auto read = [&](int id, BlendFactor fallback) {
    // 0 marks a factor written out in the shader, which is returned as it is.
    if (id == 0) return fallback;
    const UniformValue* v = uniforms.Find(id);
    if (!v) return fallback;
    int n = -1;
    // Materials may hold the number as an int or a float; a float is cut to a whole number, so 5.0
    // reads as 5. Other value kinds leave n at -1.
    if (const int* i = std::get_if<int>(v)) n = *i;
    if (const float* f = std::get_if<float>(v)) n = static_cast<int>(*f);
    return BlendFactorFromInt(n).value_or(fallback);
  };
  if (pass.srcBlendProperty || pass.dstBlendProperty) {
    st.blend.src = st.blend.srcAlpha = read(pass.srcBlendProperty, st.blend.src);
    st.blend.dst = st.blend.dstAlpha = read(pass.dstBlendProperty, st.blend.dst);
    // One and Zero give the source colour unchanged, so blending is switched off for that pair.
    // This is worked out only when a property is named; fixed factors keep the parsed flag.
    st.blend.enabled = !(st.blend.src == BlendFactor::One && st.blend.dst == BlendFactor::Zero);
  }
  return st;
}

std::vector<std::string> VariantKeywords(const ShaderSource& s, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (const auto& w : wanted) {
    // Stops at the first set containing the word; words that no set declares are dropped. Several
    // words from one set can all pass, since choosing one per set is not done here.
    for (const auto& set : s.keywordSets) {
      if (std::find(set.begin(), set.end(), w) != set.end()) {
        out.push_back(w);
        break;
      }
    }
  }
  // unique removes only neighbouring repeats, so the sort must come first: B, A, B becomes A, B.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string StageText(const ShaderSource& s, const ShaderPass& p, bool vertex,
                      const std::vector<std::string>& keywords) {
  // GLSL requires #version ahead of everything but comments and blanks. The defines follow at once
  // so that the common and stage text can test them.
  std::string out = "#version 450 core\n";
  for (const auto& k : keywords) out += "#define " + k + " 1\n";
  out += vertex ? "#define VERTEX 1\n" : "#define FRAGMENT 1\n";
  out += "uniform mat4 rt_Model;\nuniform mat4 rt_View;\nuniform mat4 rt_Projection;\nuniform mat4 rt_MVP;\n";
  if (vertex) {
    // Vertex buffers must be bound to these same locations; changing a number here means changing
    // the binding too.
    out +=
        "layout(location = 0) in vec3 in_Position;\n"
        "layout(location = 1) in vec3 in_Normal;\n"
        "layout(location = 2) in vec4 in_Tangent;\n"
        "layout(location = 3) in vec4 in_Color;\n"
        "layout(location = 4) in vec4 in_UV0;\n"
        "layout(location = 5) in vec4 in_UV1;\n"
        "layout(location = 6) in vec4 in_UV2;\n"
        "layout(location = 7) in vec4 in_UV3;\n";
  }
  if (!s.common.empty()) {
    out += "#line " + std::to_string(s.commonLine) + "\n";
    out += s.common;
  }
  // Needed again because the common text shifted the count. Stored blocks end in a newline, so the
  // directive starts on its own line.
  out += "#line " + std::to_string(vertex ? p.vertexLine : p.fragmentLine) + "\n";
  out += vertex ? p.vertex : p.fragment;
  return out;
}

const std::vector<ShaderSource>& BuiltinShaders() {
  // The static is initialised once even with several threads calling. If one embedded file fails
  // to parse, the exception reaches the caller and the next call starts again.
  static const std::vector<ShaderSource> all = [] {
    std::vector<ShaderSource> v;
    for (std::size_t i = 0; i < kEmbeddedShaderCount; ++i) {
      v.push_back(ParseShaderSource(kEmbeddedShaders[i].text, kEmbeddedShaders[i].name));
    }
    return v;
  }();
  return all;
}

}  // namespace engine::render
