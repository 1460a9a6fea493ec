/*
 * Serves bytes at explicit offsets, from memory or from an open descriptor. The public calls check
 * the range against the source's length, then pass it to the virtual readInto or viewInside. For a
 * file, those two ask fromWindows for a buffered range first and go to preadAll when no window
 * covers it. A file that opens but cannot be read keeps its error, which both return. The windows
 * are filled inside const methods with no lock, so threads sharing one FileSource must take turns.
 */
#include "metadata/core/byte_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "src/platform/file_system.h"

namespace tw {

Result<Bytes> ByteSource::read(std::uint64_t offset, std::uint64_t n) const {
  if (!has(offset, n)) return fail(ErrorKind::Damaged, errors::kFillWholeBuffer);
  Bytes out(static_cast<std::size_t>(n));
  if (auto s = readInto(offset, out); !s) return std::unexpected(s.error());
  return out;
}

Status ByteSource::readExactly(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!has(offset, out.size())) return fail(ErrorKind::Damaged, errors::kFillWholeBuffer);
  return readInto(offset, out);
}

Result<Bytes> ByteSource::readUpTo(std::uint64_t offset, std::uint64_t n) const {
  if (offset >= size()) {
    // Nothing to read; a source that cannot be read at all still says so.
    if (auto s = readInto(size(), {}); !s) return std::unexpected(s.error());
    return Bytes();
  }
  // The subtraction cannot wrap, as offset is below size() here: with 100 bytes held, asking for
  // 20 at offset 90 reads 10.
  return read(offset, std::min(n, size() - offset));
}

Result<ByteView> ByteSource::view(std::uint64_t offset, std::uint64_t n, ScratchBuffer& scratch) const {
  if (!has(offset, n)) return fail(ErrorKind::Damaged, errors::kFillWholeBuffer);
  return viewInside(offset, static_cast<std::size_t>(n), scratch);
}

Result<ByteView> ByteSource::viewInside(std::uint64_t offset, std::size_t n, ScratchBuffer& scratch) const {
  std::span<std::uint8_t> out = scratch.take(n);
  if (auto s = readInto(offset, out); !s) return std::unexpected(s.error());
  return ByteView(ByteSpan(out));
}

void ByteSource::prefetch(std::uint64_t, std::uint64_t) const {}

Result<ByteView> MemorySource::viewInside(std::uint64_t offset, std::size_t n, ScratchBuffer&) const {
  // No copy is made and the scratch buffer stays untouched, so the view lives as long as the
  // memory behind bytes_. view() has already checked the range, which subspan itself does not do.
  return ByteView(bytes_.subspan(static_cast<std::size_t>(offset), n));
}

Status MemorySource::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!has(offset, out.size())) return fail(ErrorKind::Damaged, errors::kFillWholeBuffer);
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

Status preadAll(UniqueFd::Handle fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  return platform::readAll(fd, out, offset);
}

Result<FileSource> FileSource::open(const std::string& path, Mode mode) {
  auto fd = openFile(path, mode);
  if (!fd) return std::unexpected(fd.error());
  return adopt(std::move(*fd));
}

Result<UniqueFd> openFile(const std::string& path, FileSource::Mode mode) {
  // The system takes a path as a C string, which would end at the NUL and name another file.
  if (path.find('\0') != std::string::npos) return fail("file name contained an unexpected NUL byte");
  // A non-blocking open only: a FIFO with no writer would otherwise block
  // the worker forever. Reads afterwards block as usual.
  platform::OpenFlags flags;
  flags.access = mode == FileSource::Mode::Read ? platform::Access::Read : platform::Access::ReadWrite;
  flags.nonBlockingOpen = true;
  auto fd = platform::open(path, flags);
  if (!fd) return std::unexpected(fd.error());
  // The descriptor gets its owner before setBlocking can fail and return early.
  UniqueFd owned(*fd);
  if (auto s = platform::setBlocking(*fd); !s) return std::unexpected(s.error());
  return owned;
}

Result<FileSource> FileSource::adopt(UniqueFd fd) {
  auto info = platform::stat(fd.get());
  if (!info) return std::unexpected(info.error());
  return adopt(std::move(fd), *info);
}

Result<FileSource> FileSource::adopt(UniqueFd fd, const platform::FileInfo& info) {
  // A folder opens for reading but cannot be read: every read fails as the
  // system's read would.
  if (info.kind == platform::FileKind::Folder)
    return FileSource(std::move(fd), 0, platform::systemFailure(platform::Call::Read, platform::isFolderCode()), true);
  std::uint64_t size = info.size;
  if (info.kind != platform::FileKind::Regular) {
    // A device has no length to take: measure what it holds by seeking (a
    // character device such as /dev/zero holds nothing). A pipe cannot be
    // read at an offset at all.
    auto end = platform::seekEnd(fd.get());
    if (!end) {
      // Adopting still succeeds here: the seek's error is kept under the read call's name, and
      // surfaces when something is read.
      Error error = std::move(end.error());
      error.syscall = platform::callName(platform::Call::Read);
      return FileSource(std::move(fd), 0, std::move(error), false);
    }
    size = *end;
  }
  return FileSource(std::move(fd), size, std::nullopt, false);
}

// A file of up to 16 KiB lies wholly in the head window. fromWindows tests that window before the
// tail, so such a file does not load the tail window at all.
std::size_t FileSource::windowSize() const {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_));
}

std::size_t FileSource::tailWindowSize() const {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kTailWindow, size_));
}

