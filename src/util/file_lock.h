#pragma once
// Writers of one file take turns: each holds an exclusive advisory lock on
// the file from reading its tags to the end of its commit, in this process
// and across processes, so two writes compose instead of the last one
// winning. The lock is taken on the file the path names at that moment; a
// rename by another writer meanwhile makes a new file there, which is then
// opened and locked instead.

#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/unique_fd.h"
#include "src/util/file_place.h"

namespace tw {

/// Opens the file at `path`, locks it and checks that the path still names
/// it. Something that is no plain file is opened but not locked. Fails only
/// as the open fails.
Result<UniqueFd> openLocked(const std::string& path, FileSource::Mode mode);

/// Takes a shared lock on an open plain file, so that a read waits for a
/// commit in place to finish rather than see it half done.
void lockShared(UniqueFd::Handle fd);

/// With the file `fd` locked: finishes or drops the journal a killed commit
/// left beside it or in the user's state folder, and removes the new file a
/// killed rewrite left. A journal that cannot be read fails the call and
/// stays.
Status recoverBeside(const FilePlace& place, UniqueFd::Handle fd);

/// The same for a path about to be read, with the same look-up of the commit
/// files as a write's (see commitNames): costs a few stats when nothing was
/// left (the common case), and touches nothing while another writer holds
/// the file or when the file may not be written. Fails as recoverBeside
/// fails.
Status recoverBeforeRead(const std::string& path);

}  // namespace tw
