#pragma once
// Audio clips as sample data: 32-bit float samples in -1..1, channels
// interleaved. A clip is a plain shared object (scripts, the microphone and
// bundles hand it around); it holds no device resource.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine::audio {

class AudioClip {
 public:
  // Throws std::invalid_argument for channels <= 0, frequency <= 0 or
  // lengthSamples <= 0 (samples per channel), naming the clip.
  static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency,
                                           bool stream = false);

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  int samples() const { return samples_; }  // per channel
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  bool stream() const { return stream_; }
  float length() const { return static_cast<float>(samples_) / static_cast<float>(frequency_); }

  // Copies data.size() values starting at interleaved value offsetSamples *
  // channels; the read wraps around the end of the clip. Throws
  // std::out_of_range when offsetSamples is outside the clip.
  void GetData(std::span<float> data, int offsetSamples) const;
  // Writes data.size() values the same way (wrapping).
  void SetData(std::span<const float> data, int offsetSamples);
  // The interleaved values [begin, end) without a copy of the rest.
  std::span<const float> Values() const { return data_; }

 private:
  AudioClip(std::string name, int samples, int channels, int frequency, bool stream);
  void CheckOffset(int offsetSamples, std::size_t count, const char* op) const;

  std::string name_;
  int samples_, channels_, frequency_;
  bool stream_;
  std::vector<float> data_;
};

}  // namespace engine::audio
