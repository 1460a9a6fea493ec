#include "src/util/file_commit.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "metadata/core/scratch_buffer.h"
#include "metadata/core/unique_fd.h"
#include "src/util/commit_journal.h"

namespace tw {

namespace {

using platform::FileHandle;
using platform::FileInfo;

/// The most extended-attribute bytes copied to a rewritten file; a file
/// carrying more keeps them by a staged copy.
constexpr std::size_t kMaxXattrBytes = std::size_t{1} << 20;
/// The piece of a staged file read at a time for its checksum.
constexpr std::size_t kChecksumPiece = std::size_t{1} << 20;

Status syncIf(FileHandle fd, platform::SyncKind kind, Durability durability) {
  if (durability == Durability::Relaxed) return {};
  return platform::sync(fd, kind);
}

/// Fails, before a byte is written, when the new bytes cannot all go in:
/// beyond the process's file-size limit, or more than the disk has room for
/// (the room is reserved, past the current end, so the writes find it).
/// File systems that cannot reserve room are written without the check.
Status checkRoomFor(FileHandle fd, std::uint64_t currentSize, std::uint64_t size) {
  auto limit = platform::sizeLimit();
  if (!limit) return std::unexpected(limit.error());
  if (size > *limit)
    return std::unexpected(platform::systemFailure(platform::Call::Write, platform::fileTooLargeCode()));
  if (currentSize >= size) return {};
  return platform::reserve(fd, size);
}

/// Writes the whole planned file into `targetFd` from offset 0.
Status writePlan(const EditPlan& plan, FileHandle sourceFd, FileHandle targetFd) {
  std::uint64_t at = 0;
  for (const EditPlan::Piece& piece : plan.pieces()) {
    auto s = piece.fromSource() ? platform::copyRange(sourceFd, piece.sourceOffset, targetFd, at, piece.length)
                                : platform::writeAll(targetFd, piece.newBytes(), at);
    if (!s) return s;
    at += piece.length;
  }
  return {};
}

Journal journalFor(JournalKind kind, const EditPlan& plan, const FileInfo& original) {
  Journal journal;
  journal.kind = kind;
  journal.device = original.device;
  journal.inode = original.inode;
  journal.oldSize = plan.source().size();
  journal.newSize = plan.size();
  return journal;
}

/// The ranges a plan that moves no kept byte writes: its new pieces, each
/// with the old bytes it replaces, as views of the plan's bytes and of the
/// source's (its windows, or `scratch` where it holds them in none).
struct PlannedEdits {
  std::vector<RangeEdit> edits;
  std::vector<ScratchBuffer> scratch;
};

Result<PlannedEdits> editsOf(const EditPlan& plan) {
  PlannedEdits planned;
  const std::size_t count = static_cast<std::size_t>(
      std::ranges::count_if(plan.pieces(), [](const EditPlan::Piece& p) { return !p.fromSource(); }));
  planned.edits.reserve(count);
  planned.scratch.reserve(count);
  const ByteSource& source = plan.source();
  std::uint64_t at = 0;
  for (const EditPlan::Piece& piece : plan.pieces()) {
    if (!piece.fromSource()) {
      RangeEdit edit;
      edit.offset = at;
      edit.after = piece.newBytes();
      if (at < source.size()) {
        auto before = source.view(at, std::min(piece.length, source.size() - at), planned.scratch.emplace_back(ScratchBuffer::borrow()));
        if (!before) return std::unexpected(before.error());
        edit.before = before->span();
      }
      planned.edits.push_back(edit);
    }
    at += piece.length;
  }
  return planned;
}

/// Where a commit's journal went: beside the file, or a state folder.
struct JournalPlace {
  std::optional<FilePlace> state;
  const FilePlace* beside = nullptr;
  const FilePlace& place() const { return state ? *state : *beside; }
};

/// Writes the journal beside the file, or, when its folder takes no new
/// file, in the user's state folder. Fails, having written nothing, when
/// neither takes it.
Result<JournalPlace> placeJournal(const FilePlace& place, const FileInfo& original, ByteSpan journal,
                                  Durability durability) {
  JournalPlace where;
  where.beside = &place;
  auto written = writeJournalBytes(place, journal, durability);
  if (written) return where;
  if (!platform::isPermissionRefusal(written.error().systemError)) return std::unexpected(written.error());
  auto state = statePlace(original);
  if (state) {
    auto inState = writeJournalBytes(*state, journal, durability);
    if (inState) {
      where.state = std::move(*state);
      return where;
    }
    // A state folder that takes the journal but fails to write it (a full
    // disk, an I/O error) fails the commit with its own error.
    if (!platform::isPermissionRefusal(inState.error().systemError)) return std::unexpected(inState.error());
    state = std::unexpected(std::move(inState.error()));
  }
  Error error = written.error();
  error.message = "cannot write a commit journal beside the file (" + written.error().message +
                  ") or in a state folder (" + state.error().message + ")";
  return std::unexpected(std::move(error));
}

/// What is left once the file holds its new bytes: for a durable commit, the
/// tail that syncs the file and then removes `staged` (if any) and the
/// journal; without a sync, their removal now (a journal that stays is
/// replayed as a no-op and removed by the next call).
Result<CommitTail> tailOf(JournalPlace& where, FileHandle fd, const std::string& staged, Durability durability) {
  const FilePlace& area = where.place();
  if (durability == Durability::Relaxed) {
    if (staged.empty() || platform::unlinkAt(area.folder.get(), staged))
      (void)platform::unlinkAt(area.folder.get(), area.journal);
    return CommitTail();
  }
  CommitTail tail(fd, area.folder.get(), staged, area.journal);
  if (where.state) tail.keep(std::move(*where.state));
  return tail;
}

/// Writes the new bytes of a plan that moves no kept byte into the file
/// itself, behind a ranges journal, so that a kill or a power loss at any
/// moment leaves the old file or, once the next call on the path has
/// replayed the journal, the new one. No audio byte is written: only the
/// ranges the plan replaces.
Result<CommitTail> commitInPlace(const FilePlace& place, FileHandle fd, const FileInfo& original,
                                 const EditPlan& plan, Durability durability) {
  auto planned = editsOf(plan);
  if (!planned) return std::unexpected(planned.error());
  const std::span<const RangeEdit> edits = planned->edits;
  const std::uint64_t oldSize = plan.source().size(), newSize = plan.size();
  if (auto s = checkRoomFor(fd, original.size, plan.size()); !s) return std::unexpected(s.error());
  if (original.kind != platform::FileKind::Regular) {
    if (auto s = applyEdits(fd, edits, oldSize, newSize, durability); !s) {
      (void)undoEdits(fd, edits, oldSize, newSize, durability);
      return std::unexpected(s.error());
    }
    return CommitTail();
  }
  auto where = placeJournal(place, original, encodeSummedEdits(journalFor(JournalKind::SummedRanges, plan, original), edits),
                            durability);
  if (!where) return std::unexpected(where.error());
  const FilePlace& area = where->place();
  // The synced journal holds every new byte: from here on a power cut gives
  // the new file, so the file's own sync is left to the tail.
  if (auto applied = applyEdits(fd, edits, oldSize, newSize, Durability::Relaxed); !applied) {
    // Put the old bytes back; should that fail too, the journal stays for
    // the next call to finish the commit.
    if (undoEdits(fd, edits, oldSize, newSize, durability)) (void)platform::unlinkAt(area.folder.get(), area.journal);
    return std::unexpected(applied.error());
  }
  return tailOf(*where, fd, {}, durability);
}

/// The whole planned file written over something that is no plain file (a
/// device), which no journal can protect: the bytes are computed first and
/// room for them checked, so the window in which it is neither old nor new
/// is one write and one truncation long.
Status rewriteWholeInPlace(FileHandle fd, const FileInfo& original, const EditPlan& plan, Durability durability) {
  if (auto s = checkRoomFor(fd, original.size, plan.size()); !s) return s;
  auto bytes = plan.render();
  if (!bytes) return std::unexpected(bytes.error());
  if (auto s = platform::writeAll(fd, *bytes, 0); !s) return s;
  if (auto s = platform::truncate(fd, plan.size()); !s) return s;
  return syncIf(fd, platform::SyncKind::Full, durability);
}

/// The new file of a rewrite or the staged file of a copy; removed when
/// dropped unless kept.
class TempFile {
 public:
  TempFile(FileHandle folder, std::string name, UniqueFd fd)
      : folder_(folder), name_(std::move(name)), fd_(std::move(fd)) {}
  TempFile(TempFile&& o) noexcept
      : folder_(o.folder_), name_(std::move(o.name_)), fd_(std::move(o.fd_)), kept_(std::exchange(o.kept_, true)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() { discard(); }

  FileHandle fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  /// Closes the file, reporting a late write error (NFS reports some only
  /// here).
  Status close() { return fd_.close(); }
  void keep() { kept_ = true; }
  /// Closes the file and keeps it.
  void closeKeeping() {
    fd_.reset();
    kept_ = true;
  }
  /// Removes the file now.
  void discard() {
    fd_.reset();
    if (!kept_) (void)platform::unlinkAt(folder_, name_);
    kept_ = true;
  }

 private:
  FileHandle folder_;
  std::string name_;
  UniqueFd fd_;
  bool kept_ = false;
};

/// Creates the place's new file, exclusively, mode 0600. One left by a
/// killed commit is removed first: the caller holds the file's lock, so no
/// other writer is making it. A refused creation keeps its code.
Result<TempFile> createTemp(const FilePlace& place) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadWrite;
  flags.creation = platform::Creation::Exclusive;
  flags.mode = 0600;
  for (int attempt = 0;; ++attempt) {
    auto fd = platform::openAt(place.folder.get(), place.temp, flags);
    if (fd) return TempFile(place.folder.get(), place.temp, UniqueFd(*fd));
    if (!platform::isAlreadyExists(fd.error().systemError) || attempt > 0) return std::unexpected(fd.error());
    if (auto s = platform::unlinkAt(place.folder.get(), place.temp); !s) return std::unexpected(s.error());
  }
}

/// CRC-32 of the first `size` bytes of a file, read back in pieces.
Result<std::uint32_t> checksumOf(FileHandle fd, std::uint64_t size) {
  Bytes piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChecksumPiece)));
  std::uint32_t crc = 0;
  for (std::uint64_t at = 0; at < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, piece.size()));
    if (auto s = platform::readAll(fd, std::span(piece).first(n), at); !s) return std::unexpected(s.error());
    crc = journalChecksum(std::span(piece).first(n), crc);
    at += n;
  }
  return crc;
}

