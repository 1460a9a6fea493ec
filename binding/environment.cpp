#include "binding/environment.h"

#include <utility>

#include "binding/commit_tails.h"
#include "binding/js_buffer.h"

namespace tw::binding {

namespace {

thread_local napi_env tJavaScriptThreadOf = nullptr;

struct EnvironmentState {
  std::shared_ptr<EnvironmentLink> link = std::make_shared<EnvironmentLink>();
  std::shared_ptr<CompletionQueue> completions;
  RecordKeys recordKeys;
};

void freeState(napi_env env, void* data, void*) {
  std::unique_ptr<EnvironmentState> state(static_cast<EnvironmentState*>(data));
  state->recordKeys.release(env);
}

EnvironmentState* stateOf(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
  return static_cast<EnvironmentState*>(data);
}

napi_value doNothing(napi_env, napi_callback_info) { return nullptr; }

/// Creates the channel; each failing step is thrown into JavaScript and the
/// next one still runs. Null when the channel could not be made.
std::shared_ptr<ThreadsafeChannel> createReleaseChannel(napi_env env) {
  napi_value function = nullptr;
  napi_status status = napi_create_function(env, "custom_gc", NAPI_AUTO_LENGTH, &doNothing, nullptr, &function);
  if (status != napi_ok) {
    throwCallError(env, callError(status, "Failed to create function `custom_gc` in napi_register_module_v1").error());
    function = nullptr;  // the release callback does the work; no function is needed for it
  }
  auto channel =
      ThreadsafeChannel::create(env, {function, "CustomGC", nullptr, &releaseFromChannel,
                                      "Failed to create async resource name `CustomGC` in napi_register_module_v1",
                                      "Failed to create buffer release channel in napi_register_module_v1", nullptr,
                                      nullptr});
  if (!channel) {
    throwCallError(env, std::move(channel.error()));
    return nullptr;
  }
  status = (*channel)->unref(env);
  if (status != napi_ok) {
    throwCallError(env, callError(status, "Failed to unref buffer release channel in napi_register_module_v1").error());
  }
  return std::move(*channel);
}

/// Creates the queue; a failure is thrown into JavaScript. Null then.
std::shared_ptr<CompletionQueue> createCompletions(napi_env env) {
  auto queue = CompletionQueue::create(env);
  if (!queue) {
    CallError error = std::move(queue.error());
    error.message += " for the completion queue in napi_register_module_v1";
    throwCallError(env, std::move(error));
    return nullptr;
  }
  return std::move(*queue);
}

/// Teardown hook: runs on the JavaScript thread while the environment goes
/// away, before its Buffers are freed.
void awaitBorrowedBuffers(void* data) {
  // A worker thread that ends right after a write settled: its commit's tail
  // finishes before the thread goes (the pool outlives the thread; the wait
  // only makes the thread's end mean the write is done).
  (void)waitForRunningTails();
  std::unique_ptr<std::shared_ptr<EnvironmentLink>> link(static_cast<std::shared_ptr<EnvironmentLink>*>(data));
  (*link)->waitUntilAllReturned();
}

}  // namespace

void EnvironmentLink::borrowed() {
  std::lock_guard lock(mutex_);
  ++outstanding_;
}

void EnvironmentLink::returned() {
  std::lock_guard lock(mutex_);
  if (outstanding_ > 0 && --outstanding_ == 0) allReturned_.notify_all();
}

void EnvironmentLink::waitUntilAllReturned() {
  std::unique_lock lock(mutex_);
  allReturned_.wait(lock, [&] { return outstanding_ == 0; });
}

void prepareEnvironment(napi_env env) {
  if (stateOf(env) != nullptr) return;
  auto state = std::make_unique<EnvironmentState>();
  state->link->releaseChannel = createReleaseChannel(env);
  state->completions = createCompletions(env);
  state->recordKeys.create(env);
  napi_status status = napi_set_instance_data(env, state.get(), &freeState, nullptr);
  if (status != napi_ok) {
    state->recordKeys.release(env);
    throwCallError(env, callError(status, "Failed to set instance data in napi_register_module_v1").error());
    return;
  }
  auto hookShare = std::make_unique<std::shared_ptr<EnvironmentLink>>(state->link);
  state.release();  // freed by freeState when the environment goes away
  status = napi_add_env_cleanup_hook(env, &awaitBorrowedBuffers, hookShare.get());
  if (status != napi_ok) {
    throwCallError(env, callError(status, "Failed to add cleanup hook in napi_register_module_v1").error());
    return;
  }
  hookShare.release();  // freed by the hook
}

std::shared_ptr<EnvironmentLink> linkOf(napi_env env) {
  EnvironmentState* state = stateOf(env);
  return state != nullptr ? state->link : nullptr;
}

napi_value recordKey(napi_env env, RecordKey key) {
  EnvironmentState* state = stateOf(env);
  if (state != nullptr) return state->recordKeys.get(env, key);
  RecordKeys none;
  return none.get(env, key);
}

napi_value recordMaker(napi_env env, std::uint32_t shape) {
  EnvironmentState* state = stateOf(env);
  return state != nullptr ? state->recordKeys.maker(env, shape) : nullptr;
}

napi_value objectMaker(napi_env env, std::span<const RecordKey> keys) {
  EnvironmentState* state = stateOf(env);
  return state != nullptr ? state->recordKeys.objectMaker(env, keys) : nullptr;
}

napi_value listsObjectMaker(napi_env env) {
  EnvironmentState* state = stateOf(env);
  return state != nullptr ? state->recordKeys.listsObjectMaker(env) : nullptr;
}

std::shared_ptr<CompletionQueue> completionsOf(napi_env env) {
  EnvironmentState* state = stateOf(env);
  return state != nullptr ? state->completions : nullptr;
}

void markJavaScriptThread(napi_env env) { tJavaScriptThreadOf = env; }

bool onJavaScriptThreadOf(napi_env env) { return env != nullptr && tJavaScriptThreadOf == env; }

}  // namespace tw::binding
