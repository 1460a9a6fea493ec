#pragma once
// The one error value of the boundary, and how it reaches JavaScript: made
// into an `Error` for a rejection, or thrown for a synchronous failure.

#include <node_api.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "binding/call_status.h"

namespace tw::binding {

/// A failure on its way to JavaScript. Owned by whoever holds it; consumed by
/// `makeJsValue` or `throwCallError`.
struct CallError {
  /// Becomes the JavaScript `message`.
  std::string message;
  /// Its code string becomes the JavaScript `code`.
  CallStatus status = CallStatus::GenericFailure;
  /// Becomes `reason` when not null: what kind of failure a rejection is
  /// ("not-audio", "system-error", ...).
  const char* reason = nullptr;
  /// Becomes `path` when present: the path the failed call was given.
  std::optional<std::string> path;
  /// The errno of the operating system's failure under a rejection, else 0;
  /// with `syscall` (the failing call's name, or null) it becomes `cause`, a
  /// system error shaped as Node's own.
  int systemError = 0;
  const char* syscall = nullptr;
};

template <class T>
using Expected = std::expected<T, CallError>;

/// A failure carrying the status of the Node-API call that failed.
std::unexpected<CallError> callError(napi_status status, std::string message);
/// A failure with a status of the boundary's own choosing.
std::unexpected<CallError> callError(CallStatus status, std::string message);

/// Names where a field-reading failure happened: appends " on <where>", as in
/// " on ApiAudioTags.title". Applied once per level of nesting.
CallError onField(CallError error, std::string_view where);

/// The JavaScript value for an error (consumes it): a new `Error` with
/// `message` and `code`, and `reason`, `path` and `cause` where the error has
/// them. JavaScript thread only.
napi_value makeJsValue(napi_env env, CallError error);

/// Throws an error into JavaScript (consumes it). A JavaScript exception the
/// host already has pending wins: it is thrown again and the error dropped.
void throwCallError(napi_env env, CallError error);

}  // namespace tw::binding
