// Real pixels from the OpenGL device on Mesa's software rasteriser. Checks
// are image properties (colours within a step, where pixels land), not bytes.
#include "engine/render/gl/GlDevice.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace engine::render {
namespace {

// One device serves the whole suite, so shader sources, compiled programs and counters carry over
// from test to test. Tests destroy the meshes, textures and targets they make, and measure
// counters as differences.
class GlDeviceTest : public ::testing::Test {
 protected:
  // A missing context is not a failure: the reason is kept and each test skips itself with it.
  // Other exceptions are not caught here.
  static void SetUpTestSuite() {
    try {
      device_ = GlDevice::CreateHeadless(64, 64).release();
    } catch (const GlUnavailable& e) {
      why_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, so this also holds when no context could be made.
    delete device_;
    device_ = nullptr;
  }
  // Puts the target, viewport, scissor and render state back to a known start, because the shared
  // device keeps whatever the previous test set. An empty handle selects the 64x64 screen.
  void SetUp() override {
    if (!device_) GTEST_SKIP() << "no OpenGL 4.5 context: " << why_;
    d().SetRenderTarget({});
    d().SetViewport({0, 0, 64, 64});
    d().SetScissor(std::nullopt);
    d().SetRenderState({});
  }
  // Valid only once SetUp has found a device; a skipped test doesn't get as far as its body.
  static GlDevice& d() { return *device_; }

  // A quad covering [x0, x1] x [y0, y1] in clip space, clockwise on screen.
  static MeshData ClipQuad(float x0, float y0, float x1, float y1) {
    MeshData m;
    m.positions = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    m.uvs[0] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};
    m.submeshes = {{0, 1, 2, 2, 3, 0}};
    return m;
  }
  // A program drawing its _Color, culling nothing.
  static ProgramHandle Tint() {
    // Added once, because adding a source again drops its built variants and would force a
    // recompile for each caller.
    if (!d().FindShaderSource("Test/Tint"))
      d().AddShaderSource(ParseShaderSource(
          "@shader \"Test/Tint\"\n@property _Color color 1 1 1 1\n@common\nuniform vec4 _Color;\n@pass\n@cull off\n"
          "@vertex\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n"
          "@fragment\nlayout(location = 0) out vec4 o;\nvoid main() { o = _Color; }\n",
          "tint.shader"));
    return d().Program({"Test/Tint", 0, 0, {}});
  }
  // The corners at 3 lie outside clip space, so after clipping this one triangle covers the whole
  // viewport without a diagonal seam.
  static MeshData FullScreenTriangle() {
    MeshData m;
    m.positions = {{-1, -1, 0}, {-1, 3, 0}, {3, -1, 0}};
    m.submeshes = {{0, 1, 2}};
    return m;
  }

  static GlDevice* device_;
  static std::string why_;
};
// Static members need a definition outside the class. The pointer stays null until the suite
// set-up succeeds.
GlDevice* GlDeviceTest::device_ = nullptr;
std::string GlDeviceTest::why_;

TEST_F(GlDeviceTest, ContextIsFourFiveCore) {
  EXPECT_NE(d().Caps().version.find("4.5"), std::string::npos) << d().Caps().version;
  // Smaller depth is nearer, which the depth test below relies on when it puts the near quad at z
  // -0.5.
  EXPECT_FALSE(d().Caps().reversedDepth);
}

TEST_F(GlDeviceTest, IdentityPassKeepsEveryPixelWithinOneStep) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> px(64 * 64 * 4);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  const TextureHandle src =
      d().CreateTexture({64, 64, TextureFormat::RGBA8, {FilterMode::Bilinear, WrapMode::Clamp}, "noise"}, px);
  const RenderTargetHandle dst = d().CreateRenderTarget({64, 64, TextureFormat::RGBA8, 0, false, {}, {}, "copy"});
  const MeshHandle tri = d().CreateMesh(FullScreenTriangle());
  const ProgramHandle blit = d().Program({"Hidden/Glazier/Internal-Blit", 0, 0, {}});
  ASSERT_TRUE(blit) << d().LastError();
  d().SetRenderTarget(dst);
  d().SetViewport({0, 0, 64, 64});
  // Clearing to magenta first makes a pixel the draw misses show up as a difference from the
  // noise.
  d().Clear(true, false, false, Color{1, 0, 1, 1});
  UniformSet u;
  u.Set("_MainTex", TextureBinding{src});
  // Uses the state the shader's own pass declares, so the check covers that state as well as the
  // program.
  d().SetRenderState(
      ResolvePassState(d().FindShaderSource("Hidden/Glazier/Internal-Blit")->subShaders[0].passes[0].state, u));
  d().Draw({tri, 0, 0, 0, blit, &u});
  const Image out = d().ReadPixels(dst);
  ASSERT_EQ(out.rgba.size(), px.size());
  int worst = 0;
  // Compares byte by byte with no flip, so upload, draw and read-back must agree on row order. One
  // step is allowed for rounding in the filter and the conversion.
  for (std::size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int(out.rgba[i]) - int(px[i])));
  EXPECT_LE(worst, 1);
  d().DestroyMesh(tri);
  d().DestroyRenderTarget(dst);
  d().DestroyTexture(src);
}

