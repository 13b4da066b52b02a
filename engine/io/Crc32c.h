#pragma once
// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), as iSCSI and ext4
// compute it: "123456789" gives E3069283. Crc32c picks, once, the processor's
// crc32 instruction run over three interleaved streams where it exists, and
// table lookups elsewhere. crc continues an earlier value.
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

}  // namespace engine::io
