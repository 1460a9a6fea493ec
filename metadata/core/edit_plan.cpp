#include "metadata/core/edit_plan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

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

/// The first compared run's length; each further run is twice the last, up
/// to kLongestRun. A change near an end of the range costs one short read,
/// and a long equal run costs a few reads of about its own size.
constexpr std::size_t kFirstRun = 4096;
constexpr std::size_t kLongestRun = std::size_t{1} << 20;

}  // namespace

Result<std::pair<std::size_t, std::size_t>> EditPlan::sameAtEnds(std::uint64_t offset, std::uint64_t length,
                                                                 ByteSpan bytes, std::size_t common) const {
  // The old bytes are read in runs growing from each end, into one buffer
  // that is never zero-filled, and only until they differ: a new tag that
  // differs from the old one in its first bytes does not read the old one
  // through.
  const std::size_t capacity = std::min(common, kLongestRun);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::size_t prefix = 0;
  for (std::size_t run = kFirstRun; prefix < common; run = std::min(run * 2, kLongestRun)) {
    const std::size_t n = std::min({run, capacity, common - prefix});
    if (auto s = readInto(offset + prefix, std::span(buffer.get(), n)); !s) return std::unexpected(s.error());
    const std::size_t same = commonPrefix(buffer.get(), bytes.data() + prefix, n);
    prefix += same;
    if (same < n) break;
  }
  // The suffix is sought only in what the prefix left, so the two never overlap.
  const std::size_t room = common - prefix;
  const std::uint64_t oldEnd = offset + length;
  const std::uint8_t* newEnd = bytes.data() + bytes.size();
  std::size_t suffix = 0;
  for (std::size_t run = kFirstRun; suffix < room; run = std::min(run * 2, kLongestRun)) {
    const std::size_t n = std::min({run, capacity, room - suffix});
    if (auto s = readInto(oldEnd - suffix - n, std::span(buffer.get(), n)); !s) return std::unexpected(s.error());
    const std::size_t same = commonSuffix(buffer.get() + n, newEnd - suffix, n);
    suffix += same;
    if (same < n) break;
  }
  return std::pair{prefix, suffix};
}

Status EditPlan::replace(std::uint64_t offset, std::uint64_t length, Bytes bytes) {
  if (!has(offset, length)) return fail(ErrorKind::Damaged, errors::kInvalidSeek);
  // Keep the bytes that are already there at either end of the range: only
  // what really differs becomes new bytes.
  std::size_t prefix = 0, suffix = 0;
  const std::size_t common = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size()));
  if (common > 0) {
    auto same = sameAtEnds(offset, length, bytes, common);
    if (!same) return std::unexpected(same.error());
    std::tie(prefix, suffix) = *same;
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
