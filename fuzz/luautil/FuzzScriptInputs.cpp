// The first byte picks the reader, the rest is its input. Each may only
// succeed or throw its documented error.
#include "engine/anim/AnimationAsset.h"
#include "engine/assets/ByteReader.h"
#include "engine/audio/OggOpus.h"
#include "engine/nav/NavMesh.h"
#include "shell/luautil/Images.h"
#include "shell/luautil/Text.h"

#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> in(data + 1, size - 1);
  // A character view of the same bytes, not a copy, for the readers that take text.
  std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  // Only the exception types caught below count as a proper refusal. Any other type leaves the
  // function and ends the run as a crash.
  try {
    // The modulo gives every first byte a reader: 9 selects case 2, for instance. A new reader
    // needs both a case and a larger divisor, which also changes what existing corpus files
    // select.
    switch (data[0] % 7) {
      case 0:
        shell::luautil::LoadImage(in, 2, 2);
        break;
      case 1:
        shell::luautil::Base64Decode(text);
        break;
      case 2:
        // The unescaped result feeds the escaper, so one input exercises both functions.
        shell::luautil::EscapeCodePoints(shell::luautil::UnescapeForm(text));
        break;
      case 3:
        engine::audio::DecodeOggVorbis(in, "fuzz.ogg");
        break;
      case 4:
        engine::nav::NavMesh::FromData(in);
        break;
      case 5:
        engine::audio::DecodeOgg(in, "fuzz.opus");
        break;
      case 6:
        engine::anim::DecodeAnimationClipPayload(in, "fuzz.anim");
        break;
    }
  } catch (const std::invalid_argument&) {
  } catch (const engine::assets::AssetFormatError&) {
  } catch (const engine::audio::AudioFormatError&) {
  } catch (const engine::nav::NavMeshError&) {
  } catch (const engine::assets::ParseError&) {
  }
  return 0;
}
