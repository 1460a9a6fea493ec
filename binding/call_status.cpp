/*
 * Maps a host status to the status a boundary error carries, and that to its `code` text; both
 * steps go by numeric value, so the enum and the name table must keep the same order.
 */
#include "binding/call_status.h"

#include <array>

namespace tw::binding {

namespace {

// Indexed by the status value; the last entry is Unknown.
constexpr std::array<const char*, 24> kCodes = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
    "Unknown",
};
// Unknown is 23 and the table has 24 entries: an enumerator added without its name, or a name
// without its enumerator, stops the build.
static_assert(static_cast<int>(CallStatus::Unknown) == kCodes.size() - 1);
// The enumerators share the host's values, so a status converts by value.
static_assert(static_cast<int>(CallStatus::InvalidArg) == napi_invalid_arg);
static_assert(static_cast<int>(CallStatus::GenericFailure) == napi_generic_failure);
static_assert(static_cast<int>(CallStatus::PendingException) == napi_pending_exception);
static_assert(static_cast<int>(CallStatus::Closing) == napi_closing);
static_assert(static_cast<int>(CallStatus::WouldDeadlock) == napi_would_deadlock);
static_assert(static_cast<int>(CallStatus::NoExternalBuffersAllowed) == napi_no_external_buffers_allowed);

}  // namespace

CallStatus statusFrom(napi_status status) {
  const int value = static_cast<int>(status);
  // Checked before the cast, so 22 still converts by value while 23, or a negative value, becomes
  // Unknown.
  if (value < 0 || value >= static_cast<int>(CallStatus::Unknown)) return CallStatus::Unknown;
  return static_cast<CallStatus>(value);
}

const char* codeString(CallStatus status) {
  const auto index = static_cast<std::size_t>(status);
  // A negative value wraps to a huge index, so one comparison covers both ends. The result is a
  // string literal: callers never free it.
  return index < kCodes.size() ? kCodes[index] : kCodes.back();
}

}  // namespace tw::binding
