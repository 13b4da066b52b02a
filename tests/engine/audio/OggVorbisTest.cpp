// Ogg Vorbis made here by libvorbisenc, decoded by the engine; damaged and
// foreign data refused; a microphone's buffer turned into a clip.
#include "engine/audio/MicrophoneClip.h"
#include "engine/audio/OggVorbis.h"

#include "tests/engine/audio/OggEncode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
using engine::audio::AudioFormatError;
using engine::audio::DecodeOggVorbis;

using rttest::EncodeVorbis;

TEST(OggVorbisTest, DecodesItsChannelsRateAndSamples) {
  auto clip = DecodeOggVorbis(EncodeVorbis(2, 22050, 22050), "tone.ogg");
  EXPECT_EQ(clip->name(), "tone.ogg");
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->frequency(), 22050);
  EXPECT_EQ(clip->samples(), 22050);
  EXPECT_FLOAT_EQ(clip->length(), 1.0f);
  double err[2] = {0, 0};
  auto v = clip->Values();
  // Skips 1000 samples at the start and 1050 at the end, leaving 20000 per channel, the divisor
  // used below.
  for (int i = 1000; i < 21000; ++i)
    for (int c = 0; c < 2; ++c) {
      // The expected value is worked out again in double precision rather than taken from Tone, so
      // an error in the helper would show up here.
      double want = 0.5 / (c + 1) * std::sin(2 * 3.14159265 * 440 * i / 22050.0);
      err[c] += std::pow(v[static_cast<std::size_t>(i * 2 + c)] - want, 2);
    }
  EXPECT_LT(std::sqrt(err[0] / 20000), 0.02);  // lossy, but the same tone on each channel
  EXPECT_LT(std::sqrt(err[1] / 20000), 0.02);
}

TEST(OggVorbisTest, RefusesForeignTruncatedAndDamagedData) {
  auto good = EncodeVorbis(1, 8000, 16000);
  std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_THROW(DecodeOggVorbis(riff, "a.wav"), AudioFormatError);
  EXPECT_THROW(DecodeOggVorbis({}, "empty"), AudioFormatError);
  // Stops inside the Vorbis headers, before any audio. The good stream has to be longer than 200
  // bytes for this copy.
  std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 200);
  EXPECT_THROW(DecodeOggVorbis(headerOnly, "cut"), AudioFormatError);
  // True when the decoder throws AudioFormatError and its message contains the given name.
  // Decoding without an error gives false, and an exception of another type escapes and fails the
  // test.
  auto refused = [](const std::vector<std::uint8_t>& bytes, const char* name) {
    try {
      DecodeOggVorbis(bytes, name);
    } catch (const AudioFormatError& e) {
      return std::string(e.what()).find(name) != std::string::npos;
    }
    return false;
  };
  // Here the headers are whole and the audio breaks off, so returning the part that did decode
  // would fail the test.
  EXPECT_TRUE(
      refused(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), "half.ogg"));
  std::vector<std::uint8_t> flipped = good;
  // XOR with a nonzero mask is certain to change each of the 64 bytes, while the length and the
  // headers stay as they were. The damage lies four fifths of the way in, among the audio pages.
  for (std::size_t i = good.size() * 4 / 5; i < good.size() * 4 / 5 + 64; ++i) flipped[i] ^= 0x5A;
  EXPECT_TRUE(refused(flipped, "noise.ogg"));
}

TEST(MicrophoneClipTest, CopiesWhatWasRecordedIncludingAroundTheEnd) {
  std::vector<float> buffer(8, 0.0f);
  int position = 0;
  // The two callbacks stand in for a device: one reports the write position in an eight-sample
  // ring, the other copies count samples from offset, wrapping at 8.
  engine::audio::MicrophoneClip mic(
      "mic", 1, 8, [&] { return position; },
      [&](int offset, int count) {
        std::vector<float> out;
        for (int i = 0; i < count; ++i) out.push_back(buffer[static_cast<std::size_t>((offset + i) % 8)]);
        return out;
      });
  // Writes n rising values at the current position and advances it round the ring, as a recording
  // device would.
  auto record = [&](int n, float base) {
    for (int i = 0; i < n; ++i) {
      buffer[static_cast<std::size_t>(position)] = base + static_cast<float>(i);
      position = (position + 1) % 8;
    }
  };
  // Moves the position from 0 to 5. Each recording is shorter than the ring, so the position alone
  // is enough to tell how much is new.
  record(5, 10);
  mic.Pump();
  std::vector<float> got(8);
  mic.clip()->GetData(got, 0);
  EXPECT_EQ(got, (std::vector<float>{10, 11, 12, 13, 14, 0, 0, 0}));
  record(5, 20);  // wraps: 20 21 22 at 5..7, 23 24 at 0..1
  mic.Pump();
  mic.clip()->GetData(got, 0);
  // Slots 2 to 4 were not recorded over and keep 12, 13 and 14 from the first pump.
  EXPECT_EQ(got, (std::vector<float>{23, 24, 12, 13, 14, 20, 21, 22}));
  // A zero second argument is refused by the constructor, before either callback matters.
  EXPECT_THROW(engine::audio::MicrophoneClip(
                   "m", 0, 8000, [] { return 0; }, [](int, int) { return std::vector<float>{}; }),
               std::invalid_argument);
}

}  // namespace