TEST_F(GlDeviceTest, TargetsOfEveryColourFormatClearAndReadBack) {
  struct Case {
    TextureFormat format;
    int depthBits;
    bool depthTexture;
  };
  for (const Case c : {Case{TextureFormat::RGBA8, 0, false}, Case{TextureFormat::R11G11B10F, 24, false},
                       Case{TextureFormat::RGBA16F, 16, true}, Case{TextureFormat::RGBA8, 24, true}}) {
    const RenderTargetHandle rt =
        d().CreateRenderTarget({8, 4, c.format, c.depthBits, c.depthTexture, TextureFormat::Depth24});
    d().SetRenderTarget(rt);
    d().SetViewport({0, 0, 8, 4});
    // Depth is cleared only for targets that have it.
    d().Clear(true, c.depthBits > 0, false, Color{0.25f, 0.5f, 1, 1});
    const Image img = d().ReadPixels(rt);
    // The far corner of the 8x4 target, so a clear that covered only part of it would be noticed.
    // 0.25 × 255 is 63.75, near 64, and 0.5 × 255 is 127.5, near 128.
    const auto p = img.At(7, 3);
    EXPECT_NEAR(p[0], 64, 1) << TextureFormatName(c.format);
    EXPECT_NEAR(p[1], 128, 1) << TextureFormatName(c.format);
    EXPECT_EQ(p[2], 255) << TextureFormatName(c.format);
    // A depth texture handle exists only when the target asked for one; depth bits alone don't
    // give it.
    EXPECT_EQ(bool(d().DepthTexture(rt)), c.depthTexture);
    d().DestroyRenderTarget(rt);
    EXPECT_FALSE(d().IsAlive(rt));
  }
  EXPECT_THROW(d().CreateRenderTarget({0, 4}), std::invalid_argument);
  // Three bytes can't fill 16 pixels even at one byte each, so the upload is refused.
  EXPECT_THROW(d().CreateTexture({4, 4}, std::vector<std::uint8_t>(3)), std::invalid_argument);
}

TEST_F(GlDeviceTest, DepthTestKeepsTheNearerQuad) {
  const RenderTargetHandle rt = d().CreateRenderTarget({16, 16, TextureFormat::R11G11B10F, 24});
  const ShaderSource flat = ParseShaderSource(
      "@shader \"Test/Flat\"\n@property _Color color 1 1 1 1\n@common\nuniform vec4 _Color;\n@pass\n@cull off\n"
      "@vertex\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n"
      "@fragment\nlayout(location = 0) out vec4 o;\nvoid main() { o = _Color; }\n",
      "flat.shader");
  d().AddShaderSource(flat);
  const ProgramHandle p = d().Program({"Test/Flat", 0, 0, {}});
  ASSERT_TRUE(p) << d().LastError();
  // The near quad ends at x 0, which is column 8 of 16. Column 3 is covered by both quads and
  // column 12 by the far one alone.
  MeshData nearQ = ClipQuad(-1, -1, 0, 1), farQ = ClipQuad(-1, -1, 1, 1);
  for (auto& v : nearQ.positions) v.z = -0.5f;
  for (auto& v : farQ.positions) v.z = 0.5f;
  const MeshHandle a = d().CreateMesh(nearQ), b = d().CreateMesh(farQ);
  d().SetRenderTarget(rt);
  d().SetViewport({0, 0, 16, 16});
  // Depth has to be cleared along with colour, or the first quad would be tested against undefined
  // values.
  d().Clear(true, true, false, Color::Black());
  RenderState s;
  s.cull = CullMode::Off;
  d().SetRenderState(s);
  UniformSet red, green;
  red.Set("_Color", Vector4{1, 0, 0, 1});
  green.Set("_Color", Vector4{0, 1, 0, 1});
  // The near quad goes first on purpose: without a depth test the green quad drawn after it would
  // cover the left half too.
  d().Draw({a, 0, 0, 0, p, &red});    // near, left half
  d().Draw({b, 0, 0, 0, p, &green});  // far, everywhere
  const Image img = d().ReadPixels(rt);
  EXPECT_EQ(img.At(3, 8)[0], 255);  // left: the near red quad survives
  EXPECT_EQ(img.At(3, 8)[1], 0);
  EXPECT_EQ(img.At(12, 8)[1], 255);  // right: only green
  d().DestroyMesh(a);
  d().DestroyMesh(b);
  d().DestroyRenderTarget(rt);
}

