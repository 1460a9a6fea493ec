#include "binding/completion_queue.h"

#include <algorithm>
#include <utility>

namespace tw::binding {

namespace {

constexpr const char* kResourceName = "napi_resolve_deferred";
constexpr std::size_t kCallsPerScope = 64;

/// After this many halvings the window is below a microsecond: no polling.
constexpr unsigned kMaxHalvings = 8;

/// The function that makes `name` of `object`; null (and no pending
/// exception) when there is none or its getter throws.
napi_value functionOf(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  napi_valuetype type = napi_undefined;
  if (object == nullptr || napi_get_named_property(env, object, name, &value) != napi_ok ||
      napi_typeof(env, value, &type) != napi_ok || type != napi_function) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);  // a throwing getter must not fail the load
    return nullptr;
  }
  return value;
}

/// Node's own `setImmediate`, from the timers module as the host has it
/// (`process.getBuiltinModule`, where there is one), so that fake timers on
/// the global object do not stand in for it; null when it cannot be had.
napi_value builtinSetImmediate(napi_env env, napi_value global) {
  napi_value process = nullptr;
  napi_get_named_property(env, global, "process", &process);
  napi_value getBuiltinModule = functionOf(env, process, "getBuiltinModule");
  napi_value name = nullptr;
  napi_value timers = nullptr;
  if (getBuiltinModule == nullptr || napi_create_string_utf8(env, "node:timers", NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_call_function(env, process, getBuiltinModule, 1, &name, &timers) != napi_ok) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, timers, &type) != napi_ok || type != napi_object) return nullptr;
  return functionOf(env, timers, "setImmediate");
}

/// Strong references to the `setImmediate` the queue polls with and to a new
/// native function running `callback` with `data`; both null when either
/// fails (the queue then relies on its signal alone). `builtin` tells whether
/// it is Node's own, whose immediates always run: only then may workers skip
/// their signal while a look is due.
void makePollRefs(napi_env env, napi_callback callback, void* data, napi_ref& setImmediate, napi_ref& poller,
                  bool& builtin) {
  napi_value global = nullptr;
  napi_value function = nullptr;
  if (napi_get_global(env, &global) != napi_ok) return;
  napi_value schedule = builtinSetImmediate(env, global);
  builtin = schedule != nullptr;
  // Else the global one as it is at load: it may be replaced, even by one
  // that never runs its callback, so the signal stays.
  if (schedule == nullptr) schedule = functionOf(env, global, "setImmediate");
  if (schedule == nullptr ||
      napi_create_function(env, "tagweavePoll", NAPI_AUTO_LENGTH, callback, data, &function) != napi_ok) {
    return;
  }
  if (napi_create_reference(env, schedule, 1, &setImmediate) != napi_ok) return;
  if (napi_create_reference(env, function, 1, &poller) != napi_ok) {
    napi_delete_reference(env, setImmediate);
    setImmediate = nullptr;
  }
}

}  // namespace

Expected<std::shared_ptr<CompletionQueue>> CompletionQueue::create(napi_env env) {
  auto queue = std::make_shared<CompletionQueue>();
  // The channel keeps a share of the queue until the host finalises it.
  ThreadsafeChannel::Settings settings{nullptr,
                                       kResourceName,
                                       queue.get(),
                                       &CompletionQueue::onSignal,
                                       "Failed to create async resource name",
                                       "Failed to create threadsafe function",
                                       &CompletionQueue::onFinalised,
                                       queue};
  auto signal = ThreadsafeChannel::create(env, settings);
  if (!signal) return std::unexpected(std::move(signal.error()));
  queue->signal_ = std::move(*signal);
  // Idle, the queue must not keep the process alive.
  const napi_status status = queue->signal_->unref(env);
  if (status != napi_ok) return callError(status, "Failed to unref threadsafe function");
  makePollRefs(env, &CompletionQueue::onPoll, queue.get(), queue->setImmediate_, queue->poller_, queue->pollsBuiltin_);
  return queue;
}

void CompletionQueue::add(std::unique_ptr<PendingCall> call) {
  // Closed: the environment has gone, and the call is dropped here as it
  // goes out of scope. A failed signal means the environment is closing; its
  // calls go with it.
  if (inbox_.add(call) == CompletionInbox<std::unique_ptr<PendingCall>>::Added::Signal) signal_->call(nullptr);
}

