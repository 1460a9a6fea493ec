// The audio properties of real files from real encoders, against what
// ffprobe reported for them (test/fixtures/properties/expected.json, written
// by make-properties-fixtures.sh, with mutagen's and TagLib's figures beside
// it), and of crafted headers whose fields are absent or contradict each
// other.

#include "metadata/properties/audio_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "metadata/core/byte_source.h"
#include "metadata/metadata.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

// --- A reader for the JSON the fixture script writes ------------------------

struct Json {
  // Null is the first alternative, so a value-initialised Json is null. Numbers are held as double
  // whatever they stand for, which is why the tests turn integer properties into doubles before
  // comparing them.
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> value;

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
  // A lookup never throws: a missing key, or a value that is not an object, gives the shared null.
  // Chains such as f["mutagen"]["duration"].number() therefore end in an empty optional when a
  // tool has no figures. The reference otherwise points into this object, so the parsed tree must
  // outlive it.
  const Json& operator[](const std::string& key) const {
    static const Json kNull{nullptr};
    const auto* object = std::get_if<std::map<std::string, Json>>(&value);
    if (!object) return kNull;
    auto it = object->find(key);
    return it == object->end() ? kNull : it->second;
  }
  // Unlike number(), this accessor, boolean() and text() throw std::bad_variant_access on a value
  // of another kind, so a fixture entry without a required field stops the test instead of passing
  // with a default.
  const std::vector<Json>& items() const { return std::get<std::vector<Json>>(value); }
  std::optional<double> number() const {
    if (auto* d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
  }
  bool boolean() const { return std::get<bool>(value); }
  const std::string& text() const { return std::get<std::string>(value); }
};

// A recursive descent parser in which nested calls share one position. Each parse() takes one
// value and leaves i_ just behind it, so the caller goes on at the comma or bracket. Text that
// ends too early makes at() throw std::out_of_range. The grammar is not enforced: a comma before a
// closing bracket is accepted, and text behind the outermost value is not looked at.
class JsonParser {
 public:
  explicit JsonParser(std::string text) : s_(std::move(text)) {}
  Json parse() {
    skip();
    const char c = s_.at(i_);
    if (c == '{') {
      std::map<std::string, Json> object;
      ++i_;
      for (skip(); s_.at(i_) != '}'; skip()) {
        std::string key = string();
        skip();
        ++i_;  // ':'
        // std::move only casts here, so the key keeps its text while the nested parse() runs and
        // is moved from inside emplace. For a duplicate key the second value is parsed, to get
        // past it, but the first one stays in the map.
        object.emplace(std::move(key), parse());
        skip();
        if (s_.at(i_) == ',') ++i_;
        skip();
      }
      ++i_;
      return Json{std::move(object)};
    }
    if (c == '[') {
      std::vector<Json> array;
      ++i_;
      for (skip(); s_.at(i_) != ']'; skip()) {
        array.push_back(parse());
        skip();
        if (s_.at(i_) == ',') ++i_;
      }
      ++i_;
      return Json{std::move(array)};
    }
    if (c == '"') return Json{string()};
    // The comma operator moves i_ past the literal before the value is returned; without that the
    // caller would meet the same letters again.
    if (s_.compare(i_, 4, "null") == 0) return i_ += 4, Json{nullptr};
    if (s_.compare(i_, 4, "true") == 0) return i_ += 4, Json{true};
    if (s_.compare(i_, 5, "false") == 0) return i_ += 5, Json{false};
    std::size_t used = 0;
    // The copy is limited to 40 characters, so that a number does not copy the rest of the text; a
    // number has to fit in them. stod stops at the first character that is not part of it: for
    // "7.5," it sets used to 3 and i_ lands on the comma. Anything that does not start a number
    // throws std::invalid_argument.
    const double d = std::stod(s_.substr(i_, 40), &used);
    i_ += used;
    return Json{d};
  }

