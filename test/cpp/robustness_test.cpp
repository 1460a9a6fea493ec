// Hostile input: every fixture, cut at every length in a stride and mutated
// in seeded ways, goes through every operation on bytes. Each must give a
// value or a failure text of its operation's family, agree with the read
// about what is readable, and leave outputs that read back with the audio
// intact; the fixtures and seeds themselves also keep the fidelity
// properties (see fuzz/operation_checks.h for the full list).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/expected_messages.h"
#include "fuzz/mutator.h"
#include "fuzz/operation_checks.h"
#include "src/util/operations.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

struct Sample {
  std::string name;
  Bytes bytes;
};

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The files of every folder that exists, in name order.
std::vector<Sample> load(std::initializer_list<const char*> dirs) {
  std::vector<Sample> out;
  const fs::path root(TW_SOURCE_DIR);
  for (const char* dir : dirs) {
    if (!fs::is_directory(root / dir)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root / dir))
      if (e.is_regular_file() && e.path().extension() != ".py" && e.path().extension() != ".md" &&
          e.path().extension() != ".sh")
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) out.push_back({std::string(dir) + "/" + f.filename().string(), readFile(f)});
  }
  return out;
}

/// The real files made by encoders and taggers, of the types handled so far.
const std::vector<Sample>& fixtures() {
  static const std::vector<Sample> all =
      load({"test/fixtures/mpeg", "test/fixtures/aac", "test/fixtures/ape", "test/fixtures/mpc",
            "test/fixtures/wavpack", "test/fixtures/wav", "test/fixtures/aiff",
            "test/fixtures/ogg", "test/fixtures/asf"});
  return all;
}

/// The fixtures and the hand-made seeds of rarer tag layouts.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = [] {
    std::vector<Sample> out = fixtures();
    for (Sample& s : load({"fuzz/seeds"})) out.push_back(std::move(s));
    return out;
  }();
  return all;
}

/// Collects what went wrong, with the input it went wrong on, and prints the
/// first few in full. Hostile inputs are held to the hard properties only.
class Problems {
 public:
  void check(const std::string& input, ByteSpan bytes, fuzz::Depth depth, bool wellFormed = false,
             const ApiAudioTags& record = fuzz::fullRecord()) {
    for (fuzz::Violation& v : fuzz::checkOperations(bytes, depth, record))
      if (wellFormed || v.severity == fuzz::Severity::Hard) lines_.push_back(input + ": " + std::move(v.text));
  }
  std::string summary() const {
    std::string out = std::to_string(lines_.size()) + " problems";
    for (std::size_t i = 0; i < std::min<std::size_t>(lines_.size(), 15); ++i) out += "\n  " + lines_[i];
    return out;
  }
  bool empty() const { return lines_.empty(); }

 private:
  std::vector<std::string> lines_;
};

/// Lengths to cut at: every one up to 64 bytes (the ID3v2 header and first
/// frames), every 29th up to 2 KiB (the rest of the tags in front), every
/// 97th beyond, and every third one of the last 160 bytes, where the ID3v1
/// tag and an APEv2 footer sit.
std::vector<std::size_t> cutLengths(std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < size; n += n < 64 ? 1 : n < 2048 ? 29 : 97) cuts.push_back(n);
  for (std::size_t n = size > 160 ? size - 160 : 0; n < size; n += 3) cuts.push_back(n);
  if (size > 0) cuts.push_back(size - 1);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

/// Samples whose layout rules out the fidelity properties, held to the hard
/// ones only: of two ID3 chunks a save removes the first and appends its
/// own, so the second stays through every write and clear.
bool layoutQuirk(const std::string& name) { return name == "test/fixtures/wav/two-id3-chunks.wav"; }

TEST(RobustnessSamples, EverySampleReadsAndKeepsEveryProperty) {
  ASSERT_FALSE(samples().empty());
  Problems problems;
  for (const Sample& s : samples()) {
    EXPECT_TRUE(readTagsFromBytes(s.bytes).has_value()) << s.name;
    problems.check(s.name, s.bytes, fuzz::Depth::Full, /*wellFormed=*/!layoutQuirk(s.name));
  }
  EXPECT_TRUE(problems.empty()) << problems.summary();
}

