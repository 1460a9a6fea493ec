#include "metadata/core/crc32.h"

#include <array>

namespace tw {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

/// kSlices[k][b]: the register after byte b followed by k zero bytes, so
/// eight bytes are taken in one step of eight independent look-ups.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeSlices() {
  std::array<std::array<std::uint32_t, 256>, 8> slices{};
  slices[0] = kTable;
  for (std::size_t k = 1; k < slices.size(); ++k)
    for (std::size_t b = 0; b < 256; ++b) {
      const std::uint32_t r = slices[k - 1][b];
      slices[k][b] = (r << 8) ^ kTable[r >> 24];
    }
  return slices;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> kSlices = makeSlices();

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Product of two polynomials over GF(2), reduced modulo the generator (whose
// x^32 term is implied).
std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int bit = 31; bit >= 0; --bit) {
    product = (product & 0x80000000u) ? (product << 1) ^ kPolynomial : product << 1;
    if ((b >> bit) & 1u) product ^= a;
  }
  return product;
}

}  // namespace

std::uint32_t crc32Ogg(ByteSpan data, std::uint32_t crc) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t high = crc ^ bigEndian32(p);
    const std::uint32_t low = bigEndian32(p + 4);
    crc = kSlices[7][high >> 24] ^ kSlices[6][(high >> 16) & 0xFF] ^ kSlices[5][(high >> 8) & 0xFF] ^
          kSlices[4][high & 0xFF] ^ kSlices[3][low >> 24] ^ kSlices[2][(low >> 16) & 0xFF] ^
          kSlices[1][(low >> 8) & 0xFF] ^ kSlices[0][low & 0xFF];
  }
  for (; n > 0; --n, ++p) crc = (crc << 8) ^ kTable[((crc >> 24) ^ *p) & 0xFF];
  return crc;
}

std::uint32_t crc32OggAppendZeros(std::uint32_t crc, std::uint64_t n) {
  // Feeding a zero byte multiplies the register by x^8 modulo the generator,
  // so n zero bytes multiply it by x^(8n), found by repeated squaring.
  std::uint32_t power = 1u << 8;  // x^8
  std::uint32_t factor = 1;       // x^0
  for (; n > 0; n >>= 1) {
    if (n & 1) factor = multiplyModP(factor, power);
    power = multiplyModP(power, power);
  }
  return multiplyModP(crc, factor);
}

}  // namespace tw