TEST_F(GlDeviceTest, BlendFactorsFromPropertiesAndScissorClip) {
  const ShaderSource role = ParseShaderSource(
      "@shader \"Test/Role\"\n@property _SrcBlend int 1\n@property _DstBlend int 0\n@property _Color color 1 1 1 1\n"
      "@common\nuniform vec4 _Color;\n@pass\n@blend [_SrcBlend] [_DstBlend]\n@zwrite off\n@ztest off\n@cull off\n"
      "@vertex\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n"
      "@fragment\nlayout(location = 0) out vec4 o;\nvoid main() { o = _Color; }\n",
      "role.shader");
  d().AddShaderSource(role);
  const ProgramHandle p = d().Program({"Test/Role", 0, 0, {}});
  ASSERT_TRUE(p) << d().LastError();
  // Refers to the source held by the device, so Test/Role must not be added again while this is in
  // use.
  const PassState& pass = d().FindShaderSource("Test/Role")->subShaders[0].passes[0].state;
  const MeshHandle full = d().CreateMesh(ClipQuad(-1, -1, 1, 1));
  struct Case {
    int src, dst;
    std::array<int, 3> want;  // over a clear of (0, 0, 1) with (1, 0, 0, 0.5)
  };
  for (const Case c :
       {Case{1, 0, {255, 0, 0}}, Case{5, 10, {128, 0, 128}}, Case{1, 1, {255, 0, 255}}, Case{0, 1, {0, 0, 255}}}) {
    // A scissor also clips clears in OpenGL. With the last case's rectangle still on, pixels
    // outside it would not be cleared.
    d().SetScissor(std::nullopt);
    d().Clear(true, true, false, Color{0, 0, 1, 1});
    d().SetScissor(RectInt{8, 8, 16, 16});
    UniformSet u;
    u.Set("_SrcBlend", c.src);
    u.Set("_DstBlend", c.dst);
    u.Set("_Color", Vector4{1, 0, 0, 0.5f});
    d().SetRenderState(ResolvePassState(pass, u));
    d().Draw({full, 0, 0, 0, p, &u});
    const Image img = d().ReadPixels({});
    // The scissor covers pixels 8 to 23 both ways, so (10, 10) is inside and (30, 30) outside. For
    // factors 5 and 10, red is 1 × 0.5 and blue is 1 × (1 - 0.5), both about 128.
    const auto in = img.At(10, 10), out = img.At(30, 30);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(in[ch], c.want[ch], 1) << c.src << "," << c.dst << " channel " << ch;
    }
    EXPECT_EQ(out[2], 255) << "outside the scissor stays the clear colour";
    EXPECT_EQ(out[0], 0);
  }
  d().DestroyMesh(full);
}

