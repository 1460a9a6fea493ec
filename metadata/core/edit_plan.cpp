#include "metadata/core/edit_plan.h"

#include <algorithm>
#include <cstring>

namespace tw {

EditPlan::EditPlan(const ByteSource& source) : source_(source), size_(source.size()) {
  if (size_ > 0) pieces_.push_back(Piece{size_, 0, nullptr, 0});
}

Status EditPlan::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!has(offset, out.size())) return fail(errors::kFillWholeBuffer);
  std::uint64_t start = 0;
  std::size_t done = 0;
  for (const Piece& piece : pieces_) {
    if (done == out.size()) break;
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
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    Piece& piece = pieces_[i];
    if (offset == start) return i;
    if (offset < start + piece.length) {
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
    start += piece.length;
  }
  return pieces_.size();
}

Status EditPlan::replace(std::uint64_t offset, std::uint64_t length, Bytes bytes) {
  if (!has(offset, length)) return fail(errors::kInvalidSeek);
  // Keep the bytes that are already there at either end of the range: only
  // what really differs becomes new bytes. Comparing never reads more than
  // twice the new bytes' size.
  std::size_t prefix = 0, suffix = 0;
  const std::size_t common = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size()));
  if (common > 0) {
    Bytes old(common);
    if (auto s = readInto(offset, old); !s) return s;
    while (prefix < common && old[prefix] == bytes[prefix]) ++prefix;
    const std::size_t room = common - prefix;
    if (room > 0) {
      if (auto s = readInto(offset + length - room, std::span(old).first(room)); !s) return s;
      while (suffix < room && old[room - 1 - suffix] == bytes[bytes.size() - 1 - suffix]) ++suffix;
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
