#pragma once
// The pipeline every exported function runs through. On the JavaScript
// thread: read and convert the arguments, create the promise, queue the call
// on the worker pool, return the promise. On a worker: run the operation,
// keep its outcome (or the failure of an abnormal end) in the call, let the
// arguments go, and add the call to its environment's completion queue. On
// the JavaScript thread again: the queue settles every finished call in one
// pass.
//
// `runCall<&operation>` is the whole Node-API callback of one function: the
// operation's parameter types choose the argument conversions and its result
// type chooses how the promise is settled. One call is one allocation of its
// own (`Call`), which carries everything from the callback to the settlement.

#include <node_api.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/call_error.h"
#include "binding/completion_queue.h"
#include "binding/convert_options.h"
#include "binding/convert_record.h"
#include "binding/convert_value.h"
#include "binding/js_buffer.h"
#include "binding/operation_failure.h"
#include "binding/worker_pool.h"
#include "src/util/commit_tail.h"
#include "src/util/operations.h"

namespace tw::binding {

// ---- Arguments: how each operation parameter crosses the boundary ----
//
// `fromJs` converts on the JavaScript thread; `use` gives the operation its
// parameter on the worker; `letGo` runs on the worker once the operation has
// ended: a borrowed Buffer is no longer read from then on, and its reference
// goes to `keep`, to be dropped on the JavaScript thread when the call settles.

template <class Param>
struct Argument;

/// A path: a JavaScript string, copied at the call.
template <>
struct Argument<const std::string&> {
  using Held = std::string;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return stringFromJs(env, value); }
  static const std::string& use(Held& held) { return held; }
  template <class Keep>
  static void letGo(Held&, Keep&&) {}
};

/// Audio or image bytes: a borrowed Buffer, read in place by the task.
template <>
struct Argument<ByteSpan> {
  using Held = BorrowedBuffer;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return BorrowedBuffer::fromJs(env, value); }
  static ByteSpan use(Held& held) { return held.bytes(); }
  template <class Keep>
  static void letGo(Held& held, Keep&& keep) {
    keep(held.takeReference());
  }
};

/// The tags record: its image bytes are copied when the task starts.
template <>
struct Argument<const ApiAudioTags&> {
  using Held = TagsArgument;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return tagsFromJs(env, value); }
  static ApiAudioTags use(Held& held) { return held.take(); }
  template <class Keep>
  static void letGo(Held& held, Keep&& keep) {
    if (held.imageData) keep(held.imageData->takeReference());
  }
};

/// The optional last argument of a write on a path: how it commits.
template <>
struct Argument<const WriteOptions&> {
  using Held = WriteOptions;
  static Expected<Held> fromJs(napi_env env, napi_value value) { return writeOptionsFromJs(env, value); }
  static const WriteOptions& use(Held& held) { return held; }
  template <class Keep>
  static void letGo(Held&, Keep&&) {}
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

/// A write on a path: `undefined`. Its commit's tail is taken out of the
/// call on the worker (see CallBase::ended), before the call settles.
template <>
struct ResultKind<CommitTail> {
  static Expected<napi_value> toJs(napi_env env, CommitTail) { return ResultKind<void>::toJs(env); }
};

// ---- The pieces shared by every function ----

/// Step 1 of the callback: exactly `argc` arguments; missing ones read as `undefined`.
Expected<void> readArguments(napi_env env, napi_callback_info info, std::size_t argc, napi_value* argv);

/// The failure reported for an operation that ended abnormally.
CallError abnormalEnd(const TaskOutcome& outcome);

/// What every call holds besides its arguments and outcome: its promise's
/// deferred, its environment's completion queue, and the references of the
/// Buffers it borrowed, once it no longer reads them.
class CallBase : public PendingCall {
 public:
  CallBase(napi_deferred deferred, std::shared_ptr<CompletionQueue> completions)
      : deferred_(deferred), completions_(std::move(completions)) {}

  /// On the worker that ran the call: an abnormal end becomes the call's
  /// failure, the arguments are let go, then the call joins its
  /// environment's completion queue; a commit's tail left by the operation
  /// is handed to a tail thread after that (see commit_tails.h).
  void ended(std::unique_ptr<PoolJob> self, const TaskOutcome& outcome) noexcept final;

  /// Drops the borrowed Buffers' references, then resolves with the
  /// outcome's value or rejects with its failure (or the conversion's).
  void settle(napi_env env) final;

