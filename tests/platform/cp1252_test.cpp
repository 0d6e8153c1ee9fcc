#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

TEST(Cp1252, EveryByteSurvivesARoundTripThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Cp1252, ConvertsTheSpecialCharactersBothWays) {
  struct Case {
    const char* name;
    std::string cp1252;
    std::string utf8;
  } cases[] = {
      {"euro sign", "\x80", "\xE2\x82\xAC"},
      {"curly quotes", "\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
      {"accented vowels", "citt\xE0 perch\xE9", "citt\xC3\xA0 perch\xC3\xA9"},
      {"ellipsis and dash", "\x85\x96", "\xE2\x80\xA6\xE2\x80\x93"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.name;
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.name;
  }
}

TEST(Cp1252, UnmappableAndMalformedUtf8) {
  EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD" "b"), "a?b");          // CJK has no cp1252 byte
  EXPECT_EQ(Utf8ToCp1252("caf\xE9"), "caf\xE9");                // Latin-1 byte passes through
  EXPECT_EQ(Utf8ToCp1252("x\xC3"), "x\xC3");                    // cut sequence
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "\xC0\xAF");              // overlong form is not '/'
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));                    // surrogate
  EXPECT_EQ(Latin1ToCp1252("a\x85z\xE9"), "a?z\xE9");
}

TEST(Cp1252, HtmlConversionKeepsUnmappableCharactersAsReferences) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp1252;
  } cases[] = {
      {"mapped characters stay bytes", "\xE2\x82\xAC citt\xC3\xA0", "\x80 citt\xE0"},
      {"CJK becomes a reference", "a\xE4\xB8\xAD" "b", "a&#20013;b"},
      {"astral plane", "\xF0\x9F\x98\x80", "&#128512;"},
      {"leading byte order mark dropped", "\xEF\xBB\xBFx\xEF\xBB\xBF", "x&#65279;"},
      {"stray Latin-1 byte passes", "caf\xE9", "caf\xE9"},
      {"cut sequence passes", "x\xC3", "x\xC3"},
      {"ampersands are left alone", "a&amp;b", "a&amp;b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252WithReferences(c.utf8), c.cp1252) << c.name;
}

}  // namespace
}  // namespace cv
