// The reference decoder and the converter that keeps paragraphs as lines.
#include <gtest/gtest.h>

#include "export/html_to_text.h"

namespace cv {
namespace {

std::string Decode(const std::string& s, size_t* consumed) {
  const char* p = s.data();
  // DecodeHtmlChar moves p and leaves it on the last byte it used, not past it, so the count below
  // adds one. For "&amp;" p stops at offset 4 and consumed is 5.
  const char c = DecodeHtmlChar(p, s.data() + s.size());
  *consumed = static_cast<size_t>(p - s.data()) + 1;
  return std::string(1, c);
}

struct DecodeCase {
  const char* name;
  std::string in;
  std::string out;
  size_t consumed;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, OneCharacter) {
  size_t consumed = 0;
  EXPECT_EQ(Decode(GetParam().in, &consumed), GetParam().out);
  EXPECT_EQ(consumed, GetParam().consumed);
}

// The result is a single Windows-1252 byte: the hellip name gives 0x85 and the three UTF-8 bytes
// of an en dash give 0x96. An unknown or overlong name yields just the ampersand with one byte
// used, so the rest can be read as plain text. The nbsp name becomes an ordinary space, while the
// UTF-8 pair keeps 0xA0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    ::testing::Values(DecodeCase{"EGraveByName", "&egrave;x", "\xE8", 8},
                      DecodeCase{"EGraveByNumber", "&#232;x", "\xE8", 6},
                      DecodeCase{"Amp", "&amp;", "&", 5},
                      DecodeCase{"NamesAreCaseSensitive", "&Egrave;", "\xC8", 8},
                      DecodeCase{"UnknownName", "&bogus;", "&", 1},
                      DecodeCase{"NameTooLong", "&abcdefgh;", "&", 1},
                      DecodeCase{"LoneAmpersand", "& b", "&", 1},
                      DecodeCase{"Hellip", "&hellip;", "\x85", 8},
                      DecodeCase{"Nbsp", "&nbsp;", " ", 6},
                      DecodeCase{"Utf8EGrave", "\xC3\xA8", "\xE8", 2},
                      DecodeCase{"Utf8NbspPair", "\xC2\xA0", "\xA0", 2},
                      DecodeCase{"Utf8EnDash", "\xE2\x80\x93", "\x96", 3},
                      DecodeCase{"Utf8EllipsisIsNotDecoded", "\xE2\x80\xA6", "\xE2", 1},
                      DecodeCase{"LeadByteAtTheEnd", "\xC3", "\xC3", 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct ConvertCase {
  const char* name;
  std::string in;
  std::string out;
};

class NoScripts : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(NoScripts, Converts) {
  std::string text = GetParam().in;
  int state = 0;
  HtmlToTextNoScripts(text, state);
  EXPECT_EQ(text, GetParam().out);
}

// Neighbouring breaks merge, so a closing paragraph tag followed by an opening one gives one line
// feed. White space collapses only after something has been dropped, which is why those inputs
// begin with a tag. A script with no closing tag loses only its own tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoScripts,
    ::testing::Values(
        ConvertCase{"TwoParagraphs", "<p>one two</p><p>three</p>", "\none two\nthree\n"},
        ConvertCase{"ScriptClosedByStyle", "a<script>x<y</style>b", "ab"},
        ConvertCase{"ScriptWithoutClosingKeepsCode", "a<script>var x</p>", "avar x\n"},
        ConvertCase{"HeadDropped", "<html><head><title>T</title></head><body>x</body>", "x"},
        ConvertCase{"CommentEndsAtDashAngle", "a<!-- b -> c -->d", "a c -->d"},
        ConvertCase{"CommentToTheEnd", "a<!-- b", "a"},
        ConvertCase{"WhiteSpaceCollapses", "<b>a \r\n\t b</b>", "a b"},
        ConvertCase{"LeadingWhiteSpaceCopiedUntilFirstDrop", "  a  <b>", "  a  "},
        ConvertCase{"EscapedAngleIsText", "<b>1 &lt; 2</b> &amp; 3", "1 < 2 & 3"},
        ConvertCase{"UnpairedLeadByteDropped", "<i>a\xC2</i>", "a"},
        ConvertCase{"TableCellsEndLines", "<table><tr><td>a</td><td>b</td></tr></table>", "\na\nb\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The caller must pass the same state with each successive piece. It is 1 while a tag is still
// open, so the second call drops everything up to the closing angle bracket before it copies text.
TEST(NoScriptsState, ATagCutBetweenPiecesContinues) {
  std::string first = "x<a href='", second = "y'>z";
  int state = 0;
  HtmlToTextNoScripts(first, state);
  EXPECT_EQ(first, "x");
  EXPECT_EQ(state, 1);
  HtmlToTextNoScripts(second, state);
  EXPECT_EQ(second, "z");
  EXPECT_EQ(state, 0);
}

}  // namespace
}  // namespace cv
