#pragma once
// A small pool of worker threads that runs jobs and tells how each ended.
// It knows nothing of Node-API: the binding hands it jobs.
//
// Waking a parked thread costs far more than a job of the binding does, so
// the pool wakes as few as it can: a queued job wakes a parked worker only
// when no worker is awake and searching for work, and a worker that runs out
// of work searches (spins) for a short bounded while before it parks. A
// worker that takes a job hands the search on: it wakes one more worker when
// more jobs are left than workers search for them, so a burst of jobs
// spreads over the pool without the submitting thread paying for the
// wake-ups. A job's end is reported on the worker that ran it, right after
// it ends, so one job wakes at most one worker.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tw {

namespace detail {
struct Completion;
struct PoolState;
}  // namespace detail

/// How a job ended.
struct TaskOutcome {
  /// False when an exception escaped the job.
  bool normal = true;
  /// For an abnormal end by a thrown plain text (a `const char*`): that text.
  std::optional<std::string> fixedText;
};

/// One unit of work. The pool owns it from `submit` on and gives it back to
/// itself in `ended`.
class PoolJob {
 public:
  virtual ~PoolJob() = default;

  /// The work, on a worker. An exception escaping it is an abnormal end.
  virtual void run() = 0;

  /// Right after `run`, on the same worker, with how it ended. `self` is this
  /// very job: keep it (hand it on elsewhere) or let it go.
  virtual void ended(std::unique_ptr<PoolJob> self, const TaskOutcome& outcome) noexcept = 0;
};

/// The completion handle of a spawned task; copies share one completion.
class TaskHandle {
 public:
  /// Whether the task has run to its end.
  bool done() const;
  /// Blocks until the task ends or the timeout passes; none on timeout. Never
  /// call it on a worker of the pool.
  std::optional<TaskOutcome> waitFor(std::chrono::milliseconds timeout) const;

 private:
  friend class WorkerPool;
  explicit TaskHandle(std::shared_ptr<detail::Completion> completion);
  std::shared_ptr<detail::Completion> completion_;
};

/// A fixed set of worker threads taking jobs from one queue in order.
class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;
  using Continuation = std::move_only_function<void(const TaskOutcome&)>;

  /// Starts `workers` threads (at least 1).
  explicit WorkerPool(std::size_t workers);
  /// Stops taking jobs, drops the queued ones and waits for the running ones,
  /// unless the pool was already shut down without waiting.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The number of worker threads.
  std::size_t size() const;

  /// Queues a job. False once the pool has been shut down: the job is then
  /// destroyed here, on the caller's thread.
  bool submit(std::unique_ptr<PoolJob> job);

  /// Queues a task; `onEnd`, when given, runs right after it on the same
  /// worker with its outcome. None once the pool has been shut down (both are
  /// dropped).
  std::optional<TaskHandle> spawn(Task task, Continuation onEnd = nullptr);

  /// Stops taking jobs and returns at once: running jobs go on to their end,
  /// queued ones never run (and are never destroyed), the threads are left to
  /// finish on their own. What they use is kept for the life of the process.
  void shutdownWithoutWaiting();

 private:
  std::shared_ptr<detail::PoolState> state_;
  std::vector<std::thread> threads_;
  bool abandoned_ = false;
};

}  // namespace tw
