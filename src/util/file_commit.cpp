#include "src/util/file_commit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "metadata/core/unique_fd.h"

namespace tw {

namespace {

// A whole temporary name must stay within NAME_MAX; the original name is cut
// to leave room for the dot, the marker and the random suffix.
constexpr std::size_t kMaxNamePart = 200;
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

std::unexpected<Error> systemError(int errnum) { return fail(errors::os(errnum)); }

bool isPermissionRefusal(int errnum) { return errnum == EACCES || errnum == EPERM || errnum == EROFS; }

/// Writes all of `bytes` at `offset`.
Status writeAllAt(int fd, ByteSpan bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(bytes.size() - done, kWriteChunk);
    ssize_t n = ::pwrite(fd, bytes.data() + done, want, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError(errno);
    if (n == 0) return fail(errors::kWriteWholeBuffer);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status syncFd(int fd) {
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return systemError(errno);
  return {};
}

/// Fails, before a byte is written, when the new bytes cannot all go in:
/// beyond the process's file-size limit, or more than the disk has room for
/// (the room is reserved, past the current end, so the writes find it).
/// File systems that cannot reserve room are written without the check.
Status checkRoomFor(int fd, const struct stat& original, std::uint64_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    return systemError(EFBIG);
  if (static_cast<std::uint64_t>(original.st_size) >= size) return {};
  int rc;
  do rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && (errno == ENOSPC || errno == EDQUOT)) return systemError(errno);
  return {};
}

Status truncateTo(int fd, std::uint64_t size) {
  int rc;
  do rc = ::ftruncate(fd, static_cast<off_t>(size));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return systemError(errno);
  return {};
}

/// Copies `length` bytes at `from` in the source file to `to` in the target,
/// in the kernel where it can (copy_file_range), else through a buffer.
Status copyRange(int sourceFd, std::uint64_t from, int targetFd, std::uint64_t to, std::uint64_t length) {
  bool kernelCopy = true;
  Bytes buffer;
  while (length > 0) {
    if (kernelCopy) {
      loff_t in = static_cast<loff_t>(from), out = static_cast<loff_t>(to);
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{1} << 30));
      const ssize_t n = ::copy_file_range(sourceFd, &in, targetFd, &out, want, 0);
      if (n > 0) {
        from += static_cast<std::uint64_t>(n);
        to += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return fail(errors::kFillWholeBuffer);
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
        return systemError(errno);
      kernelCopy = false;  // this pair of files cannot be copied in the kernel
    }
    if (buffer.empty()) buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kWriteChunk)));
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    if (auto s = preadAll(sourceFd, from, std::span(buffer).first(n)); !s) return s;
    if (auto s = writeAllAt(targetFd, std::span(buffer).first(n), to); !s) return s;
    from += n;
    to += n;
    length -= n;
  }
  return {};
}

/// Writes the whole planned file into `targetFd` from offset 0.
Status writePlan(const EditPlan& plan, int sourceFd, int targetFd) {
  std::uint64_t at = 0;
  for (const EditPlan::Piece& piece : plan.pieces()) {
    auto s = piece.fromSource() ? copyRange(sourceFd, piece.sourceOffset, targetFd, at, piece.length)
                                : writeAllAt(targetFd, piece.newBytes(), at);
    if (!s) return s;
    at += piece.length;
  }
  return {};
}

/// The old way, kept for hard-linked files, files that are not plain files
/// and folders that take no new file. When no kept byte moves, only the new
/// bytes are written and the file cut or extended at its end; otherwise the
/// whole file is computed first and room for it checked, so the window in
/// which the file is neither old nor new is one write and one truncation
/// long.
Status rewriteInPlace(int fd, const struct stat& original, const EditPlan& plan) {
  if (auto s = checkRoomFor(fd, original, plan.size()); !s) return s;
  if (!plan.sourceMoved()) {
    std::uint64_t at = 0;
    for (const EditPlan::Piece& piece : plan.pieces()) {
      if (!piece.fromSource())
        if (auto s = writeAllAt(fd, piece.newBytes(), at); !s) return s;
      at += piece.length;
    }
  } else {
    auto bytes = plan.render();
    if (!bytes) return std::unexpected(bytes.error());
    if (auto s = writeAllAt(fd, *bytes, 0); !s) return s;
  }
  if (auto s = truncateTo(fd, plan.size()); !s) return s;
  return syncFd(fd);
}

