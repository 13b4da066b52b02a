#pragma once
// The OpenGL 4.5 core device. Headless it makes its own context on EGL's
// surfaceless platform (Mesa's llvmpipe needs no display); with a window it
// adopts the context current on the calling thread and Present() copies the
// screen target to the window. One thread, one context.
#include "engine/render/GraphicsDevice.h"
#include "engine/render/ProgramCache.h"

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace engine::render {

// No OpenGL 4.5 core context could be made; the message says which step failed.
class GlUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GlDevice final : public GraphicsDevice {
 public:
  // A headless device with a screen of the given size; throws GlUnavailable.
  static std::unique_ptr<GlDevice> CreateHeadless(int width, int height);
  // A device on the context current now (a window's); throws GlUnavailable
  // when it is not 4.5 core.
  static std::unique_ptr<GlDevice> CreateOnCurrentContext(int width, int height);
  ~GlDevice() override;

  // Copies the screen target to the current default framebuffer (a window),
  // scaled to drawable size.
  void Present(int drawableWidth, int drawableHeight);
  // Forgets the bindings the device remembers and sets its state again: for
  // code that has called OpenGL directly on the same context.
  void InvalidateState();

  const DeviceCaps& Caps() const override { return caps_; }
  bool SupportsFormat(TextureFormat f) const override;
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

  void AddShaderSource(const ShaderSource& s) override;
  const ShaderSource* FindShaderSource(std::string_view name) const override { return programs_->Find(name); }
  ProgramHandle Program(const ProgramKey& key) override;
  const std::string& LastError() const override { return lastError_; }

  void SetRenderTarget(RenderTargetHandle rt) override;
  void SetViewport(RectInt r) override;
  void SetScissor(std::optional<RectInt> r) override;
  void SetRenderState(const RenderState& s) override;
  void Clear(bool color, bool depth, bool stencil, Color rgba = Color::Clear(), float depthValue = 1,
             int stencilValue = 0) override;
  void Draw(const DrawCall& d) override;
  Image ReadPixels(RenderTargetHandle rt, std::optional<RectInt> region = std::nullopt) override;
  // Hands the frame's commands to the driver and waits for the frame before
  // it: at most two frames in flight. A headless context is never swapped,
  // so without this a software driver bins frame after frame (tens of MB)
  // until its own limit forces a flush, and queues flushed frames faster
  // than it draws them.
  void EndFrame() override;

  struct Impl;

 private:
  GlDevice();
  void Init(int width, int height);

  struct Texture {
    std::uint32_t name = 0;
    TextureDesc desc;
    bool owned = true;  // false: a target's attachment, destroyed with it
  };
  struct Target {
    std::uint32_t fbo = 0, depthBuffer = 0;
    TextureHandle color, depth;
    RenderTargetDesc desc;
  };
  struct Submesh {
    std::uint32_t first = 0, count = 0;
  };
  struct Mesh {
    std::uint32_t vao = 0, vbo = 0, ebo = 0;
    std::vector<Submesh> submeshes;
    bool dynamic = false;
    std::size_t vboBytes = 0, eboBytes = 0;
  };
  struct UniformSlot;
  struct Linked;

  void Upload(Mesh& m, const MeshData& data);
  void MakeScreen(int width, int height);
  void ApplyState(const RenderState& s, bool force);
  void BindFramebuffer(RenderTargetHandle rt);

  std::unique_ptr<Impl> egl_;
  DeviceCaps caps_;
  int screenW_ = 0, screenH_ = 0;
  std::uint32_t screenFbo_ = 0, screenColor_ = 0, screenDepth_ = 0;
  std::uint32_t next_ = 1;
  std::unordered_map<std::uint32_t, Texture> textures_;
  std::unordered_map<std::uint32_t, Target> targets_;
  std::unordered_map<std::uint32_t, Mesh> meshes_;
  std::unordered_map<std::uint32_t, std::unique_ptr<Linked>> linked_;
  std::unique_ptr<ProgramCache> programs_;
  std::string lastError_;
  void* frameFence_ = nullptr;             // GLsync of the previous frame's end
  std::uint32_t defaultTextures_[4] = {};  // white, black, gray, bump
  RenderTargetHandle current_;
  RenderState state_;
  std::optional<RectInt> scissor_;
  RectInt viewport_;
  std::uint32_t boundProgram_ = 0, boundVao_ = 0;
};

}  // namespace engine::render
