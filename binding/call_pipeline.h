#pragma once
// The pipeline every exported function runs through. On the JavaScript
// thread: read and convert the arguments, create the promise and its
// thread-safe function, spawn the operation and its watcher, return the
// promise. On a worker: run the operation and hand its outcome back. On the
// JavaScript thread again: the settle routine converts and settles.
//
// `runCall<&operation>` is the whole Node-API callback of one function: the
// operation's parameter types choose the argument conversions and its result
// type chooses the settle routine.

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "binding/call_error.h"
#include "binding/convert_record.h"
#include "binding/convert_value.h"
#include "binding/js_buffer.h"
#include "binding/threadsafe_channel.h"
#include "binding/worker_pool.h"
#include "src/util/operations.h"

namespace tw::binding {

// ---- Arguments: how each operation parameter crosses the boundary ----

template <class Param>
struct Argument;

/// A path: a JavaScript string, copied at the call.
template <>
struct Argument<const std::string&> {
  using Held = std::string;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return stringFromJs(env, value); }
  static const std::string& use(Held& held) { return held; }
};

/// Audio or image bytes: a borrowed Buffer, read in place by the task.
template <>
struct Argument<ByteSpan> {
  using Held = BorrowedBuffer;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return BorrowedBuffer::fromJs(env, value); }
  static ByteSpan use(Held& held) { return held.bytes(); }
};

/// The tags record: its image bytes are copied when the task starts.
template <>
struct Argument<const ApiAudioTags&> {
  using Held = TagsArgument;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return tagsFromJs(env, value); }
  static ApiAudioTags use(Held& held) { return held.take(); }
};

// ---- Results: what the promise resolves with ----

template <class T>
struct ResultKind;

/// A record: a new `ApiAudioTags` object.
template <>
struct ResultKind<ApiAudioTags> {
  static Expected<napi_value> toJs(napi_env env, ApiAudioTags value) { return tagsToJs(env, std::move(value)); }
};

/// New bytes: a JavaScript Buffer.
template <>
struct ResultKind<Bytes> {
  static Expected<napi_value> toJs(napi_env env, Bytes value) { return bufferToJs(env, std::move(value)); }
};

/// Picture bytes or none: a Buffer, or `null`.
template <>
struct ResultKind<std::optional<Bytes>> {
  static Expected<napi_value> toJs(napi_env env, std::optional<Bytes> value) {
    if (value) return bufferToJs(env, std::move(*value));
    napi_value null = nullptr;
    const napi_status status = napi_get_null(env, &null);
    if (status != napi_ok) return callError(status, "Failed to create napi null value");
    return null;
  }
};

/// Nothing: `undefined`.
template <>
struct ResultKind<void> {
  static Expected<napi_value> toJs(napi_env env) {
    napi_value undefined = nullptr;
    const napi_status status = napi_get_undefined(env, &undefined);
    if (status != napi_ok) return callError(status, "Failed to create napi undefined value");
    return undefined;
  }
};

// ---- The pieces shared by every function ----

/// A call between its start and its settlement.
struct PendingCall {
  napi_value promise = nullptr;
  napi_deferred deferred = nullptr;
  /// The thread-safe function that carries the outcome to the settle routine.
  std::shared_ptr<ThreadsafeChannel> results;
};

/// Step 1 of the callback: exactly `argc` arguments; missing ones read as `undefined`.
Expected<void> readArguments(napi_env env, napi_callback_info info, std::size_t argc, napi_value* argv);

/// Step 3: the promise and a thread-safe function whose context is its
/// deferred and whose call-back is `settle`.
Expected<PendingCall> createPendingCall(napi_env env, napi_threadsafe_function_call_js settle);

/// Settles with the outcome's value, or rejects. `results` is released first,
/// exactly once; a failed release rejects in place of the outcome.
void settlePromise(napi_env env, napi_deferred deferred, ThreadsafeChannel& results, Expected<napi_value> outcome);

/// The failure that a watcher reports for an operation that ended abnormally.
CallError abnormalEnd(const TaskOutcome& outcome);

/// Spawns the operation task and its watcher; false when no runtime is left.
bool spawnCall(const PendingCall& call, WorkerPool::Task operation, WorkerPool::Continuation watcher);

