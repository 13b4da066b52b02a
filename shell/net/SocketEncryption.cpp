/*
 * Two independent byte-array transforms: an in-place XOR with one byte picked from a 255-entry
 * table, and AES-CFB encryption through OpenSSL's EVP interface. The table is parsed from the
 * configuration setting when there is one, otherwise from the hexadecimal text below. No table or
 * cipher context is kept between calls, so a changed setting takes effect at the next XOR of a
 * non-empty array.
 */
#include "shell/net/SocketEncryption.h"

#include "engine/core/Config.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace shell {
namespace {

// The build's table; the game server is built with the same one.
constexpr std::string_view kBuildCodes =
    "2e67734a322b097d3f1c88bca00d9b8c3a3050a9650ed3481ae1993455b064bd84c69daa45eeab9d9c2bfed2b3d8924108bb"
    "69c6c4f3e9cc8f85f5144eb9ec3e8d2548cc159b1e8ec53da99cc979a7b65f8a4ab066c73995cc4784446cbd580cfbfc0f82"
    "2265db8e3e6ee32da712f9a603655922ff81d155840dc1c1b035c796621fe911ee424ed5c299c278f3994e5f185491b63ae6"
    "9de2bade81b123522221b4130771c6c50b876b835df1dfcfda7690abcc6cda078650f5586dfee1bb8046a730b2e92fe7a334"
    "71eb48ebb3d104fd3fb2f57d162d984bcf2fee65455493f899fb2017749074e9d85531c07c096b50162d37a6b626dbf18d915f2fa641a2";
// Codes() does not look at the parser's result for this text, so its length is fixed at compile
// time: 255 entries of two digits make 510 characters.
static_assert(kBuildCodes.size() == 2 * SocketEncryption::kCodeCount);

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one entry, high digit first: "1f" gives 1 * 16 + 15 = 31. On a bad digit the
// entries before it have already been written, so out is meaningful only after true.
bool ParseCodes(std::string_view hex, std::array<std::uint8_t, SocketEncryption::kCodeCount>& out) {
  if (hex.size() != 2 * out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

std::array<std::uint8_t, SocketEncryption::kCodeCount> SocketEncryption::Codes() {
  std::array<std::uint8_t, kCodeCount> codes{};
  const auto set = engine::Config::Find(kCodesSetting);
  if (!set) {
    ParseCodes(kBuildCodes, codes);
    return codes;
  }
  // A malformed setting stops here instead of falling back to the build's table: XOR with a table
  // the peer does not share would give wrong bytes and no error.
  if (!ParseCodes(*set, codes)) {
    throw std::runtime_error("setting '" + std::string(kCodesSetting) + "' must be " + std::to_string(2 * kCodeCount) +
                             " hexadecimal digits (got " + std::to_string(set->size()) + " characters)");
  }
  return codes;
}

ByteArray& SocketEncryption::DecryptXor(ByteArray& bytes, int keyIndex) {
  // Tested before the index and the table, so an empty array neither throws nor reads the setting.
  if (bytes.empty()) return bytes;
  if (keyIndex < 0 || keyIndex >= static_cast<int>(kCodeCount)) {
    throw std::out_of_range("keyIndex out of range: " + std::to_string(keyIndex) + " (0 to 254)");
  }
  // Codes() builds the whole table, so it is called once and not per byte. If it throws, no byte
  // has been changed yet.
  const std::uint8_t code = Codes()[static_cast<std::size_t>(keyIndex)];
  for (auto& b : bytes) b ^= code;
  return bytes;
}

ByteArray SocketEncryption::Encrypt(const ByteArray& bytes, const ByteArray& key, const ByteArray& iv) {
  const EVP_CIPHER* cipher = nullptr;
  switch (key.size()) {
    case 16:
      cipher = EVP_aes_128_cfb128();
      break;
    case 24:
      cipher = EVP_aes_192_cfb128();
      break;
    case 32:
      cipher = EVP_aes_256_cfb128();
      break;
    default:
      throw std::invalid_argument("AES key must be 16, 24 or 32 bytes (got " + std::to_string(key.size()) + ")");
  }
  if (iv.size() != 16) throw std::invalid_argument("AES IV must be 16 bytes (got " + std::to_string(iv.size()) + ")");

  // CFB is a stream mode, so EVP adds no padding: PKCS#7 by hand.
  ByteArray plain(bytes);
  // The pad is 1 to 16 bytes, each holding the pad length: 5 input bytes get 11 bytes of value 11,
  // and 16 input bytes get a whole extra block of value 16.
  const std::size_t pad = 16 - bytes.size() % 16;
  plain.insert(plain.end(), pad, static_cast<std::uint8_t>(pad));

  // The context is owned here, so the throws below free it too.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data()) != 1) {
    throw std::runtime_error("AES-CFB: cannot set up the cipher");
  }
  // A stream mode writes as many bytes as it reads, so the padded size is enough.
  ByteArray out(plain.size());
  int n = 0, tail = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
    throw std::runtime_error("AES-CFB: encryption failed");
  }
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

}  // namespace shell
