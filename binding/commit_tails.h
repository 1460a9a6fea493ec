#pragma once
// The commit tails running on the pool's workers (see src/util/commit_tail.h),
// counted process-wide so that the exit of the process, or of a worker
// thread's environment, lets them finish: a tail is a sync and an unlink, and
// one cut off leaves the commit's journal beside the file for the next call.

#include <chrono>

#include "src/util/commit_tail.h"

namespace tw::binding {

/// How long an exit waits for running tails at most (a sync stuck on a dead
/// network file system must not hold the process forever).
inline constexpr std::chrono::milliseconds kTailExitWait{5000};

/// A tail counted as running from its construction (when something is left
/// to do) until it has run.
///
/// A tail waits on the disk (a sync and an unlink), not on a processor, so
/// it does not run on the pool's worker: handOver() gives it to a tail
/// thread, and the worker takes the next call at once (on a worker, 8 writes
/// in flight kept up to 12 tails on the 15 workers, measured, and the calls
/// waited for workers). The tail threads are started as tails wait for one,
/// one for each of the pool's workers at most. When that many tails are
/// counted already the disk is behind: a tail beyond them is not deferred,
/// it runs before its call settles, which holds the caller back as a sync
/// on the call's path did.
class RunningTail {
 public:
  explicit RunningTail(CommitTail tail);
  RunningTail(const RunningTail&) = delete;
  RunningTail& operator=(const RunningTail&) = delete;
  ~RunningTail() { finish(); }

  /// Whether the tail may run after its call settles: false when the tail
  /// has nothing to do or too many tails run already.
  bool deferred() const { return deferred_; }

  /// Runs the tail; once.
  void finish() noexcept;

  /// Hands a deferred tail to a tail thread, which runs it; runs any other
  /// here and now.
  void handOver() noexcept;

 private:
  CommitTail tail_;
  bool counted_ = false;
  bool deferred_ = false;
};

/// Waits until no tail runs, at most `limit`. False when some still ran.
bool waitForRunningTails(std::chrono::milliseconds limit = kTailExitWait);

}  // namespace tw::binding
