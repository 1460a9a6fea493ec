#pragma once
// The file as it will be after a save: a list of pieces, each either a range
// of the source or new bytes. Container writers read the file as it stands
// now (the source with every edit so far) through the plan itself, and record
// their changes as replaced ranges; nothing is copied until the plan is
// committed, and bytes the plan keeps are never held in memory.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "metadata/core/byte_source.h"

namespace tw {

class EditPlan final : public ByteSource {
 public:
  /// One run of the planned file: `length` bytes taken either from the source
  /// at `sourceOffset`, or from `bytes` at `bytesOffset`.
  struct Piece {
    std::uint64_t length = 0;
    std::uint64_t sourceOffset = 0;
    std::shared_ptr<const Bytes> bytes;  // null for a source range
    std::size_t bytesOffset = 0;
    bool fromSource() const { return bytes == nullptr; }
    ByteSpan newBytes() const { return ByteSpan(*bytes).subspan(bytesOffset, static_cast<std::size_t>(length)); }
  };

  /// A plan that keeps the whole source as it is. The source must outlive it.
  explicit EditPlan(const ByteSource& source);

  /// The size of the file as planned so far.
  std::uint64_t size() const override { return size_; }
  /// Reads the file as planned so far.
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  /// Replaces [offset, offset + length) of the file as it now stands by
  /// `bytes`. Bytes equal to those already at either end of the range are
  /// kept as they are, so writing back an unchanged tag changes nothing.
  /// Fails with the invalid-seek text when the range passes the end.
  Status replace(std::uint64_t offset, std::uint64_t length, Bytes bytes);
  Status insert(std::uint64_t offset, Bytes bytes) { return replace(offset, 0, std::move(bytes)); }
  Status remove(std::uint64_t offset, std::uint64_t length) { return replace(offset, length, {}); }
  /// Cuts the file at `newSize`, or extends it with zero bytes.
  void resize(std::uint64_t newSize);

  /// True when the plan differs from the source in any byte or in length.
  bool changed() const;
  /// True when some byte kept from the source is no longer at its own offset:
  /// the file cannot be committed in place by writing only the new bytes.
  bool sourceMoved() const;
  /// The bytes of the planned file that are new rather than kept from the source.
  std::uint64_t newByteCount() const;

  /// The pieces in file order; adjacent pieces are never both empty.
  std::span<const Piece> pieces() const { return pieces_; }
  const ByteSource& source() const { return source_; }

  /// The whole planned file in one allocation of its size.
  Result<Bytes> render() const;

 private:
  /// Splits so that a piece boundary falls at `offset`; returns the index of
  /// the piece starting there (pieces_.size() at the end).
  std::size_t splitAt(std::uint64_t offset);
  /// The index of the piece holding the byte at `offset` and the offset it
  /// starts at; pieces_.size() and size() at or past the end.
  std::pair<std::size_t, std::uint64_t> pieceAt(std::uint64_t offset) const;
  /// How many of the first and of the last bytes of [offset, offset + length)
  /// equal those of `bytes`, comparing `common` bytes at most between both
  /// ends (the smaller of the two lengths); the two never overlap.
  Result<std::pair<std::size_t, std::size_t>> sameAtEnds(std::uint64_t offset, std::uint64_t length, ByteSpan bytes,
                                                         std::size_t common) const;

  const ByteSource& source_;
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  /// A piece index and the offset it starts at, where pieceAt last stopped.
  mutable std::pair<std::size_t, std::uint64_t> hint_{0, 0};
};

}  // namespace tw
