/*
 * Runs the tag and cover operations over sources and edit plans, over bytes in memory and over
 * paths on disk, and pins their results and exact error texts. The byte forms are checked by
 * reading back what they wrote, and the path forms are then held against the byte forms, so both
 * must produce the same file. Cases that need an unprivileged user or a file size limit run in a
 * child process, which hands its messages back through a report file. Path tests also look for
 * leftover files and for contents that a failed operation must not have changed.
 */
#include "src/util/operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "src/util/cores.h"
#include "test/cpp/scratch_folder.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

using namespace tw::test_files;

Bytes fixture(const std::string& name) { return readFile(fs::path(TW_SOURCE_DIR) / "test/fixtures" / name); }

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

bool hasLeftovers(const fs::path& dir) { return !leftovers(dir).empty(); }

// Turns a result into text so that operations with different value types fit in one table. A case
// that succeeds against expectation shows up as "<success>" in the comparison instead of reading
// an error that is not there.
template <class T>
std::string errorOf(const OpResult<T>& r) {
  return r ? std::string("<success>") : r.error().message;
}

// The image goes in without a MIME type. Tests that compare a read-back record with this one must
// first fill in the type that reading reports.
ApiAudioTags fullRecord() {
  ApiAudioTags r;
  r.title = "Title";
  r.artists = std::vector<std::string>{"Alice", "Bob"};
  r.album = "Album";
  r.year = 2024;
  r.genre = "Rock";
  r.track = ApiPosition{3, 12};
  r.albumArtists = std::vector<std::string>{"Band"};
  r.comment = "Comment";
  r.disc = ApiPosition{1, 2};
  r.image = ApiImage{fixture("images/cover.png"), std::nullopt, "front"};
  return r;
}

/// A source whose every read fails, as a broken disk would.
class FailingSource final : public ByteSource {
 public:
  // Not zero, so that the source does not pass for an empty file and the failing read is what
  // counts.
  std::uint64_t size() const override { return 100; }
  Status readInto(std::uint64_t, std::span<std::uint8_t>) const override { return fail(errors::os(5)); }
};

