#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/metadata.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

using T = AudioFileType;

/// A file image assembled from text pieces and raw bytes.
struct FileBytes {
  Bytes b;
  FileBytes& text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  FileBytes& raw(std::initializer_list<std::uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  FileBytes& zerosTo(std::size_t size) {
    if (b.size() < size) b.resize(size, 0);
    return *this;
  }
  /// Puts a frame sync 0xFF `second` at `at`, zero-filling up to it.
  FileBytes& syncAt(std::size_t at, std::uint8_t second = 0xFB) {
    zerosTo(at);
    b.resize(std::max(b.size(), at + 2), 0);
    b[at] = 0xFF;
    b[at + 1] = second;
    return *this;
  }
};

FileBytes bytes() { return {}; }

/// "ID3" v2.4 with a 100-byte body (synchsafe 00 00 00 64), ending at 110.
FileBytes id3v2Of100() { return bytes().text("ID3").raw({4, 0, 0, 0, 0, 0, 100}).zerosTo(110); }

/// An Ogg first page whose single packet begins with `packet` at byte 28.
FileBytes oggWith(std::string_view packet) {
  return bytes()
      .text("OggS")
      .raw({0, 2})
      .zerosTo(26)
      .raw({1, static_cast<std::uint8_t>(packet.size())})
      .text(packet)
      .zerosTo(58);
}

struct Case {
  const char* name;
  Bytes file;
  std::optional<AudioFileType> expected;
};

TEST(DetectFileType, FollowsTheSignatureTable) {
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"ADTS sync FF F1", bytes().raw({0xFF, 0xF1}).b, T::Aac},
      {"MPEG-1 layer III FF FB", bytes().raw({0xFF, 0xFB}).b, T::Mpeg},
      {"MPEG-2.5 FF E2", bytes().raw({0xFF, 0xE2}).b, T::Mpeg},
      {"ADTS with protection absent bit FF F9", bytes().raw({0xFF, 0xF9}).b, T::Aac},
      {"ADTS layer bits set FF F3 is MPEG", bytes().raw({0xFF, 0xF3}).b, T::Mpeg},
      {"lone FF", bytes().raw({0xFF}).b, std::nullopt},
      {"FF DF is no sync, alone", bytes().raw({0xFF, 0xDF}).zerosTo(2000).b, std::nullopt},
      {"FF DF goes on to ftyp", bytes().raw({0xFF, 0xDF, 0, 0}).text("ftypM4A ").b, T::Mp4},
      {"FF DF goes on to the search", bytes().raw({0xFF, 0xDF}).syncAt(500, 0xF1).b, T::Aac},
      {"MAC", bytes().text("MAC").b, T::Ape},
      {"MAC and more", bytes().text("MAC ").raw({0x96, 0x0F}).zerosTo(64).b, T::Ape},
      {"M alone", bytes().text("M").b, std::nullopt},
      {"MA", bytes().text("MA").b, std::nullopt},
      {"M, not MAC, then MP+", bytes().text("MP+").raw({7}).b, T::Mpc},
      {"MP+ exactly", bytes().text("MP+").b, T::Mpc},
      {"MPCK", bytes().text("MPCK").zerosTo(40).b, T::Mpc},
      {"FORM AIFF", bytes().text("FORM").raw({0, 0, 0, 4}).text("AIFF").b, T::Aiff},
      {"FORM AIFC", bytes().text("FORM").raw({0, 0, 0, 4}).text("AIFC").b, T::Aiff},
      {"FORM 8SVX without sync", bytes().text("FORM").raw({0, 0, 0, 4}).text("8SVX").zerosTo(1500).b, std::nullopt},
      {"FORM 8SVX with a sync", bytes().text("FORM").raw({0, 0, 0, 4}).text("8SVX").syncAt(300).b, T::Mpeg},
      {"FORM 8SVX skips ftyp", bytes().text("FORMftyp8SVX").b, std::nullopt},
      {"FORM short: ftyp test applies", bytes().text("FORMftyp").b, T::Mp4},
      {"OggS Vorbis", oggWith("\x01vorbis").b, T::Vorbis},
      {"OggS Opus", oggWith("OpusHead").b, T::Opus},
      {"OggS Speex", oggWith("Speex   ").b, T::Speex},
      {"OggS Speex needs three blanks", oggWith("Speex  x").b, std::nullopt},
      {"OggS FLAC",
       oggWith("\x7f"
               "FLAC")
           .zerosTo(1500)
           .b,
       std::nullopt},
      {"OggS Theora", oggWith("\x80theora").zerosTo(1500).b, std::nullopt},
      {"OggS Theora with a sync", oggWith("\x80theora").syncAt(1000, 0xF1).b, T::Aac},
      {"OggS under 36 bytes", bytes().text("OggS").zerosTo(35).b, std::nullopt},
      {"fLaC", bytes().text("fLaC").b, T::Flac},
      {"fLa", bytes().text("fLa").b, std::nullopt},
      {"RIFF WAVE", bytes().text("RIFF").raw({4, 0, 0, 0}).text("WAVE").b, T::Wav},
      {"RIFF AVI without sync", bytes().text("RIFF").raw({4, 0, 0, 0}).text("AVI ").zerosTo(1500).b, std::nullopt},
      {"RIFF AVI skips ftyp", bytes().text("RIFFftypAVI ").b, std::nullopt},
      {"wvpk", bytes().text("wvpk").b, T::WavPack},
      {"ftyp", bytes().raw({0, 0, 0, 0x20}).text("ftypisom").b, T::Mp4},
      {"ftyp needs 8 bytes", bytes().raw({0, 0, 0, 0x20}).text("fty").b, std::nullopt},
      {"ID3 then fLaC", id3v2Of100().text("fLaC").zerosTo(200).b, T::Flac},
      {"ID3 then MAC", id3v2Of100().text("MAC ").b, T::Ape},
      {"ID3 then MPCK", id3v2Of100().text("MPCK").b, T::Mpc},
      {"ID3 then MP+", id3v2Of100().text("MP+").b, T::Mpc},
      {"ID3 then OggS", id3v2Of100().text("OggS").zerosTo(1500).b, std::nullopt},
      {"ID3 then wvpk", id3v2Of100().text("wvpk").zerosTo(1500).b, std::nullopt},
      {"ID3 then OggS with a sync", id3v2Of100().text("OggS").syncAt(600, 0xF1).b, T::Aac},
      {"ID3 then sync at once", id3v2Of100().raw({0xFF, 0xFB}).b, T::Mpeg},
      {"ID3 sync inside the tag only", id3v2Of100().syncAt(50).zerosTo(1500).b, std::nullopt},
      {"ID3 sync at window end", id3v2Of100().syncAt(110 + 1022).b, T::Mpeg},
      {"ID3 sync past window", id3v2Of100().syncAt(110 + 1023).b, std::nullopt},
      {"ID3 footer is not skipped", bytes().text("ID3").raw({4, 0, 0x10, 0, 0, 0, 2}).zerosTo(12).text("fLaC").b,
       T::Flac},
      {"ID3 ending past the file", bytes().text("ID3").raw({4, 0, 0, 0, 0, 0x7F, 0x7F}).zerosTo(40).b, std::nullopt},
      {"ID3 under 10 bytes", bytes().text("ID3").raw({4, 0, 0, 0, 0, 0}).b, std::nullopt},
      {"sync at 1022", bytes().syncAt(1022).b, T::Mpeg},
      {"ADTS sync at 1022", bytes().syncAt(1022, 0xF1).b, T::Aac},
      {"sync at 1023", bytes().syncAt(1023).b, std::nullopt},
      {"text file", bytes().text("just some words, no audio\n").b, std::nullopt},
  };
  for (const Case& c : cases) {
    MemorySource s(c.file);
    auto r = detectFileType(s);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

/// Counts the reads, and fails every read after the first `failAfterReads`.
class ReadCountingSource final : public ByteSource {
 public:
  explicit ReadCountingSource(Bytes bytes, std::size_t failAfterReads = SIZE_MAX)
      : inner_(std::move(bytes)), failAfter_(failAfterReads) {}
  std::uint64_t size() const override { return inner_.size(); }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (reads_++ >= failAfter_) return fail(errors::os(EIO));
    return inner_.readInto(offset, out);
  }
  std::size_t reads() const { return reads_; }

 private:
  test::OwnedSource inner_;
  std::size_t failAfter_;
  mutable std::size_t reads_ = 0;
};

TEST(DetectFileType, ReadsTheSearchWindowInOneGo) {
  // No signature and no sync: one read for the 36-byte head, one for the
  // whole 1024-byte window.
  ReadCountingSource s(bytes().zerosTo(5000).b);
  auto r = detectFileType(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(s.reads(), 2u);
}

TEST(DetectFileType, FailsOnlyOnAnInputError) {
  // The head read succeeds, the window read fails: the error's text comes back.
  ReadCountingSource s(bytes().zerosTo(3000).b, 1);
  auto r = detectFileType(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Input/output error (os error 5)");

  auto dir = FileSource::open("/", FileSource::Mode::Read);
  ASSERT_TRUE(dir);
  auto d = detectFileType(*dir);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tw
