#pragma once
// Putting new bytes at a path so that a crash, a kill or a full disk at any
// moment leaves the file whole: either the old bytes or the new ones.

#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/error.h"

namespace tw {

/// Replaces the content of the file at `path` with the planned file. `openFd`
/// is a descriptor of that file already open for writing; `source` is the
/// plan's source, the same file as it was read. A plan that changes nothing
/// leaves the file untouched.
///
/// The bytes go to a new file in the same folder (symbolic links resolved
/// first, so a link stays a link and its target changes), which takes the
/// original's permission bits and, where permitted, its owner and group, is
/// synced and then renamed over the original; the folder is synced after.
/// Only when a rename would change what callers rely on (the file has more
/// than one hard link, or is no plain file) or cannot be done (the folder
/// refuses a new file or the rename, for lack of permission or a read-only
/// file system, or the file is a mount point of its own) are the bytes
/// written in place through `openFd` and the file cut to their length, after
/// room for them is checked: only the new bytes when no kept byte moves, else
/// the whole file computed in memory first. The kept ranges of a rewrite are
/// copied from the source by the kernel where it can, never held in memory.
///
/// Fails with the system's text ("... (os error N)") or "failed to write
/// whole buffer"; no temporary file is left behind on failure.
Status commitFile(const std::string& path, int openFd, const FileSource& source, const EditPlan& plan);

}  // namespace tw
