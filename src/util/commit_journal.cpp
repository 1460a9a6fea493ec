#include "src/util/commit_journal.h"

#include <algorithm>
#include <optional>

#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/unique_fd.h"
#include "src/util/crc32_fast.h"

namespace tw {

namespace {

namespace layout = journal_layout;
using platform::FileHandle;

/// The piece of a staged file read at a time to check its checksum.
constexpr std::size_t kCheckPiece = std::size_t{1} << 20;

Status syncIf(FileHandle fd, platform::SyncKind kind, Durability durability) {
  if (durability == Durability::Relaxed) return {};
  return platform::sync(fd, kind);
}

/// The largest piece of new bytes written at once; pieces end on multiples
/// of it, so that a write cut short between two stops on a block boundary.
constexpr std::uint64_t kWritePiece = std::uint64_t{1} << 20;

/// Whether writing the edits' bytes (`after`, else `before`) into a file
/// whose size lies between `from` and `to` leaves it at `to` without a
/// truncation: no edit passes `to`, and either the size stays or the file
/// grows and an edit ends at `to` (a write past the end extends the file).
bool reachesSize(std::span<const RangeEdit> edits, std::uint64_t from, std::uint64_t to, bool after) {
  if (from > to) return false;
  std::uint64_t end = 0;
  for (const RangeEdit& e : edits) {
    const std::uint64_t length = after ? e.after.size() : e.before.size();
    if (e.offset > to || length > to - e.offset) return false;
    end = std::max(end, e.offset + length);
  }
  return from == to || end == to;
}

std::vector<RangeEdit> editsOf(const Journal& journal) {
  std::vector<RangeEdit> edits;
  edits.reserve(journal.ranges.size());
  for (const JournalRange& r : journal.ranges) edits.push_back({r.offset, r.before, r.after});
  return edits;
}

/// Calls `visit(start, end)` for each block of [offset, offset + length): the
/// range cut at every multiple of the block size.
template <class Visit>
bool forEachBlock(std::uint64_t offset, std::uint64_t length, Visit&& visit) {
  for (std::uint64_t at = offset; at < offset + length;) {
    const std::uint64_t end = std::min(offset + length, (at / layout::kSumBlock + 1) * layout::kSumBlock);
    if (!visit(at, end)) return false;
    at = end;
  }
  return true;
}

/// Whether every block of a summed range, as far as the file holds it, is
/// still the new bytes or the old ones (by their checksum); bytes past the
/// old ones (the range grew the file) must be new.
bool blocksMatch(const JournalRange& range, ByteSpan now) {
  std::size_t block = 0;
  return forEachBlock(range.offset, now.size(), [&](std::uint64_t start, std::uint64_t end) {
    const auto from = static_cast<std::size_t>(start - range.offset), to = static_cast<std::size_t>(end - range.offset);
    const ByteSpan here = now.subspan(from, to - from);
    if (std::equal(here.begin(), here.end(), range.after.begin() + static_cast<std::ptrdiff_t>(from))) {
      if (from < range.beforeLength) ++block;
      return true;
    }
    if (from >= range.beforeLength || block >= range.beforeSums.size()) return false;
    const std::size_t oldEnd = static_cast<std::size_t>(std::min<std::uint64_t>(to, range.beforeLength));
    if (journalChecksum(here.first(oldEnd - from)) != range.beforeSums[block++]) return false;
    return std::equal(here.begin() + static_cast<std::ptrdiff_t>(oldEnd - from), here.end(),
                      range.after.begin() + static_cast<std::ptrdiff_t>(oldEnd));
  });
}

/// Whether the file as it stands is one a ranges commit can have left: the
/// same file, a size between the old and the new one, and every byte of
/// every range there still the old or the new one (for a summed journal,
/// every block).
Result<bool> fileMatches(FileHandle fd, const Journal& journal) {
  auto st = platform::stat(fd);
  if (!st) return std::unexpected(st.error());
  const std::uint64_t size = st->size;
  if (size < std::min(journal.oldSize, journal.newSize) || size > std::max(journal.oldSize, journal.newSize))
    return false;
  for (const JournalRange& range : journal.ranges) {
    if (range.offset >= size) continue;
    const std::size_t present =
        static_cast<std::size_t>(std::min<std::uint64_t>(range.after.size(), size - range.offset));
    Bytes now(present);
    if (auto s = platform::readAll(fd, now, range.offset); !s) return std::unexpected(s.error());
    if (journal.kind == JournalKind::SummedRanges) {
      if (!blocksMatch(range, now)) return false;
      continue;
    }
    for (std::size_t i = 0; i < present; ++i) {
      const bool isNew = now[i] == range.after[i];
      const bool isOld = i < range.before.size() && now[i] == range.before[i];
      if (!isNew && !isOld) return false;
    }
  }
  return true;
}

/// A journal made for another file (the path now names a new one) is stale.
bool madeFor(const Journal& journal, const platform::FileInfo& file) {
  return file.device == journal.device && file.inode == journal.inode;
}

/// Whether the staged file holds exactly the journal's new file: its length
/// and its checksum. Fails only as a read fails.
Result<bool> stagedIsWhole(FileHandle staged, const Journal& journal) {
  auto info = platform::stat(staged);
  if (!info) return std::unexpected(info.error());
  if (info->kind != platform::FileKind::Regular || info->size != journal.newSize) return false;
  Bytes piece(static_cast<std::size_t>(std::min<std::uint64_t>(journal.newSize, kCheckPiece)));
  std::uint32_t crc = 0;
  for (std::uint64_t at = 0; at < journal.newSize;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(journal.newSize - at, piece.size()));
    if (auto s = platform::readAll(staged, std::span(piece).first(n), at); !s) return std::unexpected(s.error());
    crc = journalChecksum(std::span(piece).first(n), crc);
    at += n;
  }
  return crc == journal.stagedChecksum;
}

/// Removes the journal, then the staged file: with the journal gone first,
/// a staged file left alone is known to be no longer needed.
Status removeCommitFiles(const FilePlace& place) {
  if (auto s = platform::unlinkAt(place.folder.get(), place.journal); !s) return s;
  return platform::unlinkAt(place.folder.get(), place.temp);
}

/// Finishes a copy journal: from a whole staged file the copy is done again
/// from the start; a staged file that is missing or not whole means the
/// original was not yet touched.
Status finishCopy(const FilePlace& place, FileHandle fd, const Journal& journal) {
  platform::OpenFlags flags;
  flags.noFollow = true;
  auto staged = platform::openAt(place.folder.get(), place.temp, flags);
  if (!staged) {
    if (platform::isNotFound(staged.error().systemError)) return {};
    return std::unexpected(staged.error());
  }
  UniqueFd stagedFd(*staged);
  auto whole = stagedIsWhole(stagedFd.get(), journal);
  if (!whole) return std::unexpected(whole.error());
  if (!*whole) return {};
  stagedFd.reset();
  return copyStaged(place, fd, journal);
}

}  // namespace

