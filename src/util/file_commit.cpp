#include "src/util/file_commit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "metadata/core/unique_fd.h"
#include "src/util/commit_journal.h"

namespace tw {

namespace {

constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
/// The most extended-attribute bytes copied to a rewritten file; a file
/// carrying more keeps them by being written in place.
constexpr std::size_t kMaxXattrBytes = std::size_t{1} << 20;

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

Status truncateTo(int fd, std::uint64_t size) {
  int rc;
  do rc = ::ftruncate(fd, static_cast<off_t>(size));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return systemError(errno);
  return {};
}

/// Fails, before a byte is written, when the new bytes cannot all go in:
/// beyond the process's file-size limit, or more than the disk has room for
/// (the room is reserved, past the current end, so the writes find it).
/// File systems that cannot reserve room are written without the check.
Status checkRoomFor(int fd, std::uint64_t currentSize, std::uint64_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    return systemError(EFBIG);
  if (currentSize >= size) return {};
  int rc;
  do rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && (errno == ENOSPC || errno == EDQUOT)) return systemError(errno);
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

/// The journal of a plan that moves no kept byte: its new pieces, each with
/// the bytes it replaces.
Result<Journal> journalOf(const EditPlan& plan, const struct stat& original) {
  Journal journal;
  journal.device = static_cast<std::uint64_t>(original.st_dev);
  journal.inode = static_cast<std::uint64_t>(original.st_ino);
  journal.oldSize = plan.source().size();
  journal.newSize = plan.size();
  std::uint64_t at = 0;
  for (const EditPlan::Piece& piece : plan.pieces()) {
    if (!piece.fromSource()) {
      JournalRange range;
      range.offset = at;
      auto before = plan.source().readUpTo(at, piece.length);
      if (!before) return std::unexpected(before.error());
      range.before = std::move(*before);
      const ByteSpan after = piece.newBytes();
      range.after.assign(after.begin(), after.end());
      journal.ranges.push_back(std::move(range));
    }
    at += piece.length;
  }
  return journal;
}

/// Writes the new bytes of a plan that moves no kept byte into the file
/// itself, behind a redo journal where the folder takes one (see
/// commit_journal.h), so that a kill or a power loss at any moment leaves
/// the old file or, once the next call on the path has replayed the journal,
/// the new one. No audio byte is written: only the ranges the plan replaces.
Status commitInPlace(const FilePlace& place, int fd, const struct stat& original, const EditPlan& plan) {
  auto journal = journalOf(plan, original);
  if (!journal) return std::unexpected(journal.error());
  if (auto s = checkRoomFor(fd, static_cast<std::uint64_t>(original.st_size), plan.size()); !s) return s;
  bool journaled = S_ISREG(original.st_mode);
  if (journaled) {
    auto written = writeJournalFile(place.folder.get(), place.journal, *journal);
    if (!written) {
      // A folder that takes no new file gets the write without a journal; a
      // full disk fails the commit before any byte of the file is written.
      if (!isPermissionRefusal(written.error())) return systemError(written.error());
      journaled = false;
    }
  }
  if (auto applied = applyJournal(fd, *journal); !applied) {
    // Put the old bytes back; should that fail too, the journal stays for
    // the next call to finish the commit.
    if (undoJournal(fd, *journal) && journaled) ::unlinkat(place.folder.get(), place.journal.c_str(), 0);
    return applied;
  }
  if (journaled) ::unlinkat(place.folder.get(), place.journal.c_str(), 0);
  return {};
}

/// The whole planned file written over the file itself, for files a rename
/// must not replace when kept bytes move: the bytes are computed first and
/// room for them checked, so the window in which the file is neither old nor
/// new is one write and one truncation long.
Status rewriteWholeInPlace(int fd, const struct stat& original, const EditPlan& plan) {
  if (auto s = checkRoomFor(fd, static_cast<std::uint64_t>(original.st_size), plan.size()); !s) return s;
  auto bytes = plan.render();
  if (!bytes) return std::unexpected(bytes.error());
  if (auto s = writeAllAt(fd, *bytes, 0); !s) return s;
  if (auto s = truncateTo(fd, plan.size()); !s) return s;
  return syncFd(fd);
}

Status writeInPlace(const FilePlace& place, int fd, const struct stat& original, const EditPlan& plan) {
  if (!plan.sourceMoved()) return commitInPlace(place, fd, original, plan);
  return rewriteWholeInPlace(fd, original, plan);
}

/// Refusals of an ownership, mode or attribute change that leave the file
/// usable: not ours to give away, an id the file system cannot store, or a
/// file system without that kind of attribute.
bool isRefusedAttributeChange(int errnum) {
  return errnum == EPERM || errnum == EINVAL || errnum == EOPNOTSUPP || errnum == EACCES;
}

/// What keeping the original's attributes on the new file came to.
enum class Kept { All, Refused };

/// Gives the new file the original's owner and group, then its permission
/// bits (after the chown, which may clear set-id bits), then its extended
/// attributes, the POSIX ACL among them (after the chmod, which would change
/// the ACL's mask). Refused when any of them cannot be kept.
Result<Kept> keepAttributes(int fd, int originalFd, const struct stat& original) {
  if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
    if (!isRefusedAttributeChange(errno)) return systemError(errno);
    struct stat now {};
    if (::fstat(fd, &now) != 0) return systemError(errno);
    if (now.st_uid != original.st_uid) return Kept::Refused;
    if (now.st_gid != original.st_gid && ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0) {
      if (!isRefusedAttributeChange(errno)) return systemError(errno);
      return Kept::Refused;
    }
  }
  if (::fchmod(fd, original.st_mode & 07777) != 0 && !isRefusedAttributeChange(errno)) return systemError(errno);