/// Some byte moves and the file must stay the file it is: the planned file
/// is streamed to a staged file behind a staging journal, synced, its length
/// and checksum recorded in a copy journal, and only then copied over the
/// original in place (see commit_journal.h). Memory stays bounded: the
/// staged file is written as a rewrite's new file is.
Result<CommitTail> commitStaged(const FilePlace& place, FileHandle fd, const FileSource& source,
                                const FileInfo& original, const EditPlan& plan, Durability durability) {
  if (auto s = checkRoomFor(fd, original.size, plan.size()); !s) return std::unexpected(s.error());
  // The staging journal only marks the staged file for removal and is not
  // synced: a power cut that loses it leaves at most the staged file, which
  // the next staged copy replaces; the original is not touched before the
  // copy journal below is on the disk.
  Journal journal = journalFor(JournalKind::Staging, plan, original);
  auto where = placeJournal(place, original, encodeJournal(journal), Durability::Relaxed);
  if (!where) return std::unexpected(where.error());
  const FilePlace& area = where->place();
  // Until the copy starts the original is untouched: a failure removes the
  // staged file, then the journal (a staged file is never left without one).
  auto dropJournal = [&](const Error& failed) -> Result<CommitTail> {
    (void)platform::unlinkAt(area.folder.get(), area.journal);
    return std::unexpected(failed);
  };
  auto temp = createTemp(area);
  if (!temp) return dropJournal(temp.error());
  auto staged = [&]() -> Result<std::uint32_t> {
    if (auto s = checkRoomFor(temp->fd(), 0, plan.size()); !s) return std::unexpected(s.error());
    if (auto s = writePlan(plan, source.fd(), temp->fd()); !s) return std::unexpected(s.error());
    if (auto s = syncIf(temp->fd(), platform::SyncKind::Data, durability); !s) return std::unexpected(s.error());
    return checksumOf(temp->fd(), plan.size());
  }();
  if (!staged) {
    temp->discard();
    return dropJournal(staged.error());
  }
  journal.kind = JournalKind::Copy;
  journal.stagedChecksum = *staged;
  if (auto s = writeJournalFile(area, journal, durability); !s) {
    temp->discard();
    return dropJournal(s.error());
  }

  auto copied = platform::copyRange(temp->fd(), 0, fd, 0, plan.size());
  if (copied) copied = platform::truncate(fd, plan.size());
  temp->keep();
  if (copied) return tailOf(*where, fd, area.temp, durability);
  // The original is part written: finish from the staged file once more,
  // and should that fail too, leave the journal for the next call.
  temp->closeKeeping();
  if (!copyStaged(area, fd, journal, durability)) return std::unexpected(copied.error());
  // The staged file goes first: a copy journal without its staged file
  // means the copy was done. Should the staged file stay, so does the
  // journal: the next call copies it once more (the file is new either way)
  // and removes both.
  if (platform::unlinkAt(area.folder.get(), area.temp)) (void)platform::unlinkAt(area.folder.get(), area.journal);
  return CommitTail();
}

