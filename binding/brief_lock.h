#pragma once
// A lock guard for a mutex that is only ever held for a few instructions (the
// worker pool's queue, the completion queue): a thread that finds it held
// spins briefly before it waits in the kernel. Waiting there costs the waiter
// a futex wait and the holder a futex wake when it unlocks, and on the
// JavaScript thread those cost more than settling a call.

#include <mutex>

#include "binding/pause_hint.h"

namespace tw {

class BriefLock {
 public:
  explicit BriefLock(std::mutex& mutex) : mutex_(mutex) {
    for (unsigned i = 0; i < kTries; ++i) {
      if (mutex_.try_lock()) return;
      pauseHint();
    }
    mutex_.lock();
  }
  ~BriefLock() { mutex_.unlock(); }
  BriefLock(const BriefLock&) = delete;
  BriefLock& operator=(const BriefLock&) = delete;

 private:
  /// Tries, a pause apart, before waiting in the kernel.
  static constexpr unsigned kTries = 100;
  std::mutex& mutex_;
};

}  // namespace tw