Result<std::string> resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return systemError(errno);
  return std::string(real.get());
}

/// A temporary file beside the target; unlinked when dropped unless kept.
class TempFile {
 public:
  TempFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  TempFile(TempFile&& o) noexcept
      : path_(std::move(o.path_)), fd_(std::move(o.fd_)), kept_(std::exchange(o.kept_, true)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    fd_.reset();
    if (!kept_) ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  /// Closes the descriptor, reporting a late write error (NFS reports some
  /// only here). EINTR still closes the descriptor on Linux.
  Status close() {
    if (fd_.reset() != 0 && errno != EINTR) return systemError(errno);
    return {};
  }
  void keep() { kept_ = true; }
  /// Removes the file now.
  void discard() {
    fd_.reset();
    if (!kept_) ::unlink(path_.c_str());
    kept_ = true;
  }

 private:
  std::string path_;
  UniqueFd fd_;
  bool kept_ = false;
};

/// Creates ".<name>.tagweave-XXXXXX" in the folder, exclusively, mode 0600.
/// Fails with the errno of the creation.
std::expected<TempFile, int> createTempBeside(const std::string& folder, const std::string& name) {
  std::string templ = folder + "/." + name.substr(0, kMaxNamePart) + ".tagweave-XXXXXX";
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return TempFile(std::move(templ), UniqueFd(fd));
}

/// Refusals of an ownership or mode change that leave the file usable: not
/// ours to give away, an id the file system cannot store, or a file system
/// without Unix permissions.
bool isRefusedAttributeChange(int errnum) { return errnum == EPERM || errnum == EINVAL || errnum == EOPNOTSUPP; }

/// Gives the new file the original's owner and group where the system lets
/// us, then its permission bits (after the chown, which may clear set-id bits).
Status copyOwnerAndMode(int fd, const struct stat& original) {
  if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
    if (!isRefusedAttributeChange(errno)) return systemError(errno);
    // The owner is not ours to give away; the group may still be ours to set.
    if (::fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0 && !isRefusedAttributeChange(errno))
      return systemError(errno);
  }
  if (::fchmod(fd, original.st_mode & 07777) != 0 && !isRefusedAttributeChange(errno)) return systemError(errno);
  return {};
}

/// Makes the rename durable. Best effort: the new bytes are already in place,
/// and some file systems cannot sync a folder.
void syncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) (void)syncFd(dir.get());
}

}  // namespace

Status commitFile(const std::string& path, int openFd, const FileSource& source, const EditPlan& plan) {
  if (!plan.changed()) return {};
  struct stat original {};
  if (::fstat(openFd, &original) != 0) return systemError(errno);
  // A rename would cut this name off from the other links of the file, or
  // put a plain file where a device or a pipe was.
  if (original.st_nlink > 1 || !S_ISREG(original.st_mode)) return rewriteInPlace(openFd, original, plan);

  auto real = resolvedPath(path);
  if (!real) return std::unexpected(real.error());
  const std::size_t slash = real->rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : real->substr(0, slash);
  const std::string name = real->substr(slash + 1);

  auto temp = createTempBeside(folder, name);
  if (!temp) {
    if (isPermissionRefusal(temp.error())) return rewriteInPlace(openFd, original, plan);
    return systemError(temp.error());
  }
  if (auto s = checkRoomFor(temp->fd(), {}, plan.size()); !s) return s;
  if (auto s = writePlan(plan, source.fd(), temp->fd()); !s) return s;
  if (auto s = copyOwnerAndMode(temp->fd(), original); !s) return s;
  if (auto s = syncFd(temp->fd()); !s) return s;
  if (auto s = temp->close(); !s) return s;
  if (::rename(temp->path().c_str(), real->c_str()) != 0) {
    const int err = errno;
    temp->discard();
    // A sticky folder refuses to replace another user's file even when the
    // file itself is writable, and a file bind-mounted on its own (as
    // containers do) cannot be renamed over: write it in place as before.
    if (isPermissionRefusal(err) || err == EBUSY || err == EXDEV) return rewriteInPlace(openFd, original, plan);
    return systemError(err);
  }
  temp->keep();
  syncFolder(folder);
  return {};
}

}  // namespace tw