TEST_F(GlDeviceTest, ProgramCacheCompilesEachVariantOnceAndReportsErrors) {
  // The device is shared, so builds are counted from here. The +2 below holds only if no earlier
  // test has built these Diffuse variants.
  const std::uint64_t before = d().Stats().programsCompiled;
  const ProgramHandle a = d().Program({"Glazier/Diffuse", 0, 0, {"SHADER_QUALITY_MEDIUM", "LIGHTMAP_ON"}});
  const ProgramHandle b = d().Program({"Glazier/Diffuse", 0, 0, {"LIGHTMAP_ON", "SHADER_QUALITY_MEDIUM"}});
  const ProgramHandle c = d().Program({"Glazier/Diffuse", 0, 0, {"LIGHTMAP_ON"}});
  ASSERT_TRUE(a && c) << d().LastError();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // a and b are one variant with its keywords in a different order, so three requests cost two
  // builds.
  EXPECT_EQ(d().Stats().programsCompiled, before + 2);

  d().AddShaderSource(
      ParseShaderSource("@shader \"Test/Broken\"\n@pass\n@vertex\nvoid main() { gl_Position = vec4(0.0); }\n@fragment\n"
                        "void main() { undefined_call(); }\n",
                        "broken.shader"));
  EXPECT_FALSE(d().Program({"Test/Broken", 0, 0, {}}));
  EXPECT_NE(d().LastError().find("broken.shader: 'Test/Broken' sub-shader 0 pass 0 fragment stage does not compile"),
            std::string::npos)
      << d().LastError();
  // Mesa names the line of the file: the fragment body starts on line 6.
  EXPECT_NE(d().LastError().find("6"), std::string::npos) << d().LastError();
  // The failure itself is remembered: asking again returns an empty handle without another
  // compile.
  const std::uint64_t after = d().Stats().programsCompiled;
  EXPECT_FALSE(d().Program({"Test/Broken", 0, 0, {}}));
  EXPECT_EQ(d().Stats().programsCompiled, after) << "a failed variant is not rebuilt every frame";
}

