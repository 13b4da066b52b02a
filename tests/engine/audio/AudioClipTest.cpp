/*
 * Checks the sample buffer behind a clip: which shapes Create refuses, and how SetData and GetData
 * treat offsets, wrapping and oversized requests.
 */
#include "engine/audio/AudioClip.h"

#include <gtest/gtest.h>

namespace {
using engine::audio::AudioClip;

TEST(AudioClipTest, RefusesClipsWithoutSamplesChannelsOrRate) {
  EXPECT_THROW(AudioClip::Create("a", 0, 1, 8000), std::invalid_argument);
  EXPECT_THROW(AudioClip::Create("a", 10, 0, 8000), std::invalid_argument);
  EXPECT_THROW(AudioClip::Create("a", 10, -2, 8000), std::invalid_argument);
  EXPECT_THROW(AudioClip::Create("a", 10, 1, 0), std::invalid_argument);
  // 2^30 samples times 4 channels is 2^32 values, more than a 32-bit count can hold.
  EXPECT_THROW(AudioClip::Create("a", 1 << 30, 4, 8000), std::invalid_argument);  // refused before allocating
  auto c = AudioClip::Create("voice", 16000, 2, 8000);
  EXPECT_EQ(c->samples(), 16000);
  // Samples are counted per channel: 16000 at 8000 Hz last two seconds, whatever the channel
  // count.
  EXPECT_FLOAT_EQ(c->length(), 2.0f);
}

TEST(AudioClipTest, DataWrapsAroundTheEndAndChecksOffsets) {
  auto c = AudioClip::Create("c", 4, 1, 8000);
  c->SetData(std::vector<float>{1, 2, 3}, 2);  // 1, 2 at the end, 3 wraps to the start
  std::vector<float> all(4);
  c->GetData(all, 0);
  EXPECT_EQ(all, (std::vector<float>{3, 0, 1, 2}));
  std::vector<float> two(2);
  // Reads the last sample, 2, then goes on at index 0, which holds 3.
  c->GetData(two, 3);
  EXPECT_EQ(two, (std::vector<float>{2, 3}));
  // An offset equal to the sample count is already out of range; it does not wrap to 0.
  EXPECT_THROW(c->GetData(two, 4), std::out_of_range);
  EXPECT_THROW(c->GetData(two, -1), std::out_of_range);
  std::vector<float> tooMany(5);
  // Five values from a four-sample clip are refused, so a read cannot lap the clip.
  EXPECT_THROW(c->GetData(tooMany, 0), std::out_of_range);
}
}  // namespace
