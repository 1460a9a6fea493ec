#pragma once
// The byte-stream abstraction readers and writers work on. An open file and a
// growable in-memory buffer both implement it, so every reader and the save
// loop are written once for paths and buffers alike.

#include <cstdint>
#include <string>

#include "metadata/core/bytes.h"
#include "metadata/core/error.h"
#include "metadata/core/unique_fd.h"

namespace tw {

class Stream {
 public:
  virtual ~Stream() = default;
  /// Reads up to out.size() bytes at the current position; 0 at the end.
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
  /// Writes all of `bytes` at the current position, growing the stream.
  virtual Status write(ByteSpan bytes) = 0;
  virtual Status seek(std::uint64_t position) = 0;
  virtual std::uint64_t position() const = 0;
  virtual Result<std::uint64_t> length() = 0;
  virtual Status truncate(std::uint64_t length) = 0;
};

/// Reads exactly n bytes at `offset` after checking that they exist, so a size
/// taken from the file never turns into an allocation larger than the file.
/// Fails with "failed to fill whole buffer" when the stream is shorter.
Result<Bytes> readAt(Stream& stream, std::uint64_t offset, std::uint64_t n);
/// Reads from the current position to the end.
Result<Bytes> readToEnd(Stream& stream);

/// A file opened by path. Reads and writes go straight to the descriptor.
class FileStream final : public Stream {
 public:
  enum class Mode { Read, ReadWrite };
  /// Opens without creating or truncating. Fails with the system's text.
  static Result<FileStream> open(const std::string& path, Mode mode);
  explicit FileStream(UniqueFd fd) : fd_(std::move(fd)) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override;
  Status write(ByteSpan bytes) override;
  Status seek(std::uint64_t position) override;
  std::uint64_t position() const override { return position_; }
  Result<std::uint64_t> length() override;
  Status truncate(std::uint64_t length) override;
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::uint64_t position_ = 0;
};

/// A growable byte buffer with a position: the in-memory copy of a file.
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(Bytes bytes) : bytes_(std::move(bytes)) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override;
  Status write(ByteSpan bytes) override;
  Status seek(std::uint64_t position) override;
  std::uint64_t position() const override { return position_; }
  Result<std::uint64_t> length() override { return bytes_.size(); }
  Status truncate(std::uint64_t length) override;

  Bytes& bytes() { return bytes_; }
  const Bytes& bytes() const { return bytes_; }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  std::uint64_t position_ = 0;
};

/// A read-only stream over bytes someone else owns; writes fail.
class ViewStream final : public Stream {
 public:
  explicit ViewStream(ByteSpan bytes) : bytes_(bytes) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override;
  Status write(ByteSpan bytes) override;
  Status seek(std::uint64_t position) override;
  std::uint64_t position() const override { return position_; }
  Result<std::uint64_t> length() override { return bytes_.size(); }
  Status truncate(std::uint64_t length) override;

 private:
  ByteSpan bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace tw
