#pragma once
// ID3v2 text: the four text encodings of ID3v2.4 decoded to UTF-8, the
// NUL-separated value lists, and the Latin-1 form URL frames demand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/core/byte_view.h"

namespace tw {

/// The text encoding byte that starts most text-bearing frames.
enum class Id3v2Encoding : std::uint8_t { Latin1 = 0, Utf16 = 1, Utf16Be = 2, Utf8 = 3 };

/// The encoding named by a frame's first byte; nullopt for anything above 3.
std::optional<Id3v2Encoding> id3v2EncodingFrom(std::uint8_t byte);

/// A string cut off at its terminator, and what follows the terminator.
struct TerminatedText {
  std::string text;
  ByteView rest;
};

/// Decodes the strings of one frame. Never fails: undecodable bytes become
/// U+FFFD. UTF-16 without a byte order mark is read as little-endian (what
/// the writers that leave the mark out produce); a mark met at the start of
/// a string also holds for the strings after it in the same frame.
class Id3v2TextDecoder {
 public:
  explicit Id3v2TextDecoder(Id3v2Encoding encoding) : encoding_(encoding) {}

  /// All of `bytes` as UTF-8; NUL characters stay in the result as U+0000.
  std::string decode(ByteView bytes);
  /// The string up to the first terminator of the encoding (one zero byte,
  /// or a zero code unit for UTF-16); without one, all of `bytes`.
  TerminatedText readTerminated(ByteView bytes);

 private:
  std::string decodeUtf16(ByteView bytes);

  Id3v2Encoding encoding_;
  bool littleEndian_ = true;
};

/// Splits decoded text into its NUL-separated values. Trailing NULs are a
/// terminator, not empty values; text that is empty after them gives none.
std::vector<std::string> splitId3v2Values(std::string_view decoded);

/// Latin-1 bytes as UTF-8.
std::string latin1ToUtf8(ByteView bytes);
/// UTF-8 text as Latin-1 bytes; nullopt when a character lies above U+00FF.
std::optional<std::string> utf8ToLatin1(std::string_view text);
/// Bytes claimed to be UTF-8, with every invalid sequence replaced by U+FFFD.
std::string sanitizeUtf8(ByteView bytes);
/// The number of characters in UTF-8 text.
std::size_t utf8Length(std::string_view text);
/// The text without leading and trailing white space (Unicode White_Space).
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace tw
