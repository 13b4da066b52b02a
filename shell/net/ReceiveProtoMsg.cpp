/*
 * Splits a frame's payload into its big-endian serial and message id, and copies whatever follows
 * as the body.
 */
#include "shell/net/ReceiveProtoMsg.h"

#include <stdexcept>
#include <string>

namespace shell {

ReceiveProtoMsg::ReceiveProtoMsg(const ByteArray& payload) : ReceiveProtoMsg(payload.data(), payload.size()) {}

ReceiveProtoMsg::ReceiveProtoMsg(const std::uint8_t* payload, std::size_t size) {
  // A payload of exactly 10 bytes passes and gives an empty body.
  if (size < kPayloadHeaderSize) {
    throw std::invalid_argument("message payload of " + std::to_string(size) +
                                " bytes is shorter than its 10-byte serial and id");
  }
  _dlSn = ReadBytesLong(payload, 0, 8);
  // Two bytes never reach the sign bit of the 32-bit result, so an id sent as -1 arrives as 65535.
  _protoId = ReadBytesInt(payload, 8, 2);
  _bytes.assign(reinterpret_cast<const char*>(payload) + kPayloadHeaderSize, size - kPayloadHeaderSize);
}

// Folded unsigned: a signed fold overflows for every negative serial.
std::int64_t ReceiveProtoMsg::ReadBytesLong(const std::uint8_t* bytes, std::size_t offset, std::size_t count) {
  std::uint64_t value = 0;
  // Each step moves the earlier bytes up by eight bits: 0x01, 0x02 folds to 0x0102, which is 258.
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[offset + i];
  return static_cast<std::int64_t>(value);
}

std::int32_t ReceiveProtoMsg::ReadBytesInt(const std::uint8_t* bytes, std::size_t offset, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[offset + i];
  return static_cast<std::int32_t>(value);
}

}  // namespace shell
