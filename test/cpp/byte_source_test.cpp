#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

#include "metadata/core/byte_source.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/edit_plan.h"
#include "src/platform/file_system.h"
#include "test/cpp/scratch_folder.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

TEST(ByteView, ChecksEveryReadAgainstTheBytesThere) {
  Bytes b{0x00, 0x00, 0x02, 0x01, 0x80};
  ByteView v(b);
  EXPECT_EQ(v.u32be(0), 0x201u);
  EXPECT_EQ(v.u32be(2), std::nullopt);
  EXPECT_EQ(v.synchsafe32(0), 0x101u);
  EXPECT_EQ(v.synchsafe32(1), std::nullopt);  // 0x80 is no 7-bit group
  EXPECT_FALSE(v.sub(3, 3).has_value());
  EXPECT_FALSE(v.has(6, 0));
  EXPECT_TRUE(v.has(5, 0));
}

TEST(ByteSource, RefusesToAllocateMoreThanTheSourceHolds) {
  Bytes ten(10, 0);
  MemorySource s(ten);
  auto r = s.read(4, 0xFFFFFFFFFFull);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to fill whole buffer");
  auto ok = s.read(4, 6);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 6u);
  EXPECT_EQ(s.readUpTo(8, 100)->size(), 2u);
  EXPECT_EQ(s.readUpTo(80, 100)->size(), 0u);
}

TEST(FileSource, OpenReportsTheSystemText) {
  auto r = FileSource::open("/no/such/file", FileSource::Mode::Read);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
  auto nul = FileSource::open(std::string("a\0b", 3), FileSource::Mode::Read);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");
}

TEST(FileSource, AFifoWithoutAWriterDoesNotBlockTheOpen) {
  test_files::Scratch dir;
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (auto mode : {FileSource::Mode::Read, FileSource::Mode::ReadWrite}) {
    auto s = FileSource::open(fifo, mode);
    ASSERT_TRUE(s);
    auto n = s->readUpTo(0, 4);  // positioned reads fail on a pipe: an error, not a hang
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message, "Illegal seek (os error 29)");
  }
}

TEST(FileSource, ReadsInsideAndAcrossItsWindowsAsTheFileHolds) {
  test_files::Scratch dir;
  Bytes content(100000);
  std::mt19937 random(7);
  for (auto& b : content) b = static_cast<std::uint8_t>(random());
  const std::string path = (dir / "f.bin").string();
  test_files::writeFile(path, content);
  auto s = FileSource::open(path, FileSource::Mode::Read);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), content.size());
  // Small reads between the windows: from the probe window, then past its
  // end, which loads it anew.
  for (auto [at, n] : {std::pair<std::uint64_t, std::uint64_t>{0, 10}, {16380, 10}, {50000, 20000},
                       {50000, 10}, {50004, 100}, {53000, 2000}, {content.size() - 16390, 20},
                       {content.size() - 128, 128}, {content.size() - 20000, 20000}, {0, content.size()}}) {
    auto got = s->read(at, n);
    ASSERT_TRUE(got) << at;
    EXPECT_TRUE(std::equal(got->begin(), got->end(), content.begin() + static_cast<std::ptrdiff_t>(at))) << at;
  }
  EXPECT_FALSE(s->read(content.size() - 1, 2));
}

// Views of a file, taken before the head window is loaded and after it,
// give the file's bytes wherever the range lies; views of bytes in memory
// are those bytes themselves.
TEST(ByteSource, ViewsGiveTheBytesThereWithoutACopyWhereTheSourceHoldsThem) {
  test_files::Scratch dir;
  Bytes content(100000);
  std::mt19937 random(11);
  for (auto& b : content) b = static_cast<std::uint8_t>(random());
  const std::string path = (dir / "f.bin").string();
  test_files::writeFile(path, content);
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
      {0, 30000}, {0, 10}, {16380, 10}, {10, 40000}, {50000, 20000}, {content.size() - 128, 128}, {0, content.size()}};
  for (bool headFirst : {false, true}) {
    auto s = FileSource::open(path, FileSource::Mode::Read);
    ASSERT_TRUE(s);
    if (headFirst) {
      ASSERT_TRUE(s->read(0, 4));
    }
    for (auto [at, n] : ranges) {
      ScratchBuffer scratch = ScratchBuffer::borrow();
      auto got = s->view(at, n, scratch);
      ASSERT_TRUE(got) << at;
      ASSERT_EQ(got->size(), n);
      EXPECT_TRUE(std::equal(got->span().begin(), got->span().end(), content.begin() + static_cast<std::ptrdiff_t>(at)))
          << at << " " << headFirst;
    }
    ScratchBuffer scratch;
    auto past = s->view(content.size() - 1, 2, scratch);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message, "failed to fill whole buffer");
  }
  MemorySource memory(content);
  ScratchBuffer scratch;
  auto got = memory.view(5, 100, scratch);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data(), content.data() + 5);
  EXPECT_FALSE(memory.view(5, content.size(), scratch));
}

