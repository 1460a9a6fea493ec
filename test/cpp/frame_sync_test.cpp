/*
 * Checks the recognition of MPEG audio and ADTS AAC by their frames, in three layers. First the
 * header parsers get single headers and must return the frame length or nothing. Then
 * confirmedFrameAt has to find a second matching header, or the end of the data, where that length
 * leads. Last, searchFrameSync looks for the first confirmed frame in a limited window. The inputs
 * are fixture files that the tests cut, shift or patch, served by an in-memory source that can
 * also fail on demand.
 */
#include "metadata/detect/frame_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "test/cpp/scratch_folder.h"

namespace tw {
namespace {

using T = AudioFileType;

/// Bytes in memory as a ByteSource, counting reads; fails every read from
/// `failAt` on.
class BytesSource final : public ByteSource {
 public:
  // `failAt` counts reads from zero, so 0 fails the first one; the default is never reached in
  // practice.
  explicit BytesSource(Bytes bytes, std::size_t failAt = SIZE_MAX) : bytes_(std::move(bytes)), failAt_(failAt) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // The counter rises before either check, so failed reads count too, and the planned error wins
    // over the range error.
    if (reads_++ >= failAt_) return fail(errors::os(EIO));
    if (!has(offset, out.size())) return fail(errors::kFillWholeBuffer);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return {};
  }
  std::size_t reads() const { return reads_; }

 private:
  Bytes bytes_;
  std::size_t failAt_;
  // Mutable because readInto is const in the ByteSource interface, yet has to count.
  mutable std::size_t reads_ = 0;
};

using test_files::readFile;
namespace fs = std::filesystem;

Bytes fixture(const std::string& name) { return readFile(fs::path(TW_SOURCE_DIR) / "test/fixtures" / name); }

/// `n` zero bytes, then `tail`.
Bytes after(std::size_t n, const Bytes& tail) {
  Bytes out(n, 0);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The minimum keeps this from lengthening the data, as a plain resize would append zeros to a
// short input.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

TEST(FrameHeader, MpegFieldsGiveTheFrameLength) {
  struct Case {
    const char* name;
    Bytes header;
    std::optional<std::uint32_t> length;  // nullopt: no valid header
  };
  const std::vector<Case> cases = {
      // lame's first frame of the fixtures: MPEG-2 layer III, 32 kbit/s, 22050 Hz.
      {"MPEG-2 layer III 32k 22050", {0xFF, 0xF3, 0x40, 0xC4}, 104},
      {"with padding", {0xFF, 0xF3, 0x42, 0xC4}, 105},
      {"MPEG-1 layer III 128k 44100", {0xFF, 0xFB, 0x90, 0x64}, 417},
      {"MPEG-1 layer III 320k 32000 padded", {0xFF, 0xFB, 0xEA, 0x00}, 1441},
      {"MPEG-1 layer I 288k 44100", {0xFF, 0xFF, 0x90, 0x00}, 312},
      {"MPEG-1 layer II 384k 48000", {0xFF, 0xFD, 0xE4, 0x00}, 1152},
      {"MPEG-2 layer II 64k 22050", {0xFF, 0xF5, 0x80, 0x00}, 417},
      {"MPEG-2.5 layer III 8k 8000", {0xFF, 0xE3, 0x18, 0x00}, 72},
      {"MPEG-2.5 layer II 160k 8000", {0xFF, 0xE5, 0xE8, 0x00}, 2880},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x64}, std::nullopt},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x64}, std::nullopt},
      {"free format", {0xFF, 0xFB, 0x00, 0x64}, std::nullopt},
      {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x64}, std::nullopt},
      {"sampling index 3", {0xFF, 0xFB, 0x9C, 0x64}, std::nullopt},
      {"no sync", {0xFF, 0xDB, 0x90, 0x64}, std::nullopt},
      {"three bytes", {0xFF, 0xFB, 0x90}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto h = parseMpegHeader(c.header);
    // Stops on a mismatch, so that the lengths below are read only when both sides have one. Cases
    // that expect no header end at the next line.
    ASSERT_EQ(h.has_value(), c.length.has_value()) << c.name;
    if (!h) continue;
    EXPECT_EQ(h->frameLength, *c.length) << c.name;
    EXPECT_EQ(h->type, T::Mpeg);
    EXPECT_EQ(parseFrameHeader(c.header)->frameLength, *c.length) << c.name;
  }
}

