#pragma once
// A positional, read-only source of bytes: an open file or bytes in memory.
// Readers never keep a cursor; every read names its offset. The length is
// taken once, when the source is made, and reads past it fail.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/core/scratch_buffer.h"
#include "metadata/core/unique_fd.h"

namespace tw {

namespace platform {
struct FileInfo;
}  // namespace platform

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The number of bytes the source holds.
  virtual std::uint64_t size() const = 0;
  /// Fills `out` with the bytes at [offset, offset + out.size()). Fails with
  /// "failed to fill whole buffer" when they are not all there.
  virtual Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;

  /// The n bytes at `offset`, checked against size() before anything is
  /// allocated, so a size field from a hostile file never becomes an
  /// allocation larger than the source.
  Result<Bytes> read(std::uint64_t offset, std::uint64_t n) const;
  /// Fills `out` with the bytes at `offset`, checked as read() checks them:
  /// a fixed-size header read into the caller's own array, with no
  /// allocation.
  Status readExactly(std::uint64_t offset, std::span<std::uint8_t> out) const;
  /// Up to n bytes at `offset`: fewer at the end, none past it.
  Result<Bytes> readUpTo(std::uint64_t offset, std::uint64_t n) const;
  /// The n bytes at `offset`, checked as read() checks them, as a view: of
  /// the source's own memory where it holds them (bytes in memory, a file's
  /// head or tail window), else of `scratch`, read into it. The view stays
  /// valid while the source lives and `scratch` is not taken again.
  Result<ByteView> view(std::uint64_t offset, std::uint64_t n, ScratchBuffer& scratch) const;
  /// True when [offset, offset + n) lies inside the source.
  bool has(std::uint64_t offset, std::uint64_t n) const { return offset <= size() && n <= size() - offset; }
  /// Says that most of [offset, offset + n) is about to be read: a file
  /// reads the range at once (one system call where the walk to it and the
  /// parse of it would make two or three) and serves the reads and views
  /// inside it from memory. Only a hint: nothing is checked or reported, and
  /// a read then fails as it would have.
  virtual void prefetch(std::uint64_t offset, std::uint64_t n) const;

 protected:
  /// view() once the range is known to lie in the source: by default a
  /// read into `scratch`.
  virtual Result<ByteView> viewInside(std::uint64_t offset, std::size_t n, ScratchBuffer& scratch) const;
};

/// Bytes in memory that someone else owns.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteSpan bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  ByteSpan bytes() const { return bytes_; }

 protected:
  Result<ByteView> viewInside(std::uint64_t offset, std::size_t n, ScratchBuffer& scratch) const override;

 private:
  ByteSpan bytes_;
};

/// An open file. The first and last few KiB are read once, on first use, so a
/// tag reader asking for a header, a footer and their fields costs one system
/// call per window rather than one per field; a small read elsewhere loads a
/// probe window of a few KiB from there (where the audio starts behind a
/// tag, say, which several readers look at in turn); a range a reader said
/// it will read (prefetch: a large tag, with the header behind it) is read
/// once; anything else is one pread.
class FileSource final : public ByteSource {
 public:
  enum class Mode { Read, ReadWrite };
  /// Opens without creating, truncating or blocking (a FIFO with no writer
  /// fails to be useful rather than hanging), then takes the length.
  static Result<FileSource> open(const std::string& path, Mode mode);
  /// Takes over an open descriptor; fails when its length cannot be taken.
  static Result<FileSource> adopt(UniqueFd fd);
  /// The same with the descriptor's stat already taken, so it is not taken
  /// again.
  static Result<FileSource> adopt(UniqueFd fd, const platform::FileInfo& info);

  std::uint64_t size() const override { return size_; }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  UniqueFd::Handle fd() const { return fd_.get(); }
  /// True for a folder, whose every read fails.
  bool isFolder() const { return folder_; }

  /// Bytes of the head window.
  static constexpr std::size_t kWindow = 16 * 1024;
  /// Bytes of the tail window: the trailing tags' footers and an ID3v1 tag
  /// lie in the last few hundred bytes, and a small APEv2 tag fits too.
  static constexpr std::size_t kTailWindow = 4 * 1024;
  /// Bytes of the probe window, and the largest read it serves.
  static constexpr std::size_t kProbeWindow = 4 * 1024;
  /// The largest range prefetch reads.
  static constexpr std::size_t kMaxPrefetch = std::size_t{2} << 20;

  void prefetch(std::uint64_t offset, std::uint64_t n) const override;

 protected:
  /// A range inside the head or tail window is a view of it; one the loaded
  /// probe window holds is copied from it; a range that starts in the loaded
  /// head window and runs past it takes the window's part from it and reads
  /// only the rest.
  Result<ByteView> viewInside(std::uint64_t offset, std::size_t n, ScratchBuffer& scratch) const override;

 private:
  FileSource(UniqueFd fd, std::uint64_t size, std::optional<Error> readError, bool folder)
      : fd_(std::move(fd)), size_(size), readError_(std::move(readError)), folder_(folder) {}
  struct Window {
    std::uint64_t offset = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t length = 0;  // of the bytes loaded
    bool loaded = false;
    bool holds(std::uint64_t at, std::size_t n) const {
      return loaded && at >= offset && at - offset <= length && n <= length - (at - offset);
    }
  };
  Status load(Window& window, std::uint64_t offset, std::size_t n) const;
  /// The bytes of [offset, offset + n) (a range inside the file) from the
  /// window that holds them, loading it first; nullopt when no window serves
  /// the range. The probe window serves only when `probe` is set.
  std::optional<Result<ByteSpan>> fromWindows(std::uint64_t offset, std::size_t n, bool probe) const;
  std::size_t windowSize() const;
  std::size_t tailWindowSize() const;

  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::optional<Error> readError_;  // every read fails with it: a folder, a pipe
  bool folder_ = false;
  mutable Window head_;
  mutable Window tail_;
  mutable Window probe_;
  mutable Window prefetched_;  // loaded once, never reloaded: views of it stay valid
};

/// Opens a file without creating, truncating or blocking: O_NONBLOCK only for
/// the open itself, so a FIFO with no writer cannot hang the caller.
Result<UniqueFd> openFile(const std::string& path, FileSource::Mode mode);

/// Reads exactly out.size() bytes at `offset` from a descriptor, looping over
/// short reads and EINTR; "failed to fill whole buffer" at an early end.
Status preadAll(UniqueFd::Handle fd, std::uint64_t offset, std::span<std::uint8_t> out);

}  // namespace tw