 private:
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Expects i_ on the opening quote and leaves it behind the closing one. A backslash is dropped
  // and the next character kept as it is, so an escaped quote does not end the string; this suits
  // escaped quotes, backslashes and slashes.
  std::string string() {
    std::string out;
    for (++i_; s_.at(i_) != '"'; ++i_) {
      if (s_[i_] == '\\') ++i_;
      out += s_.at(i_);
    }
    ++i_;
    return out;
  }
  std::string s_;
  std::size_t i_ = 0;
};

/// The committed fixtures, or the folder TW_PROPERTIES_FIXTURES names (CI
/// makes fresh ones there, the long ones among them).
const std::string kCommitted = std::string(TW_SOURCE_DIR) + "/test/fixtures/properties/";
// Must stay below kCommitted, which it may copy: globals of one source file are initialised from
// top to bottom. The slash is added because file names are appended directly.
const std::string kFolder =
    std::getenv("TW_PROPERTIES_FIXTURES") ? std::string(std::getenv("TW_PROPERTIES_FIXTURES")) + "/" : kCommitted;

// A file that cannot be opened gives empty Bytes and no error, so callers have to notice it
// themselves. With an empty expected.json the parser throws at its first at().
Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Json expected() {
  const Bytes bytes = fileBytes(kFolder + "expected.json");
  return JsonParser(std::string(bytes.begin(), bytes.end())).parse();
}

// Keeps two failures apart: an error during detection is passed on, while a detection that ran but
// found no type becomes "no type". Tests with damaged bytes call readAudioProperties with a known
// type instead.
Result<AudioProperties> propertiesOf(const ByteSource& source) {
  auto type = detectFileType(source);
  if (!type) return std::unexpected(type.error());
  if (!*type) return fail("no type");
  return readAudioProperties(source, **type);
}

std::string figure(const std::optional<double>& v, int decimals) {
  if (!v) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *v);
  return buffer;
}