TEST(FrameHeader, AdtsFieldsGiveTheFrameLength) {
  // ffmpeg's first frame of the fixtures: no CRC, sampling index 7, 226 bytes.
  const Bytes first = cut(fixture("aac/no-tags.aac"), 7);
  struct Case {
    const char* name;
    Bytes header;
    std::optional<std::uint32_t> length;
  };
  // The 13-bit frame length is spread over three bytes: 2 bits in byte 3, 8 in byte 4 and 3 at the
  // top of byte 5. For 226 these are 0, 28 and 2. The largest value is 8191.
  auto withLength = [](Bytes h, std::uint32_t length) {
    h[3] = static_cast<std::uint8_t>((h[3] & 0xFC) | (length >> 11));
    h[4] = static_cast<std::uint8_t>(length >> 3);
    h[5] = static_cast<std::uint8_t>((h[5] & 0x1F) | (length & 0x07) << 5);
    return h;
  };
  // Clearing the lowest bit of byte 1 announces a CRC, which lengthens the header from 7 to 9
  // bytes and raises the shortest valid frame with it.
  auto withCrc = [](Bytes h) {
    h[1] &= 0xFE;
    return h;
  };
  // The sampling index is the four bits above the lowest two of byte 2. Index 12 is the last one
  // that names a rate.
  auto withIndex = [](Bytes h, std::uint8_t index) {
    h[2] = static_cast<std::uint8_t>((h[2] & 0xC3) | index << 2);
    return h;
  };
  const std::vector<Case> cases = {
      {"ffmpeg's first frame", first, 226},
      {"the longest frame", withLength(first, 8191), 8191},
      {"a header alone", withLength(first, 7), 7},
      {"shorter than the header", withLength(first, 6), std::nullopt},
      {"zero length", withLength(first, 0), std::nullopt},
      {"with a CRC, 9 bytes", withLength(withCrc(first), 9), 9},
      {"with a CRC, shorter than header and CRC", withLength(withCrc(first), 8), std::nullopt},
      {"sampling index 12", withIndex(first, 12), 226},
      {"sampling index 13", withIndex(first, 13), std::nullopt},
      {"sampling index 15", withIndex(first, 15), std::nullopt},
      {"six bytes", cut(first, 6), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto h = parseAdtsHeader(c.header);
    ASSERT_EQ(h.has_value(), c.length.has_value()) << c.name;
    if (!h) continue;
    EXPECT_EQ(h->frameLength, *c.length) << c.name;
    EXPECT_EQ(h->type, T::Aac);
    EXPECT_EQ(parseFrameHeader(c.header)->type, T::Aac) << c.name;
  }
  // The type the sync names decides which rules apply: FF F1 is never MPEG.
  EXPECT_FALSE(parseMpegHeader(first));
  // The zeros fill the MPEG header up to the 7 bytes of an ADTS header, so it is refused for its
  // layer bits and not for being short.
  EXPECT_FALSE(parseAdtsHeader(Bytes{0xFF, 0xF3, 0x40, 0xC4, 0, 0, 0}));
}

TEST(FrameConfirmation, NeedsTheEndOfTheDataOrAnotherHeaderOfTheStream) {
  const Bytes mp3 = fixture("mpeg/no-tags.mp3");
  const Bytes aac = fixture("aac/no-tags.aac");
  // Patches a copy of the file at the header that follows the first frame: offset 104 for the MP3
  // fixture, 226 for the AAC one. The first frame stays valid, so only the comparison with its
  // successor can change the outcome.
  auto second = [](Bytes b, std::size_t at, auto change) {
    change(b[at], b[at + 1], b[at + 2]);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t at;
    std::optional<AudioFileType> expected;
  };
  // A frame that ends exactly with the data counts, but a started second header does not: a cut at
  // 107 leaves 3 of 4 bytes, one at 232 leaves 6 of 7. The second header may differ in bitrate, as
  // it does in variable bitrate files, but not in version, layer, sampling rate or kind of stream.
  const std::vector<Case> cases = {
      {"lame's frames", mp3, 0, T::Mpeg},
      {"ffmpeg's ADTS frames", aac, 0, T::Aac},
      {"one frame to the end", cut(mp3, 104), 0, T::Mpeg},
      {"one ADTS frame to the end", cut(aac, 226), 0, T::Aac},
      {"the frame cut short", cut(mp3, 103), 0, std::nullopt},
      {"the ADTS frame cut short", cut(aac, 225), 0, std::nullopt},
      {"the next header cut short", cut(mp3, 107), 0, std::nullopt},
      {"the next ADTS header cut short", cut(aac, 232), 0, std::nullopt},
      {"a second frame at any bitrate", second(mp3, 104, [](auto&, auto&, auto& b2) { b2 = (b2 & 0x0F) | 0x80; }), 0,
       T::Mpeg},
      {"a second frame of another sampling rate",
       second(mp3, 104, [](auto&, auto&, auto& b2) { b2 = static_cast<std::uint8_t>((b2 & 0xF3) | 0x04); }), 0,
       std::nullopt},
      {"a second frame of another layer", second(mp3, 104, [](auto&, auto& b1, auto&) { b1 = 0xF5; }), 0, std::nullopt},
      {"a second frame of another version", second(mp3, 104, [](auto&, auto& b1, auto&) { b1 = 0xFB; }), 0,
       std::nullopt},
      {"an invalid second header", second(mp3, 104, [](auto&, auto&, auto& b2) { b2 |= 0xF0; }), 0, std::nullopt},
      {"no sync at the next frame", second(mp3, 104, [](auto& b0, auto&, auto&) { b0 = 0xFE; }), 0, std::nullopt},
      {"an ADTS frame of another sampling index",
       second(aac, 226, [](auto&, auto&, auto& b2) { b2 = static_cast<std::uint8_t>((b2 & 0xC3) | 3 << 2); }), 0,
       std::nullopt},
      {"an MPEG header after an ADTS frame", second(aac, 226, [](auto&, auto& b1, auto&) { b1 = 0xF3; }), 0,
       std::nullopt},
      {"a frame in the middle", mp3, 104, T::Mpeg},
      {"inside a frame", mp3, 1, std::nullopt},
      {"past the end", mp3, mp3.size(), std::nullopt},
  };
  for (const Case& c : cases) {
    BytesSource source(c.file);
    auto r = confirmedFrameAt(source, c.at);
    // Finding no frame is a successful result with an empty optional, even for an offset at the
    // end of the data. An error is left for failed reads.
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r ? std::optional((*r)->type) : std::nullopt, c.expected) << c.name;
  }
}

