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
class RunningTail {
 public:
  explicit RunningTail(CommitTail tail);
  RunningTail(const RunningTail&) = delete;
  RunningTail& operator=(const RunningTail&) = delete;
  ~RunningTail() { finish(); }

  /// Runs the tail; once.
  void finish() noexcept;

 private:
  CommitTail tail_;
  bool counted_ = false;
};

/// Waits until no tail runs, at most `limit`. False when some still ran.
bool waitForRunningTails(std::chrono::milliseconds limit = kTailExitWait);

}  // namespace tw::binding
