/*
 * Pulls values out of JSON and XML text, hashes and encodes bytes, runs a keyed reversible text
 * cipher, opens web pages, and converts audio between float samples, 16-bit PCM and WAV. The two
 * directions of AuthCode must agree on key derivation, field widths and text encoding: enciphering
 * goes through AppendEnciphered, while deciphering undoes the same layers here with Rc4. GetWav
 * and GetClipByte share ToPcm16 for sample conversion, and multi-byte numbers are written low byte
 * first, as WAV requires.
 */
#include "shell/luautil/GameUtils.h"

#include "engine/platform/OpenURL.h"

#include "engine/core/Log.h"
#include "engine/io/Digest.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/ServerConfig.h"
#include "shell/luautil/Cipher.h"
#include "shell/luautil/Text.h"
#include "shell/platform/SDKManager.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

namespace shell::luautil {
namespace {

std::string Md5(std::string_view x) { return ServerConfig::GetMD5HashFromString(x, ""); }

// md5(a + b) without building the joined text.
std::string Md5Of(std::string_view a, std::string_view b) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  // The && chain stops at the first failed call, so a null context is never used. The context is
  // freed before the throw below, which keeps the failure path from leaking it.
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, a.data(), a.size()) == 1 &&
            EVP_DigestUpdate(ctx, b.data(), b.size()) == 1 && EVP_DigestFinal_ex(ctx, d, &n) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("MD5 failed");
  return HexLower(std::span<const std::uint8_t>(d, n));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// Piece 0 is 4 bytes and piece 1 is 32. GetWav puts the two length fields between and after them,
// because those depend on the sample count.
std::array<std::vector<std::uint8_t>, 2> MakeWavPieces(std::uint32_t rate) {
  std::array<std::vector<std::uint8_t>, 2> p;
  p[0].reserve(4);
  p[1].reserve(32);
  PutTag(p[0], "RIFF");
  PutTag(p[1], "WAVE");
  PutTag(p[1], "fmt ");
  PutU32(p[1], 16);
  PutU16(p[1], 1);  // PCM
  PutU16(p[1], 1);  // mono
  PutU32(p[1], rate);
  // Bytes per second: one channel of 2 bytes per sample, so 8000 Hz gives 16000. The next two
  // fields are the bytes per frame (2) and the bits per sample (16), so a change of channels or
  // depth must touch all of them.
  PutU32(p[1], rate * 2);
  PutU16(p[1], 2);
  PutU16(p[1], 16);
  PutTag(p[1], "data");
  return p;
}

// Samples outside -1..1 saturate instead of wrapping; NaN is silence.
std::int16_t ToPcm16(float sample) {
  // Scales by 32767 and drops the fraction: 0.5 gives 16383.5 and then 16383, and -1 gives -32767.
  // NaN is tested first because it fails both range comparisons and would reach the integer cast,
  // which is undefined for it.
  double v = std::trunc(static_cast<double>(sample) * 32767.0);
  if (std::isnan(v)) return 0;
  if (v > 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return static_cast<std::int16_t>(v);
}

// RC4 over code units: key schedule from the 64-character crypt key, then
// each unit XOR the keystream (units above 255 keep their high bits).
template <class Unit>
void Rc4(std::basic_string<Unit>& text, std::string_view cryptKey) {
  std::uint8_t box[256];
  for (int i = 0; i < 256; ++i) box[i] = static_cast<std::uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + box[i] + static_cast<std::uint8_t>(cryptKey[i % 64])) & 255;
    std::swap(box[i], box[j]);
  }
  int a = 0, j = 0;
  for (Unit& c : text) {
    a = (a + 1) & 255;
    j = (j + box[a]) & 255;
    std::swap(box[a], box[j]);
    c = static_cast<Unit>(c ^ box[(box[a] + box[j]) & 255]);
  }
}

}  // namespace

// Holds the 8000 Hz form only; GetWav builds its own pieces for the rate it is given.
const std::array<std::vector<std::uint8_t>, 2> GameUtils::Wav = MakeWavPieces(8000);