TEST(OperationsCore, ReplacesTheComponentsTextsWithTheFixedMessages) {
  ApiAudioTags record;
  record.title = "x";
  const Bytes mp3 = fixture("mpeg/id3v24-id3v1.mp3");
  // A set that already has a type and a tag, so the two save cases can only trip over the empty
  // planned file.
  TagSet mpegSet(AudioFileType::Mpeg);
  mpegSet.insert(test::tagWithTitle(TagFormat::Id3v2, "t"));
  struct Case {
    const char* name;
    // A function rather than a finished string: the source and the plan live inside it for as long
    // as the operation runs.
    std::function<std::string()> run;
    std::string expected;
  };
  // Two kinds of message are pinned here. A failed detection gives one fixed text with no trace of
  // the read error beneath it, while a failed save keeps the cause after its own prefix.
  const std::vector<Case> cases = {
      {"read, detection fails", [] { return errorOf(readTagsFromSource(FailingSource())); },
       "Failed to guess file type"},
      {"write, detection fails",
       [&] {
         FailingSource s;
         EditPlan plan(s);
         return errorOf(writeTagsToPlan(plan, record));
       },
       "Failed to guess file type"},
      {"clear, detection fails",
       [] {
         FailingSource s;
         EditPlan plan(s);
         return errorOf(clearTagsToPlan(plan));
       },
       "Failed to guess file type"},
      {"read, no type", [] { return errorOf(readTagsFromSource(MemorySource(ByteSpan{}))); },
       "Failed to read audio file"},
      // The save recognises the planned file's type afresh: an empty one has none.
      {"write, save fails",
       [&] {
         MemorySource empty{ByteSpan{}};
         EditPlan plan(empty);
         return errorOf(saveWrittenTagSet(mpegSet, plan));
       },
       "Failed to write audio to buffer: No format could be determined from the provided file"},
      {"clear, save fails",
       [&] {
         MemorySource empty{ByteSpan{}};
         EditPlan plan(empty);
         return errorOf(saveClearedTagSet(mpegSet, plan));
       },
       "Failed to write audio file: No format could be determined from the provided file"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(OperationsBuffer, RejectsBytesThatAreNoAudioFile) {
  const Bytes jpeg = fixture("images/cover.jpg");
  // Three ways of not being audio: no bytes at all, readable text, and a run of zeros long enough
  // that length alone cannot be the reason.
  for (const Bytes& junk : {Bytes{}, text("just some text, no audio at all\n"), Bytes(2000, 0)}) {
    EXPECT_EQ(errorOf(readTagsFromBytes(junk)), "Failed to read audio file");
    EXPECT_EQ(errorOf(writeTagsToBytes(junk, fullRecord())), "Failed to read audio file");
    EXPECT_EQ(errorOf(clearTagsToBytes(junk)), "Failed to read audio file");
    EXPECT_EQ(errorOf(readCoverImageFromBytes(junk)), "Failed to read audio file");
    // The cover write puts its own prefix before the read error, unlike the four operations above,
    // which return that text bare.
    EXPECT_EQ(errorOf(writeCoverImageToBytes(junk, jpeg)),
              "Failed to write cover image to buffer: Failed to read audio file");
  }
}

// Takes each file through write, read and clear. The fixtures cover a file without tags and files
// with tags at the end, where the clear has to leave things alone.
TEST(OperationsBuffer, WritesReadBackAndClearsOnlyThePrimaryTag) {
  for (const char* name : {"mpeg/no-tags.mp3", "mpeg/id3v24-id3v1.mp3", "mpeg/apev2-id3v1.mp3", "aac/id3v1.aac"}) {
    SCOPED_TRACE(name);
    const Bytes original = fixture(name);
    auto written = writeTagsToBytes(original, fullRecord());
    ASSERT_TRUE(written) << written.error().message;
    auto back = readTagsFromBytes(*written);
    ASSERT_TRUE(back) << back.error().message;
    ApiAudioTags expected = fullRecord();
    // The record was written without a type, so this one must have been worked out on the way, and
    // the rest must come back exactly as given.
    expected.image->mimeType = "image/png";
    EXPECT_EQ(*back, expected);

    auto cover = readCoverImageFromBytes(*written);
    ASSERT_TRUE(cover);
    EXPECT_EQ(*cover, fixture("images/cover.png"));

    auto cleared = clearTagsToBytes(*written);
    ASSERT_TRUE(cleared) << cleared.error().message;
    // "ID3" at the start marks an ID3v2 tag, so none may be left there. The size test comes first
    // to keep the three lookups within the data.
    EXPECT_FALSE(cleared->size() >= 3 && (*cleared)[0] == 'I' && (*cleared)[1] == 'D' && (*cleared)[2] == '3');
    auto empty = readTagsFromBytes(*cleared);
    ASSERT_TRUE(empty);
    // A tag at the end of the file may still be there, but it must not show up in the record.
    EXPECT_EQ(*empty, ApiAudioTags{}) << "no primary tag is left to read";
    // The tags behind the audio were written back: the end is as it was.
    const std::size_t tail = std::min<std::size_t>(128, original.size());
    EXPECT_TRUE(std::equal(original.end() - static_cast<std::ptrdiff_t>(tail), original.end(),
                           cleared->end() - static_cast<std::ptrdiff_t>(tail)));
  }
}

// Puts covers of several formats into a file that already has tags, then checks the new picture
// and that the rest of the record did not move.
TEST(OperationsBuffer, ACoverWriteReplacesOnlyTheFrontCover) {
  const Bytes original = fixture("mpeg/id3v24.mp3");
  auto before = readTagsFromBytes(original);
  ASSERT_TRUE(before);
  struct Case {
    const char* image;
    std::optional<std::string> mime;  // as read back
  };
  // WebP is the exception in this table: its bytes come back unchanged, but the type read back is
  // image/jpeg. The other three report their own type.
  for (const Case& c : {Case{"images/cover.jpg", "image/jpeg"}, Case{"images/cover.gif", "image/gif"},
                        Case{"images/cover.webp", "image/jpeg"}, Case{"images/cover.bmp", "image/bmp"}}) {
    const Bytes image = fixture(c.image);
    auto written = writeCoverImageToBytes(original, image);
    ASSERT_TRUE(written) << written.error().message;
    auto after = readTagsFromBytes(*written);
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->image);
    EXPECT_EQ(after->image->data, image);
    EXPECT_EQ(after->image->mimeType, c.mime) << c.image;
    // The byte form takes only image data, so the new cover has no description, and an old one
    // must not carry over to it.
    EXPECT_EQ(after->image->description, std::nullopt);
    ApiAudioTags rest = *after;
    // With the old image put back, one comparison covers all the other fields, including any added
    // to the record later.
    rest.image = before->image;
    EXPECT_EQ(rest, *before) << "every other field unchanged";
  }
}

// Runs each path operation on a fresh copy of one file and compares the outcome with the byte
// form, whose results the buffer tests check on their own.
TEST(OperationsPath, GiveTheSameBytesAsTheBufferForms) {
  Scratch scratch;
  const Bytes original = fixture("mpeg/id3v24-id3v1.mp3");
  const Bytes jpeg = fixture("images/cover.jpg");
  const std::string file = scratch / "song.mp3";

  writeFile(file, original);
  auto read = readTagsAtPath(file);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, *readTagsFromBytes(original));

  ASSERT_TRUE(writeTagsAtPath(file, fullRecord()));
  EXPECT_EQ(readFile(file), *writeTagsToBytes(original, fullRecord()));

  // The operations change the file in place, so it is reset before each one. Otherwise the clear
  // would start from the file just written and could not be compared with clearing the original.
  writeFile(file, original);
  ASSERT_TRUE(clearTagsAtPath(file));
  EXPECT_EQ(readFile(file), *clearTagsToBytes(original));

  writeFile(file, original);
  ASSERT_TRUE(writeCoverImageAtPath(file, jpeg));
  EXPECT_EQ(readFile(file), *writeCoverImageToBytes(original, jpeg));
  // Reads the cover from the file the line above has just checked, so this covers the path read on
  // a file with a picture.
  auto cover = readCoverImageAtPath(file);
  ASSERT_TRUE(cover) << cover.error().message;
  EXPECT_EQ(*cover, std::optional<Bytes>(jpeg));

  writeFile(file, fixture("mpeg/no-tags.mp3"));
  // A file without a cover is a success holding nothing, not an error.
  auto none = readCoverImageAtPath(file);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_FALSE(hasLeftovers(scratch.dir()));
}

TEST(OperationsPath, ReportTheirFixedMessages) {
  Scratch scratch;
  const std::string missing = scratch / "missing.mp3";
  const std::string folder = scratch.dir().string();
  // The explicit length of 7 keeps the NUL inside the name; without it the string would end after
  // "a". System calls would cut the path there too, so it has to be refused before the file is
  // opened.
  const std::string nul = scratch / std::string("a\0b.mp3", 7);
  const std::string textFile = scratch / "notes.txt";
  const std::string emptyFile = scratch / "empty.mp3";
  writeFile(textFile, text("hello, this is not audio\n"));
  writeFile(emptyFile, {});
  const Bytes jpeg = fixture("images/cover.jpg");
  const ApiAudioTags record = fullRecord();

  const std::string noEntry = "No such file or directory (os error 2)";
  // Linux lets a folder be opened for reading and fails only at the read, but refuses at once to
  // open it for writing. That is why reading tags from a folder ends in the file type message,
  // while write and clear already fail at the open.
  const std::string isDir = "Is a directory (os error 21)";
  const std::string nulText = "file name contained an unexpected NUL byte";
  struct Case {
    const char* name;
    std::string got;
    std::string expected;
  };
  // The calls run while the table is being built, from top to bottom, and share the same files. A
  // case that changed a file would affect the ones after it.
  const std::vector<Case> cases = {
      {"read missing", errorOf(readTagsAtPath(missing)), "Failed to open file: " + noEntry},
      {"read folder", errorOf(readTagsAtPath(folder)), "Failed to guess file type"},
      {"read nul", errorOf(readTagsAtPath(nul)), "Failed to open file: " + nulText},
      {"read text", errorOf(readTagsAtPath(textFile)), "Failed to read audio file"},
      {"read empty", errorOf(readTagsAtPath(emptyFile)), "Failed to read audio file"},
      {"write missing", errorOf(writeTagsAtPath(missing, record)), "Failed to open file: " + noEntry},
      {"write folder", errorOf(writeTagsAtPath(folder, record)), "Failed to open file: " + isDir},
      {"write nul", errorOf(writeTagsAtPath(nul, record)), "Failed to open file: " + nulText},
      {"write text", errorOf(writeTagsAtPath(textFile, record)), "Failed to read audio file"},
      {"clear missing", errorOf(clearTagsAtPath(missing)), "Failed to open file: " + noEntry},
      {"clear folder", errorOf(clearTagsAtPath(folder)), "Failed to open file: " + isDir},
      {"clear empty", errorOf(clearTagsAtPath(emptyFile)), "Failed to read audio file"},
      {"cover read missing", errorOf(readCoverImageAtPath(missing)), "Failed to read file: " + noEntry},
      {"cover read folder", errorOf(readCoverImageAtPath(folder)), "Failed to read file: " + isDir},
      {"cover read nul", errorOf(readCoverImageAtPath(nul)), "Failed to read file: " + nulText},
      {"cover read text", errorOf(readCoverImageAtPath(textFile)), "Failed to read audio file"},
      {"cover write missing", errorOf(writeCoverImageAtPath(missing, jpeg)), "Failed to read file: " + noEntry},
      {"cover write folder", errorOf(writeCoverImageAtPath(folder, jpeg)), "Failed to read file: " + isDir},
      {"cover write nul", errorOf(writeCoverImageAtPath(nul, jpeg)), "Failed to read file: " + nulText},
      {"cover write text", errorOf(writeCoverImageAtPath(textFile, jpeg)),
       "Failed to write cover image to buffer: Failed to read audio file"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  EXPECT_FALSE(fs::exists(missing)) << "nothing creates a missing file";
  // The tag write and the cover write were both tried on this file and must have left it alone.
  EXPECT_EQ(readFile(textFile), text("hello, this is not audio\n"));
}

// Uses permission bits to show which step comes first: the message tells whether the open, the
// read or the final write was refused.
TEST(OperationsPath, PermissionsFailInTheOrderOfTheSteps) {
  Scratch scratch;
  const Bytes mp3 = fixture("mpeg/id3v24.mp3");
  const Bytes notes = text("hello, this is not audio\n");
  const std::string readOnlyMp3 = scratch / "locked.mp3", readOnlyText = scratch / "locked.txt";
  const std::string writeOnlyMp3 = scratch / "dropbox.mp3";
  // Mode 0444 lets the file be read but not written, and 0200 the reverse, so each file blocks
  // exactly one kind of open.
  writeFile(readOnlyMp3, mp3, 0444);
  writeFile(readOnlyText, notes, 0444);
  writeFile(writeOnlyMp3, mp3, 0200);
  const ApiAudioTags record = fullRecord();
  const Bytes jpeg = fixture("images/cover.jpg");
  const std::string denied = "Permission denied (os error 13)";
  struct Case {
    const char* name;
    // Must stay a function: run while the table is built, the operation would execute in this
    // process with its own rights instead of in the child.
    std::function<std::string()> run;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The read-write open comes before anything is read.
      {"write read-only mp3", [&] { return errorOf(writeTagsAtPath(readOnlyMp3, record)); },
       "Failed to open file: " + denied},
      {"clear read-only mp3", [&] { return errorOf(clearTagsAtPath(readOnlyMp3)); }, "Failed to open file: " + denied},
      {"write read-only text", [&] { return errorOf(writeTagsAtPath(readOnlyText, record)); },
       "Failed to open file: " + denied},
      {"clear read-only text", [&] { return errorOf(clearTagsAtPath(readOnlyText)); },
       "Failed to open file: " + denied},
      // The cover write reads and computes first, and opens for writing last.
      {"cover write read-only mp3", [&] { return errorOf(writeCoverImageAtPath(readOnlyMp3, jpeg)); },
       "Failed to write file: " + denied},
      {"cover write read-only text", [&] { return errorOf(writeCoverImageAtPath(readOnlyText, jpeg)); },
       "Failed to write cover image to buffer: Failed to read audio file"},
      // The source is opened for reading before the destination for writing.
      {"read write-only", [&] { return errorOf(readTagsAtPath(writeOnlyMp3)); }, "Failed to open file: " + denied},
      {"write write-only", [&] { return errorOf(writeTagsAtPath(writeOnlyMp3, record)); },
       "Failed to open file: " + denied},
      {"clear write-only", [&] { return errorOf(clearTagsAtPath(writeOnlyMp3)); }, "Failed to open file: " + denied},
      {"cover read write-only", [&] { return errorOf(readCoverImageAtPath(writeOnlyMp3)); },
       "Failed to read file: " + denied},
      {"cover write write-only", [&] { return errorOf(writeCoverImageAtPath(writeOnlyMp3, jpeg)); },
       "Failed to read file: " + denied},
  };
  // Unprivileged, since the permission bits do not bind root. The child
  // reports each message through a file of its own.
  const std::string report = scratch / "report";
  // The first argument asks for the unprivileged child. Expectations are checked back in the
  // parent, since a failure recorded in the child would not reach this test's result.
  int code = inChild(true, [&] {
    std::ofstream out(report);
    for (const auto& c : cases) out << c.run() << '\n';
    // A report that could not be written gives code 1 and stops the test before missing lines are
    // compared.
    return out.good() ? 0 : 1;
  });
  ASSERT_EQ(code, 0);
  std::ifstream in(report);
  // Lines are matched to cases by position alone, so both loops must go through the table in the
  // same order. A missing line leaves got empty and fails its case.
  for (const auto& c : cases) {
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_EQ(readFile(readOnlyMp3), mp3);
  EXPECT_EQ(readFile(readOnlyText), notes);
  EXPECT_EQ(readFile(writeOnlyMp3), mp3);
  EXPECT_FALSE(hasLeftovers(scratch.dir()));
}

/// Bytes this process has read through read-like system calls so far.
std::uint64_t bytesReadSoFar() {
  // Each line is a name with a colon and a number, so the pair of reads takes one line at a time.
  // The rchar counter also includes data served from the page cache, so it does not depend on
  // whether the file was cached.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  // Zero stands for "no counter available", which the test below uses to skip itself.
  return 0;
}

TEST(OperationsPath, ReadsTouchOnlyTheTagsOfALargeFile) {
  if (bytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io here";
  Scratch scratch;
  // A 50 MB MP3 (sparse): the fixture's ID3v2 tag and audio at the start, its
  // ID3v1 tag at the very end.
  const Bytes small = fixture("mpeg/id3v24-id3v1.mp3");
  const std::string file = scratch / "large.mp3";
  const std::size_t size = 50u << 20;
  // Everything but the 128-byte ID3v1 tag goes in first; resizing then adds a hole up to 128 bytes
  // before the end, and the tag is appended there. The hole takes next to no disk space but would
  // count in full if it were read.
  writeFile(file, Bytes(small.begin(), small.end() - 128));
  fs::resize_file(file, size - 128);
  std::ofstream(file, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(small.data() + small.size() - 128), 128);
  ASSERT_EQ(fs::file_size(file), size);
  const auto expected = readTagsFromBytes(small);
  ASSERT_TRUE(expected);

  // The counter only grows, so the cost of one call is the difference between two readings.
  // Reading the counter itself adds a few bytes, which the limit of 1 MiB easily absorbs.
  std::uint64_t before = bytesReadSoFar();
  auto record = readTagsAtPath(file);
  const std::uint64_t readTagsRead = bytesReadSoFar() - before;
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(*record, *expected);
  EXPECT_LT(readTagsRead, 1u << 20) << "readTags read " << readTagsRead << " bytes of a 50 MB file";

  // Taken afresh, so the cover read is measured without the tag read before it.
  before = bytesReadSoFar();
  auto cover = readCoverImageAtPath(file);
  const std::uint64_t coverRead = bytesReadSoFar() - before;
  ASSERT_TRUE(cover) << cover.error().message;
  EXPECT_LT(coverRead, 1u << 20) << "readCoverImageFromFile read " << coverRead << " bytes of a 50 MB file";
}

// Makes the commit itself fail, after the new contents have been worked out, and checks that the
// old file survives whole.
TEST(OperationsPath, AFailedCommitKeepsTheFileAndCarriesTheOperationsPrefix) {
  Scratch scratch;
  const Bytes original = fixture("mpeg/id3v24-id3v1.mp3");
  const std::string file = scratch / "song.mp3";
  const std::string report = scratch / "report";
  writeFile(file, original);
  // The limit is set in a child so that it does not bind the rest of the test run. This child
  // keeps its rights, since permissions play no part here.
  int code = inChild(false, [&] {
    std::ofstream out(report);  // opened before the limit applies
    // Below the size of each new file, so every commit runs out of room.
    if (!limitFileSize(1024)) return 1;
    // Each operation must leave the file as it was, so all three start from the same original. The
    // three messages together are far shorter than 1024 bytes, so the report itself fits under the
    // limit.
    out << errorOf(writeTagsAtPath(file, fullRecord())) << '\n'
        << errorOf(clearTagsAtPath(file)) << '\n'
        << errorOf(writeCoverImageAtPath(file, fixture("images/cover.jpg"))) << '\n';
    out.flush();
    return 0;
  });
  ASSERT_EQ(code, 0);
  std::ifstream in(report);
  std::string messages[3];
  for (auto& m : messages) std::getline(in, m);
  // The cause is the same in all three, so only the prefixes differ, and these show which
  // operation's wording was used.
  EXPECT_EQ(messages[0], "Failed to write audio to buffer: File too large (os error 27)");
  EXPECT_EQ(messages[1], "Failed to write audio file: File too large (os error 27)");
  EXPECT_EQ(messages[2], "Failed to write file: File too large (os error 27)");
  EXPECT_EQ(readFile(file), original);
  // The new contents that did not fit must not stay behind as a partial file either.
  EXPECT_FALSE(hasLeftovers(scratch.dir()));
}

}  // namespace
}  // namespace tw
