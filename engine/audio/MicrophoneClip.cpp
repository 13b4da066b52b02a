/*
 * Mirrors a platform recording into a mono clip: the constructor sizes the clip, and Pump compares
 * the recorder's position with last_ and copies the samples in between.
 */
#include "engine/audio/MicrophoneClip.h"

#include <stdexcept>

namespace engine::audio {

MicrophoneClip::MicrophoneClip(std::string name, int seconds, int frequency, Position position, Read read)
    : position_(std::move(position)), read_(std::move(read)) {
  if (seconds <= 0 || frequency <= 0) throw std::invalid_argument("Microphone: seconds and frequency must be positive");
  if (static_cast<long long>(seconds) * frequency > 3600ll * 48000)
    throw std::invalid_argument("Microphone: a recording of " + std::to_string(seconds) + " s at " +
                                std::to_string(frequency) + " Hz is too long");
  clip_ = AudioClip::Create(std::move(name), seconds * frequency, 1, frequency);
}

void MicrophoneClip::Pump() {
  int now = position_();
  int n = clip_->samples();
  if (now < 0 || now > n) return;  // a position the buffer cannot have: ignore this frame
  if (now == last_) return;
  // With n = 48000, last_ = 47000 and now = 500 the count is 1000 + 500 = 1500, and SetData wraps
  // the tail to the clip's start.
  int count = now > last_ ? now - last_ : n - last_ + now;  // wrapped past the end
  std::vector<float> fresh = read_(last_, count);
  // A short read is padded with silence, a long one cut to count.
  fresh.resize(static_cast<std::size_t>(count), 0.0f);
  clip_->SetData(fresh, last_ == n ? 0 : last_);
  last_ = now == n ? 0 : now;
}

}  // namespace engine::audio
