#include "core/key_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace rigwatch {
namespace {

constexpr NonUtf8Keys kReplace{NonUtf8Keys::Policy::replace, nullptr};
constexpr NonUtf8Keys kAsWindows1252{NonUtf8Keys::Policy::replace, &kWindows1252};

struct KeyCase {
  const char* what;
  std::string key;
  std::string replaced;       // elsewhere
  std::string asWindows1252;  // on a Windows host of that code page
};

const KeyCase kKeyCases[] = {
    {"ASCII", "CPU Package", "CPU Package", "CPU Package"},
    {"valid UTF-8 of two, three and four bytes",
     "\xC2\xB0"
     "C \xE2\x82\xAC \xF0\x9F\x94\xA5",
     "\xC2\xB0"
     "C \xE2\x82\xAC \xF0\x9F\x94\xA5",
     "\xC2\xB0"
     "C \xE2\x82\xAC \xF0\x9F\x94\xA5"},
    {"a degree sign of the code page",
     "Temp \xB0"
     "C",
     "Temp \xEF\xBF\xBD"
     "C",
     "Temp \xC2\xB0"
     "C"},
    {"the euro and a quotation mark from 0x80 to 0x9F", "\x80 \x93x\x94",
     "\xEF\xBF\xBD \xEF\xBF\xBDx\xEF\xBF\xBD", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
    {"an unassigned byte is its C1 control", "a\x81", "a\xEF\xBF\xBD", "a\xC2\x81"},
    // Read in the code page, the valid sequence beside the bad byte is
    // taken apart too: a text with one byte that is not UTF-8 is taken to
    // be wholly in the code page.
    {"valid UTF-8 beside a bad byte", "\xC2\xB0\xB0", "\xC2\xB0\xEF\xBF\xBD",
     "\xC3\x82\xC2\xB0\xC2\xB0"},
    {"a sequence cut short is one replacement", "ab\xE2\x82", "ab\xEF\xBF\xBD",
     "ab\xC3\xA2\xE2\x80\x9A"},
    {"a cut sequence before ASCII: the ASCII byte stays",
     "\xE2\x82"
     "A",
     "\xEF\xBF\xBD"
     "A",
     "\xC3\xA2\xE2\x80\x9A"
     "A"},
    {"an overlong form, a surrogate and a code point past U+10FFFF, byte by byte",
     "\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80",
     "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "\xC3\x80\xC2\xAF|\xC3\xAD\xC2\xA0\xE2\x82\xAC|\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
};

TEST(KeyDecoding, ReplacesOrDecodesOnlyKeysThatAreNotUtf8) {
  for (const KeyCase& test : kKeyCases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(decodeKey(test.key, kReplace), test.replaced);
    EXPECT_EQ(decodeKey(test.key, kAsWindows1252), test.asWindows1252);
    EXPECT_EQ(decodeKey(test.key, NonUtf8Keys{}), test.key);
    EXPECT_TRUE(isUtf8(test.replaced));
    EXPECT_TRUE(isUtf8(test.asWindows1252));
  }
}

}  // namespace
}  // namespace rigwatch
