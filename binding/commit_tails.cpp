#include "binding/commit_tails.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "binding/processor_count.h"

namespace tw::binding {

namespace {

struct TailCount {
  std::mutex mutex;
  std::condition_variable none;
  std::size_t running = 0;
};

/// Never destroyed: tails may end while static objects are torn down.
TailCount& tailCount() {
  static TailCount* const kCount = std::make_unique<TailCount>().release();  // deliberately never freed
  return *kCount;
}

/// The most tails run after their calls settled at once: half the workers.
std::size_t deferredTailLimit() {
  static const std::size_t kLimit = std::max<std::size_t>(1, availableProcessors() / 2);
  return kLimit;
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
  // A failed sync keeps the journal, which the next call on the file
  // replays; the call has settled, so there is no one to tell.
  (void)tail_.finish();
  if (!std::exchange(counted_, false)) return;
  TailCount& count = tailCount();
  std::lock_guard lock(count.mutex);
  if (--count.running == 0) count.none.notify_all();
}

bool waitForRunningTails(std::chrono::milliseconds limit) {
  TailCount& count = tailCount();
  std::unique_lock lock(count.mutex);
  return count.none.wait_for(lock, limit, [&] { return count.running == 0; });
}

}  // namespace tw::binding
