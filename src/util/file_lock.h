#pragma once
// Writers of one file take turns: each holds an exclusive advisory lock on
// the file from reading its tags to the end of its commit, in this process
// and across processes, so two writes compose instead of the last one
// winning. The lock is taken on the file the path names at that moment; a
// rename by another writer meanwhile makes a new file there, which is then
// opened and locked instead. Readers hold a shared lock, so they never see a
// commit in place half done.

#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/unique_fd.h"
#include "src/util/file_place.h"

namespace tw {

/// A file opened by its path, with what the open learnt of it.
struct OpenedFile {
  UniqueFd fd;
  /// The open file's stat (its kind, identity and size at the open).
  platform::FileInfo info;
  /// The path's last component is a symbolic link: the commit files live
  /// beside its target (see commitNames).
  bool throughLink = false;
};

/// Opens the file at `path` without blocking on a FIFO that has no writer:
/// one open, one stat, and for something that is no plain file the switch
/// back to blocking reads. The open refuses a symbolic link first, which
/// tells whether the path goes through one at no cost for a plain file; a
/// refused link is opened again, followed.
Result<OpenedFile> openNamed(const std::string& path, FileSource::Mode mode);

/// Opens the file at `path`, locks it and checks that the path still names
/// it (by a stat of the path, which gives `info` as it stands under the
/// lock). Something that is no plain file is opened but not locked. Fails
/// only as the open fails.
Result<OpenedFile> openLocked(const std::string& path, FileSource::Mode mode);

/// Opens the file at `path` for a read, holding the shared lock (the stat in
/// `info` is taken under it), after what a
/// killed commit left beside it or in the user's state folder is finished or
/// dropped: one look-up beside the file and one per state folder when nothing
/// was left (the common case). Where the file may not be written, what was
/// left stays and the file is read as it is. Fails as the open fails or as
/// recoverBeside fails.
Result<OpenedFile> openSharedForRead(const std::string& path);

/// With the file `fd` locked: finishes or drops the journal a killed commit
/// left beside it or in the user's state folder, with whatever staged or new
/// file the journal stands for. A journal that cannot be read fails the call
/// and stays. `file` is the file's stat. True when something was left (the
/// file may have changed since its stat).
Result<bool> recoverBeside(const FilePlace& place, UniqueFd::Handle fd, const platform::FileInfo& file);

/// What a killed commit left for the file at `path`, dealt with as a read
/// does (see openSharedForRead).
Status recoverBeforeRead(const std::string& path);

}  // namespace tw
