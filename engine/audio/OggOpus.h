#pragma once
// Ogg Opus decoded into a clip (always 48 kHz, as Opus decodes). The same
// cap as Vorbis applies, checked from the stream's sample count before the
// samples are allocated.
#include "engine/audio/OggVorbis.h"

namespace engine::audio {

// Throws AudioFormatError naming `name` for data that is not Ogg Opus, is
// damaged, is too long, or whose links differ in channel count.
std::shared_ptr<AudioClip> DecodeOggOpus(std::span<const std::uint8_t> bytes, const std::string& name);

// Ogg Vorbis or Ogg Opus, told apart by the first packet.
std::shared_ptr<AudioClip> DecodeOgg(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace engine::audio
