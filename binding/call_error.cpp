#include "binding/call_error.h"

#include <cstring>
#include <utility>

namespace tw::binding {

namespace {

[[noreturn]] void internalFault(const char* message) {
  napi_fatal_error("tagweave", NAPI_AUTO_LENGTH, message, NAPI_AUTO_LENGTH);
}

/// Fetches the referenced value and gives the reference up.
napi_value takeReferencedValue(const JsValueRef& value) {
  napi_value result = nullptr;
  if (napi_get_reference_value(value.env, value.ref, &result) != napi_ok) {
    internalFault("Failed to get the JavaScript value of an error");
  }
  std::uint32_t count = 0;
  if (napi_reference_unref(value.env, value.ref, &count) != napi_ok) {
    internalFault("Failed to unref the JavaScript value of an error");
  }
  if (count == 0 && napi_delete_reference(value.env, value.ref) != napi_ok) {
    internalFault("Failed to delete the JavaScript value of an error");
  }
  return result;
}

}  // namespace

std::unexpected<CallError> callError(napi_status status, std::string message) {
  return callError(statusFrom(status), std::move(message));
}

std::unexpected<CallError> callError(CallStatus status, std::string message) {
  CallError error;
  error.message = std::move(message);
  error.status = status;
  return std::unexpected<CallError>(std::move(error));
}

CallError onField(CallError error, std::string_view where) {
  error.message.append(" on ").append(where);
  return error;
}

napi_value makeJsValue(napi_env env, CallError error) {
  if (error.jsValue) {
    napi_value value = takeReferencedValue(*error.jsValue);
    bool isError = false;
    if (napi_is_error(env, value, &isError) == napi_ok && isError) return value;
  }
  // The host's failures here leave whatever it produced; nothing is retried.
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value result = nullptr;
  const char* codeText = codeString(error.status);
  napi_create_string_utf8(env, codeText, std::strlen(codeText), &code);
  napi_create_string_utf8(env, error.message.data(), error.message.size(), &message);
  napi_create_error(env, code, message, &result);
  if (error.cause) {
    napi_value cause =
        error.cause->jsValue ? takeReferencedValue(*error.cause->jsValue) : makeJsValue(env, std::move(*error.cause));
    napi_set_named_property(env, result, "cause", cause);
  }
  return result;
}

void throwCallError(napi_env env, CallError error) {
  if (error.status == CallStatus::PendingException) return;  // the host's exception propagates
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) internalFault("Check exception status failed");
  if (pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      internalFault("Get and clear last exception failed");
    }
    napi_throw(env, exception);
    return;
  }
  napi_throw(env, makeJsValue(env, std::move(error)));
}

}  // namespace tw::binding