/// The file's reads, counted; the next one fails when `failNext` is set.
int readCalls = 0;
bool failNext = false;
platform::Outcome<std::size_t> countedRead(platform::FileHandle file, std::span<std::uint8_t> out, std::uint64_t at) {
  ++readCalls;
  if (std::exchange(failNext, false)) return std::unexpected(EIO);
  return platform::defaultFileCalls().readAt(file, out, at);
}

// A prefetched range is read in one call; the reads and views inside it are
// served from memory and its views stay valid through other reads; a failed
// prefetch, a second one, one a window serves and one past the cap read
// nothing more than the reads themselves would.
TEST(FileSource, APrefetchedRangeIsReadOnceAndServesWhatLiesInsideIt) {
  test_files::Scratch dir;
  Bytes content(4 << 20);
  std::mt19937 random(3);
  for (auto& b : content) b = static_cast<std::uint8_t>(random());
  const std::string path = (dir / "f.bin").string();
  test_files::writeFile(path, content);
  platform::FileCalls calls = platform::defaultFileCalls();
  calls.readAt = countedRead;
  platform::replaceFileCalls(calls);
  auto expectBytes = [&](ByteView got, std::uint64_t at) {
    return std::equal(got.span().begin(), got.span().end(), content.begin() + static_cast<std::ptrdiff_t>(at));
  };
  {
    auto s = FileSource::open(path, FileSource::Mode::Read);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->read(0, 4));  // the head window
    readCalls = 0;
    s->prefetch(10000, 120000);  // the head window's part is copied, the rest read
    EXPECT_EQ(readCalls, 1);
    ScratchBuffer scratch = ScratchBuffer::borrow();
    auto whole = s->view(10000, 120000, scratch);
    ASSERT_TRUE(whole);
    auto small = s->read(129990, 10);
    ASSERT_TRUE(small);
    EXPECT_TRUE(expectBytes(ByteView(*small), 129990));
    EXPECT_EQ(readCalls, 1);
    ASSERT_TRUE(s->read(200000, 10));  // the probe window, elsewhere
    s->prefetch(300000, 100000);       // only one range is kept
    EXPECT_EQ(readCalls, 2);
    EXPECT_TRUE(expectBytes(*whole, 10000));
    auto across = s->view(125000, 10000, scratch);  // past the range's end: read
    ASSERT_TRUE(across);
    EXPECT_TRUE(expectBytes(*across, 125000));
  }
  {
    auto s = FileSource::open(path, FileSource::Mode::Read);
    ASSERT_TRUE(s);
    readCalls = 0;
    s->prefetch(100, 1000);                   // the head window serves it
    s->prefetch(content.size() - 2000, 2000);  // the tail window serves it
    s->prefetch(50000, 3 << 20);              // past the cap
    EXPECT_EQ(readCalls, 0);
    failNext = true;
    s->prefetch(50000, 100000);  // fails: nothing is kept, nothing reported
    ScratchBuffer scratch = ScratchBuffer::borrow();
    auto got = s->view(50000, 100000, scratch);
    ASSERT_TRUE(got);
    EXPECT_TRUE(expectBytes(*got, 50000));
  }
  platform::restoreFileCalls();
}

