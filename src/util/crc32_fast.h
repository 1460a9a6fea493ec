#pragma once
// CRC-32 as zlib computes it (generator 0x04C11DB7, bits taken least
// significant first, the register complemented before and after), by the
// processor's own instructions where it has them: carry-less multiplication
// (PCLMULQDQ, and VPCLMULQDQ on 32-byte registers where the processor has
// it) on x86-64, the CRC32 instructions on arm64. Which routine runs
// is chosen once, at the first call, from what the processor reports, so one
// binary runs on every processor of its architecture; zlib's routine serves
// the others and every input shorter than the fast routines' first step.

#include <cstdint>

#include "common/bytes.h"

namespace tw {

enum class Crc32Routine : std::uint8_t { Portable, CarrylessMultiply, WideCarrylessMultiply, ArmCrc32 };

/// The routine crc32Fast() uses on this processor.
Crc32Routine crc32Routine();

/// The CRC of `bytes`, continuing `crc` (0 to start), by the fastest
/// routine the processor has.
std::uint32_t crc32Fast(ByteSpan bytes, std::uint32_t crc = 0);

/// The same by zlib's routine, on any processor.
std::uint32_t crc32Portable(ByteSpan bytes, std::uint32_t crc = 0);

/// Whether this processor runs `routine`: Portable, crc32Routine(), and the
/// 16-byte carry-less routine where the 32-byte one runs.
bool crc32Runs(Crc32Routine routine);

/// The same by `routine`, one that crc32Runs (tests compare them).
std::uint32_t crc32By(Crc32Routine routine, ByteSpan bytes, std::uint32_t crc = 0);

}  // namespace tw
