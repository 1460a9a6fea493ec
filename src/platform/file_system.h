#pragma once
// The one seam between the file code and the operating system. Every system
// call that the byte source, the locks, the commit journal and the commits
// make goes through here: nothing above this header includes <unistd.h> or
// <windows.h> for file work.
//
// Two levels:
//  - `FileCalls`, a table of the raw calls, one entry per kind of system
//    call, in the system's terms: each entry makes one attempt and returns
//    the system's error code on failure (errno on POSIX, the Win32 error
//    code on Windows), with no retry and no message. posix/ and win32/ fill
//    the table; a test replaces it (`replaceFileCalls`) to make the Nth call
//    fail, the way SQLite's test_syscall.c swaps its aSyscall table.
//  - The functions below the table, which everything else calls. They retry
//    an interrupted call (`isInterrupted`) in one place and turn a failure
//    into the call's `tw::Error` in one place (`systemFailure`): kind
//    `ErrorKind::Io`, `systemError` = the system's code, `syscall` = the
//    call's name as Node names it ("open", "read", "write", "fsync", ...)
//    and the message
//    "<system's text> (os error N)".
//
// A port implements, in its own folder, the table (`defaultFileCalls`), the
// error text (`systemMessage`), the classifiers (`isNotFound` and the rest),
// the per-user state folder (`stateFolderCandidates`) and `currentUser`.
// Paths are UTF-8 everywhere; a port converts them as its system needs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "metadata/core/error.h"

namespace tw::platform {

#ifdef _WIN32
/// A HANDLE's value; kNoFile is INVALID_HANDLE_VALUE.
using FileHandle = std::intptr_t;
#else
/// A file descriptor.
using FileHandle = int;
#endif
inline constexpr FileHandle kNoFile = -1;

/// A raw call's outcome: the value, or the system's error code.
template <class T>
using Outcome = std::expected<T, int>;

/// The kinds of system call, for the error's `syscall` name and for tests
/// that count calls.
enum class Call : std::uint8_t {
  Open,            // open, openat
  Close,           // close
  Read,            // pread
  Write,           // pwrite
  Sync,            // fsync, fdatasync, F_FULLFSYNC
  Truncate,        // ftruncate
  Reserve,         // fallocate
  SizeLimit,       // getrlimit(RLIMIT_FSIZE)
  Lock,            // flock
  Stat,            // fstat, stat, fstatat
  Rename,          // renameat
  Unlink,          // unlinkat
  MakeFolder,      // mkdir
  CopyRange,       // copy_file_range
  SetOwner,        // fchown
  SetPermissions,  // fchmod
  ListAttributes,  // flistxattr
  GetAttribute,    // fgetxattr
  SetAttribute,    // fsetxattr
  ResolvePath,     // realpath
  SeekEnd,         // lseek(SEEK_END)
  SetBlocking,     // fcntl(F_SETFL)
};

/// The name of the call as Node names it, for the error's `syscall`.
const char* callName(Call call);

/// How a file is opened. Files are never truncated by an open.
enum class Access : std::uint8_t { Read, ReadWrite, Write };
enum class Creation : std::uint8_t {
  /// Only an existing file.
  Existing,
  /// Created when missing (mode `mode`).
  OrCreate,
  /// Created, failing when the name exists (mode `mode`).
  Exclusive,
  /// Created or emptied (mode `mode`).
  Truncated,
};
struct OpenFlags {
  Access access = Access::Read;
  Creation creation = Creation::Existing;
  unsigned mode = 0600;
  /// The open itself does not block (a FIFO without a writer); the file
  /// blocks as usual afterwards (see `openFile`).
  bool nonBlockingOpen = false;
  /// A symbolic link as the last component fails the open.
  bool noFollow = false;
  /// The path must name a folder (for openAt and the commit files' folder).
  bool folder = false;
};

enum class FileKind : std::uint8_t { Regular, Folder, Other };

/// What a stat gives.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t links = 1;
  FileKind kind = FileKind::Other;
  bool symbolicLink = false;  // only from a stat that does not follow links
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;  // the mode's 07777 bits
};

/// How much a sync makes durable.
enum class SyncKind : std::uint8_t {
  /// The file's bytes and its size (fdatasync; F_FULLFSYNC on macOS).
  Data,
  /// Everything, the metadata too (fsync; F_FULLFSYNC on macOS).
  Full,
};

