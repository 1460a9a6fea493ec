#pragma once
// The status of a failed boundary call, whose name becomes the JavaScript
// error's `code`.

#include <node_api.h>

namespace tw::binding {

/// Node-API statuses 0 to 22 under their own names; every other value is Unknown.
enum class CallStatus {
  Ok = 0,
  InvalidArg,
  ObjectExpected,
  StringExpected,
  NameExpected,
  FunctionExpected,
  NumberExpected,
  BooleanExpected,
  ArrayExpected,
  GenericFailure,
  PendingException,
  Cancelled,
  EscapeCalledTwice,
  HandleScopeMismatch,
  CallbackScopeMismatch,
  QueueFull,
  Closing,
  BigintExpected,
  DateExpected,
  ArrayBufferExpected,
  DetachableArraybufferExpected,
  WouldDeadlock,
  NoExternalBuffersAllowed,
  Unknown,
};

/// The status for a Node-API result: values 0 to 22 keep their meaning.
CallStatus statusFrom(napi_status status);

/// The `code` string of a status ("InvalidArg", ..., "Unknown").
const char* codeString(CallStatus status);

}  // namespace tw::binding
