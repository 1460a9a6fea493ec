#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "binding/completion_inbox.h"

namespace tw::binding {
namespace {

using Inbox = CompletionInbox<std::unique_ptr<int>>;

TEST(CompletionInbox, SignalsOnlyWhenEmptyAndNotPolledAndStopTakesWhatCameMeanwhile) {
  Inbox inbox;
  std::vector<std::unique_ptr<int>> taken;
  auto item = [](int n) { return std::make_unique<int>(n); };

  auto a = item(1), b = item(2);
  EXPECT_EQ(inbox.add(a), Inbox::Added::Signal);
  EXPECT_EQ(inbox.add(b), Inbox::Added::Quiet);  // the first one's signal wakes for both
  EXPECT_EQ(a, nullptr);
  inbox.takeAll(taken);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(*taken[0], 1);
  EXPECT_EQ(*taken[1], 2);
  taken.clear();

  inbox.startPolling();
  auto c = item(3);
  EXPECT_EQ(inbox.add(c), Inbox::Added::Quiet);  // a look is due
  inbox.stopPolling(taken);
  ASSERT_EQ(taken.size(), 1u);  // the look that stops the polling takes it
  EXPECT_EQ(*taken[0], 3);
  taken.clear();
  auto d = item(4);
  EXPECT_EQ(inbox.add(d), Inbox::Added::Signal);

  const std::vector<std::unique_ptr<int>> dropped = inbox.close();
  ASSERT_EQ(dropped.size(), 1u);
  auto e = item(5);
  EXPECT_EQ(inbox.add(e), Inbox::Added::Closed);
  ASSERT_NE(e, nullptr);  // left with the caller
  EXPECT_EQ(*e, 5);
}

// Workers add while the consumer polls for a while, stops, sleeps until a
// signal and polls again, over and over at random moments. An item that a
// worker left without a signal while nobody polled would never be taken:
// the consumer would wait out its patience with items outstanding.
TEST(CompletionInbox, NoItemIsLeftWithoutASignalOrALookUnderRaces) {
  constexpr int kWorkers = 4;
  constexpr int kItemsEach = 20000;
  constexpr int kTotal = kWorkers * kItemsEach;
  Inbox inbox;
  std::mutex signalMutex;
  std::condition_variable signalled;
  int signals = 0;  // under signalMutex

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::minstd_rand random(w + 1);
      for (int i = 0; i < kItemsEach; ++i) {
        auto item = std::make_unique<int>(i);
        if (inbox.add(item) == Inbox::Added::Signal) {
          {
            std::lock_guard lock(signalMutex);
            ++signals;
          }
          signalled.notify_one();
        }
        if (random() % 8 == 0) std::this_thread::yield();
      }
    });
  }

  std::minstd_rand random(99);
  std::vector<std::unique_ptr<int>> taken;
  int received = 0;
  bool lost = false;
  bool polling = false;
  while (received < kTotal) {
    if (polling) {
      inbox.takeAll(taken);
      if (random() % 4 == 0) {
        inbox.stopPolling(taken);
        polling = false;
      }
    } else {
      std::unique_lock lock(signalMutex);
      if (!signalled.wait_for(lock, std::chrono::seconds(10), [&] { return signals > 0; })) {
        lost = true;  // items outstanding, and no one will signal
        break;
      }
      --signals;
      lock.unlock();
      inbox.takeAll(taken);
      if (random() % 2 == 0) {
        inbox.startPolling();
        polling = true;
      }
    }
    received += static_cast<int>(taken.size());
    taken.clear();
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_FALSE(lost) << received << " of " << kTotal << " taken";
  EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace tw::binding