/// What a stat of a path describes when its last component is a symbolic
/// link: the file it leads to (stat) or the link itself (lstat).
enum class StatOf : std::uint8_t { Target, Link };

enum class LockKind : std::uint8_t { Shared, Exclusive };
enum class LockWait : std::uint8_t { Block, Try };

/// The raw calls. Each makes one attempt; see the header comment.
struct FileCalls {
  Outcome<FileHandle> (*open)(const char* path, const OpenFlags& flags);
  /// `name` in the folder `folder` (an open folder).
  Outcome<FileHandle> (*openAt)(FileHandle folder, const char* name, const OpenFlags& flags);
  /// Closes the handle even when it fails.
  int (*close)(FileHandle file);
  /// Reads at most `out.size()` bytes at `offset`; 0 at the end.
  Outcome<std::size_t> (*readAt)(FileHandle file, std::span<std::uint8_t> out, std::uint64_t offset);
  Outcome<std::size_t> (*writeAt)(FileHandle file, std::span<const std::uint8_t> bytes, std::uint64_t offset);
  int (*sync)(FileHandle file, SyncKind kind);
  int (*truncate)(FileHandle file, std::uint64_t size);
  /// Reserves room on disk for [0, size) without changing the size. A file
  /// system that cannot reserve gives an `isUnsupported` code.
  int (*reserve)(FileHandle file, std::uint64_t size);
  /// The largest file this process may write (UINT64_MAX for no limit).
  Outcome<std::uint64_t> (*sizeLimit)();
  /// false when `LockWait::Try` finds the lock held.
  Outcome<bool> (*lock)(FileHandle file, LockKind kind, LockWait wait);
  Outcome<FileInfo> (*stat)(FileHandle file);
  Outcome<FileInfo> (*statPath)(const char* path, StatOf what);
  /// `name` in the open folder `folder`, links not followed.
  Outcome<FileInfo> (*statAt)(FileHandle folder, const char* name);
  /// Renames `from` over `to`, both in the open folder `folder`.
  int (*renameAt)(FileHandle folder, const char* from, const char* to);
  int (*unlinkAt)(FileHandle folder, const char* name);
  int (*makeFolder)(const char* path, unsigned mode);
  /// Copies up to `length` bytes in the kernel; 0 at the source's end. A
  /// pair of files the kernel cannot copy between gives an `isUnsupported`
  /// code.
  Outcome<std::uint64_t> (*copyRange)(FileHandle from, std::uint64_t fromOffset, FileHandle to, std::uint64_t toOffset,
                                      std::uint64_t length);
  int (*setOwner)(FileHandle file, std::uint32_t owner, std::uint32_t group);
  int (*setPermissions)(FileHandle file, std::uint32_t permissions);
  /// The extended attributes' names, each closed by a NUL. An empty `out`
  /// asks for the size.
  Outcome<std::size_t> (*listAttributes)(FileHandle file, std::span<char> out);
  /// An empty `out` asks for the size.
  Outcome<std::size_t> (*getAttribute)(FileHandle file, const char* name, std::span<std::uint8_t> out);
  int (*setAttribute)(FileHandle file, const char* name, std::span<const std::uint8_t> value);
  /// The path with every symbolic link followed.
  Outcome<std::string> (*resolvePath)(const char* path);
  /// The offset of the end (the size of a device).
  Outcome<std::uint64_t> (*seekEnd)(FileHandle file);
  /// Makes the open handle block again after a non-blocking open.
  int (*setBlocking)(FileHandle file);
};

/// This system's table.
const FileCalls& defaultFileCalls();
/// The table in use.
const FileCalls& fileCalls();
/// Puts `calls` in use (tests only; not while another thread is in a call).
void replaceFileCalls(const FileCalls& calls);
/// Puts the system's table back.
void restoreFileCalls();

// --- The system's codes -------------------------------------------------

