#include "src/util/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/util/commit_journal.h"

namespace tw {

namespace {

/// Opens and relocks this many times when renames keep replacing the file.
constexpr int kLockAttempts = 16;

bool lock(int fd, bool wait) {
  int rc;
  do rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool samePlainFile(int fd, const std::string& path) {
  struct stat open {}, named {};
  if (::fstat(fd, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool isPlainFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<UniqueFd> openLocked(const std::string& path, FileSource::Mode mode) {
  for (int attempt = 1;; ++attempt) {
    auto fd = openFile(path, mode);
    if (!fd) return fd;
    if (!isPlainFile(fd->get())) return fd;
    // A lock the file system cannot give (some network file systems) still
    // lets the write go ahead, as it would without any lock.
    if (!lock(fd->get(), true)) return fd;
    if (attempt == kLockAttempts || samePlainFile(fd->get(), path)) return fd;
  }
}

void lockShared(int fd) {
  if (!isPlainFile(fd)) return;
  int rc;
  do rc = ::flock(fd, LOCK_SH);
  while (rc != 0 && errno == EINTR);
}

Status recoverBeside(const FilePlace& place, int fd) {
  if (auto s = recoverJournal(place.folder.get(), place.journal, fd); !s) return s;
  // Under the lock no other writer can be making this file.
  if (::unlinkat(place.folder.get(), place.temp.c_str(), 0) != 0 && errno != ENOENT) return fail(errors::os(errno));
  return {};
}

void recoverBeforeRead(const std::string& path) {
  FilePlace names;
  const std::size_t slash = path.rfind('/');
  names.name = slash == std::string::npos ? path : path.substr(slash + 1);
  nameCommitFiles(names);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (::access((folder + names.journal).c_str(), F_OK) != 0 && ::access((folder + names.temp).c_str(), F_OK) != 0)
    return;
  auto fd = openFile(path, FileSource::Mode::ReadWrite);
  if (!fd || !isPlainFile(fd->get()) || !lock(fd->get(), false) || !samePlainFile(fd->get(), path)) return;
  auto place = literalPlace(path);
  if (place) (void)recoverBeside(*place, fd->get());
}

}  // namespace tw
