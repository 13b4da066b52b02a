#include "engine/io/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Folding with carry-less multiplies (AVX-512 VPCLMULQDQ): the register is
// the message polynomial times x^32 mod P, so a 16-byte block can be moved d
// bytes further on by two 64 x 32-bit products (its first half by
// x^(8d+63) mod P, its second by x^(8d-1) mod P, the extra x coming from the
// product's bit order) and added into the block there. Eight 64-byte
// accumulators fold 512 bytes a step, enough to hide the multiplies'
// latency; what is left is one block, whose register the crc32 instruction
// gives.
std::uint64_t FoldConstant(std::size_t bits) {
  std::uint32_t c = 0x80000000u;  // 1, in the register's bit order
  while (bits--) c = (c >> 1) ^ ((c & 1) ? kPoly : 0);
  return static_cast<std::uint64_t>(c) << 32;
}

struct FoldConstants {
  std::uint64_t lo, hi;
  explicit FoldConstants(std::size_t bytes) : lo(FoldConstant(8 * bytes + 63)), hi(FoldConstant(8 * bytes - 1)) {}
};

#define RT_FOLD_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.2")))

RT_FOLD_TARGET inline __m512i Fold512(__m512i a, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11), next,
                                   0x96);
}

RT_FOLD_TARGET inline __m128i Fold128(__m128i a, const FoldConstants& k) {
  const __m128i kk = _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
  return _mm_xor_si128(_mm_clmulepi64_si128(a, kk, 0x00), _mm_clmulepi64_si128(a, kk, 0x11));
}

RT_FOLD_TARGET inline __m512i Broadcast(const FoldConstants& k) {
  const auto lo = static_cast<long long>(k.lo), hi = static_cast<long long>(k.hi);
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

constexpr std::size_t kFoldLanes = 8;               // 64-byte accumulators in flight
constexpr std::size_t kFoldStep = 64 * kFoldLanes;  // bytes folded a step

// Requires n >= kFoldStep; consumes whole steps and returns the register.
RT_FOLD_TARGET std::uint32_t UpdateFolding(const std::uint8_t*& p, std::size_t& n, std::uint32_t c) {
  static const FoldConstants kStep(kFoldStep), k64(64), k48(48), k32(32), k16(16);
  const __m512i byStep = Broadcast(kStep);
  const __m512i by64 = Broadcast(k64);
  __m512i x[kFoldLanes];
  for (std::size_t i = 0; i < kFoldLanes; ++i) x[i] = _mm512_loadu_si512(p + 64 * i);
  // The running register enters as the first 4 bytes' XOR.
  x[0] = _mm512_xor_si512(x[0], _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(c)), 0));
  p += kFoldStep;
  n -= kFoldStep;
  while (n >= kFoldStep) {
    for (std::size_t i = 0; i < kFoldLanes; ++i) x[i] = Fold512(x[i], byStep, _mm512_loadu_si512(p + 64 * i));
    p += kFoldStep;
    n -= kFoldStep;
  }
  for (std::size_t i = 1; i < kFoldLanes; ++i) x[i] = Fold512(x[i - 1], by64, x[i]);
  const __m512i y = x[kFoldLanes - 1];
  __m128i last = _mm_xor_si128(_mm_xor_si128(Fold128(_mm512_maskz_extracti32x4_epi32(0xF, y, 0), k48),
                                             Fold128(_mm512_maskz_extracti32x4_epi32(0xF, y, 1), k32)),
                               _mm_xor_si128(Fold128(_mm512_maskz_extracti32x4_epi32(0xF, y, 2), k16),
                                             _mm512_maskz_extracti32x4_epi32(0xF, y, 3)));
  std::uint64_t r = __builtin_ia32_crc32di(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(last)));
  r = __builtin_ia32_crc32di(r, static_cast<std::uint64_t>(_mm_extract_epi64(last, 1)));
  return static_cast<std::uint32_t>(r);
}

#endif

}  // namespace

bool Crc32cHasFolding() {
#if defined(__x86_64__)
  static const bool has = Crc32cHasInstruction() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq") &&
                          __builtin_cpu_supports("pclmul");
  return has;
#else
  return false;
#endif
}

std::uint32_t Crc32cFolding(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
#if defined(__x86_64__)
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint32_t c = ~crc;
  if (n >= kFoldStep) c = UpdateFolding(p, n, c);
  return ~UpdateInstruction(p, n, c);
#else
  return Crc32cPortable(bytes, crc);
#endif
}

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
  static const auto run = Crc32cHasFolding()       ? &Crc32cFolding
                          : Crc32cHasInstruction() ? &Crc32cInstruction
                                                   : &Crc32cPortable;
  return run(bytes, crc);
}

}  // namespace engine::io
