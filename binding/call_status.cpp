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
static_assert(static_cast<int>(CallStatus::Unknown) == kCodes.size() - 1);

}  // namespace

CallStatus statusFrom(napi_status status) {
  const int value = static_cast<int>(status);
  if (value < 0 || value >= static_cast<int>(CallStatus::Unknown)) return CallStatus::Unknown;
  return static_cast<CallStatus>(value);
}

const char* codeString(CallStatus status) {
  const auto index = static_cast<std::size_t>(status);
  return index < kCodes.size() ? kCodes[index] : kCodes.back();
}

}  // namespace tw::binding
