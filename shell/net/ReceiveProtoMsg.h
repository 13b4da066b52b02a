#pragma once
// An incoming message, parsed from a frame's payload (the bytes after the
// length field): serial, message id, body.
#include "shell/net/SendProtoMsg.h"

#include <cstdint>
#include <span>

namespace shell {

class ReceiveProtoMsg {
 public:
  // Takes the payload; throws std::invalid_argument when it is shorter than
  // the 10 bytes of serial and id.
  explicit ReceiveProtoMsg(ByteArray payload);

  // The body, a view into the kept payload (no copy per message).
  std::span<const std::uint8_t> Bytes() const {
    return std::span<const std::uint8_t>(_payload).subspan(kPayloadHeaderSize);
  }
  std::int64_t DlSn() const { return _dlSn; }
  std::int32_t ProtoId() const { return _protoId; }

 private:
  // Fold count bytes from offset, most significant first, each unsigned.
  static std::int64_t ReadBytesLong(const ByteArray& bytes, std::size_t offset, std::size_t count);
  static std::int32_t ReadBytesInt(const ByteArray& bytes, std::size_t offset, std::size_t count);

  ByteArray _payload;
  std::int64_t _dlSn;
  std::int32_t _protoId;
};

}  // namespace shell