// Keeps an empty optional empty, so a comparison with Json::number() also checks absence: a null
// in the JSON demands that the property is missing, and a value on one side only fails.
template <class T>
std::optional<double> asDouble(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

// --- Real files ---------------------------------------------------------------

TEST(AudioProperties, RealFilesAgreeWithFfprobe) {
  const Json json = expected();
  // A reference into json, which therefore has to be a named variable that lives as long as the
  // loop.
  const auto& fixtures = json["fixtures"].items();
  // Without a lower bound, a nearly empty fixture list would let the loop pass while testing next
  // to nothing.
  ASSERT_GT(fixtures.size(), 30u);
  std::string table =
      "file                              codec            duration: ours     ref.  mutagen   taglib   "
      "bitrate: ours  reference  mutagen   taglib  rate/ch\n";
  for (const Json& f : fixtures) {
    const std::string name = f["file"].text();
    SCOPED_TRACE(name);
    auto source = FileSource::open(kFolder + name, FileSource::Mode::Read);
    ASSERT_TRUE(source) << source.error().message;
    auto props = propertiesOf(*source);
    ASSERT_TRUE(props) << props.error().message;
    const Json& ff = f["ffprobe"];
    const Json& ref = f["reference"];

    EXPECT_EQ(asDouble(props->sampleRate), ref["sampleRate"].number()) << "from " << ref["sampleRateFrom"].text();
    EXPECT_EQ(asDouble(props->numberOfChannels), ff["channels"].number());
    EXPECT_EQ(props->lossless, f["lossless"].boolean());
    EXPECT_EQ(asDouble(props->bitsPerSample), f["bitsPerSample"].number());
    EXPECT_EQ(props->durationExact, f["exact"].boolean());
    EXPECT_FALSE(props->codec.empty());

    // The optional is dereferenced directly, so each fixture entry needs a number for
    // reference.duration, and likewise for reference.bitrate below.
    const double refDuration = *ref["duration"].number();
    ASSERT_TRUE(props->duration);
    // Exact durations get 0.5 %, but at least 30 ms: 0.030 s for a 1 s file, 0.0375 s for 7.5 s,
    // 0.305 s for 61 s. Estimated ones get 2 % with no lower bound, which is 0.15 s for 7.5 s.
    const double tolerance = f["exact"].boolean() ? std::max(0.030, refDuration * 0.005) : refDuration * 0.02;
    EXPECT_NEAR(*props->duration, refDuration, tolerance) << "reference from " << ref["durationFrom"].text();

    const double refBitrate = *ref["bitrate"].number();
    ASSERT_TRUE(props->bitrate);
    // TagLib gives whole kbit/s, so its figure is up to 1000 bit/s off besides.
    const double slack = refBitrate * 0.05 + (ref["bitrateFrom"].text() == "taglib" ? 1000 : 0);
    // For a reference of 128000 bit/s the slack is 6400, or 7400 if the figure came from TagLib.
    EXPECT_NEAR(*props->bitrate, refBitrate, slack) << "reference from " << ref["bitrateFrom"].text();

    char line[512];
    // The strings behind the c_str() calls are temporaries that last until snprintf has returned,
    // so the pointers must not be kept beyond this statement. The widths follow the heading above;
    // change them together.
    std::snprintf(line, sizeof line, "%-33s %-16s %14s %8s %8s %8s %14s %10s %8s %8s  %s/%s\n", name.c_str(),
                  props->codec.c_str(), figure(props->duration, 3).c_str(), figure(ref["duration"].number(), 3).c_str(),
                  figure(f["mutagen"]["duration"].number(), 3).c_str(),
                  figure(f["taglib"]["duration"].number(), 3).c_str(), figure(asDouble(props->bitrate), 0).c_str(),
                  figure(ref["bitrate"].number(), 0).c_str(), figure(f["mutagen"]["bitrate"].number(), 0).c_str(),
                  figure(f["taglib"]["bitrate"].number(), 0).c_str(), figure(asDouble(props->sampleRate), 0).c_str(),
                  figure(asDouble(props->numberOfChannels), 0).c_str());
    table += line;
  }
  // Reached after failed EXPECT checks, so the table helps to compare the figures, but a failed
  // ASSERT leaves the test before it is printed.
  std::printf("%s", table.c_str());
}

TEST(AudioProperties, ContainerAndCodecNames) {
  struct Case {
    const char* file;
    const char* container;
    const char* codec;
  };
  // The strings are compared exactly, so a new wording in the reader has to be repeated here.
  // Container and codec vary independently: AAC LC occurs in ADTS and MPEG-4, PCM in WAVE and
  // AIFF. The files are opened in kFolder, so a folder named by the environment must hold them
  // too.
  const Case cases[] = {
      {"mpeg1-vbr-xing-7.5s.mp3", "MPEG", "MPEG 1 Layer 3"},
      {"mpeg2-vbr-xing-7.5s.mp3", "MPEG", "MPEG 2 Layer 3"},
      {"mpeg25-cbr-61s.mp3", "MPEG", "MPEG 2.5 Layer 3"},
      {"adts-16k-1s.aac", "ADTS", "AAC LC"},
      {"aac-mono-1s.m4a", "MPEG-4", "AAC LC"},
      {"alac-16bit-1s.m4a", "MPEG-4", "ALAC"},
      {"pcm-s24-extensible-1s.wav", "WAVE", "PCM"},
      {"float32-1s.wav", "WAVE", "IEEE float"},
      {"pcm-s16-1s.aiff", "AIFF", "PCM"},
      {"float32-1s.aifc", "AIFF-C", "IEEE float"},
      {"flac-24bit-7.5s.flac", "FLAC", "FLAC"},
      {"vorbis-stereo-1s.ogg", "Ogg", "Vorbis"},
      {"opus-7.5s.opus", "Ogg", "Opus"},
      {"speex-nb-1s.spx", "Ogg", "Speex"},
      {"wavpack-hybrid-7.5s.wv", "WavPack", "WavPack"},
      {"musepack-sv8-7.5s.mpc", "Musepack", "Musepack SV8"},
      {"musepack-sv7-7.5s.mpc", "Musepack", "Musepack SV7"},
      {"monkeys-audio-0.3s.ape", "Monkey's Audio", "Monkey's Audio"},
      {"trueaudio-16bit-1s.tta", "TrueAudio", "TrueAudio"},
      {"dsd64-0.1s.dsf", "DSF", "DSD"},
      {"dsd64-0.1s.dff", "DSDIFF", "DSD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto source = FileSource::open(kFolder + c.file, FileSource::Mode::Read);
    ASSERT_TRUE(source);
    auto props = propertiesOf(*source);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->container, c.container);
    EXPECT_EQ(props->codec, c.codec);
  }
}

TEST(AudioProperties, TagsAroundTheAudioChangeNothing) {
  // The tagged fixtures of each type hold the audio of its untagged one:
  // ID3v2 in front, APEv2 and ID3v1 behind, chunks and blocks beside.
  const std::string fixtures = std::string(TW_SOURCE_DIR) + "/test/fixtures/";
  const std::pair<const char*, std::vector<const char*>> groups[] = {
      {"mpeg/no-tags.mp3",
       {"mpeg/apev2-id3v1.mp3", "mpeg/id3v1-only.mp3", "mpeg/id3v24-id3v1.mp3", "mpeg/id3v24.mp3",
        "mpeg/with-cover.mp3", "mpeg/id3v23-other-tool.mp3"}},
      {"aac/no-tags.aac", {"aac/id3v1.aac", "aac/id3v24.aac"}},
      {"flac/streaminfo-only.flac", {"flac/id3v2-front.flac", "flac/metaflac-tags-cover.flac"}},
      {"ape/no-tags.ape", {"ape/id3v2-id3v1.ape", "ape/tagged.ape"}},
      {"mpc/no-tags.mpc", {"mpc/id3v2-id3v1.mpc", "mpc/tagged.mpc"}},
      {"wavpack/no-tags.wv", {"wavpack/tagged.wv", "wavpack/tagged-id3v1.wv"}},
      {"trueaudio/no-tags.tta", {"trueaudio/id3v24-id3v1.tta", "trueaudio/id3v24-apev2.tta"}},
      {"wav/plain.wav", {"wav/id3-chunk.wav", "wav/info.wav", "wav/info-id3-chunk.wav", "wav/two-id3-chunks.wav"}},
      {"aiff/plain.aiff", {"aiff/comt.aiff", "aiff/text-chunks.aiff", "aiff/id3-text-chunks.aiff"}},
      {"dsf/no-tags.dsf", {"dsf/id3v24.dsf", "dsf/with-cover.dsf"}},
      {"dsdiff/no-tags.dff", {"dsdiff/id3v24.dff", "dsdiff/with-cover.dff", "dsdiff/diin.dff", "dsdiff/diin-id3v24.dff"}},
  };
  for (const auto& [plain, tagged] : groups) {
    auto base = propertiesOf(MemorySource(fileBytes(fixtures + plain)));
    ASSERT_TRUE(base) << plain;
    // Without this, an untagged file and a tagged one that both lack a duration would have nothing
    // to compare.
    ASSERT_TRUE(base->duration) << plain;
    for (const char* name : tagged) {
      SCOPED_TRACE(name);
      const Bytes bytes = fileBytes(fixtures + name);
      auto props = propertiesOf(MemorySource(bytes));
      ASSERT_TRUE(props);
      EXPECT_EQ(props->codec, base->codec);
      EXPECT_EQ(props->sampleRate, base->sampleRate);
      EXPECT_EQ(props->numberOfChannels, base->numberOfChannels);
      EXPECT_EQ(props->durationExact, base->durationExact);
      ASSERT_TRUE(props->duration);
      EXPECT_NEAR(*props->duration, *base->duration, 1e-9);
      // Compared without tolerance although the files differ in size: tag bytes counted as audio,
      // a cover image above all, would raise the bitrate and show here.
      EXPECT_EQ(props->bitrate, base->bitrate);
    }
  }
}

// --- Damaged and hostile input ------------------------------------------------

/// Whatever is given, what comes out is a value a caller can use.
void expectSane(const AudioProperties& p) {
  if (p.duration) {
    // Infinity would pass the check for 0 or more, so finiteness is tested on its own. A duration
    // of exactly 0 is allowed, whereas a rate or channel count of 0 has to be left out.
    EXPECT_TRUE(std::isfinite(*p.duration));
    EXPECT_GE(*p.duration, 0);
  }
  if (p.sampleRate) {
    EXPECT_GT(*p.sampleRate, 0u);
  }
  if (p.numberOfChannels) {
    EXPECT_GT(*p.numberOfChannels, 0u);
  }
}

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  const Json json = expected();
  for (const Json& f : json["fixtures"].items()) names.push_back(f["file"].text());
  return names;
}

