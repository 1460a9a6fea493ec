#include "binding/commit_tails.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "binding/processor_count.h"

namespace tw::binding {

namespace {

struct TailCount {
  std::mutex mutex;
  std::condition_variable none;
  /// Work for the tail threads.
  std::condition_variable handed;
  /// Tails counted and not yet run: deferred ones waiting or running on a
  /// tail thread, and those running before their call settles.
  std::size_t running = 0;
  /// Deferred tails not yet taken by a tail thread.
  std::deque<CommitTail> waiting;
  /// The tail threads, started as tails wait for one; never joined (they
  /// wait for work until the process ends).
  std::vector<std::thread> threads;
  /// Of them, those waiting for work.
  std::size_t idle = 0;
};

/// Never destroyed: tails may end while static objects are torn down.
TailCount& tailCount() {
  static TailCount* const kCount = std::make_unique<TailCount>().release();  // deliberately never freed
  return *kCount;
}

/// The most tails counted at once before a call runs its own before it
/// settles: one for each of the pool's workers (each worker's last call may
/// leave one). Tails wait on the disk, not on a processor, and the disk
/// completes concurrent flushes together, so they are not held to fewer;
/// beyond this many the disk is behind, and a call that waits for its own
/// tail holds its caller back until it catches up.
std::size_t deferredTailLimit() {
  static const std::size_t kLimit = std::max<std::size_t>(1, availableProcessors());
  return kLimit;
}

void ended(TailCount& count) {
  std::lock_guard lock(count.mutex);
  if (--count.running == 0) count.none.notify_all();
}

void tailThread(TailCount& count) {
  std::unique_lock lock(count.mutex);
  for (;;) {
    ++count.idle;
    count.handed.wait(lock, [&] { return !count.waiting.empty(); });
    --count.idle;
    CommitTail tail = std::move(count.waiting.front());
    count.waiting.pop_front();
    lock.unlock();
    // A failed sync keeps the journal, which the next call on the file
    // replays; the call has settled, so there is no one to tell.
    (void)tail.finish();
    tail = CommitTail();  // the file's lock and descriptors go before the count
    lock.lock();
    if (--count.running == 0) count.none.notify_all();
  }
}

}  // namespace

RunningTail::RunningTail(CommitTail tail) : tail_(std::move(tail)), counted_(tail_.pending()) {
  if (!counted_) return;
  TailCount& count = tailCount();
  std::lock_guard lock(count.mutex);
  deferred_ = count.running < deferredTailLimit();
  ++count.running;
}

void RunningTail::finish() noexcept {
  (void)tail_.finish();
  if (std::exchange(counted_, false)) ended(tailCount());
}

void RunningTail::handOver() noexcept {
  if (!deferred_ || !counted_) return finish();
  TailCount& count = tailCount();
  std::unique_lock lock(count.mutex);
  if (count.idle == 0 && count.threads.size() < deferredTailLimit()) {
    try {
      count.threads.emplace_back(tailThread, std::ref(count));
    } catch (const std::exception&) {
      lock.unlock();
      return finish();  // no thread to be had (or no memory for one): run it here
    }
  }
  count.waiting.push_back(std::move(tail_));
  counted_ = false;  // the tail thread ends the count
  lock.unlock();
  count.handed.notify_one();
}

bool waitForRunningTails(std::chrono::milliseconds limit) {
  TailCount& count = tailCount();
  std::unique_lock lock(count.mutex);
  return count.none.wait_for(lock, limit, [&] { return count.running == 0; });
}

}  // namespace tw::binding
