#pragma once
// The redo journal of an in-place commit. Before the first byte of a file is
// written in place, the journal beside it records the file's identity and,
// for every range the commit writes, the bytes there before and after; it is
// synced, then the ranges are written, the file synced and the journal
// removed. A commit killed at any moment leaves either no journal (the file
// is old or new) or a journal that the next call on the path replays, so the
// file comes out new. A journal is replayed only onto the file it was made
// for, and only while every byte in its ranges is still either the old or
// the new one; anything else means the file changed since, and the journal
// is dropped without touching it.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "metadata/core/bytes.h"
#include "metadata/core/error.h"

namespace tw {

struct JournalRange {
  std::uint64_t offset = 0;
  Bytes before;  // the old bytes there (shorter when the range passes the old end)
  Bytes after;   // the new bytes
};

struct Journal {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t oldSize = 0;
  std::uint64_t newSize = 0;
  std::vector<JournalRange> ranges;
};

/// The journal's bytes, closed by a checksum of everything before it.
Bytes encodeJournal(const Journal& journal);
/// Parses a journal; nullopt for bytes that are not a whole journal.
std::optional<Journal> decodeJournal(ByteSpan bytes);

/// Creates the journal file `name` in `folder` with the journal's bytes and
/// syncs it and the folder. Fails with the errno of the creation (the folder
/// refuses new files: go on without a journal) or with the system's text.
std::expected<void, int> writeJournalFile(int folder, const std::string& name, const Journal& journal);

/// Writes the journal's new bytes into the file, sets its size and syncs it.
Status applyJournal(int fd, const Journal& journal);
/// Puts the old bytes back and the old size, after a commit that failed half
/// way, and syncs the file.
Status undoJournal(int fd, const Journal& journal);

/// With the file `fd` (locked) in `folder`: replays the journal `name` when
/// it belongs to this file as it stands, drops it otherwise, and removes it.
/// Does nothing when there is no journal.
Status recoverJournal(int folder, const std::string& name, int fd);

}  // namespace tw
