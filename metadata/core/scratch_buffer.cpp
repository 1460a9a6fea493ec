/*
 * Lends the calling thread's reusable byte block and takes it back when the borrowing object is
 * destroyed or assigned over. Borrowing moves the block out of thread-local storage and marks it
 * lent; giving back clears the mark and returns the block unless it outgrew the kept size. Moves
 * hand over the duty to give back.
 */
#include "metadata/core/scratch_buffer.h"

#include <algorithm>
#include <utility>

namespace tw {

namespace {

/// The memory a thread keeps between reads.
struct ThreadScratch {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
  bool lent = false;
};

ThreadScratch& threadScratch() {
  thread_local ThreadScratch scratch;
  return scratch;
}

/// Growth rounds up to whole steps, so files whose tags differ a little in
/// size reuse one allocation.
constexpr std::size_t kGrowthStep = 64 * 1024;

}  // namespace

ScratchBuffer ScratchBuffer::borrow() {
  ThreadScratch& scratch = threadScratch();
  if (scratch.lent) return ScratchBuffer();
  scratch.lent = true;
  const std::size_t capacity = std::exchange(scratch.capacity, 0);
  return ScratchBuffer(std::move(scratch.bytes), capacity, true);
}

ScratchBuffer::ScratchBuffer(ScratchBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      capacity_(std::exchange(other.capacity_, 0)),
      threads_(std::exchange(other.threads_, false)) {}

ScratchBuffer& ScratchBuffer::operator=(ScratchBuffer&& other) noexcept {
  if (this != &other) {
    // Must come first: overwriting threads_ below would lose the duty to give back and leave the
    // thread's block marked as lent.
    giveBack();
    bytes_ = std::move(other.bytes_);
    capacity_ = std::exchange(other.capacity_, 0);
    threads_ = std::exchange(other.threads_, false);
  }
  return *this;
}

ScratchBuffer::~ScratchBuffer() { giveBack(); }

void ScratchBuffer::giveBack() {
  if (!threads_) return;
  threads_ = false;
  ThreadScratch& scratch = threadScratch();
  scratch.lent = false;
  if (capacity_ <= kKeptBytes) {
    scratch.bytes = std::move(bytes_);
    scratch.capacity = capacity_;
  }
  bytes_.reset();
  capacity_ = 0;
}

std::span<std::uint8_t> ScratchBuffer::take(std::size_t n) {
  if (n > capacity_) {
    const std::size_t steps = n / kGrowthStep + (n % kGrowthStep != 0);
    // 70000 bytes take 2 steps, so 131072; a request above kKeptBytes gets its exact size, as that
    // block is not kept anyway.
    const std::size_t capacity = n > kKeptBytes ? n : std::min(kKeptBytes, steps * kGrowthStep);
    bytes_.reset();  // the old contents need not survive
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    capacity_ = capacity;
  }
  return std::span<std::uint8_t>(bytes_.get(), n);
}

}  // namespace tw
