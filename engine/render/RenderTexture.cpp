/*
 * Creates device render targets on demand and recycles temporary ones. Drawing and sampling both
 * go through Target, which makes the device object when it is missing and brings its sampler up to
 * date. The pool lends textures out through Take, gets them back through GiveBack, and ages the
 * free ones in EndFrame, which has to run once a frame for the idle count to mean frames.
 */
#include "engine/render/RenderTexture.h"

#include "engine/render/RenderState.h"

#include <stdexcept>

namespace engine {

RenderTexture::RenderTexture(int width, int height, int depthBits, render::TextureFormat format)
    : width_(width), height_(height), depthBits_(depthBits), format_(format) {}

RenderTexture::~RenderTexture() { Release(); }

render::RenderTargetHandle RenderTexture::Target() {
  if (destroyed_) throw std::runtime_error("render texture '" + name_ + "' was destroyed");
  auto& dev = RenderState::Current().RequireDevice();
  if (target_ && dev.IsAlive(target_)) {
    // Filter and wrap setters only change the stored sampler; the device learns of it here, the
    // next time the target is asked for.
    if (!(appliedSampler_ == sampler_)) {
      if (auto c = dev.ColorTexture(target_)) dev.SetSampler(c, sampler_);
      if (auto d = dev.DepthTexture(target_)) dev.SetSampler(d, sampler_);
      appliedSampler_ = sampler_;
    }
    return target_;
  }
  if (width_ < 1 || height_ < 1)
    throw std::invalid_argument("render texture '" + name_ + "' has size " + std::to_string(width_) + "x" +
                                std::to_string(height_));
  render::RenderTargetDesc d;
  d.width = width_;
  d.height = height_;
  d.name = name_;
  d.sampler = sampler_;
  if (render::IsDepthFormat(format_)) {
    d.color.reset();
    // A depth-only target needs some depth storage, so a request for 0 bits becomes 24.
    d.depthBits = depthBits_ ? depthBits_ : 24;
    d.depthTexture = true;
    d.depthFormat = format_;
  } else {
    d.color = format_;
    d.depthBits = depthBits_;
  }
  target_ = dev.CreateRenderTarget(d);
  appliedSampler_ = sampler_;
  return target_;
}

render::TextureHandle RenderTexture::SampleTexture() {
  auto t = Target();
  auto& dev = RenderState::Current().RequireDevice();
  return render::IsDepthFormat(format_) ? dev.DepthTexture(t) : dev.ColorTexture(t);
}

// Forgets the handle even when the device is gone or no longer knows it. The size, format and name
// stay, so Target can build a new one.
void RenderTexture::Release() {
  if (!target_) return;
  if (auto* dev = RenderState::Current().device(); dev && dev->IsAlive(target_)) dev->DestroyRenderTarget(target_);
  target_ = {};
}

void RenderTexture::Destroy() {
  Release();
  destroyed_ = true;
}

std::shared_ptr<RenderTexture> RenderTexturePool::Take(int width, int height, int depthBits,
                                                       render::TextureFormat format) {
  // The first free entry that matches in all four values wins; a 512x512 request never gets a
  // larger texture.
  Entry* pick = nullptr;
  for (auto& e : entries_)
    if (!e.taken && e.texture->width_ == width && e.texture->height_ == height && e.texture->depthBits_ == depthBits &&
        e.texture->format_ == format) {
      pick = &e;
      break;
    }
  if (!pick) {
    auto t = std::make_shared<RenderTexture>(width, height, depthBits, format);
    t->set_name("TempBuffer " + std::to_string(entries_.size()) + " " + std::to_string(width) + "x" +
                std::to_string(height));
    entries_.push_back({std::move(t)});
    // Taken only after the push, since growing the vector may move its entries.
    pick = &entries_.back();
  }
  pick->taken = true;
  pick->idle = 0;
  pick->texture->sampler_ = {};  // bilinear, clamp on every take
  ++outstanding_;
  if (auto* dev = RenderState::Current().device()) dev->NoteTemporary(pick->texture->Target(), true);
  return pick->texture;
}

// A texture the pool does not hold, or one already returned, matches no entry, so a second return
// leaves the outstanding count alone.
void RenderTexturePool::GiveBack(const std::shared_ptr<RenderTexture>& t) {
  for (auto& e : entries_)
    if (e.texture == t && e.taken) {
      e.taken = false;
      --outstanding_;
      // Reads target_ directly because Target() would create a device object just to give it back.
      if (auto* dev = RenderState::Current().device(); dev && t->target_) dev->NoteTemporary(t->target_, false);
      return;
    }
}

void RenderTexturePool::EndFrame() {
  for (std::size_t i = 0; i < entries_.size();) {
    auto& e = entries_[i];
    // Only free entries age. With kIdleFrames at 3, an entry survives three calls after its return
    // and goes on the fourth; a take in between sets the count back to 0.
    if (!e.taken && ++e.idle > kIdleFrames) {
      e.texture->Destroy();
      // The next entry slides into slot i, so i must not advance here.
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace engine
