/*
 * Plugs Ogg decoding into the asset system: the registration function installs Decode for audio
 * clip assets, and Decode turns one payload into one clip asset, rethrowing audio format errors as
 * asset format errors.
 */
#include "engine/audio/AudioAsset.h"

#include "engine/audio/OggOpus.h"

namespace engine::audio {
namespace {
std::vector<assets::AssetPtr> Decode(const std::string& path, const std::string& name,
                                     std::vector<std::uint8_t> payload, std::string_view what) {
  std::shared_ptr<AudioClip> clip;
  try {
    clip = DecodeOgg(payload, name);
  } catch (const AudioFormatError& e) {
    throw assets::AssetFormatError(std::string(what) + ": " + e.what());
  }
  return {std::make_shared<AudioClipAsset>(path, name, std::move(clip))};
}
}  // namespace

void RegisterAudioAssets() { assets::RegisterAssetDecoder(assets::AssetType::AudioClip, &Decode); }

}  // namespace engine::audio
