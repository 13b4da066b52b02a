// GameUtils' general operations (text, digests, the web cipher, web pages,
// audio samples); its bundle operations are bound in GameUtils.cpp.
#include "shell/luautil/GameUtils.h"

#include "lua/engine/Types.h"
#include "shell/assets/GameUtils.h"
#include "shell/luaapi/Surface.h"

#include <stdexcept>

namespace shell::luaapi {
namespace {
using Bytes = std::vector<std::uint8_t>;
// The braces pick the string's iterator-range constructor, so the length comes from the vector and
// zero bytes survive.
std::string AsString(const Bytes& b) { return {b.begin(), b.end()}; }
}  // namespace

// Continues the class begun in BindGameUtils: c is that function's builder, so these entries sit
// beside the bundle operations and must not reuse their names. Two C++ classes called GameUtils
// meet here. The builder is typed for shell::GameUtils, while U is luautil::GameUtils, which does
// the work; that is possible because each entry is a static that needs no bound object. The
// wrappers' parameter types decide what Lua may pass: std::optional lets nil through, a span of
// bytes reads a Lua string as raw data, and a vector of floats is filled from a table, which
// copies the samples.
void BindGameUtilsGeneral(lua::bind::ClassBuilder<shell::GameUtils>& c) {
  using U = luautil::GameUtils;
  using engine::audio::AudioClip;
  // AuthCode takes its times as 64-bit integers because a 10-digit expiry can reach 9999999999,
  // past the unsigned 32-bit limit of 4294967295. GetClipByte and GetFloatByByte are inverses only
  // up to rounding: 0.5 * 32767 is 16383.5, stored as 16383, and 16383 / 32767 comes back as about
  // 0.49998. Functions whose result is binary pass it through AsString, since Lua holds bytes as a
  // string; use GetStrX2 or GetBase64 on such a result before putting it in text.
  c.Static("GetJson",
           [](std::string_view find, std::optional<std::string_view> json) { return U::GetJson(find, json); })
      .Doc("(sFind: string, sJson: string?) -> string",
           "not a JSON parser: the text after the first \"<sFind>\":\" up to the next double quote, with \\/ "
           "made /; \"\" when absent, for numbers, objects or spaces around the colon, and for nil")
      .Static("GetXml",
              [](std::string_view find, std::optional<std::string_view> text) { return U::GetXml(find, text); })
      .Doc("(sFind: string, text: string?) -> string",
           "not an XML parser: the text between the first <sFind> and the next </sFind>; \"\" when either is "
           "missing or text is nil")
      .Static("GetBase64", [](std::span<const std::uint8_t> b) { return U::GetBase64(b); })
      .Doc("(bytes: string) -> string", "standard Base64 with padding")
      .Static("GetBase64Byte", [](std::string_view s) { return AsString(U::GetBase64Byte(s)); })
      .Doc("(sBase64: string) -> string", "the bytes of Base64 text; text that is not Base64 is an error")
      .Static("GetStrX2", [](std::span<const std::uint8_t> b) { return U::GetStrX2(b); })
      .Doc("(bytes: string) -> string", "two lowercase hexadecimal digits per byte")
      .Static("GetStrByte", [](std::string_view s) { return std::string(s); })
      .Doc("(s: string) -> string",
           "the UTF-8 bytes of s: the same string, as Lua strings are bytes already (kept for scripts that call it)")
      .Static("GetSHA256", [](std::string_view s) { return U::GetSHA256(s); })
      .Doc("(s: string) -> string", "SHA-256 of the bytes, as 64 lowercase hexadecimal digits")
      .Static("GetHMACSHA256", [](std::span<const std::uint8_t> s,
                                  std::span<const std::uint8_t> key) { return AsString(U::GetHMACSHA256(s, key)); })
      .Doc("(bytesS: string, byteKey: string) -> string",
           "HMAC-SHA256 of bytesS keyed with byteKey, as 32 raw bytes (not hexadecimal; GetStrX2 turns them into "
           "text)")
      .Static("AuthCode", [](std::string_view s, bool isCode, std::string_view key, std::int64_t iT,
                             std::int64_t iNowT) { return U::AuthCode(s, isCode, key, iT, iNowT); })
      .Doc("(s: string, isCode: boolean, sKey: string, iT: int64, iNowT: int64) -> string",
           "not an authentication code: the web requests' reversible keyed cipher. isCode true enciphers s "
           "(expiry iT + iNowT, which must fit 10 digits); false deciphers (iT and iNowT unused; a text under 16 "
           "characters or with a double quote comes back unchanged). A failure or a wrong key gives \"\" and "
           "logs \"Rt.AuthCode...\"")
      .Static("OpenURL", [](std::string_view s) { U::OpenURL(s); })
      .Doc("(s: string)",
           "opens a web page in the platform's browser (through the SDK on iOS clients above version 15); only "
           "http and https addresses, anything else is an error")
      .Static("GetClipFloats",
              [](const std::shared_ptr<AudioClip>& clip, int start, int end) {
                // A clip that is nil in Lua arrives as an empty pointer, and the call below
                // dereferences it, so it has to become an error first.
                if (!clip) throw std::invalid_argument("GetClipFloats: no clip");
                // The end index is excluded: start 2 and end 5 give three values, those at 2, 3
                // and 4.
                return U::GetClipFloats(*clip, start, end);
              })
      .Doc("(clip: AudioClip, start: integer, end: integer) -> table",
           "the clip's interleaved values start .. end - 1 (end excluded), both within 0..clip.samples (so a "
           "stereo clip only reaches its first half); outside that range, or nil, is an error")
      .Static("GetClip", [](std::string name, int iRoad, int frequency,
                            std::vector<float> data) { return U::GetClip(std::move(name), iRoad, frequency, data); })
      .Doc("(name: string, iRoad: integer, frequency: integer, data: table) -> AudioClip",
           "a new clip of #data samples per channel with iRoad channels (every value repeated on each channel) at "
           "frequency samples a second; empty data or a channel count or frequency of 0 or less is an error")
      .Static("GetWav", [](std::vector<float> data, int iWavHZ,
                           int iSoundHz) { return AsString(U::GetWav(data, iWavHZ, iSoundHz)); })
      .Doc("(data: table, iWavHZ: integer, iSoundHz: integer) -> string",
           "a mono 16-bit PCM WAV file of samples recorded at iSoundHz, resampled to iWavHZ by taking every "
           "iSoundHz / iWavHZ-th value (no filtering); values outside -1..1 saturate; rates of 0 or less are an "
           "error")
      .Static("GetClipByte", [](std::vector<float> data) { return AsString(U::GetClipByte(data)); })
      .Doc("(data: table) -> string",
           "not about a clip: samples to signed 16-bit little-endian PCM bytes (value * 32767, truncated, "
           "saturating outside -1..1, NaN as 0)")
      .Static("GetFloatByByte", [](std::span<const std::uint8_t> b) { return U::GetFloatByByte(b); })
      .Doc("(bytes: string) -> table",
           "signed 16-bit little-endian PCM bytes to samples (value / 32767); an odd last byte is ignored")
      .Static("IsNull",
              [](lua_State* L) -> int {
                // This entry takes the raw Lua state instead of typed parameters, so nil and
                // values of any type reach the test without a conversion that might reject them.
                // Stack index 1 is the script's first argument.
                lua_pushboolean(L, lua::bind::IsNull(L, 1));
                // Tells Lua how many results are on the stack: the one boolean just pushed.
                return 1;
              })
      .Doc("(obj: any) -> boolean",
           "true for nil and for an engine object that was destroyed; false for anything "
           "else");
}

}  // namespace shell::luaapi
