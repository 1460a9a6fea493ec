// Commits that write only the bytes that change, and what they leave when
// they die half way: the redo journal, its replay and its refusal to touch a
// file that changed since. Also what a rewrite keeps of the file it replaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "src/util/commit_journal.h"
#include "src/util/file_commit.h"
#include "src/util/file_lock.h"
#include "src/util/file_place.h"
#include "test/cpp/commit_edit.h"
#include "test/cpp/scratch_folder.h"

namespace tw {
namespace {

using namespace tw::test_files;

Bytes withBytesAt(Bytes file, std::size_t at, const Bytes& bytes) {
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return file;
}

TEST(CommitInPlace, WritesOnlyTheReplacedBytesAndLeavesNoJournal) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  const Bytes original = pattern(50000, 1);
  writeFile(file, original, 0640);
  const struct stat before = statOf(file);
  const Bytes tag = pattern(300, 9);

  ASSERT_TRUE(commitEdit(file, [&](EditPlan& p) { ASSERT_TRUE(p.replace(100, 300, tag)); }));
  const Bytes tagged = withBytesAt(original, 100, tag);
  EXPECT_EQ(readFile(file), tagged);
  EXPECT_EQ(statOf(file).st_ino, before.st_ino) << "the file itself took the bytes";
  EXPECT_TRUE(leftovers(scratch.dir()).empty());

  // The end of the file moves with the plan: cut, then grown again.
  ASSERT_TRUE(commitEdit(file, [&](EditPlan& p) { p.resize(40000); }));
  const Bytes cut = readFile(file);
  EXPECT_EQ(cut, Bytes(tagged.begin(), tagged.begin() + 40000));
  ASSERT_TRUE(commitEdit(file, [&](EditPlan& p) { ASSERT_TRUE(p.replace(40000, 0, pattern(128, 3))); }));
  EXPECT_EQ(readFile(file), withBytesAt(cut, 40000, pattern(128, 3)));
  EXPECT_EQ(statOf(file).st_ino, before.st_ino);
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

/// A journal as a commit would write it for putting `after` at `at`.
Journal journalFor(const fs::path& file, std::uint64_t at, const Bytes& after) {
  const Bytes now = readFile(file);
  const struct stat st = statOf(file);
  Journal j;
  j.device = static_cast<std::uint64_t>(st.st_dev);
  j.inode = static_cast<std::uint64_t>(st.st_ino);
  j.oldSize = now.size();
  j.newSize = std::max<std::uint64_t>(now.size(), at + after.size());
  JournalRange r;
  r.offset = at;
  r.before.assign(now.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(at, now.size())),
                  now.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(at + after.size(), now.size())));
  r.after = after;
  j.ranges.push_back(std::move(r));
  return j;
}

TEST(CommitInPlace, TheNextCallReplaysAJournalThatAKillLeft) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  const Bytes original = pattern(20000, 1);
  const Bytes tag = pattern(500, 5);
  const Bytes expected = withBytesAt(original, 1000, tag);
  // Killed before any byte was written, part way through the range, and
  // after all of it but before the journal went; a journal that copies the
  // old bytes (as older versions wrote) is replayed from any byte, one that
  // checksums them (as commits write) from any block boundary (the range
  // starts at 1000; 1024 and 1536 are block boundaries).
  struct Case {
    bool summed;
    std::size_t written;
  };
  for (const Case c : {Case{false, 0}, Case{false, 250}, Case{false, 500}, Case{true, 0}, Case{true, 24},
                       Case{true, 500}}) {
    writeFile(file, original);
    auto place = resolvedPlace(file.string());
    ASSERT_TRUE(place);
    Journal journal = journalFor(file, 1000, tag);
    ASSERT_TRUE(writeJournalFile(*place, c.summed ? summedJournal(journal) : journal));
    writeFile(file, withBytesAt(original, 1000, Bytes(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(c.written))));

    ASSERT_TRUE(recoverBeforeRead(file.string()));  // what readTags does first
    EXPECT_EQ(readFile(file), expected) << c.summed << " " << c.written;
    EXPECT_TRUE(leftovers(scratch.dir()).empty()) << c.written;
  }
}

