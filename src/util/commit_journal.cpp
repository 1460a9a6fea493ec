#include "src/util/commit_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "metadata/core/byte_source.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/unique_fd.h"

namespace tw {

namespace {

constexpr std::string_view kMagic = "TWJ1";
/// A journal holds tag bytes only; anything larger is no journal of ours.
constexpr std::uint64_t kMaxJournal = std::uint64_t{1} << 31;

std::uint32_t checksum(ByteSpan bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = ::crc32(crc, bytes.data() + done, n);
    done += n;
  }
  return static_cast<std::uint32_t>(crc);
}

Status syncData(int fd) {
  int rc;
  do rc = ::fdatasync(fd);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(errors::os(errno));
  return {};
}

Status writeAll(int fd, ByteSpan bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errors::os(errno));
    if (n == 0) return fail(errors::kWriteWholeBuffer);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status truncateTo(int fd, std::uint64_t size) {
  int rc;
  do rc = ::ftruncate(fd, static_cast<off_t>(size));
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(errors::os(errno));
  return {};
}

/// Whether the file as it stands is one a commit of this journal can have
/// left: the same file, a size between the old and the new one, and every
/// byte of every range there still the old or the new one.
Result<bool> fileMatches(int fd, const Journal& journal) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errors::os(errno));
  if (static_cast<std::uint64_t>(st.st_dev) != journal.device || static_cast<std::uint64_t>(st.st_ino) != journal.inode)
    return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < std::min(journal.oldSize, journal.newSize) || size > std::max(journal.oldSize, journal.newSize))
    return false;
  for (const JournalRange& range : journal.ranges) {
    if (range.offset >= size) continue;
    const std::size_t present = static_cast<std::size_t>(std::min<std::uint64_t>(range.after.size(), size - range.offset));
    Bytes now(present);
    if (auto s = preadAll(fd, range.offset, now); !s) return std::unexpected(s.error());
    for (std::size_t i = 0; i < present; ++i) {
      const bool isNew = now[i] == range.after[i];
      const bool isOld = i < range.before.size() && now[i] == range.before[i];
      if (!isNew && !isOld) return false;
    }
  }
  return true;
}

}  // namespace

Bytes encodeJournal(const Journal& journal) {
  std::size_t total = 48;
  for (const auto& r : journal.ranges) total += 24 + r.before.size() + r.after.size();
  ByteWriter out(total);
  out.text(kMagic).u64le(journal.device).u64le(journal.inode).u64le(journal.oldSize).u64le(journal.newSize);
  out.u32le(static_cast<std::uint32_t>(journal.ranges.size()));
  for (const auto& r : journal.ranges) {
    out.u64le(r.offset).u64le(r.before.size()).u64le(r.after.size());
    out.bytes(r.before).bytes(r.after);
  }
  out.u32le(checksum(out.view()));
  return out.take();
}

std::optional<Journal> decodeJournal(ByteSpan bytes) {
  const ByteView v(bytes);
  if (v.size() < 40 || !v.startsWith(0, kMagic)) return std::nullopt;
  const std::size_t end = v.size() - 4;
  if (*v.u32le(end) != checksum(bytes.first(end))) return std::nullopt;
  Journal j;
  j.device = *v.u64le(4);
  j.inode = *v.u64le(12);
  j.oldSize = *v.u64le(20);
  j.newSize = *v.u64le(28);
  auto count = v.u32le(36);
  if (!count) return std::nullopt;
  std::size_t at = 40;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto offset = v.u64le(at), before = v.u64le(at + 8), after = v.u64le(at + 16);
    if (!offset || !before || !after) return std::nullopt;
    at += 24;
    if (at > end || *before > end - at || *after > end - at - *before) return std::nullopt;
    JournalRange r;
    r.offset = *offset;
    r.before.assign(bytes.begin() + at, bytes.begin() + at + *before);
    at += *before;
    r.after.assign(bytes.begin() + at, bytes.begin() + at + *after);
    at += *after;
    j.ranges.push_back(std::move(r));
  }
  if (at != end) return std::nullopt;
  return j;
}

std::expected<void, int> writeJournalFile(int folder, const std::string& name, const Journal& journal) {
  const Bytes bytes = encodeJournal(journal);
  int fd;
  do fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  UniqueFd file(fd);
  auto failed = [&](int err) {
    file.reset();
    ::unlinkat(folder, name.c_str(), 0);
    return std::unexpected(err);
  };
  if (!writeAll(fd, bytes, 0)) return failed(errno ? errno : EIO);
  if (!syncData(fd)) return failed(errno ? errno : EIO);
  if (file.reset() != 0 && errno != EINTR) return failed(errno);
  // The journal's name must survive a power loss too.
  int rc;
  do rc = ::fsync(folder);
  while (rc != 0 && errno == EINTR);
  return {};
}

Status applyJournal(int fd, const Journal& journal) {
  for (const JournalRange& r : journal.ranges)
    if (auto s = writeAll(fd, r.after, r.offset); !s) return s;
  if (auto s = truncateTo(fd, journal.newSize); !s) return s;
  return syncData(fd);
}

Status undoJournal(int fd, const Journal& journal) {
  for (const JournalRange& r : journal.ranges)
    if (auto s = writeAll(fd, r.before, r.offset); !s) return s;
  if (auto s = truncateTo(fd, journal.oldSize); !s) return s;
  return syncData(fd);
}

Status recoverJournal(int folder, const std::string& name, int fd) {
  int jfd;
  do jfd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  while (jfd < 0 && errno == EINTR);
  if (jfd < 0) {
    if (errno == ENOENT) return {};
    return fail(errors::os(errno));
  }
  UniqueFd journalFd(jfd);
  struct stat st {};
  if (::fstat(jfd, &st) != 0) return fail(errors::os(errno));
  std::optional<Journal> journal;
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxJournal) {
    Bytes bytes(static_cast<std::size_t>(st.st_size));
    if (preadAll(jfd, 0, bytes)) journal = decodeJournal(bytes);
  }
  if (journal) {
    auto matches = fileMatches(fd, *journal);
    if (!matches) return std::unexpected(matches.error());
    if (*matches)
      if (auto s = applyJournal(fd, *journal); !s) return s;
  }
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return fail(errors::os(errno));
  return {};
}

}  // namespace tw
