// A 1280x720 UI frame (200 images, 20 Text components of 10 characters)
// drawn by the UI renderer on llvmpipe, against a minimal OpenGL program
// drawing the same quads (the texts' laid-out glyph quads, from the same
// glyph atlas) from one prepared vertex buffer. Both end with a one-pixel read-back
// so the frame's rasterising is inside the measurement.
#include "bench/common/BenchPair.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/gl/GlDevice.h"
#include "engine/render/ui/UiRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/text/Text.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <memory>

namespace {
using namespace engine;
using render::GlDevice;

// Renders one UI frame in two ways on a single headless GL context. Device() makes that context
// once, and both benchmarks skip themselves if it could not be made. Scene() builds the canvas and
// lays out its texts; BM_UiFrame draws it through UiRenderer, while MinimalGl copies the finished
// glyph vertices and atlas into its own buffers and textures. The scene must therefore exist
// before MinimalGl is constructed. As both sides change the state of the same context, each one
// sets its target and viewport again in every frame.
constexpr int kW = 1280, kH = 720, kImages = 200, kTexts = 20, kGlyphs = 10;

GlDevice* Device() {
  // The result of the first attempt is kept, so after a failure every later call returns null
  // without trying again.
  static std::unique_ptr<GlDevice> d = [] {
    try {
      return GlDevice::CreateHeadless(kW, kH);
    } catch (const render::GlUnavailable& e) {
      std::fprintf(stderr, "render benchmarks: %s\n", e.what());
      return std::unique_ptr<GlDevice>();
    }
  }();
  return d.get();
}

struct Rect4 {
  float x, y, w, h;
};
// Twenty images to a row: image 21 sits at (82, 70). The last one ends at x 1258, y 510, inside
// the frame.
Rect4 ImageRect(int i) { return {float(20 + (i % 20) * 62), float(20 + (i / 20) * 50), 60, 40}; }
// Four texts to a row, starting at y 560, clear of the images. The last row ends at y 708, still
// inside the 720.
Rect4 TextRect(int t) { return {float(40 + (t % 4) * 300), float(560 + (t / 4) * 30), 280, 28}; }

struct UiScene {
  World world;
  std::vector<engine::Text*> texts;
  // This dereferences the device, so Scene() may be called only after Device() has been found
  // non-null. The device's static is also complete before the scene's, so it is destroyed after
  // it.
  render::UiRenderer ui{*Device()};
  UiScene() {
    auto* cgo = world.CreateGameObject("canvas");
    cgo->AddComponent<RectTransform>();
    cgo->AddComponent<Canvas>()->FitToScreen({kW, kH});
    std::vector<std::uint8_t> px(64 * 64 * 4, 200);
    auto tex = std::make_shared<assets::Texture>("atlas", "atlas", 64, 64, px);
    auto sprite = std::make_shared<assets::Sprite>("s", "s", tex, engine::Rect{0, 0, 64, 64}, Vector2{0.5f, 0.5f});
    auto node = [&](Transform* parent, Rect4 r) {
      auto* go = world.CreateGameObject("n", parent);
      auto* rt = go->AddComponent<RectTransform>();
      // With both anchors and the pivot at (0, 0), the anchored position is the offset of the
      // rectangle's own corner from the canvas corner. The Rect4 numbers can then be used
      // unchanged here and in MinimalGl.
      rt->set_anchorMin({0, 0});
      rt->set_anchorMax({0, 0});
      rt->set_pivot({0, 0});
      rt->set_sizeDelta({r.w, r.h});
      rt->set_anchoredPosition({r.x, r.y});
      rt->Apply();
      return go;
    };
    for (int i = 0; i < kImages; ++i)
      node(cgo->transform(), ImageRect(i))->AddComponent<engine::Image>()->set_sprite(sprite);
    for (int t = 0; t < kTexts; ++t) {
      auto* text = node(cgo->transform(), TextRect(t))->AddComponent<engine::Text>();
      text->set_fontSize(16);
      std::string s = "Score " + std::to_string(1000 + t * 37);
      // "Score " and four digits already make 10 characters, and the largest number is 1703, so
      // this changes nothing for the present counts. It holds the length at kGlyphs if they
      // change.
      s.resize(kGlyphs, '!');
      text->set_text(s);
      texts.push_back(text);
    }
    // Runs the layout once, outside the timed loops. MinimalGl reads the texts' mesh vertices and
    // atlas, which depend on it.
    CanvasUpdateRegistry::PerformUpdate();
  }
};

UiScene& Scene() {
  static UiScene s;
  return s;
}

void Sync(GlDevice& d) { benchmark::DoNotOptimize(d.ReadPixels({}, render::RectInt{0, 0, 1, 1})); }

void BM_UiFrame(benchmark::State& state) {
  if (!Device()) return state.SkipWithError("no OpenGL 4.5 context");
  GlDevice& d = *Device();
  UiScene& s = Scene();
  auto frame = [&] {
    d.SetRenderTarget({});
    d.SetViewport({0, 0, kW, kH});
    d.Clear(true, false, false, Color::Black());  // the peer clears colour only too
    s.ui.DrawOverlay(kW, kH);
    Sync(d);
  };
  frame();  // uploads and the driver's first-use work stay out of the figure
  for (auto _ : state) frame();
  // The counters come from the last frame drawn; the scene does not change between frames.
  state.counters["draws"] = s.ui.LastFrame().draws;
  state.counters["vertices"] = s.ui.LastFrame().vertices;
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMillisecond);

GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

// The peer: one prepared buffer of the same quads, two draws (image atlas,
// glyph atlas), the same blending, its own 1280x720 target. Made once.
struct MinimalGl {
  GLuint prog = 0, vao = 0, vbo = 0, ebo = 0, tex[2] = {}, fbo = 0, color = 0;
  GLsizei imageIndices = 0, allIndices = 0;
  explicit MinimalGl(const std::vector<engine::Text*>& texts) {
    // Dividing by half the target size and subtracting 1 maps pixels to clip space: (0, 0) becomes
    // (-1, -1), (640, 360) the centre and (1280, 720) becomes (1, 1).
    const char* vs =
        "#version 450 core\nlayout(location=0) in vec2 p; layout(location=1) in vec2 uv; layout(location=2) in vec4 "
        "c;\n"
        "out vec2 v_uv; out vec4 v_c;\n"
        "void main() { gl_Position = vec4(p / vec2(640.0, 360.0) - 1.0, 0.0, 1.0); v_uv = uv; v_c = c; }\n";
    const char* fs =
        "#version 450 core\nuniform sampler2D t; in vec2 v_uv; in vec4 v_c; layout(location=0) out vec4 o;\n"
        "void main() { o = texture(t, v_uv) * v_c; }\n";
    prog = glCreateProgram();
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    glLinkProgram(prog);
    glDeleteShader(v);
    glDeleteShader(f);
    // One vertex takes 20 bytes: position at 0, texture coordinates in u and w at 8, colour at 16.
    // The attribute formats below repeat these offsets, so the two must change together.
    struct V {
      float x, y, u, w;
      std::uint8_t c[4];
    };
    std::vector<V> verts;
    std::vector<std::uint32_t> idx;
    // Adds four corners and six indices forming two triangles. The indices are relative to b, so
    // the second quad gets 4, 5, 6, 6, 7, 4.
    auto quad = [&](Rect4 r, float uMax) {
      const auto b = static_cast<std::uint32_t>(verts.size());
      verts.push_back({r.x, r.y, 0, 0, {255, 255, 255, 255}});
      verts.push_back({r.x, r.y + r.h, 0, uMax, {255, 255, 255, 255}});
      verts.push_back({r.x + r.w, r.y + r.h, uMax, uMax, {255, 255, 255, 255}});
      verts.push_back({r.x + r.w, r.y, uMax, 0, {255, 255, 255, 255}});
      for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u}) idx.push_back(b + i);
    };
    for (int i = 0; i < kImages; ++i) quad(ImageRect(i), 1);
    // Marks where the image indices end, here 200 * 6 = 1200. The glyph quads must be added after
    // this point, because Frame() splits its two draws here.
    imageIndices = static_cast<GLsizei>(idx.size());
    for (const engine::Text* t : texts) {
      const Matrix4x4 m = t->transform()->localToWorldMatrix();
      const auto& tv = t->mesh().vertices();
      for (std::size_t i = 0; i < tv.size(); ++i) {
        // The mesh holds four vertices per glyph quad, so every fourth one starts a new set of
        // indices. They are added before the vertex itself, while verts.size() is still the number
        // of the quad's first corner.
        if (i % 4 == 0) {
          const auto b = static_cast<std::uint32_t>(verts.size());
          for (std::uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) idx.push_back(b + k);
        }
        // The mesh positions are local to each text; the matrix brings them into the canvas
        // coordinates used by the image quads.
        const Vector3 p = m.MultiplyPoint3x4(tv[i].position);
        verts.push_back({p.x, p.y, tv[i].uv0.x, tv[i].uv0.y, {255, 255, 255, 255}});
      }
    }
    allIndices = static_cast<GLsizei>(idx.size());
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(1, &vbo);
    glCreateBuffers(1, &ebo);
    glNamedBufferData(vbo, static_cast<GLsizeiptr>(verts.size() * sizeof(V)), verts.data(), GL_STATIC_DRAW);
    glNamedBufferData(ebo, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
    glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(V));
    glVertexArrayElementBuffer(vao, ebo);
    for (GLuint a : {0u, 1u, 2u}) {
      glEnableVertexArrayAttrib(vao, a);
      // All three attributes read from binding 0, the single interleaved buffer.
      glVertexArrayAttribBinding(vao, a, 0);
    }
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
    // GL_TRUE normalises the bytes, so 255 reaches the shader as 1.0.
    glVertexArrayAttribFormat(vao, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    glCreateTextures(GL_TEXTURE_2D, 2, tex);
    std::vector<std::uint8_t> px(64 * 64 * 4, 200);
    glTextureStorage2D(tex[0], 1, GL_RGBA8, 64, 64);
    glTextureSubImage2D(tex[0], 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // The first text's atlas serves the glyphs of all texts. It is copied once, after the layout,
    // so glyphs added to it later would not show up here.
    const text::GlyphAtlas& atlas = texts.front()->atlas();
    glTextureStorage2D(tex[1], 1, GL_R8, atlas.width(), atlas.height());
    glTextureSubImage2D(tex[1], 0, 0, 0, atlas.width(), atlas.height(), GL_RED, GL_UNSIGNED_BYTE, atlas.pixels());
    // The atlas has one channel. The swizzle returns white with that channel as alpha, so a texel
    // of 128 reads as (1, 1, 1, 0.5) and the image shader works for glyphs too.
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTextureParameteriv(tex[1], GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    for (GLuint t : tex) {
      glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glCreateFramebuffers(1, &fbo);
    glCreateRenderbuffers(1, &color);
    glNamedRenderbufferStorage(color, GL_RGBA8, kW, kH);
    glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  }
  void Frame() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kW, kH);
    // Scissor and colour mask both limit glClear, so they are reset before it in case the UI
    // renderer left them set.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(prog);
    glBindVertexArray(vao);
    glBindTextureUnit(0, tex[0]);
    glDrawElements(GL_TRIANGLES, imageIndices, GL_UNSIGNED_INT, nullptr);
    glBindTextureUnit(0, tex[1]);
    // With an element buffer bound, the last argument is a byte offset: 1200 indices of 4 bytes
    // each start the glyphs at 4800.
    glDrawElements(GL_TRIANGLES, allIndices - imageIndices, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(imageIndices) * 4));
    std::uint8_t pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel);
  }
};

void BM_MinimalGlFrame(benchmark::State& state) {
  if (!Device()) return state.SkipWithError("no OpenGL 4.5 context");
  GlDevice& d = *Device();
  UiScene& s = Scene();  // the same texts, laid out once
  // Built once, on the first run that has a device, and kept for later runs.
  static MinimalGl gl(s.texts);
  // An untimed first frame, matching the one in BM_UiFrame.
  gl.Frame();
  for (auto _ : state) gl.Frame();
  d.InvalidateState();  // the device remembers its bindings; this changed them behind its back
}
BENCHMARK(BM_MinimalGlFrame)->Unit(benchmark::kMillisecond);

RT_BENCH_PAIR(ui_frame_1280x720, "BM_UiFrame", "BM_MinimalGlFrame");

}  // namespace
