#pragma once
// The journal of a commit that writes into the file itself. Before the first
// byte of the file is written, the journal records the file's identity and
// what the file is to become; it is synced, then the file is written, synced
// and the journal removed. A commit killed at any moment leaves either no
// journal (the file is old or new) or a journal that the next call on the
// path finishes, so the file comes out new, or drops, when the file was not
// yet touched. Two kinds:
//  - Ranges (a redo journal): for every range the commit writes, the new
//    bytes, and the old ones by a CRC-32 of each 512-byte block of the file
//    they lie in (`SummedRanges`; `Ranges`, written before, holds a copy of
//    the old bytes instead and is still replayed). Replayed only while every
//    block in its ranges is still either the old or the new one; anything
//    else means the file changed since, and the journal is dropped without
//    touching the file. A block is the unit because nothing tears a write
//    inside one: a killed process stops a write at a page boundary (the new
//    bytes are written in pieces that end on them), a power cut at a sector
//    boundary, and no disk has sectors smaller than 512 bytes.
//  - A staged copy: the whole new file was written to a staged file beside
//    the journal and is copied over the original in place (a file whose
//    inode must stay: a hard link). While the staged file is being made the
//    journal says so (`Staging`), and recovery removes both: the original is
//    untouched. Once the staged file is synced, the journal is rewritten as
//    `Copy` with the staged file's length and checksum, and only then is the
//    original written; recovery finishes the copy from a staged file that is
//    whole, and drops one that is not.
// A journal that cannot be read (an I/O error, a permission refused) is kept
// and the call fails with the system's error; only a malformed journal, or
// one made for another file, is dropped.
//
// The layout, little-endian, closed by a CRC-32 of everything before it:
//   offset  size  field
//        0     4  magic "TWJ2"
//        4     4  kind: 1 ranges, 2 staging, 3 copy, 4 summed ranges
//        8     8  device of the file
//       16     8  inode of the file
//       24     8  the file's size before the commit
//       32     8  the file's size after it (the staged file's length)
//       40        the kind's body:
//                 ranges: u32 count, then per range u64 offset, u64 length
//                         of the old bytes, u64 length of the new bytes, the
//                         old bytes, the new bytes
//                 summed ranges: the same with, instead of the old bytes, a
//                         u32 CRC-32 of each block of the old bytes after
//                         the new bytes: the old bytes cut at every multiple
//                         of 512 of the file's offsets
//                 staging: nothing
//                 copy: u32 CRC-32 of the staged file's bytes
//      end     4  CRC-32 of bytes [0, end)

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "metadata/core/error.h"
#include "src/platform/file_system.h"
#include "src/util/file_place.h"

