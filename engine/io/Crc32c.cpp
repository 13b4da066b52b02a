#include "engine/io/Crc32c.h"

#include <array>
#include <cstring>

namespace engine::io {

namespace {

constexpr std::uint32_t kPoly = 0x82F63B78u;  // reflected Castagnoli polynomial

using Table = std::array<std::uint32_t, 256>;

// Slicing by 8: t[k][b] is the register after byte b followed by k zero bytes.
const std::array<Table, 8>& SliceTables() {
  static const auto tables = [] {
    std::array<Table, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? kPoly ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
  }();
  return tables;
}

// The raw register update (no inversions) over bytes.
std::uint32_t UpdatePortable(const std::uint8_t* p, std::size_t n, std::uint32_t c) {
  const auto& t = SliceTables();
  while (n >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    v ^= c;  // little-endian: the low 4 bytes take the running value
    c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
        t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__)

// The register is linear in its input, so a stream's value can be moved past
// n further zero bytes by one table lookup per input byte. With that, three
// streams run side by side (the instruction's latency is three cycles, its
// throughput one a cycle) and are joined at the end of each block.
struct ShiftTables {
  std::array<Table, 4> t;
  explicit ShiftTables(std::size_t zeros) {
    std::uint32_t column[32];
    const std::uint8_t none[64] = {};
    for (int bit = 0; bit < 32; ++bit) {
      std::uint32_t c = 1u << bit;
      for (std::size_t left = zeros; left > 0;) {
        std::size_t step = left < sizeof none ? left : sizeof none;
        c = UpdatePortable(none, step, c);
        left -= step;
      }
      column[bit] = c;
    }
    for (int k = 0; k < 4; ++k) {
      for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t v = 0;
        for (int j = 0; j < 8; ++j) {
          if (b & (1u << j)) v ^= column[8 * k + j];
        }
        t[k][b] = v;
      }
    }
  }
  std::uint32_t operator()(std::uint32_t c) const {
    return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24];
  }
};

constexpr std::size_t kLong = 8192;  // bytes per stream in a long block
constexpr std::size_t kShort = 256;  // bytes per stream in a short block

const ShiftTables& LongShift() {
  static const ShiftTables t(kLong);
  return t;
}
const ShiftTables& ShortShift() {
  static const ShiftTables t(kShort);
  return t;
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

template <std::size_t kStream>
__attribute__((target("sse4.2"))) inline std::uint32_t ThreeStreams(const std::uint8_t*& p, std::size_t& n,
                                                                    std::uint64_t c0, const ShiftTables& shift) {
  while (n >= 3 * kStream) {
    std::uint64_t c1 = 0, c2 = 0;
    for (std::size_t i = 0; i < kStream; i += 8) {
      c0 = __builtin_ia32_crc32di(c0, Load64(p + i));
      c1 = __builtin_ia32_crc32di(c1, Load64(p + kStream + i));
      c2 = __builtin_ia32_crc32di(c2, Load64(p + 2 * kStream + i));
    }
    c0 = shift(static_cast<std::uint32_t>(c0)) ^ static_cast<std::uint32_t>(c1);
    c0 = shift(static_cast<std::uint32_t>(c0)) ^ static_cast<std::uint32_t>(c2);
    p += 3 * kStream;
    n -= 3 * kStream;
  }
  return static_cast<std::uint32_t>(c0);
}

__attribute__((target("sse4.2"))) std::uint32_t UpdateInstruction(const std::uint8_t* p, std::size_t n,
                                                                   std::uint32_t c) {
  std::uint64_t c64 = c;
  c64 = ThreeStreams<kLong>(p, n, c64, LongShift());
  c64 = ThreeStreams<kShort>(p, n, c64, ShortShift());
  while (n >= 8) {
    c64 = __builtin_ia32_crc32di(c64, Load64(p));
    p += 8;
    n -= 8;
  }
  c = static_cast<std::uint32_t>(c64);
  while (n--) c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}

#endif

}  // namespace

std::uint32_t Crc32cPortable(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return ~UpdatePortable(bytes.data(), bytes.size(), ~crc);
}

bool Crc32cHasInstruction() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
#else
  return false;
#endif
}

std::uint32_t Crc32cInstruction(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
#if defined(__x86_64__)
  return ~UpdateInstruction(bytes.data(), bytes.size(), ~crc);
#else
  return Crc32cPortable(bytes, crc);
#endif
}

std::uint32_t Crc32c(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  static const auto run = Crc32cHasInstruction() ? &Crc32cInstruction : &Crc32cPortable;
  return run(bytes, crc);
}

}  // namespace engine::io
