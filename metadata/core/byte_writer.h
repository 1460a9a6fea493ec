/*
 * Builds a byte sequence in memory, with numbers in either byte order. The appending calls return
 * the writer, so they can be chained, and the wider numbers are built from the narrower ones down
 * to u8. A field whose value is known only later can be appended as a placeholder and overwritten
 * by a patch call at its offset, which size() gives just before the append. take() moves the
 * result out and comes last.
 */
#pragma once
// Appends fixed-width numbers and text to a growing byte vector.

#include <cstdint>
#include <string_view>
#include <utility>

#include "common/bytes.h"

namespace tw {

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::size_t reserve) { out_.reserve(reserve); }
  /// Appends to `start`, keeping its bytes and its capacity.
  explicit ByteWriter(Bytes start) : out_(std::move(start)) {}

  ByteWriter& u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
  }
  ByteWriter& u16be(std::uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
  ByteWriter& u16le(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  // The top byte of v is dropped: 0x01020304 is written as 02 03 04.
  ByteWriter& u24be(std::uint32_t v) { return u8((v >> 16) & 0xFF).u8((v >> 8) & 0xFF).u8(v & 0xFF); }
  ByteWriter& u32be(std::uint32_t v) { return u16be(v >> 16).u16be(v & 0xFFFF); }
  ByteWriter& u32le(std::uint32_t v) { return u16le(v & 0xFFFF).u16le(v >> 16); }
  ByteWriter& u64be(std::uint64_t v) { return u32be(v >> 32).u32be(v & 0xFFFFFFFF); }
  ByteWriter& u64le(std::uint64_t v) { return u32le(v & 0xFFFFFFFF).u32le(v >> 32); }
  /// Four 7-bit groups; the caller keeps v below 2^28.
  ByteWriter& synchsafe32(std::uint32_t v) {
    // For example, 300 is 2 * 128 + 44 and is written as 0, 0, 2, 44.
    return u8((v >> 21) & 0x7F).u8((v >> 14) & 0x7F).u8((v >> 7) & 0x7F).u8(v & 0x7F);
  }
  ByteWriter& text(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& bytes(ByteSpan b) {
    // The span must not point into this writer's own bytes, since growing the vector may move
    // them.
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
  }
  ByteWriter& zeros(std::size_t n) {
    out_.insert(out_.end(), n, 0);
    return *this;
  }
  /// Overwrites 4 bytes at `at` (already written) with a big-endian value.
  void patchU32be(std::size_t at, std::uint32_t v) {
    // Indexing is unchecked and does not grow the vector, so at + 4 must not exceed size().
    out_[at] = v >> 24;
    out_[at + 1] = (v >> 16) & 0xFF;
    out_[at + 2] = (v >> 8) & 0xFF;
    out_[at + 3] = v & 0xFF;
  }
  void patchU16be(std::size_t at, std::uint16_t v) {
    out_[at] = v >> 8;
    out_[at + 1] = v & 0xFF;
  }
  void patchU16le(std::size_t at, std::uint16_t v) {
    out_[at] = v & 0xFF;
    out_[at + 1] = v >> 8;
  }
  void patchU32le(std::size_t at, std::uint32_t v) {
    // The low half goes first, each half itself low byte first: 0x01020304 becomes 04 03 02 01.
    patchU16le(at, v & 0xFFFF);
    patchU16le(at + 2, v >> 16);
  }
  void patchU64be(std::size_t at, std::uint64_t v) {
    patchU32be(at, v >> 32);
    patchU32be(at + 4, v & 0xFFFFFFFF);
  }
  void patchU64le(std::size_t at, std::uint64_t v) {
    patchU32le(at, v & 0xFFFFFFFF);
    patchU32le(at + 4, v >> 32);
  }

  std::size_t size() const { return out_.size(); }
  const Bytes& view() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

}  // namespace tw
