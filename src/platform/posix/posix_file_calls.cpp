// The POSIX table of file calls: Linux, and the branches macOS needs where it
// differs (no copy_file_range, F_FULLFSYNC for a durable sync, no fdatasync,
// the xattr calls' extra arguments, F_PREALLOCATE for reserving room). macOS
// builds from source and is not tested here.
#ifndef _WIN32

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "src/platform/file_system.h"

namespace tw::platform {

namespace {

/// The errno of a failed call, never 0.
int lastError() { return errno != 0 ? errno : EIO; }

// Maps each request field to open(2) bits and ORs them together. ReadWrite with Exclusive and
// noFollow, for example, gives O_CLOEXEC | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW. posixOpen and
// posixOpenAt both go through here, so a new flag needs adding only once.
int openFlagsOf(const OpenFlags& flags) {
  // O_CLOEXEC is set in the open itself, so a child program started by another thread cannot
  // inherit the descriptor.
  int f = O_CLOEXEC;
  switch (flags.access) {
    case Access::Read:
      f |= O_RDONLY;
      break;
    case Access::ReadWrite:
      f |= O_RDWR;
      break;
    case Access::Write:
      f |= O_WRONLY;
      break;
  }
  switch (flags.creation) {
    case Creation::Existing:
      break;
    case Creation::OrCreate:
      f |= O_CREAT;
      break;
    case Creation::Exclusive:
      f |= O_CREAT | O_EXCL;
      break;
    case Creation::Truncated:
      // The old contents are gone as soon as the open succeeds, before the caller can take
      // posixLock on the handle.
      f |= O_CREAT | O_TRUNC;
      break;
  }
  // Lets the open of a FIFO return without waiting for the other end. The flag stays on the
  // descriptor until posixSetBlocking clears it.
  if (flags.nonBlockingOpen) f |= O_NONBLOCK;
  // Guards only the last component of the path; links in earlier components are still followed.
  if (flags.noFollow) f |= O_NOFOLLOW;
  if (flags.folder) f |= O_DIRECTORY;
  return f;
}

// Shared by the three stat calls. A symbolic link comes out as FileKind::Other with symbolicLink
// set, which needs a call that does not follow links.
FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  // A negative st_size becomes 0 instead of wrapping to a huge unsigned size.
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  info.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
  info.symbolicLink = S_ISLNK(st.st_mode);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  // Keeps the rwx bits plus set-user-ID, set-group-ID and sticky, and drops the file type: 0100644
  // becomes 0644.
  info.permissions = st.st_mode & 07777;
  return info;
}

Outcome<FileHandle> posixOpen(const char* path, const OpenFlags& flags) {
  const int fd = ::open(path, openFlagsOf(flags), static_cast<mode_t>(flags.mode));
  if (fd < 0) return std::unexpected(lastError());
  return fd;
}

Outcome<FileHandle> posixOpenAt(FileHandle folder, const char* name, const OpenFlags& flags) {
  const int fd = ::openat(folder, name, openFlagsOf(flags), static_cast<mode_t>(flags.mode));
  if (fd < 0) return std::unexpected(lastError());
  return fd;
}

// On Linux the descriptor is released even when close reports an error, so it must not be closed a
// second time: the number may already belong to another file.
int posixClose(FileHandle file) { return ::close(file) == 0 ? 0 : lastError(); }

// pread leaves the file position alone. The count may be smaller than out.size(), and 0 for a
// non-empty span means the offset is at or past the end.
Outcome<std::size_t> posixReadAt(FileHandle file, std::span<std::uint8_t> out, std::uint64_t offset) {
  const ssize_t n = ::pread(file, out.data(), out.size(), static_cast<off_t>(offset));
  if (n < 0) return std::unexpected(lastError());
  return static_cast<std::size_t>(n);
}

// May write fewer bytes than asked, so the caller has to go on from offset plus the returned
// count. An interrupted call comes back as EINTR and is not retried here.
Outcome<std::size_t> posixWriteAt(FileHandle file, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  const ssize_t n = ::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  if (n < 0) return std::unexpected(lastError());
  return static_cast<std::size_t>(n);
}

int posixSync(FileHandle file, SyncKind kind) {
#ifdef __APPLE__
  // fsync leaves the bytes in the drive's cache; F_FULLFSYNC flushes it.
  // Some file systems (network ones) refuse it: fsync is the most they give.
  (void)kind;
  if (::fcntl(file, F_FULLFSYNC) == 0) return 0;
  return ::fsync(file) == 0 ? 0 : lastError();
#else
  // fdatasync may skip metadata such as timestamps, but still writes what is needed to read the
  // data back, a changed size included.
  const int rc = kind == SyncKind::Data ? ::fdatasync(file) : ::fsync(file);
  return rc == 0 ? 0 : lastError();
#endif
}

int posixTruncate(FileHandle file, std::uint64_t size) {
  return ::ftruncate(file, static_cast<off_t>(size)) == 0 ? 0 : lastError();
}

int posixReserve(FileHandle file, std::uint64_t size) {
#ifdef __APPLE__
  struct stat st {};
  if (::fstat(file, &st) != 0) return lastError();
  if (static_cast<std::uint64_t>(st.st_size) >= size) return 0;
  fstore_t store{};
  store.fst_flags = F_ALLOCATEALL;
  store.fst_posmode = F_PEOFPOSMODE;
  store.fst_offset = 0;
  // F_PEOFPOSMODE counts from the end of the allocated file, so only the missing part is asked
  // for: size 5000 for a file of 1000 bytes requests 4000.
  store.fst_length = static_cast<off_t>(size - static_cast<std::uint64_t>(st.st_size));
  return ::fcntl(file, F_PREALLOCATE, &store) == 0 ? 0 : lastError();
#else
  // KEEP_SIZE allocates blocks but leaves the reported size unchanged, so readers see no run of
  // zeros at the end. A file system without support gives EOPNOTSUPP, which isUnsupported
  // recognises.
  return ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : lastError();
#endif
}

Outcome<std::uint64_t> posixSizeLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return std::unexpected(lastError());
  // RLIM_INFINITY differs between platforms, so it is mapped explicitly to the one value meaning
  // no limit.
  if (limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Gives true when the lock is held, false when Try finds it taken, and an error otherwise. flock
// locks belong to the open file description, so two separate opens of one file conflict even
// within one process, and closing the last descriptor drops the lock.
Outcome<bool> posixLock(FileHandle file, LockKind kind, LockWait wait) {
  const int op = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | (wait == LockWait::Try ? LOCK_NB : 0);
  if (::flock(file, op) == 0) return true;
  if (wait == LockWait::Try && errno == EWOULDBLOCK) return false;
  return std::unexpected(lastError());
}

Outcome<FileInfo> posixStat(FileHandle file) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return std::unexpected(lastError());
  return infoOf(st);
}

Outcome<FileInfo> posixStatPath(const char* path, StatOf what) {
  struct stat st {};
  if ((what == StatOf::Target ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return std::unexpected(lastError());
  return infoOf(st);
}

Outcome<FileInfo> posixStatAt(FileHandle folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(lastError());
  return infoOf(st);
}

// Both names are in the same folder and an existing target is replaced in one step, so a program
// opening `to` finds either the old file or the new one.
int posixRenameAt(FileHandle folder, const char* from, const char* to) {
  return ::renameat(folder, from, folder, to) == 0 ? 0 : lastError();
}

// With flags 0 this removes files and links but not folders, which would need AT_REMOVEDIR.
int posixUnlinkAt(FileHandle folder, const char* name) { return ::unlinkat(folder, name, 0) == 0 ? 0 : lastError(); }

int posixMakeFolder(const char* path, unsigned mode) {
  return ::mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : lastError();
}

Outcome<std::uint64_t> posixCopyRange(FileHandle from, std::uint64_t fromOffset, FileHandle to, std::uint64_t toOffset,
                                      std::uint64_t length) {
#ifdef __APPLE__
  (void)from, (void)fromOffset, (void)to, (void)toOffset, (void)length;
  return std::unexpected(ENOTSUP);  // no kernel copy of a range: the caller copies through a buffer
#else
  // Passing offsets by pointer keeps both file positions untouched; the kernel advances these
  // local copies instead.
  loff_t in = static_cast<loff_t>(fromOffset), out = static_cast<loff_t>(toOffset);
  const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length), 0);
  if (n < 0) return std::unexpected(lastError());
  // Can be less than length, and 0 when fromOffset is at the source's end, so a copying loop must
  // stop on 0.
  return static_cast<std::uint64_t>(n);
#endif
}

// An id of 0xFFFFFFFF becomes -1, which fchown takes as "leave unchanged". A change of owner can
// clear the set-user-ID and set-group-ID bits, so permissions belong after this call.
int posixSetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  return ::fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : lastError();
}

