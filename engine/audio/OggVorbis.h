#pragma once
// Ogg Vorbis (as bundles carry audio) decoded into a clip. Clips longer than
// kMaxClipValues interleaved values are refused from the stream's header,
// before the samples are allocated.
#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace engine::audio {

inline constexpr long long kMaxClipValues = 1ll << 28;  // 1 GiB of floats

class AudioFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws AudioFormatError naming `name` (and the stream position where it
// stopped) for data that is not Ogg Vorbis, is damaged or is too long.
std::shared_ptr<AudioClip> DecodeOggVorbis(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace engine::audio