std::uint32_t journalChecksum(ByteSpan bytes, std::uint32_t crc) { return crc32Fast(bytes, crc); }

std::uint64_t sumBlockCount(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return 0;
  return (offset + length - 1) / layout::kSumBlock - offset / layout::kSumBlock + 1;
}

namespace {

/// Calls `take(sum)` with the checksum of each block of the old bytes at
/// `offset`.
template <class Take>
void forEachBlockSum(std::uint64_t offset, ByteSpan before, Take&& take) {
  forEachBlock(offset, before.size(), [&](std::uint64_t start, std::uint64_t end) {
    take(journalChecksum(before.subspan(static_cast<std::size_t>(start - offset), static_cast<std::size_t>(end - start))));
    return true;
  });
}

void putHead(ByteWriter& out, const Journal& journal, JournalKind kind) {
  out.text(layout::kMagic).u32le(static_cast<std::uint32_t>(kind));
  out.u64le(journal.device).u64le(journal.inode).u64le(journal.oldSize).u64le(journal.newSize);
}

}  // namespace

Journal summedJournal(Journal journal) {
  journal.kind = JournalKind::SummedRanges;
  for (JournalRange& r : journal.ranges) {
    r.beforeLength = r.before.size();
    r.beforeSums.clear();
    forEachBlockSum(r.offset, r.before, [&](std::uint32_t sum) { r.beforeSums.push_back(sum); });
  }
  return journal;
}