int posixSetPermissions(FileHandle file, std::uint32_t permissions) {
  return ::fchmod(file, static_cast<mode_t>(permissions)) == 0 ? 0 : lastError();
}

// An empty span asks only for the number of bytes needed; a second call with that much room
// fetches the names, each ended by a NUL. The list can grow in between, and the second call then
// fails with ERANGE.
Outcome<std::size_t> posixListAttributes(FileHandle file, std::span<char> out) {
#ifdef __APPLE__
  const ssize_t n = ::flistxattr(file, out.empty() ? nullptr : out.data(), out.size(), 0);
#else
  const ssize_t n = ::flistxattr(file, out.empty() ? nullptr : out.data(), out.size());
#endif
  if (n < 0) return std::unexpected(lastError());
  return static_cast<std::size_t>(n);
}

// Uses the same two steps as posixListAttributes. A result of 0 is also what an attribute with an
// empty value gives.
Outcome<std::size_t> posixGetAttribute(FileHandle file, const char* name, std::span<std::uint8_t> out) {
#ifdef __APPLE__
  const ssize_t n = ::fgetxattr(file, name, out.empty() ? nullptr : out.data(), out.size(), 0, 0);
#else
  const ssize_t n = ::fgetxattr(file, name, out.empty() ? nullptr : out.data(), out.size());
#endif
  if (n < 0) return std::unexpected(lastError());
  return static_cast<std::size_t>(n);
}

