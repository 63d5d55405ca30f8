/*
 * Checks the text helpers that turn raw text into an integer or into well-formed UTF-8 that fits a
 * bounded field. The first three tests take one step each: parsing, repair and cutting. The last
 * checks the combined result, where white space around the text is trimmed and one byte of the
 * field is kept for the NUL.
 */
#include "text_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rigwatch::provider_kit {
namespace {

// The last case exceeds the int64_t range and gives no value instead of a wrapped or clamped one.
TEST(ParseInteger, TakesOneDecimalIntegerWithWhiteSpaceAround) {
  const struct {
    std::string text;
    std::optional<int64_t> value;
  } cases[] = {
      {"45000\n", 45000},      {"-274000\n", -274000},
      {"+12\n", 12},           {"  7 ", 7},
      {"\t\v\f 3\r\n", 3},     {"65261850", 65261850},
      {"", std::nullopt},      {"\n", std::nullopt},
      {"N/A\n", std::nullopt}, {"12abc", std::nullopt},
      {"1 2", std::nullopt},   {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
}

// The count is one U+FFFD for each bad byte, not one for each sequence: the cut-short E2 82 gives
// two.
TEST(RepairedUtf8, ReplacesEveryIllFormedSequenceAndKeepsWellFormedText) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Core 0", "Core 0"},
      {"\xC2\xB0"
       "C",
       "\xC2\xB0"
       "C"},                                            // degree sign
      {"\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},         // four bytes
      {"CPU \xB0", "CPU " + fffd},                      // single-byte code page
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"ab\xE2\x82", "ab" + fffd + fffd},               // cut short
      {std::string("a\0b", 3), "a" + fffd + "b"},       // NUL would end the field
  };
  for (const auto& c : cases) EXPECT_EQ(repairedUtf8(c.in), c.out) << c.in;
}

TEST(CutAtCharacter, NeverSplitsACharacter) {
  const std::string degrees = "\xC2\xB0\xC2\xB0";  // two 2-byte characters
  EXPECT_EQ(cutAtCharacter(degrees, 4), degrees);
  // Byte 3 falls inside the second character, so the cut moves back to byte 2.
  EXPECT_EQ(cutAtCharacter(degrees, 3), "\xC2\xB0");
  EXPECT_EQ(cutAtCharacter(degrees, 1), "");
  EXPECT_EQ(cutAtCharacter("abc", 2), "ab");
}

TEST(FieldSafeText, FitsA136ByteLabelFieldWithItsNul) {
  EXPECT_EQ(fieldSafeText("   Board   \n", 136), "Board");
  const std::string longLabel = std::string(134, 'x') + "\xC2\xB0" + "tail";
  const std::string safe = fieldSafeText(longLabel, 136);
  EXPECT_EQ(safe, std::string(134, 'x'));  // the degree sign would end at byte 136
  // At most 135 bytes of text, since the 136th is for the NUL.
  EXPECT_LE(fieldSafeText(std::string(300, 'y'), 136).size(), 135u);
}

}  // namespace
}  // namespace rigwatch::provider_kit