/// Refusals of an ownership, mode or attribute change that leave the file
/// usable: not ours to give away, an id the file system cannot store, or a
/// file system without that kind of attribute.
bool isRefusedAttributeChange(int code) { return platform::isPermissionRefusal(code) || platform::isUnsupported(code); }

/// What keeping the original's attributes on the new file came to.
enum class Kept { All, Refused };

/// Gives the new file the original's owner and group, then its permission
/// bits (after the chown, which may clear set-id bits), then its extended
/// attributes, the POSIX ACL among them (after the chmod, which would change
/// the ACL's mask). Refused when any of them cannot be kept.
Result<Kept> keepAttributes(FileHandle fd, FileHandle originalFd, const FileInfo& original) {
  using platform::Call;
  if (int code = platform::setOwner(fd, original.owner, original.group); code != 0) {
    if (!isRefusedAttributeChange(code)) return std::unexpected(platform::systemFailure(Call::SetOwner, code));
    auto now = platform::stat(fd);
    if (!now) return std::unexpected(now.error());
    if (now->owner != original.owner) return Kept::Refused;
    if (now->group != original.group) {
      code = platform::setOwner(fd, static_cast<std::uint32_t>(-1), original.group);
      if (code != 0) {
        if (!isRefusedAttributeChange(code)) return std::unexpected(platform::systemFailure(Call::SetOwner, code));
        return Kept::Refused;
      }
    }
  }
  if (int code = platform::setPermissions(fd, original.permissions); code != 0 && !isRefusedAttributeChange(code))
    return std::unexpected(platform::systemFailure(Call::SetPermissions, code));

  auto listed = platform::listAttributes(originalFd, {});
  if (!listed) {
    if (platform::isUnsupported(listed.error())) return Kept::All;
    return std::unexpected(platform::systemFailure(Call::ListAttributes, listed.error()));
  }
  if (*listed == 0) return Kept::All;
  if (*listed > kMaxXattrBytes) return Kept::Refused;
  std::string names(*listed, '\0');
  auto got = platform::listAttributes(originalFd, names);
  if (!got) return Kept::Refused;  // the list grew meanwhile: keep it by a staged copy
  names.resize(*got);
  std::size_t total = 0;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    auto size = platform::getAttribute(originalFd, name.c_str(), {});
    if (!size) return Kept::Refused;
    total += *size;
    if (total > kMaxXattrBytes) return Kept::Refused;
    Bytes value(*size);
    auto read = platform::getAttribute(originalFd, name.c_str(), value);
    if (!read) return Kept::Refused;
    if (int code = platform::setAttribute(fd, name.c_str(), std::span(value).first(*read)); code != 0) {
      if (!isRefusedAttributeChange(code)) return std::unexpected(platform::systemFailure(Call::SetAttribute, code));
      return Kept::Refused;
    }
  }
  return Kept::All;
}

