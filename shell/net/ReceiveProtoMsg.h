#pragma once
// An incoming message, parsed from a frame's payload (the bytes after the
// length field): serial, message id, body.
#include "shell/net/SendProtoMsg.h"

#include <cstdint>
#include <string>

namespace shell {

class ReceiveProtoMsg {
 public:
  // From the payload; throws std::invalid_argument when it is shorter than
  // the 10 bytes of serial and id.
  explicit ReceiveProtoMsg(const ByteArray& payload);
  ReceiveProtoMsg(const std::uint8_t* payload, std::size_t size);
  // From parts already read (a body read in place).
  ReceiveProtoMsg(std::int64_t dlSn, std::int32_t protoId, std::string bytes)
      : _bytes(std::move(bytes)), _dlSn(dlSn), _protoId(protoId) {}

  // The body, as the scripts' callback takes it (binary-safe).
  const std::string& Bytes() const { return _bytes; }
  std::int64_t DlSn() const { return _dlSn; }
  std::int32_t ProtoId() const { return _protoId; }

 private:
  // Fold count bytes from offset, most significant first, each unsigned.
  static std::int64_t ReadBytesLong(const std::uint8_t* bytes, std::size_t offset, std::size_t count);
  static std::int32_t ReadBytesInt(const std::uint8_t* bytes, std::size_t offset, std::size_t count);

  std::string _bytes;
  std::int64_t _dlSn;
  std::int32_t _protoId;
};

}  // namespace shell
