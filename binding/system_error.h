#pragma once
// Errors of the operating system as Node's own `fs` functions make them: an
// `Error` with `code` ("ENOENT"), `errno` (negative), `syscall`, `path` and a
// message such as "ENOENT: No such file or directory, open 'song.mp3'".

#include <node_api.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw::binding {

/// The symbolic name of an errno ("ENOENT"), or "UNKNOWN" for one not listed.
const char* errnoName(int errnum);

/// A new Node-style system error for `errnum`, raised by the system call
/// `syscall` (left out when null) on `path` (left out when absent).
/// JavaScript thread only; the host's failures leave what it produced.
napi_value makeSystemError(napi_env env, int errnum, const char* syscall, const std::optional<std::string>& path);

/// Sets a string property; the host's failure leaves the object as it is.
void setStringProperty(napi_env env, napi_value object, const char* name, std::string_view value);

}  // namespace tw::binding
