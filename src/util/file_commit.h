#pragma once
// Putting a planned file at a path so that a crash, a kill or a full disk at
// any moment leaves the file whole: either the old bytes or the new ones.

#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/error.h"
#include "src/util/commit_journal.h"
#include "src/util/commit_tail.h"
#include "src/util/file_place.h"

namespace tw {

/// Makes the file at `place` hold the planned file. `writeFd` is a
/// descriptor of that file open for writing; `source` is the plan's source,
/// the same file as it was read. The caller holds the file's lock (see
/// file_lock.h). A plan that changes nothing leaves the file untouched.
///
/// Three commits, each of which a kill at any moment leaves old, or new once
/// the next call on the path has finished it (see commit_journal.h):
///  - In place: when no kept byte moves and most of the file is kept, or the
///    file must keep its inode and nothing moves, only the replaced ranges
///    are written into the file, behind a ranges journal, and the file is cut
///    or extended at its end.
///  - Streamed: otherwise the planned file goes to a new file in the same
///    folder, the kept ranges copied by the kernel where it can, never held
///    in memory; it takes the original's owner, group, permission bits and
///    extended attributes (the POSIX ACL among them), is synced and renamed
///    over the original, and the folder is synced after.
///  - Staged copy: when a rename would change what callers rely on (the file
///    has more than one hard link, or its owner, group or attributes cannot
///    be kept) or cannot be done (the folder refuses a new file or the
///    rename), the planned file is streamed to a staged file, synced, and
///    copied over the original in place behind a copy journal.
/// The journal and the staged file go beside the file; when its folder takes
/// no new file, into the user's state folder (file_place.h); when neither
/// takes one, the commit fails before the file is touched. Something that is
/// no plain file (a device) is written in place without a journal.
///
/// A durable commit in place (and the last step of a staged copy) settles as
/// soon as the file holds its new bytes behind a synced journal: the file's
/// sync and the removal of the commit's files are the tail it gives back
/// (commit_tail.h), which runs when dropped and borrows `writeFd` and
/// `place`'s folder, so it must be dropped or finished before them (or keep
/// what owns them). Every other commit gives back an empty tail: a rewrite
/// syncs the new file and its folder before it returns, since no journal
/// rolls a rename forward.
///
/// Fails with the system's text ("... (os error N)", kind Io, the call in
/// `syscall`) or "failed to write whole buffer"; no temporary file is left
/// behind on failure, and a failure before the first byte of the file is
/// written leaves it as it was.
Result<CommitTail> commitFile(const FilePlace& place, UniqueFd::Handle writeFd, const FileSource& source,
                              const EditPlan& plan, Durability durability = Durability::Durable);
/// The same with `writeFd`'s stat already taken, under the lock.
Result<CommitTail> commitFile(const FilePlace& place, UniqueFd::Handle writeFd, const platform::FileInfo& file,
                              const FileSource& source, const EditPlan& plan,
                              Durability durability = Durability::Durable);
/// The same for the file a path names, symbolic links followed; the tail
/// keeps the folder it opened.
Result<CommitTail> commitFile(const std::string& path, UniqueFd::Handle writeFd, const FileSource& source,
                              const EditPlan& plan, Durability durability = Durability::Durable);

}  // namespace tw
