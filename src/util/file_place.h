#pragma once
// Where a file lives, for committing it: its folder (open, so that names
// beside the file work however long the path is) and its own name, with the
// names of the commit's files beside it. When the file's folder takes no new
// file, the commit's files go to the user's state folder instead, named by
// the file's device and inode.

#include <string>
#include <vector>

#include "metadata/core/error.h"
#include "metadata/core/unique_fd.h"
#include "src/platform/file_system.h"

namespace tw {

/// A folder that holds the commit files of one file.
struct FilePlace {
  UniqueFd folder;      // the open folder
  std::string name;     // the file's own name in the folder (empty in the state folder)
  std::string journal;  // the commit journal
  std::string temp;     // the new file of a rewrite, or the staged file of a copy
};

/// The names of the commit's files beside a file named `name`: hidden, and
/// within NAME_MAX however long the name is (a long name is cut and a hash of
/// the whole name keeps cut names apart).
void nameCommitFiles(FilePlace& place);

/// Where the commit files of the file a path names live beside it, without
/// opening anything: the path's own folder, or, when the path's last
/// component is a symbolic link (`throughLink`, which the open of the file
/// tells), the folder of the file it leads to (a symbolic link to a folder
/// earlier in the path leads into that same folder, so the path's folder
/// serves). Writes and reads alike find the commit files through this. Only a
/// path through a link costs a system call (the link's target resolved).
/// `folder` is "" for the current folder.
struct CommitNames {
  std::string folder;
  std::string name;
  std::string journal;
  std::string temp;
};
Result<CommitNames> commitNames(const std::string& path, bool throughLink);

/// The place beside the file a path names (see commitNames), its folder
/// opened. Fails with the system's text.
Result<FilePlace> resolvedPlace(const std::string& path, bool throughLink);
/// The same, asking the system whether the path's last component is a link.
Result<FilePlace> resolvedPlace(const std::string& path);

/// The names of the commit files of the file `file` in a state folder.
void nameStateFiles(FilePlace& place, const platform::FileInfo& file);

/// The commit files of `file` in the first state folder (see
/// platform::stateFolderCandidates) that can be made and opened; fails with
/// the last one's error, the folder's path before it.
Result<FilePlace> statePlace(const platform::FileInfo& file);

/// The state-folder places that hold a journal for `file`: one stat per
/// candidate folder when there is none.
std::vector<FilePlace> statePlacesHolding(const platform::FileInfo& file);

}  // namespace tw
