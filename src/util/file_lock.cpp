#include "src/util/file_lock.h"

#include "src/util/commit_journal.h"

namespace tw {

namespace {

/// Opens and relocks this many times when renames keep replacing the file.
constexpr int kLockAttempts = 16;

bool samePlainFile(UniqueFd::Handle fd, const std::string& path) {
  auto open = platform::stat(fd);
  auto named = platform::statPath(path, true);
  return open && named && open->device == named->device && open->inode == named->inode;
}

bool isPlainFile(UniqueFd::Handle fd) {
  auto st = platform::stat(fd);
  return st && st->kind == platform::FileKind::Regular;
}

std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

Result<UniqueFd> openLocked(const std::string& path, FileSource::Mode mode) {
  for (int attempt = 1;; ++attempt) {
    auto fd = openFile(path, mode);
    if (!fd) return fd;
    if (!isPlainFile(fd->get())) return fd;
    // A lock the file system cannot give (some network file systems) still
    // lets the write go ahead, as it would without any lock.
    auto locked = platform::lock(fd->get(), platform::LockKind::Exclusive, platform::LockWait::Block);
    if (!locked) return fd;
    if (attempt == kLockAttempts || samePlainFile(fd->get(), path)) return fd;
  }
}

void lockShared(UniqueFd::Handle fd) {
  if (!isPlainFile(fd)) return;
  (void)platform::lock(fd, platform::LockKind::Shared, platform::LockWait::Block);
}

Status recoverBeside(const FilePlace& place, UniqueFd::Handle fd) {
  if (auto s = recoverJournal(place, fd); !s) return s;
  // Under the lock no other writer can be making this file.
  if (auto s = platform::unlinkAt(place.folder.get(), place.temp); !s) return s;
  auto info = platform::stat(fd);
  if (!info) return std::unexpected(info.error());
  for (const FilePlace& state : statePlacesHolding(*info))
    if (auto s = recoverJournal(state, fd); !s) return s;
  return {};
}

Status recoverBeforeRead(const std::string& path) {
  auto names = commitNames(path);
  if (!names) return {};  // the read's own open reports it
  const bool beside = platform::statPath(inFolder(names->folder, names->journal), false) ||
                      platform::statPath(inFolder(names->folder, names->temp), false);
  if (!beside && statePlacesHolding(names->file).empty()) return {};
  auto fd = openFile(path, FileSource::Mode::ReadWrite);
  if (!fd || !isPlainFile(fd->get())) return {};
  auto locked = platform::lock(fd->get(), platform::LockKind::Exclusive, platform::LockWait::Try);
  if (!locked || !*locked || !samePlainFile(fd->get(), path)) return {};
  auto place = resolvedPlace(path);
  if (!place) return {};
  return recoverBeside(*place, fd->get());
}

}  // namespace tw