TEST(AudioProperties, CutAndDamagedFilesGiveSaneValues) {
  for (const std::string& name : fixtureNames()) {
    SCOPED_TRACE(name);
    const Bytes whole = fileBytes(kFolder + name);
    // The type is found once, from the undamaged file, because a copy cut to 0 bytes has nothing
    // left to detect. The reader must then succeed on each damaged copy: what it cannot tell is to
    // be an absent field, not an error.
    auto type = detectFileType(MemorySource(whole));
    ASSERT_TRUE(type && *type);
    std::vector<std::size_t> cuts = {0, 1, 4, 12, 27, 44, 58, 100, 300, 1000, 4100, whole.size() / 2, whole.size() - 1};
    for (std::size_t cut : cuts) {
      // A cut beyond the end would form an iterator outside the vector; short fixtures skip the
      // larger sizes.
      if (cut > whole.size()) continue;
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      auto props = readAudioProperties(MemorySource(part), **type);
      ASSERT_TRUE(props) << cut << ": " << props.error().message;
      expectSane(*props);
    }
    // Every 7th byte of the first 2 KiB set to 0xFF, then to 0.
    for (std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0}}) {
      // Each fill starts from a fresh copy, so the damage of the two rounds does not add up.
      Bytes damaged = whole;
      // Offsets 3, 10, 17 and so on up to 2047; the first three bytes stay as they were.
      for (std::size_t i = 3; i < std::min<std::size_t>(damaged.size(), 2048); i += 7) damaged[i] = fill;
      auto props = readAudioProperties(MemorySource(damaged), **type);
      ASSERT_TRUE(props) << props.error().message;
      expectSane(*props);
    }
  }
}

