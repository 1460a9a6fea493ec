/*
 * Builds the boundary's error values and turns them into JavaScript errors. Both callError
 * overloads end in one std::unexpected, which callers can return directly as a failed Expected;
 * onField may then extend its message on the way up. makeJsValue creates the Error object, and
 * throwCallError uses it when no exception is already pending.
 */
#include "binding/call_error.h"

#include <cstring>
#include <utility>

#include "binding/system_error.h"

namespace tw::binding {

namespace {

[[noreturn]] void internalFault(const char* message) {
  napi_fatal_error("tagweave", NAPI_AUTO_LENGTH, message, NAPI_AUTO_LENGTH);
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

// Names are added innermost first: "bad" passed through "A" and then "B" becomes "bad on A on B".
CallError onField(CallError error, std::string_view where) {
  error.message.append(" on ").append(where);
  return error;
}

napi_value makeJsValue(napi_env env, CallError error) {
  // The host's failures here leave whatever it produced; nothing is retried.
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value result = nullptr;
  const char* codeText = codeString(error.status);
  napi_create_string_utf8(env, codeText, std::strlen(codeText), &code);
  // The explicit length keeps a message with a null byte in it whole.
  napi_create_string_utf8(env, error.message.data(), error.message.size(), &message);
  napi_create_error(env, code, message, &result);
  if (error.reason != nullptr) setStringProperty(env, result, "reason", error.reason);
  if (error.path) setStringProperty(env, result, "path", *error.path);
  // Zero means no operating system failure, so no cause is attached.
  if (error.systemError != 0) {
    napi_set_named_property(env, result, "cause", makeSystemError(env, error.systemError, error.syscall, error.path));
  }
  return result;
}

void throwCallError(napi_env env, CallError error) {
  if (error.status == CallStatus::PendingException) return;  // the host's exception propagates
  // The pending exception has to be cleared before it is thrown again, because napi_throw refuses
  // to run while one is pending. If the check or the clearing fails, internalFault ends the
  // process.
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
