#include "binding/call_pipeline.h"

#include "binding/commit_tails.h"
#include "binding/environment.h"
#include "binding/runtime_slot.h"

namespace tw::binding {

Expected<void> readArguments(napi_env env, napi_callback_info info, std::size_t argc, napi_value* argv) {
  std::size_t count = argc;
  const napi_status status = napi_get_cb_info(env, info, &count, argv, nullptr, nullptr);
  if (status != napi_ok) return callError(status, "Failed to initialize napi function call.");
  return {};
}

CallError abnormalEnd(const TaskOutcome& outcome) {
  return callError(CallStatus::GenericFailure, outcome.fixedText.value_or("Panic in async function")).error();
}

void CallBase::ended(std::unique_ptr<PoolJob> self, const TaskOutcome& outcome) noexcept {
  if (!outcome.normal) fail(abnormalEnd(outcome));
  letArgumentsGo();  // borrowed Buffers are no longer read before the promise settles
  // Counted as running before the call is handed over, so that an exit the
  // settled promise leads to waits for it. Beyond the tails the disk keeps
  // up with, it runs before the call settles; the others go to a tail
  // thread once the call is handed over, and this worker is free.
  RunningTail tail(takeTail());
  if (!tail.deferred()) tail.finish();
  // The queue outlives this call's hand-over even if the call is settled and
  // freed, and its environment gone, before `add` returns.
  const std::shared_ptr<CompletionQueue> completions = std::move(completions_);
  completions->add(std::unique_ptr<PendingCall>(static_cast<CallBase*>(self.release())));
  tail.handOver();
}

void CallBase::keepReference(napi_ref ref) {
  if (ref == nullptr) return;
  for (napi_ref& slot : references_) {
    if (slot == nullptr) {
      slot = ref;
      return;
    }
  }
}

void CallBase::settle(napi_env env) {
  for (napi_ref& ref : references_) {
    if (ref != nullptr) dropBufferReference(env, std::exchange(ref, nullptr));
  }
  Expected<napi_value> value = outcomeToJs(env);
  if (!value) {
    napi_reject_deferred(env, deferred_, makeJsValue(env, std::move(value.error())));
    return;
  }
  const napi_status resolved = napi_resolve_deferred(env, deferred_, *value);
  if (resolved != napi_ok) {
    napi_reject_deferred(env, deferred_, makeJsValue(env, callError(resolved, "Resolve deferred value failed").error()));
  }
}

Expected<NewPromise> createPromise(napi_env env) {
  NewPromise created;
  created.completions = completionsOf(env);
  if (!created.completions) return callError(CallStatus::GenericFailure, "Failed to create threadsafe function");
  const napi_status status = napi_create_promise(env, &created.deferred, &created.promise);
  if (status != napi_ok) return callError(status, "Failed to create promise");
  return created;
}

napi_value startCall(napi_env env, const NewPromise& created, std::unique_ptr<CallBase> call) {
  if (auto started = created.completions->callStarted(env); !started) {
    // The deferred is left unsettled; the promise is never returned.
    throwCallError(env, std::move(started.error()));
    return nullptr;
  }
  if (!submitToRuntime(std::move(call))) created.completions->callAbandoned(env);
  return created.promise;
}

}  // namespace tw::binding
