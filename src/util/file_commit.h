#pragma once
// Putting new bytes at a path so that a crash, a kill or a full disk at any
// moment leaves the file whole: either the old bytes or the new ones.

#include <string>

#include "metadata/core/bytes.h"
#include "metadata/core/error.h"

namespace tw {

/// Replaces the content of the file at `path` with `bytes`. `openFd` is a
/// descriptor of that file already open for writing.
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
/// all of them are known and room for them is checked.
///
/// Fails with the system's text ("... (os error N)") or "failed to write
/// whole buffer"; no temporary file is left behind on failure.
Status commitFile(const std::string& path, int openFd, ByteSpan bytes);

}  // namespace tw
