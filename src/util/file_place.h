#pragma once
// Where a file lives, for committing it: its folder (open, so that names
// beside the file work however long the path is) and its own name, with the
// names of the commit's files beside it.

#include <string>

#include "metadata/core/error.h"
#include "metadata/core/unique_fd.h"

namespace tw {

struct FilePlace {
  UniqueFd folder;     // opened O_RDONLY | O_DIRECTORY
  std::string name;    // the file's own name in the folder
  std::string journal; // the redo journal of an in-place commit
  std::string temp;    // the new file of a rewrite, before its rename
};

/// The names of the commit's files beside a file named `name`: hidden, and
/// within NAME_MAX however long the name is (a long name is cut and a hash of
/// the whole name keeps cut names apart).
void nameCommitFiles(FilePlace& place);

/// The place of the file a path names after every symbolic link is followed,
/// so that a rename replaces the link's target, never the link. Fails with
/// the system's text.
Result<FilePlace> resolvedPlace(const std::string& path);

/// The place of the path as written, without resolving anything: where the
/// commit files of a path that is no symbolic link are.
Result<FilePlace> literalPlace(const std::string& path);

}  // namespace tw
