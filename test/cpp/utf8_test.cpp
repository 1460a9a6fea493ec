/*
 * Checks how UTF-8 text is validated, repaired, measured, trimmed and converted to and from
 * Latin-1. The tables hold raw byte escapes, and bytesOf turns a text into a byte span for the
 * functions that take bytes. Validation and repair share one table, so a case states both whether
 * the bytes are valid and what repair makes of them.
 */
#include "metadata/core/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw {
namespace {

// The span borrows the text's memory and carries its length, so a NUL inside the text does not end
// it.
ByteSpan bytesOf(std::string_view s) { return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Text, ValidatesAndRepairsByTheWellFormedTable) {
  struct Case {
    const char* name;
    std::string_view bytes;
    bool valid;
    std::string repaired;
  };
  // A broken sequence gives one replacement for each longest start of a valid sequence. E2 82
  // could still become a character, so the pair gives one; after E0 the byte 80 is not allowed, so
  // E0 80 AF gives three.
  const Case cases[] = {
      {"empty", "", true, ""},
      {"ASCII with NUL", std::string_view("a\0b", 3), true, std::string("a\0b", 3)},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"lone continuation",
       "a\x80"
       "b",
       false, "a" + kFffd + "b"},
      {"overlong two bytes", "\xC0\xAF", false, kFffd + kFffd},
      {"overlong three bytes", "\xE0\x80\xAF", false, kFffd + kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
      {"cut at the end: one replacement", "a\xE2\x82", false, "a" + kFffd},
      {"cut by ASCII",
       "\xF0\x9F\x8E"
       "x",
       false, kFffd + "x"},
      {"byte FF", "\xFF", false, kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(isValidUtf8(bytesOf(c.bytes)), c.valid) << c.name;
    EXPECT_EQ(sanitizeUtf8(bytesOf(c.bytes)), c.repaired) << c.name;
  }
  // The second argument is the byte offset to look at. A sequence cut short and an offset at the
  // end both give 0.
  EXPECT_EQ(utf8SequenceLength(bytesOf("\xF0\x9F\x8E\xB5"), 0), 4u);
  EXPECT_EQ(utf8SequenceLength(bytesOf("\xF0\x9F\x8E"), 0), 0u);
  EXPECT_EQ(utf8SequenceLength(bytesOf("ab"), 2), 0u);
}

// Each Latin-1 byte is the code point of the same number, so E9 becomes C3 A9. The way back has no
// answer above U+00FF and does not substitute a character.
TEST(Utf8Text, Latin1BothWays) {
  EXPECT_EQ(latin1ToUtf8(std::string_view("caf\xE9 \xFF\x7F")), "caf\xC3\xA9 \xC3\xBF\x7F");
  EXPECT_EQ(utf8ToLatin1("caf\xC3\xA9 \xC3\xBF"), std::optional<std::string>("caf\xE9 \xFF"));
  EXPECT_EQ(utf8ToLatin1(""), std::optional<std::string>(""));
  EXPECT_EQ(utf8ToLatin1("\xC4\x80"), std::nullopt);      // U+0100
  EXPECT_EQ(utf8ToLatin1("\xEF\xBF\xBD"), std::nullopt);  // U+FFFD
  EXPECT_EQ(utf8ToLatin1("a\xE9"), std::nullopt);         // not UTF-8 at all
}

TEST(Utf8Text, CountsCharactersAndTrimsUnicodeSpace) {
  // Code points are counted, not bytes: the second text has 1 + 2 + 3 + 4 = 10 bytes and 4
  // characters.
  EXPECT_EQ(utf8Length("MOOD"), 4u);
  EXPECT_EQ(utf8Length("M\xC3\x96\xE2\x82\xAC\xF0\x9F\x8E\xB5"), 4u);
  const std::pair<std::string_view, std::string_view> trims[] = {
      {" \t3\n", "3"},
      {"\xC2\xA0"
       "3\xE3\x80\x80",
       "3"},                                     // U+00A0 and U+3000
      {"\xE2\x80\xA8 1 2 \xE2\x80\xAF", "1 2"},  // U+2028 and U+202F
      {"\xE2\x80\x8B"
       "3",
       "\xE2\x80\x8B"
       "3"},  // U+200B is not white space
      {"   ", ""},
      {"3\xA0", "3\xA0"},  // a stray byte is left alone
  };
  for (auto [in, out] : trims) EXPECT_EQ(trimUnicodeSpace(in), out) << in;
}

}  // namespace
}  // namespace tw