TEST(RobustnessSamples, RecordsBuiltFromBytesAreWrittenAndReadBack) {
  // The records the fuzz targets build from the bytes behind their marker:
  // some fields or all, covers of every MIME type, with a description or
  // without; every sample holds each one as written.
  std::uint32_t seed = 20261221;
  auto next = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  Problems problems;
  for (const Sample& s : samples()) {
    for (int i = 0; i < 6; ++i) {
      Bytes bytes(40 + i * 7);
      for (std::uint8_t& b : bytes) b = next();
      if (i == 0) bytes[0] = bytes[1] = 0xFF;  // every field
      const ApiAudioTags record = fuzz::recordFromBytes(bytes);
      problems.check(s.name + " record " + std::to_string(i), s.bytes, fuzz::Depth::Quick, !layoutQuirk(s.name),
                     record);
    }
  }
  EXPECT_TRUE(problems.empty()) << problems.summary();
  // Without the marker the input is the file and the record the fixed one.
  const Bytes plain{1, 2, 3, 0};
  EXPECT_EQ(fuzz::splitInput(plain).file.size(), 4u);
  EXPECT_EQ(fuzz::splitInput(plain).record, fuzz::fullRecord());
  Bytes marked = plain;
  marked.insert(marked.end(), fuzz::kRecordMarker.begin(), fuzz::kRecordMarker.end());
  marked.insert(marked.end(), {0x00, 0x01, 5, 0});
  const fuzz::SplitInput split = fuzz::splitInput(marked);
  EXPECT_EQ(split.file.size(), 4u);
  EXPECT_TRUE(split.record.title && !split.record.album);
}

TEST(RobustnessTruncation, EveryCutOfEveryFixtureIsHandled) {
  Problems problems;
  for (const Sample& s : fixtures())
    for (std::size_t n : cutLengths(s.bytes.size()))
      problems.check(s.name + " cut at " + std::to_string(n), ByteSpan(s.bytes).first(n), fuzz::Depth::Quick);
  EXPECT_TRUE(problems.empty()) << problems.summary();
}

TEST(RobustnessMutation, SeededMutantsOfEverySampleAreHandled) {
  constexpr int kMutantsPerSample = 8;
  Problems problems;
  for (std::size_t i = 0; i < samples().size(); ++i) {
    const Sample& s = samples()[i];
    fuzz::Mutator mutator(0x7A67 + i);
    for (int m = 0; m < kMutantsPerSample; ++m)
      problems.check(s.name + " mutant " + std::to_string(m), mutator.mutate(s.bytes), fuzz::Depth::Full);
  }
  EXPECT_TRUE(problems.empty()) << problems.summary();
}

TEST(RobustnessMutation, EachKindOfStepAloneIsHandled) {
  // Single steps, so a fault is pinned to one kind of change.
  Problems problems;
  for (int k = 0; k < fuzz::kMutationKinds; ++k) {
    const auto kind = static_cast<fuzz::Mutation>(k);
    for (std::size_t i = 0; i < samples().size(); ++i) {
      fuzz::Mutator mutator(1000 * static_cast<std::uint64_t>(k) + i);
      for (int m = 0; m < 2; ++m) {
        Bytes b = samples()[i].bytes;
        mutator.apply(kind, b);
        problems.check(samples()[i].name + " " + std::string(fuzz::mutationName(kind)) + " " + std::to_string(m), b,
                       fuzz::Depth::Quick);
      }
    }
  }
  EXPECT_TRUE(problems.empty()) << problems.summary();
}

TEST(RobustnessMutation, SameSeedGivesTheSameMutants) {
  const Bytes input(300, 0x41);
  fuzz::Mutator a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 50; ++i) {
    const Bytes ma = a.mutate(input);
    EXPECT_EQ(ma, b.mutate(input));
    differs |= ma != c.mutate(input);
  }
  EXPECT_TRUE(differs);
}

// Reproducers of fuzz findings (fuzz/regression/README.md): an ID3v2.4 footer
// flag whose footer is cut short cost the audio behind the tag on every save,
// until the footer counted only when all ten bytes repeat the header.
TEST(RobustnessFindings, ShortId3v2FooterCostsNoAudio) {
  Problems problems;
  for (const char* name : {"id3v24-short-footer-audio-cut.mp3", "id3v24-truncated-footer-holds-sync.mp3"}) {
    const Bytes bytes = readFile(fs::path(TW_SOURCE_DIR) / "fuzz/regression/mpeg" / name);
    ASSERT_FALSE(bytes.empty()) << name;
    problems.check(name, bytes, fuzz::Depth::Full);
  }
  EXPECT_TRUE(problems.empty()) << problems.summary();
}

