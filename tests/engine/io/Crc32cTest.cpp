// Both CRC-32C paths against published vectors and against a bit-at-a-time
// reference, over lengths that cross every block boundary of the
// three-stream form.
#include "engine/io/Crc32c.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string_view>
#include <vector>

namespace {

namespace io = engine::io;
using Crc = std::function<std::uint32_t(std::span<const std::uint8_t>, std::uint32_t)>;

// The register is inverted on entry and on exit, so the result of one call can be passed as crc to
// the next to continue over more bytes.
std::uint32_t Reference(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  std::uint32_t c = ~crc;
  for (std::uint8_t b : bytes) {
    c ^= b;
    // The bit-reversed form shifts right: when the low bit drops out as 1, the reversed Castagnoli
    // polynomial is mixed in.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The length comes from the view, so zero bytes inside the text count. The span points into the
// caller's memory, which must stay alive.
std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::pair<const char*, Crc>> Paths() {
  std::vector<std::pair<const char*, Crc>> paths = {{"portable", io::Crc32cPortable}, {"dispatched", io::Crc32c}};
  // These paths need processor support, so each is listed only where its own check reports it. The
  // portable and dispatched ones are tested everywhere.
  if (io::Crc32cHasInstruction()) paths.emplace_back("instruction", io::Crc32cInstruction);
  if (io::Crc32cHasFolding()) paths.emplace_back("folding", io::Crc32cFolding);
  return paths;
}

TEST(Crc32cTest, PublishedVectors) {
  const std::string zeros(32, '\0'), ones(32, '\xff');
  std::string ascending(32, 0), descending(32, 0);
  for (int i = 0; i < 32; ++i) {
    ascending[i] = static_cast<char>(i);
    descending[i] = static_cast<char>(31 - i);
  }
  for (const auto& [name, crc] : Paths()) {
    EXPECT_EQ(crc(Span(""), 0), 0u) << name;
    EXPECT_EQ(crc(Span("123456789"), 0), 0xE3069283u) << name;
    // RFC 3720 (iSCSI), appendix B.4.
    EXPECT_EQ(crc(Span(zeros), 0), 0x8A9136AAu) << name;
    EXPECT_EQ(crc(Span(ones), 0), 0x62A8AB43u) << name;
    EXPECT_EQ(crc(Span(ascending), 0), 0x46DD794Eu) << name;
    EXPECT_EQ(crc(Span(descending), 0), 0x113FDB5Cu) << name;
  }
}

TEST(Crc32cTest, EveryPathMatchesTheReferenceAcrossBlockBoundaries) {
  // 49152 + 2304 + 64 = 51520 bytes: two rounds of 3 * 8192, three rounds of 3 * 256 and a short
  // rest.
  std::vector<std::uint8_t> data(3 * 8192 * 2 + 3 * 256 * 3 + 64);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::vector<std::size_t> lengths = {
      256,   257,        511, 512, 1023, 4096 + 17,        0,     1,     7,     8,
      9,     255,        767, 768, 769,  3 * 256 * 2 + 13, 24575, 24576, 24577, 24576 + 768 + 5,
      49151, data.size()};
  for (std::size_t n : lengths) {
    auto part = std::span<const std::uint8_t>(data).first(n);
    // A start value other than 0 exposes a path that ignores the crc it is given.
    const std::uint32_t want = Reference(part, 0x1234u);
    for (const auto& [name, crc] : Paths()) EXPECT_EQ(crc(part, 0x1234u), want) << name << " length " << n;
  }
  // Unaligned starts, and continuing over pieces gives the whole.
  for (std::size_t start : {1u, 3u, 5u}) {
    auto part = std::span<const std::uint8_t>(data).subspan(start, 30000);
    for (const auto& [name, crc] : Paths()) {
      EXPECT_EQ(crc(part, 0), Reference(part, 0)) << name << " start " << start;
      // The first 10001 bytes give the start value for the rest. The odd split also moves the
      // second piece to another alignment.
      EXPECT_EQ(crc(part.subspan(10001), crc(part.first(10001), 0)), crc(part, 0)) << name;
    }
  }
}

}  // namespace
