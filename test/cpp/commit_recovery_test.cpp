// What the next call does with what a killed commit left: a staged copy
// finished or dropped, journals in the user's state folder, journals beside
// the target of a symbolic link, and journals that cannot be read, which
// stay and fail the call.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "src/platform/file_system.h"
#include "src/util/commit_journal.h"
#include "src/util/file_commit.h"
#include "src/util/file_lock.h"
#include "src/util/file_place.h"
#include "src/util/path_access.h"
#include "test/cpp/commit_edit.h"
#include "test/cpp/scratch_folder.h"

namespace tw {
namespace {

using namespace tw::test_files;

// The vector is taken by value, so the caller's bytes stay as they were. A patch that runs past
// the end grows the copy first, because std::copy can write only into elements that exist.
Bytes withBytesAt(Bytes file, std::size_t at, const Bytes& bytes) {
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return file;
}

// Device, inode and old size come from the file on disk at the moment of the call, so a test has
// to put the file into its pre-commit state before it builds the journal. The checksum and the
// ranges are left for the caller to fill in.
Journal journalOf(JournalKind kind, const fs::path& file, std::uint64_t newSize) {
  const struct stat st = statOf(file);
  Journal j;
  j.kind = kind;
  j.device = static_cast<std::uint64_t>(st.st_dev);
  j.inode = static_cast<std::uint64_t>(st.st_ino);
  j.oldSize = static_cast<std::uint64_t>(st.st_size);
  j.newSize = newSize;
  return j;
}

/// A ranges journal for putting `after` at `at` in the file as it is.
Journal rangesJournal(const fs::path& file, std::uint64_t at, const Bytes& after) {
  const Bytes now = readFile(file);
  // An overwrite inside the file keeps its length: 300 bytes at 1000 in a file of 20000 give
  // max(20000, 1300), which is 20000.
  Journal j = journalOf(JournalKind::Ranges, file, std::max<std::uint64_t>(now.size(), at + after.size()));
  JournalRange r;
  r.offset = at;
  // The old bytes are copied from the current file, so the whole span from `at` to `at +
  // after.size()` must lie inside it.
  r.before.assign(now.begin() + static_cast<std::ptrdiff_t>(at),
                  now.begin() + static_cast<std::ptrdiff_t>(at + after.size()));
  r.after = after;
  j.ranges.push_back(std::move(r));
  return j;
}

/// XDG_STATE_HOME for one scope.
class StateHome {
 public:
  explicit StateHome(const fs::path& folder) { ::setenv("XDG_STATE_HOME", folder.c_str(), 1); }
  // The variable is removed and an earlier value is not put back, which suits the child process
  // the guard is used in.
  ~StateHome() { ::unsetenv("XDG_STATE_HOME"); }
  StateHome(const StateHome&) = delete;
  StateHome& operator=(const StateHome&) = delete;
};

TEST(StagedCopyRecovery, FinishesAWholeStagedFileAndDropsAnyOtherUntouched) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  const Bytes original = pattern(30000, 1);
  const Bytes staged = pattern(41000, 6);
  // The first 20000 bytes are new and the last 10000 are old, at the old length of 30000. The file
  // therefore matches neither version, and the staged copy is what can complete it.
  const Bytes halfCopied = withBytesAt(original, 0, Bytes(staged.begin(), staged.begin() + 20000));
  struct Case {
    const char* name;
    JournalKind kind;
    Bytes stagedBytes;  // empty: no staged file
    Bytes fileBefore;
    Bytes expected;
  };
  // In the staging row the target was not yet touched, so the partial staged file is dropped. In
  // the copy rows a staged file counts when it is whole: at 40999 of 41000 bytes it is dropped too
  // and the file stays as found. The last row has nothing to copy from, but the file already holds
  // the new bytes.
  const Case cases[] = {
      {"staging: killed while the staged file was written", JournalKind::Staging,
       Bytes(staged.begin(), staged.begin() + 5000), original, original},
      {"copy: killed half way through the copy", JournalKind::Copy, staged, halfCopied, staged},
      {"copy: killed before the copy began", JournalKind::Copy, staged, original, staged},
      {"copy: the staged file is cut short", JournalKind::Copy, Bytes(staged.begin(), staged.end() - 1), original,
       original},
      {"copy: the staged file went after the copy", JournalKind::Copy, Bytes(), staged, staged},
  };
  for (const Case& c : cases) {
    writeFile(file, c.fileBefore);
    auto place = resolvedPlace(file.string());
    ASSERT_TRUE(place);
    // This has to follow the write above, since the journal records what stat reports. In the last
    // row that makes the old size 41000, not 30000.
    Journal j = journalOf(c.kind, file, staged.size());
    // The checksum is that of all 41000 bytes in each row, even where the staged file on disk is
    // shorter, so a file cut short cannot match it.
    j.stagedChecksum = journalChecksum(staged);
    ASSERT_TRUE(writeJournalFile(*place, j));
    if (!c.stagedBytes.empty()) writeFile(scratch / place->temp, c.stagedBytes, 0600);

    ASSERT_TRUE(recoverBeforeRead(file.string())) << c.name;
    EXPECT_EQ(readFile(file), c.expected) << c.name;
    EXPECT_TRUE(leftovers(scratch.dir()).empty()) << c.name;
  }
}

TEST(StagedCopy, AHardLinkedFileKeepsItsInodeAndBothNamesSeeTheNewBytes) {
  Scratch scratch;
  const fs::path file = scratch / "song.flac", twin = scratch / "twin.flac";
  const Bytes original = pattern(50000, 1);
  writeFile(file, original);
  fs::create_hard_link(file, twin);
  const ino_t inode = statOf(file).st_ino;
  // Every kept byte moves: the whole file is staged and copied over.
  ASSERT_TRUE(commitEdit(file, [](EditPlan& p) { ASSERT_TRUE(p.insert(0, pattern(5000, 3))); }));
  Bytes expected = pattern(5000, 3);
  expected.insert(expected.end(), original.begin(), original.end());
  // A rename would have given this name a new inode and left the twin with the old 50000 bytes.
  // The same inode and the same 55000 bytes under both names show that the copy went into the
  // existing file.
  EXPECT_EQ(statOf(file).st_ino, inode);
  EXPECT_EQ(readFile(file), expected);
  EXPECT_EQ(readFile(twin), expected);
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

TEST(StateFolder, AFolderWithoutWriteAccessGetsItsJournalFromTheStateFolderAndItsNextCallFinishesIt) {
  Scratch scratch;
  const fs::path folder = scratch / "locked", state = scratch / "state";
  const fs::path file = folder / "song.mp3";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  writeFile(file, pattern(20000, 1), 0644);
  // Under root the child switches to kNobody, so the song and the state folder must belong to that
  // user while the folder around the song stays closed to it.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
  }
  // The folder is closed after the song is in it. Mode 0555 still lets the child reach the file,
  // but not create or rename anything beside it.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const Bytes tag = pattern(300, 9);
  const Bytes expected = withBytesAt(pattern(20000, 1), 1000, tag);
  // Each step in the child returns its own number, because a failed gtest check there would not
  // reach the parent. The one comparison at the end then tells which step broke.
  int code = inChild(true, [&] {
    StateHome home(state);
    // A commit in place and one that stages the whole file both work, and
    // leave nothing.
    if (!commitEdit(file, [&](EditPlan& p) { (void)p.replace(1000, 300, tag); })) return 1;
    if (readFile(file) != expected) return 2;
    if (!commitEdit(file, [&](EditPlan& p) { (void)p.insert(0, pattern(10, 2)); })) return 3;
    if (readFile(file).size() != expected.size() + 10) return 4;
    // fs::is_empty treats a missing folder as an error, not as empty, so this also needs the
    // commits to have created the subfolder.
    if (!fs::is_empty(state / "tagweave")) return 5;
    // A journal a kill left there is found and replayed by a read.
    auto place = statePlace(*platform::statPath(file.string(), platform::StatOf::Target));
    if (!place) return 6;
    // The insert left 20010 bytes. The file goes back to its first 20000 before the journal is
    // built, because rangesJournal takes the old bytes and both sizes from disk.
    writeFile(file, pattern(20000, 1));
    if (!writeJournalFile(*place, rangesJournal(file, 1000, tag))) return 7;
    if (!recoverBeforeRead(file.string())) return 8;
    if (readFile(file) != expected) return 9;
    if (!fs::is_empty(state / "tagweave")) return 10;
    return 0;
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(leftovers(folder).empty());
}

TEST(StateFolder, WithNoFolderToWriteInTheWriteFailsAndChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder nobody may write";
  Scratch scratch;
  const fs::path folder = scratch / "locked";
  const fs::path file = folder / "song.mp3";
  ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
  const Bytes original = pattern(20000, 1);
  // Root is not bound by the folder's 0555 mode and can create the file here; the child, running
  // as nobody, cannot add anything. Giving the file to nobody next leaves the journal as the one
  // thing that has no place to go.
  writeFile(file, original, 0644);
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  int code = inChild(true, [&] {
    // Every state folder is one nobody may not make.
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    // The two edits need different commits: 300 bytes for 300 keep every other byte where it is,
    // while ten bytes at the front move all 20000. Both must stop at the journal, before the file
    // changes.
    for (auto edit : {std::function<void(EditPlan&)>([](EditPlan& p) { (void)p.replace(1000, 300, pattern(300, 9)); }),
                      std::function<void(EditPlan&)>([](EditPlan& p) { (void)p.insert(0, pattern(10, 2)); })}) {
      auto r = commitEdit(file, edit);
      if (r) return 1;
      // Comparing with 0 asks for the message to begin with this text, so more may follow it.
      if (r.error().message.find("cannot write a commit journal beside the file (Permission denied (os error 13))") !=
          0)
        return 2;
      if (r.error().kind != ErrorKind::Io || r.error().systemError != EACCES) return 3;
      if (readFile(file) != original) return 4;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(file), original);
  EXPECT_TRUE(fs::is_empty(folder) || leftovers(folder).empty());
}

TEST(SymbolicLinks, AReadThroughALinkFinishesTheCommitBesideItsTarget) {
  Scratch scratch;
  fs::create_directory(scratch / "music");
  fs::create_directory(scratch / "links");
  const fs::path target = scratch / "music" / "song.mp3", link = scratch / "links" / "song.mp3";
  writeFile(target, pattern(20000, 1));
  fs::create_symlink(target, link);
  const Bytes tag = pattern(500, 5);
  auto place = resolvedPlace(link.string());
  ASSERT_TRUE(place);
  ASSERT_TRUE(writeJournalFile(*place, rangesJournal(target, 1000, tag)));
  EXPECT_FALSE(leftovers(scratch / "music").empty()) << "the journal belongs beside the target";
  // The journal was built from the untouched file, and the interrupted write comes after it. Bytes
  // 1000 to 1099 are now new and 1100 to 1499 still old; in the other order the journal would
  // record new bytes as old ones.
  writeFile(target, withBytesAt(pattern(20000, 1), 1000, Bytes(tag.begin(), tag.begin() + 100)));

  ASSERT_TRUE(recoverBeforeRead(link.string()));
  EXPECT_EQ(readFile(target), withBytesAt(pattern(20000, 1), 1000, tag));
  EXPECT_TRUE(leftovers(scratch / "music").empty());
  EXPECT_TRUE(leftovers(scratch / "links").empty());
}

TEST(ReadRecovery, ReadersThatFindAJournalTogetherAllReadTheFinishedFile) {
  // Each reader finds the journal under its shared lock; each drops it for
  // the exclusive lock, and the one that gets it first finishes the commit.
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  const Bytes original = pattern(20000, 1), tag = pattern(3000, 5);
  const Bytes expected = withBytesAt(original, 1000, tag);
  // Which reader gets the exclusive lock first depends on scheduling, so the whole scene is set up
  // again for ten tries.
  for (int round = 0; round < 10; ++round) {
    writeFile(file, original);
    auto place = resolvedPlace(file.string());
    ASSERT_TRUE(place);
    ASSERT_TRUE(writeJournalFile(*place, rangesJournal(file, 1000, tag)));
    writeFile(file, withBytesAt(original, 1000, Bytes(tag.begin(), tag.begin() + 1500)));
    // The vector has its full size before the threads start, so their references stay valid, and
    // each thread writes to its own element without a lock.
    std::vector<Bytes> seen(8);
    std::vector<std::thread> readers;
    for (Bytes& bytes : seen)
      readers.emplace_back([&] {
        // A reader that fails to open leaves its element empty, which the comparison after the
        // joins reports as a mismatch.
        auto opened = openSharedForRead(file.string());
        if (!opened) return;
        bytes.resize(static_cast<std::size_t>(opened->info.size));
        bytes.resize(static_cast<std::size_t>(::pread(opened->fd.get(), bytes.data(), bytes.size(), 0)));
      });
    for (std::thread& reader : readers) reader.join();
    for (const Bytes& bytes : seen) EXPECT_EQ(bytes, expected) << "round " << round;
    EXPECT_TRUE(leftovers(scratch.dir()).empty());
  }
}

TEST(ReadLock, AReadThatWaitsForAWriterTakesTheLengthTheWriterLeft) {
  // The writer holds the exclusive lock while the file grows; the read's
  // length must be the one after the lock, never the one at the open.
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  writeFile(file, pattern(1000, 1));
  auto writer = openLocked(file.string(), FileSource::Mode::ReadWrite);
  ASSERT_TRUE(writer);
  std::uint64_t seen = 0;
  std::thread reader([&] {
    auto source = openForRead(file.string());
    if (source) seen = source->size();
  });
  // The pause gives the reader time to open the file and block on the lock. A slower reader still
  // sees 5000, so a late start cannot make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Bytes longer = pattern(5000, 2);
  ASSERT_EQ(::pwrite(writer->fd.get(), longer.data(), longer.size(), 0), static_cast<ssize_t>(longer.size()));
  // Closing the descriptor gives up the lock. It has to come after the write, so that the reader
  // sees the new length, and before the join, which would otherwise wait for a blocked reader.
  writer->fd.reset();
  reader.join();
  EXPECT_EQ(seen, 5000u);
}

/// Reads fail with EIO: a disk that cannot give the journal back.
platform::Outcome<std::size_t> failingRead(platform::FileHandle, std::span<std::uint8_t>, std::uint64_t) {
  return std::unexpected(EIO);
}

TEST(UnreadableJournal, IsKeptAndFailsTheCallWithTheSystemsError) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  const Bytes original = pattern(20000, 1);
  // Mode 0666 lets the other user open the song itself further down, so it is the journal that
  // gets refused.
  writeFile(file, original, 0666);
  auto place = resolvedPlace(file.string());
  ASSERT_TRUE(place);
  ASSERT_TRUE(writeJournalFile(*place, rangesJournal(file, 1000, pattern(500, 5))));

  {
    // One entry of the default table is swapped, so opening, stat and locking still work and the
    // failure comes from reading.
    platform::FileCalls calls = platform::defaultFileCalls();
    calls.readAt = failingRead;
    platform::replaceFileCalls(calls);
    auto r = recoverBeforeRead(file.string());
    // The table is restored before the first check, because a failed ASSERT leaves the test at
    // once and later tests would run with broken reads.
    platform::restoreFileCalls();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Input/output error (os error 5)");
    EXPECT_STREQ(r.error().syscall, "read");
    EXPECT_TRUE(fs::exists(scratch / place->journal));
  }
  if (::geteuid() == 0) {
    // A journal its reader may not open (another user's, mode 0600).
    int code = inChild(true, [&] {
      auto r = recoverBeforeRead(file.string());
      if (r) return 1;
      return r.error().message == "Permission denied (os error 13)" && r.error().systemError == EACCES ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(scratch / place->journal));
  }
  EXPECT_EQ(readFile(file), original);
  // Readable again, it is replayed.
  ASSERT_TRUE(recoverBeforeRead(file.string()));
  EXPECT_EQ(readFile(file), withBytesAt(original, 1000, pattern(500, 5)));
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

JournalRange rangeOf(std::uint64_t offset, Bytes before, Bytes after) {
  JournalRange r;
  r.offset = offset;
  r.before = std::move(before);
  r.after = std::move(after);
  return r;
}

TEST(JournalLayout, RoundTripsEveryKindAndRefusesEveryDamage) {
  Journal ranges;
  ranges.device = 0x0102030405060708ull;
  ranges.inode = 42;
  ranges.oldSize = 1000;
  ranges.newSize = 1200;
  ranges.ranges.push_back(rangeOf(10, pattern(5, 1), pattern(7, 2)));
  // This range starts at the old end, 1000, and has no old bytes: it appends the 200 that bring
  // the size to 1200.
  ranges.ranges.push_back(rangeOf(1000, {}, pattern(200, 3)));
  Journal copy = ranges;
  copy.kind = JournalKind::Copy;
  copy.ranges.clear();
  copy.stagedChecksum = 0xdeadbeef;
  Journal staging = copy;
  staging.kind = JournalKind::Staging;
  staging.stagedChecksum = 0;
  ranges.ranges.push_back(rangeOf(1500, pattern(1100, 4), pattern(1100, 5)));  // in four blocks: 1500-1536-2048-2560-2600
  const Journal summed = summedJournal(ranges);
  // Blocks follow 512-byte offsets in the file, not the start of the range, so the 1100 bytes
  // split into 36, 512, 512 and 40. Counted from 1500 they would fill three blocks.
  ASSERT_EQ(summed.ranges[2].beforeSums.size(), 4u);
  // A commit encodes the same bytes from views of its edits.
  std::vector<RangeEdit> edits;
  // The edits borrow the byte vectors of `ranges`, which must stay unchanged until the encoding
  // below is done.
  for (const JournalRange& r : ranges.ranges) edits.push_back({r.offset, r.before, r.after});
  EXPECT_EQ(encodeSummedEdits(ranges, edits), encodeJournal(summed));
  for (const Journal& j : {ranges, summed, copy, staging}) {
    const Bytes bytes = encodeJournal(j);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TWJ2");
    auto back = decodeJournal(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(encodeJournal(*back), bytes);
    // Every cut and every flipped byte is refused.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(decodeJournal(std::span(bytes).first(n))) << n;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // A fresh copy for each position keeps the damage to one byte. The XOR flips a single bit,
      // so the byte is sure to differ from the original.
      Bytes damaged = bytes;
      damaged[i] ^= 0x40;
      EXPECT_FALSE(decodeJournal(damaged)) << i;
    }
  }
}

}  // namespace
}  // namespace tw