std::string GameUtils::GetJson(std::string_view sFind, std::optional<std::string_view> sJson) {
  if (!sJson) return "";
  // The match is literal: for sFind "url" it looks for "url":" with no space around the colon, and
  // only string values can match. A missing key gives an empty string, just like an empty value.
  std::string pattern = "\"" + std::string(sFind) + "\":\"";
  std::size_t at = sJson->find(pattern);
  if (at == std::string_view::npos) return "";
  std::size_t begin = at + pattern.size();
  std::size_t end = sJson->find('"', begin);
  if (end == std::string_view::npos) return "";
  std::string value(sJson->substr(begin, end - begin));
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Turns the JSON escape \/ into a plain slash, so a\/b becomes a/b; other backslashes are
    // copied as they are.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '/') {
      out += '/';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string GameUtils::GetXml(std::string_view sFind, std::optional<std::string_view> text) {
  if (!text) return "";
  std::string open = "<" + std::string(sFind) + ">";
  std::string close = "</" + std::string(sFind) + ">";
  std::size_t at = text->find(open);
  if (at == std::string_view::npos) return "";
  std::size_t begin = at + open.size();
  std::size_t end = text->find(close, begin);  // after the opening tag, never before it
  if (end == std::string_view::npos) return "";
  return std::string(text->substr(begin, end - begin));
}

std::string GameUtils::GetBase64(std::span<const std::uint8_t> bytes) { return Base64Encode(bytes); }

std::vector<std::uint8_t> GameUtils::GetBase64Byte(std::string_view sBase64) { return Base64Decode(sBase64); }

std::string GameUtils::GetStrX2(std::span<const std::uint8_t> bytes) { return HexLower(bytes); }

std::vector<std::uint8_t> GameUtils::GetStrByte(std::string_view s) { return {s.begin(), s.end()}; }

std::string GameUtils::GetSHA256(std::string_view s) { return engine::io::Sha256Hex(s); }

std::vector<std::uint8_t> GameUtils::GetHMACSHA256(std::span<const std::uint8_t> bytesS,
                                                   std::span<const std::uint8_t> byteKey) {
  // Starts at the largest digest size OpenSSL can write, then shrinks to the 32 bytes SHA-256
  // reports in n.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  static const std::uint8_t kEmpty = 0;  // HMAC wants a non-null key even when it is empty
  if (!HMAC(EVP_sha256(), byteKey.empty() ? &kEmpty : byteKey.data(), static_cast<int>(byteKey.size()), bytesS.data(),
            bytesS.size(), out.data(), &n))
    throw std::runtime_error("HMAC-SHA256 failed");
  out.resize(n);
  return out;
}

// The MD5 of sKey is split in two: the first 16 hex digits lead to keyA, which feeds the RC4 key,
// and the last 16 lead to keyB, which is mixed into the check digest only. The output is a
// 4-character salt in clear followed by the enciphered Base64. iT and iNowT matter only when
// isCode is true.
std::string GameUtils::AuthCode(std::string_view s, bool isCode, std::string_view sKey, std::int64_t iT,
                                std::int64_t iNowT) {
  std::string key = Md5(sKey);
  std::string keyA = Md5(std::string_view(key).substr(0, 16));
  std::string keyB = Md5(std::string_view(key).substr(16, 16));
  if (isCode) {
    // Declared outside the try block because escaped may view it, and that view must stay valid
    // until AppendEnciphered has run.
    std::string escapedCopy;
    std::string_view escaped = s;
    try {
      if (!AllUnreserved(s)) escaped = escapedCopy = EscapeCodePoints(s);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("Rt.AuthCode.result:") + e.what() + "\n" + std::string(s));
      return "";
    }
    // Fixed width: the peer reads the check from fixed positions after it.
    std::int64_t expiry = 0;
    // The sum is tested for overflow before its range. The upper limit is the largest value that
    // fits 10 digits; an eleventh would shift the check and the text away from positions 10 and
    // 26, where deciphering reads them.
    if (__builtin_add_overflow(iT, iNowT, &expiry) || expiry < 0 || expiry > 9999999999ll) {
      engine::Log::Error("Rt.AuthCode.result:expiry out of range\n" + std::string(s));
      return "";
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(expiry));
    // The last 4 of the 32 hex digits become the salt. It varies the RC4 key with iNowT and is
    // sent in clear because deciphering needs it to rebuild that key.
    std::string out = Md5("0.00000000 " + std::to_string(iNowT)).substr(28, 4);
    // Two 32-digit digests make the 64 characters the key schedule expects. This must be computed
    // while out still holds the salt alone, before the enciphered text is appended.
    std::string cryptKey = keyA + Md5(keyA + out);
    // RC4 of expiry + check + text, its units as UTF-8, in URL-safe Base64 without padding.
    AppendEnciphered(out, std::string_view(digits, 10), escaped, keyB, cryptKey);
    return out;
  }

  // Text shorter than 16 UTF-16 units, or containing a double quote, is returned unchanged rather
  // than treated as enciphered.
  if (Utf16Length(s) < 16 || s.find('"') != std::string_view::npos) return std::string(s);
  std::string body;
  std::u16string text;
  std::string keyC;
  try {
    // Splits by UTF-16 unit rather than by byte: units 0 to 3 are the salt and the rest is the
    // Base64 body.
    std::u16string units = Utf8ToUtf16(s);
    keyC = Utf16ToUtf8(std::u16string_view(units).substr(0, 4));
    body = Utf16ToUtf8(std::u16string_view(units).substr(4));
    for (char& c : body) c = c == '_' ? '/' : c == '-' ? '+' : c;
    while (Utf16Length(body) % 4 != 0) body += '=';
    std::vector<std::uint8_t> bytes = Base64Decode(body);
    // Undoes the UTF-8 step, so each enciphered byte is one unit again. Rc4 must run on these
    // units, because a byte above 127 takes two bytes in UTF-8 and would put the keystream out of
    // step.
    text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Rt.AuthCode:") + e.what() + "\n" + (body.empty() ? std::string(s) : body));
    return "";
  }
  Rc4(text, keyA + Md5(keyA + keyC));
  // 10 expiry digits plus 16 check digits make 26, which also keeps the substr calls below in
  // range.
  if (text.size() < 26) return "";  // too short to hold expiry and check: a failed check
  std::string check = Utf16ToUtf8(std::u16string_view(text).substr(10, 16));
  std::string rest = Utf16ToUtf8(std::u16string_view(text).substr(26));
  // The digest covers the text while it is still escaped, as it was when enciphered, so unescaping
  // has to come after this comparison.
  if (check != Md5Of(rest, keyB).substr(0, 16)) return "";
  try {
    return UnescapeForm(rest);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Rt.AuthCode.s26:") + e.what() + "\n" + rest);
    return "";
  }
}

