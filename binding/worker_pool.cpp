#include "binding/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

namespace tw {

namespace detail {

/// The end of one task and what waits for it.
struct Completion {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<TaskOutcome> outcome;
  /// Continuations queued when the task ends, each with its own completion.
  std::vector<std::pair<WorkerPool::Continuation, std::shared_ptr<Completion>>> waiting;
};

struct QueuedTask {
  WorkerPool::Task run;
  std::shared_ptr<Completion> completion;
};

struct PoolState {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QueuedTask> queue;
  bool stopping = false;

  void push(QueuedTask task) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(task));
    }
    wake.notify_one();
  }
};

}  // namespace detail

namespace {

using detail::Completion;
using detail::PoolState;
using detail::QueuedTask;

TaskOutcome runGuarded(WorkerPool::Task& task) {
  try {
    task();
    return {};
  } catch (const char* text) {
    return {false, std::string(text != nullptr ? text : "")};
  } catch (...) {
    return {false, std::nullopt};
  }
}

/// Publishes the outcome, wakes whoever waits, and queues the continuations.
void finish(PoolState& pool, Completion& completion, const TaskOutcome& outcome) {
  std::vector<std::pair<WorkerPool::Continuation, std::shared_ptr<Completion>>> waiting;
  {
    std::lock_guard lock(completion.mutex);
    completion.outcome = outcome;
    waiting = std::move(completion.waiting);
  }
  completion.ended.notify_all();
  for (auto& [continuation, next] : waiting) {
    // Queued even while stopping: a stopped pool never runs or frees its queue.
    pool.push({[run = std::move(continuation), outcome]() mutable { run(outcome); }, std::move(next)});
  }
}

void workerLoop(std::shared_ptr<PoolState> pool) {
  while (true) {
    QueuedTask job;
    {
      std::unique_lock lock(pool->mutex);
      pool->wake.wait(lock, [&] { return pool->stopping || !pool->queue.empty(); });
      if (pool->stopping) return;
      job = std::move(pool->queue.front());
      pool->queue.pop_front();
    }
    const TaskOutcome outcome = runGuarded(job.run);
    job.run = nullptr;  // the task's captures go before its end is announced
    finish(*pool, *job.completion, outcome);
  }
}

/// States of pools shut down without waiting. Never destroyed: their threads
/// may still be running while the process exits.
struct Retired {
  std::mutex mutex;
  std::vector<std::shared_ptr<PoolState>> states;
};
Retired& retired() {
  static Retired* const kRetired = std::make_unique<Retired>().release();  // deliberately never freed
  return *kRetired;
}

}  // namespace

TaskHandle::TaskHandle(std::shared_ptr<detail::Completion> completion) : completion_(std::move(completion)) {}

bool TaskHandle::done() const {
  std::lock_guard lock(completion_->mutex);
  return completion_->outcome.has_value();
}

std::optional<TaskOutcome> TaskHandle::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(completion_->mutex);
  if (!completion_->ended.wait_for(lock, timeout, [&] { return completion_->outcome.has_value(); })) {
    return std::nullopt;
  }
  return completion_->outcome;
}

WorkerPool::WorkerPool(std::size_t workers) : state_(std::make_shared<PoolState>()) {
  if (workers == 0) workers = 1;
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back(workerLoop, state_);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: work with those started
    }
  }
}

WorkerPool::~WorkerPool() {
  if (abandoned_) return;
  std::deque<QueuedTask> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped = std::move(state_->queue);
  }
  state_->wake.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t WorkerPool::size() const { return threads_.size(); }

std::optional<TaskHandle> WorkerPool::spawn(Task task) {
  auto completion = std::make_shared<Completion>();
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return std::nullopt;
    state_->queue.push_back({std::move(task), completion});
  }
  state_->wake.notify_one();
  return TaskHandle(std::move(completion));
}

std::optional<TaskHandle> WorkerPool::spawnAfter(const TaskHandle& before, Continuation continuation) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return std::nullopt;
  }
  auto next = std::make_shared<Completion>();
  Completion& first = *before.completion_;
  std::optional<TaskOutcome> ended;
  {
    std::lock_guard lock(first.mutex);
    if (first.outcome) {
      ended = first.outcome;
    } else {
      first.waiting.emplace_back(std::move(continuation), next);
    }
  }
  if (ended) {
    state_->push({[run = std::move(continuation), outcome = *ended]() mutable { run(outcome); }, next});
  }
  return TaskHandle(std::move(next));
}

void WorkerPool::shutdownWithoutWaiting() {
  if (abandoned_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  for (auto& thread : threads_) thread.detach();
  abandoned_ = true;
  Retired& r = retired();
  std::lock_guard lock(r.mutex);
  r.states.push_back(state_);
}

}  // namespace tw
