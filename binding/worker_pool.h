#pragma once
// A small pool of worker threads that runs tasks and tells how each ended.
// It knows nothing of Node-API: the binding hands it closures.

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

/// How a task ended.
struct TaskOutcome {
  /// False when an exception escaped the task.
  bool normal = true;
  /// For an abnormal end by a thrown plain text (a `const char*`): that text.
  std::optional<std::string> fixedText;
};

/// The completion handle of a spawned task; copies share one completion.
class TaskHandle {
 public:
  /// Whether the task has run to its end.
  bool done() const;
  /// Blocks until the task ends or the timeout passes; none on timeout. Never
  /// call it on a worker of the pool: use `WorkerPool::spawnAfter` there.
  std::optional<TaskOutcome> waitFor(std::chrono::milliseconds timeout) const;

 private:
  friend class WorkerPool;
  explicit TaskHandle(std::shared_ptr<detail::Completion> completion);
  std::shared_ptr<detail::Completion> completion_;
};

/// A fixed set of worker threads taking tasks from one queue in order.
class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;
  using Continuation = std::move_only_function<void(const TaskOutcome&)>;

  /// Starts `workers` threads (at least 1).
  explicit WorkerPool(std::size_t workers);
  /// Stops taking tasks, drops the queued ones and waits for the running ones,
  /// unless the pool was already shut down without waiting.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The number of worker threads.
  std::size_t size() const;

  /// Queues a task. None once the pool has been shut down (the task is dropped).
  std::optional<TaskHandle> spawn(Task task);

  /// Queues `continuation` to run once `before` has ended, with its outcome.
  /// Nothing waits in the meantime: no worker is held while `before` runs.
  std::optional<TaskHandle> spawnAfter(const TaskHandle& before, Continuation continuation);

  /// Stops taking tasks and returns at once: running tasks go on to their end,
  /// queued ones never run (and are never destroyed), the threads are left to
  /// finish on their own. What they use is kept for the life of the process.
  void shutdownWithoutWaiting();

 private:
  std::shared_ptr<detail::PoolState> state_;
  std::vector<std::thread> threads_;
  bool abandoned_ = false;
};

}  // namespace tw
