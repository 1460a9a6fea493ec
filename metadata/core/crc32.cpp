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
  for (std::uint8_t byte : data) crc = (crc << 8) ^ kTable[((crc >> 24) ^ byte) & 0xFF];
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
