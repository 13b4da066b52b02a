#pragma once
// Animation clips stored in bundles (payload layout in docs/bundle-format.md).
#include "engine/anim/AnimationClip.h"
#include "engine/assets/Asset.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine::anim {

class AnimationClipAsset : public assets::Asset {
 public:
  AnimationClipAsset(std::string path, std::string name, std::shared_ptr<AnimationClip> clip)
      : Asset(assets::AssetType::AnimationClip, std::move(path), std::move(name)), clip_(std::move(clip)) {}
  // Null once the bundle was unloaded with its objects.
  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }

 protected:
  void ReleaseData() override { clip_.reset(); }

 private:
  std::shared_ptr<AnimationClip> clip_;
};

std::vector<std::uint8_t> EncodeAnimationClipPayload(const AnimationClip& clip);
// Throws assets::ParseError with the payload offset of the bad field.
std::shared_ptr<AnimationClip> DecodeAnimationClipPayload(std::span<const std::uint8_t> payload, std::string name);

// Lets bundles load animation clips (idempotent).
void RegisterAnimationAssets();

}  // namespace engine::anim
