#pragma once
// A Node-API thread-safe function that worker threads may call for as long as
// the host has not finalised it. The host frees a thread-safe function when
// its environment goes away; the finalised flag, checked under the same lock
// that every hand-over holds, keeps a late hand-over off the freed function.
// The host finalises on the JavaScript thread, so that thread's own uses
// (ref, unref, the flag) need no lock: a worker's hand-over, which holds the
// lock while the host wakes the loop, never makes the JavaScript thread wait.
// Both of the environment's functions are one of these: the Buffer release
// channel and the completion queue's signal.

#include <node_api.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "binding/call_error.h"

namespace tw::binding {

class ThreadsafeChannel {
 public:
  /// The settings of one thread-safe function; the finaliser is always ours.
  struct Settings {
    napi_value function = nullptr;  // JavaScript function, or null
    const char* resourceName = "";  // async resource name
    void* context = nullptr;        // given to `callJs`
    napi_threadsafe_function_call_js callJs = nullptr;
    std::string nameFailure;      // message when the resource name fails
    std::string functionFailure;  // message when the thread-safe function fails
    /// Run on the JavaScript thread once the host has finalised the function
    /// (the flag is set by then), with `context`; may be null.
    void (*onFinalised)(napi_env env, void* context) = nullptr;
    /// Kept until the function is finalised: what `context` points into, so
    /// that it outlives every `callJs` and `onFinalised`.
    std::shared_ptr<void> owner;
  };

  /// Creates the thread-safe function (queue unbounded, one thread, not
  /// unreferenced). A failing step carries its call's status and message.
  static Expected<std::shared_ptr<ThreadsafeChannel>> create(napi_env env, const Settings& settings);

  /// Hands `data` to the JavaScript thread (blocking mode; the queue is
  /// unbounded, so this does not wait). `napi_closing` once finalised; on any
  /// status but `napi_ok` the data stays with the caller.
  napi_status call(void* data);

  /// Gives up this thread's use of the function (JavaScript thread).
  napi_status release();

  /// Makes the function hold the event loop (JavaScript thread).
  napi_status ref(napi_env env);

  /// Lets the event loop exit while the function exists (JavaScript thread).
  napi_status unref(napi_env env);

  /// Whether the host has finalised the function. Any thread; without the
  /// lock, so on another thread than the JavaScript thread only a hint.
  bool finalised() const;

 private:
  static void onFinalise(napi_env env, void* finaliseData, void* context);

  std::mutex mutex_;
  std::atomic<bool> finalised_{false};  // set under mutex_, on the JavaScript thread
  napi_threadsafe_function function_ = nullptr;
  void (*onFinalised_)(napi_env, void*) = nullptr;
  void* context_ = nullptr;
  std::shared_ptr<void> owner_;
};

}  // namespace tw::binding
