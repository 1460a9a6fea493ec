#pragma once
// The one error value of the boundary, and how it reaches JavaScript: made
// into an `Error` for a rejection, or thrown for a synchronous failure.

#include <node_api.h>

#include <expected>
#include <memory>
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
  /// Becomes the JavaScript `cause`.
  std::unique_ptr<CallError> cause;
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
/// `message`, `code` and `cause`. JavaScript thread only.
napi_value makeJsValue(napi_env env, CallError error);

/// Throws an error into JavaScript (consumes it). A JavaScript exception the
/// host already has pending wins: it is thrown again and the error dropped.
void throwCallError(napi_env env, CallError error);

}  // namespace tw::binding
