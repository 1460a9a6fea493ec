#pragma once
// Putting a planned file at a path so that a crash, a kill or a full disk at
// any moment leaves the file whole: either the old bytes or the new ones.

#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/error.h"
#include "src/util/file_place.h"

namespace tw {

/// Makes the file at `place` hold the planned file. `writeFd` is a
/// descriptor of that file open for writing; `source` is the plan's source,
/// the same file as it was read. The caller holds the file's lock (see
/// file_lock.h). A plan that changes nothing leaves the file untouched.
///
/// When no kept byte moves and most of the file is kept, only the replaced
/// ranges are written, in place,
/// behind a redo journal beside the file (see commit_journal.h), and the file
/// is cut or extended at its end. Otherwise the planned file goes to a new
/// file in the same folder, the kept ranges copied by the kernel where it
/// can, never held in memory; it takes the original's owner, group,
/// permission bits and extended attributes (the POSIX ACL among them), is
/// synced and renamed over the original, and the folder is synced after.
/// Only when a rename would change what callers rely on (the file has more
/// than one hard link, or is no plain file, or its owner, group or
/// attributes cannot be kept) or cannot be done (the folder refuses a new
/// file or the rename) is the whole file computed in memory and written in
/// place, after room for it is checked.
///
/// Fails with the system's text ("... (os error N)") or "failed to write
/// whole buffer"; no temporary file is left behind on failure, and a failure
/// before the first byte is written leaves the file as it was.
Status commitFile(const FilePlace& place, int writeFd, const FileSource& source, const EditPlan& plan);
/// The same for the file a path names, symbolic links followed.
Status commitFile(const std::string& path, int writeFd, const FileSource& source, const EditPlan& plan);

}  // namespace tw