void GameUtils::OpenURL(std::string_view s) {
  std::string url(s);
  // Runs ahead of the iOS branch, so the throw for other addresses also keeps them from reaching
  // the SDK event.
  if (!engine::platform::IsWebAddress(url)) engine::platform::OpenURL(url);  // refuses it, naming it
  if (AssetDataPath::OS == OperatingSystem::IOS && AssetDataPath::LocalClientVersion > 15) {
    SDKManager::GetInstance().MsdkApi->AfSdk_Event("Web," + url);
    return;
  }
  engine::platform::OpenURL(url);
}

std::vector<float> GameUtils::GetClipFloats(const engine::audio::AudioClip& clip, int start, int end) {
  // Reads as many values as the clip has samples per channel (a stereo clip
  // gives its first half, interleaved), and only the slice asked for.
  if (start < 0 || end < start || end > clip.samples())
    throw std::out_of_range("GetClipFloats: range " + std::to_string(start) + ".." + std::to_string(end) +
                            " outside 0.." + std::to_string(clip.samples()));
  auto values = clip.Values();
  return {values.begin() + start, values.begin() + end};
}

std::shared_ptr<engine::audio::AudioClip> GameUtils::GetClip(std::string name, int iRoad, int frequency,
                                                             std::span<const float> data) {
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("GetClip: too many samples");
  // The clip length counts samples per channel, so it is data.size() whatever iRoad is.
  auto clip = engine::audio::AudioClip::Create(std::move(name), static_cast<int>(data.size()), iRoad, frequency);
  if (iRoad == 1) {
    clip->SetData(data, 0);
    return clip;
  }
  std::vector<float> values;
  values.reserve(data.size() * static_cast<std::size_t>(iRoad));
  // Repeats each mono value once per channel, interleaved: {a, b} with iRoad 2 becomes {a, a, b,
  // b}.
  for (float v : data) values.insert(values.end(), static_cast<std::size_t>(iRoad), v);
  clip->SetData(values, 0);
  return clip;
}

