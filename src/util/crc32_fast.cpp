#include "src/util/crc32_fast.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TW_CRC32_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__GNUC__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && (defined(__linux__) || defined(__APPLE__))
#define TW_CRC32_ARM 1
#include <arm_acle.h>
#if defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif
#endif

namespace tw {

namespace {

/// zlib's routine in pieces its length type holds.
std::uint32_t zlibCrc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  uLong value = crc;
  while (n > 0) {
    const auto piece = static_cast<uInt>(std::min<std::size_t>(n, std::size_t{1} << 30));
    value = ::crc32(value, p, piece);
    p += piece;
    n -= piece;
  }
  return static_cast<std::uint32_t>(value);
}

#if TW_CRC32_CLMUL

// The message is a polynomial over GF(2) whose first bit (bit 0 of byte 0)
// is the highest term; the CRC is the message times x^32 modulo P, with the
// complemented register standing for a complement of the first 32 bits.
// Loaded little-endian, bit i of a 16-byte register is the term of degree
// D - i, D that of its first bit. Folding a register X forward by F bits
// onto the register Y there adds to Y, modulo P, X's low half times
// x^(F+32) mod P and its high half times x^(F-32) mod P: a carry-less
// product of two bit-reversed operands, each remainder reversed into bits
// 32..1, lands exactly on Y's terms (the 95-bit product in bits 1..95).
// Four registers run side by side (four pairs of them in 32-byte registers
// where the processor multiplies those), each folded at the end onto the
// last at once. What is left, 16 bytes, has the same CRC as the whole,
// which zlib's routine takes from there.

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

/// x^k mod P, bit d the term of degree d.
constexpr std::uint32_t powerModP(unsigned k) {
  std::uint32_t v = 1;
  for (unsigned i = 0; i < k; ++i) v = (v & 0x80000000u) ? (v << 1) ^ kPolynomial : v << 1;
  return v;
}

/// x^k mod P reversed into bits 32..1, as the fold multiplies it.
constexpr std::uint64_t foldConstant(unsigned k) {
  const std::uint32_t v = powerModP(k);
  std::uint64_t reversed = 0;
  for (unsigned d = 0; d < 32; ++d)
    if ((v >> d) & 1u) reversed |= std::uint64_t{1} << (32 - d);
  return reversed;
}

/// The constants that fold a 16-byte register forward: by 16 * (j + 1)
/// bytes (j < 7), by 64 bytes (past three others), by 128 (past three
/// 32-byte ones).
struct FoldConstants {
  std::uint64_t low, high;
};
constexpr FoldConstants foldBy(unsigned bytes) { return {foldConstant(8 * bytes + 32), foldConstant(8 * bytes - 32)}; }
constexpr std::array<FoldConstants, 7> makeFoldTable() {
  std::array<FoldConstants, 7> table{};
  for (unsigned j = 0; j < table.size(); ++j) table[j] = foldBy(16 * (j + 1));
  return table;
}
constexpr std::array<FoldConstants, 7> kFoldBy16s = makeFoldTable();
constexpr FoldConstants kFoldBy64 = foldBy(64), kFoldBy128 = foldBy(128);

/// The fewest bytes the carry-less routine takes: its four first registers;
/// the wide one takes twice as many, and is worth its set-up from twice that.
constexpr std::size_t kClmulMinimum = 64;
constexpr std::size_t kWideMinimum = 256;

#define TW_CLMUL_TARGET gnu::target("pclmul,sse2")

[[TW_CLMUL_TARGET, gnu::always_inline]] inline __m128i constants(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

[[TW_CLMUL_TARGET, gnu::always_inline]] inline __m128i fold(__m128i x, __m128i by, __m128i onto) {
  const __m128i low = _mm_clmulepi64_si128(x, by, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, by, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), onto);
}

[[TW_CLMUL_TARGET, gnu::always_inline]] inline __m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

/// `x` folded forward by 16 * (j + 1) bytes onto `onto`.
[[TW_CLMUL_TARGET, gnu::always_inline]] inline __m128i foldFar(__m128i x, std::size_t j, __m128i onto) {
  return fold(x, constants(kFoldBy16s[j]), onto);
}

/// The CRC from the register `x` that folded everything before `p`: the n
/// bytes left folded in 16 at a time, then the register's 16 bytes and what
/// did not fill one by the table.
[[TW_CLMUL_TARGET, gnu::always_inline]] inline std::uint32_t finish(__m128i x, const std::uint8_t* p, std::size_t n) {
  const __m128i by16 = constants(kFoldBy16s[0]);
  for (; n >= 16; p += 16, n -= 16) x = fold(x, by16, load(p));
  alignas(16) std::uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  // The register's 16 bytes, from a zero register, then the rest: zlib's
  // routine complements its register on the way in and out, so starting it
  // from all ones gives the complement of the plain register after `last`.
  return zlibCrc32(p, n, zlibCrc32(last, sizeof last, 0xFFFFFFFFu));
}

/// n >= kClmulMinimum.
[[TW_CLMUL_TARGET]] std::uint32_t clmulCrc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const __m128i by64 = constants(kFoldBy64);
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = fold(x0, by64, load(p));
    x1 = fold(x1, by64, load(p + 16));
    x2 = fold(x2, by64, load(p + 32));
    x3 = fold(x3, by64, load(p + 48));
  }
  // Each register folded at once onto the last.
  return finish(foldFar(x0, 2, foldFar(x1, 1, foldFar(x2, 0, x3))), p, n);
}

