#pragma once
// Audio clips stored in bundles: the payload is an Ogg Vorbis or Ogg Opus
// file as it is, decoded on the asset worker when the asset loads.
#include "engine/assets/Asset.h"
#include "engine/audio/AudioClip.h"

namespace engine::audio {

class AudioClipAsset : public assets::Asset {
 public:
  AudioClipAsset(std::string path, std::string name, std::shared_ptr<AudioClip> clip)
      : Asset(assets::AssetType::AudioClip, std::move(path), std::move(name)), clip_(std::move(clip)) {}
  // Null once the bundle was unloaded with its objects.
  const std::shared_ptr<AudioClip>& clip() const { return clip_; }

 protected:
  void ReleaseData() override { clip_.reset(); }

 private:
  std::shared_ptr<AudioClip> clip_;
};

// Lets bundles load audio clips (idempotent).
void RegisterAudioAssets();

}  // namespace engine::audio
