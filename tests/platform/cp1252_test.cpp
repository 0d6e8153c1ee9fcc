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

// ASCII runs are copied several bytes at a time: a sequence at any offset from the
// start of a run, and a sequence cut by the end of the text, convert as on their own.
TEST(Cp1252, SequencesAtEveryOffsetOfAnAsciiRun) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp1252;
  } cases[] = {
      {"two-byte letter", "\xC3\xA9", "\xE9"},
      {"euro sign", "\xE2\x82\xAC", "\x80"},
      {"unmappable", "\xE4\xB8\xAD", "?"},
      {"stray Latin-1 byte", "\xE9", "\xE9"},
      {"cut sequence", "\xE2\x82", "\xE2\x82"},
  };
  std::string reused = std::string(64, 'z');  // a buffer that held a longer text
  for (const auto& c : cases) {
    for (size_t before = 0; before <= 17; ++before) {
      for (const size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}}) {
        const std::string head(before, 'a'), tail(after, 'b');
        const std::string expected = head + c.cp1252 + tail;
        EXPECT_EQ(Utf8ToCp1252(head + c.utf8 + tail), expected) << c.name << " " << before << "+" << after;
        Utf8ToCp1252(head + c.utf8 + tail, reused);
        EXPECT_EQ(reused, expected) << c.name << " " << before << "+" << after;
      }
    }
  }
  for (size_t n = 0; n <= 20; ++n) EXPECT_EQ(Utf8ToCp1252(std::string(n, 'q')), std::string(n, 'q')) << n;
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
