#pragma once
// Memory for the tag regions a read loads from a file: grown without being
// zero-filled, and kept by the thread for its next read, so a worker that
// reads one file after another allocates it once instead of once a file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tw {

class ScratchBuffer {
 public:
  /// A buffer the thread keeps up to this size for its next read; a larger
  /// one is freed when it is given back.
  static constexpr std::size_t kKeptBytes = std::size_t{2} << 20;

  /// The calling thread's buffer, lent until the returned object is
  /// destroyed (on the same thread). While it is lent, a further borrow gets
  /// a buffer of its own, so nested readers never share memory.
  static ScratchBuffer borrow();

  ScratchBuffer() = default;
  ScratchBuffer(ScratchBuffer&& other) noexcept;
  ScratchBuffer& operator=(ScratchBuffer&& other) noexcept;
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  ~ScratchBuffer();

  /// The first n bytes, uninitialised. What an earlier take held is gone,
  /// and views into it are no longer valid.
  std::span<std::uint8_t> take(std::size_t n);

 private:
  ScratchBuffer(std::unique_ptr<std::uint8_t[]> bytes, std::size_t capacity, bool threads)
      : bytes_(std::move(bytes)), capacity_(capacity), threads_(threads) {}
  void giveBack();

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
  bool threads_ = false;  // the thread's own buffer, given back on destruction
};

}  // namespace tw
