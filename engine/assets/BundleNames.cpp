#include "engine/assets/BundleNames.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/Config.h"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

namespace engine::assets {

namespace {
// The build's script-bundle key: 33 lowercase letters and digits.
constexpr std::string_view kDefaultBundleKey = "k3v9q2m7x4t8r1w6p5n0z2c8j4h7f1s9d";
static_assert(kDefaultBundleKey.size() == 33);
// Separate loops for the two cases, with no aliasing between the streams, so
// the compiler vectorises both.
void XorInPlace(std::uint8_t* __restrict buf, std::size_t n, const std::uint8_t* __restrict pad, std::size_t step) {
  std::size_t i = 0;
  for (; i + step <= n; i += step) {
    for (std::size_t j = 0; j < step; ++j) buf[i + j] ^= pad[j];
  }
  for (std::size_t j = 0; i + j < n; ++j) buf[i + j] ^= pad[j];
}

void XorCopy(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n,
             const std::uint8_t* __restrict pad, std::size_t step) {
  std::size_t i = 0;
  for (; i + step <= n; i += step) {
    for (std::size_t j = 0; j < step; ++j) dst[i + j] = src[i + j] ^ pad[j];
  }
  for (std::size_t j = 0; i + j < n; ++j) dst[i + j] = src[i + j] ^ pad[j];
}

}  // namespace

std::string Md5Hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16) {
    throw std::runtime_error("MD5 digest failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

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
  const std::size_t k = key.size();
  // A whole number of key periods of at least 1 KiB, starting at keyStart.
  std::size_t periods = (1024 + k - 1) / k;
  std::vector<std::uint8_t> pad(periods * k);
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = static_cast<std::uint8_t>(key[(keyStart + i) % k]);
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
  auto body = std::span(file).subspan(off);
  XorWithKey(body, body, key, kBundleFileOffset);
  std::memmove(file.data(), file.data() + off, n);
  file.resize(n);
  return file;
}

}  // namespace engine::assets
