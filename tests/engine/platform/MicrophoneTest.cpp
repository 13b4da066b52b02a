/*
 * Tests a microphone that plays a WAV file as if it were being recorded. The file's channels are
 * mixed to mono, and a clock passed in by the test decides how many samples have been recorded, so
 * moving now stands in for waiting. The fixture writes a file whose mix can be computed for any
 * frame, and Mixed gives the value expected there.
 */
#include "engine/platform/Microphone.h"

#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

using namespace engine::platform;

namespace {
// Low byte first, as WAV requires.
void Put16(std::string& b, int v) {
  b += static_cast<char>(v & 0xff);
  b += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& b, std::uint32_t v) {
  Put16(b, static_cast<int>(v & 0xffff));
  Put16(b, static_cast<int>(v >> 16));
}

// A 16-bit stereo WAV whose mono mix is a known saw-tooth.
std::string Wav(int rate, int frames) {
  std::string data;
  for (int i = 0; i < frames; ++i) {
    // The channels differ by 200, so their mean is the left value plus 100, and taking one channel
    // alone would be noticed. The peak, 299 * 100 + 200 = 30100, fits in 16 bits.
    Put16(data, i % 300 * 100);
    Put16(data, i % 300 * 100 + 200);
  }
  std::string b = "RIFF";
  // The size leaves out the first 8 of the 44 header bytes.
  Put32(b, static_cast<std::uint32_t>(36 + data.size()));
  b += "WAVEfmt ";
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, 2);
  Put32(b, static_cast<std::uint32_t>(rate));
  Put32(b, static_cast<std::uint32_t>(rate * 4));
  Put16(b, 4);
  Put16(b, 16);
  b += "data";
  Put32(b, static_cast<std::uint32_t>(data.size()));
  return b + data;
}

float Mixed(int frame) { return (frame % 300 * 100 + 100) / 32768.0f; }

class MicrophoneTest : public ::testing::Test {
 protected:
  // One second of sound: 8000 frames at 8000 per second.
  void SetUp() override { engine::io::WriteFileAtomic(file, Wav(8000, 8000)); }
  rttest::TempDir dir;
  std::filesystem::path file = dir / "voice.wav";
  double now = 10.0;
};

TEST_F(MicrophoneTest, RecordsTheFileAsTimePasses) {
  FileMicrophone mic(file, [this] { return now; });
  ASSERT_EQ(mic.Devices(), (std::vector<std::string>{"File: voice.wav"}));
  ASSERT_EQ(mic.SampleRate(), 8000);
  EXPECT_FLOAT_EQ(mic.Samples()[3], Mixed(3));

  mic.Start("", false, 1, 16000);  // twice the file's rate: each source sample twice
  EXPECT_TRUE(mic.IsRecording(""));
  EXPECT_EQ(mic.GetPosition(""), 0);
  now += 0.25;
  EXPECT_EQ(mic.GetPosition("File: voice.wav"), 4000);
  std::vector<float> got = mic.GetData("", 0, 6);
  EXPECT_FLOAT_EQ(got[0], Mixed(0));
  EXPECT_FLOAT_EQ(got[1], Mixed(0));
  // Sample 4 at 16000 per second falls on source frame 4 * 8000 / 16000 = 2.
  EXPECT_FLOAT_EQ(got[4], Mixed(2));
  EXPECT_FLOAT_EQ(mic.GetData("", 3999, 2)[1], 0.0f);  // not recorded yet

  now += 1.0;  // not looping: it stops when the buffer is full
  // 1.25 seconds would be 20000 samples, but the one-second buffer holds 16000.
  EXPECT_EQ(mic.GetPosition(""), 16000);
  EXPECT_FALSE(mic.IsRecording(""));
}

TEST_F(MicrophoneTest, ALoopingRecordingWrapsAndKeepsTheNewestSamples) {
  FileMicrophone mic(file, [this] { return now; });
  mic.Start("", true, 1, 8000);
  now += 1.5;
  EXPECT_TRUE(mic.IsRecording(""));
  // 1.5 seconds make 12000 samples, which wrap at 8000 to position 4000.
  EXPECT_EQ(mic.GetPosition(""), 4000);
  // Slot 0 now holds sample 8000 (the file looped back to its frame 0);
  // slot 5000 still holds sample 5000 of the first pass.
  EXPECT_FLOAT_EQ(mic.GetData("", 0, 1)[0], Mixed(0));
  EXPECT_FLOAT_EQ(mic.GetData("", 5000, 1)[0], Mixed(5000));
  EXPECT_FLOAT_EQ(mic.GetData("", 3999, 1)[0], Mixed(3999));
  mic.End("");
  now += 5;
  EXPECT_FALSE(mic.IsRecording(""));
  // The position stays where End left it, though the clock has moved on.
  EXPECT_EQ(mic.GetPosition(""), 4000);
}

TEST_F(MicrophoneTest, RefusesWhatItCannotRecord) {
  FileMicrophone mic(file, [this] { return now; });
  EXPECT_THROW(mic.Start("Headset", false, 1, 8000), std::invalid_argument);
  EXPECT_THROW(mic.Start("", false, 0, 8000), std::invalid_argument);
  EXPECT_THROW(mic.Start("", false, 1, -1), std::invalid_argument);

  struct Bad {
    std::string bytes;
    const char* message;
  } bad[] = {
      {"not a wav", "not a RIFF WAVE file at byte 0"},
      {Wav(8000, 4).substr(0, 30), "chunk \"fmt \" runs past the end at byte 12"},
      {[] {
         std::string w = Wav(8000, 4);
         // Offset 34 is the low byte of the bits-per-sample field; the error names byte 20, where
         // the contents of the format chunk begin.
         w[34] = 8;  // 8-bit samples
         return w;
       }(),
       "only 16-bit PCM and 32-bit float at byte 20"},
  };
  for (auto& b : bad) {
    engine::io::WriteFileAtomic(file, b.bytes);
    try {
      FileMicrophone m(file, [] { return 0.0; });
      ADD_FAILURE() << b.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + ": " + b.message);
    }
  }
}

}  // namespace
