#pragma once
// Render targets of the scene and the pool of temporary ones. A render
// texture makes its device target on first use and drops it when destroyed.
#include "engine/render/RenderTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class RenderTexture {
 public:
  // depthBits 0, 16 or 24; a depth-only texture has format Depth16/Depth24/ShadowMap16.
  RenderTexture(int width, int height, int depthBits, render::TextureFormat format = render::TextureFormat::RGBA8);
  ~RenderTexture();
  RenderTexture(const RenderTexture&) = delete;
  RenderTexture& operator=(const RenderTexture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depthBits_; }
  render::TextureFormat format() const { return format_; }
  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  render::FilterMode filterMode() const { return sampler_.filter; }
  void set_filterMode(render::FilterMode f) { sampler_.filter = f; }
  render::WrapMode wrapMode() const { return sampler_.wrap; }
  void set_wrapMode(render::WrapMode w) { sampler_.wrap = w; }
  bool hideAndDontSave() const { return hidden_; }
  void set_hideAndDontSave(bool h) { hidden_ = h; }
  bool destroyed() const { return destroyed_; }

  // The device target, made on first call (throws on a size below 1).
  render::RenderTargetHandle Target();
  // The texture a shader samples: the colour, or the depth of a depth-only target.
  render::TextureHandle SampleTexture();
  void Release();  // drops the device target; made again on next use
  void Destroy();  // released for good; references read as none

 private:
  friend class RenderTexturePool;
  int width_, height_, depthBits_;
  render::TextureFormat format_;
  render::SamplerState sampler_;
  std::string name_;
  bool hidden_ = false, destroyed_ = false;
  render::RenderTargetHandle target_;
  render::SamplerState appliedSampler_;
};

// Temporaries by (size, depth, format). A take resets filtering to bilinear
// and wrapping to clamp; contents are undefined. Free entries not taken for
// a few frames are destroyed at the end of a frame.
class RenderTexturePool {
 public:
  std::shared_ptr<RenderTexture> Take(int width, int height, int depthBits, render::TextureFormat format);
  void GiveBack(const std::shared_ptr<RenderTexture>& t);
  void EndFrame();
  int outstanding() const { return outstanding_; }
  std::size_t size() const { return entries_.size(); }
  static constexpr int kIdleFrames = 3;

 private:
  struct Entry {
    std::shared_ptr<RenderTexture> texture;
    bool taken = false;
    int idle = 0;
  };
  std::vector<Entry> entries_;
  int outstanding_ = 0;
};

}  // namespace engine
