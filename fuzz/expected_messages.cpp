/*
 * Sorts failure messages into expected and unexpected ones by peeling them apart from the left.
 * The operation checks strip the fixed prefix of their operation and hand the remainder to
 * isComponentText, which chooses a pattern list by how that remainder begins and compares through
 * globMatch. A cover write wraps a whole write failure, so its check strips one prefix and passes
 * the rest to the write check. No state is kept between calls.
 */
#include "fuzz/expected_messages.h"

#include <array>
#include <string>

#include "metadata/core/error.h"
#include "metadata/tag_model.h"
#include "src/util/messages.h"

namespace tw::fuzz {

namespace {

// Texts the component prints as they stand ('*' marks a variable part).
constexpr std::array kComponentPatterns = {
    errors::kNoType,
    errors::kTooMuchData,
    errors::kSizeMismatch,
    errors::kBadPictureData,
    errors::kUnsupportedPicture,
    errors::kUnsupportedTag,
    errors::kNotATag,
    errors::kFillWholeBuffer,
    errors::kWriteWholeBuffer,
    errors::kInvalidSeek,
    "* (os error *)",
    "Text decoding: *",
    "Encountered an invalid timestamp: *",
    "MP4 Atom: *",
    "invalid utf-8 sequence of * bytes from index *",
    "incomplete utf-8 byte sequence from index *",
    "an error occurred when formatting an argument",
    "memory allocation failed because the computed capacity exceeded the collection's maximum",
    "memory allocation failed because the memory allocator returned an error",
    "ID3v2 URL frames must be Latin-1",
    "Timestamp contains segment(s) that exceed their limits",
    // Container descriptions, also printed without a file type in front.
    "File missing \"fLaC\" stream marker",
    "File missing mandatory STREAMINFO block",
    "\"ftyp\" atom too short",
    "Unable to parse \"ftyp\"'s major brand",
    "Could not find \"moov\" atom in target file",
    "Unable to read entire container",
    "Found an invalid length (< 8)",
    "Encountered an atom with invalid characters",
    "File missing magic signature",
    "OGG: Expected metadata packet",
    "Invalid stream structure version (Should always be 0)",
    "Too little data is available for the expected read",
    "Page is missing a magic signature",
    "Too much data was provided",
    "Page has a segment count < 1",
    "APE tag has an invalid size (< 32)",
    "APE tag has an invalid size (> file size)",
    "APE tag item key has an invalid length (< 2 || > 255)",
    "APE tag item key contains invalid characters",
    "APE tag item contains an illegal key",
    "APE tag item contains a non UTF-8 key",
    "APE tag item contains an invalid item type",
    "Failed to convert text item into a UTF-8 string",
    "Failed to convert locator item into a UTF-8 string",
    "File has a tag with an invalid size",
    "WAV file doesn't contain a RIFF chunk",
    "Found RIFF file, format is not WAVE",
};

// What follows "ID3v2: ".
constexpr std::array kId3v2Patterns = {
    "Found an invalid version (v*.*), expected any major revision in: (2, 3, 4)",
    "Attempted to write an invalid frame. ID: \"*\", Value: \"*\"",
    "Invalid frame language found: * (expected 3 ascii characters)",
    "Attempted to write an encrypted frame with an invalid method symbol (*)",
    "Unsupported frame ID for item key *",
    "Frame `*` is empty",
    "Picture: Found unexpected format \"*\"",
    "Encountered a compressed ID3v2.2 tag",
    "Found an extended header with an invalid size",
    "Failed to parse a frame ID: 0x*",
    "Frame isn't long enough to extract the necessary information",
    "Encountered an encrypted frame without a data length indicator",
    "Encountered an invalid unsynchronisation",
    "ID3v2.2 only supports Latin-1 and UTF-16 encodings",
    "Encountered invalid data in SYLT frame",
    "Missing owner in UFID frame",
    "Encountered invalid channel type in RVA2 frame",
    "Encountered an invalid timestamp format in a synchronized frame",
    "Failed to decompress frame: *",
};

// A type missing here has its "<name>: ..." messages tested against kComponentPatterns instead,
// where they count as unexpected unless a pattern happens to fit.
constexpr std::array kFileTypes = {
    AudioFileType::Aac,    AudioFileType::Aiff,  AudioFileType::Ape, AudioFileType::Flac,
    AudioFileType::Mpeg,   AudioFileType::Mp4,   AudioFileType::Mpc, AudioFileType::Opus,
    AudioFileType::Vorbis, AudioFileType::Speex, AudioFileType::Wav, AudioFileType::WavPack,
    AudioFileType::TrueAudio, AudioFileType::Dsf, AudioFileType::Dsdiff, AudioFileType::Asf,
    AudioFileType::Matroska,
};

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool matchesAny(std::string_view text, const auto& patterns) {
  for (std::string_view pattern : patterns)
    if (globMatch(pattern, text)) return true;
  return false;
}

}  // namespace

// Walks both strings once and remembers only the latest '*'; on a mismatch that star swallows one
// more character and matching resumes behind it. With "*ab" and "aab", the star first takes
// nothing, 'b' fails against the second 'a', the star then takes one 'a', and "ab" matches to the
// end.
bool globMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a '*' that occurs in the text cannot use up the
    // pattern's wildcard as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The match must cover the whole pattern. Since trailing stars may stand for nothing, "Text
  // decoding: *" also accepts "Text decoding: " with no detail.
  return p == pattern.size();
}

bool isComponentText(std::string_view text) {
  constexpr std::string_view kId3v2 = "ID3v2: ";
  // This prefix settles the answer: a detail absent from kId3v2Patterns is rejected, even if
  // kComponentPatterns lists the same words.
  if (startsWith(text, kId3v2)) return matchesAny(text.substr(kId3v2.size()), kId3v2Patterns);
  for (AudioFileType type : kFileTypes) {
    const std::string prefix = std::string(fileTypeName(type)) + ": ";
    // The description after a file type name is not compared with any list, but it must hold at
    // least one character; a bare prefix goes on to the patterns below.
    if (startsWith(text, prefix) && text.size() > prefix.size()) return true;
  }
  return matchesAny(text, kComponentPatterns);
}

bool isReadFailure(std::string_view message) { return message == messages::kReadAudioFile; }

bool isWriteFailure(std::string_view message) {
  const std::string_view prefix = messages::kWriteToBuffer;
  // The prefix test must come first: substr throws when its start lies beyond the end of the
  // message.
  return isReadFailure(message) || (startsWith(message, prefix) && isComponentText(message.substr(prefix.size())));
}

bool isClearFailure(std::string_view message) {
  const std::string_view prefix = messages::kWriteAudioFile;
  return isReadFailure(message) || (startsWith(message, prefix) && isComponentText(message.substr(prefix.size())));
}

bool isCoverWriteFailure(std::string_view message) {
  const std::string_view prefix = messages::kWriteCover;
  // A read failure counts here only behind the cover prefix, unlike in the two checks above, which
  // accept it bare.
  return startsWith(message, prefix) && isWriteFailure(message.substr(prefix.size()));
}

}  // namespace tw::fuzz