int posixSetAttribute(FileHandle file, const char* name, std::span<const std::uint8_t> value) {
#ifdef __APPLE__
  const int rc = ::fsetxattr(file, name, value.data(), value.size(), 0, 0);
#else
  // Flags 0 creates the attribute or replaces an existing one.
  const int rc = ::fsetxattr(file, name, value.data(), value.size(), 0);
#endif
  return rc == 0 ? 0 : lastError();
}

Outcome<std::string> posixResolvePath(const char* path) {
  // With a null buffer realpath allocates the result with malloc, so it must go back through free;
  // the unique_ptr does that even if building the string throws.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
  if (!real) return std::unexpected(lastError());
  return std::string(real.get());
}

// Moves the file position, which posixReadAt and posixWriteAt do not use. On Linux it also finds
// the size of a block device, where fstat reports 0.
Outcome<std::uint64_t> posixSeekEnd(FileHandle file) {
  const off_t end = ::lseek(file, 0, SEEK_END);
  if (end < 0) return std::unexpected(lastError());
  return static_cast<std::uint64_t>(end);
}

int posixSetBlocking(FileHandle file) {
  const int status = ::fcntl(file, F_GETFL);
  // Reads the flags first so that clearing O_NONBLOCK keeps the other status flags, such as
  // O_APPEND.
  if (status < 0 || ::fcntl(file, F_SETFL, status & ~O_NONBLOCK) < 0) return lastError();
  return 0;
}