TEST_F(GlDeviceTest, AlphaTexturesSampleAsWhiteWithCoverage) {
  // One byte for each pixel, bottom row first as it is read back: 0 and 255, then 128 and 64.
  const std::vector<std::uint8_t> cov = {0, 255, 128, 64};
  const TextureHandle t =
      d().CreateTexture({2, 2, TextureFormat::Alpha8, {FilterMode::Point, WrapMode::Clamp}, "atlas"}, cov);
  const RenderTargetHandle rt = d().CreateRenderTarget({2, 2});
  const MeshHandle tri = d().CreateMesh(FullScreenTriangle());
  d().SetRenderTarget(rt);
  d().SetViewport({0, 0, 2, 2});
  // Depth testing and culling are off and blending stays at its default, so the sampled coverage
  // lands unchanged in the target's alpha.
  d().SetRenderState(RenderState{{}, {false, CompareFunc::Always, false}, {}, CullMode::Off});
  UniformSet u;
  u.Set("_MainTex", TextureBinding{t});
  d().Draw({tri, 0, 0, 0, d().Program({"Hidden/Glazier/Internal-Blit", 0, 0, {}}), &u});
  const Image img = d().ReadPixels(rt);
  EXPECT_EQ(img.At(0, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
  EXPECT_EQ(img.At(1, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(img.At(0, 1)[3], 128);
  d().DestroyMesh(tri);
  d().DestroyRenderTarget(rt);
  d().DestroyTexture(t);
}

}  // namespace
}  // namespace engine::render

namespace engine::render {
namespace {

// A driver that offers less than 4.5 (Mesa told to claim 3.3) gives a clear
// error, not a crash. Run in a fresh process: the variable is read when the
// first context is made.
// A PNG read back in bands holds the same picture as one of a whole read-back.
TEST_F(GlDeviceTest, PngOfATargetReadInBandsMatchesTheWholeReadBack) {
  const ProgramHandle p = Tint();
  ASSERT_TRUE(p) << d().LastError();
  const int w = 40, h = 75;  // not a multiple of the band
  const RenderTargetHandle rt = d().CreateRenderTarget({w, h, TextureFormat::RGBA8, 0, false, {}, {}, "bands"});
  // The top strip begins at three quarters of the height, about row 56 of 75, and the left strip
  // fills columns 0 to 9. Unlike a plain fill, this shows bands that are swapped, flipped or
  // shifted.
  const MeshHandle top = d().CreateMesh(ClipQuad(-1, 0.5f, 1, 1)), left = d().CreateMesh(ClipQuad(-1, -1, -0.5f, 1));
  d().SetRenderTarget(rt);
  d().SetViewport({0, 0, w, h});
  d().Clear(true, false, false, Color::Black());
  RenderState s;
  s.cull = CullMode::Off;
  d().SetRenderState(s);
  UniformSet red, green;
  red.Set("_Color", Vector4{1, 0, 0, 1});
  green.Set("_Color", Vector4{0, 1, 0, 1});
  d().Draw({top, 0, 0, 0, p, &red});
  d().Draw({left, 0, 0, 0, p, &green});
  const auto dir = std::filesystem::temp_directory_path() / ("rt-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WritePng((dir / "whole.png").string(), d().ReadPixels(rt));
  // This overload reads the target itself, piece by piece, instead of taking a finished image.
  WritePng((dir / "bands.png").string(), d(), rt, w, h);
  const Image whole = ReadPng((dir / "whole.png").string()), bands = ReadPng((dir / "bands.png").string());
  EXPECT_EQ(bands.width, w);
  EXPECT_EQ(bands.height, h);
  EXPECT_EQ(bands.rgba, whole.rgba);
  EXPECT_EQ(bands.At(30, h - 2)[0], 255);  // red along the top, rows bottom-up
  // Row 2 lies below the red strip and column 30 lies right of the green one, so this pixel keeps
  // the black clear. A picture written upside down would be red here.
  EXPECT_EQ(bands.At(30, 2)[0], 0);
  EXPECT_EQ(bands.At(2, 2)[1], 255);  // green down the left
  EXPECT_THROW(WritePng((dir / "none.png").string(), d(), rt, 0, h), std::runtime_error);
  std::filesystem::remove_all(dir);
  d().DestroyMesh(top);
  d().DestroyMesh(left);
  d().DestroyRenderTarget(rt);
}

// Bytes malloc has handed out and not had back (the driver's included).
long HeapInUseKb() {
  // glibc serves large blocks by mmap and counts them apart from the heap in hblkhd, so both
  // fields are needed to see what the driver holds.
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// A headless screen is never swapped: the frame end must hand the commands
// over, or a software driver bins frame after frame into its own memory.
TEST_F(GlDeviceTest, FramesThatAreNeverReadBackDoNotPileUpInTheDriver) {
  const ProgramHandle p = Tint();
  ASSERT_TRUE(p) << d().LastError();
  const RenderTargetHandle rt = d().CreateRenderTarget({1024, 1024, TextureFormat::RGBA8, 0, false, {}, {}, "big"});
  const MeshHandle quad = d().CreateMesh(ClipQuad(-1, -1, 1, 1));
  RenderState s;
  s.cull = CullMode::Off;
  // Taken after the program, target and mesh exist, so only growth caused by the frames is
  // measured.
  const long before = HeapInUseKb();
  long most = before;
  for (int frame = 0; frame < 120; ++frame) {
    d().SetRenderTarget(rt);
    d().SetViewport({0, 0, 1024, 1024});
    d().Clear(true, false, false, Color::Black());
    d().SetRenderState(s);
    for (int i = 0; i < 40; ++i) {
      UniformSet u;
      u.Set("_Color", Vector4{float(i) / 40, float(frame % 7) / 7, 0, 1});
      d().Draw({quad, 0, 0, 0, p, &u});
    }
    d().EndFrame();
    // Sampled after each frame to catch the peak, since memory released later would hide a pile-up
    // from a single reading at the end.
    most = std::max(most, HeapInUseKb());
  }
  // 4,800 screen-sized quads bin to far more than this when kept.
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator keeps its own books
  EXPECT_LT(most - before, 12 * 1024) << "grew by " << (most - before) << " kB";
#endif
  // 39/40 of 255 is 248.6, which is stored as 249. It also shows that the frames were really
  // drawn.
  EXPECT_NEAR(d().ReadPixels(rt).At(5, 5)[0], 249, 1);  // the last frame's last quad: 39/40
  d().DestroyMesh(quad);
  d().DestroyRenderTarget(rt);
}

TEST(GlDeviceUnavailable, BelowFourFiveIsAClearError) {
  // The threadsafe style runs the test program again for the child, so the child has made no
  // context before the override is set. The variable doesn't reach the other tests either, as it
  // is set only in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1);
        try {
          GlDevice::CreateHeadless(8, 8);
        } catch (const GlUnavailable& e) {
          // The parent matches the child's stderr, so the message has to be printed there. Exit
          // code 3 is reached only through this handler; a context that was made after all would
          // exit with 0 and fail the test.
          std::fprintf(stderr, "unavailable: %s\n", e.what());
          std::exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "unavailable: no OpenGL 4.5 core context");
}

}  // namespace
}  // namespace engine::render