Expected<void> CompletionQueue::callStarted(napi_env env) {
  if (signal_->finalised()) return callError(CallStatus::Closing, "Failed to create threadsafe function");
  if (pending_ == 0) {
    const napi_status status = signal_->ref(env);
    if (status != napi_ok) return callError(status, "Failed to ref threadsafe function");
  }
  ++pending_;
  windowStart_ = Clock::now();
  if (windowHalvings_ < kMaxHalvings) armPoll(env);
  return {};
}

bool CompletionQueue::armPoll(napi_env env) {
  if (pollDue_) return true;
  if (poller_ == nullptr || signal_->finalised()) return false;
  napi_value global = nullptr;
  napi_value schedule = nullptr;
  napi_value poller = nullptr;
  if (napi_get_global(env, &global) == napi_ok && napi_get_reference_value(env, setImmediate_, &schedule) == napi_ok &&
      napi_get_reference_value(env, poller_, &poller) == napi_ok &&
      napi_call_function(env, global, schedule, 1, &poller, nullptr) == napi_ok) {
    pollDue_ = true;
    // Only once the look is scheduled: a call that finishes before this
    // still signals.
    if (!polling_ && pollsBuiltin_) {
      inbox_.startPolling();
      polling_ = true;
    }
    return true;
  }
  // A replaced `setImmediate` that throws: the signal settles the calls.
  napi_value ignored = nullptr;
  napi_get_and_clear_last_exception(env, &ignored);
  return false;
}

napi_value CompletionQueue::onPoll(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) != napi_ok || data == nullptr) return nullptr;
  CompletionQueue& queue = *static_cast<CompletionQueue*>(data);
  queue.pollDue_ = false;
  if (queue.signal_->finalised()) return nullptr;
  queue.settleAll(env);
  if (queue.pending_ != 0 &&
      Clock::now() - queue.windowStart_ < std::chrono::microseconds(kPollWindow.count() >> queue.windowHalvings_)) {
    if (queue.armPoll(env)) return nullptr;
  } else if (queue.pending_ != 0 && queue.windowHalvings_ < kMaxHalvings) {
    ++queue.windowHalvings_;  // the calls in flight are slow: poll less for the next ones
  }
  queue.stopPolling(env);
  return nullptr;
}

void CompletionQueue::stopPolling(napi_env env) {
  if (!polling_) return;
  polling_ = false;
  inbox_.stopPolling(settling_);
  settleTaken(env);
}

void CompletionQueue::callAbandoned(napi_env env) { callsEnded(env, 1); }

void CompletionQueue::callsEnded(napi_env env, std::size_t count) {
  pending_ = count < pending_ ? pending_ - count : 0;
  // A failure here means the environment is closing: the loop is let go anyway.
  if (pending_ == 0) signal_->unref(env);
}

void CompletionQueue::onSignal(napi_env env, napi_value, void* context, void*) {
  // Without an environment the function is being freed, and the queue may
  // already be gone.
  if (env == nullptr) return;
  static_cast<CompletionQueue*>(context)->settleAll(env);
}

std::size_t CompletionQueue::settleAll(napi_env env) {
  inbox_.takeAll(settling_);  // the inbox takes the spare capacity
  return settleTaken(env);
}

std::size_t CompletionQueue::settleTaken(napi_env env) {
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
  if (count == 0) return 0;
  // Settled within a full window of the last start or settlement: calls are
  // short, so the next ones poll for the whole window.
  const Clock::time_point now = Clock::now();
  if (now - windowStart_ < kPollWindow) windowHalvings_ = 0;
  windowStart_ = now;
  callsEnded(env, count);
  return count;
}

void CompletionQueue::onFinalised(napi_env env, void* context) {
  CompletionQueue& queue = *static_cast<CompletionQueue*>(context);
  for (napi_ref* ref : {&queue.setImmediate_, &queue.poller_}) {
    if (*ref != nullptr) napi_delete_reference(env, std::exchange(*ref, nullptr));
  }
  queue.polling_ = false;
  // Dropped here: their promises go away with the environment.
  queue.inbox_.close();
}

}  // namespace tw::binding
