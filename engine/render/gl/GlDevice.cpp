/*
 * Runs a renderer on OpenGL 4.5: textures, render targets, meshes and shader programs sit in
 * tables under handles, and Draw combines them into indexed triangle draws. A factory makes or
 * adopts a context and then calls Init, which sets up the limits, program cache, default textures
 * and screen target that the other methods rely on. The screen is an off-screen framebuffer, which
 * Present copies to the default one. The device remembers the GL state it last set and skips calls
 * that would change nothing, so foreign GL calls on the same context have to be followed by
 * InvalidateState.
 */
#include "engine/render/gl/GlDevice.h"

#include "engine/core/Log.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace engine::render {

// Held in egl_ by a device from CreateHeadless. A device from CreateOnCurrentContext leaves egl_
// empty, so its context is left to whoever made it.
struct GlDevice::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  // The display is one per process, shared by every device made on it:
  // terminating it would pull the driver from under the others. It stays.
  ~Impl() {
    if (display != EGL_NO_DISPLAY) {
      // EGL puts off destroying a context while it is current, so it is detached first. The
      // display test also covers a device that failed halfway through CreateHeadless.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    }
  }
};

// One uniform of a linked program: where it is, what it was last set to.
struct GlDevice::UniformSlot {
  int property = 0;
  GLint location = -1;
  GLenum type = 0;
  int unit = -1;                         // samplers
  std::optional<UniformValue> fallback;  // the shader's declared default
  GLuint defaultTexture = 0;
  // Uniform values belong to the GL program and survive a switch to another program, so one
  // remembered value per slot is enough for Draw to skip a repeated upload.
  UniformValue last;
  bool set = false;
};

// What Draw needs to know about a linked program. The records sit in linked_ under the program's
// GL name, the same number that ProgramEntry::native holds.
struct GlDevice::Linked {
  GLuint program = 0;
  std::vector<UniformSlot> uniforms;
  int mvp = -1, model = -1, view = -1, projection = -1;  // indices into uniforms
};

namespace {

struct FormatInfo {
  GLenum internal, format, type;
};

FormatInfo Format(TextureFormat f) {
  switch (f) {
    case TextureFormat::RGBA8:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::R11G11B10F:
      return {GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT};
    case TextureFormat::RGBA16F:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Depth16:
      return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case TextureFormat::Depth24:
      return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    // Same storage as Depth16. The difference is the compare mode that CreateTexture switches on
    // for this format.
    case TextureFormat::ShadowMap16:
      return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case TextureFormat::Alpha8:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

GLenum Blend(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::DstColor:
      return GL_DST_COLOR;
    case BlendFactor::SrcColor:
      return GL_SRC_COLOR;
    case BlendFactor::OneMinusDstColor:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::DstAlpha:
      return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturate:
      return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

GLenum Compare(CompareFunc f) {
  // The enumerator's value is the index, so the table has to keep the order in which CompareFunc
  // declares its values. Op below depends on StencilOp in the same way.
  static constexpr GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return kFuncs[static_cast<int>(f)];
}

GLenum Op(StencilOp o) {
  static constexpr GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                    GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return kOps[static_cast<int>(o)];
}

void ApplySampler(GLuint tex, const SamplerState& s, bool depth) {
  // Textures made here have a single level, so neither filter asks for mipmaps.
  const GLint filter = s.filter == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
  glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, filter);
  glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, filter);
  const GLint wrap = s.wrap == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTextureParameteri(tex, GL_TEXTURE_WRAP_S, wrap);
  glTextureParameteri(tex, GL_TEXTURE_WRAP_T, wrap);
  if (!depth && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
    // The 1.0 matters as much as the 8.0: SetSampler can turn anisotropy off on a texture that had
    // it, and 1.0 is GL's value for none.
    glTextureParameterf(tex, GL_TEXTURE_MAX_ANISOTROPY_EXT, s.anisotropic ? 8.0f : 1.0f);
  }
}

std::string ShaderLog(GLuint sh) {
  GLint n = 0;
  glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &n);
  // GL's length counts the terminating zero and is 0 when there is no log. At least one byte is
  // kept, and the loop below strips zeros and trailing newlines, so an empty log comes back as an
  // empty string.
  std::string s(static_cast<std::size_t>(std::max(n, 1)), '\0');
  glGetShaderInfoLog(sh, n, nullptr, s.data());
  while (!s.empty() && (s.back() == '\0' || s.back() == '\n')) s.pop_back();
  return s;
}

std::string ProgramLog(GLuint p) {
  GLint n = 0;
  glGetProgramiv(p, GL_INFO_LOG_LENGTH, &n);
  std::string s(static_cast<std::size_t>(std::max(n, 1)), '\0');
  glGetProgramInfoLog(p, n, nullptr, s.data());
  while (!s.empty() && (s.back() == '\0' || s.back() == '\n')) s.pop_back();
  return s;
}

// Names a variant for error messages, for example 'Lit' sub-shader 0 pass 1 [FOG SHADOWS]. The
// brackets are left out when there are no keywords.
std::string VariantName(const ProgramKey& k) {
  std::string s = "'" + k.shader + "' sub-shader " + std::to_string(k.subShader) + " pass " + std::to_string(k.pass);
  if (!k.keywords.empty()) {
    s += " [";
    for (std::size_t i = 0; i < k.keywords.size(); ++i) s += (i ? " " : "") + k.keywords[i];
    s += "]";
  }
  return s;
}

}  // namespace

