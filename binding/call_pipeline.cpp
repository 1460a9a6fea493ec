#include "binding/call_pipeline.h"

#include "binding/runtime_slot.h"

namespace tw::binding {

Expected<void> readArguments(napi_env env, napi_callback_info info, std::size_t argc, napi_value* argv) {
  std::size_t count = argc;
  const napi_status status = napi_get_cb_info(env, info, &count, argv, nullptr, nullptr);
  if (status != napi_ok) return callError(status, "Failed to initialize napi function call.");
  return {};
}

Expected<PendingCall> createPendingCall(napi_env env, napi_threadsafe_function_call_js settle) {
  PendingCall call;
  const napi_status status = napi_create_promise(env, &call.deferred, &call.promise);
  if (status != napi_ok) return callError(status, "Failed to create promise");
  auto results =
      ThreadsafeChannel::create(env, {nullptr, "napi_resolve_deferred", call.deferred, settle,
                                      "Failed to create async resource name", "Failed to create threadsafe function"});
  if (!results) return std::unexpected(std::move(results.error()));
  call.results = std::move(*results);
  return call;
}

void settlePromise(napi_env env, napi_deferred deferred, ThreadsafeChannel& results, Expected<napi_value> outcome) {
  const napi_status released = results.release();
  if (released != napi_ok) {
    auto error = callError(released, "Failed to release threadsafe function").error();
    napi_reject_deferred(env, deferred, makeJsValue(env, std::move(error)));
    return;
  }
  if (!outcome) {
    napi_reject_deferred(env, deferred, makeJsValue(env, std::move(outcome.error())));
    return;
  }
  const napi_status resolved = napi_resolve_deferred(env, deferred, *outcome);
  if (resolved != napi_ok) {
    napi_reject_deferred(env, deferred, makeJsValue(env, callError(resolved, "Resolve deferred value failed").error()));
  }
}

CallError abnormalEnd(const TaskOutcome& outcome) {
  return callError(CallStatus::GenericFailure, outcome.fixedText.value_or("Panic in async function")).error();
}

bool spawnCall(const PendingCall& call, WorkerPool::Task operation, WorkerPool::Continuation watcher) {
  if (spawnWithWatcher(std::move(operation), std::move(watcher))) return true;
  // No runtime is left (the process is exiting): the call cannot be served;
  // its promise stays pending without holding the event loop.
  call.results->release();
  return false;
}

}  // namespace tw::binding
