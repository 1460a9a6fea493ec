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
    {EOVERFLOW, "EOVERFLOW"}, {ENOTSUP, "ENOTSUP"}, {ETIMEDOUT, "ETIMEDOUT"}, {ESTALE, "ESTALE"},
    {EDQUOT, "EDQUOT"},   {ECANCELED, "ECANCELED"}, {ENOTCONN, "ENOTCONN"}, {ECONNRESET, "ECONNRESET"},
};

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
  // GNU strerror_r returns the text, which may or may not live in buffer.
  const char* systemText = strerror_r(errnum, buffer, sizeof buffer);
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
