#pragma once
// The hand-over between the workers that finish calls and the JavaScript
// thread that settles them: the finished calls in order, and whether the
// JavaScript thread is polling for them.
//
// A worker that adds a call to an empty inbox wakes the JavaScript thread,
// unless that thread polls: then a look at the inbox is due anyway, and the
// wake-up (a system call on each side) is saved. The polling flag and the
// calls are under one lock, and the JavaScript thread lowers the flag only
// with `stopPolling`, which takes whatever was added in the same step: an add
// before it is taken there, an add after it finds the flag down and signals.
// So no call is ever left in the inbox without a wake-up or a look to come.
//
// Knows nothing of Node-API, so that the hand-over can be tested with plain
// threads.

#include <mutex>
#include <utility>
#include <vector>

#include "binding/brief_lock.h"

namespace tw::binding {

template <class Item>
class CompletionInbox {
 public:
  /// What the adder of a call must do next.
  enum class Added {
    Signal,  // the inbox was empty and nobody polls: wake the JavaScript thread
    Quiet,   // a wake-up or a look is on its way already
    Closed,  // the inbox is closed: the item was not taken
  };

  /// Any thread: adds `item` (moved from, unless closed).
  Added add(Item& item) {
    BriefLock lock(mutex_);
    if (closed_) return Added::Closed;
    const bool wasEmpty = items_.empty();
    items_.push_back(std::move(item));
    return wasEmpty && !polling_ ? Added::Signal : Added::Quiet;
  }

  /// JavaScript thread: moves every item added so far to the end of `into`.
  /// An empty `into` swaps its room in, so a steady stream allocates nothing.
  void takeAll(std::vector<Item>& into) {
    BriefLock lock(mutex_);
    takeLocked(into);
  }

  /// JavaScript thread: a look at the inbox is due (scheduled before this
  /// call): adders need not signal from here on.
  void startPolling() {
    BriefLock lock(mutex_);
    polling_ = true;
  }

  /// JavaScript thread: no further look is due. Takes every item added while
  /// the flag was up and not taken yet, as `takeAll` does; adders signal again.
  void stopPolling(std::vector<Item>& into) {
    BriefLock lock(mutex_);
    polling_ = false;
    takeLocked(into);
  }

  /// Closes the inbox (the environment is going away) and returns what it
  /// held; every later add is refused.
  std::vector<Item> close() {
    std::vector<Item> dropped;
    BriefLock lock(mutex_);
    closed_ = true;
    polling_ = false;
    dropped.swap(items_);
    return dropped;
  }

 private:
  void takeLocked(std::vector<Item>& into) {
    if (into.empty()) {
      into.swap(items_);
      return;
    }
    for (Item& item : items_) into.push_back(std::move(item));
    items_.clear();
  }

  std::mutex mutex_;
  std::vector<Item> items_;  // under mutex_
  bool polling_ = false;     // under mutex_
  bool closed_ = false;      // under mutex_
};

}  // namespace tw::binding