TEST(ScratchBuffer, TheThreadKeepsItsBufferAndANestedBorrowGetsItsOwn) {
  const std::uint8_t* kept = nullptr;
  {
    ScratchBuffer outer = ScratchBuffer::borrow();
    kept = outer.take(1000).data();
    ScratchBuffer nested = ScratchBuffer::borrow();
    EXPECT_NE(nested.take(1000).data(), kept);
  }
  {
    ScratchBuffer again = ScratchBuffer::borrow();
    EXPECT_EQ(again.take(2000).data(), kept);  // within the first allocation
    again.take(ScratchBuffer::kKeptBytes + 1);  // too large to keep
  }
  ScratchBuffer fresh = ScratchBuffer::borrow();
  EXPECT_EQ(fresh.take(0).size(), 0u);
  EXPECT_EQ(fresh.take(10).size(), 10u);
}

// The plan against a plain vector edited the obvious way, over random edits.
TEST(EditPlan, ReadsAsTheEditedBytesOverRandomEdits) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    Bytes original(random() % 200);
    for (auto& b : original) b = static_cast<std::uint8_t>(random() % 4);
    MemorySource source(original);
    EditPlan plan(source);
    Bytes expected = original;
    for (int edit = 0; edit < 6; ++edit) {
      const std::size_t at = expected.empty() ? 0 : random() % (expected.size() + 1);
      const std::size_t length = random() % (expected.size() - at + 1);
      Bytes bytes(random() % 12);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 4);
      if (random() % 5 == 0) {
        const std::size_t size = random() % (expected.size() + 10);
        plan.resize(size);
        expected.resize(size, 0);
        continue;
      }
      ASSERT_TRUE(plan.replace(at, length, bytes));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at),
                     expected.begin() + static_cast<std::ptrdiff_t>(at + length));
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
      // A read anywhere between edits: the plan searches from where the last
      // read or edit left it.
      const std::size_t from = random() % (expected.size() + 1);
      Bytes got(random() % (expected.size() - from + 1));
      ASSERT_TRUE(plan.readInto(from, got));
      ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<std::ptrdiff_t>(from)));
    }
    ASSERT_EQ(plan.size(), expected.size());
    EXPECT_EQ(*plan.render(), expected) << "round " << round;
    EXPECT_EQ(plan.changed(), expected != original || plan.sourceMoved());
  }
}

TEST(EditPlan, AReplacementByTheSameBytesChangesNothing) {
  Bytes original{1, 2, 3, 4, 5, 6, 7, 8};
  MemorySource source(original);
  EditPlan plan(source);
  ASSERT_TRUE(plan.replace(2, 4, Bytes{3, 4, 5, 6}));
  EXPECT_FALSE(plan.changed());
  // Only the differing middle becomes new bytes; the rest stays the source's.
  ASSERT_TRUE(plan.replace(0, 8, Bytes{1, 2, 3, 9, 9, 6, 7, 8}));
  ASSERT_EQ(plan.pieces().size(), 3u);
  EXPECT_EQ(plan.pieces()[1].length, 2u);
  EXPECT_FALSE(plan.sourceMoved());
  EXPECT_TRUE(plan.changed());
}

TEST(EditPlan, AReplacementKeepsExactlyTheEqualBytesAtEitherEnd) {
  // Differences just before, at and after the compared blocks' edges, in
  // replacements of equal, larger and smaller size.
  for (const std::size_t size : {1u, 63u, 64u, 65u, 200u, 1000u}) {
    for (const std::size_t first : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 500u, 999u}) {
      if (first >= size) continue;
      for (const std::size_t last : {first, first + 1, first + 63, first + 64, first + 130, size - 1}) {
        if (last < first || last >= size) continue;
        for (const int grow : {0, 5, -1}) {
          Bytes original(size + 20);
          for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7 + 1);
          Bytes bytes(original.begin() + 10, original.begin() + 10 + static_cast<std::ptrdiff_t>(size));
          bytes[first] ^= 0xff;
          bytes[last] ^= 0x0f;
          if (grow > 0) bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(last) + 1, grow, 0xee);
          if (grow < 0 && last + 1 < size) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(last) + 1);
          const std::size_t suffix = size - 1 - last - (grow < 0 && last + 1 < size ? 1 : 0);
          MemorySource source(original);
          EditPlan plan(source);
          ASSERT_TRUE(plan.replace(10, size, bytes));
          Bytes expected(original.begin(), original.begin() + 10);
          expected.insert(expected.end(), bytes.begin(), bytes.end());
          expected.insert(expected.end(), original.begin() + 10 + static_cast<std::ptrdiff_t>(size), original.end());
          ASSERT_EQ(*plan.render(), expected) << size << " " << first << " " << last << " " << grow;
          ASSERT_EQ(plan.pieces().size(), 3u) << size << " " << first << " " << last << " " << grow;
          EXPECT_EQ(plan.pieces()[1].length, bytes.size() - first - suffix)
              << size << " " << first << " " << last << " " << grow;
        }
      }
    }
  }
}

