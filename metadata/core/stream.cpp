/*
 * Implements byte streams over an open file, an owned growable buffer and a borrowed read-only
 * view, plus two helpers that load a range or the rest of any of them. Each stream tracks its own
 * position, and the file stream passes it to pread and pwrite, so the descriptor's own offset
 * plays no part. A read may return less than asked and returns 0 at the end, which is why the
 * helpers loop. The two memory streams share their read and seek code.
 */
#include "metadata/core/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tw {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// Reads and seeks of the two streams over bytes in memory.
std::size_t readFromMemory(ByteSpan bytes, std::uint64_t& position, std::span<std::uint8_t> out) {
  if (position >= bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - position);
  std::memcpy(out.data(), bytes.data() + position, n);
  position += n;
  return n;
}

Status seekInMemory(std::uint64_t& position, std::uint64_t to) {
  // Seeking past the end is allowed. The limit keeps the position within what size_t and ptrdiff_t
  // hold, which the casts in MemoryStream::write rely on.
  if (to > std::numeric_limits<std::size_t>::max() / 2) return fail(errors::kInvalidSeek);
  position = to;
  return {};
}

}  // namespace

Result<Bytes> readAt(Stream& stream, std::uint64_t offset, std::uint64_t n) {
  auto len = stream.length();
  if (!len) return std::unexpected(len.error());
  // Testing the offset first keeps the subtraction from wrapping: with 100 bytes, offset 90 and n
  // 20, 20 > 10 fails before anything is allocated.
  if (offset > *len || n > *len - offset) return fail(errors::kFillWholeBuffer);
  if (auto s = stream.seek(offset); !s) return std::unexpected(s.error());
  Bytes out(static_cast<std::size_t>(n));
  std::size_t got = 0;
  while (got < out.size()) {
    auto r = stream.read(std::span(out).subspan(got));
    if (!r) return std::unexpected(r.error());
    // The stream can end early if it shrank after the length was taken; without this the loop
    // would never finish.
    if (*r == 0) return fail(errors::kFillWholeBuffer);
    got += *r;
  }
  return out;
}

Result<Bytes> readToEnd(Stream& stream) {
  Bytes out;
  auto len = stream.length();
  // The length only sizes the reservation; if it is unknown or wrong, the loop still reads until a
  // read returns 0.
  if (len && *len > stream.position()) out.reserve(static_cast<std::size_t>(*len - stream.position()));
  std::uint8_t chunk[65536];
  for (;;) {
    auto r = stream.read(chunk);
    if (!r) return std::unexpected(r.error());
    if (*r == 0) break;
    out.insert(out.end(), chunk, chunk + *r);
  }
  return out;
}

// ---- FileStream ----

Result<FileStream> FileStream::open(const std::string& path, Mode mode) {
  // c_str() would end at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos) return fail("file name contained an unexpected NUL byte");
  // O_NONBLOCK only for the open itself: a FIFO with no writer would otherwise
  // block the worker forever. Reads afterwards block as usual.
  int flags = (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  int fd;
  do fd = ::open(path.c_str(), flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errors::os(errno));
  // Owned before the fcntl calls, so a failure there still closes the descriptor.
  UniqueFd owned(fd);
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) return fail(errors::os(errno));
  return FileStream(std::move(owned));
}

Result<std::size_t> FileStream::read(std::span<std::uint8_t> out) {
  // A larger buffer is filled only in part, so callers that need all of it must loop as readAt
  // does.
  std::size_t want = std::min(out.size(), kReadChunk);
  for (;;) {
    ssize_t n = ::pread(fd_.get(), out.data(), want, static_cast<off_t>(position_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errors::os(errno));
    position_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
}

// After a failure the position stands behind the bytes already written, which remain in the file.
Status FileStream::write(ByteSpan bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t want = std::min(bytes.size() - done, kReadChunk);
    ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, want, static_cast<off_t>(position_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errors::os(errno));
    if (n == 0) return fail(errors::kWriteWholeBuffer);
    done += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status FileStream::seek(std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return fail(errors::kInvalidSeek);
  position_ = position;
  return {};
}

Result<std::uint64_t> FileStream::length() {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return fail(errors::os(errno));
  // A directory can be opened for reading, so it is turned away here, where its size would
  // otherwise pass for a file length.
  if (S_ISDIR(st.st_mode)) return fail(errors::os(EISDIR));
  return static_cast<std::uint64_t>(st.st_size);
}

Status FileStream::truncate(std::uint64_t length) {
  int rc;
  do rc = ::ftruncate(fd_.get(), static_cast<off_t>(length));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(errors::os(errno));
  return {};
}

// ---- MemoryStream ----

Result<std::size_t> MemoryStream::read(std::span<std::uint8_t> out) { return readFromMemory(bytes_, position_, out); }

Status MemoryStream::write(ByteSpan bytes) {
  // Fills the gap left by a seek past the end with zeros; without it the subtraction below would
  // wrap.
  if (position_ > bytes_.size()) bytes_.resize(static_cast<std::size_t>(position_), 0);
  std::size_t at = static_cast<std::size_t>(position_);
  // Overwrites what exists and appends the rest: 5 bytes written at position 8 of 10 replace 2 and
  // add 3.
  std::size_t overlap = std::min(bytes.size(), bytes_.size() - at);
  std::copy_n(bytes.begin(), overlap, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  bytes_.insert(bytes_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(overlap), bytes.end());
  position_ += bytes.size();
  return {};
}

Status MemoryStream::seek(std::uint64_t position) { return seekInMemory(position_, position); }

// Leaves the position alone, so it may end up past the end: reads then return 0 and a write fills
// the gap.
Status MemoryStream::truncate(std::uint64_t length) {
  if (length < bytes_.size()) bytes_.resize(static_cast<std::size_t>(length));
  else bytes_.resize(static_cast<std::size_t>(length), 0);
  return {};
}

// ---- ViewStream ----

Result<std::size_t> ViewStream::read(std::span<std::uint8_t> out) { return readFromMemory(bytes_, position_, out); }

Status ViewStream::write(ByteSpan) { return fail(errors::os(EBADF)); }

Status ViewStream::seek(std::uint64_t position) { return seekInMemory(position_, position); }

Status ViewStream::truncate(std::uint64_t) { return fail(errors::os(EBADF)); }

}  // namespace tw