// Every input a libFuzzer target ever failed on (fuzz/regression/<target>/)
// keeps the hard properties; those of the image target, written as the cover
// of each audio fixture, read back as the same bytes.
TEST(RobustnessFindings, EveryRegressionInputKeepsTheHardProperties) {
  Problems problems;
  std::size_t inputs = 0;
  for (const char* target : {"mpeg", "ape", "flac", "ogg", "mp4", "riff"}) {
    const std::string dir = std::string("fuzz/regression/") + target;
    for (const Sample& s : load({dir.c_str()})) {
      ++inputs;
      problems.check(s.name, s.bytes, fuzz::Depth::Full);
    }
  }
  for (const Sample& image : load({"fuzz/regression/image"})) {
    ++inputs;
    for (const Sample& audio : fixtures()) {
      auto written = writeCoverImageToBytes(audio.bytes, image.bytes);
      if (!written) continue;
      auto cover = readCoverImageFromBytes(*written);
      EXPECT_TRUE(cover && *cover && **cover == image.bytes) << image.name << " as the cover of " << audio.name;
    }
  }
  EXPECT_GE(inputs, 10u);
  EXPECT_TRUE(problems.empty()) << problems.summary();
}

struct MessageCase {
  bool (*family)(std::string_view);
  const char* family_name;
  std::string text;
  bool expected;
};

TEST(RobustnessMessages, FailureFamiliesAcceptExactlyTheWellFormedTexts) {
  const MessageCase cases[] = {
      {fuzz::isReadFailure, "read", "Failed to read audio file", true},
      {fuzz::isReadFailure, "read", "Failed to guess file type", false},  // a memory source cannot fail detection
      {fuzz::isReadFailure, "read", "Failed to read audio file: ID3v2: x", false},
      {fuzz::isWriteFailure, "write", "Failed to read audio file", true},
      {fuzz::isWriteFailure, "write", "Failed to write audio to buffer: failed to fill whole buffer", true},
      {fuzz::isWriteFailure, "write",
       "Failed to write audio to buffer: ID3v2: Found an invalid version (v9.0), expected any major revision in: "
       "(2, 3, 4)",
       true},
      {fuzz::isWriteFailure, "write", "Failed to write audio to buffer: ID3v2: something new", false},
      {fuzz::isWriteFailure, "write", "Failed to write audio to buffer: Mpeg: bad frame", true},
      {fuzz::isWriteFailure, "write", "Failed to write audio to buffer: Bad file descriptor (os error 9)", true},
      {fuzz::isWriteFailure, "write", "Failed to write audio to buffer: ", false},
      {fuzz::isWriteFailure, "write", "Failed to write audio file: failed to fill whole buffer", false},
      {fuzz::isClearFailure, "clear", "Failed to write audio file: APE tag has an invalid size (< 32)", true},
      {fuzz::isClearFailure, "clear", "Failed to write audio to buffer: APE tag has an invalid size (< 32)", false},
      {fuzz::isCoverWriteFailure, "cover write", "Failed to write cover image to buffer: Failed to read audio file",
       true},
      {fuzz::isCoverWriteFailure, "cover write",
       "Failed to write cover image to buffer: Failed to write audio to buffer: Picture: Encountered invalid data",
       true},
      {fuzz::isCoverWriteFailure, "cover write", "Failed to read audio file", false},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(c.family(c.text), c.expected) << c.family_name << ": " << c.text;
}

TEST(RobustnessMessages, GlobStarMatchesAnyRunIncludingNone) {
  EXPECT_TRUE(fuzz::globMatch("a*b", "ab"));
  EXPECT_TRUE(fuzz::globMatch("a*b", "axxbyb"));
  EXPECT_FALSE(fuzz::globMatch("a*b", "axxbc"));
  EXPECT_TRUE(fuzz::globMatch("* (os error *)", "No such file or directory (os error 2)"));
  EXPECT_FALSE(fuzz::globMatch("* (os error *)", "No such file or directory"));
}

}  // namespace
}  // namespace tw