// ---- One call, by operation ----

template <class T>
struct CallOutcome {
  Expected<T> outcome;
  std::shared_ptr<ThreadsafeChannel> results;
};

/// Hands an outcome to the JavaScript thread. When the hand-over fails (the
/// environment is closing) the outcome is lost and the promise never settles.
template <class T>
void handOver(std::shared_ptr<ThreadsafeChannel> results, Expected<T> outcome) {
  auto holder = std::make_unique<CallOutcome<T>>(CallOutcome<T>{std::move(outcome), results});
  if (results->call(holder.get()) == napi_ok) holder.release();  // the settle routine frees it
}

/// The settle routine for result type T (a thread-safe function call-back).
template <class T>
void settle(napi_env env, napi_value, void* context, void* data) {
  std::unique_ptr<CallOutcome<T>> holder(static_cast<CallOutcome<T>*>(data));
  if (env == nullptr) return;  // the environment is going away: nothing left to settle
  Expected<napi_value> value = [&]() -> Expected<napi_value> {
    if (!holder->outcome) return std::unexpected(std::move(holder->outcome.error()));
    if constexpr (std::is_void_v<T>) {
      return ResultKind<T>::toJs(env);
    } else {
      return ResultKind<T>::toJs(env, std::move(*holder->outcome));
    }
  }();
  settlePromise(env, static_cast<napi_deferred>(context), *holder->results, std::move(value));
}

template <class F>
struct OperationTraits;

template <class R, class... P>
struct OperationTraits<OpResult<R> (*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
  static constexpr std::size_t arity = sizeof...(P);
};

/// The number of arguments the function for `Operation` reads.
template <auto Operation>
inline constexpr std::size_t arityOf = OperationTraits<decltype(Operation)>::arity;

template <class T>
Expected<T> asCallOutcome(OpResult<T> result) {
  if (!result) return callError(CallStatus::GenericFailure, std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <auto Operation, class... P, std::size_t... I>
napi_value runCallWith(napi_env env, napi_callback_info info, std::tuple<P...>*, std::index_sequence<I...>) {
  using Result = typename OperationTraits<decltype(Operation)>::Result;
  constexpr std::size_t argc = sizeof...(P);
  napi_value argv[argc] = {};
  if (auto read = readArguments(env, info, argc, argv); !read) {
    throwCallError(env, std::move(read.error()));
    return nullptr;
  }

  // Left to right; the first failure stops, and what was converted before it
  // is released as `held` goes out of scope.
  std::tuple<std::optional<typename Argument<P>::Held>...> held;
  std::optional<CallError> failure;
  const bool converted = ([&] {
    auto value = Argument<P>::fromJs(env, argv[I]);
    if (!value) {
      failure = std::move(value.error());
      return false;
    }
    std::get<I>(held).emplace(std::move(*value));
    return true;
  }() && ...);
  if (!converted) {
    throwCallError(env, std::move(*failure));
    return nullptr;
  }

  auto call = createPendingCall(env, &settle<Result>);
  if (!call) {
    throwCallError(env, std::move(call.error()));
    return nullptr;
  }

  auto arguments = std::make_unique<std::tuple<typename Argument<P>::Held...>>(std::move(*std::get<I>(held))...);
  WorkerPool::Task operation = [arguments = std::move(arguments), results = call->results]() mutable {
    Expected<Result> outcome = asCallOutcome(Operation(Argument<P>::use(std::get<I>(*arguments))...));
    arguments.reset();  // borrowed Buffers go back before the promise settles
    handOver<Result>(std::move(results), std::move(outcome));
  };
  WorkerPool::Continuation watcher = [results = call->results](const TaskOutcome& end) {
    if (!end.normal) handOver<Result>(results, std::unexpected(abnormalEnd(end)));
  };
  spawnCall(*call, std::move(operation), std::move(watcher));
  return call->promise;
}

/// The Node-API callback of the exported function that runs `Operation`.
template <auto Operation>
napi_value runCall(napi_env env, napi_callback_info info) {
  using Traits = OperationTraits<decltype(Operation)>;
  return runCallWith<Operation>(env, info, static_cast<typename Traits::Params*>(nullptr),
                                std::make_index_sequence<Traits::arity>());
}

}  // namespace tw::binding
