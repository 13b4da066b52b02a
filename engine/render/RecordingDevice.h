#pragma once
// The test substrate: a device that draws nothing and records every call as
// a typed command, with the keywords and uniform values in force at each
// draw, and checks that temporaries balance at each camera and frame end.
#include "engine/render/GraphicsDevice.h"
#include "engine/render/ProgramCache.h"

#include <map>
#include <set>
#include <variant>

namespace engine::render {

namespace rec {
struct CreateTexture {
  TextureHandle texture;
  TextureDesc desc;
};
struct UpdateTexture {
  TextureHandle texture;
  RectInt region;
};
struct DestroyTexture {
  TextureHandle texture;
};
struct CreateTarget {
  RenderTargetHandle target;
  RenderTargetDesc desc;
};
struct DestroyTarget {
  RenderTargetHandle target;
};
struct CreateMesh {
  MeshHandle mesh;
  int vertices;
  int submeshes;
};
struct UpdateMesh {
  MeshHandle mesh;
  int vertices;
};
struct DestroyMesh {
  MeshHandle mesh;
};
struct SetTarget {
  RenderTargetHandle target;
};
struct SetViewport {
  RectInt rect;
};
struct SetScissor {
  std::optional<RectInt> rect;
};
struct SetState {
  RenderState state;
};
struct Clear {
  bool color, depth, stencil;
  Color rgba;
  float depthValue;
  int stencilValue;
};
struct Draw {
  MeshHandle mesh;
  int submesh;
  std::uint32_t firstIndex, indexCount;
  std::string shader;
  int subShader, pass;
  std::vector<std::string> keywords;
  // The uniforms the pass reads, by name, as found in the draw's source
  // (missing ones are absent).
  std::vector<std::pair<std::string, UniformValue>> uniforms;
};
struct ReadPixels {
  RenderTargetHandle target;
};
struct BeginCamera {
  std::string name;
};
struct EndCamera {};
struct EndFrame {};
struct Temporary {
  RenderTargetHandle target;
  bool taken;
};
struct Marker {
  std::string text;
};
}  // namespace rec

using RecordedCommand =
    std::variant<rec::CreateTexture, rec::UpdateTexture, rec::DestroyTexture, rec::CreateTarget, rec::DestroyTarget,
                 rec::CreateMesh, rec::UpdateMesh, rec::DestroyMesh, rec::SetTarget, rec::SetViewport, rec::SetScissor,
                 rec::SetState, rec::Clear, rec::Draw, rec::ReadPixels, rec::BeginCamera, rec::EndCamera, rec::EndFrame,
                 rec::Temporary, rec::Marker>;

class RecordingDevice final : public GraphicsDevice {
 public:
  RecordingDevice();

  // What a test may set: the answers the renderer branches on.
  void SetReversedDepth(bool r) { caps_.reversedDepth = r; }
  void SetFormatSupported(TextureFormat f, bool s) { unsupported_[static_cast<int>(f)] = !s; }

  const std::vector<RecordedCommand>& Commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  // One line per command. With draws only, just the draws and markers.
  std::string Dump(bool drawsOnly = false) const;
  static std::string DumpCommand(const RecordedCommand& c);
  // Imbalances and misuse found so far (a temporary outstanding at the end of
  // its camera or frame, a give-back of something not taken, a draw of a
  // destroyed mesh, an unmatched camera end).
  const std::vector<std::string>& Failures() const { return failures_; }

  const DeviceCaps& Caps() const override { return caps_; }
  bool SupportsFormat(TextureFormat f) const override { return !unsupported_[static_cast<int>(f)]; }
  void SetScreenSize(int width, int height) override;
  int ScreenWidth() const override { return screenW_; }
  int ScreenHeight() const override { return screenH_; }

  TextureHandle CreateTexture(const TextureDesc& desc, std::span<const std::uint8_t> rgba = {}) override;
  void UpdateTexture(TextureHandle t, RectInt region, std::span<const std::uint8_t> rgba) override;
  void SetSampler(TextureHandle t, const SamplerState& s) override;
  void DestroyTexture(TextureHandle t) override;
  bool IsAlive(TextureHandle t) const override { return textures_.count(t.id) != 0; }

  RenderTargetHandle CreateRenderTarget(const RenderTargetDesc& desc) override;
  void DestroyRenderTarget(RenderTargetHandle rt) override;
  TextureHandle ColorTexture(RenderTargetHandle rt) const override;
  TextureHandle DepthTexture(RenderTargetHandle rt) const override;
  bool IsAlive(RenderTargetHandle rt) const override { return targets_.count(rt.id) != 0; }

  MeshHandle CreateMesh(const MeshData& data, bool dynamic = false) override;
  void UpdateMesh(MeshHandle m, const MeshData& data) override;
  void DestroyMesh(MeshHandle m) override;

  void AddShaderSource(const ShaderSource& s) override { programs_.Add(s); }
  const ShaderSource* FindShaderSource(std::string_view name) const override { return programs_.Find(name); }
  ProgramHandle Program(const ProgramKey& key) override;
  const std::string& LastError() const override { return lastError_; }

  void SetRenderTarget(RenderTargetHandle rt) override;
  void SetViewport(RectInt r) override;
  void SetScissor(std::optional<RectInt> r) override;
  void SetRenderState(const RenderState& s) override;
  void Clear(bool color, bool depth, bool stencil, Color rgba = Color::Clear(), float depthValue = 1,
             int stencilValue = 0) override;
  void Draw(const DrawCall& d) override;
  // The recording device has no pixels: a transparent black image of the
  // target's size.
  Image ReadPixels(RenderTargetHandle rt, std::optional<RectInt> region = std::nullopt) override;

  void BeginCamera(std::string_view name) override;
  void EndCamera() override;
  void EndFrame() override;
  void NoteTemporary(RenderTargetHandle rt, bool taken) override;
  void Marker(std::string_view text) override;

 private:
  struct Target {
    RenderTargetDesc desc;
    TextureHandle color, depth;
  };
  struct Scope {
    std::string name;
    std::vector<RenderTargetHandle> temporaries;
  };
  void Fail(std::string why) { failures_.push_back(std::move(why)); }
  void CloseScope(Scope& s, const std::string& what);

  DeviceCaps caps_;
  bool unsupported_[8] = {};
  int screenW_ = 64, screenH_ = 64;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, TextureDesc> textures_;
  std::map<std::uint32_t, Target> targets_;
  std::map<std::uint32_t, std::vector<int>> meshes_;  // index count per sub-mesh
  RenderTargetHandle current_;
  ProgramCache programs_;
  std::map<std::uint32_t, std::vector<std::string>> programUniforms_;
  std::string lastError_;
  std::vector<RecordedCommand> commands_;
  std::vector<std::string> failures_;
  Scope frame_{"frame", {}};
  std::vector<Scope> cameras_;
};

// The uniform names a GLSL text declares ("uniform <type> <name>;").
std::vector<std::string> DeclaredUniforms(std::string_view glsl);

}  // namespace engine::render