// The entries are matched to FileCalls by position. posixTruncate and posixReserve have the same
// signature, so swapping them would still compile.
constexpr FileCalls kPosixCalls = {
    posixOpen,         posixOpenAt,       posixClose,       posixReadAt,         posixWriteAt,
    posixSync,         posixTruncate,     posixReserve,     posixSizeLimit,      posixLock,
    posixStat,         posixStatPath,     posixStatAt,      posixRenameAt,       posixUnlinkAt,
    posixMakeFolder,   posixCopyRange,    posixSetOwner,    posixSetPermissions, posixListAttributes,
    posixGetAttribute, posixSetAttribute, posixResolvePath, posixSeekEnd,        posixSetBlocking,
};

}  // namespace

const FileCalls& defaultFileCalls() { return kPosixCalls; }

std::string systemMessage(int code) {
  char buf[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(code, buf, sizeof buf);
#else
  const char* text = ::strerror_r(code, buf, sizeof buf) == 0 ? buf : "Unknown error";
#endif
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

bool isInterrupted(int code) { return code == EINTR; }
bool isNotFound(int code) { return code == ENOENT; }
bool isAlreadyExists(int code) { return code == EEXIST; }
bool isPermissionRefusal(int code) { return code == EACCES || code == EPERM || code == EROFS; }
bool isUnrenamable(int code) { return code == EXDEV || code == EBUSY; }
bool isNoSpace(int code) { return code == ENOSPC || code == EDQUOT; }
// Codes that say the operation does not work here, rather than that the disk failed.
// copy_file_range can give EXDEV between file systems and EBADF for a target opened with O_APPEND.
// ENOTSUP and EOPNOTSUPP are equal on Linux but can differ elsewhere.
bool isUnsupported(int code) {
  return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP || code == EBADF;
}
bool isSymbolicLinkRefusal(int code) { return code == ELOOP; }
int fileTooLargeCode() { return EFBIG; }
int isFolderCode() { return EISDIR; }

// Lists candidates in order of preference and creates nothing. HOME is used only when
// XDG_STATE_HOME is unset or relative, and the temporary folder comes last, so the list has at
// least one entry.
std::vector<std::string> stateFolderCandidates() {
  std::vector<std::string> folders;
  const char* state = std::getenv("XDG_STATE_HOME");
  // The XDG rule: a relative value is ignored.
  if (state && state[0] == '/') {
    folders.push_back(std::string(state) + "/tagweave");
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    folders.push_back(std::string(home) + "/.local/state/tagweave");
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string temp = tmp && tmp[0] == '/' ? tmp : "/tmp";
  // The effective user id keeps users apart in a shared folder, as in /tmp/tagweave-1000, and is
  // the id openStateFolder compares with the owner.
  folders.push_back(temp + "/tagweave-" + std::to_string(::geteuid()));
  return folders;
}

Result<FileHandle> openStateFolder(const std::string& path) {
  // Parents first, each made only when missing; a parent the user cannot
  // make fails at the open below.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    (void)makeFolder(path.substr(0, slash), 0700);
  if (auto made = makeFolder(path, 0700); !made) return std::unexpected(made.error());
  OpenFlags flags;
  flags.folder = true;
  flags.noFollow = true;
  auto folder = open(path, flags);
  if (!folder) return folder;
  // Checks the open handle, not the path, so the folder examined is the one returned even if the
  // name changes meanwhile. The mask 022 refuses write access for group or others: 0775 fails,
  // 0755 passes.
  auto info = stat(*folder);
  // Another user's folder (a name taken in a shared temporary folder) is not
  // ours to put journals in.
  if (!info || info->owner != ::geteuid() || (info->permissions & 022) != 0) {
    (void)close(*folder);
    if (!info) return std::unexpected(info.error());
    return std::unexpected(systemFailure(Call::Open, EACCES));
  }
  // The handle stays open and is now the caller's to close.
  return *folder;
}

}  // namespace tw::platform

#endif  // _WIN32