/// The journal of a rewrite: a staging journal under the journal's name, so
/// that the one look-up every call makes beside the file also finds the new
/// file a killed rewrite left (recovery removes both). It is not synced: a
/// power cut that loses it leaves at most the new file behind, which the next
/// rewrite replaces, and never touches the original. Removed when dropped
/// unless released.
class RewriteMarker {
 public:
  explicit RewriteMarker(const FilePlace& place) : place_(place) {}
  RewriteMarker(const RewriteMarker&) = delete;
  RewriteMarker& operator=(const RewriteMarker&) = delete;
  ~RewriteMarker() { remove(); }

  Status write(const Journal& journal) {
    auto written = writeJournalFile(place_, journal, Durability::Relaxed);
    armed_ = static_cast<bool>(written);
    return written;
  }
  void remove() {
    if (armed_) (void)platform::unlinkAt(place_.folder.get(), place_.journal);
    armed_ = false;
  }

 private:
  const FilePlace& place_;
  bool armed_ = false;
};

/// Some byte moves: the planned file goes to a new file beside the original,
/// which takes its owner, mode and attributes, is synced and renamed over it.
/// Where that cannot be done as it must, the file gets a staged copy.
Result<CommitTail> commitRewrite(const FilePlace& place, FileHandle writeFd, const FileSource& source,
                                 const FileInfo& original, const EditPlan& plan, Durability durability) {
  RewriteMarker marker(place);
  if (auto s = marker.write(journalFor(JournalKind::Staging, plan, original)); !s) {
    if (platform::isPermissionRefusal(s.error().systemError))
      return commitStaged(place, writeFd, source, original, plan, durability);
    return std::unexpected(s.error());
  }
  // Declared after the marker: dropped first, so that a new file is never
  // left without its marker.
  auto temp = createTemp(place);
  if (!temp) {
    marker.remove();
    if (platform::isPermissionRefusal(temp.error().systemError))
      return commitStaged(place, writeFd, source, original, plan, durability);
    return std::unexpected(temp.error());
  }
  // The staged copy writes its own journal under the same name: the new
  // file and the marker go first.
  auto stageInstead = [&]() {
    temp->discard();
    marker.remove();
    return commitStaged(place, writeFd, source, original, plan, durability);
  };
  if (auto s = checkRoomFor(temp->fd(), 0, plan.size()); !s) return std::unexpected(s.error());
  if (auto s = writePlan(plan, source.fd(), temp->fd()); !s) return std::unexpected(s.error());
  auto kept = keepAttributes(temp->fd(), writeFd, original);
  if (!kept) return std::unexpected(kept.error());
  if (*kept == Kept::Refused) return stageInstead();
  if (auto s = syncIf(temp->fd(), platform::SyncKind::Full, durability); !s) return std::unexpected(s.error());
  if (auto s = temp->close(); !s) return std::unexpected(s.error());
  if (auto renamed = platform::renameAt(place.folder.get(), temp->name(), place.name); !renamed) {
    // A sticky folder refuses to replace another user's file even when the
    // file itself is writable, and a file bind-mounted on its own (as
    // containers do) cannot be renamed over: copy it in place.
    const int code = renamed.error().systemError;
    if (platform::isPermissionRefusal(code) || platform::isUnrenamable(code)) return stageInstead();
    return std::unexpected(renamed.error());
  }
  temp->keep();
  // Makes the rename durable, before the call settles: no journal rolls a
  // rename forward, so this sync cannot be left to a tail. Best effort: the
  // new bytes are already in place, and some file systems cannot sync a
  // folder.
  (void)syncIf(place.folder.get(), platform::SyncKind::Full, durability);
  return CommitTail();
}

}  // namespace

