#include "engine/assets/BundleNames.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/Config.h"
#include "engine/io/Digest.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace engine::assets {

namespace {
// The build's script-bundle key: 33 lowercase letters and digits.
constexpr std::string_view kDefaultBundleKey = "k3v9q2m7x4t8r1w6p5n0z2c8j4h7f1s9d";
static_assert(kDefaultBundleKey.size() == 33);
// Blocks of a fixed 64 bytes: a constant trip count the compiler turns into
// vector code at -O2.
constexpr std::size_t kBlock = 64;

inline void XorBlock(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src,
                     const std::uint8_t* __restrict pad) {
  for (std::size_t j = 0; j < kBlock; ++j) dst[j] = src[j] ^ pad[j];
}

inline void XorBlockInPlace(std::uint8_t* __restrict buf, const std::uint8_t* __restrict pad) {
  for (std::size_t j = 0; j < kBlock; ++j) buf[j] ^= pad[j];
}

// pad holds `step` bytes of key stream, step a multiple of kBlock.
void XorInPlace(std::uint8_t* buf, std::size_t n, const std::uint8_t* pad, std::size_t step) {
  std::size_t i = 0;
  for (; i + step <= n; i += step)
    for (std::size_t b = 0; b < step; b += kBlock) XorBlockInPlace(buf + i + b, pad + b);
  for (std::size_t j = 0; i + j < n; ++j) buf[i + j] ^= pad[j];
}

void XorCopy(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n, const std::uint8_t* pad,
             std::size_t step) {
  std::size_t i = 0;
  for (; i + step <= n; i += step)
    for (std::size_t b = 0; b < step; b += kBlock) XorBlock(dst + i + b, src + i + b, pad + b);
  for (std::size_t j = 0; i + j < n; ++j) dst[i + j] = src[i + j] ^ pad[j];
}

// dst[i] = src[i] ^ pad[i % step] where dst lies before src in one buffer:
// each piece is deciphered where it lies and moved down while it is still in
// the first-level cache, so memory sees one pass.
void XorMoveDown(std::uint8_t* dst, std::uint8_t* src, std::size_t n, const std::uint8_t* pad, std::size_t step) {
  std::size_t piece = step;
  while (piece < 8192) piece += step;
  for (std::size_t i = 0; i < n; i += piece) {
    const std::size_t len = std::min(piece, n - i);
    XorInPlace(src + i, len, pad, step);
    std::memmove(dst + i, src + i, len);
  }
}

std::vector<std::uint8_t> KeyPad(std::string_view key, std::size_t keyStart) {
  // A whole number of key periods that is also a whole number of blocks
  // (the least common multiple of the key length and 64), at least 1 KiB.
  const std::size_t k = key.size();
  std::size_t step = std::lcm(k, kBlock);
  while (step < 1024) step *= 2;
  std::vector<std::uint8_t> pad(step);
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = static_cast<std::uint8_t>(key[(keyStart + i) % k]);
  return pad;
}

}  // namespace

std::string Md5Hex(std::span<const std::uint8_t> bytes) { return engine::io::Md5Hex(bytes); }

std::string Md5Hex(std::string_view text) {
  return Md5Hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string LowMd5(std::string_view name) { return Md5Hex(LowerAscii(name)); }

std::string HashedBundleName(std::string_view name) { return LowMd5(name) + ".bytes"; }

std::string BundleKey() { return Config::Get(kBundleKeySetting, kDefaultBundleKey); }

bool IsScriptBundleName(std::string_view bundleName) {
  std::string n = LowerAscii(bundleName);
  return n == kConfigScriptBundle || n == kCodeScriptBundle;
}

std::string AsciiKeyBytes(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '?';
    // Skip the continuation bytes of this code point (a stray one counts alone).
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::size_t k = 1;
    while (k < len && i + k < utf8.size() && (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80) ++k;
    i += k;
  }
  return out;
}

void XorWithKey(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::string_view key,
                std::size_t keyStart) {
  if (out.size() < in.size()) throw std::invalid_argument("XorWithKey: output too small");
  const std::size_t n = in.size();
  if (key.empty()) {
    if (n && in.data() != out.data()) std::memmove(out.data(), in.data(), n);
    return;
  }
  const std::vector<std::uint8_t> pad = KeyPad(key, keyStart);
  if (in.data() == out.data()) {
    XorInPlace(out.data(), n, pad.data(), pad.size());
  } else {
    XorCopy(in.data(), out.data(), n, pad.data(), pad.size());
  }
}

std::vector<std::uint8_t> EncipherScriptBundle(std::span<const std::uint8_t> container, std::string_view key) {
  std::vector<std::uint8_t> out(kBundleFileOffset + container.size());
  std::memcpy(out.data(), kBundleFileLead, kBundleFileOffset);
  XorWithKey(container, std::span(out).subspan(kBundleFileOffset), key, kBundleFileOffset);
  return out;
}

std::vector<std::uint8_t> DecipherScriptBundle(std::span<const std::uint8_t> file, std::string_view key,
                                               std::size_t skip) {
  if (file.size() <= skip || file.size() - skip <= kBundleFileOffset) return {};
  auto body = file.subspan(skip + kBundleFileOffset);
  std::vector<std::uint8_t> out(body.size());
  XorWithKey(body, out, key, kBundleFileOffset);
  return out;
}

std::vector<std::uint8_t> DecipherScriptBundleInPlace(std::vector<std::uint8_t> file, std::string_view key,
                                                      std::size_t skip) {
  if (file.size() <= skip || file.size() - skip <= kBundleFileOffset) return {};
  const std::size_t off = skip + kBundleFileOffset;
  const std::size_t n = file.size() - off;
  if (key.empty()) {
    std::memmove(file.data(), file.data() + off, n);
  } else {
    const std::vector<std::uint8_t> pad = KeyPad(key, kBundleFileOffset);
    XorMoveDown(file.data(), file.data() + off, n, pad.data(), pad.size());
  }
  file.resize(n);
  return file;
}

}  // namespace engine::assets
