#pragma once
// ID3v2 text: the four text encodings of ID3v2.4 decoded to UTF-8 and the
// NUL-separated value lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/utf8.h"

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

/// The text without the NULs that end it (a terminator some writers add).
std::string_view withoutTrailingNuls(std::string_view text);

/// Splits decoded text into its NUL-separated values. Trailing NULs are a
/// terminator, not empty values; text that is empty after them is one empty
/// value, which is what the writer makes of an empty item.
std::vector<std::string> splitId3v2Values(std::string_view decoded);

}  // namespace tw