GlDevice::GlDevice() = default;

// Builds the EGL side step by step in impl. Each failure throws GlUnavailable, and impl's
// destructor then undoes the steps already taken.
std::unique_ptr<GlDevice> GlDevice::CreateHeadless(int width, int height) {
  auto impl = std::make_unique<Impl>();
  // Asking with EGL_NO_DISPLAY queries the client extensions, which can be read before there is a
  // display.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    throw GlUnavailable("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless missing)");
  }
  impl->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (impl->display == EGL_NO_DISPLAY || !eglInitialize(impl->display, &major, &minor)) {
    // Puts the display back to none so that the destructor makes no EGL calls on a display that
    // was not initialised.
    impl->display = EGL_NO_DISPLAY;
    throw GlUnavailable("EGL surfaceless display did not initialise");
  }
  // Has to come before eglCreateContext: EGL starts out with OpenGL ES as the current API, and the
  // context is created for whichever API is bound.
  if (!eglBindAPI(EGL_OPENGL_API)) throw GlUnavailable("EGL cannot bind the OpenGL API");
  const EGLint attrs[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No config is given because nothing is drawn to an EGL surface; MakeScreen supplies the
  // framebuffer instead.
  impl->context = eglCreateContext(impl->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (impl->context == EGL_NO_CONTEXT) {
    throw GlUnavailable("no OpenGL 4.5 core context (EGL error " + std::to_string(eglGetError()) + ")");
  }
  if (!eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context)) {
    throw GlUnavailable("the OpenGL context cannot be made current without a surface");
  }
  std::unique_ptr<GlDevice> d(new GlDevice());
  // Handed over before Init, so that if Init throws, the device's destructor still runs with the
  // context current and egl_ is released after it.
  d->egl_ = std::move(impl);
  d->Init(width, height);
  return d;
}

// The caller must have a context current on this thread already. Init checks its version, and the
// device takes no ownership of it.
std::unique_ptr<GlDevice> GlDevice::CreateOnCurrentContext(int width, int height) {
  std::unique_ptr<GlDevice> d(new GlDevice());
  d->Init(width, height);
  return d;
}

