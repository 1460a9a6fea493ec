/*
 * Checks the bounds and error texts of the byte-reading layer: views over memory, the in-memory
 * stream and the stream over a real file. Reads past the end come back as an empty optional or an
 * error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "metadata/core/byte_view.h"
#include "metadata/core/stream.h"

namespace tw {
namespace {

TEST(ByteView, ChecksEveryReadAgainstTheBytesThere) {
  Bytes b{0x00, 0x00, 0x02, 0x01, 0x80};
  ByteView v(b);
  // Bytes 00 00 02 01 are 0x201 in plain big-endian but 2 * 128 + 1 = 0x101 in 7-bit groups.
  EXPECT_EQ(v.u32be(0), 0x201u);
  EXPECT_EQ(v.u32be(2), std::nullopt);
  EXPECT_EQ(v.synchsafe32(0), 0x101u);
  EXPECT_EQ(v.synchsafe32(1), std::nullopt);  // 0x80 is no 7-bit group
  EXPECT_FALSE(v.sub(3, 3).has_value());
  // An empty range may start at the end, 5, but not beyond it.
  EXPECT_FALSE(v.has(6, 0));
  EXPECT_TRUE(v.has(5, 0));
}

TEST(MemoryStream, OverwritesGrowsAndTruncates) {
  MemoryStream s(Bytes{1, 2, 3});
  // Two of the three bytes written from offset 2 lie past the end, so the stream grows to 5.
  ASSERT_TRUE(s.seek(2));
  Bytes w{9, 8, 7};
  ASSERT_TRUE(s.write(w));
  EXPECT_EQ(s.bytes(), (Bytes{1, 2, 9, 8, 7}));
  ASSERT_TRUE(s.truncate(1));
  EXPECT_EQ(s.bytes(), (Bytes{1}));
}

TEST(ReadAt, RefusesToAllocateMoreThanTheStreamHolds) {
  MemoryStream s(Bytes(10, 0));
  auto r = readAt(s, 4, 0xFFFFFFFFFFull);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to fill whole buffer");
  // Offset 4 plus 6 bytes ends exactly at the stream's 10.
  auto ok = readAt(s, 4, 6);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 6u);
}

TEST(FileStream, OpenReportsTheSystemText) {
  auto r = FileStream::open("/no/such/file", FileStream::Mode::Read);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
  // The explicit length keeps the NUL inside the name; a C string would end there and name another
  // file, "a".
  auto nul = FileStream::open(std::string("a\0b", 3), FileStream::Mode::Read);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");
}

TEST(FileStream, AFifoWithoutAWriterDoesNotBlockTheOpen) {
  // mkdtemp writes the final name into this buffer, so it must be a modifiable array.
  char dir[] = "/tmp/tw-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (auto mode : {FileStream::Mode::Read, FileStream::Mode::ReadWrite}) {
    auto s = FileStream::open(fifo, mode);
    ASSERT_TRUE(s);
    if (mode == FileStream::Mode::Read) {
      std::uint8_t buf[4];
      auto n = s->read(buf);  // positioned reads fail on a pipe: an error, not a hang
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error().message, "Illegal seek (os error 29)");
    }
  }
  ::unlink(fifo.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace tw
