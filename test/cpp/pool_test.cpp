#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <future>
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
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::optional<std::size_t> quota() const { return cgroupProcessorQuota(scratch_.dir().string()); }

 private:
  test_files::Scratch scratch_;
};

TEST(PoolProcessorCount, CgroupQuotaIsTheSmallestLimitOfTheProcessCgroupAndItsAncestors) {
  const std::string v2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
  {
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
    system.put("sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "100000\n");
    system.put("sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000\n");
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
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_LE(available, static_cast<std::size_t>(CPU_COUNT(&set)));
  EXPECT_GE(WorkerPool(available).size(), 1u);
  EXPECT_EQ(WorkerPool(0).size(), 1u);
}

TEST(PoolTasks, ManyTasksAllRunAndEndNormally) {
  WorkerPool pool(4);
  std::atomic<int> ran{0};
  std::vector<TaskHandle> handles;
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
  cases.push_back({"plain text", [] { throw "disk on fire"; }, "disk on fire"});
  cases.push_back({"empty text", [] { throw ""; }, ""});
  cases.push_back({"std::exception", [] { throw std::runtime_error("not a fixed text"); }, std::nullopt});
  cases.push_back({"number", [] { throw 42; }, std::nullopt});
  WorkerPool pool(2);
  for (auto& c : cases) {
    const auto outcome = pool.spawn(std::move(c.task))->waitFor(kPatience);
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_FALSE(outcome->normal) << c.name;
    EXPECT_EQ(outcome->fixedText, c.fixedText) << c.name;
  }
  // The workers survive what their tasks threw.
  EXPECT_TRUE(pool.spawn([] {})->waitFor(kPatience)->normal);
}

TEST(PoolContinuations, RunAfterTheirTaskWithItsOutcomeWithoutHoldingAWorker) {
  // One worker, a hundred task/continuation pairs queued before any runs: a
  // continuation that blocked its worker while waiting would deadlock here.
  WorkerPool pool(1);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  pool.spawn([open] { open.wait(); });
  std::vector<TaskHandle> continuations;
  std::vector<std::optional<std::string>> seen(100);
  for (int i = 0; i < 100; ++i) {
    auto task = *pool.spawn([i] {
      if (i % 2 == 1) throw "odd";
    });
    continuations.push_back(*pool.spawnAfter(
        task, [&seen, i](const TaskOutcome& end) { seen[i] = end.normal ? "normal" : end.fixedText.value_or("?"); }));
  }
  gate.set_value();
  for (const auto& c : continuations) ASSERT_TRUE(c.waitFor(kPatience));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i % 2 == 1 ? "odd" : "normal") << i;

  // A continuation of a task that has already ended runs too.
  auto done = *pool.spawn([] {});
  ASSERT_TRUE(done.waitFor(kPatience));
  std::atomic<bool> late{false};
  ASSERT_TRUE(pool.spawnAfter(done, [&](const TaskOutcome&) { late = true; })->waitFor(kPatience));
  EXPECT_TRUE(late.load());
}

TEST(PoolContinuations, AWaitingContinuationLeavesTheOtherWorkerFree) {
  WorkerPool pool(2);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto slow = *pool.spawn([open] { open.wait(); });
  std::atomic<bool> watched{false};
  auto watcher = *pool.spawnAfter(slow, [&](const TaskOutcome&) { watched = true; });
  // While `slow` holds one worker, the other still serves new tasks.
  EXPECT_TRUE(pool.spawn([] {})->waitFor(kPatience));
  EXPECT_FALSE(watcher.done());
  gate.set_value();
  ASSERT_TRUE(watcher.waitFor(kPatience));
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
  std::atomic<bool> watcherRan{false};
  pool->spawnAfter(running, [&watcherRan](const TaskOutcome&) { watcherRan = true; });
  started.get_future().wait();

  const auto before = std::chrono::steady_clock::now();
  pool->shutdownWithoutWaiting();
  pool.reset();  // with the threads detached, destroying the pool does not wait either
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_FALSE(running.done());

  gate.set_value();  // the running task goes on to its end
  ASSERT_TRUE(running.waitFor(kPatience));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(queuedRan.load());
  EXPECT_FALSE(queued.done());
  EXPECT_FALSE(watcherRan.load());
}

TEST(PoolShutdown, RefusesNewTasks) {
  WorkerPool pool(1);
  auto earlier = *pool.spawn([] {});
  ASSERT_TRUE(earlier.waitFor(kPatience));
  pool.shutdownWithoutWaiting();
  EXPECT_FALSE(pool.spawn([] {}).has_value());
  EXPECT_FALSE(pool.spawnAfter(earlier, [](const TaskOutcome&) {}).has_value());
}

}  // namespace
}  // namespace tw
