#include "metadata/core/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tw {

Result<Bytes> ByteSource::read(std::uint64_t offset, std::uint64_t n) const {
  if (!has(offset, n)) return fail(ErrorKind::Damaged, errors::kFillWholeBuffer);
  Bytes out(static_cast<std::size_t>(n));
  if (auto s = readInto(offset, out); !s) return std::unexpected(s.error());
  return out;
}

Result<Bytes> ByteSource::readUpTo(std::uint64_t offset, std::uint64_t n) const {
  if (offset >= size()) {
    // Nothing to read; a source that cannot be read at all still says so.
    if (auto s = readInto(size(), {}); !s) return std::unexpected(s.error());
    return Bytes();
  }
  return read(offset, std::min(n, size() - offset));
}

Status MemorySource::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!has(offset, out.size())) return fail(ErrorKind::Damaged, errors::kFillWholeBuffer);
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

Status preadAll(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t r = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(errors::os(errno));
    }
    if (r == 0) return fail(errors::kFillWholeBuffer);
    got += static_cast<std::size_t>(r);
  }
  return {};
}

Result<FileSource> FileSource::open(const std::string& path, Mode mode) {
  auto fd = openFile(path, mode);
  if (!fd) return std::unexpected(fd.error());
  return adopt(std::move(*fd));
}

Result<UniqueFd> openFile(const std::string& path, FileSource::Mode mode) {
  using Mode = FileSource::Mode;
  if (path.find('\0') != std::string::npos) return fail("file name contained an unexpected NUL byte");
  // O_NONBLOCK only for the open itself: a FIFO with no writer would otherwise
  // block the worker forever. Reads afterwards block as usual.
  const int flags = (mode == Mode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  int fd;
  do fd = ::open(path.c_str(), flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errors::os(errno));
  UniqueFd owned(fd);
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) return fail(errors::os(errno));
  return owned;
}

Result<FileSource> FileSource::adopt(UniqueFd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errors::os(errno));
  // A folder opens for reading but cannot be read: every read fails as the
  // system's read would.
  if (S_ISDIR(st.st_mode)) return FileSource(std::move(fd), 0, EISDIR);
  std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (!S_ISREG(st.st_mode)) {
    // A device has no length to take: measure what it holds by seeking (a
    // character device such as /dev/zero holds nothing). A pipe cannot be
    // read at an offset at all.
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) return FileSource(std::move(fd), 0, errno);
    size = static_cast<std::uint64_t>(end);
  }
  return FileSource(std::move(fd), size, 0);
}

Status FileSource::load(Window& window, std::uint64_t offset, std::size_t n) const {
  window.bytes.resize(n);
  if (auto s = preadAll(fd_.get(), offset, window.bytes); !s) {
    window.bytes.clear();
    return s;
  }
  window.offset = offset;
  window.loaded = true;
  return {};
}

Status FileSource::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (readErrno_ != 0) return fail(errors::os(readErrno_));
  if (!has(offset, out.size())) return fail(errors::kFillWholeBuffer);
  if (out.empty()) return {};
  const std::uint64_t end = offset + out.size();
  const std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_));
  auto fromWindow = [&](Window& w, std::uint64_t start) -> std::optional<Status> {
    if (offset < start || end > start + window) return std::nullopt;
    if (!w.loaded)
      if (auto s = load(w, start, window); !s) return s;
    std::memcpy(out.data(), w.bytes.data() + (offset - start), out.size());
    return Status{};
  };
  if (auto s = fromWindow(head_, 0)) return *s;
  if (auto s = fromWindow(tail_, size_ - window)) return *s;
  return preadAll(fd_.get(), offset, out);
}

}  // namespace tw