/// A fixture with bytes overwritten at the offset of `marker` plus `delta`.
Bytes patched(const std::string& name, std::string_view marker, std::size_t delta, Bytes with) {
  // Reads the committed folder whatever the environment says. Only the first occurrence of the
  // marker counts, and delta is measured from its start, so it includes the marker's own length.
  // The patch overwrites and never grows the file: it has to end within the bytes there.
  Bytes bytes = fileBytes(kCommitted + name);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find(marker);
  // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
  // and the unpatched bytes are returned.
  EXPECT_NE(at, std::string::npos) << name << " has no " << marker;
  if (at == std::string::npos) return bytes;
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + delta));
  return bytes;
}

TEST(AudioProperties, AbsentOrContradictoryFieldsAreLeftOut) {
  struct Case {
    const char* what;
    Bytes bytes;
    AudioFileType type;
    bool duration;  // whether a duration still comes out
    // Whether a sample rate still comes out. Where the patch hits the rate itself, as for AIFF and
    // FLAC, the duration goes with it, since samples cannot be turned into seconds.
    bool rate;
  };
  // Offsets count from the marker. WAV: 4 for "fmt ", 4 for the size, 2 for the format, 2 for the
  // channels and 4 for the rate make 16, where byte rate and block size follow. AIFF: 4 + 4 + 2
  // channels + 4 frames + 2 bits also make 16, where the rate starts with sign and exponent. FLAC:
  // the 20-bit rate starts at 18, and the 0x02 closing the patch keeps two channels while its
  // upper four bits end the rate.
  const Case cases[] = {
      // WAV: block size and byte rate 0 leave no way to a length.
      {"wav block size 0", patched("pcm-s16-1s.wav", "fmt ", 16, {0, 0, 0, 0, 0, 0}), AudioFileType::Wav, false, true},
      // AIFF: an infinite sample rate (exponent all ones).
      {"aiff infinite rate", patched("pcm-s16-1s.aiff", "COMM", 16, {0x7F, 0xFF}), AudioFileType::Aiff, false, false},
      // AIFF: a negative sample rate.
      {"aiff negative rate", patched("pcm-s16-1s.aiff", "COMM", 16, {0xC0, 0x0B}), AudioFileType::Aiff, false, false},
      // FLAC: STREAMINFO with a rate of 0.
      {"flac rate 0", patched("flac-16bit-stereo-1s.flac", "fLaC", 18, {0, 0, 0x02}), AudioFileType::Flac, false,
       false},
      // Opus: a pre-skip beyond the last granule position gives 0 s, not less.
      {"opus pre-skip", patched("opus-stereo-1s.opus", "OpusHead", 10, {0xFF, 0xFF}), AudioFileType::Opus, true, true},
      // MP4: mvhd and mdhd with a time scale of 0.
      {"mp4 time scale 0",
       [] {
         // In a version 0 box the type, the version with flags and two 4-byte times come before
         // the time scale, hence 16 in both boxes. Overwriting moves nothing, so mdhd can be
         // searched for in the patched bytes. The case still expects a sample rate, which thus
         // must not depend on these time scales.
         Bytes b = patched("aac-mono-1s.m4a", "mvhd", 16, {0, 0, 0, 0});
         const std::string text(b.begin(), b.end());
         const std::size_t at = text.find("mdhd");
         std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 16), 4, 0);
         return b;
       }(),
       AudioFileType::Mp4, false, true},
      // WavPack: a total sample count of all ones (unknown).
      {"wavpack length unknown", patched("wavpack-lossless-7.5s.wv", "wvpk", 12, {0xFF, 0xFF, 0xFF, 0xFF}),
       AudioFileType::WavPack, false, true},
      // Monkey's Audio: no frames.
      {"ape no frames", patched("monkeys-audio-0.3s.ape", "MAC ", 52 + 12, {0, 0, 0, 0}), AudioFileType::Ape, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto props = readAudioProperties(MemorySource(c.bytes), c.type);
    ASSERT_TRUE(props) << props.error().message;
    expectSane(*props);
    // Checks both directions: a duration that appears where none can be known fails just as a
    // missing one does.
    EXPECT_EQ(props->duration.has_value(), c.duration);
    EXPECT_EQ(props->sampleRate.has_value(), c.rate);
  }
}

