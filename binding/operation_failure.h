#pragma once
// How a failed operation becomes the error its promise rejects with.

#include "binding/call_error.h"
#include "src/util/operations.h"

namespace tw::binding {

/// The `reason` of a kind of failure: "not-audio", "unsupported-format",
/// "unsupported-picture", "too-large", "damaged-tag", "system-error",
/// "invalid-path", or "internal" for a failure of no known kind.
const char* reasonOf(ErrorKind kind);

/// The rejection of a failed operation (consumes it): code "GenericFailure",
/// its message, its reason, its path (for an operation on a path) and the
/// system's failure underneath, if any.
CallError rejectionOf(OpError failure);

}  // namespace tw::binding
