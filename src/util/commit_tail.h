#pragma once
// What a durable commit in place leaves to do once the file holds its new
// bytes: the file's sync, then the removal of the commit's files. By then the
// synced journal already holds every new byte, so a power cut gives the new
// file (the next call replays the journal), and the call may settle first;
// the tail runs right after (the binding hands it to a thread of its own),
// still holding the file's lock and descriptors, so every other call on the
// file waits for it as it waits for a write.

#include <optional>
#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "metadata/core/unique_fd.h"
#include "src/platform/file_system.h"
#include "src/util/file_place.h"

namespace tw {

/// The tail of one commit, or nothing left to do. Move-only; dropped
/// unfinished, it runs.
class CommitTail {
 public:
  CommitTail() = default;
  /// The file `file` is to be synced, then `staged` (when not empty) and
  /// `journal` removed from `folder`, each only once what comes before it
  /// succeeded. The handles are borrowed: keep() what owns them.
  CommitTail(platform::FileHandle file, platform::FileHandle folder, std::string staged, std::string journal);
  CommitTail(CommitTail&& other) noexcept;
  CommitTail& operator=(CommitTail&& other) noexcept;
  CommitTail(const CommitTail&) = delete;
  CommitTail& operator=(const CommitTail&) = delete;
  ~CommitTail();

  /// Whether something is left to do.
  bool pending() const { return pending_; }

  /// Keeps what the tail's handles belong to open until it has run and the
  /// tail is dropped: the locked file, a second descriptor written through,
  /// the folder of the commit's files. Released in the reverse order.
  void keep(FileSource file);
  void keep(UniqueFd fd);
  void keep(FilePlace place);

  /// Syncs the file and, only when that succeeded, removes the commit's
  /// files. A failed sync keeps the journal: the next call on the file
  /// replays it, which writes the new bytes again and syncs them. Runs once;
  /// later calls do nothing.
  Status finish();

 private:
  platform::FileHandle file_ = platform::kNoFile;
  platform::FileHandle folder_ = platform::kNoFile;
  std::string staged_;
  std::string journal_;
  bool pending_ = false;
  // Owned; declared last, so dropped after the work above has run.
  std::optional<FilePlace> place_;
  std::optional<FilePlace> otherPlace_;
  std::optional<FileSource> source_;
  UniqueFd writer_;
};

}  // namespace tw
