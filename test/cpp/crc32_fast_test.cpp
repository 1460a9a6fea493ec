// The journal's CRC-32 by each routine this processor runs gives zlib's
// value for every length, alignment and starting register, and continues
// across pieces as zlib's does.
#include <gtest/gtest.h>

#include <string_view>

#include "src/util/crc32_fast.h"
#include "test/cpp/random_buffers.h"

namespace tw {
namespace {

ByteSpan bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

constexpr Crc32Routine kRoutines[] = {Crc32Routine::CarrylessMultiply, Crc32Routine::WideCarrylessMultiply,
                                      Crc32Routine::ArmCrc32};

TEST(Crc32Fast, KnownValues) {
  EXPECT_EQ(crc32Fast(bytesOf("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32Fast({}), 0u);
  EXPECT_EQ(crc32Fast({}, 0x12345678u), 0x12345678u);
  const Bytes zeros(4096, 0);
  EXPECT_EQ(crc32Fast(zeros), crc32Portable(zeros));
}

TEST(Crc32Fast, EveryRoutineAgreesWithZlibOnEveryLengthAndAlignment) {
  Bytes buffer;
  test::randomBuffer(21, 70000, 70000, buffer);
  for (Crc32Routine routine : kRoutines) {
    if (!crc32Runs(routine)) continue;
    SCOPED_TRACE(static_cast<int>(routine));
    test::SplitMix64 rng(7);
    // Every length around the routines' steps (16, 64, 128, 256 bytes), from
    // every alignment of an 8-byte word, then longer ones.
    for (std::size_t length = 0; length <= 600; ++length)
      for (std::size_t offset = 0; offset < 8; ++offset) {
        const ByteSpan piece = ByteSpan(buffer).subspan(offset, length);
        const auto start = static_cast<std::uint32_t>(rng.next());
        ASSERT_EQ(crc32By(routine, piece, start), crc32Portable(piece, start)) << length << " at " << offset;
      }
    for (std::size_t length : {1023u, 1024u, 1025u, 4096u, 65535u, 69999u}) {
      const ByteSpan piece = ByteSpan(buffer).subspan(1, length);
      EXPECT_EQ(crc32By(routine, piece), crc32Portable(piece)) << length;
    }
  }
}

TEST(Crc32Fast, ContinuesAcrossPieces) {
  Bytes buffer;
  test::randomBuffer(5, 20000, 20000, buffer);
  const std::uint32_t whole = crc32Portable(buffer);
  for (std::size_t cut : {0u, 1u, 63u, 64u, 100u, 512u, 10007u, 20000u}) {
    const ByteSpan all(buffer);
    EXPECT_EQ(crc32Fast(all.subspan(cut), crc32Fast(all.first(cut))), whole) << cut;
  }
}

}  // namespace
}  // namespace tw
