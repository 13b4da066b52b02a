#pragma once
// A recording as a clip: the platform's microphone records mono samples into
// a buffer of `seconds` at `frequency` (looping or not); Pump copies what it
// recorded since the last call into the clip, so scripts read the clip as the
// recording goes on. The microphone itself (devices, start, end) belongs to
// the platform layer; this takes its position and read functions.
#include "engine/audio/AudioClip.h"

#include <functional>
#include <memory>
#include <vector>

namespace engine::audio {

class MicrophoneClip {
 public:
  // Samples written so far (wrapped when looping), and count samples of the
  // buffer from offset.
  using Position = std::function<int()>;
  using Read = std::function<std::vector<float>(int offset, int count)>;

  // Throws std::invalid_argument for seconds or frequency <= 0 (or a clip
  // above an hour at 48 kHz).
  MicrophoneClip(std::string name, int seconds, int frequency, Position position, Read read);
  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // Copies the newly recorded samples into the clip (call once per frame).
  void Pump();

 private:
  std::shared_ptr<AudioClip> clip_;
  Position position_;
  Read read_;
  int last_ = 0;
};

}  // namespace engine::audio