void FileSource::prefetch(std::uint64_t offset, std::uint64_t n) const {
  // Once a prefetch has loaded, later hints are ignored, because views may point into its buffer.
  // A failed one leaves loaded false, so another hint may try again.
  if (readError_ || prefetched_.loaded || offset >= size_) return;
  n = std::min(n, size_ - offset);
  // What one window serves, or more than the reads would take, is left to
  // them.
  if (n <= kProbeWindow || n > kMaxPrefetch) return;
  const std::size_t head = windowSize();
  // A range that the head or tail window covers by itself gains nothing from a buffer of its own.
  if (offset + n <= head || offset >= size_ - tailWindowSize()) return;
  const auto length = static_cast<std::size_t>(n);
  prefetched_.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(length);
  prefetched_.capacity = length;
  std::size_t copied = 0;
  // In a 100 KiB file with the head loaded, a hint for 20000 bytes at 6384 copies 10000 from the
  // head window and reads the other 10000.
  if (head_.loaded && offset < head) {
    // The part the head window holds is not read again.
    copied = head - static_cast<std::size_t>(offset);
    std::memcpy(prefetched_.bytes.get(), head_.bytes.get() + offset, copied);
  }
  if (!preadAll(fd_.get(), offset + copied, std::span<std::uint8_t>(prefetched_.bytes.get() + copied, length - copied)))
    return;  // the reads will meet the failure themselves
  prefetched_.offset = offset;
  prefetched_.length = length;
  prefetched_.loaded = true;
}

Status FileSource::load(Window& window, std::uint64_t offset, std::size_t n) const {
  // Cleared first, since a failed read may leave the buffer partly overwritten, and holds() must
  // not then accept the old range.
  window.loaded = false;
  if (window.capacity < n) {
    window.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    window.capacity = n;
  }
  if (auto s = preadAll(fd_.get(), offset, std::span<std::uint8_t>(window.bytes.get(), n)); !s) return s;
  window.offset = offset;
  window.length = n;
  window.loaded = true;
  return {};
}

// The order of the tests matters: the prefetched range costs no read, then come the head and tail,
// which stay put once loaded, and last the probe window, which moves. The caller must have checked
// that the range lies inside the file; the tail test looks only at the offset and relies on this.
std::optional<Result<ByteSpan>> FileSource::fromWindows(std::uint64_t offset, std::size_t n, bool probe) const {
  const std::size_t size = windowSize();
  const std::size_t tailSize = tailWindowSize();
  Window* window = nullptr;
  if (prefetched_.holds(offset, n)) {
    window = &prefetched_;
  } else if (offset + n <= size) {
    window = &head_;
    if (!head_.loaded)
      if (auto s = load(head_, 0, size); !s) return Result<ByteSpan>(std::unexpected(s.error()));
  } else if (offset >= size_ - tailSize) {
    window = &tail_;
    if (!tail_.loaded)
      if (auto s = load(tail_, size_ - tailSize, tailSize); !s) return Result<ByteSpan>(std::unexpected(s.error()));
  } else if (probe && n <= kProbeWindow) {
    window = &probe_;
    if (!probe_.holds(offset, n)) {
      // Shortened near the end of the file, so the load does not run past it. The length still
      // covers n, which is at most kProbeWindow and at most size_ - offset.
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kProbeWindow, size_ - offset));
      if (auto s = load(probe_, offset, length); !s) return Result<ByteSpan>(std::unexpected(s.error()));
    }
  } else {
    return std::nullopt;
  }
  return Result<ByteSpan>(ByteSpan(window->bytes.get() + (offset - window->offset), n));
}

Status FileSource::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Tested before the range and before the empty case, so that the zero-length read in readUpTo
  // reports a folder or pipe instead of succeeding.
  if (readError_) return std::unexpected(*readError_);
  if (!has(offset, out.size())) return fail(errors::kFillWholeBuffer);
  if (out.empty()) return {};
  // The probe window may serve here because the bytes are copied out before another read can
  // reload it.
  auto held = fromWindows(offset, out.size(), true);
  if (!held) return preadAll(fd_.get(), offset, out);
  if (!*held) return std::unexpected(held->error());
  std::memcpy(out.data(), (*held)->data(), out.size());
  return {};
}

Result<ByteView> FileSource::viewInside(std::uint64_t offset, std::size_t n, ScratchBuffer& scratch) const {
  if (readError_) return std::unexpected(*readError_);
  if (n == 0) return ByteView();
  // Not the probe window: the next small read elsewhere reloads it.
  if (auto held = fromWindows(offset, n, false)) {
    if (!*held) return std::unexpected(held->error());
    return ByteView(**held);
  }
  std::span<std::uint8_t> out = scratch.take(n);
  if (probe_.holds(offset, n)) {
    // Copied, since the next small read elsewhere reloads the probe window.
    std::memcpy(out.data(), probe_.bytes.get() + (offset - probe_.offset), n);
    return ByteView(ByteSpan(out));
  }
  std::size_t copied = 0;
  // fromWindows has refused the range, so one starting in the head window must run past its end,
  // and copied stays below n. In a 100 KiB file, 10000 bytes at 12288 take 4096 from the window
  // and read 5904.
  if (head_.loaded && offset < windowSize()) {
    // Only the part the head window does not hold is read.
    copied = windowSize() - static_cast<std::size_t>(offset);
    std::memcpy(out.data(), head_.bytes.get() + offset, copied);
  }
  if (auto s = preadAll(fd_.get(), offset + copied, out.subspan(copied)); !s) return std::unexpected(s.error());
  return ByteView(ByteSpan(out));
}

}  // namespace tw
