#include "src/util/file_lock.h"

#include "src/util/commit_journal.h"

namespace tw {

namespace {

/// Opens and relocks this many times when renames keep replacing the file.
constexpr int kLockAttempts = 16;
/// A read finishes what killed commits left at most this many times before
/// it reads the file as it stands.
constexpr int kRecoveryAttempts = 4;

/// Whether the path names the open file; its stat is then the file's.
bool namesFile(const std::string& path, platform::FileInfo& file) {
  auto named = platform::statPath(path, platform::StatOf::Target);
  if (!named || named->device != file.device || named->inode != file.inode) return false;
  file = *named;
  return true;
}

std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

bool isPlain(const OpenedFile& file) { return file.info.kind == platform::FileKind::Regular; }

/// Whether a killed commit may have left something for the open file: its
/// journal beside it or in a state folder. Every commit that leaves a staged
/// or new file leaves its journal too, so the journal's name is the one
/// look-up beside the file.
bool leftBehind(const std::string& path, const OpenedFile& file) {
  auto names = commitNames(path, file.throughLink);
  if (!names) return false;  // the link vanished: the read goes on with the file it opened
  if (platform::pathExists(inFolder(names->folder, names->journal), platform::StatOf::Link)) return true;
  return !statePlacesHolding(file.info).empty();
}

/// Finishes or drops what a killed commit left for the file at `path`, under
/// the exclusive lock of a descriptor that may write it. Touches nothing when
/// the file may not be written.
Status recoverForRead(const std::string& path) {
  auto file = openNamed(path, FileSource::Mode::ReadWrite);
  if (!file || !isPlain(*file)) return {};
  auto locked = platform::lock(file->fd.get(), platform::LockKind::Exclusive, platform::LockWait::Block);
  if (!locked || !namesFile(path, file->info)) return {};
  auto place = resolvedPlace(path, file->throughLink);
  if (!place) return {};
  if (auto s = recoverBeside(*place, file->fd.get(), file->info); !s) return std::unexpected(s.error());
  return {};
}

}  // namespace

namespace {

/// The open alone: the descriptor and whether the path was a link; no stat.
Result<OpenedFile> openUnknown(const std::string& path, FileSource::Mode mode) {
  if (path.find('\0') != std::string::npos) return fail("file name contained an unexpected NUL byte");
  // A non-blocking open only: a FIFO with no writer would otherwise block
  // the worker forever. A plain file ignores the flag, so only something
  // else is switched back to blocking reads.
  platform::OpenFlags flags;
  flags.access = mode == FileSource::Mode::Read ? platform::Access::Read : platform::Access::ReadWrite;
  flags.nonBlockingOpen = true;
  flags.noFollow = true;
  OpenedFile file;
  auto fd = platform::open(path, flags);
  if (!fd && platform::isSymbolicLinkRefusal(fd.error().systemError)) {
    flags.noFollow = false;
    file.throughLink = true;
    fd = platform::open(path, flags);
  }
  if (!fd) return std::unexpected(fd.error());
  file.fd = UniqueFd(*fd);
  return file;
}

/// Takes the open file's stat; what is not a plain file reads blocking again.
Status learn(OpenedFile& file) {
  auto info = platform::stat(file.fd.get());
  if (!info) return std::unexpected(info.error());
  file.info = *info;
  if (!isPlain(file))
    if (auto s = platform::setBlocking(file.fd.get()); !s) return std::unexpected(s.error());
  return {};
}

/// Opens the file and takes its shared lock, then its stat, so the size is
/// the one the lock guards. The first try does not wait: it almost always
/// gets the lock, and a stat is then all that is left. When a writer holds
/// the lock, the stat says whether this is a plain file, the only kind that
/// waits for it (a device or FIFO never blocks the worker on a lock), and a
/// second stat after the wait gives the size.
Result<OpenedFile> openAndShareLock(const std::string& path) {
  auto file = openUnknown(path, FileSource::Mode::Read);
  if (!file) return file;
  auto tried = platform::lock(file->fd.get(), platform::LockKind::Shared, platform::LockWait::Try);
  if (auto s = learn(*file); !s) return std::unexpected(s.error());
  // A lock the file system cannot give lets the read go ahead, as before.
  if (!tried || *tried || !isPlain(*file)) return file;
  (void)platform::lock(file->fd.get(), platform::LockKind::Shared, platform::LockWait::Block);
  if (auto s = learn(*file); !s) return std::unexpected(s.error());
  return file;
}

}  // namespace

Result<OpenedFile> openNamed(const std::string& path, FileSource::Mode mode) {
  auto file = openUnknown(path, mode);
  if (!file) return file;
  if (auto s = learn(*file); !s) return std::unexpected(s.error());
  return file;
}

Result<OpenedFile> openLocked(const std::string& path, FileSource::Mode mode) {
  for (int attempt = 1;; ++attempt) {
    auto file = openNamed(path, mode);
    if (!file || !isPlain(*file)) return file;
    // A lock the file system cannot give (some network file systems) still
    // lets the write go ahead, as it would without any lock.
    auto locked = platform::lock(file->fd.get(), platform::LockKind::Exclusive, platform::LockWait::Block);
    if (!locked) return file;
    // The path's stat, the same file's, is the one taken under the lock.
    if (namesFile(path, file->info) || attempt == kLockAttempts) return file;
  }
}

Result<OpenedFile> openSharedForRead(const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    auto file = openAndShareLock(path);
    if (!file || !isPlain(*file)) return file;
    // Under the shared lock no commit is under way: a journal found now was
    // left by a killed one.
    if (attempt == kRecoveryAttempts || !leftBehind(path, *file)) return file;
    // Closed, which drops the shared lock, so that the exclusive one can be
    // had; opened again once the leftovers are dealt with.
    file->fd.reset();
    if (auto s = recoverForRead(path); !s) return std::unexpected(s.error());
  }
}

Result<bool> recoverBeside(const FilePlace& place, UniqueFd::Handle fd, const platform::FileInfo& file) {
  auto found = recoverJournal(place, fd);
  if (!found) return found;
  for (const FilePlace& state : statePlacesHolding(file)) {
    auto inState = recoverJournal(state, fd);
    if (!inState) return inState;
    *found = *found || *inState;
  }
  return found;
}

Status recoverBeforeRead(const std::string& path) {
  auto file = openSharedForRead(path);
  if (!file) return std::unexpected(file.error());
  return {};
}

}  // namespace tw
