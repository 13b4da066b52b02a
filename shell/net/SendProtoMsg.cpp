/*
 * Checks that a body fits the frame's 32-bit length field, and builds whole frames in a fresh
 * buffer.
 */
#include "shell/net/SendProtoMsg.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace shell {

SendProtoMsg::SendProtoMsg(std::int64_t ul, std::int32_t protoId, ByteArray bytes)
    : _ulSn(ul), _protoId(protoId), _bytes(std::move(bytes)) {
  // The length field also counts the serial and id, so the longest body is 4294967285 bytes.
  if (_bytes.size() > std::numeric_limits<std::uint32_t>::max() - kPayloadHeaderSize) {
    throw std::length_error("message body of " + std::to_string(_bytes.size()) + " bytes is too long for one frame");
  }
}

ByteArray SendProtoMsg::SendStream() const {
  ByteArray frame;
  frame.reserve(FrameSize());
  AppendFrame(frame);
  return frame;
}

}  // namespace shell
