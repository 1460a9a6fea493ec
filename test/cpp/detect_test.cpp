/*
 * Checks which audio type, if any, is detected from the first bytes of a file. Byte images are
 * assembled with FileBytes and the stream builders, wrapped in a source and passed to
 * detectFileType, whose result has two layers: a failed result means the input could not be read,
 * while a successful one may still hold no type. A table covers signatures and frame searches at
 * their exact limits, then real fixtures and seeded random buffers check for false matches. The
 * last tests count reads and make them fail.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/detect/frame_sync.h"
#include "metadata/metadata.h"
#include "test/cpp/random_buffers.h"
#include "test/cpp/scratch_folder.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

using T = AudioFileType;

/// A file image assembled from text pieces and raw bytes.
struct FileBytes {
  // The image built so far. The builders return a reference to the object, so calls chain, and a
  // case copies this field out before the temporary ends.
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
    // Grows only: an image already longer than the size asked for is left as it is.
    if (b.size() < size) b.resize(size, 0);
    return *this;
  }
  /// Puts a bare frame-sync pair 0xFF `second` at `at`, zero-filling up to
  /// it: no frame header follows, so it is no audio.
  FileBytes& syncAt(std::size_t at, std::uint8_t second = 0xFB) {
    zerosTo(at);
    // Bytes already present past the pair are kept, unlike in framesAt, which cuts them off.
    b.resize(std::max(b.size(), at + 2), 0);
    b[at] = 0xFF;
    b[at + 1] = second;
    return *this;
  }
  /// Puts `frames` at `at`, zero-filling up to it.
  FileBytes& framesAt(std::size_t at, const Bytes& frames) {
    zerosTo(at);
    // Drops whatever stood at or after this place, so the frames are the end of the image. With a
    // 110-byte tag and a place of 50, the tag's last 60 bytes are replaced.
    b.resize(at);
    b.insert(b.end(), frames.begin(), frames.end());
    return *this;
  }
  FileBytes& frames(const Bytes& frames) { return framesAt(b.size(), frames); }
};

FileBytes bytes() { return {}; }

Bytes cut(Bytes b, std::size_t n) {
  // The smaller of the two sizes is used, so a short input is never padded with zeros.
  b.resize(std::min(n, b.size()));
  return b;
}

Bytes fixture(const std::string& name) {
  // The path starts from the source folder set at build time, so the tests don't depend on the
  // folder they are run from.
  return test_files::readFile(std::filesystem::path(TW_SOURCE_DIR) / "test/fixtures" / name);
}

/// Real frames: lame's MPEG-2 layer III stream and ffmpeg's ADTS stream.
const Bytes& lameFrames() {
  // Read from disk once, on the first call; later calls return the same bytes.
  static const Bytes b = fixture("mpeg/no-tags.mp3");
  return b;
}
const Bytes& adtsFrames() {
  static const Bytes b = fixture("aac/no-tags.aac");
  return b;
}

/// `count` silent frames of the MPEG header `h`, each as long as it says.
Bytes mpegStream(std::initializer_list<std::uint8_t> h, int count = 2) {
  const Bytes header(h);
  // The header has to be one that parseMpegHeader accepts, as its result is used unchecked. For FF
  // FB 90 64 (128 kbit/s at 44.1 kHz) the length is 144 * 128000 / 44100, rounded down to 417
  // bytes.
  const std::uint32_t length = parseMpegHeader(header)->frameLength;
  Bytes out;
  for (int i = 0; i < count; ++i) {
    out.insert(out.end(), header.begin(), header.end());
    // The frame length counts the header too, so the header's size is taken off before padding: 4
    // header bytes and 413 zeros for a 417-byte frame.
    out.resize(out.size() + length - header.size(), 0);
  }
  return out;
}

/// `count` ADTS frames of `length` bytes with the second header byte `b1`.
Bytes adtsStream(std::uint8_t b1, std::uint16_t length, int count = 2) {
  // The 13-bit frame length is spread over three bytes: its top 2 bits, the middle 8 and the low
  // 3. A length of 200 gives 0x80, 0x19, 0x1F, and a length of 9 gives 0x80, 0x01, 0x3F.
  const Bytes header{0xFF,
                     b1,
                     0x50,
                     static_cast<std::uint8_t>(0x80 | length >> 11),
                     static_cast<std::uint8_t>(length >> 3),
                     static_cast<std::uint8_t>((length & 7) << 5 | 0x1F),
                     0xFC};
  Bytes out;
  for (int i = 0; i < count; ++i) {
    out.insert(out.end(), header.begin(), header.end());
    // The length includes the 7-byte header and must be at least 7, or this would cut into the
    // header just added.
    out.resize(out.size() + length - header.size(), 0);
  }
  return out;
}

/// "ID3" v2.4 with a 100-byte body (synchsafe 00 00 00 64), ending at 110.
FileBytes id3v2Of100() { return bytes().text("ID3").raw({4, 0, 0, 0, 0, 0, 100}).zerosTo(110); }

/// An Ogg first page whose single packet begins with `packet` at byte 28.
FileBytes oggWith(std::string_view packet) {
  // Byte 26 is the number of segments and byte 27 the size of the only one, so the packet starts
  // at 28. An 8-byte packet ends at 36, the least an Ogg file needs here to be told apart.
  return bytes()
      .text("OggS")
      .raw({0, 2})
      .zerosTo(26)
      .raw({1, static_cast<std::uint8_t>(packet.size())})
      .text(packet)
      .zerosTo(58);
}

// One image and the type it must give; an empty expected value means the file is read without
// error but is not audio.
struct Case {
  const char* name;
  Bytes file;
  std::optional<AudioFileType> expected;
};

// The rows are pairs around each limit. A 417-byte frame cut to 416 is refused. Frames are found
// at 1022 but not at 1023, because the second sync byte would then lie outside the 1024-byte
// window. Behind a tag that ends at 110 the same limit applies from 110 on.
TEST(DetectFileType, FollowsTheSignatureTable) {
  // Some rows show which test comes first: "FORMftyp" has 8 bytes, too few for a form type, so the
  // ftyp test decides, while with 12 bytes FORM is settled first and ftyp is not tried. An ID3v2
  // tag with the footer flag and a 2-byte body is taken to end at 12, with no room added for a
  // footer.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      // A frame sync counts when a valid header starts there and the next
      // frame, or the end of the data, confirms it.
      {"ffmpeg's ADTS frames, FF F1", adtsFrames(), T::Aac},
      {"lame's MPEG-2 layer III frames, FF F3", lameFrames(), T::Mpeg},
      {"MPEG-1 layer III FF FB", mpegStream({0xFF, 0xFB, 0x90, 0x64}), T::Mpeg},
      {"MPEG-2.5 layer III FF E2", mpegStream({0xFF, 0xE2, 0x18, 0x00}), T::Mpeg},
      {"MPEG-1 layer I FF FF", mpegStream({0xFF, 0xFF, 0x90, 0x00}), T::Mpeg},
      {"ADTS MPEG-2, no CRC, FF F9", adtsStream(0xF9, 200), T::Aac},
      {"ADTS with a CRC, FF F0", adtsStream(0xF0, 9, 3), T::Aac},
      {"one frame to the end", mpegStream({0xFF, 0xFB, 0x90, 0x64}, 1), T::Mpeg},
      {"one ADTS frame to the end", adtsStream(0xF1, 100, 1), T::Aac},
      {"a bare pair FF F1", bytes().raw({0xFF, 0xF1}).b, std::nullopt},
      {"a bare pair FF FB", bytes().raw({0xFF, 0xFB}).b, std::nullopt},
      {"a header, then silence", bytes().raw({0xFF, 0xFB, 0x90, 0x64}).zerosTo(4096).b, std::nullopt},
      {"a frame cut short", cut(mpegStream({0xFF, 0xFB, 0x90, 0x64}, 1), 416), std::nullopt},
      {"free format", mpegStream({0xFF, 0xFB, 0x00, 0x64}, 1), std::nullopt},
      {"FF FB then ftyp: the general tests decide", bytes().raw({0xFF, 0xFB, 0, 0}).text("ftypM4A ").b, T::Mp4},
      {"a false pair at the start, frames later", bytes().raw({0xFF, 0xFB, 0x00}).framesAt(200, lameFrames()).b,
       T::Mpeg},
      {"lone FF", bytes().raw({0xFF}).b, std::nullopt},
      {"FF DF is no sync, alone", bytes().raw({0xFF, 0xDF}).zerosTo(2000).b, std::nullopt},
      {"FF DF goes on to ftyp", bytes().raw({0xFF, 0xDF, 0, 0}).text("ftypM4A ").b, T::Mp4},
      {"FF DF goes on to the search", bytes().raw({0xFF, 0xDF}).framesAt(500, adtsFrames()).b, T::Aac},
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
      {"FORM 8SVX with frames", bytes().text("FORM").raw({0, 0, 0, 4}).text("8SVX").framesAt(300, lameFrames()).b,
       T::Mpeg},
      {"FORM 8SVX with a bare pair", bytes().text("FORM").raw({0, 0, 0, 4}).text("8SVX").syncAt(300).zerosTo(1500).b,
       std::nullopt},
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
      {"OggS Theora with frames", oggWith("\x80theora").framesAt(1000, adtsFrames()).b, T::Aac},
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
      {"ID3 then OggS with frames", id3v2Of100().text("OggS").framesAt(600, adtsFrames()).b, T::Aac},
      {"ID3 then frames at once", id3v2Of100().frames(lameFrames()).b, T::Mpeg},
      {"ID3 then a bare pair", id3v2Of100().raw({0xFF, 0xFB}).zerosTo(1500).b, std::nullopt},
      {"ID3 frames inside the tag only", id3v2Of100().framesAt(50, cut(lameFrames(), 60)).zerosTo(1500).b,
       std::nullopt},
      {"ID3 frames at window end", id3v2Of100().framesAt(110 + 1022, lameFrames()).b, T::Mpeg},
      {"ID3 ADTS frames at window end", id3v2Of100().framesAt(110 + 1022, adtsFrames()).b, T::Aac},
      {"ID3 frames past window", id3v2Of100().framesAt(110 + 1023, lameFrames()).b, std::nullopt},
      {"ID3 footer is not skipped", bytes().text("ID3").raw({4, 0, 0x10, 0, 0, 0, 2}).zerosTo(12).text("fLaC").b,
       T::Flac},
      {"ID3 ending past the file", bytes().text("ID3").raw({4, 0, 0, 0, 0, 0x7F, 0x7F}).zerosTo(40).b, std::nullopt},
      {"ID3 under 10 bytes", bytes().text("ID3").raw({4, 0, 0, 0, 0, 0}).b, std::nullopt},
      {"frames at 1022", bytes().framesAt(1022, lameFrames()).b, T::Mpeg},
      {"ADTS frames at 1022", bytes().framesAt(1022, adtsFrames()).b, T::Aac},
      {"frames at 1023", bytes().framesAt(1023, lameFrames()).b, std::nullopt},
      {"a bare pair at 1022", bytes().syncAt(1022).zerosTo(3000).b, std::nullopt},
      {"text file", bytes().text("just some words, no audio\n").b, std::nullopt},
  };
  for (const Case& c : cases) {
    MemorySource s(c.file);
    auto r = detectFileType(s);
    // Finding no type is a success that holds an empty value, so a failure here means that reading
    // went wrong.
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

// Each entry directly inside the two audio folders must be detected as its folder's type, so a
// file of another kind can't be added there without failing this test.
TEST(DetectFileType, EveryAudioFixtureIsAudioAndNoOtherFileIs) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(TW_SOURCE_DIR) / "test/fixtures";
  std::size_t audio = 0;
  for (const auto& [dir, type] : {std::pair{"mpeg", T::Mpeg}, std::pair{"aac", T::Aac}}) {
    for (const auto& e : fs::directory_iterator(root / dir)) {
      const Bytes file = test_files::readFile(e.path());
      MemorySource s(file);
      EXPECT_EQ(*detectFileType(s), type) << e.path();
      ++audio;
    }
  }
  // Without a lower bound, folders that had lost their files would let the loop above pass with
  // nothing checked.
  EXPECT_GE(audio, 15u);
  for (const char* name : {"photo.jpg", "photo.png", "photo.webp", "numbers.gz", "notes.txt"}) {
    const Bytes file = fixture(std::string("nonaudio/") + name);
    MemorySource s(file);
    EXPECT_EQ(*detectFileType(s), std::nullopt) << name;
    // Behind an ID3v2 tag, as a tagger that trusted a bare frame sync left it.
    const Bytes tagged = id3v2Of100().frames(file).b;
    MemorySource t(tagged);
    EXPECT_EQ(*detectFileType(t), std::nullopt) << "ID3v2 then " << name;
  }
}

// The seeds are fixed, so each run sees the same buffers and a seed reported on failure can be
// used to build its buffer again.
TEST(DetectFileType, NoRandomBufferIsAudio) {
  // 1,000 seeded buffers of 1 KiB to 1 MiB. A bare frame-sync test took 406
  // of them for audio (352 MPEG, 54 ADTS).
  Bytes buffer;
  std::vector<std::uint64_t> recognised;
  std::size_t withPairs = 0;
  for (std::uint64_t seed = 0x5EED0000; seed < 0x5EED0000 + 1000; ++seed) {
    test::randomBuffer(seed, 1024, 1 << 20, buffer);
    // The smallest buffer is 1024 bytes, so the window always fits; first() must not be asked for
    // more than the span holds.
    const ByteSpan window = ByteSpan(buffer).first(kFrameSyncWindow);
    for (std::size_t i = 0; i + 1 < window.size(); ++i) {
      if (isFrameSync(window[i], window[i + 1])) {
        ++withPairs;
        // Stops at the first pair, so that withPairs counts buffers and not pairs.
        break;
      }
    }
    MemorySource s(buffer);
    auto r = detectFileType(s);
    ASSERT_TRUE(r);
    // The outer result was checked above; this tests the optional inside it, which is set when a
    // type was recognised.
    if (*r) recognised.push_back(seed);
  }
  // Guards the test itself: if few buffers held a sync pair, finding no audio in them would prove
  // little.
  EXPECT_GT(withPairs, 300u) << "the buffers hold frame-sync pairs to reject";
  // Comparing whole lists makes a failure print the seeds concerned and not just how many there
  // were.
  EXPECT_EQ(recognised, std::vector<std::uint64_t>{}) << "seeds recognised as audio";
}

/// Counts the reads, and fails every read after the first `failAfterReads`.
class ReadCountingSource final : public ByteSource {
 public:
  // By default the limit is so high that no read fails, and the class only counts.
  explicit ReadCountingSource(Bytes bytes, std::size_t failAfterReads = SIZE_MAX)
      : inner_(std::move(bytes)), failAfter_(failAfterReads) {}
  std::uint64_t size() const override { return inner_.size(); }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // The count before this read is compared, and failed reads are counted too. With a limit of 1
    // the first read sees 0 and passes, the second sees 1 and fails with EIO.
    if (reads_++ >= failAfter_) return fail(errors::os(EIO));
    return inner_.readInto(offset, out);
  }
  std::size_t reads() const { return reads_; }

 private:
  test::OwnedSource inner_;
  std::size_t failAfter_;
  // Mutable because readInto is const in the interface yet has to count.
  mutable std::size_t reads_ = 0;
};

TEST(DetectFileType, ReadsTheSearchWindowInOneGo) {
  // No signature and no sync: one read for the 36-byte head, one for the
  // whole 1024-byte window.
  ReadCountingSource s(bytes().zerosTo(5000).b);
  auto r = detectFileType(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
  // A search that fetched its window in pieces would raise this count, even though the detected
  // type stayed the same.
  EXPECT_EQ(s.reads(), 2u);
}

TEST(DetectFileType, FailsOnlyOnAnInputError) {
  // The head read succeeds, the window read fails: the error's text comes back.
  ReadCountingSource s(bytes().zerosTo(3000).b, 1);
  auto r = detectFileType(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Input/output error (os error 5)");

  // Opening a directory for reading succeeds on Linux and only the read fails, so this reaches the
  // error path through a real file source.
  auto dir = FileSource::open("/", FileSource::Mode::Read);
  ASSERT_TRUE(dir);
  auto d = detectFileType(*dir);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tw
