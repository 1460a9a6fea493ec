// libFuzzer target: the commit journal's decoder and recovery. The input is
// a journal without its closing checksum; the harness appends it (zlib's
// CRC-32, the checksum the format closes with), so inputs get past it to the
// fields. A journal that decodes must encode to the same bytes, and
// recovering it onto a scratch file leaves that file either as it was or as
// the journal's new file (every range's new bytes and the new size, or the
// staged file's bytes), and neither the journal nor a staged file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/bytes.h"
#include "metadata/core/unique_fd.h"
#include "src/util/commit_journal.h"
#include "src/util/file_place.h"

namespace {

using tw::Bytes;

/// Files of at most this size are built for a recovery; larger journals are
/// only decoded.
constexpr std::uint64_t kMaxImage = 1 << 20;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "violation: %s\n", what);
  std::abort();
}

/// A folder of the process's own for the file and its journal, in memory
/// where the system offers it.
const std::string& scratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/tw-fuzz-journal-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) finding("no scratch folder");
    return pattern;
  }();
  return folder;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  tw::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  return ::write(fd.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

Bytes readFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) finding("fstat fails");
  Bytes out(static_cast<std::size_t>(st.st_size));
  if (!out.empty() && ::pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) finding("pread fails");
  return out;
}

/// The bytes at `offset` put into `image`, which grows as needed.
void put(Bytes& image, std::uint64_t offset, const Bytes& bytes) {
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

/// The bytes of a staged file of `size` bytes: a fixed pattern.
Bytes stagedBytes(std::uint64_t size) {
  Bytes out(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return out;
}

std::uint32_t crcOf(const Bytes& bytes) {
  return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

bool exists(int folder, const std::string& name) { return ::faccessat(folder, name.c_str(), F_OK, 0) == 0; }

void checkRecovery(tw::Journal journal, bool sameFile) {
  if (journal.oldSize > kMaxImage || journal.newSize > kMaxImage) return;
  for (const tw::JournalRange& r : journal.ranges)
    if (r.offset > kMaxImage || r.offset + r.before.size() > kMaxImage || r.offset + r.after.size() > kMaxImage) return;
  // The file as the commit found it (the old bytes of every range, within
  // the old size), and as the commit makes it.
  Bytes before(journal.oldSize, 0);
  for (const tw::JournalRange& r : journal.ranges) {
    if (r.offset >= before.size()) continue;
    const std::size_t n = std::min<std::size_t>(r.before.size(), before.size() - r.offset);
    std::copy_n(r.before.begin(), n, before.begin() + static_cast<std::ptrdiff_t>(r.offset));
  }
  const bool ranges = journal.kind == tw::JournalKind::Ranges || journal.kind == tw::JournalKind::SummedRanges;
  if (journal.kind == tw::JournalKind::SummedRanges && sameFile) {
    // The old bytes of a summed journal are only checksums: those of the
    // file as it is (zeros), so the replay is reached.
    for (tw::JournalRange& r : journal.ranges) {
      if (r.offset + r.beforeLength > before.size()) return;
      r.before.assign(before.begin() + static_cast<std::ptrdiff_t>(r.offset),
                      before.begin() + static_cast<std::ptrdiff_t>(r.offset + r.beforeLength));
    }
    journal = tw::summedJournal(std::move(journal));
  }
  Bytes after = before;
  if (journal.kind == tw::JournalKind::Copy) {
    after = stagedBytes(journal.newSize);
  } else if (ranges) {
    for (const tw::JournalRange& r : journal.ranges) put(after, r.offset, r.after);
    after.resize(journal.newSize);
  }

  const std::string& folder = scratchFolder();
  tw::FilePlace place;
  place.name = "audio";
  place.journal = "audio.journal";
  place.temp = "audio.staged";
  const std::string file = folder + "/" + place.name;
  if (!writeFile(file, before)) finding("cannot write the file");
  tw::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) finding("cannot open the file");
  if (sameFile) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) finding("fstat fails");
    journal.device = static_cast<std::uint64_t>(st.st_dev);
    journal.inode = static_cast<std::uint64_t>(st.st_ino);
    // A checksum of 0 stays: a staged file that is not whole.
    if (journal.kind == tw::JournalKind::Copy && journal.stagedChecksum != 0)
      journal.stagedChecksum = crcOf(stagedBytes(journal.newSize));
  }
  if (!ranges && !writeFile(folder + "/" + place.temp, stagedBytes(journal.newSize)))
    finding("cannot write the staged file");
  if (!writeFile(folder + "/" + place.journal, tw::encodeJournal(journal))) finding("cannot write the journal");
  place.folder = tw::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (auto s = tw::recoverJournal(place, fd.get()); !s) {
    std::fprintf(stderr, "recovery: %s\n", s.error().message.c_str());
    finding("recovery fails");
  }
  if (exists(place.folder.get(), place.journal)) finding("the journal outlives its recovery");
  if (exists(place.folder.get(), place.temp)) finding("the staged file outlives its recovery");
  const Bytes now = readFile(fd.get());
  if (now != before && now != after) finding("recovery leaves a file that is neither old nor new");
  if (!sameFile && now != before) finding("a journal of another file was replayed");
  if (journal.kind == tw::JournalKind::Staging && now != before) finding("a staging journal changed the file");
  if (sameFile && journal.kind == tw::JournalKind::Copy && journal.stagedChecksum != 0 && now != after)
    finding("a whole staged file was not copied");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, data + size);
  const auto crc = static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  const auto journal = tw::decodeJournal(bytes);
  if (!journal) return 0;
  if (tw::encodeJournal(*journal) != bytes) finding("a decoded journal encodes to other bytes");
  // A device field of 0 keeps the journal's own identity (another file's);
  // any other is replaced by the scratch file's, so the replay is reached.
  checkRecovery(*journal, journal->device != 0);
  return 0;
}
