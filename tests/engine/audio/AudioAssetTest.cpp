// Audio clips stored in a bundle file written here, loaded through the bundle
// reader: Vorbis and Opus decoded to their tone, damaged ones refused naming
// the bundle and asset, unloading taking the samples with it.
#include "engine/audio/AudioAsset.h"
#include "engine/audio/OggOpus.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/io/Files.h"
#include "tests/engine/audio/OggEncode.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace ea = engine::assets;
using engine::audio::AudioClipAsset;

// Root-mean-square distance from the tone over the middle of the clip.
double ToneError(const engine::audio::AudioClip& clip, int channel) {
  auto v = clip.Values();
  // Leaves out the first and last tenth, where a lossy codec strays furthest from a tone that
  // starts and stops abruptly. For 11025 samples the range is 1102 to 9922.
  int from = clip.samples() / 10, to = clip.samples() * 9 / 10;
  double err = 0;
  for (int i = from; i < to; ++i) {
    double want = rttest::Tone(channel, i, clip.frequency());
    // Values are interleaved, so sample i of a channel sits at i * channels + channel.
    err += std::pow(v[static_cast<std::size_t>(i * clip.channels() + channel)] - want, 2);
  }
  return std::sqrt(err / (to - from));
}

// Puts two sound clips and two damaged ones in the same bundle, so one file serves both the
// loading and the refusal checks.
std::filesystem::path WriteBundle(const rttest::TempDir& dir, const std::vector<std::uint8_t>& vorbis,
                                  const std::vector<std::uint8_t>& opus) {
  ea::BundleWriter w("sounds");
  w.Add("Assets/Sound/Rain.ogg", ea::AssetType::AudioClip, vorbis);
  w.Add("Assets/Sound/Voice.opus", ea::AssetType::AudioClip, opus, true);
  // The first half of a good stream: it starts as valid Ogg and then breaks off.
  std::vector<std::uint8_t> cut(vorbis.begin(), vorbis.begin() + static_cast<long>(vorbis.size() / 2));
  w.Add("Assets/Sound/Cut.ogg", ea::AssetType::AudioClip, cut);
  // Begins like an Ogg page but is far shorter than a page header.
  w.Add("Assets/Sound/Notes.ogg", ea::AssetType::AudioClip, {'O', 'g', 'g', 'S', 0, 2});
  auto file = dir / "sounds.bytes";
  engine::io::WriteFile(file, ea::MakeBundleFile(w.Build()));
  return file;
}

TEST(AudioAssetTest, BundlesCarryVorbisAndOpusClips) {
  engine::audio::RegisterAudioAssets();
  rttest::TempDir dir{"audio-assets"};
  // dir is declared before bundle and so is destroyed after it, which keeps the file's directory
  // in place while the bundle is open.
  auto bundle = ea::Bundle::OpenFile(
      WriteBundle(dir, rttest::EncodeVorbis(2, 22050, 11025), rttest::EncodeOpus(1, 24000)), ea::kBundleFileOffset);
  struct Case {
    const char* name;
    int channels, frequency, samples;
  } cases[] = {{"Rain", 2, 22050, 11025}, {"Voice", 1, 48000, 24000}};
  for (const auto& c : cases) {
    // Assets are looked up by bare file name here, without the folder or extension they were added
    // under.
    auto asset = std::dynamic_pointer_cast<AudioClipAsset>(bundle->LoadAsset(c.name));
    ASSERT_TRUE(asset) << c.name;
    EXPECT_TRUE(asset->IsA(ea::AssetType::AudioClip));
    const auto& clip = *asset->clip();
    EXPECT_EQ(clip.name(), c.name);
    EXPECT_EQ(clip.channels(), c.channels) << c.name;
    EXPECT_EQ(clip.frequency(), c.frequency) << c.name;
    EXPECT_EQ(clip.samples(), c.samples) << c.name;
    // The limit is an RMS error, to be read against amplitudes of 0.5 on channel 0 and 0.25 on
    // channel 1.
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_LT(ToneError(clip, ch), 0.03) << c.name << " channel " << ch;
  }

  for (const char* bad : {"Cut", "Notes"}) {
    try {
      bundle->LoadAsset(bad);
      // ADD_FAILURE records the failure without throwing, so the handler below sees just the
      // loader's own exceptions.
      ADD_FAILURE() << bad << " loaded";
    } catch (const std::exception& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("sounds.bytes"), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("Assets/Sound/") + bad), std::string::npos) << what;
    }
  }

  // The shared pointer keeps the asset object itself around after the unload, so the test can
  // still ask it whether it is alive and whether it holds a clip.
  auto rain = std::dynamic_pointer_cast<AudioClipAsset>(bundle->LoadAsset("Rain"));
  bundle->Unload(true);
  EXPECT_FALSE(rain->Alive());
  EXPECT_EQ(rain->clip(), nullptr);
}

TEST(AudioAssetTest, OggStreamsAreToldApartByTheirFirstPacket) {
  auto opus = rttest::EncodeOpus(2, 4800);
  // DecodeOgg is given no hint of the codec; the differing rates, 48000 and 8000, show that each
  // stream reached the right decoder.
  EXPECT_EQ(engine::audio::DecodeOgg(opus, "o")->frequency(), 48000);
  EXPECT_EQ(engine::audio::DecodeOgg(rttest::EncodeVorbis(1, 8000, 800), "v")->frequency(), 8000);
  // Calling the Vorbis decoder directly skips that choice, so it has to reject an Opus stream
  // itself.
  EXPECT_THROW(engine::audio::DecodeOggVorbis(opus, "o"), engine::audio::AudioFormatError);
  std::vector<std::uint8_t> half(opus.begin(), opus.begin() + static_cast<long>(opus.size() / 2));
  // The cut stream still opens with a valid Opus header, so the refusal has to come from its
  // missing end.
  EXPECT_THROW(engine::audio::DecodeOggOpus(half, "o"), engine::audio::AudioFormatError);
  const std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F'};
  EXPECT_THROW(engine::audio::DecodeOgg(riff, "w"), engine::audio::AudioFormatError);
}

}  // namespace
