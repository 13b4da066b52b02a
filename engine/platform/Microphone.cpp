/*
 * Plays a WAV file as if it were being recorded. The file is read once into mono samples, and no
 * recording buffer is ever filled: Start and End note times, Written turns elapsed time into a
 * sample count, and the position and data are computed from that count on request. Start must come
 * first for there to be any data, and what was recorded stays readable after End.
 */
#include "engine/platform/Microphone.h"

#include "engine/core/Config.h"
#include "engine/core/World.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace engine::platform {
namespace {
std::uint32_t U32(const std::string& b, std::size_t at) {
  // Bytes go through uint8_t because char may be signed, and a byte such as 0xFF would otherwise
  // spread its sign over the higher bits. The caller must make sure that four bytes are there.
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::mutex g_mutex;
std::shared_ptr<Microphone> g_microphone;
}  // namespace

std::vector<float> ReadWavMono(const std::filesystem::path& file, int& rate) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Always throws, so the code after a failed check can rely on what was checked.
  auto fail = [&](std::size_t at, const std::string& why) {
    throw std::runtime_error(file.string() + ": " + why + " at byte " + std::to_string(at));
  };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) fail(0, "not a RIFF WAVE file");
  int format = 0, channels = 0, bits = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id = b.substr(at, 4);
    std::uint64_t size = U32(b, at + 4);
    std::size_t body = at + 8;
    // This check covers the reads inside the chunk that follow. The size is held in 64 bits, so
    // adding a large one to body does not wrap round.
    if (body + size > b.size()) fail(at, "chunk \"" + id + "\" runs past the end");
    if (id == "fmt ") {
      if (size < 16) fail(at, "fmt chunk too short");
      format = U16(b, body);
      channels = U16(b, body + 2);
      rate = static_cast<int>(U32(b, body + 4));
      bits = U16(b, body + 14);
      if (!((format == 1 && bits == 16) || (format == 3 && bits == 32))) fail(body, "only 16-bit PCM and 32-bit float");
      if (channels < 1 || rate < 1) fail(body, "no channels or no sample rate");
    } else if (id == "data") {
      if (!channels) fail(at, "data before the fmt chunk");
      std::size_t frame = static_cast<std::size_t>(channels) * (bits / 8);
      // An incomplete last frame is ignored: 10 bytes of 16-bit stereo, 4 bytes a frame, give 2
      // frames.
      std::size_t frames = size / frame;
      std::vector<float> out(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
          std::size_t p = body + f * frame + c * (bits / 8);
          if (format == 1) {
            // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
            sum += static_cast<std::int16_t>(U16(b, p)) / 32768.0f;
          } else {
            std::uint32_t u = U32(b, p);
            float v;
            std::memcpy(&v, &u, 4);
            sum += v;
          }
        }
        out[f] = sum / channels;
      }
      return out;
    }
    // Chunks start on even offsets, so an odd size is followed by a padding byte: a 5-byte body at
    // 20 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  fail(at, "no data chunk");
  return {};
}

FileMicrophone::FileMicrophone(const std::filesystem::path& file, std::function<double()> now)
    : name_("File: " + file.filename().string()), samples_(ReadWavMono(file, rate_)), now_(std::move(now)) {}

void FileMicrophone::Check(const std::string& device) const {
  if (!device.empty() && device != name_)
    throw std::invalid_argument("Microphone: no device \"" + device + "\" (there is \"" + name_ + "\")");
}

void FileMicrophone::Start(const std::string& device, bool loop, int seconds, int frequency) {
  Check(device);
  // The product is taken in 64 bits, and the limit of 268435456 samples lets length_ hold it as an
  // int below.
  if (seconds <= 0 || frequency <= 0 || static_cast<long long>(seconds) * frequency > (1 << 28))
    throw std::invalid_argument("Microphone.Start: " + std::to_string(seconds) + " s at " + std::to_string(frequency) +
                                " Hz is not a recording length");
  recording_ = true;
  loop_ = loop;
  start_ = now_();
  length_ = seconds * frequency;
  frequency_ = frequency;
}

void FileMicrophone::End(const std::string& device) {
  Check(device);
  if (!recording_) return;
  end_ = now_();
  recording_ = false;
}

// Counts samples by the clock: 1.5 s at 16000 Hz is 24000. A one-second buffer that does not loop
// caps this at 16000; a looping one keeps 24000, which GetPosition wraps to 8000. Once End is
// called the count stands still at end_. A clock reading before start_ counts as 0.
long long FileMicrophone::Written() const {
  if (!frequency_) return 0;
  double until = recording_ ? now_() : end_;
  long long n = static_cast<long long>((until - start_) * frequency_);
  if (n < 0) n = 0;
  return loop_ ? n : std::min<long long>(n, length_);
}

bool FileMicrophone::IsRecording(const std::string& device) {
  Check(device);
  // A recording that does not loop ends when its buffer is full.
  return recording_ && (loop_ || Written() < length_);
}

int FileMicrophone::GetPosition(const std::string& device) {
  Check(device);
  long long n = Written();
  return length_ ? static_cast<int>(loop_ ? n % length_ : n) : 0;
}

std::vector<float> FileMicrophone::GetData(const std::string& device, int offset, int count) {
  Check(device);
  if (count < 0) throw std::invalid_argument("Microphone.GetData: negative count");
  std::vector<float> out(static_cast<std::size_t>(count), 0.0f);
  if (!length_ || samples_.empty()) return out;
  long long written = Written();
  for (int j = 0; j < count; ++j) {
    // The remainder of a negative number is negative in C++, so the length is added and the
    // remainder taken again: offset -1 in a buffer of 100 is slot 99.
    long long slot = ((static_cast<long long>(offset) + j) % length_ + length_) % length_;
    if (slot >= written) continue;                                  // not recorded yet
    // With 250 samples written into 100 slots, slot 20 holds sample 220, while slot 60 still holds
    // 160 because 260 is yet to come.
    long long k = slot + (written - 1 - slot) / length_ * length_;  // the newest sample in this slot
    // Converts between the rates by picking one file sample, without interpolation: sample 220 at
    // 16000 Hz is sample 660 of a 48000 Hz file. The last remainder repeats the file when the
    // recording outlasts it.
    long long source = k * rate_ / frequency_ % static_cast<long long>(samples_.size());
    out[j] = samples_[static_cast<std::size_t>(source)];
  }
  return out;
}

Microphone& CurrentMicrophone() {
  std::lock_guard lock(g_mutex);
  // The setting is read only while no microphone is held, so a later change takes effect after
  // InstallMicrophone(null). If construction throws, the pointer stays null and the next call
  // tries again.
  if (!g_microphone) {
    std::string file = Config::Get("platform.microphone_file");
    if (file.empty())
      throw std::runtime_error("Microphone: no microphone (set platform.microphone_file to a WAV file)");
    g_microphone = std::make_shared<FileMicrophone>(file, [] {
      World* w = World::CurrentOrNull();
      return w ? w->RealtimeSinceStartup() : 0.0;
    });
  }
  return *g_microphone;
}

void InstallMicrophone(std::shared_ptr<Microphone> microphone) {
  std::lock_guard lock(g_mutex);
  g_microphone = std::move(microphone);
}

}  // namespace engine::platform