std::vector<std::uint8_t> GameUtils::GetWav(std::span<const float> data, int iWavHZ, int iSoundHz) {
  if (iWavHZ <= 0 || iSoundHz <= 0) throw std::invalid_argument("GetWav: sample rates must be positive");
  // Input samples to advance per output sample. From 16000 Hz to 8000 Hz the step is 2 and every
  // second sample is taken; from 8000 Hz to 16000 Hz it is 0.5 and each is used twice. Nothing is
  // interpolated or filtered.
  const float step = static_cast<float>(iSoundHz) / static_cast<float>(iWavHZ);
  const float length = static_cast<float>(data.size());
  std::vector<std::int16_t> samples;
  samples.reserve(static_cast<std::size_t>(static_cast<double>(data.size()) / step) + 1);
  for (float p = 0; p < length;) {
    auto index = static_cast<std::size_t>(p);
    // length is a float and may round above the real size for long inputs, so the index is checked
    // as an integer too.
    if (index >= data.size()) break;
    samples.push_back(ToPcm16(data[index]));
    float next = p + step;
    // A float cannot hold 16777217, so at 16777216 a step of 1 leaves p unchanged. Without this
    // test the loop would append the same sample forever.
    if (next == p) throw std::invalid_argument("GetWav: input too long for this rate ratio");
    p = next;
  }
  const auto size = static_cast<std::uint32_t>(samples.size() * 2);
  auto pieces = MakeWavPieces(static_cast<std::uint32_t>(iWavHZ));
  std::vector<std::uint8_t> out;
  out.reserve(44 + size);
  out.insert(out.end(), pieces[0].begin(), pieces[0].end());
  // The RIFF length counts what follows it: 32 bytes of piece 1, the 4-byte data length and the
  // samples. 100 samples give 200 data bytes, 236 here and a 244-byte file.
  PutU32(out, size + 36);
  out.insert(out.end(), pieces[1].begin(), pieces[1].end());
  PutU32(out, size);
  for (std::int16_t v : samples) PutU16(out, static_cast<std::uint16_t>(v));
  return out;
}

// Raw little-endian samples without a header, at the rate of the input.
std::vector<std::uint8_t> GameUtils::GetClipByte(std::span<const float> data) {
  std::vector<std::uint8_t> out(data.size() * 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    auto v = static_cast<std::uint16_t>(ToPcm16(data[i]));
    out[2 * i] = static_cast<std::uint8_t>(v);
    out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

std::vector<float> GameUtils::GetFloatByByte(std::span<const std::uint8_t> bytes) {
  // Two bytes make one sample, and an odd last byte is ignored.
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The cast to int16_t restores the sign: bytes 00 80 form 0x8000, which becomes -32768.
    // Dividing by 32767 maps FF 7F to exactly 1.0, while -32768 lands just below -1.
    auto v = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    out[i] = static_cast<float>(v) / 32767.0f;
  }
  return out;
}

}  // namespace shell::luautil
