#pragma once
// The general script utilities of GameUtils: text extraction, encodings,
// digests, the reversible web cipher, opening web pages and audio sample
// conversions. All static, main thread. (The bundle operations of the same
// Lua class live in shell/assets/GameUtils.h.)
#include "engine/audio/AudioClip.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::luautil {

class GameUtils {
 public:
  // The pieces of the mono 16-bit PCM WAV header GetWav writes: the RIFF tag,
  // and WAVE through the data tag (rate fields as written for 8000 Hz).
  static const std::array<std::vector<std::uint8_t>, 2> Wav;

  static std::string GetJson(std::string_view sFind, std::optional<std::string_view> sJson);
  static std::string GetXml(std::string_view sFind, std::optional<std::string_view> text);
  static std::string GetBase64(std::span<const std::uint8_t> bytes);
  // Throws std::invalid_argument for text that is not Base64.
  static std::vector<std::uint8_t> GetBase64Byte(std::string_view sBase64);
  static std::string GetStrX2(std::span<const std::uint8_t> bytes);
  static std::vector<std::uint8_t> GetStrByte(std::string_view s);
  static std::string GetSHA256(std::string_view s);
  static std::vector<std::uint8_t> GetHMACSHA256(std::span<const std::uint8_t> bytesS,
                                                 std::span<const std::uint8_t> byteKey);

  // The keyed stream cipher of the web requests. Failures are logged with
  // the "Rt.AuthCode" tags and give "". The expiry is written with exactly
  // 10 digits (a sum outside 0..9999999999 is refused), so a text
  // enciphered at any time deciphers again.
  static std::string AuthCode(std::string_view s, bool isCode, std::string_view sKey, std::int64_t iT,
                              std::int64_t iNowT);

  // Opens an http or https address (std::invalid_argument otherwise): on iOS
  // with LocalClientVersion above 15 through the SDK event "Web,<url>",
  // elsewhere through engine::platform::OpenURL (xdg-open on the desktop, never a shell).
  static void OpenURL(std::string_view s);

  // Values start..end-1 of the clip's first `samples` interleaved values.
  static std::vector<float> GetClipFloats(const engine::audio::AudioClip& clip, int start, int end);
  static std::shared_ptr<engine::audio::AudioClip> GetClip(std::string name, int iRoad, int frequency,
                                                           std::span<const float> data);
  static std::vector<std::uint8_t> GetWav(std::span<const float> data, int iWavHZ, int iSoundHz);
  static std::vector<std::uint8_t> GetClipByte(std::span<const float> data);
  static std::vector<float> GetFloatByByte(std::span<const std::uint8_t> bytes);
};

}  // namespace shell::luautil