void GlDevice::Init(int width, int height) {
  // epoxy packs the version as major times ten plus minor, so 4.5 is 45, and 43 is reported as
  // 4.3.
  if (epoxy_gl_version() < 45) {
    throw GlUnavailable("OpenGL " + std::to_string(epoxy_gl_version() / 10) + "." +
                        std::to_string(epoxy_gl_version() % 10) + " is below the 4.5 needed");
  }
  caps_.renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  caps_.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  caps_.reversedDepth = false;
  GLint maxSize = 0;
  // Read before MakeScreen runs below, because its size check compares against this limit.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  caps_.maxTextureSize = maxSize;

  // The first callback builds a program and returns false with error filled in on failure; the
  // second deletes one. Both capture this, so the device must stay at one address, which the
  // unique_ptr from the factories gives it.
  programs_ = std::make_unique<ProgramCache>(
      [this](ProgramEntry& e, std::string& error) {
        const std::string vs = StageText(*e.source, *e.pass, true, e.key.keywords);
        const std::string fs = StageText(*e.source, *e.pass, false, e.key.keywords);
        // Returns 0 on failure, after putting the source's origin, the variant, the stage and the
        // driver's log into error. GL does not use 0 as a shader name, so the callers can test for
        // it.
        auto compile = [&](GLenum type, const std::string& text) -> GLuint {
          GLuint sh = glCreateShader(type);
          const char* src = text.c_str();
          glShaderSource(sh, 1, &src, nullptr);
          glCompileShader(sh);
          GLint ok = 0;
          glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
          if (!ok) {
            error = e.source->origin + ": " + VariantName(e.key) +
                    (type == GL_VERTEX_SHADER ? " vertex" : " fragment") + " stage does not compile: " + ShaderLog(sh);
            glDeleteShader(sh);
            return 0;
          }
          return sh;
        };
        GLuint v = compile(GL_VERTEX_SHADER, vs);
        if (!v) return false;
        GLuint f = compile(GL_FRAGMENT_SHADER, fs);
        if (!f) {
          glDeleteShader(v);
          return false;
        }
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glLinkProgram(p);
        // The shaders are still attached, so this just marks them; GL frees them together with the
        // program. Doing it before the link check covers both outcomes.
        glDeleteShader(v);
        glDeleteShader(f);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
          error = e.source->origin + ": " + VariantName(e.key) + " does not link: " + ProgramLog(p);
          glDeleteProgram(p);
          return false;
        }
        auto linked = std::make_unique<Linked>();
        linked->program = p;
        GLint count = 0;
        glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
        int unit = 0;
        for (GLint i = 0; i < count; ++i) {
          char name[256];
          GLint size = 0;
          GLenum type = 0;
          glGetActiveUniform(p, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
          UniformSlot u;
          u.location = glGetUniformLocation(p, name);
          if (u.location < 0) continue;  // block members
          u.type = type;
          // Draw looks values up by this id, so the name is turned into a number once here instead
          // of at each draw.
          u.property = PropertyToId(name);
          const ShaderProperty* decl = e.source->FindProperty(name);
          if (type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_SHADOW) {
            // Units are numbered from 0 within each program in the order GL lists the samplers:
            // three samplers get units 0, 1 and 2. The number is written into the program once,
            // and Draw binds textures to match.
            u.unit = unit++;
            glProgramUniform1i(p, u.location, u.unit);
            const std::string def = decl ? decl->textureName : "white";
            // The order matches px further down: white 0, black 1, gray 2, bump 3. An undeclared
            // sampler and an unrecognised name both get white.
            u.defaultTexture = defaultTextures_[def == "black" ? 1 : def == "gray" ? 2 : def == "bump" ? 3 : 0];
          } else if (decl) {
            switch (decl->kind) {
              case ShaderPropertyKind::Float:
                // Scalar defaults are stored in the x component of the declared value. An Int
                // default is cut to a whole number, so 2.7 becomes 2.
                u.fallback = decl->value.x;
                break;
              case ShaderPropertyKind::Int:
                u.fallback = static_cast<int>(decl->value.x);
                break;
              case ShaderPropertyKind::Vector:
              case ShaderPropertyKind::Color:
                u.fallback = decl->value;
                break;
              default:
                break;
            }
          }
          const std::string n = name;
          const int idx = static_cast<int>(linked->uniforms.size());
          if (n == "rt_MVP") linked->mvp = idx;
          if (n == "rt_Model") linked->model = idx;
          if (n == "rt_View") linked->view = idx;
          if (n == "rt_Projection") linked->projection = idx;
          linked->uniforms.push_back(std::move(u));
        }
        e.native = p;
        // Recorded on success alone, under the name that e.native now holds; Draw uses at() on
        // this table and would throw if the record were absent.
        linked_[p] = std::move(linked);
        return true;
      },
      [this](ProgramEntry& e) {
        // Dropping the remembered name makes the next Draw call glUseProgram instead of counting
        // on a deleted program.
        if (boundProgram_ == e.native) boundProgram_ = 0;
        glDeleteProgram(e.native);
        linked_.erase(e.native);
      });

  // The 1x1 textures a sampler with nothing bound reads.
  const std::uint8_t px[4][4] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {128, 128, 255, 255}};
  for (int i = 0; i < 4; ++i) {
    glCreateTextures(GL_TEXTURE_2D, 1, &defaultTextures_[i]);
    glTextureStorage2D(defaultTextures_[i], 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(defaultTextures_[i], 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px[i]);
  }
  // Attributes a mesh lacks read these.
  glVertexAttrib3f(kAttrNormal, 0, 0, -1);
  glVertexAttrib4f(kAttrTangent, 1, 0, 0, -1);
  glVertexAttrib4f(kAttrColor, 1, 1, 1, 1);
  for (int a = kAttrUV0; a <= kAttrUV3; ++a) glVertexAttrib4f(static_cast<GLuint>(a), 0, 0, 0, 0);
  // Clockwise triangles count as front faces. GL's own default is the opposite, and the culling in
  // ApplyState depends on this choice.
  glFrontFace(GL_CW);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows are tightly packed. With GL's default of 4, an Alpha8 row 3 texels wide would be read as
  // 4 bytes and the following rows would shift.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  MakeScreen(width, height);
  // Forced, because a context that was already in use may hold any state; afterwards GL and state_
  // agree.
  ApplyState(state_, true);
  BindFramebuffer({});
  SetViewport({0, 0, width, height});
}

// Needs the device's context current. This body runs before the members are destroyed, so the GL
// objects go while the context in egl_ still exists.
GlDevice::~GlDevice() {
  if (frameFence_) glDeleteSync(static_cast<GLsync>(frameFence_));
  if (programs_) programs_->ReleaseAll();
  for (auto& [id, m] : meshes_) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
  }
  for (auto& [id, t] : targets_) {
    glDeleteFramebuffers(1, &t.fbo);
    if (t.depthBuffer) glDeleteRenderbuffers(1, &t.depthBuffer);
  }
  // Includes the attachments of render targets, which live in this table as well. That is why the
  // loop above deletes framebuffers and depth buffers but no textures.
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.name);
  glDeleteTextures(4, defaultTextures_);
  glDeleteFramebuffers(1, &screenFbo_);
  glDeleteRenderbuffers(1, &screenColor_);
  glDeleteRenderbuffers(1, &screenDepth_);
}

bool GlDevice::SupportsFormat(TextureFormat) const { return true; }  // every format probes complete on 4.5

