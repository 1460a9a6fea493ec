// The strict decimal numbers and the ASCII letter case that the tag formats
// and the record mapping share.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "metadata/core/ascii.h"
#include "metadata/core/decimal.h"

namespace tw {
namespace {

// Each text goes through both widths, so the cases show where the type's limit lies: 65535 passes
// in both, while 65536 passes in 32 bits and gives nothing in 16, where wrapping would make it 0.
// Leading zeros count as digits, so "0009" is 9, and anything around the number, even one space,
// refuses the whole text.
TEST(Decimal, TakesAPlusAndDigitsUpToTheTypesLargestValue) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint16_t> u16;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"0009", 9, 9},
      {"65535", 65535, 65535},
      {"65536", 65536, std::nullopt},
      {"4294967295", 4294967295u, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1/2", std::nullopt, std::nullopt},
      {"\xD9\xA3", std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDecimal<std::uint32_t>(c.text), c.u32) << c.text;
    EXPECT_EQ(parseDecimal<std::uint16_t>(c.text), c.u16) << c.text;
  }
}

// An upper-casing range one byte too wide would turn ` into @ and { into [. The UTF-8 bytes of
// other letters pass through, so é and É stay unequal.
TEST(Ascii, ChangesTheCaseOfAsciiLettersOnly) {
  EXPECT_EQ(asciiLower("Image/PNG \xC3\x89t\xC3\xA9"), "image/png \xC3\x89t\xC3\xA9");
  EXPECT_EQ(asciiUpper("title-\xC3\xA9@[`{"), "TITLE-\xC3\xA9@[`{");
  EXPECT_TRUE(equalsIgnoringAsciiCase("Album Artist", "ALBUM artist"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\xA9", "\xC3\x89"));
}

}  // namespace
}  // namespace tw