 protected:
  /// Keeps a Buffer reference to drop on the JavaScript thread.
  void keepReference(napi_ref ref);

 private:
  /// Records a failure as the call's outcome (worker).
  virtual void fail(CallError error) = 0;
  /// Lets the arguments go (worker).
  virtual void letArgumentsGo() = 0;
  /// Takes the commit's tail out of a write's outcome (worker); none for
  /// every other call.
  virtual CommitTail takeTail() { return {}; }
  /// The outcome as a JavaScript value, or its failure (JavaScript thread).
  virtual Expected<napi_value> outcomeToJs(napi_env env) = 0;

  napi_deferred deferred_;
  std::shared_ptr<CompletionQueue> completions_;
  std::array<napi_ref, 2> references_{};
};

/// Step 3 of the callback: the promise, and the environment's completion
/// queue that will settle it. Each failure names the step.
struct NewPromise {
  napi_value promise = nullptr;
  napi_deferred deferred = nullptr;
  std::shared_ptr<CompletionQueue> completions;
};
Expected<NewPromise> createPromise(napi_env env);

/// Steps 4 and 5: counts the call as pending in its environment (a failure
/// is thrown into JavaScript: no promise) and queues it on the runtime. When
/// no runtime is left (the process is exiting) the call cannot be served: its
/// promise stays pending without holding the event loop.
napi_value startCall(napi_env env, const NewPromise& created, std::unique_ptr<CallBase> call);

// ---- One call, by operation ----

template <class F>
struct OperationTraits;

template <class R, class... P>
struct OperationTraits<OpResult<R> (*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
  static constexpr std::size_t arity = sizeof...(P);
};

template <class T>
Expected<T> asCallOutcome(OpResult<T> result) {
  if (!result) return std::unexpected(rejectionOf(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

/// One call of `Operation`: its converted arguments, then its outcome.
template <auto Operation, class... P>
class Call final : public CallBase {
 public:
  using Result = typename OperationTraits<decltype(Operation)>::Result;
  using Arguments = std::tuple<typename Argument<P>::Held...>;

  Call(napi_deferred deferred, std::shared_ptr<CompletionQueue> completions, Arguments arguments)
      : CallBase(deferred, std::move(completions)), arguments_(std::move(arguments)) {}

  void run() override {
    outcome_.emplace(
        std::apply([](auto&... held) { return asCallOutcome(Operation(Argument<P>::use(held)...)); }, arguments_));
  }

 private:
  void fail(CallError error) override { outcome_.emplace(std::unexpected(std::move(error))); }

  CommitTail takeTail() override {
    if constexpr (std::is_same_v<Result, CommitTail>) {
      if (outcome_ && *outcome_) return std::exchange(**outcome_, CommitTail());
    }
    return {};
  }

  void letArgumentsGo() override {
    const auto keep = [this](napi_ref ref) { keepReference(ref); };
    std::apply([&](auto&... held) { (Argument<P>::letGo(held, keep), ...); }, arguments_);
  }

  Expected<napi_value> outcomeToJs(napi_env env) override {
    Expected<Result>& outcome = *outcome_;
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if constexpr (std::is_void_v<Result>) {
      return ResultKind<Result>::toJs(env);
    } else {
      return ResultKind<Result>::toJs(env, std::move(*outcome));
    }
  }

  Arguments arguments_;
  std::optional<Expected<Result>> outcome_;
};

template <auto Operation, class... P, std::size_t... I>
napi_value runCallWith(napi_env env, napi_callback_info info, std::tuple<P...>*, std::index_sequence<I...>) {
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

  auto created = createPromise(env);
  if (!created) {
    throwCallError(env, std::move(created.error()));
    return nullptr;
  }
  auto call = std::make_unique<Call<Operation, P...>>(
      created->deferred, created->completions,
      typename Call<Operation, P...>::Arguments(std::move(*std::get<I>(held))...));
  return startCall(env, *created, std::move(call));
}

/// The Node-API callback of the exported function that runs `Operation`.
template <auto Operation>
napi_value runCall(napi_env env, napi_callback_info info) {
  using Traits = OperationTraits<decltype(Operation)>;
  return runCallWith<Operation>(env, info, static_cast<typename Traits::Params*>(nullptr),
                                std::make_index_sequence<Traits::arity>());
}

}  // namespace tw::binding