Bytes encodeSummedEdits(const Journal& head, std::span<const RangeEdit> edits) {
  std::size_t total = layout::kBodyAt + 4 + layout::kChecksumSize;
  for (const RangeEdit& e : edits)
    total += layout::kRangeHeadSize + e.after.size() + 4 * sumBlockCount(e.offset, e.before.size());
  ByteWriter out(total);
  putHead(out, head, JournalKind::SummedRanges);
  out.u32le(static_cast<std::uint32_t>(edits.size()));
  for (const RangeEdit& e : edits) {
    out.u64le(e.offset).u64le(e.before.size()).u64le(e.after.size()).bytes(e.after);
    forEachBlockSum(e.offset, e.before, [&](std::uint32_t sum) { out.u32le(sum); });
  }
  out.u32le(journalChecksum(out.view()));
  return out.take();
}

Bytes encodeJournal(const Journal& journal) {
  std::size_t total = layout::kBodyAt + 4 + layout::kChecksumSize;
  for (const auto& r : journal.ranges)
    total += layout::kRangeHeadSize + r.after.size() +
             (journal.kind == JournalKind::SummedRanges ? 4 * r.beforeSums.size() : r.before.size());
  ByteWriter out(total);
  putHead(out, journal, journal.kind);
  switch (journal.kind) {
    case JournalKind::Ranges:
      out.u32le(static_cast<std::uint32_t>(journal.ranges.size()));
      for (const auto& r : journal.ranges) {
        out.u64le(r.offset).u64le(r.before.size()).u64le(r.after.size());
        out.bytes(r.before).bytes(r.after);
      }
      break;
    case JournalKind::SummedRanges:
      out.u32le(static_cast<std::uint32_t>(journal.ranges.size()));
      for (const auto& r : journal.ranges) {
        out.u64le(r.offset).u64le(r.beforeLength).u64le(r.after.size()).bytes(r.after);
        for (std::uint32_t sum : r.beforeSums) out.u32le(sum);
      }
      break;
    case JournalKind::Staging:
      break;
    case JournalKind::Copy:
      out.u32le(journal.stagedChecksum);
      break;
  }
  out.u32le(journalChecksum(out.view()));
  return out.take();
}

