#pragma once
// Checked, non-owning reads over bytes that came from a file. Every accessor
// returns nullopt instead of reading past the end, so a size field taken from
// a hostile file can never make a reader step outside the bytes really there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"

namespace tw {

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(ByteSpan bytes) : bytes_(bytes) {}
  ByteView(const Bytes& bytes) : bytes_(bytes) {}  // NOLINT: implicit by design

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  ByteSpan span() const { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }

  /// True when [at, at + n) lies inside the view.
  bool has(std::size_t at, std::size_t n) const {
    return at <= bytes_.size() && n <= bytes_.size() - at;
  }

  std::optional<std::uint8_t> u8(std::size_t at) const {
    if (!has(at, 1)) return std::nullopt;
    return bytes_[at];
  }
  std::optional<std::uint16_t> u16be(std::size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
  }
  std::optional<std::uint16_t> u16le(std::size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[at + 1] << 8 | bytes_[at]);
  }
  std::optional<std::uint32_t> u24be(std::size_t at) const {
    if (!has(at, 3)) return std::nullopt;
    return std::uint32_t{bytes_[at]} << 16 | std::uint32_t{bytes_[at + 1]} << 8 | bytes_[at + 2];
  }
  std::optional<std::uint32_t> u32be(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return std::uint32_t{bytes_[at]} << 24 | std::uint32_t{bytes_[at + 1]} << 16 |
           std::uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3];
  }
  std::optional<std::uint32_t> u32le(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return std::uint32_t{bytes_[at + 3]} << 24 | std::uint32_t{bytes_[at + 2]} << 16 |
           std::uint32_t{bytes_[at + 1]} << 8 | bytes_[at];
  }
  std::optional<std::uint64_t> u64be(std::size_t at) const {
    auto hi = u32be(at), lo = u32be(at + 4);
    if (!hi || !lo) return std::nullopt;
    return std::uint64_t{*hi} << 32 | *lo;
  }
  std::optional<std::uint64_t> u64le(std::size_t at) const {
    auto lo = u32le(at), hi = u32le(at + 4);
    if (!hi || !lo) return std::nullopt;
    return std::uint64_t{*hi} << 32 | *lo;
  }
  /// Four 7-bit groups, most significant first; nullopt when a high bit is set.
  std::optional<std::uint32_t> synchsafe32(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      if (bytes_[at + i] & 0x80) return std::nullopt;
      v = v << 7 | bytes_[at + i];
    }
    return v;
  }
  /// The sub-view [at, at + n), or nullopt when it does not fit.
  std::optional<ByteView> sub(std::size_t at, std::size_t n) const {
    if (!has(at, n)) return std::nullopt;
    return ByteView(bytes_.subspan(at, n));
  }
  /// Everything from `at` to the end (empty when at >= size).
  ByteView from(std::size_t at) const {
    if (at >= bytes_.size()) return ByteView();
    return ByteView(bytes_.subspan(at));
  }
  /// True when the bytes at `at` equal `text`.
  bool startsWith(std::size_t at, std::string_view text) const {
    if (!has(at, text.size())) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (bytes_[at + i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
  }
  Bytes copy() const { return Bytes(bytes_.begin(), bytes_.end()); }

 private:
  ByteSpan bytes_;
};

}  // namespace tw
