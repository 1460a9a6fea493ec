#include "metadata/core/edit_plan.h"

#include <algorithm>
#include <cstring>

namespace tw {

EditPlan::EditPlan(const ByteSource& source) : source_(source), size_(source.size()) {
  if (size_ > 0) pieces_.push_back(Piece{size_, 0, nullptr, 0});
}

std::pair<std::size_t, std::uint64_t> EditPlan::pieceAt(std::uint64_t offset) const {
  // Writers read and edit in runs (a tag's header, then its body; one page
  // after the other), so the search starts where the last one ended: edits
  // spread over a long file cost a step each rather than a walk over every
  // piece before them.
  if (offset >= size_) return {pieces_.size(), size_};
  auto [i, start] = hint_;
  if (i >= pieces_.size()) i = 0, start = 0;
  while (offset < start) start -= pieces_[--i].length;
  while (offset >= start + pieces_[i].length) start += pieces_[i++].length;
  hint_ = {i, start};
  return hint_;
}

Status EditPlan::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!has(offset, out.size())) return fail(ErrorKind::Damaged, errors::kFillWholeBuffer);
  auto [index, start] = pieceAt(offset);
  std::size_t done = 0;
  for (; index < pieces_.size() && done < out.size(); ++index) {
    const Piece& piece = pieces_[index];
    const std::uint64_t at = offset + done;
    if (at >= start + piece.length) {
      start += piece.length;
      continue;
    }
    const std::uint64_t within = at - start;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - within, out.size() - done));
    auto into = out.subspan(done, n);
    if (piece.fromSource()) {
      if (auto s = source_.readInto(piece.sourceOffset + within, into); !s) return s;
    } else {
      std::memcpy(into.data(), piece.bytes->data() + piece.bytesOffset + within, n);
    }
    done += n;
    start += piece.length;
  }
  return {};
}

std::size_t EditPlan::splitAt(std::uint64_t offset) {
  const auto [i, start] = pieceAt(offset);
  if (i == pieces_.size() || offset == start) return i;
  Piece& piece = pieces_[i];
  const std::uint64_t head = offset - start;
  Piece tail = piece;
  tail.length = piece.length - head;
  if (tail.fromSource())
    tail.sourceOffset += head;
  else
    tail.bytesOffset += static_cast<std::size_t>(head);
  piece.length = head;
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
  return i + 1;
}

namespace {

/// Compared a block at a time with memcmp, then byte by byte inside the
/// first block that differs.
constexpr std::size_t kCompareBlock = 64;

/// How many leading bytes of a and b (n each) are equal.
std::size_t commonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t same = 0;
  while (n - same >= kCompareBlock && std::memcmp(a + same, b + same, kCompareBlock) == 0) same += kCompareBlock;
  while (same < n && a[same] == b[same]) ++same;
  return same;
}

/// How many trailing bytes of the n bytes ending at aEnd and bEnd are equal.
std::size_t commonSuffix(const std::uint8_t* aEnd, const std::uint8_t* bEnd, std::size_t n) {
  std::size_t same = 0;
  while (n - same >= kCompareBlock &&
         std::memcmp(aEnd - same - kCompareBlock, bEnd - same - kCompareBlock, kCompareBlock) == 0) {
    same += kCompareBlock;
  }
  while (same < n && aEnd[-1 - static_cast<std::ptrdiff_t>(same)] == bEnd[-1 - static_cast<std::ptrdiff_t>(same)]) {
    ++same;
  }
  return same;
}

}  // namespace

Status EditPlan::replace(std::uint64_t offset, std::uint64_t length, Bytes bytes) {
  if (!has(offset, length)) return fail(ErrorKind::Damaged, errors::kInvalidSeek);
  // Keep the bytes that are already there at either end of the range: only
  // what really differs becomes new bytes. Comparing never reads more than
  // twice the new bytes' size.
  std::size_t prefix = 0, suffix = 0;
  const std::size_t common = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size()));
  if (common > 0) {
    Bytes old(common);
    if (auto s = readInto(offset, old); !s) return s;
    prefix = commonPrefix(old.data(), bytes.data(), common);
    const std::size_t room = common - prefix;
    if (room > 0) {
      if (auto s = readInto(offset + length - room, std::span(old).first(room)); !s) return s;
      suffix = commonSuffix(old.data() + room, bytes.data() + bytes.size(), room);
    }
  }
  offset += prefix;
  length -= prefix + suffix;
  const std::size_t newLength = bytes.size() - prefix - suffix;
  if (length == 0 && newLength == 0) return {};

  const std::size_t first = splitAt(offset);
  const std::size_t last = splitAt(offset + length);
  pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                pieces_.begin() + static_cast<std::ptrdiff_t>(last));
  hint_ = {first, offset};  // pieces before `first` did not move
  if (newLength > 0) {
    Piece piece{newLength, 0, nullptr, prefix};
    piece.bytes = std::make_shared<const Bytes>(std::move(bytes));
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first), std::move(piece));
  }
  size_ = size_ - length + newLength;
  return {};
}

void EditPlan::resize(std::uint64_t newSize) {
  if (newSize < size_) {
    const std::size_t cut = splitAt(newSize);  // before taking an iterator: splitting may reallocate
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(cut), pieces_.end());
  } else if (newSize > size_) {
    const auto extra = static_cast<std::size_t>(newSize - size_);
    pieces_.push_back(Piece{extra, 0, std::make_shared<const Bytes>(extra, std::uint8_t{0}), 0});
  }
  size_ = newSize;
}

bool EditPlan::sourceMoved() const {
  std::uint64_t at = 0;
  for (const Piece& piece : pieces_) {
    if (piece.fromSource() && piece.sourceOffset != at) return true;
    at += piece.length;
  }
  return false;
}

std::uint64_t EditPlan::newByteCount() const {
  std::uint64_t n = 0;
  for (const Piece& piece : pieces_)
    if (!piece.fromSource()) n += piece.length;
  return n;
}

bool EditPlan::changed() const {
  if (size_ != source_.size()) return true;
  if (size_ == 0) return false;
  return pieces_.size() != 1 || !pieces_[0].fromSource() || pieces_[0].sourceOffset != 0;
}

Result<Bytes> EditPlan::render() const {
  Bytes out(static_cast<std::size_t>(size_));
  if (auto s = readInto(0, out); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace tw
