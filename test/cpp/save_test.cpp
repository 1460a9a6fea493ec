/*
 * Checks tag saving end to end on synthetic audio files: which file type the bytes are recognised
 * as, which tags that type accepts, and which bytes come out. Small builders make the least input
 * each type needs. A save test fills a TagSet, hands it to saveTags with the plan of a
 * PlannedFile, then compares the bytes that file yields. The error texts are compared word for
 * word, so rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include "test/cpp/tag_builders.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/containers/container.h"
#include "metadata/core/byte_view.h"
#include "metadata/metadata.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

using F = TagFormat;
using T = AudioFileType;

Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

/// Two MPEG-1 layer III frame headers' worth of audio: a frame sync and zeros.
Bytes mpegFrames() {
  // The header FF FB 90 64 means 128 kbit/s at 44100 Hz without padding, so a frame takes 144 *
  // 128000 / 44100 = 417 bytes, rounded down. The second header therefore has to sit at 417, and
  // two frames make 834.
  Bytes b(834, 0);
  b[0] = 0xFF, b[1] = 0xFB, b[2] = 0x90, b[3] = 0x64;
  b[417] = 0xFF, b[418] = 0xFB, b[419] = 0x90, b[420] = 0x64;
  return b;
}

/// Two ADTS frames of 200 bytes: a header each, then zeros.
Bytes adtsFrames() {
  Bytes b(400, 0);
  for (std::size_t at : {0, 200}) {
    // The 13-bit frame length spans the low two bits of byte 3, byte 4 and the top three bits of
    // byte 5: 0, 0x19 and 0 give 25 * 8 = 200. It has to match the distance between the two
    // headers.
    const std::array<std::uint8_t, 7> header{0xFF, 0xF1, 0x50, 0x80, 0x19, 0x1F, 0xFC};
    std::copy(header.begin(), header.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return b;
}

Bytes flacStart() {
  Bytes b = ascii("fLaC");
  // A metadata block header: 0x80 is the last-block flag with type 0 (STREAMINFO), followed by the
  // 24-bit body length 34. The zeroed body brings the whole to 42 bytes.
  b.insert(b.end(), {0x80, 0, 0, 34});
  b.resize(b.size() + 34, 0);
  return b;
}

using test::tagWithTitle;

/// The smallest bytes each type is recognised from.
Bytes signatureOf(T type) {
  // The zeros after the head give every signature built here 64 bytes. Heads with embedded NULs
  // must come as a string_view with an explicit length, as a bare literal would end at its first
  // NUL.
  auto padded = [](std::string_view head) {
    Bytes b = ascii(head);
    b.resize(64, 0);
    return b;
  };
  // An Ogg page header has 27 fixed bytes plus one lacing byte per segment, so with a single
  // segment the packet starts at 28. The codec is told from the start of that packet.
  auto ogg = [&](std::string_view packet) {
    Bytes b = padded("OggS");
    std::copy(packet.begin(), packet.end(), b.begin() + 28);
    return b;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it:
  // unsplit, \x04 followed by AIFF would swallow the A.
  switch (type) {
    case T::Aac:
      return adtsFrames();
    case T::Aiff:
      return padded(
          std::string_view("FORM\0\0\0\x04"
                           "AIFF",
                           12));
    case T::Ape:
      return padded("MAC ");
    case T::Flac:
      return flacStart();
    case T::Mpeg:
      return mpegFrames();
    case T::Mp4:
      return padded(
          std::string_view("\0\0\0\x10"
                           "ftypM4A ",
                           12));
    case T::Mpc:
      return padded("MPCK");
    case T::Opus:
      return ogg("OpusHead");
    case T::Vorbis:
      return ogg("\x01vorbis");
    case T::Speex:
      return ogg("Speex   ");
    case T::Wav:
      return padded(
          std::string_view("RIFF\x04\0\0\0"
                           "WAVE",
                           12));
    case T::WavPack:
      return padded("wvpk");
    case T::TrueAudio:
      return padded("TTA1");
    case T::Dsf:
      return padded("DSD ");
    case T::Dsdiff:
      return padded(
          std::string_view("FRM8\0\0\0\0\0\0\0\x04"
                           "DSD ",
                           16));
    case T::Asf:
      return padded(std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16));
    case T::Matroska:
      return padded(
          std::string_view("\x1A\x45\xDF\xA3\x8B\x42\x82\x88"
                           "matroska",
                           16));
  }
  return {};
}

// Written out by hand, so a new file type is only tested here once it is added to this list and to
// signatureOf.
constexpr std::array kAllTypes{T::Aac,  T::Aiff,  T::Ape, T::Flac,    T::Mpeg,      T::Mp4, T::Mpc,   T::Opus,
                               T::Vorbis, T::Speex, T::Wav, T::WavPack, T::TrueAudio, T::Dsf, T::Dsdiff, T::Asf,
                               T::Matroska};

TEST(DetectFileType, KnowsEveryTypeFromItsShortestSignature) {
  for (T type : kAllTypes) {
    test::OwnedSource s(signatureOf(type));
    auto r = detectFileType(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, type) << fileTypeName(type);
  }
}

// The bytes are a recognisable FLAC start, yet reading fails: the caller has to pass the type on,
// as readAudioFile does not look for one itself.
TEST(ReadAudioFile, FailsWithoutAType) {
  test::OwnedSource s(flacStart());
  auto none = readAudioFile(s, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No format could be determined from the provided file");
}

// Types whose container is still to come are recognised, then read and save
// as clean failures that leave the bytes alone.
TEST(ReadAudioFile, TypesWithoutAContainerFailCleanly) {
  for (T type : kAllTypes) {
    // Types that do have container operations are skipped, so this test covers less as containers
    // are added.
    if (containerOps(type)) continue;
    const Bytes file = signatureOf(type);
    MemorySource s(file);
    auto read = readAudioFile(s, type);
    ASSERT_FALSE(read) << fileTypeName(type);
    EXPECT_EQ(read.error().message, std::string(fileTypeName(type)) + ": not supported yet");

    TagSet set(type);
    // The primary format is one the type can hold, so insert keeps the tag and the refusal below
    // comes from saveTags, not from an empty set.
    set.insert(tagWithTitle(primaryTagFormat(type), "t"));
    test::PlannedFile dest(file);
    auto saved = saveTags(set, dest.plan, SaveOptions{});
    ASSERT_FALSE(saved) << fileTypeName(type);
    EXPECT_EQ(saved.error().message, "Attempted to write a tag to a format that does not support it");
    EXPECT_EQ(dest.bytes(), file);
  }
}

TEST(SaveTags, RefusesBeforeTouchingTheBytes) {
  struct Case {
    const char* name;
    Bytes file;
    TagFormat format;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"no type", ascii("plain text, not audio"), F::Id3v2, "No format could be determined from the provided file"},
      {"empty destination", {}, F::Id3v2, "No format could be determined from the provided file"},
      {"MPEG cannot hold a Vorbis comment", mpegFrames(), F::VorbisComment,
       "Attempted to write a tag to a format that does not support it"},
      {"ADTS cannot hold APEv2", adtsFrames(), F::ApeTag,
       "Attempted to write a tag to a format that does not support it"},
      {"FLAC cannot hold ID3v1", flacStart(), F::Id3v1,
       "Attempted to write a tag to a format that does not support it"},
  };
  for (const Case& c : cases) {
    // The set claims MPEG in every case. MPEG can hold APEv2 and ID3v1, so the ADTS and FLAC rows
    // fail only because the type is taken from the bytes.
    TagSet set(T::Mpeg);
    // Pushed straight into the list, because insert would drop the Vorbis comment for an MPEG set,
    // and saving the resulting empty set succeeds.
    set.tags.push_back(tagWithTitle(c.format, "t"));
    test::PlannedFile dest(c.file);
    auto r = saveTags(set, dest.plan, SaveOptions{});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_EQ(dest.bytes(), c.file) << c.name;
  }
}

TEST(SaveTags, EmptySetLeavesTheBytes) {
  test::PlannedFile dest(mpegFrames());
  ASSERT_TRUE(saveTags(TagSet(T::Mpeg), dest.plan, SaveOptions{}));
  EXPECT_EQ(dest.bytes(), mpegFrames());
}

TEST(SaveTags, UsesTheTypeTheCurrentBytesHave) {
  // The set says Flac, the bytes say MPEG: the bytes decide, so the ID3v1 tag
  // lands behind the frames.
  TagSet set(T::Flac);
  // Bypasses insert, which would refuse ID3v1 for a Flac set and leave nothing to save.
  set.tags.push_back(tagWithTitle(F::Id3v1, "Song"));
  test::PlannedFile mp3(mpegFrames());
  ASSERT_TRUE(saveTags(set, mp3.plan, SaveOptions{}));
  const Bytes out = mp3.bytes();
  // An ID3v1 tag is always 128 bytes, so the file grows from 834 to 962.
  ASSERT_EQ(out.size(), mpegFrames().size() + 128);
  EXPECT_TRUE(ByteView(out).startsWith(834, "TAGSong"));
}

TEST(SaveTags, WritesInListOrderAndStopsAtTheFirstFailure) {
  TagSet set(T::Mpeg);
  set.tags.push_back(tagWithTitle(F::Id3v1, "One"));
  // MPEG cannot hold this one. It stands between two valid tags to show both sides of the failure,
  // and is pushed directly since insert would leave it out.
  set.tags.push_back(tagWithTitle(F::VorbisComment, "Two"));
  set.tags.push_back(tagWithTitle(F::Id3v2, "Three"));
  test::PlannedFile dest(mpegFrames());
  auto r = saveTags(set, dest.plan, SaveOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Attempted to write a tag to a format that does not support it");
  // The tag before the failure is written, the one after it is not.
  const Bytes out = dest.bytes();
  ASSERT_EQ(out.size(), mpegFrames().size() + 128);
  // The frame sync is still at offset 0, so no ID3v2 tag was put in front.
  EXPECT_TRUE(ByteView(out).startsWith(0, "\xFF\xFB"));
  EXPECT_TRUE(ByteView(out).startsWith(834, "TAGOne"));
}

TEST(SaveTags, RecognisesTheTypeAgainBehindANewId3v2Tag) {
  // After the ID3v2 tag goes in front, the ID3v1 writer must still find an
  // MPEG stream: recognition skips the new tag and finds the frame sync.
  TagSet set(T::Mpeg);
  set.insert(tagWithTitle(F::Id3v2, "Front"));
  set.insert(tagWithTitle(F::Id3v1, "Back"));
  test::PlannedFile dest(mpegFrames());
  ASSERT_TRUE(saveTags(set, dest.plan, SaveOptions{}));
  const Bytes bytes = dest.bytes();
  const ByteView out(bytes);
  // Version 2.4, revision 0, no flags. The explicit length 6 keeps the two zero bytes in the
  // comparison.
  ASSERT_TRUE(out.startsWith(0, std::string_view("ID3\x04\x00\x00", 6)));
  // The size field holds four groups of 7 bits and does not count the 10-byte header, hence the 10
  // + size below.
  const std::uint32_t size = *out.synchsafe32(6);
  EXPECT_EQ(out.size(), 10 + size + mpegFrames().size() + 128);
  EXPECT_TRUE(out.startsWith(10 + size, "\xFF\xFB"));
  EXPECT_TRUE(out.startsWith(out.size() - 128, "TAGBack"));
}

}  // namespace
}  // namespace tw
