#pragma once
// Opening a file named by a path for an operation: for a read, or locked for
// a write with its place for the commit.

#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "src/util/file_place.h"
#include "src/util/operations.h"

namespace tw {

/// Opens the file for a read after what a killed commit left beside it is
/// dealt with, and takes its length once a commit in place has finished.
Result<FileSource> openForRead(const std::string& path);

/// A file opened and locked for a write, what a killed commit left beside it
/// dealt with, and its place for the commit.
struct WriteTarget {
  FileSource file;
  FilePlace place;
  /// The file's stat, taken under the lock once the leftovers were dealt
  /// with.
  platform::FileInfo info;
};

/// Opens and locks the file, finishes or drops a killed commit's leftovers,
/// and only then takes the file's length. `prefix` goes before a failure.
OpResult<WriteTarget> openForWrite(const std::string& path, FileSource::Mode mode, const char* prefix);

}  // namespace tw