/// "<system's text> (os error N)".
std::string systemMessage(int code);
/// The call's Error: kind Io, the code, the call's name, systemMessage.
Error systemFailure(Call call, int code);
bool isInterrupted(int code);
bool isNotFound(int code);
bool isAlreadyExists(int code);
/// The system refuses to let this user make or change the file (EACCES,
/// EPERM, EROFS).
bool isPermissionRefusal(int code);
/// A rename that cannot be done here: across file systems, or over a file
/// that is busy (a mount point).
bool isUnrenamable(int code);
/// No room or no quota left.
bool isNoSpace(int code);
/// The file system or this pair of files does not support the call.
bool isUnsupported(int code);
/// An open with `noFollow` refused because the path's last component is a
/// symbolic link (ELOOP).
bool isSymbolicLinkRefusal(int code);
/// The code of a file too large for the process's limit (EFBIG).
int fileTooLargeCode();
/// The code of a read of a folder (EISDIR).
int isFolderCode();

/// Whether a full sync of a newly made file also makes its name in its
/// folder durable, so that no sync of the folder is needed before the file is
/// relied on. Linux's file systems with a journal or a log do it: ext4 and
/// XFS commit the transaction that made the name with the file's inode, Btrfs
/// logs the new name with the file. POSIX does not promise it, so elsewhere
/// the folder is synced too.
#if defined(__linux__)
inline constexpr bool kSyncKeepsNewName = true;
#else
inline constexpr bool kSyncKeepsNewName = false;
#endif

// --- The calls, retried and with their Error -----------------------------

Result<FileHandle> open(const std::string& path, const OpenFlags& flags);
Result<FileHandle> openAt(FileHandle folder, const std::string& name, const OpenFlags& flags);
/// Closes; an interrupted close still closed the handle and counts as done.
Status close(FileHandle file);
/// Fills all of `out` from `offset`; "failed to fill whole buffer" at an
/// early end.
Status readAll(FileHandle file, std::span<std::uint8_t> out, std::uint64_t offset);
/// Writes all of `bytes` at `offset` (in pieces of at most 1 MiB);
/// "failed to write whole buffer" when the system takes none.
Status writeAll(FileHandle file, std::span<const std::uint8_t> bytes, std::uint64_t offset);
Status sync(FileHandle file, SyncKind kind);
Status truncate(FileHandle file, std::uint64_t size);
/// Fails with the system's code when the room cannot be had (no space, no
/// quota); a file system that cannot reserve passes.
Status reserve(FileHandle file, std::uint64_t size);
Result<std::uint64_t> sizeLimit();
/// false when `LockWait::Try` finds the lock held.
Result<bool> lock(FileHandle file, LockKind kind, LockWait wait);
Result<FileInfo> stat(FileHandle file);
Result<FileInfo> statPath(const std::string& path, StatOf what);
/// Whether a stat of the path finds anything; no Error is made, so a look-up
/// that is expected to miss costs only the system call.
bool pathExists(const std::string& path, StatOf what);
Result<FileInfo> statAt(FileHandle folder, const std::string& name);
Status renameAt(FileHandle folder, const std::string& from, const std::string& to);
/// Removes the name; a name already gone is no failure.
Status unlinkAt(FileHandle folder, const std::string& name);
/// Makes the folder; one that exists is no failure.
Status makeFolder(const std::string& path, unsigned mode);
/// Copies exactly `length` bytes, in the kernel where the pair of files
/// allows, else through a buffer.
Status copyRange(FileHandle from, std::uint64_t fromOffset, FileHandle to, std::uint64_t toOffset,
                 std::uint64_t length);
Result<std::string> resolvePath(const std::string& path);
Result<std::uint64_t> seekEnd(FileHandle file);
Status setBlocking(FileHandle file);
/// The raw calls for attributes and ownership keep their codes: a refusal
/// there is an answer, not a failure (see file_commit.cpp).
int setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group);
int setPermissions(FileHandle file, std::uint32_t permissions);
Outcome<std::size_t> listAttributes(FileHandle file, std::span<char> out);
Outcome<std::size_t> getAttribute(FileHandle file, const char* name, std::span<std::uint8_t> out);
int setAttribute(FileHandle file, const char* name, std::span<const std::uint8_t> value);

// --- The process ---------------------------------------------------------

/// The folders where this user's commit files go when the file's own
/// folder takes none, best first: $XDG_STATE_HOME/tagweave, else
/// ~/.local/state/tagweave, then a folder of this user's in the system's
/// temporary folder. Only names; nothing is made.
std::vector<std::string> stateFolderCandidates();
/// Makes (when missing) and opens the state folder at `path`, mode 0700,
/// its parents too (0700), and checks that it is this user's own folder and
/// no symbolic link.
Result<FileHandle> openStateFolder(const std::string& path);

}  // namespace tw::platform
