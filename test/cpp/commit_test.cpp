/*
 * Replaces whole files and checks what the file system shows afterwards: bytes, mode, owner,
 * inode, links and stray temporary files. Every test goes through commitAt, and where the route
 * matters the inode tells it: a new one means that a fresh file was renamed into place, the same
 * one that the existing file was rewritten. Cases that need another user, a file size limit or
 * private mounts run in a child process, so that none of these outlasts the case. The child
 * reports through its exit code, since a failed gtest check there would not reach the parent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "metadata/core/unique_fd.h"
#include "src/util/file_commit.h"
#include "test/cpp/scratch_folder.h"

namespace tw {
namespace {

using namespace tw::test_files;

/// Opens the path for writing and commits a plan that makes it hold `bytes`,
/// as the operations do.
Status commitAt(const fs::path& path, const Bytes& bytes) {
  auto source = FileSource::open(path.string(), FileSource::Mode::ReadWrite);
  if (!source) return std::unexpected(source.error());
  EditPlan plan(*source);
  // The plan swaps the whole old range for the new bytes, so the lengths may differ: 5000 bytes
  // replaced by 3000 leave a file of 3000.
  if (auto s = plan.replace(0, plan.size(), bytes); !s) return s;
  // A good return here is not yet the outcome. The tail still has to be finished, and finish()
  // gives the final status, while `source` stays open until then.
  auto tail = commitFile(path.string(), source->fd(), *source, plan);
  if (!tail) return std::unexpected(tail.error());
  return tail->finish();
}

TEST(CommitFile, ReplacesTheFileKeepingModeAndOwner) {
  Scratch scratch;
  struct Case {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  const std::vector<Case> cases = {{0644, 0, 0},       {0600, 0, 0},       {0640, kNobody, kNobody},
                                   {0604, 0, kNobody}, {0755, kNobody, 0}, {04751, 0, 0}};
  const bool root = ::geteuid() == 0;
  for (const auto& c : cases) {
    const fs::path file = scratch / "song.mp3";
    writeFile(file, pattern(5000, 1), c.mode);
    // Without root the owner stays the current user and the cases vary the mode alone. The checks
    // still hold, because they compare with the owner read from disk.
    if (root) {
      ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
    }
    ::chmod(file.c_str(), c.mode);  // chown clears set-id bits
    const struct stat before = statOf(file);

    const Bytes next = pattern(3000, 9);
    ASSERT_TRUE(commitAt(file, next));

    const struct stat after = statOf(file);
    EXPECT_EQ(readFile(file), next);
    EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << c.mode;
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the old one's place";
    EXPECT_TRUE(leftovers(scratch.dir()).empty());
  }
}

TEST(CommitFile, ASymbolicLinkStaysALinkAndItsTargetChanges) {
  Scratch scratch;
  fs::create_directory(scratch / "real");
  fs::create_directory(scratch / "links");
  const fs::path target = scratch / "real" / "track.flac";
  writeFile(target, pattern(100, 1), 0640);
  // A relative link is resolved from its own folder, so this one leads from links to real. The
  // second link adds another hop, so the commit has to follow the chain to its end.
  fs::create_symlink("../real/track.flac", scratch / "links" / "track.flac");
  fs::create_symlink("links/track.flac", scratch / "chain");

  const Bytes next = pattern(200, 2);
  ASSERT_TRUE(commitAt(scratch / "chain", next));

  EXPECT_TRUE(fs::is_symlink(scratch / "chain"));
  EXPECT_TRUE(fs::is_symlink(scratch / "links" / "track.flac"));
  EXPECT_EQ(fs::read_symlink(scratch / "links" / "track.flac"), "../real/track.flac");
  EXPECT_EQ(readFile(target), next);
  EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
  EXPECT_TRUE(leftovers(scratch / "real").empty());
  EXPECT_TRUE(leftovers(scratch / "links").empty());
}

TEST(CommitFile, AHardLinkedFileIsRewrittenInPlace) {
  Scratch scratch;
  const fs::path a = scratch / "a.wav", b = scratch / "b.wav";
  writeFile(a, pattern(4000, 1));
  fs::create_hard_link(a, b);
  const ino_t inode = statOf(a).st_ino;

  // The new content is shorter on purpose: a rewrite in place must also cut the file from 4000 to
  // 1000 bytes, or 3000 old ones would trail behind.
  const Bytes shorter = pattern(1000, 5);
  ASSERT_TRUE(commitAt(a, shorter));

  EXPECT_EQ(statOf(a).st_ino, inode);
  EXPECT_EQ(statOf(a).st_nlink, 2u);
  EXPECT_EQ(readFile(a), shorter);
  EXPECT_EQ(readFile(b), shorter) << "the other name sees the new bytes";
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

TEST(CommitFile, AFolderThatRefusesNewFilesGetsTheRewriteInPlace) {
  Scratch scratch;
  const fs::path folder = scratch / "locked";
  const fs::path file = folder / "x.mp3";
  const Bytes next = pattern(700, 3);
  // Run as nobody so that the folder's permission bits really bind.
  int code = inChild(true, [&] {
    // The child makes the folder itself and so owns it. Mode 0555 binds an owner who is not root
    // as well, and it is set after the song has been created.
    if (::mkdir(folder.c_str(), 0755) != 0) return 1;
    writeFile(file, pattern(2000, 1), 0644);
    const ino_t inode = statOf(file).st_ino;
    if (::chmod(folder.c_str(), 0555) != 0) return 2;
    if (!commitAt(file, next)) return 3;
    if (statOf(file).st_ino != inode) return 4;
    return 0;
  });
  ::chmod(folder.c_str(), 0755);  // so the scratch folder can be removed
  ASSERT_EQ(code, 0);
  EXPECT_EQ(readFile(file), next);
  EXPECT_TRUE(leftovers(folder).empty());
}

TEST(CommitFile, TheTemporaryFileIsMadeBesideTheLinkTargetNotTheLink) {
  Scratch scratch;
  const fs::path real = scratch / "real", links = scratch / "links";
  const fs::path target = real / "track.mp3", link = links / "track.mp3";
  const Bytes next = pattern(600, 8);
  // The link's folder takes no new file, the target's does: only a temporary
  // file beside the target lets the commit rename.
  int code = inChild(true, [&] {
    if (::mkdir(real.c_str(), 0755) != 0 || ::mkdir(links.c_str(), 0755) != 0) return 1;
    writeFile(target, pattern(1500, 1), 0644);
    // The link has to exist before its folder is closed, since creating it needs write access
    // there.
    if (::symlink("../real/track.mp3", link.c_str()) != 0 || ::chmod(links.c_str(), 0555) != 0) return 2;
    const ino_t inode = statOf(target).st_ino;
    if (!commitAt(link, next)) return 3;
    return statOf(target).st_ino != inode ? 0 : 4;
  });
  ::chmod(links.c_str(), 0755);
  ASSERT_EQ(code, 0) << "4: the file was rewritten in place instead of renamed";
  EXPECT_EQ(readFile(target), next);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(leftovers(real).empty());
}

TEST(CommitFile, SomethingThatIsNoPlainFileIsNeverRenamedOver) {
  Scratch scratch;
  const fs::path fifo = scratch / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto r = commitAt(fifo, pattern(100, 1));  // opened read-write, so no wait for a reader
  ASSERT_FALSE(r);
  // This is ESPIPE, the error a pipe gives for a seek or a read at an offset, so the commit ends
  // in an error and not in a rename.
  EXPECT_EQ(r.error().message, "Illegal seek (os error 29)");
  EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode)) << "a plain file took the pipe's place";
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

TEST(CommitFile, AnInPlaceRewriteWithoutRoomFailsBeforeTouchingTheFile) {
  Scratch scratch;
  const fs::path a = scratch / "a.mp3", b = scratch / "b.mp3";
  const Bytes original = pattern(3000, 1);
  writeFile(a, original);
  // The second name rules out a rename, which would split the two, and so forces the rewrite in
  // place.
  fs::create_hard_link(a, b);
  int code = inChild(false, [&] {
    if (!limitFileSize(4096)) return 1;
    // Written straight into the file, the 10000 bytes would get as far as 4096 before the limit
    // stopped them, and all 3000 old bytes would be gone. The lack of room has to show before
    // that.
    auto r = commitAt(b, pattern(10000, 2));
    if (r) return 2;
    return r.error().message == "File too large (os error 27)" ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(a), original) << "the first 4096 bytes were overwritten";
  EXPECT_EQ(statOf(a).st_nlink, 2u);
}

TEST(CommitFile, AFullDiskLeavesTheFileWholeInPlaceOrRenamed) {
  Scratch scratch;
  const fs::path small = scratch / "small";
  fs::create_directory(small);
  // A tiny file system of its own, in a private mount namespace that ends with
  // the child. Codes: 77 no namespace; 10+ the hard-linked file, 20+ the plain one.
  int code = inChild(false, [&] {
    // Making the mounts private, all the way down, keeps the ones that follow from spreading to
    // the rest of the system.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tw-small", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    // The 16 KiB original fits into the 64 KiB file system and the 200 KiB replacement cannot,
    // whichever route the commit takes.
    const Bytes original = pattern(16 * 1024, 1), bigger = pattern(200 * 1024, 2);
    const fs::path linked = small / "linked.mp3", plain = small / "plain.mp3";
    writeFile(linked, original);
    fs::create_hard_link(linked, small / "twin.mp3");
    auto r = commitAt(linked, bigger);
    if (r || r.error().message != "No space left on device (os error 28)") return 10;
    if (readFile(linked) != original) return 11;
    // With the twin gone the file has a single name again, so the second commit can take the
    // rename route. The leftovers must be counted in here, as the parent does not see this mount.
    fs::remove(small / "twin.mp3");
    fs::rename(linked, plain);
    r = commitAt(plain, bigger);
    if (r || r.error().message != "No space left on device (os error 28)") return 20;
    if (readFile(plain) != original) return 21;
    if (!leftovers(small).empty()) return 22;
    return 0;
  });
  if (code == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(code, 0);
}

TEST(CommitFile, AStickyFolderHoldingAnotherUsersFileGetsTheRewriteInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file nobody else may rename";
  Scratch scratch;
  const fs::path folder = scratch / "shared";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 01777);
  const fs::path file = folder / "theirs.mp3";
  // Mode 0666 lets nobody write the file, but the sticky bit keeps anyone except the owners of
  // file and folder from renaming over it. The folder does accept new files, so the obstacle is
  // the rename and not the creation.
  writeFile(file, pattern(2000, 1), 0666);
  const ino_t inode = statOf(file).st_ino;
  const Bytes next = pattern(900, 4);

  ASSERT_EQ(inChild(true, [&] { return commitAt(file, next) ? 0 : 1; }), 0);

  EXPECT_EQ(readFile(file), next);
  EXPECT_EQ(statOf(file).st_ino, inode);
  EXPECT_EQ(statOf(file).st_uid, 0u);
  EXPECT_TRUE(leftovers(folder).empty());
}

TEST(CommitFile, AFileMountedOnItsOwnGetsTheRewriteInPlace) {
  Scratch scratch;
  const fs::path source = scratch / "outside.mp3", mounted = scratch / "inside.mp3";
  writeFile(source, pattern(3000, 1));
  writeFile(mounted, pattern(10, 9));
  const Bytes next = pattern(1200, 6);
  // A private mount namespace, so the bind mount vanishes with the child.
  int code = inChild(false, [&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    // A mount point cannot be renamed over, so the new bytes have to go into the file mounted
    // there, which is outside.mp3.
    if (::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    return commitAt(mounted, next) ? 0 : 1;
  });
  if (code == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(code, 0);
  EXPECT_EQ(readFile(source), next) << "the mounted file itself took the new bytes";
  // The mount ended with the child, so the name shows its own ten bytes again.
  EXPECT_EQ(readFile(mounted), pattern(10, 9));
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

TEST(CommitFile, AFailedWriteLeavesTheOriginalAndNoTemporaryFile) {
  Scratch scratch;
  const fs::path file = scratch / "big.aac";
  const Bytes original = pattern(3000, 1);
  writeFile(file, original);
  int code = inChild(false, [&] {
    if (!limitFileSize(4096)) return 1;
    // The file has one name in an open folder, so the new content goes to a temporary file, which
    // hits the limit at 4096 of 10000 bytes and has to be removed.
    auto r = commitAt(file, pattern(10000, 2));
    if (r) return 2;
    return r.error().message == "File too large (os error 27)" ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(file), original);
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

TEST(CommitFile, AKillAtAnyMomentLeavesTheOldOrTheNewBytes) {
  Scratch scratch;
  const fs::path file = scratch / "long.mp3";
  // The versions differ in content and in length, by 4096 bytes, so neither a mixture nor a cut
  // file can pass for one of them.
  const Bytes a = pattern(1 << 20, 1), b = pattern((1 << 20) + 4096, 2);
  writeFile(file, a);
  // The fixed seed gives the same series of delays in each run, though the point a kill hits still
  // depends on timing.
  std::mt19937 random(12345);
  for (int round = 0; round < 100; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The loop has no end, so the child keeps committing until the signal arrives. It starts
      // with b, because the file begins as a.
      for (int i = 0;; ++i) (void)commitAt(file, i % 2 ? a : b);
    }
    // The delay runs from 0 to 19999 microseconds, so a kill may come before the first commit or
    // in the middle of a later one.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been waited for by now, so nothing writes to the file during this read. No
    // recovery runs first: the bytes must be whole as the kill left them.
    const Bytes now = readFile(file);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
  // Killed children leave their unfinished temporary files behind; the real
  // file never showed anything but a whole version.
}

}  // namespace
}  // namespace tw