TEST(FrameSyncSearch, FindsTheFirstConfirmedFrameStartingInTheWindow) {
  const Bytes mp3 = fixture("mpeg/no-tags.mp3");
  const Bytes aac = fixture("aac/no-tags.aac");
  // A pair that starts no valid header, then real frames.
  Bytes falsePairFirst = after(300, mp3);
  // FF E0 passes as an 11-bit sync, but its layer bits are 00, which is reserved.
  falsePairFirst[10] = 0xFF;
  falsePairFirst[11] = 0xE0;
  // A valid header whose frame is not followed by another, then real frames.
  Bytes unconfirmedFirst = after(300, aac);
  // The copied header is valid and claims 104 bytes, so its successor should stand at offset 124,
  // where there are only zeros. The search has to go on to the AAC frames at 300.
  std::copy_n(mp3.begin(), 4, unconfirmedFirst.begin() + 20);
  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t start;
    std::optional<AudioFileType> expected;
  };
  // Both sync bytes must lie within 1024 bytes of the start: 1022 + 2 just fits, 1023 + 2 does
  // not. The cases with 50 bytes more show that the window moves with the start. The image and
  // gzip fixtures must give no match.
  const std::vector<Case> cases = {
      {"frames at once", mp3, 0, T::Mpeg},
      {"sync at 1022", after(1022, mp3), 0, T::Mpeg},
      {"ADTS sync at 1022", after(1022, aac), 0, T::Aac},
      {"sync at 1023", after(1023, mp3), 0, std::nullopt},
      {"sync at 1022 from a start", after(1022 + 50, mp3), 50, T::Mpeg},
      {"sync at 1023 from a start", after(1023 + 50, mp3), 50, std::nullopt},
      {"frames before the start do not count", after(1500, mp3), 0, std::nullopt},
      {"a false pair is passed over", falsePairFirst, 0, T::Mpeg},
      {"an unconfirmed header is passed over", unconfirmedFirst, 0, T::Aac},
      {"the JPEG's markers", fixture("nonaudio/photo.jpg"), 0, std::nullopt},
      {"the WebP's data", fixture("nonaudio/photo.webp"), 0, std::nullopt},
      {"the gzip stream", fixture("nonaudio/numbers.gz"), 0, std::nullopt},
      {"empty", {}, 0, std::nullopt},
      {"start past the end", mp3, mp3.size() + 10, std::nullopt},
  };
  for (const Case& c : cases) {
    BytesSource source(c.file);
    auto r = searchFrameSync(source, c.start);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST(FrameSyncSearch, PassesTheReadErrorOn) {
  const Bytes file = after(100, fixture("mpeg/no-tags.mp3"));
  // Lets zero, one or two reads succeed first, so the failure also hits the later reads of a
  // search. The error has to come back each time and must not be taken for a candidate that was
  // not confirmed.
  for (std::size_t failAt : {0u, 1u, 2u}) {
    BytesSource source(file, failAt);
    auto r = searchFrameSync(source, 0);
    ASSERT_FALSE(r) << failAt;
    EXPECT_EQ(r.error().message, "Input/output error (os error 5)");
  }
}

}  // namespace
}  // namespace tw