TEST(CommitInPlace, AJournalOfAFileThatChangedSinceIsDroppedUntouched) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  const Bytes original = pattern(20000, 1);
  const Bytes tag = pattern(500, 5);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"replaced by another file", [&] {
         writeFile(scratch / "other", original);
         fs::rename(scratch / "other", file);
       }},
      {"truncated", [&] { ::truncate(file.c_str(), 5000); }},
      {"rewritten in the journal's range", [&] { writeFile(file, withBytesAt(original, 1100, pattern(10, 77))); }},
      {"rewritten in the last block, which only part of the range covers",
       [&] { writeFile(file, withBytesAt(original, 1499, pattern(1, 78))); }},
      {"journal cut short", [&] {
         auto place = resolvedPlace(file.string());
         const fs::path journal = scratch / place->journal;
         fs::resize_file(journal, fs::file_size(journal) - 1);
       }},
  };
  for (const bool summed : {false, true})
    for (const Case& c : cases) {
      writeFile(file, original);
      auto place = resolvedPlace(file.string());
      ASSERT_TRUE(place);
      Journal journal = journalFor(file, 1000, tag);
      ASSERT_TRUE(writeJournalFile(*place, summed ? summedJournal(journal) : journal));
      c.change();
      const Bytes changed = readFile(file);
      ASSERT_TRUE(recoverBeforeRead(file.string()));
      EXPECT_EQ(readFile(file), changed) << c.name << (summed ? ", summed" : "");
      EXPECT_TRUE(leftovers(scratch.dir()).empty()) << c.name;
    }
}

