#include "binding/completion_queue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tw::binding {

namespace {

constexpr const char* kResourceName = "napi_resolve_deferred";
constexpr std::size_t kCallsPerScope = 64;

}  // namespace

Expected<std::shared_ptr<CompletionQueue>> CompletionQueue::create(napi_env env) {
  napi_value name = nullptr;
  napi_status status = napi_create_string_utf8(env, kResourceName, std::strlen(kResourceName), &name);
  if (status != napi_ok) return callError(status, "Failed to create async resource name");

  auto queue = std::make_shared<CompletionQueue>();
  // The finaliser owns one share of the queue until the host runs it.
  auto finaliserShare = std::make_unique<std::shared_ptr<CompletionQueue>>(queue);
  napi_threadsafe_function function = nullptr;
  status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, finaliserShare.get(),
                                           &CompletionQueue::onFinalise, queue.get(), &CompletionQueue::onSignal,
                                           &function);
  if (status != napi_ok) return callError(status, "Failed to create threadsafe function");
  finaliserShare.release();  // now the host's, given back in onFinalise
  queue->function_ = function;
  // Idle, the queue must not keep the process alive.
  status = napi_unref_threadsafe_function(env, function);
  if (status != napi_ok) return callError(status, "Failed to unref threadsafe function");
  return queue;
}

void CompletionQueue::add(std::unique_ptr<PendingCall> call) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(itemsMutex_);
    if (!closed_) {
      wasEmpty = items_.empty();
      items_.push_back(std::move(call));
    }
  }
  if (call) return;  // the environment has gone: dropped here, as it goes out of scope
  if (!wasEmpty) return;  // whoever found the queue empty signals
  std::lock_guard lock(signalMutex_);
  // Nonblocking: the function's queue is unbounded. A failed signal means the
  // environment is closing; its calls go with it.
  if (!finalised_) napi_call_threadsafe_function(function_, nullptr, napi_tsfn_nonblocking);
}

Expected<void> CompletionQueue::callStarted(napi_env env) {
  if (finalised_) return callError(CallStatus::Closing, "Failed to create threadsafe function");
  if (pending_ == 0) {
    const napi_status status = napi_ref_threadsafe_function(env, function_);
    if (status != napi_ok) return callError(status, "Failed to ref threadsafe function");
  }
  ++pending_;
  return {};
}

void CompletionQueue::callAbandoned(napi_env env) { callsEnded(env, 1); }

void CompletionQueue::callsEnded(napi_env env, std::size_t count) {
  pending_ = count < pending_ ? pending_ - count : 0;
  // A failure here means the environment is closing: the loop is let go anyway.
  if (pending_ == 0 && !finalised_) napi_unref_threadsafe_function(env, function_);
}

void CompletionQueue::onSignal(napi_env env, napi_value, void* context, void*) {
  // Without an environment the function is being freed, and the queue may
  // already be gone.
  if (env == nullptr) return;
  static_cast<CompletionQueue*>(context)->settleAll(env);
}

void CompletionQueue::settleAll(napi_env env) {
  {
    std::lock_guard lock(itemsMutex_);
    settling_.swap(items_);  // `items_` takes the spare capacity
  }
  const std::size_t count = settling_.size();
  // The host's call-back holds a handle scope already; a long pass gets one
  // of its own every `kCallsPerScope` calls, so that its handles do not pile up.
  for (std::size_t first = 0; first < count; first += kCallsPerScope) {
    const std::size_t last = std::min(count, first + kCallsPerScope);
    napi_handle_scope scope = nullptr;
    const bool scoped = count > kCallsPerScope && napi_open_handle_scope(env, &scope) == napi_ok;
    for (std::size_t i = first; i < last; ++i) {
      settling_[i]->settle(env);
      settling_[i].reset();
    }
    if (scoped) napi_close_handle_scope(env, scope);
  }
  settling_.clear();
  if (count > 0) callsEnded(env, count);
}

void CompletionQueue::onFinalise(napi_env, void* finaliseData, void*) {
  std::unique_ptr<std::shared_ptr<CompletionQueue>> share(static_cast<std::shared_ptr<CompletionQueue>*>(finaliseData));
  CompletionQueue& queue = **share;
  {
    std::lock_guard lock(queue.signalMutex_);
    queue.finalised_ = true;
  }
  std::vector<std::unique_ptr<PendingCall>> dropped;
  {
    std::lock_guard lock(queue.itemsMutex_);
    queue.closed_ = true;
    dropped.swap(queue.items_);
  }
  // `dropped` goes here: its promises go away with the environment.
}

}  // namespace tw::binding
