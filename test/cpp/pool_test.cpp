/*
 * Checks the worker pool and the processor count that can size it. Quota tests feed literal texts
 * and made-up cgroup trees to the parsers, so their results do not depend on the machine. Pool
 * tests pass closures to `spawn` or job objects to `submit`, then watch the end through a handle,
 * a continuation or the list a job hands itself back to. Where a worker must stay busy, its task
 * blocks on a shared future until the test sets the promise. Waits on handles are bounded by
 * `kPatience`, so a stranded task fails its test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "binding/processor_count.h"
#include "binding/worker_pool.h"
#include "test/cpp/scratch_folder.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 10s;  // far beyond what any of these tasks needs

TEST(PoolProcessorCount, QuotaTextsRoundUpAndRefuseNoLimitOrMalformed) {
  struct Case {
    const char* cpuMax;
    std::optional<std::size_t> expected;
  };
  // Quota divided by period, rounded up: 150000/100000 is 1.5 and gives 2, while 1/100000 still
  // gives 1, so a tiny limit does not become zero processors. A missing or zero period, a negative
  // quota or a non-number gives no value, the same as "max".
  const Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"50000 100000\n", 1},
      {"100000 100000", 1},
      {"150000 100000\n", 2},
      {"400000 100000", 4},
      {"1 100000", 1},
      {"", std::nullopt},
      {"100000", std::nullopt},
      {"abc 100000", std::nullopt},
      {"100000 0", std::nullopt},
      {"-5 100000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(processorsFromCpuMax(c.cpuMax), c.expected) << '"' << c.cpuMax << '"';

  // Here quota and period come as two texts and -1 stands for no limit. 250000/100000 is 2.5, so
  // 3.
  EXPECT_EQ(processorsFromCfsQuota("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(processorsFromCfsQuota("250000\n", "100000\n"), 3u);
  EXPECT_EQ(processorsFromCfsQuota("100000", "100000"), 1u);
  EXPECT_EQ(processorsFromCfsQuota("x", "100000"), std::nullopt);
}

/// A made-up system below a scratch folder: /proc/self/{cgroup,mountinfo}
/// and the cgroup files of the mounts they name.
class FakeCgroups {
 public:
  FakeCgroups(const std::string& cgroup, const std::string& mountinfo) {
    put("proc/self/cgroup", cgroup);
    put("proc/self/mountinfo", mountinfo);
  }
  void put(const std::string& path, const std::string& text) {
    const auto file = scratch_ / path;
    // An ofstream creates no folders, so the parents must exist first. The temporary stream closes
    // at the end of its statement, which puts the text on disk before `quota` reads it.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // The scratch folder is passed as the root of the file system, so a mount point such as
  // /sys/fs/cgroup is looked up below it and not on the real machine.
  std::optional<std::size_t> quota() const { return cgroupProcessorQuota(scratch_.dir().string()); }

 private:
  test_files::Scratch scratch_;
};

TEST(PoolProcessorCount, CgroupQuotaIsTheSmallestLimitOfTheProcessCgroupAndItsAncestors) {
  // The fourth field is the folder of the hierarchy that the mount shows, the fifth is where it is
  // mounted, and the type follows the lone dash.
  const std::string v2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
  {
    // The process's own cgroup has no limit, its parent allows 2.5 processors and its grandparent
    // 6. The smallest, 2.5, rounds up to 3.
    FakeCgroups system("0::/a/b/c\n", v2Mount);
    system.put("sys/fs/cgroup/a/b/c/cpu.max", "max 100000\n");
    system.put("sys/fs/cgroup/a/b/cpu.max", "250000 100000\n");
    system.put("sys/fs/cgroup/a/cpu.max", "600000 100000\n");
    EXPECT_EQ(system.quota(), 3u) << "the parent's limit binds";
  }
  {
    FakeCgroups system("0::/a\n", v2Mount);
    system.put("sys/fs/cgroup/a/cpu.max", "max 100000\n");
    system.put("sys/fs/cgroup/cpu.max", "max 100000\n");
    EXPECT_EQ(system.quota(), std::nullopt) << "no limit anywhere";
  }
  {
    // Inside a container's cgroup namespace the mount shows the process's
    // own cgroup as its root.
    FakeCgroups system("0::/kube/pod1\n", "30 23 0:26 /kube/pod1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
    // The mount's root equals the process's path, so the limit file lies directly at the mount
    // point and not below another kube/pod1.
    system.put("sys/fs/cgroup/cpu.max", "150000 100000\n");
    EXPECT_EQ(system.quota(), 2u);
  }
  {
    // cgroup v1, the "cpu" controller mounted together with "cpuacct"; the
    // v2 hierarchy of a hybrid system holds no cpu limit.
    FakeCgroups system(
        "4:memory:/job\n3:cpu,cpuacct:/job/step\n0::/job\n",
        "31 23 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
        "32 23 0:28 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
        "33 23 0:29 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
    // A decoy: taking the quota from the memory hierarchy would give 1 instead of 4.
    system.put("sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "100000\n");
    system.put("sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000\n");
    // -1 sets no limit at the step, so the search must go on to its parent, where 350000/100000 is
    // 3.5 and gives 4.
    system.put("sys/fs/cgroup/cpu,cpuacct/job/step/cpu.cfs_quota_us", "-1\n");
    system.put("sys/fs/cgroup/cpu,cpuacct/job/step/cpu.cfs_period_us", "100000\n");
    system.put("sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "350000\n");
    system.put("sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(system.quota(), 4u);
  }
  {
    FakeCgroups system("", "");
    EXPECT_EQ(system.quota(), std::nullopt) << "no cgroup files at all";
  }
}

TEST(PoolProcessorCount, IsAtLeastOneAndAtMostTheAffinityMask) {
  const std::size_t available = availableProcessors();
  EXPECT_GE(available, 1u);
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 asks for the calling thread's own mask. It is only an upper bound, because a
  // cgroup quota may lower the count further.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_LE(available, static_cast<std::size_t>(CPU_COUNT(&set)));
  EXPECT_GE(WorkerPool(available).size(), 1u);
  // A request for zero workers is raised to one, so that the pool can still run tasks.
  EXPECT_EQ(WorkerPool(0).size(), 1u);
}

TEST(PoolTasks, ManyTasksAllRunAndEndNormally) {
  WorkerPool pool(4);
  std::atomic<int> ran{0};
  std::vector<TaskHandle> handles;
  // `spawn` returns an optional handle that is empty after shutdown; dereferencing it works here
  // because the pool is still open.
  for (int i = 0; i < 2000; ++i) handles.push_back(*pool.spawn([&] { ran.fetch_add(1); }));
  for (const auto& h : handles) {
    const auto outcome = h.waitFor(kPatience);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->normal);
    EXPECT_EQ(outcome->fixedText, std::nullopt);
  }
  EXPECT_EQ(ran.load(), 2000);
}

TEST(PoolTasks, AnEscapedExceptionIsAnAbnormalEndWithItsFixedTextOnly) {
  struct Case {
    const char* name;
    WorkerPool::Task task;
    std::optional<std::string> fixedText;
  };
  std::vector<Case> cases;
  // A thrown string literal arrives as `const char*` and its text is kept. The message of a
  // std::exception and a thrown number leave `fixedText` absent.
  cases.push_back({"plain text", [] { throw "disk on fire"; }, "disk on fire"});
  cases.push_back({"empty text", [] { throw ""; }, ""});
  cases.push_back({"std::exception", [] { throw std::runtime_error("not a fixed text"); }, std::nullopt});
  cases.push_back({"number", [] { throw 42; }, std::nullopt});
  WorkerPool pool(2);
  for (auto& c : cases) {
    // Only the task is moved out of the case, so its name and expected text stay usable below.
    const auto outcome = pool.spawn(std::move(c.task))->waitFor(kPatience);
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_FALSE(outcome->normal) << c.name;
    EXPECT_EQ(outcome->fixedText, c.fixedText) << c.name;
  }
  // The workers survive what their tasks threw.
  EXPECT_TRUE(pool.spawn([] {})->waitFor(kPatience)->normal);
}

TEST(PoolContinuations, RunRightAfterTheirTaskOnItsWorkerWithItsOutcome) {
  WorkerPool pool(4);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // Holds one of the four workers while the tasks below are queued, leaving three to serve them.
  pool.spawn([open] { open.wait(); });
  struct Seen {
    std::thread::id task;
    std::thread::id continuation;
    std::optional<std::string> end;
  };
  // Sized up front so the elements stay in place. Task i and its continuation write only element
  // i, and the test reads them after waiting on the handles, so no lock is needed.
  std::vector<Seen> seen(100);
  std::vector<TaskHandle> handles;
  for (int i = 0; i < 100; ++i) {
    handles.push_back(*pool.spawn(
        [&seen, i] {
          seen[i].task = std::this_thread::get_id();
          if (i % 2 == 1) throw "odd";
        },
        [&seen, i](const TaskOutcome& end) {
          seen[i].continuation = std::this_thread::get_id();
          // An abnormal end without a text would show as "?", which matches neither expected
          // value.
          seen[i].end = end.normal ? "normal" : end.fixedText.value_or("?");
        }));
  }
  gate.set_value();
  // A handle tells the end once the continuation has run too.
  for (const auto& h : handles) ASSERT_TRUE(h.waitFor(kPatience));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(seen[i].end, i % 2 == 1 ? "odd" : "normal") << i;
    EXPECT_EQ(seen[i].continuation, seen[i].task) << i;
  }
  // A continuation that throws harms neither its worker nor the handle.
  const auto outcome = pool.spawn([] {}, [](const TaskOutcome&) { throw "ignored"; })->waitFor(kPatience);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->normal);
}

/// A job that hands itself back to a list in `ended`, as the binding's calls do.
class KeptJob final : public PoolJob {
 public:
  // Shared by the jobs through a reference, so it must outlive them and the pool. The mutex guards
  // both lists while workers run.
  struct Kept {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::unique_ptr<PoolJob>> jobs;
    std::vector<int> values;
  };
  KeptJob(Kept& kept, int value) : kept_(kept), value_(value) {}
  void run() override {
    // A negative value takes the throwing path; `ended` then records -1 in place of the result.
    if (value_ < 0) throw "negative";
    result_ = value_ * 2;
  }
  void ended(std::unique_ptr<PoolJob> self, const TaskOutcome& outcome) noexcept override {
    std::lock_guard lock(kept_.mutex);
    kept_.values.push_back(outcome.normal ? result_ : -1);
    // The job now belongs to the list and stays alive, so using `kept_` on the next line is still
    // valid. Both lists grow under one lock, so whoever sees the job count also finds its value.
    kept_.jobs.push_back(std::move(self));
    kept_.arrived.notify_all();
  }

 private:
  Kept& kept_;
  int value_;
  int result_ = 0;
};

TEST(PoolJobs, EveryJobIsHandedBackOnceWithItsOutcome) {
  // Far more jobs than workers, queued from several threads at once: the
  // wake-ups handed from searcher to searcher must never strand a job.
  KeptJob::Kept kept;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  {
    WorkerPool pool(3);
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
      submitters.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const int value = t * kPerThread + i;
          // Every 97th value is made negative so that its job throws. The extra -1 is for value 0,
          // which negation alone would leave at 0: 0 becomes -1 and 97 becomes -98.
          EXPECT_TRUE(pool.submit(std::make_unique<KeptJob>(kept, value % 97 == 0 ? -value - 1 : value)));
          if (i % 500 == 0) std::this_thread::sleep_for(200us);  // let workers park now and then
        }
      });
    }
    for (auto& submitter : submitters) submitter.join();
    // Declared after the pool, so the lock is released before the pool is destroyed.
    std::unique_lock lock(kept.mutex);
    ASSERT_TRUE(kept.arrived.wait_for(lock, kPatience, [&] { return kept.jobs.size() == kThreads * kPerThread; }));
  }
  std::vector<int> expected;
  for (int value = 0; value < kThreads * kPerThread; ++value) expected.push_back(value % 97 == 0 ? -1 : value * 2);
  // Jobs end in no fixed order, so both lists are sorted. Repeated -1 entries still count, so a
  // lost or doubled job makes them differ.
  std::sort(kept.values.begin(), kept.values.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept.values, expected);
}

TEST(PoolJobs, ASingleStreamOfJobsIsServedAfterEveryPause) {
  // One job at a time with pauses longer than a worker searches: every job
  // must wake a parked worker and be served.
  WorkerPool pool(4);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(pool.spawn([] {})->waitFor(kPatience)) << i;
    std::this_thread::sleep_for(i % 2 == 0 ? 1ms : 10us);
  }
}

TEST(PoolContinuations, AJobThatWaitsLeavesTheOtherWorkerFree) {
  WorkerPool pool(2);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<bool> watched{false};
  auto slow = *pool.spawn([open] { open.wait(); }, [&](const TaskOutcome&) { watched = true; });
  // While `slow` holds one worker, the other still serves new tasks.
  EXPECT_TRUE(pool.spawn([] {})->waitFor(kPatience));
  // The second task ended while the gate was shut, so another worker must have run it.
  EXPECT_FALSE(slow.done());
  EXPECT_FALSE(watched.load());
  gate.set_value();
  ASSERT_TRUE(slow.waitFor(kPatience));
  EXPECT_TRUE(watched.load());
}

TEST(PoolShutdown, DoesNotWaitAndDropsQueuedTasks) {
  auto pool = std::make_unique<WorkerPool>(1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::promise<void> started;
  auto running = *pool->spawn([open, &started] {
    started.set_value();
    open.wait();
  });
  std::atomic<bool> queuedRan{false};
  auto queued = *pool->spawn([&queuedRan] { queuedRan = true; });
  std::atomic<bool> queuedContinuationRan{false};
  pool->spawn([] {}, [&queuedContinuationRan](const TaskOutcome&) { queuedContinuationRan = true; });
  // Without this wait the first task might still be queued at shutdown and be dropped with the
  // others.
  started.get_future().wait();

  const auto before = std::chrono::steady_clock::now();
  pool->shutdownWithoutWaiting();
  pool.reset();  // with the threads detached, destroying the pool does not wait either
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_FALSE(running.done());

  gate.set_value();  // the running task goes on to its end
  // The handle still reports the end although the pool object is gone.
  ASSERT_TRUE(running.waitFor(kPatience));
  // Gives a queued task that was wrongly kept time to run before the checks that none did.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(queuedRan.load());
  EXPECT_FALSE(queued.done());
  EXPECT_FALSE(queuedContinuationRan.load());
}

TEST(PoolShutdown, RefusesNewTasks) {
  WorkerPool pool(1);
  auto earlier = *pool.spawn([] {});
  ASSERT_TRUE(earlier.waitFor(kPatience));
  pool.shutdownWithoutWaiting();
  EXPECT_FALSE(pool.spawn([] {}).has_value());
  KeptJob::Kept kept;
  EXPECT_FALSE(pool.submit(std::make_unique<KeptJob>(kept, 1)));
  // A refused job does not go through `ended`, so the caller learns of the refusal only from the
  // return value.
  EXPECT_TRUE(kept.jobs.empty());
}

}  // namespace
}  // namespace tw