Result<CommitTail> commitFile(const FilePlace& place, FileHandle writeFd, const FileSource& source,
                              const EditPlan& plan, Durability durability) {
  if (!plan.changed()) return CommitTail();
  auto original = platform::stat(writeFd);
  if (!original) return std::unexpected(original.error());
  return commitFile(place, writeFd, *original, source, plan, durability);
}

Result<CommitTail> commitFile(const FilePlace& place, FileHandle writeFd, const FileInfo& file, const FileSource& source,
                              const EditPlan& plan, Durability durability) {
  if (!plan.changed()) return CommitTail();
  const FileInfo* original = &file;
  const bool plain = original->kind == platform::FileKind::Regular;
  // Nothing moves and most of the file is kept: only the replaced ranges are
  // written, in place. A rename would also cut this name off from the other
  // links of the file, or put a plain file where a device or a pipe was.
  const bool keepsMost = plan.newByteCount() <= plan.size() - plan.newByteCount();
  const bool mustStay = original->links > 1 || !plain;
  if (!plan.sourceMoved() && (keepsMost || mustStay)) return commitInPlace(place, writeFd, *original, plan, durability);
  if (!plain) {
    if (auto s = rewriteWholeInPlace(writeFd, *original, plan, durability); !s) return std::unexpected(s.error());
    return CommitTail();
  }
  if (mustStay) return commitStaged(place, writeFd, source, *original, plan, durability);
  return commitRewrite(place, writeFd, source, *original, plan, durability);
}

Result<CommitTail> commitFile(const std::string& path, FileHandle writeFd, const FileSource& source,
                              const EditPlan& plan, Durability durability) {
  auto place = resolvedPlace(path);
  if (!place) return std::unexpected(place.error());
  auto tail = commitFile(*place, writeFd, source, plan, durability);
  if (tail) tail->keep(std::move(*place));
  return tail;
}

}  // namespace tw
