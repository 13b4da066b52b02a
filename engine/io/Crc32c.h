#pragma once
// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), as iSCSI and ext4
// compute it: "123456789" gives E3069283. Crc32c picks, once, the fastest
// path the processor has: folding with carry-less multiplies, else the crc32
// instruction over three interleaved streams, else table lookups. crc
// continues an earlier value.
#include <cstdint>
#include <span>

namespace engine::io {

std::uint32_t Crc32c(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The two paths on their own, for tests and benchmarks.
std::uint32_t Crc32cPortable(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// Whether this processor has the crc32 instruction (SSE 4.2).
bool Crc32cHasInstruction();
// Requires Crc32cHasInstruction().
std::uint32_t Crc32cInstruction(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// Whether this processor can fold with 512-bit carry-less multiplies
// (AVX-512 with VPCLMULQDQ), the fastest path.
bool Crc32cHasFolding();
// Requires Crc32cHasFolding().
std::uint32_t Crc32cFolding(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace engine::io
