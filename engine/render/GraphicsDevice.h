#pragma once
// The graphics device: everything the renderer asks of the GPU. Two
// implementations: RecordingDevice (a typed record of every call, for golden
// tests) and GlDevice (OpenGL 4.5 core on EGL's surfaceless platform).
//
// "The screen" is a device-owned RGBA8 + depth 24 target of SetScreenSize's
// size, reached through the none RenderTargetHandle. Coordinates: pixel rects
// have their origin bottom-left; texture (0, 0) is the bottom-left texel; no
// Y flip anywhere. Front faces are clockwise.
#include "engine/render/RenderTypes.h"
#include "engine/render/ShaderSource.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::render {

// A program is one (shader, sub-shader, pass, keyword set) variant. Keywords
// are the ones in force, in any order; the device sorts them and ignores
// keywords the shader does not declare.
struct ProgramKey {
  std::string shader;
  int subShader = 0;
  int pass = 0;
  std::vector<std::string> keywords;
};

struct DrawCall {
  MeshHandle mesh;
  int submesh = 0;
  // A range inside the sub-mesh's indices; count 0 draws the whole sub-mesh.
  std::uint32_t firstIndex = 0, indexCount = 0;
  ProgramHandle program;
  const UniformSource* uniforms = nullptr;
};

struct DeviceCaps {
  std::string renderer;  // e.g. "llvmpipe (...)" or "recording"
  std::string version;
  bool reversedDepth = false;
  int maxTextureSize = 16384;
};

// Refuses a texture size outside 1..maxTextureSize, or pixel data that is
// neither empty nor exactly one image of the format: the same rule on every device.
void CheckTextureData(const TextureDesc& desc, std::span<const std::uint8_t> pixels, const DeviceCaps& caps);

struct DeviceStats {
  std::uint64_t programsCompiled = 0;  // variants compiled since creation
  std::uint64_t draws = 0;
  std::uint64_t stateChanges = 0;
};

class GraphicsDevice {
 public:
  virtual ~GraphicsDevice() = default;

  virtual const DeviceCaps& Caps() const = 0;
  virtual bool SupportsFormat(TextureFormat f) const = 0;
  const DeviceStats& Stats() const { return stats_; }

  // The screen target's size (the window's drawable size with a window).
  virtual void SetScreenSize(int width, int height) = 0;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // Textures. Pixels are rows bottom-up, 4 bytes a texel (1 for Alpha8), or
  // empty (contents undefined).
  // Creation with a size below 1 or above the maximum throws.
  virtual TextureHandle CreateTexture(const TextureDesc& desc, std::span<const std::uint8_t> rgba = {}) = 0;
  virtual void UpdateTexture(TextureHandle t, RectInt region, std::span<const std::uint8_t> rgba) = 0;
  virtual void SetSampler(TextureHandle t, const SamplerState& s) = 0;
  virtual void DestroyTexture(TextureHandle t) = 0;
  virtual bool IsAlive(TextureHandle t) const = 0;

  // Render targets own their colour and depth textures (sampleable through
  // ColorTexture / DepthTexture; none when absent).
  virtual RenderTargetHandle CreateRenderTarget(const RenderTargetDesc& desc) = 0;
  virtual void DestroyRenderTarget(RenderTargetHandle rt) = 0;
  virtual TextureHandle ColorTexture(RenderTargetHandle rt) const = 0;
  virtual TextureHandle DepthTexture(RenderTargetHandle rt) const = 0;
  virtual bool IsAlive(RenderTargetHandle rt) const = 0;

  // Meshes: vertex and index buffers. Dynamic meshes are updated often (UI).
  virtual MeshHandle CreateMesh(const MeshData& data, bool dynamic = false) = 0;
  virtual void UpdateMesh(MeshHandle m, const MeshData& data) = 0;
  virtual void DestroyMesh(MeshHandle m) = 0;

  // Shader sources by name: the built-ins are there from the start; a later
  // source of the same name replaces it (and drops its compiled variants).
  virtual void AddShaderSource(const ShaderSource& s) = 0;
  virtual const ShaderSource* FindShaderSource(std::string_view name) const = 0;
  // The program of one variant, compiled on first use and cached. None when
  // the shader, sub-shader or pass does not exist or does not compile (the
  // reason is in LastError and logged once per variant).
  virtual ProgramHandle Program(const ProgramKey& key) = 0;
  virtual const std::string& LastError() const = 0;

  // State.
  virtual void SetRenderTarget(RenderTargetHandle rt) = 0;  // none = the screen
  virtual void SetViewport(RectInt r) = 0;
  virtual void SetScissor(std::optional<RectInt> r) = 0;  // nullopt = off
  virtual void SetRenderState(const RenderState& s) = 0;
  // Clears the current target inside the viewport (scissor ignored).
  virtual void Clear(bool color, bool depth, bool stencil, Color rgba = Color::Clear(), float depthValue = 1,
                     int stencilValue = 0) = 0;

  virtual void Draw(const DrawCall& d) = 0;

  // Pixels of a target's colour (none = the screen), converted to RGBA8.
  virtual Image ReadPixels(RenderTargetHandle rt, std::optional<RectInt> region = std::nullopt) = 0;

  // Markers the renderer sets around each camera and frame. The recording
  // device records them and checks at each end that temporaries balance.
  virtual void BeginCamera(std::string_view name) { (void)name; }
  virtual void EndCamera() {}
  virtual void EndFrame() {}
  // The temporary pool reports each take and give-back of a target.
  virtual void NoteTemporary(RenderTargetHandle rt, bool taken) {
    (void)rt;
    (void)taken;
  }
  // Free-form marker in the record (command list names, passes).
  virtual void Marker(std::string_view text) { (void)text; }

 protected:
  DeviceStats stats_;
};

// Writes RGBA8 pixels (rows bottom-up) as a PNG file with the top row first;
// throws naming the path on failure.
void WritePng(const std::string& path, const Image& image);
// The same for a target of the device (none = the screen) of the given size,
// read back in bands of rows so no full-size copy is held.
void WritePng(const std::string& path, GraphicsDevice& device, RenderTargetHandle rt, int width, int height);
// Reads a PNG into RGBA8 rows bottom-up; throws naming the path.
Image ReadPng(const std::string& path);

}  // namespace engine::render
