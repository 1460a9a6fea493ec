#pragma once
// The calls of one JavaScript environment whose work is done and whose
// promises wait to be settled, and the one thread-safe function that wakes the
// environment's JavaScript thread to settle them.
//
// A worker adds a finished call under a short lock and signals the
// JavaScript thread only when the queue was empty, after dropping that lock;
// the JavaScript thread takes every call queued so far and settles them in
// one pass. So a burst of calls finishing together costs one wake-up, and the
// JavaScript thread never waits for a worker that is signalling.
//
// The thread-safe function is referenced (holds the event loop) exactly while
// calls of the environment are pending. The host frees it when the
// environment goes away; the finalised flag, checked under the lock every
// signal holds, keeps a late signal off the freed function, and a call that
// finishes after that is dropped on its worker.

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "binding/call_error.h"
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

 private:
  static void onSignal(napi_env env, napi_value function, void* context, void* data);
  static void onFinalise(napi_env env, void* finaliseData, void* context);
  void settleAll(napi_env env);
  void callsEnded(napi_env env, std::size_t count);

  std::mutex itemsMutex_;
  std::vector<std::unique_ptr<PendingCall>> items_;  // under itemsMutex_
  bool closed_ = false;                              // under itemsMutex_: the environment has gone

  std::mutex signalMutex_;
  napi_threadsafe_function function_ = nullptr;
  bool finalised_ = false;  // written under signalMutex_, on the JavaScript thread

  // JavaScript thread only.
  std::vector<std::unique_ptr<PendingCall>> settling_;
  std::size_t pending_ = 0;
};

}  // namespace tw::binding