TEST(EditPlan, AReplacementFindsTheEqualEndsAcrossReadRuns) {
  // The old bytes are compared in runs of 4 KiB, then 8, 16 ... KiB from each
  // end: differences at and beside those runs' edges, in ranges of several runs.
  const std::size_t size = 40000;
  for (const std::size_t first : {0u, 4095u, 4096u, 4097u, 12287u, 12288u, 30000u}) {
    for (const std::size_t fromEnd : {0u, 4095u, 4096u, 4097u, 12288u, 39999u - 30000u}) {
      const std::size_t last = size - 1 - fromEnd;
      if (last < first) continue;
      Bytes original(size + 20);
      for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 13 + 5);
      Bytes bytes(original.begin() + 10, original.begin() + 10 + static_cast<std::ptrdiff_t>(size));
      bytes[first] ^= 0xff;
      bytes[last] ^= 0x0f;
      test::CountingSource source(original);
      EditPlan plan(source);
      ASSERT_TRUE(plan.replace(10, size, bytes));
      Bytes expected(original);
      std::copy(bytes.begin(), bytes.end(), expected.begin() + 10);
      ASSERT_EQ(*plan.render(), expected) << first << " " << fromEnd;
      ASSERT_EQ(plan.pieces().size(), 3u) << first << " " << fromEnd;
      EXPECT_EQ(plan.pieces()[1].length, last - first + 1) << first << " " << fromEnd;
    }
  }
}

TEST(EditPlan, AReplacementReadsTheOldBytesOnlyWhileTheyAgree) {
  // A new tag that differs from the old one near both ends (a longer title
  // moves everything behind it) reads a run from each end, not the old tag
  // through; one that differs in the middle reads about twice what agrees
  // at most.
  const std::size_t size = std::size_t{3} << 20;
  Bytes original(size);
  for (std::size_t i = 0; i < size; ++i) original[i] = static_cast<std::uint8_t>(i * 7 + 3);
  {
    Bytes bytes(original);
    bytes[20] ^= 1;
    bytes[size - 20] ^= 1;
    test::CountingSource source(original);
    EditPlan plan(source);
    ASSERT_TRUE(plan.replace(0, size, std::move(bytes)));
    EXPECT_LE(source.bytesRead(), 2u * 4096u);
  }
  {
    Bytes bytes(original);
    bytes[size / 2] ^= 1;
    test::CountingSource source(original);
    EditPlan plan(source);
    ASSERT_TRUE(plan.replace(0, size, std::move(bytes)));
    EXPECT_LE(source.bytesRead(), 2u * size);
    EXPECT_EQ(plan.newByteCount(), 1u);
  }
}

TEST(EditPlan, KnowsWhenAKeptByteMoves) {
  Bytes original(100, 7);
  MemorySource source(original);
  {
    EditPlan plan(source);
    ASSERT_TRUE(plan.replace(90, 10, Bytes(30, 1)));  // the end grows: nothing moves
    EXPECT_FALSE(plan.sourceMoved());
    plan.resize(50);
    EXPECT_FALSE(plan.sourceMoved());
  }
  {
    EditPlan plan(source);
    ASSERT_TRUE(plan.insert(0, Bytes(3, 1)));
    EXPECT_TRUE(plan.sourceMoved());
  }
  {
    EditPlan plan(source);
    EXPECT_FALSE(plan.replace(90, 11, Bytes{}));  // past the end
    EXPECT_FALSE(plan.changed());
  }
}

}  // namespace
}  // namespace tw
