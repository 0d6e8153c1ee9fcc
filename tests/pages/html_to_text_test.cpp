// The reference decoder and the converter that keeps paragraphs as lines.
#include <gtest/gtest.h>

#include "pages/html_to_text.h"

namespace cv {
namespace {

// Checks the character decoder and the in-place converters against fixed inputs and exact outputs.
// Decode wraps DecodeHtmlChar, which leaves its pointer on the last byte it used and not behind
// it, so one is added to get the count. The converters rewrite the string they are given and carry
// a tag state of 0 or 1 from call to call, so a test starts with 0 and passes the same variable on
// when text comes in pieces. LineLengths reduces converted text to the lengths of its lines for
// the line-breaking tests.
std::string Decode(const std::string& s, size_t* consumed) {
  const char* p = s.data();
  const char c = DecodeHtmlChar(p, s.data() + s.size());
  *consumed = static_cast<size_t>(p - s.data()) + 1;
  return std::string(1, c);
}

struct DecodeCase {
  const char* name;
  std::string in;
  std::string out;
  // Counts the bytes used up, so the rest of the input is left to the caller: "&egrave;x" uses 8
  // and leaves the x. For an unknown name it is 1, the ampersand alone, and the letters after it
  // stay ordinary text.
  size_t consumed;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, OneCharacter) {
  size_t consumed = 0;
  EXPECT_EQ(Decode(GetParam().in, &consumed), GetParam().out);
  EXPECT_EQ(consumed, GetParam().consumed);
}

// Outputs are single Windows-1252 bytes: 0x85 for the ellipsis, 0x96 for the en dash. The two
// forms of a no-break space differ: the reference becomes a plain blank, while the UTF-8 pair
// becomes 0xA0. A lead byte at the end must be returned as it is, without reading past the text.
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

// Neighbouring paragraph tags share one line feed, so "</p><p>" does not leave an empty line. A
// comment ends at the first "->", which is why " c -->d" survives. Blanks are copied unchanged
// until something has been dropped, and are collapsed from then on.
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

// The first piece ends inside a tag, so the state becomes 1 and the second piece is skipped up to
// its ">". Resetting the state between pieces would let the rest of the attribute through as text.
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

namespace cv {
namespace {

// Paragraph tags vanish without a blank here, so "One" and "Two" run together, while a break tag
// gives one. Decoded angle brackets stay text and do not open a tag, and a reference inside an
// attribute does not end the tag.
TEST(PlainText, OnlyBreakTagsMakeBlanksAndFoldingLowersLetters) {
  struct Case {
    const char* in;
    bool fold;
    const char* out;
  } cases[] = {
      {"<p>One</p><p>Two</p>", false, "OneTwo"},
      {"a<BR>b<br/>c", false, "a b c"},
      {"  Caf&eacute;   AU\tLait", true, "  caf\xe9 au lait"},
      {"x &lt;b&gt; y", false, "x <b> y"},
      {"A<b class='&gt;'>B", false, "AB"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    int state = 0;
    HtmlToText(text, state, c.fold);
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(state, 0) << c.in;
  }
}

std::vector<size_t> LineLengths(const std::string& text) {
  std::vector<size_t> lengths;
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lengths.push_back(lf - start);
    start = lf + 1;
  }
  // The piece after the last line feed is counted even when empty: "ab\nc" gives 2 and 1, "ab\n"
  // gives 2 and 0.
  lengths.push_back(text.size() - start);
  return lengths;
}

TEST(LineBreaking, ARunWithoutBlanksIsCutAt251Then252) {
  std::string text = "<p>" + std::string(600, 'x');
  int state = 0;
  HtmlToTextNoHead(text, state);
  // The numbers also fit the room available. The tag frees 3 bytes; one goes to the paragraph's
  // line feed, which makes the empty first line, and two to the cuts. 251 + 252 + 97 is 600, so no
  // x is lost.
  EXPECT_EQ(LineLengths(text), (std::vector<size_t>{0, 251, 252, 97}));
}

TEST(LineBreaking, ALineFeedNeverTakesAByteNotYetRead) {
  // Nothing dropped before the run: no room for a line feed of its own until the
  // reference further on gives some.
  std::string text = std::string(300, 'x') + "&amp;" + std::string(10, 'y');
  int state = 0;
  HtmlToTextNoHead(text, state);
  // The 5 bytes of the reference shrink to one, which frees 4, and the overdue line feed goes in
  // just before the "&". Written at the usual place, it would have overwritten an x still to be
  // read.
  EXPECT_EQ(text, std::string(300, 'x') + "\n&" + std::string(10, 'y'));
}

TEST(LineBreaking, WordsBreakAtTheLastBlankAndParagraphsStartAfresh) {
  std::string words;
  for (int i = 0; i < 100; ++i) words += "word ";
  std::string text = words + "<p>" + words;
  const size_t before = text.size();
  int state = 0;
  HtmlToTextNoHead(text, state);
  EXPECT_LE(text.size(), before);
  for (size_t n : LineLengths(text)) EXPECT_LE(n, 251u);
  EXPECT_EQ(text.substr(0, 5), "word ");
  // A break takes the place of a blank instead of being added beside it, so the text need not
  // grow.
  EXPECT_EQ(text.find("  "), std::string::npos);
  std::string plain = words + "<p>" + words;
  // Reuses the state left by the first conversion, which is 0 again because the text ends outside
  // any tag.
  HtmlToTextNoScripts(plain, state);
  EXPECT_EQ(LineLengths(plain).size(), 2u) << "without line breaking only the paragraph breaks";
}

}  // namespace
}  // namespace cv
