#pragma once
// The receive side's framing, over bytes only: no socket, no thread. The
// receive thread reads into ReadSpace() and commits what arrived; every frame
// completed by it comes out as a message, in order.
//
// Frames of up to 64 KiB are parsed out of one chunk buffer (one copy of the
// body, into the message). A larger frame's body is read straight into the
// message's own buffer, filled in steps of at most 1 MiB, so resident memory
// follows the bytes that arrived, not the length announced; the body is
// copied once more only on its way into Lua.
#include "shell/net/ReceiveProtoMsg.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace shell {

class FrameReader {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr std::size_t kGrowStep = 1024 * 1024;
  static constexpr std::size_t kReserveCap = 64 * 1024 * 1024;

  // Length fields below 10 or above maxFrameBytes are invalid.
  explicit FrameReader(std::uint32_t maxFrameBytes);

  // Where the next read should land (never empty until Failed()).
  std::span<std::uint8_t> ReadSpace();
  // n bytes were written at the start of ReadSpace(). Every frame they
  // complete is appended to out. Returns false once a length field is
  // invalid: the frames before it were appended, nothing after it is read.
  bool Commit(std::size_t n, std::vector<ReceiveProtoMsg>& out);
  // Copies bytes in through ReadSpace/Commit (tests and fuzzing).
  bool Feed(std::span<const std::uint8_t> bytes, std::vector<ReceiveProtoMsg>& out);

  bool Failed() const { return failed_; }
  std::uint32_t BadLength() const { return badLength_; }
  std::uint32_t MaxFrameBytes() const { return maxFrame_; }

 private:
  bool Parse(std::vector<ReceiveProtoMsg>& out);
  void GrowBody();

  std::uint32_t maxFrame_;
  std::vector<std::uint8_t> chunk_;
  std::size_t begin_ = 0;  // first unparsed byte of chunk_
  std::size_t end_ = 0;    // end of the bytes in chunk_

  // A large frame whose body is being read in place.
  bool inBody_ = false;
  std::int64_t bodySerial_ = 0;
  std::int32_t bodyId_ = 0;
  std::size_t bodyLength_ = 0;
  std::size_t bodyFilled_ = 0;
  std::string body_;

  bool failed_ = false;
  std::uint32_t badLength_ = 0;
};

}  // namespace shell
