/*
 * Turns a failed operation into the error its promise rejects with: the kind selects a fixed
 * reason text, and the message and path are moved across.
 */
#include "binding/operation_failure.h"

#include <utility>

namespace tw::binding {

const char* reasonOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotAudio: return "not-audio";
    case ErrorKind::Unsupported: return "unsupported-format";
    case ErrorKind::UnsupportedPicture: return "unsupported-picture";
    case ErrorKind::TooLarge: return "too-large";
    case ErrorKind::Damaged: return "damaged-tag";
    case ErrorKind::Io: return "system-error";
    case ErrorKind::InvalidPath: return "invalid-path";
    // Leaves the switch for the fallback below, which also catches a value outside the
    // enumeration.
    case ErrorKind::Unspecified: break;
  }
  return "internal";
}

CallError rejectionOf(OpError failure) {
  CallError error;
  error.message = std::move(failure.message);
  error.status = CallStatus::GenericFailure;
  error.reason = reasonOf(failure.kind);
  if (!failure.path.empty()) error.path = std::move(failure.path);
  // Other kinds keep CallError's own defaults in these two fields.
  if (failure.kind == ErrorKind::Io) {
    error.systemError = failure.systemError;
    error.syscall = failure.syscall;
  }
  return error;
}

}  // namespace tw::binding