std::optional<Journal> decodeJournal(ByteSpan bytes) {
  const ByteView v(bytes);
  if (v.size() < layout::kBodyAt + layout::kChecksumSize || !v.startsWith(layout::kMagicAt, layout::kMagic))
    return std::nullopt;
  const std::size_t end = v.size() - layout::kChecksumSize;
  if (*v.u32le(end) != journalChecksum(bytes.first(end))) return std::nullopt;
  Journal j;
  const std::uint32_t kind = *v.u32le(layout::kKindAt);
  j.device = *v.u64le(layout::kDeviceAt);
  j.inode = *v.u64le(layout::kInodeAt);
  j.oldSize = *v.u64le(layout::kOldSizeAt);
  j.newSize = *v.u64le(layout::kNewSizeAt);
  std::size_t at = layout::kBodyAt;
  switch (kind) {
    case static_cast<std::uint32_t>(JournalKind::Ranges):
    case static_cast<std::uint32_t>(JournalKind::SummedRanges): {
      j.kind = static_cast<JournalKind>(kind);
      const bool summed = j.kind == JournalKind::SummedRanges;
      // The next `n` bytes of the body, when the journal holds them.
      auto take = [&](std::uint64_t n) -> std::optional<Bytes> {
        if (n > end - at) return std::nullopt;
        Bytes out(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += static_cast<std::size_t>(n);
        return out;
      };
      auto count = v.u32le(at);
      if (!count || at + 4 > end) return std::nullopt;
      at += 4;
      for (std::uint32_t i = 0; i < *count; ++i) {
        if (end - at < layout::kRangeHeadSize) return std::nullopt;
        const std::uint64_t offset = *v.u64le(at), before = *v.u64le(at + 8), after = *v.u64le(at + 16);
        at += layout::kRangeHeadSize;
        JournalRange r;
        r.offset = offset;
        // Ranges: the old bytes, then the new ones. Summed ranges: the new
        // bytes, then a checksum of each block of the old ones.
        if (!summed) {
          auto old = take(before);
          if (!old) return std::nullopt;
          r.before = std::move(*old);
        } else if (before > UINT64_MAX - offset) {
          return std::nullopt;
        }
        auto fresh = take(after);
        if (!fresh) return std::nullopt;
        r.after = std::move(*fresh);
        if (summed) {
          const std::uint64_t sums = sumBlockCount(offset, before);
          if (sums > (end - at) / 4) return std::nullopt;
          r.beforeLength = before;
          r.beforeSums.resize(static_cast<std::size_t>(sums));
          for (std::uint32_t& sum : r.beforeSums) {
            sum = *v.u32le(at);
            at += 4;
          }
        }
        j.ranges.push_back(std::move(r));
      }
      break;
    }
    case static_cast<std::uint32_t>(JournalKind::Staging):
      j.kind = JournalKind::Staging;
      break;
    case static_cast<std::uint32_t>(JournalKind::Copy): {
      j.kind = JournalKind::Copy;
      auto crc = v.u32le(at);
      if (!crc || at + 4 > end) return std::nullopt;
      j.stagedChecksum = *crc;
      at += 4;
      break;
    }
    default:
      return std::nullopt;
  }
  if (at != end) return std::nullopt;
  return j;
}

Status writeJournalFile(const FilePlace& place, const Journal& journal, Durability durability) {
  return writeJournalBytes(place, encodeJournal(journal), durability);
}

Status writeJournalBytes(const FilePlace& place, ByteSpan bytes, Durability durability) {
  platform::OpenFlags flags;
  flags.access = platform::Access::Write;
  flags.creation = platform::Creation::Truncated;
  flags.noFollow = true;
  auto fd = platform::openAt(place.folder.get(), place.journal, flags);
  if (!fd) return std::unexpected(fd.error());
  UniqueFd file(*fd);
  auto written = platform::writeAll(*fd, bytes, 0);
  // The journal's name must be on the disk with its bytes before the file is
  // touched: where a full sync of the new file takes its name along, that
  // one sync does it; elsewhere the folder is synced too (best effort: some
  // file systems cannot sync a folder).
  if (written) written = syncIf(*fd, platform::kSyncKeepsNewName ? platform::SyncKind::Full : platform::SyncKind::Data,
                                durability);
  if (written) written = file.close();
  if (!written) {
    file.reset();
    (void)platform::unlinkAt(place.folder.get(), place.journal);
    return written;
  }
  if (!platform::kSyncKeepsNewName) (void)syncIf(place.folder.get(), platform::SyncKind::Full, durability);
  return {};
}

Status applyJournal(FileHandle fd, const Journal& journal, Durability durability) {
  return applyEdits(fd, editsOf(journal), journal.oldSize, journal.newSize, durability);
}

Status undoJournal(FileHandle fd, const Journal& journal, Durability durability) {
  return undoEdits(fd, editsOf(journal), journal.oldSize, journal.newSize, durability);
}

Status applyEdits(FileHandle fd, std::span<const RangeEdit> edits, std::uint64_t oldSize, std::uint64_t newSize,
                  Durability durability) {
  for (const RangeEdit& e : edits)
    for (std::uint64_t at = e.offset; at < e.offset + e.after.size();) {
      const std::uint64_t end = std::min<std::uint64_t>(e.offset + e.after.size(), (at / kWritePiece + 1) * kWritePiece);
      const ByteSpan piece = e.after.subspan(static_cast<std::size_t>(at - e.offset), static_cast<std::size_t>(end - at));
      if (auto s = platform::writeAll(fd, piece, at); !s) return s;
      at = end;
    }
  // A commit that keeps the size writes only inside the file, whose size a
  // replay has checked to be that one size; one that grows it extends it
  // with its last bytes.
  if (!reachesSize(edits, oldSize, newSize, true))
    if (auto s = platform::truncate(fd, newSize); !s) return s;
  return syncIf(fd, platform::SyncKind::Data, durability);
}

Status undoEdits(FileHandle fd, std::span<const RangeEdit> edits, std::uint64_t oldSize, std::uint64_t newSize,
                 Durability durability) {
  for (const RangeEdit& e : edits)
    if (auto s = platform::writeAll(fd, e.before, e.offset); !s) return s;
  if (!reachesSize(edits, newSize, oldSize, false))
    if (auto s = platform::truncate(fd, oldSize); !s) return s;
  return syncIf(fd, platform::SyncKind::Data, durability);
}

Status copyStaged(const FilePlace& place, FileHandle fd, const Journal& journal, Durability durability) {
  platform::OpenFlags flags;
  flags.noFollow = true;
  auto staged = platform::openAt(place.folder.get(), place.temp, flags);
  if (!staged) return std::unexpected(staged.error());
  UniqueFd stagedFd(*staged);
  if (auto s = platform::copyRange(stagedFd.get(), 0, fd, 0, journal.newSize); !s) return s;
  if (auto s = platform::truncate(fd, journal.newSize); !s) return s;
  return syncIf(fd, platform::SyncKind::Data, durability);
}

Result<bool> recoverJournal(const FilePlace& place, FileHandle fd) {
  platform::OpenFlags flags;
  flags.noFollow = true;
  auto opened = platform::openAt(place.folder.get(), place.journal, flags);
  if (!opened) {
    if (platform::isNotFound(opened.error().systemError)) return false;
    return std::unexpected(opened.error());  // kept: it may hold the only way to finish the file
  }
  UniqueFd journalFd(*opened);
  auto st = platform::stat(journalFd.get());
  if (!st) return std::unexpected(st.error());
  std::optional<Journal> journal;
  if (st->kind == platform::FileKind::Regular && st->size <= layout::kMaxJournal) {
    Bytes bytes(static_cast<std::size_t>(st->size));
    if (auto read = platform::readAll(journalFd.get(), bytes, 0); !read) {
      // A short read is a journal cut short: malformed. An error of the
      // system keeps the journal and fails the call.
      if (read.error().kind == ErrorKind::Io) return std::unexpected(read.error());
    } else {
      journal = decodeJournal(bytes);
    }
  }
  journalFd.reset();
  if (journal) {
    auto info = platform::stat(fd);
    if (!info) return std::unexpected(info.error());
    if (madeFor(*journal, *info)) {
      switch (journal->kind) {
        case JournalKind::Ranges:
        case JournalKind::SummedRanges: {
          auto matches = fileMatches(fd, *journal);
          if (!matches) return std::unexpected(matches.error());
          if (*matches)
            if (auto s = applyJournal(fd, *journal); !s) return std::unexpected(s.error());
          break;
        }
        case JournalKind::Staging:
          break;  // the original was not yet touched
        case JournalKind::Copy:
          if (auto s = finishCopy(place, fd, *journal); !s) return std::unexpected(s.error());
          break;
      }
    }
  }
  if (auto s = removeCommitFiles(place); !s) return std::unexpected(s.error());
  return true;
}

}  // namespace tw