TEST(CommitInPlace, ANewFileAKilledRewriteLeftGoesWithItsJournalOnceItsWriterIsGone) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  writeFile(file, pattern(1000, 1));
  auto place = resolvedPlace(file.string());
  ASSERT_TRUE(place);
  // What a rewrite killed before its rename leaves: its staging journal and
  // the new file.
  Journal marker = journalFor(file, 0, {});
  marker.kind = JournalKind::Staging;
  marker.ranges.clear();
  ASSERT_TRUE(writeJournalFile(*place, marker, Durability::Relaxed));
  writeFile(scratch / place->temp, pattern(900, 2));
  {
    // A live writer holds the file's lock: a read waits for it, and its
    // files stay meanwhile.
    auto held = openLocked(file.string(), FileSource::Mode::ReadWrite);
    ASSERT_TRUE(held);
    std::thread reader([&] { ASSERT_TRUE(recoverBeforeRead(file.string())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(scratch / place->temp));
    EXPECT_TRUE(fs::exists(scratch / place->journal));
    held->fd.reset();
    reader.join();
  }
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
  EXPECT_EQ(readFile(file), pattern(1000, 1));

  // A new or staged file without its journal (a power cut lost the unsynced
  // staging journal) is replaced by the next rewrite or staged copy.
  Bytes expected = pattern(1000, 1);
  const Bytes head = pattern(3000, 4);
  for (const bool hardLinked : {false, true}) {
    if (hardLinked) fs::create_hard_link(file, scratch / "twin.mp3");
    writeFile(scratch / place->temp, pattern(900, 2));
    ASSERT_TRUE(commitEdit(file, [&](EditPlan& p) { ASSERT_TRUE(p.insert(0, head)); }));
    expected.insert(expected.begin(), head.begin(), head.end());
    EXPECT_EQ(readFile(file), expected) << hardLinked;
    if (hardLinked) {
      EXPECT_EQ(readFile(scratch / "twin.mp3"), expected) << "the staged copy kept the inode";
    }
    fs::remove(scratch / "twin.mp3");
    EXPECT_TRUE(leftovers(scratch.dir()).empty()) << hardLinked;
  }
}

TEST(CommitInPlace, AFileSizeLimitFailsBeforeTheFileIsTouched) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  const Bytes original = pattern(3000, 1);
  writeFile(file, original);
  int code = inChild(false, [&] {
    if (!limitFileSize(3072)) return 1;
    // A tag replaced in place and a tag appended past the limit.
    auto r = commitEdit(file, [&](EditPlan& p) {
      ASSERT_TRUE(p.replace(0, 10, pattern(10, 5)));
      ASSERT_TRUE(p.insert(p.size(), pattern(128, 6)));
    });
    if (r) return 2;
    return r.error().message == "File too large (os error 27)" ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(file), original);
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

TEST(CommitInPlace, AFullDiskFailsBeforeTheFileIsTouched) {
  Scratch scratch;
  const fs::path small = scratch / "small";
  fs::create_directory(small);
  // A tiny file system of its own, in a private mount namespace that ends
  // with the child, filled so that no journal fits.
  int code = inChild(false, [&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("tw-small", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    const fs::path file = small / "song.mp3";
    const Bytes original = pattern(16 * 1024, 1);
    writeFile(file, original);
    std::ofstream filler(small / "filler", std::ios::binary);
    const Bytes block(4096, 1);
    while (filler.write(reinterpret_cast<const char*>(block.data()), block.size()) && filler.flush()) {
    }
    filler.close();
    auto r = commitEdit(file, [&](EditPlan& p) { ASSERT_TRUE(p.replace(100, 2000, pattern(2000, 3))); });
    if (r || r.error().message != "No space left on device (os error 28)") return 10;
    if (readFile(file) != original) return 11;
    fs::remove(small / "filler");
    if (!leftovers(small).empty()) return 12;
    return 0;
  });
  if (code == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(code, 0);
}

/// A POSIX ACL in its extended-attribute form: owner rw, user `user` r,
/// owning group r, mask r, others nothing.
Bytes aclGivingRead(std::uint32_t user) {
  Bytes b;
  auto u16 = [&](std::uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(2);  // version
  const std::uint32_t none = 0xFFFFFFFF;
  for (auto [tag, perm, id] : {std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>{0x01, 6, none},
                               {0x02, 4, user}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}}) {
    u16(tag), u16(perm), u32(id);
  }
  return b;
}

TEST(CommitRewrite, KeepsExtendedAttributesAndTheAcl) {
  Scratch scratch;
  const fs::path file = scratch / "song.mp3";
  writeFile(file, pattern(4000, 1), 0640);
  const std::string note = "kept";
  ASSERT_EQ(::setxattr(file.c_str(), "user.tagweave-test", note.data(), note.size(), 0), 0);
  const Bytes acl = aclGivingRead(kNobody);
  const bool aclSet = ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const struct stat before = statOf(file);

  // Something in front grows: every kept byte moves, so the file is replaced.
  ASSERT_TRUE(commitEdit(file, [&](EditPlan& p) { ASSERT_TRUE(p.insert(0, pattern(64, 3))); }));
  EXPECT_NE(statOf(file).st_ino, before.st_ino);
  char value[64] = {};
  const ssize_t n = ::getxattr(file.c_str(), "user.tagweave-test", value, sizeof value);
  EXPECT_EQ(std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0), note);
  if (aclSet) {
    Bytes got(acl.size() + 16);
    const ssize_t m = ::getxattr(file.c_str(), "system.posix_acl_access", got.data(), got.size());
    ASSERT_GT(m, 0);
    got.resize(static_cast<std::size_t>(m));
    EXPECT_EQ(got, acl);
    EXPECT_EQ(statOf(file).st_mode & 07777, before.st_mode & 07777);
  }
  EXPECT_TRUE(leftovers(scratch.dir()).empty());
}

TEST(CommitRewrite, AFileOfAnotherUserInTheWritersFolderKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  Scratch scratch;
  const fs::path folder = scratch / "mine";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  const fs::path file = folder / "theirs.mp3";
  writeFile(file, pattern(3000, 1), 0666);  // root's, writable by everyone
  const Bytes expected = [] {
    Bytes b = pattern(16, 4);
    const Bytes rest = pattern(3000, 1);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  }();
  int code = inChild(true, [&] {
    return commitEdit(file, [&](EditPlan& p) { (void)p.insert(0, pattern(16, 4)); }) ? 0 : 1;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(statOf(file).st_uid, 0u) << "the rename would have handed the file to its writer";
  EXPECT_EQ(readFile(file), expected);
  EXPECT_TRUE(leftovers(folder).empty());
}

TEST(CommitRewrite, APathLongerThanTheTemporaryNameAllowsWorks) {
  Scratch scratch;
  fs::path folder = scratch.dir();
  // Nest folders until the path comes close to PATH_MAX (4096).
  while (folder.string().size() < 4096 - 300) {
    folder /= std::string(200, 'd');
    ASSERT_TRUE(fs::create_directory(folder));
  }
  const fs::path file = folder / (std::string(4091 - folder.string().size() - 1, 'f'));
  ASSERT_EQ(file.string().size(), 4091u);
  writeFile(file, pattern(2000, 1));
  ASSERT_TRUE(commitEdit(file, [&](EditPlan& p) { ASSERT_TRUE(p.insert(0, pattern(10, 2))); }));
  Bytes expected = pattern(10, 2);
  const Bytes rest = pattern(2000, 1);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(readFile(file), expected);
  EXPECT_TRUE(leftovers(folder).empty());
}

}  // namespace
}  // namespace tw
