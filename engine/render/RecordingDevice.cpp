/*
 * Turns device calls into entries of a command list, while tables of textures, targets and meshes
 * keep just enough to tell live handles from destroyed ones. A draw looks up its mesh and program,
 * then copies out the values of the uniforms that program declares, so both must have been created
 * first. Temporaries are charged to the innermost open camera, or to the frame outside cameras,
 * and checked when that scope ends. Misuse in the call sequence mostly lands in the failure list,
 * while bad sizes and formats throw. Commands become text only when dumped.
 */
#include "engine/render/RecordingDevice.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace engine::render {

namespace {

std::string Num(float v) {
  char buf[32];
  // %g keeps six significant digits and drops trailing zeros, so 1.0f prints as "1" and 0.5f as
  // "0.5". The longest results fit well inside the buffer.
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// Id 0 is the empty handle; the counter that hands out ids starts at 1.
std::string Id(const char* prefix, std::uint32_t id) { return id ? prefix + std::to_string(id) : "none"; }

std::string TargetName(RenderTargetHandle t) { return t ? "rt" + std::to_string(t.id) : "screen"; }

std::string Rect(RectInt r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

std::string Value(const UniformValue& v) {
  // One overload per kind of value; std::visit calls the one for the type held.
  struct {
    std::string operator()(float f) const { return Num(f); }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(Vector4 q) const {
      return "(" + Num(q.x) + "," + Num(q.y) + "," + Num(q.z) + "," + Num(q.w) + ")";
    }
    std::string operator()(const Matrix4x4& m) const {
      std::string s = "[";
      for (int r = 0; r < 4; ++r) {
        // A space goes before each element but the first, giving sixteen numbers row by row.
        for (int c = 0; c < 4; ++c) s += (r || c ? " " : "") + Num(m.at(r, c));
      }
      return s + "]";
    }
    std::string operator()(TextureBinding t) const { return Id("tex", t.texture.id); }
  } visit;
  return std::visit(visit, v);
}

// Both tables are indexed by the enum's integer value, so their entries must stay in the enum's
// order.
constexpr const char* kCompare[] = {"Never", "Less", "Equal", "LEqual", "Greater", "NotEqual", "GEqual", "Always"};
constexpr const char* kStencilOps[] = {"Keep",    "Zero",   "Replace",  "IncrSat",
                                       "DecrSat", "Invert", "IncrWrap", "DecrWrap"};

// Only what differs from the default state, so a dump reads as the changes.
std::string State(const RenderState& s) {
  const RenderState d;
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
  if (s.blend.enabled) {
    std::string b =
        "blend=" + std::string(BlendFactorName(s.blend.src)) + "," + std::string(BlendFactorName(s.blend.dst));
    // The alpha factors are added after a slash only if one differs from its colour counterpart.
    if (s.blend.srcAlpha != s.blend.src || s.blend.dstAlpha != s.blend.dst) {
      b += "/" + std::string(BlendFactorName(s.blend.srcAlpha)) + "," + std::string(BlendFactorName(s.blend.dstAlpha));
    }
    add(b);
  }
  // With the test off the compare function has no effect, so it is not printed.
  if (!s.depth.test) {
    add("ztest=off");
  } else if (s.depth.func != d.depth.func) {
    add(std::string("ztest=") + kCompare[static_cast<int>(s.depth.func)]);
  }
  if (!s.depth.write) add("zwrite=off");
  if (s.depth.offsetFactor != 0 || s.depth.offsetUnits != 0) {
    add("offset=" + Num(s.depth.offsetFactor) + "," + Num(s.depth.offsetUnits));
  }
  if (s.stencil.enabled) {
    add("stencil=" + std::string(kCompare[static_cast<int>(s.stencil.func)]) + "," + std::to_string(s.stencil.ref) +
        "," + kStencilOps[static_cast<int>(s.stencil.pass)] + ",r" + std::to_string(s.stencil.readMask) + ",w" +
        std::to_string(s.stencil.writeMask));
  }
  if (s.cull != d.cull) add(s.cull == CullMode::Off ? "cull=off" : "cull=front");
  if (s.colorMask != kMaskAll) {
    // Letters come in RGBA order: red and alpha give "RA", and a mask with no channels gives "0".
    std::string m;
    if (s.colorMask & kMaskR) m += 'R';
    if (s.colorMask & kMaskG) m += 'G';
    if (s.colorMask & kMaskB) m += 'B';
    if (s.colorMask & kMaskA) m += 'A';
    add("colormask=" + (m.empty() ? std::string("0") : m));
  }
  return out.empty() ? "default" : out;
}

}  // namespace

// Scans the text for the word "uniform" and takes the two words after it as type and name. An
// initialiser or array size after the name is not read. Names come back in order of first
// appearance, without duplicates.
std::vector<std::string> DeclaredUniforms(std::string_view glsl) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = glsl.find("uniform", pos)) != std::string_view::npos) {
    // Rejects a match inside a longer identifier, such as "myuniform". The cast is needed because
    // isalnum is undefined for negative char values.
    const bool startOk = pos == 0 || !(std::isalnum(static_cast<unsigned char>(glsl[pos - 1])) || glsl[pos - 1] == '_');
    // Steps over the seven letters before the checks, so a rejected match still moves the search
    // forward.
    pos += 7;
    // White space must follow, which rules out words such as "uniforms".
    if (!startOk || pos >= glsl.size() || !std::isspace(static_cast<unsigned char>(glsl[pos]))) continue;
    // uniform <type> <name>[ = ...];
    auto word = [&]() {
      while (pos < glsl.size() && std::isspace(static_cast<unsigned char>(glsl[pos]))) ++pos;
      const std::size_t b = pos;
      while (pos < glsl.size() && (std::isalnum(static_cast<unsigned char>(glsl[pos])) || glsl[pos] == '_')) ++pos;
      return std::string(glsl.substr(b, pos - b));
    };
    // The type is read mainly to move past it to the name.
    const std::string type = word();
    const std::string name = word();
    // A uniform block such as "uniform Light {" leaves the name empty, because the brace stops the
    // second word, and is skipped.
    if (!type.empty() && !name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

// The compile function accepts any entry without building anything, so a program request fails
// only on an unknown shader, sub-shader or pass. Nothing native exists, hence no release function.
RecordingDevice::RecordingDevice() : programs_([](ProgramEntry&, std::string&) { return true; }, nullptr) {
  caps_.renderer = "recording";
  caps_.version = "recording";
}

void RecordingDevice::SetScreenSize(int width, int height) {
  if (width < 1 || height < 1) throw std::invalid_argument("screen size must be at least 1x1");
  screenW_ = width;
  screenH_ = height;
}

TextureHandle RecordingDevice::CreateTexture(const TextureDesc& desc, std::span<const std::uint8_t> rgba) {
  CheckTextureData(desc, rgba, caps_);
  // Textures, targets and meshes draw ids from one counter, so a number is not shared between
  // kinds. A first target with colour and depth textures becomes rt1, tex2 and tex3.
  TextureHandle h{next_++};
  textures_[h.id] = desc;
  commands_.push_back(rec::CreateTexture{h, desc});
  return h;
}

void RecordingDevice::UpdateTexture(TextureHandle t, RectInt region, std::span<const std::uint8_t>) {
  // The failure is noted, but the command is still recorded so the dump shows where it happened.
  if (!IsAlive(t)) Fail("update of a destroyed texture " + Id("tex", t.id));
  commands_.push_back(rec::UpdateTexture{t, region});
}

void RecordingDevice::SetSampler(TextureHandle t, const SamplerState& s) {
  // Updates the stored description without recording a command; an unknown texture is ignored.
  if (auto it = textures_.find(t.id); it != textures_.end()) it->second.sampler = s;
}

void RecordingDevice::DestroyTexture(TextureHandle t) {
  // Recorded only if the texture was alive, so destroying it twice or passing an empty handle
  // leaves no trace.
  if (textures_.erase(t.id)) commands_.push_back(rec::DestroyTexture{t});
}

RenderTargetHandle RecordingDevice::CreateRenderTarget(const RenderTargetDesc& desc) {
  // Throws before an id is taken or a table touched, so a refused target changes nothing.
  if (desc.width < 1 || desc.height < 1 || desc.width > caps_.maxTextureSize || desc.height > caps_.maxTextureSize) {
    throw std::invalid_argument("render target '" + desc.name + "': size " + std::to_string(desc.width) + "x" +
                                std::to_string(desc.height) + " out of range");
  }
  if (desc.color && !SupportsFormat(*desc.color)) {
    throw std::invalid_argument("render target '" + desc.name + "': format " +
                                std::string(TextureFormatName(*desc.color)) + " not supported");
  }
  Target t;
  t.desc = desc;
  RenderTargetHandle h{next_++};
  if (desc.color) {
    // Attachments join the texture table, so they count as alive and can be sampled by draws. They
    // get no create command of their own, as the target's command covers them.
    t.color = TextureHandle{next_++};
    textures_[t.color.id] = TextureDesc{desc.width, desc.height, *desc.color, desc.sampler, desc.name};
  }
  // Without both depth bits and a request for a texture, the depth handle stays empty.
  if (desc.depthBits > 0 && desc.depthTexture) {
    t.depth = TextureHandle{next_++};
    textures_[t.depth.id] = TextureDesc{desc.width, desc.height, desc.depthFormat, desc.sampler, desc.name};
  }
  targets_[h.id] = t;
  commands_.push_back(rec::CreateTarget{h, desc});
  return h;
}

void RecordingDevice::DestroyRenderTarget(RenderTargetHandle rt) {
  auto it = targets_.find(rt.id);
  if (it == targets_.end()) return;
  // An attachment the target lacks has an empty handle, which matches no table entry, so its erase
  // does nothing.
  textures_.erase(it->second.color.id);
  textures_.erase(it->second.depth.id);
  targets_.erase(it);
  // Falls back to the screen, so the current target does not name a destroyed one.
  if (current_ == rt) current_ = {};
  commands_.push_back(rec::DestroyTarget{rt});
}

TextureHandle RecordingDevice::ColorTexture(RenderTargetHandle rt) const {
  auto it = targets_.find(rt.id);
  // The screen and destroyed targets are not in the table and give an empty handle.
  return it == targets_.end() ? TextureHandle{} : it->second.color;
}

TextureHandle RecordingDevice::DepthTexture(RenderTargetHandle rt) const {
  auto it = targets_.find(rt.id);
  return it == targets_.end() ? TextureHandle{} : it->second.depth;
}

MeshHandle RecordingDevice::CreateMesh(const MeshData& data, bool) {
  MeshHandle h{next_++};
  std::vector<int> counts;
  // Only index counts are kept, one per sub-mesh; Draw uses the length of this list to check its
  // sub-mesh number.
  for (const auto& s : data.submeshes) counts.push_back(static_cast<int>(s.size()));
  meshes_[h.id] = counts;
  commands_.push_back(rec::CreateMesh{h, static_cast<int>(data.positions.size()), static_cast<int>(counts.size())});
  return h;
}

void RecordingDevice::UpdateMesh(MeshHandle m, const MeshData& data) {
  auto it = meshes_.find(m.id);
  // Unlike a texture update, a failed mesh update records no command.
  if (it == meshes_.end()) {
    Fail("update of a destroyed mesh " + Id("mesh", m.id));
    return;
  }
  // The list is rebuilt because an edit may change the number of sub-meshes, and later draws are
  // checked against the new one.
  it->second.clear();
  for (const auto& s : data.submeshes) it->second.push_back(static_cast<int>(s.size()));
  commands_.push_back(rec::UpdateMesh{m, static_cast<int>(data.positions.size())});
}

void RecordingDevice::DestroyMesh(MeshHandle m) {
  if (meshes_.erase(m.id)) commands_.push_back(rec::DestroyMesh{m});
}

ProgramHandle RecordingDevice::Program(const ProgramKey& key) {
  const ProgramHandle h = programs_.Get(key, stats_.programsCompiled, lastError_);
  // The names are parsed once per program. Handle ids are not reused after a shader is replaced,
  // so a cached list cannot end up describing a different program.
  if (h && !programUniforms_.count(h.id)) {
    const ProgramEntry* e = programs_.Entry(h);
    // The shader's common text comes first, then the pass's two stages. Each call removes its own
    // duplicates; the loop removes those shared with the common part.
    std::vector<std::string> names = DeclaredUniforms(e->source->common);
    for (const auto& n : DeclaredUniforms(e->pass->vertex + e->pass->fragment)) {
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    programUniforms_[h.id] = std::move(names);
  }
  return h;
}

void RecordingDevice::SetRenderTarget(RenderTargetHandle rt) {
  // A destroyed target is reported, yet still becomes current and is recorded.
  if (rt && !IsAlive(rt)) Fail("target " + TargetName(rt) + " set after it was destroyed");
  current_ = rt;
  // Counts calls, not differences: setting the same target twice adds two.
  ++stats_.stateChanges;
  commands_.push_back(rec::SetTarget{rt});
}

void RecordingDevice::SetViewport(RectInt r) {
  ++stats_.stateChanges;
  commands_.push_back(rec::SetViewport{r});
}

void RecordingDevice::SetScissor(std::optional<RectInt> r) {
  ++stats_.stateChanges;
  commands_.push_back(rec::SetScissor{r});
}

void RecordingDevice::SetRenderState(const RenderState& s) {
  ++stats_.stateChanges;
  commands_.push_back(rec::SetState{s});
}

void RecordingDevice::Clear(bool color, bool depth, bool stencil, Color rgba, float depthValue, int stencilValue) {
  commands_.push_back(rec::Clear{color, depth, stencil, rgba, depthValue, stencilValue});
}

// Checks the mesh, the sub-mesh and the program in that order. The first one that fails adds a
// failure and returns, so a rejected draw is neither counted nor recorded.
void RecordingDevice::Draw(const DrawCall& d) {
  // Filled by position, so the order must follow the fields of rec::Draw; the empty and zero
  // values are set below from the program.
  rec::Draw r{d.mesh, d.submesh, d.firstIndex, d.indexCount, {}, 0, 0, {}, {}};
  auto mesh = meshes_.find(d.mesh.id);
  if (mesh == meshes_.end()) {
    Fail("draw of a destroyed mesh " + Id("mesh", d.mesh.id));
    return;
  }
  if (d.submesh < 0 || d.submesh >= static_cast<int>(mesh->second.size())) {
    Fail("draw of sub-mesh " + std::to_string(d.submesh) + " of " + Id("mesh", d.mesh.id) + " which has " +
         std::to_string(mesh->second.size()));
    return;
  }
  const ProgramEntry* e = programs_.Entry(d.program);
  // Reached with an empty handle, and also with one whose shader was replaced after the program
  // was fetched.
  if (!e) {
    Fail("draw with no program");
    return;
  }
  ++stats_.draws;
  r.shader = e->key.shader;
  r.subShader = e->key.subShader;
  r.pass = e->key.pass;
  r.keywords = e->key.keywords;
  if (d.uniforms) {
    // Walks the program's declared names rather than the values supplied, so a value the shader
    // does not declare is left out and the order follows the source.
    for (const auto& name : programUniforms_[d.program.id]) {
      if (const UniformValue* v = d.uniforms->Find(PropertyToId(name))) {
        // An empty texture binding is accepted. A destroyed one is reported, but the draw is still
        // recorded with the binding.
        if (const auto* t = std::get_if<TextureBinding>(v); t && t->texture && !IsAlive(t->texture)) {
          Fail("draw of '" + r.shader + "' samples destroyed texture " + Id("tex", t->texture.id) + " as " + name);
        }
        r.uniforms.emplace_back(name, *v);
      }
    }
  }
  commands_.push_back(std::move(r));
}

Image RecordingDevice::ReadPixels(RenderTargetHandle rt, std::optional<RectInt> region) {
  int w = screenW_, h = screenH_;
  if (rt) {
    auto it = targets_.find(rt.id);
    // The size of a destroyed target is unknown, so this throws instead of adding a failure.
    if (it == targets_.end()) throw std::invalid_argument("read-back of a destroyed target " + TargetName(rt));
    w = it->second.desc.width;
    h = it->second.desc.height;
  }
  // A region sets only the size of the result; its position is not used and it is not part of the
  // recorded command.
  if (region) {
    w = region->width;
    h = region->height;
  }
  commands_.push_back(rec::ReadPixels{rt});
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  return img;
}

void RecordingDevice::BeginCamera(std::string_view name) {
  // Cameras form a stack, so one may begin inside another.
  cameras_.push_back(Scope{std::string(name), {}});
  commands_.push_back(rec::BeginCamera{std::string(name)});
}

void RecordingDevice::CloseScope(Scope& s, const std::string& what) {
  // Reports what the scope still holds, for example "camera 'Main' ended with 2 temporaries
  // outstanding: rt4 rt7". A balanced scope adds nothing.
  if (s.temporaries.empty()) return;
  std::string list;
  for (auto t : s.temporaries) list += " " + TargetName(t);
  Fail(what + " ended with " + std::to_string(s.temporaries.size()) + " temporar" +
       (s.temporaries.size() == 1 ? "y" : "ies") + " outstanding:" + list);
  // The frame scope lives on into the next frame, which would otherwise report the same
  // temporaries again.
  s.temporaries.clear();
}

void RecordingDevice::EndCamera() {
  // An unmatched end is reported but not recorded, so the closing braces in a dump do not
  // outnumber the opening ones on its account.
  if (cameras_.empty()) {
    Fail("camera end without a camera begin");
    return;
  }
  // Must come before the pop, since it works on the scope about to be removed.
  CloseScope(cameras_.back(), "camera '" + cameras_.back().name + "'");
  cameras_.pop_back();
  commands_.push_back(rec::EndCamera{});
}

void RecordingDevice::EndFrame() {
  // Closes forgotten cameras from the innermost outwards. Each adds one failure for itself and
  // another if it still holds temporaries, and no camera end is recorded for it.
  while (!cameras_.empty()) {
    Fail("frame ended inside camera '" + cameras_.back().name + "'");
    CloseScope(cameras_.back(), "camera '" + cameras_.back().name + "'");
    cameras_.pop_back();
  }
  // Covers the temporaries taken while no camera was open.
  CloseScope(frame_, "frame");
  commands_.push_back(rec::EndFrame{});
}

void RecordingDevice::NoteTemporary(RenderTargetHandle rt, bool taken) {
  // Recorded before the checks, so a give-back that fails them still shows in the dump.
  commands_.push_back(rec::Temporary{rt, taken});
  if (taken) {
    (cameras_.empty() ? frame_ : cameras_.back()).temporaries.push_back(rt);
    return;
  }
  // A give-back may come from an outer scope's owner (taken before a nested
  // camera): look through every open scope.
  auto drop = [&](Scope& s) {
    // Removes a single match, so a target taken twice must be given back twice.
    auto it = std::find(s.temporaries.begin(), s.temporaries.end(), rt);
    if (it == s.temporaries.end()) return false;
    s.temporaries.erase(it);
    return true;
  };
  // Searches from the innermost camera outwards, then the frame. If camera A takes rt5 and camera
  // B nested in it gives rt5 back, B has no match and the entry is removed from A.
  for (auto it = cameras_.rbegin(); it != cameras_.rend(); ++it) {
    if (drop(*it)) return;
  }
  if (drop(frame_)) return;
  Fail("temporary " + TargetName(rt) + " given back but not taken");
}

void RecordingDevice::Marker(std::string_view text) { commands_.push_back(rec::Marker{std::string(text)}); }

// Formats one command through an overload per type. Resource lines use + for create, ~ for update
// and - for destroy, and a debug name is quoted only if there is one.
std::string RecordingDevice::DumpCommand(const RecordedCommand& c) {
  struct {
    std::string operator()(const rec::CreateTexture& x) const {
      return "texture+ " + Id("tex", x.texture.id) + " " + std::to_string(x.desc.width) + "x" +
             std::to_string(x.desc.height) + " " + std::string(TextureFormatName(x.desc.format)) +
             (x.desc.name.empty() ? "" : " '" + x.desc.name + "'");
    }
    std::string operator()(const rec::UpdateTexture& x) const {
      return "texture~ " + Id("tex", x.texture.id) + " " + Rect(x.region);
    }
    std::string operator()(const rec::DestroyTexture& x) const { return "texture- " + Id("tex", x.texture.id); }
    std::string operator()(const rec::CreateTarget& x) const {
      return "target+ " + TargetName(x.target) + " " + std::to_string(x.desc.width) + "x" +
             std::to_string(x.desc.height) + " " +
             (x.desc.color ? std::string(TextureFormatName(*x.desc.color)) : std::string("nocolor")) + " d" +
             std::to_string(x.desc.depthBits) + (x.desc.name.empty() ? "" : " '" + x.desc.name + "'");
    }
    std::string operator()(const rec::DestroyTarget& x) const { return "target- " + TargetName(x.target); }
    std::string operator()(const rec::CreateMesh& x) const {
      return "mesh+ " + Id("mesh", x.mesh.id) + " v" + std::to_string(x.vertices) + " s" + std::to_string(x.submeshes);
    }
    std::string operator()(const rec::UpdateMesh& x) const {
      return "mesh~ " + Id("mesh", x.mesh.id) + " v" + std::to_string(x.vertices);
    }
    std::string operator()(const rec::DestroyMesh& x) const { return "mesh- " + Id("mesh", x.mesh.id); }
    std::string operator()(const rec::SetTarget& x) const { return "target " + TargetName(x.target); }
    std::string operator()(const rec::SetViewport& x) const { return "viewport " + Rect(x.rect); }
    std::string operator()(const rec::SetScissor& x) const {
      // An empty rectangle option means scissoring is disabled and prints as "off".
      return "scissor " + (x.rect ? Rect(*x.rect) : std::string("off"));
    }
    std::string operator()(const rec::SetState& x) const { return "state " + State(x.state); }
    std::string operator()(const rec::Clear& x) const {
      std::string s = "clear";
      // Lists only the buffers being cleared; the values passed for the others are left out.
      if (x.color)
        s += " color(" + Num(x.rgba.r) + "," + Num(x.rgba.g) + "," + Num(x.rgba.b) + "," + Num(x.rgba.a) + ")";
      if (x.depth) s += " depth(" + Num(x.depthValue) + ")";
      if (x.stencil) s += " stencil(" + std::to_string(x.stencilValue) + ")";
      return s;
    }
    std::string operator()(const rec::Draw& x) const {
      std::string s = "draw '" + x.shader + "'";
      // Sub-shader 0 is the usual case and is not printed. A full line may read "draw 'Lit' pass0
      // [FOG] mesh3/0 6+12", with the last part being first index and index count.
      if (x.subShader) s += " sub" + std::to_string(x.subShader);
      s += " pass" + std::to_string(x.pass);
      s += " [";
      for (std::size_t i = 0; i < x.keywords.size(); ++i) s += (i ? " " : "") + x.keywords[i];
      s += "] " + Id("mesh", x.mesh.id) + "/" + std::to_string(x.submesh);
      // An index count of 0 means no explicit range was given, so none is shown.
      if (x.indexCount) s += " " + std::to_string(x.firstIndex) + "+" + std::to_string(x.indexCount);
      for (const auto& [n, v] : x.uniforms) {
        if (n.starts_with("rt_")) continue;  // per-draw matrices: in Commands(), not in the text
        s += " " + n + "=" + Value(v);
      }
      return s;
    }
    std::string operator()(const rec::ReadPixels& x) const { return "read " + TargetName(x.target); }
    // The brace opened here is closed by the camera end, so nested cameras read as nested blocks.
    std::string operator()(const rec::BeginCamera& x) const { return "camera '" + x.name + "' {"; }
    std::string operator()(const rec::EndCamera&) const { return "}"; }
    std::string operator()(const rec::EndFrame&) const { return "frame end"; }
    std::string operator()(const rec::Temporary& x) const {
      return std::string(x.taken ? "temp+ " : "temp- ") + TargetName(x.target);
    }
    std::string operator()(const rec::Marker& x) const { return "# " + x.text; }
  } visit;
  return std::visit(visit, c);
}

std::string RecordingDevice::Dump(bool drawsOnly) const {
  std::string out;
  for (const auto& c : commands_) {
    // Camera lines are dropped here as well, so in this form markers are what separates groups of
    // draws.
    if (drawsOnly && !std::holds_alternative<rec::Draw>(c) && !std::holds_alternative<rec::Marker>(c)) continue;
    out += DumpCommand(c);
    out += '\n';
  }
  return out;
}

}  // namespace engine::render
