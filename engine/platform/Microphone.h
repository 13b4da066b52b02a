#pragma once
// The microphone as the engine offers it: named devices, each recording mono
// samples at a chosen rate into a buffer of a given length (looping or
// stopping when full), the write position in that buffer, and reading the
// buffer. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine::platform {

class Microphone {
 public:
  virtual ~Microphone() = default;
  virtual std::vector<std::string> Devices() = 0;
  // Starts (or restarts) recording `seconds` of samples at `frequency` Hz.
  // An empty device name means the first device. Throws std::invalid_argument
  // naming the device or value it refuses.
  virtual void Start(const std::string& device, bool loop, int seconds, int frequency) = 0;
  virtual void End(const std::string& device) = 0;
  virtual bool IsRecording(const std::string& device) = 0;
  // Samples written into the buffer so far (wrapped when looping).
  virtual int GetPosition(const std::string& device) = 0;
  // count samples of the buffer from offset (wrapping round its end);
  // samples not yet recorded read as 0.
  virtual std::vector<float> GetData(const std::string& device, int offset, int count) = 0;
};

// The desktop stand-in: one device, named after the file, that "records" a
// WAV file (16-bit PCM or 32-bit float, channels mixed to mono, looped) as
// time passes on `now` (seconds). Throws std::runtime_error naming the file
// and byte offset when the file is not such a WAV file.
class FileMicrophone : public Microphone {
 public:
  FileMicrophone(const std::filesystem::path& file, std::function<double()> now);

  std::vector<std::string> Devices() override { return {name_}; }
  void Start(const std::string& device, bool loop, int seconds, int frequency) override;
  void End(const std::string& device) override;
  bool IsRecording(const std::string& device) override;
  int GetPosition(const std::string& device) override;
  std::vector<float> GetData(const std::string& device, int offset, int count) override;

  int SampleRate() const { return rate_; }
  const std::vector<float>& Samples() const { return samples_; }

 private:
  void Check(const std::string& device) const;
  long long Written() const;  // samples recorded since Start, capped when not looping

  std::string name_;
  int rate_ = 0;                // before samples_: reading the file sets it
  std::vector<float> samples_;  // the file, mono
  std::function<double()> now_;
  bool recording_ = false, loop_ = false;
  double start_ = 0, end_ = 0;
  int length_ = 0, frequency_ = 0;
};

// Reads a WAV file as mono samples in [-1, 1]; sets rate. Errors name the
// file and byte offset.
std::vector<float> ReadWavMono(const std::filesystem::path& file, int& rate);

// The process's microphone: the installed one, else a FileMicrophone of the
// file the setting "platform.microphone_file" names (on the world's real
// time). Throws std::runtime_error when there is none.
Microphone& CurrentMicrophone();
void InstallMicrophone(std::shared_ptr<Microphone> microphone);

}  // namespace engine::platform
