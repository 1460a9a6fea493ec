#pragma once
// Owns one open file (a descriptor; a HANDLE on Windows) and closes it
// exactly once, through the platform layer.

#include <utility>

#include "metadata/core/error.h"
#include "src/platform/file_system.h"

namespace tw {

class UniqueFd {
 public:
  using Handle = platform::FileHandle;

  UniqueFd() = default;
  explicit UniqueFd(Handle fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, platform::kNoFile)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, platform::kNoFile));
    return *this;
  }
  ~UniqueFd() { reset(); }

  Handle get() const { return fd_; }
  explicit operator bool() const { return fd_ != platform::kNoFile; }
  /// Closes the file now, reporting a late write error (NFS reports some
  /// only at the close). Nothing is open afterwards either way.
  Status close() {
    if (fd_ == platform::kNoFile) return {};
    return platform::close(std::exchange(fd_, platform::kNoFile));
  }
  /// Closes the file, if any, and takes `fd`.
  void reset(Handle fd = platform::kNoFile) {
    (void)close();
    fd_ = fd;
  }
  Handle release() { return std::exchange(fd_, platform::kNoFile); }

 private:
  Handle fd_ = platform::kNoFile;
};

}  // namespace tw