TEST(AudioProperties, XingWithoutFramesIsEstimated) {
  // The Xing header's frame count set to 0: the count is ignored and the
  // length comes from the bytes and the first frame's bitrate instead.
  const Bytes bytes = patched("mpeg1-vbr-xing-7.5s.mp3", "Xing", 8, {0, 0, 0, 0});
  auto props = readAudioProperties(MemorySource(bytes), AudioFileType::Mpeg);
  ASSERT_TRUE(props);
  ASSERT_TRUE(props->duration);
  EXPECT_FALSE(props->durationExact);
}

/// MPEG-1 layer III frames at 128 kbit/s, 44.1 kHz, stereo: 417 bytes each.
Bytes mpegFrames(std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    Bytes frame(417, 0);
    // 0xFF 0xFB is the sync with MPEG-1, layer III and no CRC; 0x90 selects 128 kbit/s and 44.1
    // kHz without padding; 0x00 is stereo. The size is 144 * 128000 / 44100 = 417.96, cut to 417.
    // Another bitrate or rate here needs another frame size, or the next header is not where a
    // reader looks for it.
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(AudioProperties, VbriFrameCount) {
  Bytes bytes = mpegFrames(20);
  // VBRI 32 bytes after the header: version 1, delay, quality, then the
  // stream's bytes and frames.
  const Bytes vbri = {'V', 'B', 'R', 'I', 0, 1, 0, 0, 0, 50, 0, 0, 0x20, 0x00, 0, 0, 0x03, 0xE8};
  // 4 header bytes and the 32 behind them make 36. The block ends at byte 54, well inside the
  // first frame, so the second header at 417 is untouched.
  std::copy(vbri.begin(), vbri.end(), bytes.begin() + 36);
  auto props = readAudioProperties(MemorySource(bytes), AudioFileType::Mpeg);
  ASSERT_TRUE(props);
  ASSERT_TRUE(props->duration);
  EXPECT_TRUE(props->durationExact);
  // The header claims 1000 frames and 8192 bytes, but only 20 frames are there. The expected 26.12
  // s can thus come only from the claimed count; the frames present would give 0.52 s.
  EXPECT_NEAR(*props->duration, 1000 * 1152 / 44100.0, 1e-9);
  // 8192 * 8 bits over 26.12 s is 2508.8 bit/s, rounded to 2509; cutting off the fraction would
  // give 2508 and fail.
  EXPECT_EQ(props->bitrate, static_cast<std::uint32_t>(std::llround(8192 * 8 / (1000 * 1152 / 44100.0))));
  EXPECT_EQ(props->codec, "MPEG 1 Layer 3");
}

TEST(AudioProperties, LongStreamsCostOneWindow) {
  // 4 MB of frames: the read stays within a window at the first frame and
  // the few bytes that find the tags at the edges.
  struct Case {
    const char* what;
    Bytes bytes;
    AudioFileType type;
  };
  Bytes adts;
  {
    const Bytes one = fileBytes(kCommitted + "adts-16k-7.5s.aac");
    while (adts.size() < 4'000'000) adts.insert(adts.end(), one.begin(), one.end());
  }
  // 10,000 frames of 417 bytes are 4,170,000 bytes; the ADTS stream is one fixture repeated until
  // it reaches at least 4,000,000.
  const Case cases[] = {{"mpeg", mpegFrames(10'000), AudioFileType::Mpeg}, {"adts", adts, AudioFileType::Aac}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::CountingSource source(c.bytes);
    auto props = readAudioProperties(source, c.type);
    ASSERT_TRUE(props);
    ASSERT_TRUE(props->duration);
    EXPECT_FALSE(props->durationExact);
    // The limit is 69,632 bytes, under 2 % of either stream. A reader that walked all the frames
    // for an exact length would exceed it, which is why durationExact has to be false above.
    EXPECT_LE(source.bytesRead(), 64u * 1024 + 4096);
  }
}

}  // namespace
}  // namespace tw