#define TW_WIDE_TARGET gnu::target("avx2,vpclmulqdq,pclmul")

[[TW_WIDE_TARGET, gnu::always_inline]] inline __m256i fold256(__m256i y, __m256i by, __m256i onto) {
  const __m256i low = _mm256_clmulepi64_epi128(y, by, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(y, by, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), onto);
}

[[TW_WIDE_TARGET, gnu::always_inline]] inline __m256i load256(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

/// The same with 32-byte registers, each two 16-byte ones folded at once;
/// n >= kWideMinimum.
[[TW_WIDE_TARGET]] std::uint32_t wideClmulCrc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const __m256i by128 = _mm256_broadcastsi128_si256(constants(kFoldBy128));
  __m256i y0 = _mm256_xor_si256(load256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(~crc)));
  __m256i y1 = load256(p + 32), y2 = load256(p + 64), y3 = load256(p + 96);
  p += 128;
  n -= 128;
  for (; n >= 128; p += 128, n -= 128) {
    y0 = fold256(y0, by128, load256(p));
    y1 = fold256(y1, by128, load256(p + 32));
    y2 = fold256(y2, by128, load256(p + 64));
    y3 = fold256(y3, by128, load256(p + 96));
  }
  // The eight 16-byte registers, each folded at once onto the last.
  __m128i x = _mm256_extracti128_si256(y3, 1);
  x = foldFar(_mm256_castsi256_si128(y3), 0, x);
  x = foldFar(_mm256_extracti128_si256(y2, 1), 1, x);
  x = foldFar(_mm256_castsi256_si128(y2), 2, x);
  x = foldFar(_mm256_extracti128_si256(y1, 1), 3, x);
  x = foldFar(_mm256_castsi256_si128(y1), 4, x);
  x = foldFar(_mm256_extracti128_si256(y0, 1), 5, x);
  x = foldFar(_mm256_castsi256_si128(y0), 6, x);
  // Nothing 32 bytes wide is left: the upper halves are cleared, or the
  // 16-byte code that follows, here and in the caller, would pay for them on
  // processors that keep their state.
  _mm256_zeroupper();
  return finish(x, p, n);
}

bool hasCarrylessMultiply() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
}

/// The 32-byte carry-less multiplication, with AVX2, and the system saving
/// the 32-byte registers across a switch of threads.
bool hasWideCarrylessMultiply() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 0x6) != 0x6) return false;  // the 16- and 32-byte register states
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX2) != 0 && (ecx & bit_VPCLMULQDQ) != 0;
}

#endif  // TW_CRC32_CLMUL

#if TW_CRC32_ARM

[[gnu::target("+crc")]] std::uint32_t armCrc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  std::uint32_t r = ~crc;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    r = __crc32d(r, v);
  }
  for (; n > 0; ++p, --n) r = __crc32b(r, *p);
  return ~r;
}

bool hasArmCrc32() {
#if defined(__linux__)
  return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
#else
  return true;  // every arm64 processor Apple ships has it
#endif
}

#endif  // TW_CRC32_ARM

Crc32Routine detectRoutine() {
#if TW_CRC32_CLMUL
  if (hasCarrylessMultiply()) return hasWideCarrylessMultiply() ? Crc32Routine::WideCarrylessMultiply
                                                                  : Crc32Routine::CarrylessMultiply;
#endif
#if TW_CRC32_ARM
  if (hasArmCrc32()) return Crc32Routine::ArmCrc32;
#endif
  return Crc32Routine::Portable;
}

const Crc32Routine kRoutine = detectRoutine();

}  // namespace

Crc32Routine crc32Routine() { return kRoutine; }

bool crc32Runs(Crc32Routine routine) {
  switch (routine) {
    case Crc32Routine::Portable:
      return true;
    case Crc32Routine::CarrylessMultiply:
      return kRoutine == routine || kRoutine == Crc32Routine::WideCarrylessMultiply;
    default:
      return kRoutine == routine;
  }
}

std::uint32_t crc32Portable(ByteSpan bytes, std::uint32_t crc) { return zlibCrc32(bytes.data(), bytes.size(), crc); }

std::uint32_t crc32By(Crc32Routine routine, ByteSpan bytes, std::uint32_t crc) {
  switch (routine) {
#if TW_CRC32_CLMUL
    case Crc32Routine::WideCarrylessMultiply:
      if (bytes.size() >= kWideMinimum) return wideClmulCrc32(bytes.data(), bytes.size(), crc);
      [[fallthrough]];
    case Crc32Routine::CarrylessMultiply:
      if (bytes.size() >= kClmulMinimum) return clmulCrc32(bytes.data(), bytes.size(), crc);
      break;
#endif
#if TW_CRC32_ARM
    case Crc32Routine::ArmCrc32:
      return armCrc32(bytes.data(), bytes.size(), crc);
#endif
    default:
      break;
  }
  return crc32Portable(bytes, crc);
}

std::uint32_t crc32Fast(ByteSpan bytes, std::uint32_t crc) { return crc32By(kRoutine, bytes, crc); }

}  // namespace tw