  const ssize_t listed = ::flistxattr(originalFd, nullptr, 0);
  if (listed < 0) return errno == ENOTSUP ? Result<Kept>(Kept::All) : Result<Kept>(systemError(errno));
  if (listed == 0) return Kept::All;
  if (static_cast<std::size_t>(listed) > kMaxXattrBytes) return Kept::Refused;
  std::string names(static_cast<std::size_t>(listed), '\0');
  const ssize_t got = ::flistxattr(originalFd, names.data(), names.size());
  if (got < 0) return Kept::Refused;  // the list grew meanwhile: keep it by writing in place
  names.resize(static_cast<std::size_t>(got));
  std::size_t total = 0;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    const ssize_t size = ::fgetxattr(originalFd, name.c_str(), nullptr, 0);
    if (size < 0) return Kept::Refused;
    total += static_cast<std::size_t>(size);
    if (total > kMaxXattrBytes) return Kept::Refused;
    Bytes value(static_cast<std::size_t>(size));
    const ssize_t read = ::fgetxattr(originalFd, name.c_str(), value.data(), value.size());
    if (read < 0) return Kept::Refused;
    if (::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0) {
      if (!isRefusedAttributeChange(errno) && errno != ENOTSUP) return systemError(errno);
      return Kept::Refused;
    }
  }
  return Kept::All;
}

/// The new file of a rewrite; removed when dropped unless renamed.
class TempFile {
 public:
  TempFile(int folder, std::string name, UniqueFd fd) : folder_(folder), name_(std::move(name)), fd_(std::move(fd)) {}
  TempFile(TempFile&& o) noexcept
      : folder_(o.folder_), name_(std::move(o.name_)), fd_(std::move(o.fd_)), kept_(std::exchange(o.kept_, true)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() { discard(); }

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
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
    if (!kept_) ::unlinkat(folder_, name_.c_str(), 0);
    kept_ = true;
  }

 private:
  int folder_;
  std::string name_;
  UniqueFd fd_;
  bool kept_ = false;
};

/// Creates the place's new file, exclusively, mode 0600. One left by a
/// killed rewrite is removed first: the caller holds the file's lock, so no
/// other writer is making it. Fails with the errno of the creation.
std::expected<TempFile, int> createTemp(const FilePlace& place) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd;
    do fd = ::openat(place.folder.get(), place.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return TempFile(place.folder.get(), place.temp, UniqueFd(fd));
    if (errno != EEXIST || attempt > 0) return std::unexpected(errno);
    ::unlinkat(place.folder.get(), place.temp.c_str(), 0);
  }
  return std::unexpected(EEXIST);
}

/// Makes the rename durable. Best effort: the new bytes are already in place,
/// and some file systems cannot sync a folder.
void syncFolder(int folder) { (void)syncFd(folder); }

/// Some byte moves: the planned file goes to a new file beside the original,
/// which takes its owner, mode and attributes, is synced and renamed over it.
/// Where that cannot be done as it must, the file is written in place.
Status commitRewrite(const FilePlace& place, int writeFd, const FileSource& source, const struct stat& original,
                     const EditPlan& plan) {
  auto temp = createTemp(place);
  if (!temp) {
    if (isPermissionRefusal(temp.error())) return writeInPlace(place, writeFd, original, plan);
    return systemError(temp.error());
  }
  if (auto s = checkRoomFor(temp->fd(), 0, plan.size()); !s) return s;
  if (auto s = writePlan(plan, source.fd(), temp->fd()); !s) return s;
  auto kept = keepAttributes(temp->fd(), writeFd, original);
  if (!kept) return std::unexpected(kept.error());
  if (*kept == Kept::Refused) {
    temp->discard();
    return writeInPlace(place, writeFd, original, plan);
  }
  if (auto s = syncFd(temp->fd()); !s) return s;
  if (auto s = temp->close(); !s) return s;
  if (::renameat(place.folder.get(), temp->name().c_str(), place.folder.get(), place.name.c_str()) != 0) {
    const int err = errno;
    temp->discard();
    // A sticky folder refuses to replace another user's file even when the
    // file itself is writable, and a file bind-mounted on its own (as
    // containers do) cannot be renamed over: write it in place.
    if (isPermissionRefusal(err) || err == EBUSY || err == EXDEV) return writeInPlace(place, writeFd, original, plan);
    return systemError(err);
  }
  temp->keep();
  syncFolder(place.folder.get());
  return {};
}

}  // namespace

Status commitFile(const FilePlace& place, int writeFd, const FileSource& source, const EditPlan& plan) {
  if (!plan.changed()) return {};
  struct stat original {};
  if (::fstat(writeFd, &original) != 0) return systemError(errno);
  // Nothing moves and most of the file is kept: only the replaced ranges are
  // written, in place. A rename would also cut this name off from the other
  // links of the file, or put a plain file where a device or a pipe was.
  const bool keepsMost = plan.newByteCount() <= plan.size() - plan.newByteCount();
  if ((!plan.sourceMoved() && keepsMost) || original.st_nlink > 1 || !S_ISREG(original.st_mode))
    return writeInPlace(place, writeFd, original, plan);
  return commitRewrite(place, writeFd, source, original, plan);
}

Status commitFile(const std::string& path, int writeFd, const FileSource& source, const EditPlan& plan) {
  auto place = resolvedPlace(path);
  if (!place) return std::unexpected(place.error());
  return commitFile(*place, writeFd, source, plan);
}

}  // namespace tw