void GlDevice::MakeScreen(int width, int height) {
  // Checked before anything is deleted, so a rejected size leaves the old screen in place.
  if (width < 1 || height < 1 || width > caps_.maxTextureSize || height > caps_.maxTextureSize) {
    throw std::invalid_argument("screen size " + std::to_string(width) + "x" + std::to_string(height) +
                                " out of range");
  }
  if (screenFbo_) {
    glDeleteFramebuffers(1, &screenFbo_);
    glDeleteRenderbuffers(1, &screenColor_);
    glDeleteRenderbuffers(1, &screenDepth_);
  }
  glCreateFramebuffers(1, &screenFbo_);
  glCreateRenderbuffers(1, &screenColor_);
  glNamedRenderbufferStorage(screenColor_, GL_RGBA8, width, height);
  glCreateRenderbuffers(1, &screenDepth_);
  glNamedRenderbufferStorage(screenDepth_, GL_DEPTH24_STENCIL8, width, height);
  glNamedFramebufferRenderbuffer(screenFbo_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screenColor_);
  glNamedFramebufferRenderbuffer(screenFbo_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, screenDepth_);
  if (glCheckNamedFramebufferStatus(screenFbo_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    throw std::runtime_error("the screen target is incomplete");
  }
  screenW_ = width;
  screenH_ = height;
  // Deleting a bound framebuffer makes GL fall back to framebuffer 0, so the new one has to be
  // bound. When a render target is current, its binding is left as it is.
  if (!current_) glBindFramebuffer(GL_FRAMEBUFFER, screenFbo_);
}

void GlDevice::SetScreenSize(int width, int height) {
  // An unchanged size keeps the present contents; going on would replace the buffers with new ones
  // of undefined contents.
  if (width == screenW_ && height == screenH_) return;
  MakeScreen(width, height);
}

// With empty data the texture gets storage but undefined contents, which suits render target
// attachments. The storage is immutable: size and format are fixed, and just the texels and
// sampler can change later.
TextureHandle GlDevice::CreateTexture(const TextureDesc& desc, std::span<const std::uint8_t> rgba) {
  CheckTextureData(desc, rgba, caps_);
  const FormatInfo f = Format(desc.format);
  Texture t;
  t.desc = desc;
  glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
  glTextureStorage2D(t.name, 1, f.internal, desc.width, desc.height);
  if (desc.format == TextureFormat::Alpha8) {
    // The stored byte sits in the red channel. Shaders read white with that byte as alpha, so a
    // byte of 128 samples as about (1, 1, 1, 0.5).
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTextureParameteriv(t.name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  if (desc.format == TextureFormat::ShadowMap16) {
    // Makes a sampler2DShadow lookup return the result of a comparison, 1 where the reference
    // depth is less than or equal to the stored one, instead of the depth itself.
    glTextureParameteri(t.name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTextureParameteri(t.name, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  }
  ApplySampler(t.name, desc.sampler, IsDepthFormat(desc.format));
  if (!rgba.empty()) {
    const bool alpha = desc.format == TextureFormat::Alpha8;
    glTextureSubImage2D(t.name, 0, 0, 0, desc.width, desc.height, alpha ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.data());
  }
  // Textures, render targets and meshes all draw their ids from this one counter.
  TextureHandle h{next_++};
  textures_.emplace(h.id, std::move(t));
  return h;
}

// An unknown handle is ignored, while a region or data size that does not fit throws. Data is one
// byte per texel for Alpha8 and four otherwise, so a 2x3 RGBA region takes exactly 24 bytes. Depth
// textures are refused.
void GlDevice::UpdateTexture(TextureHandle h, RectInt r, std::span<const std::uint8_t> rgba) {
  auto it = textures_.find(h.id);
  if (it == textures_.end()) return;
  const TextureDesc& d = it->second.desc;
  const std::size_t texel = d.format == TextureFormat::Alpha8 ? 1 : 4;
  if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || r.x + r.width > d.width || r.y + r.height > d.height ||
      rgba.size() != static_cast<std::size_t>(r.width) * r.height * texel || IsDepthFormat(d.format)) {
    throw std::invalid_argument("texture '" + d.name + "': update region or data does not fit");
  }
  if (r.width == 0 || r.height == 0) return;
  glTextureSubImage2D(it->second.name, 0, r.x, r.y, r.width, r.height,
                      d.format == TextureFormat::Alpha8 ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

void GlDevice::SetSampler(TextureHandle h, const SamplerState& s) {
  auto it = textures_.find(h.id);
  if (it == textures_.end() || it->second.desc.sampler == s) return;
  it->second.desc.sampler = s;
  ApplySampler(it->second.name, s, IsDepthFormat(it->second.desc.format));
}

void GlDevice::DestroyTexture(TextureHandle h) {
  auto it = textures_.find(h.id);
  // A render target's attachments have owned set to false and are ignored here; they go with their
  // target in DestroyRenderTarget.
  if (it == textures_.end() || !it->second.owned) return;
  glDeleteTextures(1, &it->second.name);
  textures_.erase(it);
}

RenderTargetHandle GlDevice::CreateRenderTarget(const RenderTargetDesc& desc) {
  if (desc.width < 1 || desc.height < 1 || desc.width > caps_.maxTextureSize || desc.height > caps_.maxTextureSize) {
    throw std::invalid_argument("render target '" + desc.name + "': size " + std::to_string(desc.width) + "x" +
                                std::to_string(desc.height) + " out of range");
  }
  if (desc.color && (IsDepthFormat(*desc.color) || *desc.color == TextureFormat::Alpha8)) {
    throw std::invalid_argument("render target '" + desc.name + "': " + std::string(TextureFormatName(*desc.color)) +
                                " is not a colour format");
  }
  Target t;
  t.desc = desc;
  glCreateFramebuffers(1, &t.fbo);
  auto attach = [&](TextureFormat f) {
    TextureDesc td{desc.width, desc.height, f, desc.sampler, desc.name};
    // Going through CreateTexture puts the attachment in textures_, so it can be sampled and given
    // a new sampler like any other texture.
    TextureHandle th = CreateTexture(td);
    textures_[th.id].owned = false;
    return th;
  };
  if (desc.color) {
    t.color = attach(*desc.color);
    glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, textures_[t.color.id].name, 0);
  } else {
    // Without a colour attachment, drawing and reading colour are switched off explicitly, as for
    // a target that holds depth alone.
    glNamedFramebufferDrawBuffer(t.fbo, GL_NONE);
    glNamedFramebufferReadBuffer(t.fbo, GL_NONE);
  }
  if (desc.depthBits > 0) {
    if (desc.depthTexture) {
      TextureFormat f = desc.depthFormat;
      // When the requested format is not a depth format, the bit count decides: 24 gives Depth24,
      // 16 or fewer gives Depth16.
      if (!IsDepthFormat(f)) f = desc.depthBits > 16 ? TextureFormat::Depth24 : TextureFormat::Depth16;
      t.depth = attach(f);
      glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, textures_[t.depth.id].name, 0);
    } else {
      glCreateRenderbuffers(1, &t.depthBuffer);
      // This branch has 24-bit depth and 8-bit stencil whatever depthBits says. The texture branch
      // above attaches depth alone, so such a target has no stencil.
      glNamedRenderbufferStorage(t.depthBuffer, GL_DEPTH24_STENCIL8, desc.width, desc.height);
      glNamedFramebufferRenderbuffer(t.fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depthBuffer);
    }
  }
  const GLenum status = glCheckNamedFramebufferStatus(t.fbo, GL_FRAMEBUFFER);
  RenderTargetHandle h{next_++};
  // Registered before the status is looked at, so that an incomplete target can be torn down by
  // DestroyRenderTarget, attachments included.
  targets_.emplace(h.id, t);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    DestroyRenderTarget(h);
    throw std::runtime_error("render target '" + desc.name + "' is incomplete (status " + std::to_string(status) + ")");
  }
  return h;
}

void GlDevice::DestroyRenderTarget(RenderTargetHandle rt) {
  auto it = targets_.find(rt.id);
  if (it == targets_.end()) return;
  // The current target is replaced by the screen first, which keeps current_ from naming a target
  // that is gone.
  if (current_ == rt) BindFramebuffer({});
  glDeleteFramebuffers(1, &it->second.fbo);
  if (it->second.depthBuffer) glDeleteRenderbuffers(1, &it->second.depthBuffer);
  // Erases the attachments directly, since DestroyTexture would refuse them. Handles from
  // ColorTexture and DepthTexture become stale here, and Draw then uses the sampler's default
  // texture.
  for (TextureHandle th : {it->second.color, it->second.depth}) {
    if (auto t = textures_.find(th.id); t != textures_.end()) {
      glDeleteTextures(1, &t->second.name);
      textures_.erase(t);
    }
  }
  targets_.erase(it);
}

TextureHandle GlDevice::ColorTexture(RenderTargetHandle rt) const {
  auto it = targets_.find(rt.id);
  return it == targets_.end() ? TextureHandle{} : it->second.color;
}

// Also empty for a target whose depth is in a renderbuffer, which cannot be sampled.
TextureHandle GlDevice::DepthTexture(RenderTargetHandle rt) const {
  auto it = targets_.find(rt.id);
  return it == targets_.end() ? TextureHandle{} : it->second.depth;
}

// Packs the streams into one vertex buffer and the sub-meshes into one index buffer, then
// describes the layout to the vertex array. CreateMesh and UpdateMesh share it, so it must also
// cope with a mesh whose set of streams has changed.
void GlDevice::Upload(Mesh& m, const MeshData& data) {
  const std::size_t n = data.positions.size();
  // A stream counts when it has one element per vertex; other lengths are treated as absent.
  // Without n > 0, an empty stream would count as present in an empty mesh.
  auto has = [&](std::size_t size) { return size == n && n > 0; };
  const bool normals = has(data.normals.size()), tangents = has(data.tangents.size()), colors = has(data.colors.size());
  bool uv[4];
  for (int i = 0; i < 4; ++i) uv[i] = has(data.uvs[static_cast<std::size_t>(i)].size());
  // Interleaved: position, normal, tangent, colour (4 bytes), uvs (4 floats each).
  std::size_t stride = 12 + (normals ? 12 : 0) + (tangents ? 16 : 0) + (colors ? 4 : 0);
  for (bool u : uv) stride += u ? 16 : 0;
  std::vector<std::uint8_t> vb(stride * n);
  std::uint8_t* p = vb.data();
  for (std::size_t i = 0; i < n; ++i) {
    auto put = [&](const void* src, std::size_t bytes) {
      std::memcpy(p, src, bytes);
      p += bytes;
    };
    put(&data.positions[i], 12);
    if (normals) put(&data.normals[i], 12);
    if (tangents) put(&data.tangents[i], 16);
    if (colors) put(data.colors[i].data(), 4);
    for (int u = 0; u < 4; ++u) {
      if (uv[u]) put(&data.uvs[static_cast<std::size_t>(u)][i], 16);
    }
  }
  std::vector<std::uint32_t> ib;
  m.submeshes.clear();
  for (const auto& s : data.submeshes) {
    // Sub-meshes lie one after the other in the index buffer: lists of 6 and 3 indices become
    // ranges starting at 0 and 6.
    m.submeshes.push_back({static_cast<std::uint32_t>(ib.size()), static_cast<std::uint32_t>(s.size())});
    for (std::uint32_t idx : s) {
      // Stops a draw from fetching vertices beyond the end of the buffer.
      if (idx >= n)
        throw std::invalid_argument("mesh index " + std::to_string(idx) + " beyond its " + std::to_string(n) +
                                    " vertices");
      ib.push_back(idx);
    }
  }
  const GLenum usage = m.dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW;
  // Re-specifying the store lets the driver hand a fresh buffer to the next frame.
  glNamedBufferData(m.vbo, static_cast<GLsizeiptr>(vb.size()), vb.empty() ? nullptr : vb.data(), usage);
  glNamedBufferData(m.ebo, static_cast<GLsizeiptr>(ib.size() * 4), ib.empty() ? nullptr : ib.data(), usage);
  GLuint offset = 0;
  // Must be called in the order in which the loop above wrote the streams, because offset grows by
  // each enabled stream. With position, colour and uv0 the offsets are 0, 12 and 16.
  auto attr = [&](int loc, bool on, GLint comps, GLenum type, GLboolean norm, GLuint bytes) {
    if (!on) {
      // Needed on update, when the stream may have been there before; the attribute then reads the
      // constant set in Init.
      glDisableVertexArrayAttrib(m.vao, static_cast<GLuint>(loc));
      return;
    }
    glEnableVertexArrayAttrib(m.vao, static_cast<GLuint>(loc));
    glVertexArrayAttribFormat(m.vao, static_cast<GLuint>(loc), comps, type, norm, offset);
    glVertexArrayAttribBinding(m.vao, static_cast<GLuint>(loc), 0);
    offset += bytes;
  };
  attr(kAttrPosition, true, 3, GL_FLOAT, GL_FALSE, 12);
  attr(kAttrNormal, normals, 3, GL_FLOAT, GL_FALSE, 12);
  attr(kAttrTangent, tangents, 4, GL_FLOAT, GL_FALSE, 16);
  // Normalised, so a byte of 255 reaches the shader as 1.0.
  attr(kAttrColor, colors, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  for (int u = 0; u < 4; ++u) attr(kAttrUV0 + u, uv[u], 4, GL_FLOAT, GL_FALSE, 16);
  // Repeated on each upload because the stride may have changed with the streams.
  glVertexArrayVertexBuffer(m.vao, 0, m.vbo, 0, static_cast<GLsizei>(stride));
}

MeshHandle GlDevice::CreateMesh(const MeshData& data, bool dynamic) {
  Mesh m;
  m.dynamic = dynamic;
  glCreateVertexArrays(1, &m.vao);
  glCreateBuffers(1, &m.vbo);
  glCreateBuffers(1, &m.ebo);
  // The index buffer binding is part of the vertex array, so this one call lasts: Upload replaces
  // the buffer's storage but keeps its name.
  glVertexArrayElementBuffer(m.vao, m.ebo);
  try {
    Upload(m, data);
  } catch (...) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
    throw;
  }
  MeshHandle h{next_++};
  meshes_.emplace(h.id, m);
  return h;
}

void GlDevice::UpdateMesh(MeshHandle h, const MeshData& data) {
  auto it = meshes_.find(h.id);
  if (it != meshes_.end()) Upload(it->second, data);
}

void GlDevice::DestroyMesh(MeshHandle h) {
  auto it = meshes_.find(h.id);
  if (it == meshes_.end()) return;
  // GL unbinds a deleted vertex array and may reuse its name. A stale boundVao_ could match a new
  // mesh and make Draw skip the bind.
  if (boundVao_ == it->second.vao) boundVao_ = 0;
  glDeleteVertexArrays(1, &it->second.vao);
  glDeleteBuffers(1, &it->second.vbo);
  glDeleteBuffers(1, &it->second.ebo);
  meshes_.erase(it);
}

void GlDevice::AddShaderSource(const ShaderSource& s) { programs_->Add(s); }

ProgramHandle GlDevice::Program(const ProgramKey& key) {
  return programs_->Get(key, stats_.programsCompiled, lastError_);
}

// Keeps current_ in step with GL and binds for both drawing and reading, so ReadPixels and Present
// use it to restore what they changed. It leaves the viewport alone and does not count a state
// change.
void GlDevice::BindFramebuffer(RenderTargetHandle rt) {
  GLuint fbo = screenFbo_;
  if (rt) {
    auto it = targets_.find(rt.id);
    if (it == targets_.end()) {
      Log::Warning("render target " + std::to_string(rt.id) + " was destroyed; drawing to the screen");
      rt = {};
    } else {
      fbo = it->second.fbo;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  current_ = rt;
}

void GlDevice::SetRenderTarget(RenderTargetHandle rt) {
  ++stats_.stateChanges;
  BindFramebuffer(rt);
}

void GlDevice::SetViewport(RectInt r) {
  ++stats_.stateChanges;
  viewport_ = r;
  glViewport(r.x, r.y, r.width, r.height);
}

void GlDevice::SetScissor(std::optional<RectInt> r) {
  ++stats_.stateChanges;
  scissor_ = r;
  if (r) {
    glEnable(GL_SCISSOR_TEST);
    // Negative sizes become 0, which lets no pixel through; glScissor would raise an error for
    // them and keep the old box.
    glScissor(r->x, r->y, std::max(r->width, 0), std::max(r->height, 0));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

// Sends GL the groups of state that differ from state_, or all of them with force, which is for
// when GL may no longer match state_.
void GlDevice::ApplyState(const RenderState& s, bool force) {
  const RenderState& o = state_;
  if (force || s.blend != o.blend) {
    if (s.blend.enabled) {
      glEnable(GL_BLEND);
      glBlendFuncSeparate(Blend(s.blend.src), Blend(s.blend.dst), Blend(s.blend.srcAlpha), Blend(s.blend.dstAlpha));
    } else {
      glDisable(GL_BLEND);
    }
  }
  if (force || s.depth.test != o.depth.test || s.depth.func != o.depth.func || s.depth.write != o.depth.write) {
    // GL writes depth only with the test on: a test that is off but writes
    // becomes the test Always. With neither, depth is left alone entirely.
    if (!s.depth.test && !s.depth.write) {
      glDisable(GL_DEPTH_TEST);
    } else {
      glEnable(GL_DEPTH_TEST);
      // The function depends on test as well as func, so a change in either one brings control
      // here.
      glDepthFunc(s.depth.test ? Compare(s.depth.func) : GL_ALWAYS);
    }
  }
  if (force || s.depth.write != o.depth.write) glDepthMask(s.depth.write ? GL_TRUE : GL_FALSE);
  if (force || s.depth.offsetFactor != o.depth.offsetFactor || s.depth.offsetUnits != o.depth.offsetUnits) {
    if (s.depth.offsetFactor != 0 || s.depth.offsetUnits != 0) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(s.depth.offsetFactor, s.depth.offsetUnits);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }
  if (force || s.stencil != o.stencil) {
    if (s.stencil.enabled) {
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(Compare(s.stencil.func), s.stencil.ref, s.stencil.readMask);
      glStencilOp(Op(s.stencil.fail), Op(s.stencil.depthFail), Op(s.stencil.pass));
      glStencilMask(s.stencil.writeMask);
    } else {
      // With the test off GL neither checks nor writes stencil, so the other settings can go
      // stale. Turning it on again is a difference in s.stencil and sends them all.
      glDisable(GL_STENCIL_TEST);
    }
  }
  if (force || s.cull != o.cull) {
    if (s.cull == CullMode::Off) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
    }
  }
  if (force || s.colorMask != o.colorMask) {
    glColorMask((s.colorMask & kMaskR) != 0, (s.colorMask & kMaskG) != 0, (s.colorMask & kMaskB) != 0,
                (s.colorMask & kMaskA) != 0);
  }
  // Comes last because o refers to state_ throughout; assigning earlier would hide the remaining
  // differences.
  state_ = s;
}

void GlDevice::SetRenderState(const RenderState& s) {
  if (s == state_) return;
  ++stats_.stateChanges;
  ApplyState(s, false);
}

// glClear obeys the colour, depth and stencil write masks, so each mask is opened for the buffer
// being cleared. A draw state with depth writes off would otherwise leave the depth buffer
// uncleared.
void GlDevice::Clear(bool color, bool depth, bool stencil, Color rgba, float depthValue, int stencilValue) {
  GLbitfield bits = 0;
  if (color) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(rgba.r, rgba.g, rgba.b, rgba.a);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (depth) {
    glDepthMask(GL_TRUE);
    glClearDepthf(depthValue);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (stencil) {
    glStencilMask(0xff);
    glClearStencil(stencilValue);
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  // Returns before the scissor is touched; no mask has been changed at this point either.
  if (!bits) return;
  // The clear covers the viewport, whatever the scissor.
  glEnable(GL_SCISSOR_TEST);
  glScissor(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
  glClear(bits);
  if (scissor_) {
    glScissor(scissor_->x, scissor_->y, scissor_->width, scissor_->height);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  const RenderState s = state_;
  // Forced, because the masks were opened behind state_'s back and a comparison would find no
  // difference.
  ApplyState(s, true);
}

// An unknown mesh or program, or an index range that does not fit, drops the draw silently; a bad
// sub-mesh number also logs a warning.
void GlDevice::Draw(const DrawCall& d) {
  auto mit = meshes_.find(d.mesh.id);
  const ProgramEntry* e = programs_->Entry(d.program);
  if (mit == meshes_.end() || !e) return;
  const Mesh& m = mit->second;
  if (d.submesh < 0 || d.submesh >= static_cast<int>(m.submeshes.size())) {
    Log::Warning("draw of sub-mesh " + std::to_string(d.submesh) + " of a mesh with " +
                 std::to_string(m.submeshes.size()) + "; skipped");
    return;
  }
  const Submesh& sm = m.submeshes[static_cast<std::size_t>(d.submesh)];
  std::uint32_t first = sm.first, count = sm.count;
  // An indexCount of 0 means the whole sub-mesh, and firstIndex is then ignored.
  if (d.indexCount) {
    // The first test keeps the subtraction from going below zero. In a sub-mesh of 36 indices,
    // firstIndex 30 with indexCount 6 passes and with 12 is refused.
    if (d.firstIndex > sm.count || d.indexCount > sm.count - d.firstIndex) return;
    first += d.firstIndex;
    count = d.indexCount;
  }
  if (count == 0) return;
  Linked& l = *linked_.at(e->native);
  if (boundProgram_ != l.program) {
    glUseProgram(l.program);
    boundProgram_ = l.program;
  }
  if (boundVao_ != m.vao) {
    glBindVertexArray(m.vao);
    boundVao_ = m.vao;
  }
  for (auto& u : l.uniforms) {
    const UniformValue* v = d.uniforms ? d.uniforms->Find(u.property) : nullptr;
    if (u.unit >= 0) {
      GLuint tex = u.defaultTexture;
      if (v) {
        if (const auto* tb = std::get_if<TextureBinding>(v)) {
          if (auto t = textures_.find(tb->texture.id); t != textures_.end()) tex = t->second.name;
        }
      }
      // Bound at each draw without a cache, because all programs number their units from 0 and the
      // previous draw may have left another texture there. An unset or destroyed texture leaves
      // the default in place.
      glBindTextureUnit(static_cast<GLuint>(u.unit), tex);
      continue;
    }
    if (!v) {
      // With neither a value from the draw nor a declared default, the uniform keeps what the
      // program holds: zero after linking, or the last upload.
      if (!u.fallback) continue;
      v = &*u.fallback;
    }
    if (u.set && u.last == *v) continue;
    // The shader's type decides the upload. Floats and ints convert into each other, vec3 and vec2
    // take the leading components of a Vector4, and a value of another kind uploads nothing.
    switch (u.type) {
      case GL_FLOAT:
        if (const float* f = std::get_if<float>(v)) glProgramUniform1f(l.program, u.location, *f);
        if (const int* i = std::get_if<int>(v)) glProgramUniform1f(l.program, u.location, static_cast<float>(*i));
        break;
      case GL_INT:
        if (const int* i = std::get_if<int>(v)) glProgramUniform1i(l.program, u.location, *i);
        if (const float* f = std::get_if<float>(v)) glProgramUniform1i(l.program, u.location, static_cast<int>(*f));
        break;
      case GL_FLOAT_VEC4:
        if (const Vector4* q = std::get_if<Vector4>(v))
          glProgramUniform4f(l.program, u.location, q->x, q->y, q->z, q->w);
        break;
      case GL_FLOAT_VEC3:
        if (const Vector4* q = std::get_if<Vector4>(v)) glProgramUniform3f(l.program, u.location, q->x, q->y, q->z);
        break;
      case GL_FLOAT_VEC2:
        if (const Vector4* q = std::get_if<Vector4>(v)) glProgramUniform2f(l.program, u.location, q->x, q->y);
        break;
      case GL_FLOAT_MAT4:
        if (const Matrix4x4* mm = std::get_if<Matrix4x4>(v)) {
          // No transpose is asked for, so GL takes m[0] as the first column.
          glProgramUniformMatrix4fv(l.program, u.location, 1, GL_FALSE, &mm->m[0][0]);
        }
        break;
      default:
        break;
    }
    u.last = *v;
    u.set = true;
  }
  ++stats_.draws;
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * 4));
}

// Waits for the fence of the frame before and then sets one for this frame, so the CPU gets at
// most one ended frame ahead of the GPU. The first call finds no fence and does not wait.
void GlDevice::EndFrame() {
  if (frameFence_) {
    GLsync previous = static_cast<GLsync>(frameFence_);
    glClientWaitSync(previous, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
    glDeleteSync(previous);
  }
  frameFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Submits the new fence and the commands before it now, so the GPU can start on them while the
  // CPU prepares the next frame.
  glFlush();
}

// Returns RGBA bytes, with values from float targets clamped to 0..1. GL's origin is the lower
// left, so the region counts from there and the first row of the image is the bottom one. The call
// waits until the GPU has finished drawing to the target.
Image GlDevice::ReadPixels(RenderTargetHandle rt, std::optional<RectInt> region) {
  int w = screenW_, h = screenH_;
  GLuint fbo = screenFbo_;
  if (rt) {
    auto it = targets_.find(rt.id);
    if (it == targets_.end()) throw std::invalid_argument("read-back of a destroyed render target");
    if (!it->second.color)
      throw std::invalid_argument("read-back of '" + it->second.desc.name + "', which has no colour");
    w = it->second.desc.width;
    h = it->second.desc.height;
    fbo = it->second.fbo;
  }
  // No region means the whole target. An empty or partly outside region throws instead of being
  // clipped.
  RectInt r = region.value_or(RectInt{0, 0, w, h});
  if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 || r.x + r.width > w || r.y + r.height > h) {
    throw std::invalid_argument("read-back region outside the target");
  }
  Image img;
  img.width = r.width;
  img.height = r.height;
  img.rgba.resize(static_cast<std::size_t>(r.width) * r.height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  BindFramebuffer(current_);
  return img;
}

// Call it after other code has used the same context. It sends the remembered state to GL again
// instead of reading GL's, so the device goes on as if nothing had happened in between.
void GlDevice::InvalidateState() {
  boundProgram_ = 0;
  boundVao_ = 0;
  glUseProgram(0);
  glBindVertexArray(0);
  glFrontFace(GL_CW);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const RenderState s = state_;
  ApplyState(s, true);
  BindFramebuffer(current_);
  glViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
  SetScissor(scissor_);
  // Uniform values set through the device may have been changed too.
  for (auto& [name, l] : linked_) {
    // Clearing set makes the next Draw upload each non-sampler value again, even one equal to
    // last.
    for (auto& u : l->uniforms) u.set = false;
  }
}

void GlDevice::Present(int drawableWidth, int drawableHeight) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor test clips blits too, so a box left from drawing would cut the picture. It is
  // switched back on below, with its rectangle untouched.
  glDisable(GL_SCISSOR_TEST);
  // Scales the picture when the drawable's size differs from the screen's, with linear filtering
  // and no regard for aspect ratio.
  glBlitFramebuffer(0, 0, screenW_, screenH_, 0, 0, drawableWidth, drawableHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  if (scissor_) glEnable(GL_SCISSOR_TEST);
  BindFramebuffer(current_);
}

}  // namespace engine::render
