/*
 * Settles a commit whose new bytes are already in the file: a data sync, then the staged copy's
 * removal, then the journal's. `pending_` decides who does this: the four-argument constructor
 * sets it, a move hands it on, and finish() clears it, so one object at most does the work.
 */
#include "src/util/commit_tail.h"

#include <utility>

namespace tw {

CommitTail::CommitTail(platform::FileHandle file, platform::FileHandle folder, std::string staged, std::string journal)
    : file_(file), folder_(folder), staged_(std::move(staged)), journal_(std::move(journal)), pending_(true) {}

CommitTail::CommitTail(CommitTail&& other) noexcept
    : file_(other.file_),
      folder_(other.folder_),
      staged_(std::move(other.staged_)),
      journal_(std::move(other.journal_)),
      pending_(std::exchange(other.pending_, false)),
      place_(std::move(other.place_)),
      otherPlace_(std::move(other.otherPlace_)),
      source_(std::move(other.source_)),
      writer_(std::move(other.writer_)) {}

// The old commit is finished first, while its own handles and names are still in place; its status
// is dropped. Without the self-check, a self-move would run the tail early.
CommitTail& CommitTail::operator=(CommitTail&& other) noexcept {
  if (this == &other) return *this;
  (void)finish();
  file_ = other.file_;
  folder_ = other.folder_;
  staged_ = std::move(other.staged_);
  journal_ = std::move(other.journal_);
  pending_ = std::exchange(other.pending_, false);
  // The old owners go in the order the destructor uses, descriptor first and folders last.
  writer_ = std::move(other.writer_);
  source_ = std::move(other.source_);
  otherPlace_ = std::move(other.otherPlace_);
  place_ = std::move(other.place_);
  return *this;
}

// The body runs before any member is destroyed, so the kept descriptors are still open. A failure
// is lost here; a caller who needs it calls finish() first.
CommitTail::~CommitTail() { (void)finish(); }

void CommitTail::keep(FileSource file) { source_.emplace(std::move(file)); }

void CommitTail::keep(UniqueFd fd) { writer_ = std::move(fd); }

void CommitTail::keep(FilePlace place) {
  if (place_)
    otherPlace_.emplace(std::move(place));
  else
    place_.emplace(std::move(place));
}

Status CommitTail::finish() {
  // Cleared before the work, so a failed run is not tried again, not even by the destructor.
  if (!std::exchange(pending_, false)) return {};
  if (auto s = platform::sync(file_, platform::SyncKind::Data); !s) return s;
  // The staged file goes first: a copy journal without its staged file means
  // the copy was done, and a staged file that stays keeps its journal.
  if (!staged_.empty())
    if (auto s = platform::unlinkAt(folder_, staged_); !s) return s;
  return platform::unlinkAt(folder_, journal_);
}

}  // namespace tw
