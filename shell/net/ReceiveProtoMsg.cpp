#include "shell/net/ReceiveProtoMsg.h"

#include <stdexcept>
#include <string>

namespace shell {

ReceiveProtoMsg::ReceiveProtoMsg(ByteArray payload) : _payload(std::move(payload)) {
  if (_payload.size() < kPayloadHeaderSize) {
    throw std::invalid_argument("message payload of " + std::to_string(_payload.size()) +
                                " bytes is shorter than its 10-byte serial and id");
  }
  _dlSn = ReadBytesLong(_payload, 0, 8);
  _protoId = ReadBytesInt(_payload, 8, 2);
}

// Folded unsigned: a signed fold overflows for every negative serial.
std::int64_t ReceiveProtoMsg::ReadBytesLong(const ByteArray& bytes, std::size_t offset, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[offset + i];
  return static_cast<std::int64_t>(value);
}

std::int32_t ReceiveProtoMsg::ReadBytesInt(const ByteArray& bytes, std::size_t offset, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[offset + i];
  return static_cast<std::int32_t>(value);
}

}  // namespace shell
