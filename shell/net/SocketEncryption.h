#pragma once
// Two byte-array ciphers offered to the scripts; the socket client itself
// passes bodies through unchanged.
#include "shell/net/SendProtoMsg.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace shell {

class SocketEncryption {
 public:
  // The one-byte key table must match the peer's, so it is a setting: 510
  // hexadecimal digits; unset means the build's table.
  static constexpr std::string_view kCodesSetting = "net.socket_xor_codes";
  static constexpr std::size_t kCodeCount = 255;

  // XORs every byte with the table entry keyIndex, in place, and returns the
  // same array (applying it twice restores the input). An empty array comes
  // back unchanged; otherwise an index outside 0..254 throws std::out_of_range.
  static ByteArray& DecryptXor(ByteArray& bytes, int keyIndex);

  // AES in CFB mode with 128-bit feedback over the PKCS#7-padded input.
  // key: 16, 24 or 32 bytes (AES-128/192/256); iv: 16 bytes; anything else
  // throws std::invalid_argument. The output is 16 * (n / 16 + 1) bytes.
  static ByteArray Encrypt(const ByteArray& bytes, const ByteArray& key, const ByteArray& iv);

  // The table in force (the setting, or the build's). Throws
  // std::runtime_error naming the setting when its value is malformed.
  static std::array<std::uint8_t, kCodeCount> Codes();
};

}  // namespace shell
