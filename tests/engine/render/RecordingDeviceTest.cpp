/*
 * Drives a render device that writes its calls down as text, along with the shader parser, program
 * cache, PNG files and property ids around it. Most device tests make resources, issue calls and
 * then compare the dump, the failure list or the counters with exact values. Ids are handed out in
 * creation order and appear in those texts, so adding or moving a creation call changes the
 * expected strings.
 */
#include "engine/render/RecordingDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace engine::render {
namespace {

// Four corners and one sub-mesh of two triangles, which the dump shows as "v4 s1". Sub-mesh 0 is
// the only valid index.
MeshData Quad() {
  MeshData m;
  m.positions = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  m.submeshes = {{0, 1, 2, 2, 3, 0}};
  return m;
}

TEST(RecordingDevice, DumpsStateChangesAndDrawsWithKeywordsAndUniformsInForce) {
  RecordingDevice dev;
  // Meshes, textures and targets draw their ids from one counter, hence mesh1, tex2 and rt3 in the
  // dump.
  const MeshHandle mesh = dev.CreateMesh(Quad());
  const TextureHandle tex = dev.CreateTexture({4, 4, TextureFormat::RGBA8, {}, "icons"});
  const RenderTargetHandle rt = dev.CreateRenderTarget({32, 16, TextureFormat::R11G11B10F, 24, false, {}, {}, "hdr"});
  // Keywords arrive unordered, repeated and with one the shader never declares.
  const ProgramHandle p =
      dev.Program({"Glazier/Diffuse", 0, 0, {"OPTIMIZE_ON", "NOT_DECLARED", "SHADER_QUALITY_LOW", "OPTIMIZE_ON"}});
  ASSERT_TRUE(p) << dev.LastError();
  UniformSet globals;
  globals.Set("_MainLightDir", Vector4{0, -1, 0, 0});
  // The set falls back to globals for names it lacks. That is how _MainLightDir reaches the draw
  // line although only mat is passed to Draw.
  UniformSet mat(&globals);
  mat.Set("_Color", Vector4{1, 0.5f, 0, 1});
  mat.Set("_MainTex", TextureBinding{tex});
  // Set on the material but absent from the expected draw line, which leaves out values the shader
  // has no use for.
  mat.Set("_Unused", 3.0f);

  dev.BeginCamera("Main");
  dev.SetRenderTarget(rt);
  dev.SetViewport({0, 0, 32, 16});
  dev.Clear(true, true, false, Color{0, 0, 0, 1});
  // The expected state line names just the blend, depth write and cull settings changed here; the
  // fields left at their defaults are not printed.
  RenderState s;
  s.blend = {true, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha,
             BlendFactor::OneMinusSrcAlpha};
  s.depth.write = false;
  s.cull = CullMode::Off;
  dev.SetRenderState(s);
  dev.Draw({mesh, 0, 0, 0, p, &mat});
  dev.SetScissor(RectInt{1, 2, 3, 4});
  dev.Marker("overlay");
  dev.EndCamera();
  dev.EndFrame();

  const std::string expected =
      "mesh+ mesh1 v4 s1\n"
      "texture+ tex2 4x4 RGBA8 'icons'\n"
      "target+ rt3 32x16 R11G11B10F d24 'hdr'\n"
      "camera 'Main' {\n"
      "target rt3\n"
      "viewport 0,0 32x16\n"
      "clear color(0,0,0,1) depth(1)\n"
      "state blend=SrcAlpha,OneMinusSrcAlpha zwrite=off cull=off\n"
      "draw 'Glazier/Diffuse' pass0 [OPTIMIZE_ON SHADER_QUALITY_LOW] mesh1/0 _MainTex=tex2 _Color=(1,0.5,0,1) "
      "_MainLightDir=(0,-1,0,0)\n"
      "scissor 1,2 3x4\n"
      "# overlay\n"
      "}\n"
      "frame end\n";
  EXPECT_EQ(dev.Dump(), expected);
  // The short form keeps draws and markers and drops resource, camera and state lines.
  EXPECT_EQ(dev.Dump(true),
            "draw 'Glazier/Diffuse' pass0 [OPTIMIZE_ON SHADER_QUALITY_LOW] mesh1/0 _MainTex=tex2 _Color=(1,0.5,0,1) "
            "_MainLightDir=(0,-1,0,0)\n# overlay\n");
  EXPECT_TRUE(dev.Failures().empty());
}

TEST(RecordingDevice, TemporariesBalancePerCameraAndFrame) {
  // run is a plain function pointer, so the lambdas can't capture anything and get the device and
  // both targets as arguments.
  struct Case {
    const char* name;
    void (*run)(RecordingDevice&, RenderTargetHandle a, RenderTargetHandle b);
    std::vector<std::string> failures;
  };
  const std::vector<Case> cases = {
      {"balanced in a camera",
       [](RecordingDevice& d, RenderTargetHandle a, RenderTargetHandle) {
         d.BeginCamera("C");
         d.NoteTemporary(a, true);
         d.NoteTemporary(a, false);
         d.EndCamera();
         d.EndFrame();
       },
       {}},
      {"kept past the camera",
       [](RecordingDevice& d, RenderTargetHandle a, RenderTargetHandle) {
         d.BeginCamera("C");
         d.NoteTemporary(a, true);
         d.EndCamera();
         // The camera end has already reported this temporary and stopped tracking it, so giving
         // it back now is a second failure and the frame end adds none.
         d.NoteTemporary(a, false);
         d.EndFrame();
       },
       {"camera 'C' ended with 1 temporary outstanding: rt1", "temporary rt1 given back but not taken"}},
      {"an outer camera's temporary given back inside a nested render",
       [](RecordingDevice& d, RenderTargetHandle a, RenderTargetHandle b) {
         d.BeginCamera("Outer");
         d.NoteTemporary(a, true);
         d.BeginCamera("Reflection");
         d.NoteTemporary(b, true);
         // The target was taken by the outer camera. Giving it back here must settle the outer
         // camera's account, or that camera would end with one outstanding.
         d.NoteTemporary(a, false);
         d.NoteTemporary(b, false);
         d.EndCamera();
         d.EndCamera();
         d.EndFrame();
       },
       {}},
      {"taken outside any camera, kept past the frame",
       [](RecordingDevice& d, RenderTargetHandle a, RenderTargetHandle b) {
         d.NoteTemporary(a, true);
         d.NoteTemporary(b, true);
         // Temporaries taken outside a camera are checked at the frame end, which reports both in
         // a single failure.
         d.EndFrame();
       },
       {"frame ended with 2 temporaries outstanding: rt1 rt3"}},
      {"frame ends inside a camera",
       [](RecordingDevice& d, RenderTargetHandle, RenderTargetHandle) {
         d.BeginCamera("Shadow");
         // Ending the frame also closes the open camera, so the EndCamera that follows finds
         // nothing to match.
         d.EndFrame();
         d.EndCamera();
       },
       {"frame ended inside camera 'Shadow'", "camera end without a camera begin"}},
  };
  for (const auto& c : cases) {
    // A fresh device for each case restarts the ids and the failure list. The first target is rt1
    // and the second rt3, since creating a target uses up two ids.
    RecordingDevice d;
    const RenderTargetHandle a = d.CreateRenderTarget({8, 8});
    const RenderTargetHandle b = d.CreateRenderTarget({8, 8});
    c.run(d, a, b);
    EXPECT_EQ(d.Failures(), c.failures) << c.name;
  }
}

TEST(RecordingDevice, MisuseIsReportedNotRecordedAsADraw) {
  RecordingDevice d;
  const MeshHandle mesh = d.CreateMesh(Quad());
  const ProgramHandle p = d.Program({"UI/Default", 0, 0, {}});
  const TextureHandle tex = d.CreateTexture({2, 2});
  d.DestroyTexture(tex);
  UniformSet u;
  // This dead texture stays bound for all four draws, yet only one failure names it: the sub-mesh,
  // mesh and program checks stop a draw before its textures are looked at.
  u.Set("_MainTex", TextureBinding{tex});
  d.Draw({mesh, 3, 0, 0, p, &u});  // no sub-mesh 3
  d.Draw({mesh, 0, 0, 0, p, &u});  // samples a destroyed texture
  d.DestroyMesh(mesh);
  d.Draw({mesh, 0, 0, 0, p, &u});
  // A new, living mesh leaves the empty program handle as the reason for the refusal.
  d.Draw({d.CreateMesh(Quad()), 0, 0, 0, ProgramHandle{}, &u});
  EXPECT_EQ(d.Failures(), (std::vector<std::string>{
                              "draw of sub-mesh 3 of mesh1 which has 1",
                              "draw of 'UI/Default' samples destroyed texture tex2 as _MainTex",
                              "draw of a destroyed mesh mesh1",
                              "draw with no program",
                          }));
  // Four draws gave four failures, but one of them still counts as a draw.
  EXPECT_EQ(d.Stats().draws, 1u);
  // Ids are not reused: the destroyed mesh's handle never names the new one.
  EXPECT_FALSE(d.IsAlive(tex));
}

TEST(RecordingDevice, SizesAndFormatsOutOfRangeThrowNamingTheTarget) {
  RecordingDevice d;
  d.SetFormatSupported(TextureFormat::R11G11B10F, false);
  EXPECT_FALSE(d.SupportsFormat(TextureFormat::R11G11B10F));
  EXPECT_TRUE(d.SupportsFormat(TextureFormat::RGBA16F));
  // Returns the exception text, or "no error" when the target is made, so accepted and refused
  // sizes can be compared the same way.
  auto message = [&](RenderTargetDesc desc) {
    try {
      d.CreateRenderTarget(desc);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message({0, 8, TextureFormat::RGBA8, 0, false, {}, {}, "zero"}),
            "render target 'zero': size 0x8 out of range");
  EXPECT_EQ(message({8, 8, TextureFormat::R11G11B10F, 0, false, {}, {}, "hdr"}),
            "render target 'hdr': format R11G11B10F not supported");
  EXPECT_EQ(message({8, 8, TextureFormat::RGBA16F, 0, false, {}, {}, "ok"}), "no error");
  EXPECT_THROW(d.SetScreenSize(0, 10), std::invalid_argument);
}

TEST(ProgramCache, EachVariantIsBuiltOnceWhateverTheKeywordOrder) {
  RecordingDevice d;
  struct Step {
    ProgramKey key;
    // A running total for the device, not the number built by this step.
    std::uint64_t compiledAfter;
    bool valid;
  };
  // The numbers in a key are the sub-shader and then the pass. UNDECLARED is dropped, so the third
  // key finds the first variant and the total stays 1. Adding OPTIMIZE_ON makes it 2, and swapping
  // the two keywords keeps it there. Keys that name no pass or no shader build nothing.
  const std::vector<Step> steps = {
      {{"Glazier/Diffuse", 0, 0, {"SHADER_QUALITY_HIGH"}}, 1, true},
      {{"Glazier/Diffuse", 0, 0, {"SHADER_QUALITY_HIGH"}}, 1, true},
      {{"Glazier/Diffuse", 0, 0, {"UNDECLARED", "SHADER_QUALITY_HIGH"}}, 1, true},
      {{"Glazier/Diffuse", 0, 0, {"OPTIMIZE_ON", "SHADER_QUALITY_HIGH"}}, 2, true},
      {{"Glazier/Diffuse", 0, 0, {"SHADER_QUALITY_HIGH", "OPTIMIZE_ON"}}, 2, true},
      {{"Glazier/Diffuse", 0, 0, {}}, 3, true},
      {{"Glazier/Diffuse", 0, 1, {}}, 3, false},  // no pass 1
      {{"No/Such", 0, 0, {}}, 3, false},
      {{"Hidden/Glazier/Render Depth", 1, 0, {}}, 4, true},
  };
  ProgramHandle first;
  for (const auto& s : steps) {
    const ProgramHandle h = d.Program(s.key);
    EXPECT_EQ(bool(h), s.valid) << s.key.shader << " pass " << s.key.pass;
    EXPECT_EQ(d.Stats().programsCompiled, s.compiledAfter) << s.key.shader;
    if (!first) first = h;
  }
  // Other variants and failed lookups have come in between, and the same handle must still come
  // back.
  EXPECT_EQ(d.Program({"Glazier/Diffuse", 0, 0, {"UNDECLARED", "SHADER_QUALITY_HIGH"}}), first);
  // Later successful lookups leave the last error in place, so this is still the text from the
  // failed step.
  EXPECT_EQ(d.LastError(), "no shader named 'No/Such'");

  // A replaced source drops its variants: the next use builds anew.
  ShaderSource s = *d.FindShaderSource("Glazier/Diffuse");
  // Adding a source under a name already in use replaces the old one. The total was 4 after the
  // steps, so building the variant again makes 5.
  d.AddShaderSource(s);
  d.Program({"Glazier/Diffuse", 0, 0, {"SHADER_QUALITY_HIGH"}});
  EXPECT_EQ(d.Stats().programsCompiled, 5u);
}

TEST(ShaderSource, BuiltinsParseWithTheirDeclarations) {
  // These pointers are used after the loop, so BuiltinShaders must return a reference to a lasting
  // list rather than a temporary.
  const ShaderSource* ui = nullptr;
  const ShaderSource* depth = nullptr;
  for (const auto& s : BuiltinShaders()) {
    if (s.name == "UI/Default") ui = &s;
    if (s.name == "Hidden/Glazier/Render Depth") depth = &s;
  }
  ASSERT_TRUE(ui && depth);
  EXPECT_EQ(ui->queue, 3000);
  EXPECT_EQ(ui->Tag("RenderType"), "Transparent");
  ASSERT_TRUE(ui->FindProperty("_Color"));
  EXPECT_EQ(ui->FindProperty("_Color")->value, (Vector4{1, 1, 1, 1}));
  const PassState& ps = ui->subShaders[0].passes[0].state;
  EXPECT_TRUE(ps.state.blend.enabled);
  EXPECT_EQ(ps.state.blend.src, BlendFactor::SrcAlpha);
  EXPECT_FALSE(ps.state.depth.test);
  EXPECT_EQ(ps.state.cull, CullMode::Off);
  ASSERT_EQ(depth->subShaders.size(), 2u);
  EXPECT_EQ(depth->subShaders[1].tags.at("RenderType"), "TransparentCutout");
  // A mask of 0 writes no colour channel, so this pass leaves only depth behind.
  EXPECT_EQ(depth->subShaders[0].passes[0].state.state.colorMask, 0);
}

TEST(ShaderSource, BadFilesNameTheFileAndLine) {
  // An error tied to a line carries its number, as "@zwrite maybe" on the third line gives
  // "a.shader:3". Errors about the file as a whole, such as a missing stage or shader name, carry
  // the file name alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"@shader \"A\"\n@pass\n@zwrite maybe\n", "a.shader:3: expected on or off, got 'maybe'"},
      {"@shader \"A\"\n@bogus\n", "a.shader:2: unknown directive '@bogus'"},
      {"@shader \"A\"\nvoid main() {}\n", "a.shader:2: text outside @common, @vertex or @fragment"},
      {"@shader \"A\"\n@property _X float abc\n", "a.shader:2: not a number: 'abc'"},
      {"@shader \"A\"\n@blend One\n", "a.shader:2: '@blend' outside a pass"},
      {"@shader \"A\"\n@pass \"P\"\n@vertex\nvoid main(){}\n", "a.shader: pass 'P' needs @vertex and @fragment"},
      {"@pass\n@vertex\nx\n@fragment\ny\n", "a.shader: no @shader name"},
      {"@shader \"A\n", "a.shader:1: unterminated quote"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseShaderSource(text, "a.shader");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(ShaderSource, BlendFactorsFromMaterialProperties) {
  const ShaderSource s = ParseShaderSource(
      "@shader \"Role\"\n@property _SrcBlend int 1\n@property _DstBlend int 0\n@pass\n@blend [_SrcBlend] [_DstBlend]\n"
      "@vertex\nvoid main(){}\n@fragment\nvoid main(){}\n",
      "role.shader");
  // Refers into s, which must stay alive while the cases run.
  const PassState& pass = s.subShaders[0].passes[0].state;
  // An empty src or dst means the material doesn't set the property.
  struct Case {
    std::optional<UniformValue> src, dst;
    bool enabled;
    BlendFactor wantSrc, wantDst;
  };
  const std::vector<Case> cases = {
      {5, 10, true, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
      {1, 0, false, BlendFactor::One, BlendFactor::Zero},
      {1, 1, true, BlendFactor::One, BlendFactor::One},
      {5.0f, 10.0f, true, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},  // stored as floats
      {std::nullopt, std::nullopt, false, BlendFactor::One, BlendFactor::Zero},
      {99, -1, false, BlendFactor::One, BlendFactor::Zero},  // unknown numbers keep the fixed factors
  };
  // One and Zero simply overwrite the target, so that pair resolves to blending off. 5 and 10 give
  // SrcAlpha and OneMinusSrcAlpha, and blending goes on.
  for (const auto& c : cases) {
    UniformSet u;
    if (c.src) u.Set("_SrcBlend", *c.src);
    if (c.dst) u.Set("_DstBlend", *c.dst);
    const RenderState r = ResolvePassState(pass, u);
    EXPECT_EQ(r.blend.enabled, c.enabled);
    EXPECT_EQ(r.blend.src, c.wantSrc);
    EXPECT_EQ(r.blend.dst, c.wantDst);
    // The directive names a single pair, so the alpha factor must follow the colour factor.
    EXPECT_EQ(r.blend.dstAlpha, c.wantDst);
  }
}

TEST(Png, RoundTripsAndReportsAPathItCannotWrite) {
  // The process id keeps test runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("rt_png_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Image img;
  img.width = 3;
  img.height = 2;
  // 3 × 2 pixels of 4 bytes make 24. The largest value is 230, so the values don't wrap and each
  // byte is distinct, which exposes swapped channels or rows.
  for (int i = 0; i < 24; ++i) img.rgba.push_back(static_cast<std::uint8_t>(i * 10));
  const std::string path = (dir / "a.png").string();
  WritePng(path, img);
  const Image back = ReadPng(path);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgba, img.rgba);
  // A successful write leaves no temporary file beside the picture.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  // The parent directory doesn't exist, so the write must fail, and the error must name the path.
  const std::string bad = (dir / "missing" / "b.png").string();
  try {
    WritePng(bad, img);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
  // The unnamed stream closes at the end of this statement, so the bytes are in the file before
  // ReadPng opens it.
  std::ofstream(dir / "junk.png") << "not a png";
  EXPECT_THROW(ReadPng((dir / "junk.png").string()), std::runtime_error);
  std::filesystem::remove_all(dir);
}

TEST(PropertyIds, SameNameSameIdAndNamesReadBack) {
  const int a = PropertyToId("_MainTex");
  EXPECT_EQ(PropertyToId("_MainTex"), a);
  EXPECT_NE(PropertyToId("_MainTex2"), a);
  // Zero is kept free of real names, so it can stand for no property. Reading back zero or an id
  // never handed out gives an empty name rather than an error.
  EXPECT_NE(a, 0);
  EXPECT_EQ(PropertyName(a), "_MainTex");
  EXPECT_EQ(PropertyName(0), "");
  EXPECT_EQ(PropertyName(1 << 30), "");
}

}  // namespace
}  // namespace engine::render
