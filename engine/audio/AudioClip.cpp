/*
 * Holds interleaved float samples in one fixed-size buffer and copies ranges in and out of it.
 * Create checks the dimensions before anything is allocated, so a clip has at least one sample.
 * Reads and writes share one offset check and treat the buffer as a ring.
 */
#include "engine/audio/AudioClip.h"

namespace engine::audio {

// The buffer starts zero-filled, so a new clip is silent until SetData runs. Widening to size_t
// before multiplying keeps the product out of int arithmetic.
AudioClip::AudioClip(std::string name, int samples, int channels, int frequency, bool stream)
    : name_(std::move(name)),
      samples_(samples),
      channels_(channels),
      frequency_(frequency),
      stream_(stream),
      data_(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels)) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream) {
  if (channels <= 0) throw std::invalid_argument("AudioClip '" + name + "': channels must be positive");
  if (frequency <= 0) throw std::invalid_argument("AudioClip '" + name + "': frequency must be positive");
  if (lengthSamples <= 0) throw std::invalid_argument("AudioClip '" + name + "': length must be positive");
  // 2^31 values is far beyond any clip a phone plays; refuse instead of allocating.
  if (static_cast<long long>(lengthSamples) * channels > (1ll << 31))
    throw std::invalid_argument("AudioClip '" + name + "': too many samples");
  // make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<AudioClip>(new AudioClip(std::move(name), lengthSamples, channels, frequency, stream));
}

// Limits a copy to one full clip, so it wraps at most once. An empty span still needs a valid
// offset.
void AudioClip::CheckOffset(int offsetSamples, std::size_t count, const char* op) const {
  if (offsetSamples < 0 || offsetSamples >= samples_)
    throw std::out_of_range("AudioClip '" + name_ + "'." + op + ": offset " + std::to_string(offsetSamples) +
                            " outside 0.." + std::to_string(samples_ - 1));
  if (count > data_.size())
    throw std::out_of_range("AudioClip '" + name_ + "'." + op + ": " + std::to_string(count) +
                            " values is more than the clip's " + std::to_string(data_.size()));
}

void AudioClip::GetData(std::span<float> data, int offsetSamples) const {
  CheckOffset(offsetSamples, data.size(), "GetData");
  std::size_t pos = static_cast<std::size_t>(offsetSamples) * channels_;
  for (float& v : data) {
    v = data_[pos];
    if (++pos == data_.size()) pos = 0;
  }
}

void AudioClip::SetData(std::span<const float> data, int offsetSamples) {
  CheckOffset(offsetSamples, data.size(), "SetData");
  // With 100 stereo samples, offset 99 gives pos 198; four values then land at 198, 199, 0 and 1.
  std::size_t pos = static_cast<std::size_t>(offsetSamples) * channels_;
  for (float v : data) {
    data_[pos] = v;
    if (++pos == data_.size()) pos = 0;
  }
}

}  // namespace engine::audio
