#include "binding/system_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tw::binding {

namespace {

struct ErrnoName {
  int errnum;
  const char* name;
};

// The errno values a file operation can meet on Linux.
constexpr ErrnoName kErrnoNames[] = {
    {EPERM, "EPERM"},     {ENOENT, "ENOENT"},   {EINTR, "EINTR"},       {EIO, "EIO"},
    {ENXIO, "ENXIO"},     {E2BIG, "E2BIG"},     {EBADF, "EBADF"},       {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"},   {EACCES, "EACCES"},   {EFAULT, "EFAULT"},     {EBUSY, "EBUSY"},
    {EEXIST, "EEXIST"},   {EXDEV, "EXDEV"},     {ENODEV, "ENODEV"},     {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"},   {EINVAL, "EINVAL"},   {ENFILE, "ENFILE"},     {EMFILE, "EMFILE"},
    {ETXTBSY, "ETXTBSY"}, {EFBIG, "EFBIG"},     {ENOSPC, "ENOSPC"},     {ESPIPE, "ESPIPE"},
    {EROFS, "EROFS"},     {EMLINK, "EMLINK"},   {EPIPE, "EPIPE"},       {ENAMETOOLONG, "ENAMETOOLONG"},
    {ENOLCK, "ENOLCK"},   {ENOSYS, "ENOSYS"},   {ENOTEMPTY, "ENOTEMPTY"}, {ELOOP, "ELOOP"},
    {EOVERFLOW, "EOVERFLOW"}, {ENOTSUP, "ENOTSUP"}, {ETIMEDOUT, "ETIMEDOUT"},
#ifndef _WIN32
    {ESTALE, "ESTALE"},   {EDQUOT, "EDQUOT"},
#endif
    {ECANCELED, "ECANCELED"}, {ENOTCONN, "ENOTCONN"}, {ECONNRESET, "ECONNRESET"},
};

#ifdef _WIN32
/// The errno a Win32 error code stands for, as libuv (Node's fs) maps them.
int errnoOfWin32(int code) {
  switch (code) {
    case 2:    // ERROR_FILE_NOT_FOUND
    case 3:    // ERROR_PATH_NOT_FOUND
    case 123:  // ERROR_INVALID_NAME
      return ENOENT;
    case 5:  // ERROR_ACCESS_DENIED
      return EPERM;
    case 32:  // ERROR_SHARING_VIOLATION
    case 33:  // ERROR_LOCK_VIOLATION
      return EBUSY;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return EEXIST;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return ENOSPC;
    case 267:  // ERROR_DIRECTORY
      return ENOTDIR;
    case 206:  // ERROR_FILENAME_EXCED_RANGE
      return ENAMETOOLONG;
    case 17:  // ERROR_NOT_SAME_DEVICE
      return EXDEV;
    case 19:  // ERROR_WRITE_PROTECT
      return EROFS;
    case 50:  // ERROR_NOT_SUPPORTED
      return ENOTSUP;
    case 87:  // ERROR_INVALID_PARAMETER
      return EINVAL;
    case 223:  // ERROR_FILE_TOO_LARGE
      return EFBIG;
    default:
      return EIO;
  }
}
#endif

/// The name Node's `fs` gives a system call, for the component's POSIX names
/// that differ ("pread" is a "read" to Node, "renameat" a "rename").
const char* nodeSyscallName(const char* syscall) {
  struct Alias {
    std::string_view posix;
    const char* node;
  };
  static constexpr Alias kAliases[] = {
      {"pread", "read"},     {"pwrite", "write"},       {"openat", "open"},     {"renameat", "rename"},
      {"unlinkat", "unlink"}, {"fstatat", "stat"},      {"linkat", "link"},     {"fdatasync", "fsync"},
  };
  for (const Alias& alias : kAliases) {
    if (alias.posix == syscall) return alias.node;
  }
  return syscall;
}

void setNumberProperty(napi_env env, napi_value object, const char* name, double value) {
  napi_value number = nullptr;
  if (napi_create_double(env, value, &number) == napi_ok) napi_set_named_property(env, object, name, number);
}

}  // namespace

const char* errnoName(int errnum) {
  for (const ErrnoName& entry : kErrnoNames) {
    if (entry.errnum == errnum) return entry.name;
  }
  return "UNKNOWN";
}

void setStringProperty(napi_env env, napi_value object, const char* name, std::string_view value) {
  napi_value text = nullptr;
  if (napi_create_string_utf8(env, value.data(), value.size(), &text) == napi_ok)
    napi_set_named_property(env, object, name, text);
}

napi_value makeSystemError(napi_env env, int errnum, const char* syscall, const std::optional<std::string>& path) {
  char buffer[256];
#ifdef _WIN32
  // The code is Win32's; the error names the errno it stands for.
  errnum = errnoOfWin32(errnum);
  strerror_s(buffer, sizeof buffer, errnum);
  const char* systemText = buffer;
#else
  // GNU strerror_r returns the text, which may or may not live in buffer.
  const char* systemText = strerror_r(errnum, buffer, sizeof buffer);
#endif
  const char* name = errnoName(errnum);
  if (syscall != nullptr) syscall = nodeSyscallName(syscall);
  std::string message = std::string(name) + ": " + systemText;
  if (syscall != nullptr) message.append(", ").append(syscall);
  if (path) message.append(" '").append(*path).append("'");

  napi_value code = nullptr;
  napi_value text = nullptr;
  napi_value error = nullptr;
  napi_create_string_utf8(env, name, std::strlen(name), &code);
  napi_create_string_utf8(env, message.data(), message.size(), &text);
  napi_create_error(env, code, text, &error);
  setNumberProperty(env, error, "errno", -errnum);
  if (syscall != nullptr) setStringProperty(env, error, "syscall", syscall);
  if (path) setStringProperty(env, error, "path", *path);
  return error;
}

}  // namespace tw::binding
