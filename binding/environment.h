#pragma once
// What the binding keeps per JavaScript environment (the main thread and each
// worker thread).
//
// A borrowed Buffer is read in place by a worker thread, and its memory
// belongs to the environment it came from. Two rules keep that sound when an
// environment goes away (a worker thread ends) while tasks still read:
// - each environment has its own buffer release channel, so a reference is
//   always dropped on its own environment's JavaScript thread;
// - the environment's teardown waits until every Buffer borrowed from it has
//   been given back (tasks stop reading before their result is handed over,
//   so this waits only for tasks still reading).
//
// Each environment also has its own completion queue, through which the
// promises of its calls are settled on its JavaScript thread.

#include <node_api.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>

#include "binding/completion_queue.h"
#include "binding/record_keys.h"
#include "binding/threadsafe_channel.h"

namespace tw::binding {

/// What a borrowed Buffer keeps of its environment; outlives the environment.
class EnvironmentLink {
 public:
  /// The environment's release channel; null when it could not be made.
  std::shared_ptr<ThreadsafeChannel> releaseChannel;

  /// Counts a Buffer taken from the environment.
  void borrowed();
  /// Counts a Buffer given back; wakes the teardown when it was the last.
  void returned();
  /// Blocks until every borrowed Buffer has been given back.
  void waitUntilAllReturned();

 private:
  std::mutex mutex_;
  std::condition_variable allReturned_;
  std::size_t outstanding_ = 0;
};

/// Gives the environment its link, its release channel, its completion
/// queue and its teardown hook, unless it has them already. Failures are
/// thrown into JavaScript.
void prepareEnvironment(napi_env env);

/// The environment's link; null when it has none.
std::shared_ptr<EnvironmentLink> linkOf(napi_env env);

/// The environment's string for a record's property name (made anew when
/// the environment has none kept); null when it cannot be made.
napi_value recordKey(napi_env env, RecordKey key);

/// The environment's maker of records of `shape` (RecordKeys::maker); null
/// when it has none.
napi_value recordMaker(napi_env env, std::uint32_t shape);

/// The environment's maker of flat objects with `keys` (RecordKeys::objectMaker);
/// null when it has none.
napi_value objectMaker(napi_env env, std::span<const RecordKey> keys);

/// The environment's maker of objects of string lists
/// (RecordKeys::listsObjectMaker); null when it has none.
napi_value listsObjectMaker(napi_env env);

/// The environment's completion queue; null when it has none.
std::shared_ptr<CompletionQueue> completionsOf(napi_env env);

/// Marks the current thread as the JavaScript thread of `env`.
void markJavaScriptThread(napi_env env);

/// Whether the current thread is the JavaScript thread of `env`.
bool onJavaScriptThreadOf(napi_env env);

}  // namespace tw::binding