namespace tw {

/// Whether a commit syncs what it writes. `Relaxed` survives a killed process
/// as `Durable` does but not a power loss: for callers that sync themselves
/// or can redo the write.
enum class Durability : std::uint8_t { Durable, Relaxed };

namespace journal_layout {
inline constexpr std::string_view kMagic = "TWJ2";
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kKindAt = 4;
inline constexpr std::size_t kDeviceAt = 8;
inline constexpr std::size_t kInodeAt = 16;
inline constexpr std::size_t kOldSizeAt = 24;
inline constexpr std::size_t kNewSizeAt = 32;
/// Where the kind's body starts.
inline constexpr std::size_t kBodyAt = 40;
/// A range's head: offset, old length, new length.
inline constexpr std::size_t kRangeHeadSize = 24;
/// The closing checksum.
inline constexpr std::size_t kChecksumSize = 4;
/// A journal holds tag bytes only; anything larger is no journal of ours.
inline constexpr std::uint64_t kMaxJournal = std::uint64_t{1} << 31;
/// The blocks of the file whose old bytes a summed range checks one by one.
inline constexpr std::uint64_t kSumBlock = 512;
}  // namespace journal_layout

enum class JournalKind : std::uint32_t { Ranges = 1, Staging = 2, Copy = 3, SummedRanges = 4 };

struct JournalRange {
  std::uint64_t offset = 0;
  /// The old bytes there (shorter when the range passes the old end): in a
  /// `Ranges` journal, and in memory for undoing a commit that failed.
  Bytes before;
  Bytes after;  // the new bytes
  /// `SummedRanges`: how many old bytes there were, and a CRC-32 of each of
  /// their blocks (see journal_layout::kSumBlock).
  std::uint64_t beforeLength = 0;
  std::vector<std::uint32_t> beforeSums;
};

struct Journal {
  JournalKind kind = JournalKind::Ranges;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t oldSize = 0;
  std::uint64_t newSize = 0;
  std::vector<JournalRange> ranges;  // Ranges
  std::uint32_t stagedChecksum = 0;  // Copy: CRC-32 of the staged file
};

/// A range a commit in place writes, as views of bytes that someone else
/// holds: the new bytes, and the old ones there (shorter when the range
/// passes the old end), which the journal holds by their checksums and which
/// put the file back should the commit fail half way.
struct RangeEdit {
  std::uint64_t offset = 0;
  ByteSpan before;
  ByteSpan after;
};

/// The journal's bytes, closed by a checksum of everything before it.
Bytes encodeJournal(const Journal& journal);
/// The bytes of the `SummedRanges` journal of `edits` for the file and the
/// sizes `head` names (its kind and ranges are not used): what
/// encodeJournal(summedJournal(...)) gives for the same ranges, each edit's
/// new bytes copied once and its old ones only read.
Bytes encodeSummedEdits(const Journal& head, std::span<const RangeEdit> edits);
/// Parses a journal's bytes (a pure function: untrusted bytes in, nothing
/// touched); nullopt for bytes that are not a whole journal.
std::optional<Journal> decodeJournal(ByteSpan bytes);

/// CRC-32 of `bytes`, continuing `crc` (0 to start).
std::uint32_t journalChecksum(ByteSpan bytes, std::uint32_t crc = 0);

/// The `SummedRanges` journal of a `Ranges` one: each range's old bytes
/// checksummed block by block, and kept in memory for an undo.
Journal summedJournal(Journal journal);
/// The number of blocks of `length` old bytes at `offset`.
std::uint64_t sumBlockCount(std::uint64_t offset, std::uint64_t length);

/// Writes the journal `place.journal` in `place.folder` (created or emptied)
/// and syncs it and the folder. A failed write removes it. The error of a
/// refused creation keeps its code (see platform::isPermissionRefusal).
Status writeJournalFile(const FilePlace& place, const Journal& journal, Durability durability = Durability::Durable);
/// The same with the journal's bytes already encoded.
Status writeJournalBytes(const FilePlace& place, ByteSpan bytes, Durability durability = Durability::Durable);

/// Writes the journal's new bytes into the file, sets its size and syncs it.
Status applyJournal(platform::FileHandle fd, const Journal& journal, Durability durability = Durability::Durable);
/// Puts the old bytes back and the old size, after a commit that failed half
/// way, and syncs the file.
Status undoJournal(platform::FileHandle fd, const Journal& journal, Durability durability = Durability::Durable);
/// applyJournal and undoJournal for edits of a file from `oldSize` to
/// `newSize`.
Status applyEdits(platform::FileHandle fd, std::span<const RangeEdit> edits, std::uint64_t oldSize,
                  std::uint64_t newSize, Durability durability = Durability::Durable);
Status undoEdits(platform::FileHandle fd, std::span<const RangeEdit> edits, std::uint64_t oldSize,
                 std::uint64_t newSize, Durability durability = Durability::Durable);
/// Copies the staged file `place.temp` over the file from its start, sets
/// the size and syncs it.
Status copyStaged(const FilePlace& place, platform::FileHandle fd, const Journal& journal,
                  Durability durability = Durability::Durable);

/// With the file `fd` (locked): finishes the journal `place.journal` when it
/// belongs to this file as it stands, drops it otherwise, and removes it and
/// a staged file beside it. Does nothing when there is no journal; true when
/// there was one.
Result<bool> recoverJournal(const FilePlace& place, platform::FileHandle fd);

}  // namespace tw
