#include "binding/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <utility>

#include "binding/brief_lock.h"
#include "binding/pause_hint.h"

namespace tw {

namespace {

/// How long a worker without work keeps looking before it parks. Longer than
/// the JavaScript thread takes to settle one call and start the next, so that
/// a steady stream of calls finds a worker awake.
constexpr std::chrono::microseconds kSearchTime{50};

/// At most this many workers search at once; the others park at once.
constexpr std::size_t kMaxSearchers = 2;

}  // namespace

namespace detail {

/// The end of one spawned task.
struct Completion {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<TaskOutcome> outcome;
};

#ifdef _WIN32
/// A binary semaphore from a mutex and a condition variable. MinGW's
/// std::binary_semaphore waits through libstdc++'s generic atomic wait, which
/// has no futex under it there and can miss a release: a parked worker then
/// sleeps through its job.
class Wakeup {
 public:
  void release() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    woken_.notify_one();
  }
  void acquire() {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [&] { return set_; });
    set_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool set_ = false;
};
#else
using Wakeup = std::binary_semaphore;
#endif

/// Where a parked worker sleeps until a waker picks it.
struct Parker {
#ifdef _WIN32
  Wakeup wake;
#else
  Wakeup wake{0};
#endif
};

/// Jobs in order: a ring over a vector that grows by doubling, so that a
/// steady stream of jobs allocates nothing.
class JobRing {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  void push(std::unique_ptr<PoolJob> job) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) % slots_.size()] = std::move(job);
    ++count_;
  }

  std::unique_ptr<PoolJob> pop() {
    std::unique_ptr<PoolJob> job = std::move(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return job;
  }

  /// Takes every queued job out, in order.
  JobRing takeAll() { return std::exchange(*this, JobRing()); }

 private:
  void grow() {
    std::vector<std::unique_ptr<PoolJob>> bigger(slots_.empty() ? 64 : slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<std::unique_ptr<PoolJob>> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

struct PoolState {
  std::mutex mutex;
  JobRing queue;
  /// `queue.size()`, for searchers that look without the lock.
  std::atomic<std::size_t> queued{0};
  /// Set once, under the lock.
  std::atomic<bool> stopping{false};
  /// Workers awake without a job, or picked to wake up and look (under the lock).
  std::size_t searching = 0;
  /// Parked workers, the most recently parked last (under the lock).
  std::vector<Parker*> parked;
  /// One per worker; fixed before the threads start.
  std::vector<std::unique_ptr<Parker>> parkers;

  /// Under the lock: picks a parked worker to wake, when nobody searches. The
  /// caller releases it once the lock is dropped.
  Parker* pickSleeperIfNobodySearches() { return searching == 0 ? pickSleeper() : nullptr; }

  /// Under the lock: the same, when more jobs wait than workers search.
  Parker* pickSleeperIfJobsOutnumberSearchers() { return queue.size() > searching ? pickSleeper() : nullptr; }

  /// Under the lock: the most recently parked worker, which wakes up
  /// searching; none when no worker is parked.
  Parker* pickSleeper() {
    if (parked.empty()) return nullptr;
    Parker* sleeper = parked.back();
    parked.pop_back();
    ++searching;
    return sleeper;
  }

  /// Under the lock: stops the pool and returns the parked workers to release.
  std::vector<Parker*> stop() {
    stopping.store(true, std::memory_order_relaxed);
    return std::exchange(parked, {});
  }
};

}  // namespace detail

namespace {

using detail::Completion;
using detail::Parker;
using detail::PoolState;


void runJob(std::unique_ptr<PoolJob> job) {
  TaskOutcome outcome;
  try {
    job->run();
  } catch (const char* text) {
    outcome = {false, std::string(text != nullptr ? text : "")};
  } catch (...) {
    outcome = {false, std::nullopt};
  }
  PoolJob& ending = *job;
  ending.ended(std::move(job), outcome);
}

/// Spins until a job is queued, the pool stops, or the search time is over.
/// True when there is something to take.
bool searchBriefly(const PoolState& pool) {
  const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
  for (unsigned round = 1;; ++round) {
    if (pool.queued.load(std::memory_order_acquire) != 0 || pool.stopping.load(std::memory_order_relaxed)) {
      return true;
    }
    pauseHint();
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

void workerLoop(std::shared_ptr<PoolState> pool, Parker* me) {
  bool searching = false;  // whether this worker counts in `pool->searching`
  while (true) {
    std::unique_ptr<PoolJob> job;
    Parker* next = nullptr;
    {
      BriefLock lock(pool->mutex);
      if (pool->stopping.load(std::memory_order_relaxed)) return;
      if (!pool->queue.empty()) {
        job = pool->queue.pop();
        pool->queued.store(pool->queue.size(), std::memory_order_relaxed);
        if (searching) {
          --pool->searching;
          searching = false;
        }
        // Hand the search on: more jobs wait than workers look for them.
        next = pool->pickSleeperIfJobsOutnumberSearchers();
      } else if (!searching && pool->searching < kMaxSearchers) {
        ++pool->searching;
        searching = true;
      }
    }
    if (next != nullptr) next->wake.release();
    if (job) {
      runJob(std::move(job));
      continue;
    }
    if (searching && searchBriefly(*pool)) continue;
    {
      BriefLock lock(pool->mutex);
      if (pool->stopping.load(std::memory_order_relaxed)) return;
      if (!pool->queue.empty()) continue;  // queued after the search gave up
      if (searching) {
        --pool->searching;
        searching = false;
      }
      pool->parked.push_back(me);
    }
    me->wake.acquire();
    searching = true;  // whoever woke this worker counted it as searching
  }
}

/// A task and its continuation as one job, with the completion its handles share.
class FunctionJob final : public PoolJob {
 public:
  FunctionJob(WorkerPool::Task task, WorkerPool::Continuation onEnd, std::shared_ptr<Completion> completion)
      : task_(std::move(task)), onEnd_(std::move(onEnd)), completion_(std::move(completion)) {}

  void run() override { task_(); }

  void ended(std::unique_ptr<PoolJob> self, const TaskOutcome& outcome) noexcept override {
    task_ = nullptr;  // the task's captures go before its end is announced
    if (onEnd_) {
      try {
        onEnd_(outcome);
      } catch (...) {
        // A continuation has no one to report to; its failure is its own.
      }
      onEnd_ = nullptr;
    }
    const std::shared_ptr<Completion> completion = std::move(completion_);
    self.reset();
    {
      std::lock_guard lock(completion->mutex);
      completion->outcome = outcome;
    }
    completion->ended.notify_all();
  }

 private:
  WorkerPool::Task task_;
  WorkerPool::Continuation onEnd_;
  std::shared_ptr<Completion> completion_;
};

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

void releaseAll(const std::vector<Parker*>& sleepers) {
  for (Parker* sleeper : sleepers) sleeper->wake.release();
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
  state_->parkers.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) state_->parkers.push_back(std::make_unique<Parker>());
  state_->parked.reserve(workers);
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back(workerLoop, state_, state_->parkers[i].get());
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: work with those started
    }
  }
}

WorkerPool::~WorkerPool() {
  if (abandoned_) return;
  detail::JobRing dropped;
  std::vector<Parker*> sleepers;
  {
    std::lock_guard lock(state_->mutex);
    sleepers = state_->stop();
    dropped = state_->queue.takeAll();
    state_->queued.store(0, std::memory_order_relaxed);
  }
  releaseAll(sleepers);
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t WorkerPool::size() const { return threads_.size(); }

bool WorkerPool::submit(std::unique_ptr<PoolJob> job) {
  Parker* sleeper = nullptr;
  {
    BriefLock lock(state_->mutex);
    if (state_->stopping.load(std::memory_order_relaxed)) return false;
    state_->queue.push(std::move(job));
    state_->queued.store(state_->queue.size(), std::memory_order_release);
    sleeper = state_->pickSleeperIfNobodySearches();
  }
  if (sleeper != nullptr) sleeper->wake.release();
  return true;
}

std::optional<TaskHandle> WorkerPool::spawn(Task task, Continuation onEnd) {
  auto completion = std::make_shared<Completion>();
  if (!submit(std::make_unique<FunctionJob>(std::move(task), std::move(onEnd), completion))) return std::nullopt;
  return TaskHandle(std::move(completion));
}

void WorkerPool::shutdownWithoutWaiting() {
  if (abandoned_) return;
  std::vector<Parker*> sleepers;
  {
    std::lock_guard lock(state_->mutex);
    sleepers = state_->stop();
  }
  releaseAll(sleepers);
  for (auto& thread : threads_) thread.detach();
  abandoned_ = true;
  Retired& r = retired();
  std::lock_guard lock(r.mutex);
  r.states.push_back(state_);
}

}  // namespace tw
