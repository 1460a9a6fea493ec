#pragma once
// The calls of one JavaScript environment whose work is done and whose
// promises wait to be settled, and the one thread-safe function that wakes the
// environment's JavaScript thread to settle them.
//
// A worker adds a finished call under a short lock and signals the
// JavaScript thread only when the queue was empty (and not polled, below),
// after dropping that lock; the JavaScript thread takes every call queued so
// far and settles them in one pass. So a burst of calls finishing together costs one wake-up, and the
// JavaScript thread never waits for a worker that is signalling.
//
// Waking the JavaScript thread from its sleep in the event loop costs more
// than a short call's whole work on some machines, so while calls are in
// flight the queue also polls: an immediate (the check phase of the loop)
// looks at the queue once per turn of the loop and settles what it finds,
// for at most `kPollWindow` after a call last started or settled.
// The loop does not sleep while an immediate is due, and runs its timers and
// other I/O between two looks. A window that ends without a call settled
// halves the next one (down to none), so calls that take milliseconds cost
// no polling; a call that a signal settles quickly opens the full window
// again. The immediates are Node's own `setImmediate` from its timers module
// where the host gives it (so fake timers on the global object do not stand
// in), else the global one as it was at load. With Node's own, whose
// immediates always run, a worker that finishes a call while a look is due
// does not signal: that saves a system call on each side per call (see
// completion_inbox.h for why no call is missed). Once the queue stops
// polling, and always with a global that may have been replaced, a call that
// finds the queue empty signals, and the signal alone settles every call.
//
// The thread-safe function (a ThreadsafeChannel) is referenced (holds the
// event loop) exactly while calls of the environment are pending. The host
// frees it when the environment goes away; the channel keeps a late signal
// off the freed function, and a call that finishes after that is dropped on
// its worker.

#include <node_api.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "binding/call_error.h"
#include "binding/completion_inbox.h"
#include "binding/threadsafe_channel.h"
#include "binding/worker_pool.h"

namespace tw::binding {

/// One call between its start and its settlement: a pool job that, once it
/// has ended, goes to its environment's completion queue.
class PendingCall : public PoolJob {
 public:
  /// Settles the call's promise; JavaScript thread, inside a handle scope.
  virtual void settle(napi_env env) = 0;
};

class CompletionQueue {
 public:
  /// Creates the environment's queue and its thread-safe function, not
  /// referenced. A failing step carries its status and a message naming it.
  static Expected<std::shared_ptr<CompletionQueue>> create(napi_env env);

  /// Any thread: queues a finished call to be settled. Once the environment
  /// has gone the call is dropped here.
  void add(std::unique_ptr<PendingCall> call);

  /// JavaScript thread: a call of this environment has started. The first
  /// pending call makes the queue hold the event loop.
  Expected<void> callStarted(napi_env env);

  /// JavaScript thread: a started call will never be queued (it could not be
  /// run); it no longer holds the event loop.
  void callAbandoned(napi_env env);

  /// The longest the queue polls without a call settling.
  static constexpr std::chrono::microseconds kPollWindow{200};

 private:
  using Clock = std::chrono::steady_clock;

  static void onSignal(napi_env env, napi_value function, void* context, void* data);
  static void onFinalised(napi_env env, void* context);
  static napi_value onPoll(napi_env env, napi_callback_info info);
  /// Settles every queued call; the number settled.
  std::size_t settleAll(napi_env env);
  /// Settles the calls in `settling_`; the number settled.
  std::size_t settleTaken(napi_env env);
  /// Ends the polling, settling the calls that came in meanwhile.
  void stopPolling(napi_env env);
  void callsEnded(napi_env env, std::size_t count);
  /// Schedules the next look, unless one is due; false when it cannot.
  bool armPoll(napi_env env);

  CompletionInbox<std::unique_ptr<PendingCall>> inbox_;

  std::shared_ptr<ThreadsafeChannel> signal_;

  // JavaScript thread only.
  std::vector<std::unique_ptr<PendingCall>> settling_;
  std::size_t pending_ = 0;
  napi_ref setImmediate_ = nullptr;  // the environment's own, as it was at load
  napi_ref poller_ = nullptr;        // the native function each immediate runs
  bool pollDue_ = false;             // an immediate is scheduled
  bool pollsBuiltin_ = false;        // `setImmediate_` is Node's own: workers may skip their signal
  bool polling_ = false;             // the inbox's flag is up: from a scheduled look until stopPolling
  Clock::time_point windowStart_{};  // the last call's start or settlement
  unsigned windowHalvings_ = 0;      // windows that ended with calls still in flight, since one did not
};

}  // namespace tw::binding
