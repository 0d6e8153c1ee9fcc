// The scrolling text window's steps and the RTF it shows.
#include <gtest/gtest.h>

#include "panes/rtf_display.h"
#include "panes/scroll_steps.h"

namespace cv {
namespace {

// Checks the row arithmetic of a scrolling view and the exact HTML made from RTF. A scroll
// position starts at document height plus view height and counts down to 0. ScrollFrame turns it
// into a source row, a target y and a height: above the document height the target y moves up,
// below it the source row moves down. The RTF cases compare whole strings, so tag order and
// attributes count too.
struct FrameCase {
  int position;
  ScrollBlit blit;
};

class ScrollFrames : public ::testing::TestWithParam<FrameCase> {};

// A document of 100 rows in a window of 40 rows whose client area starts at 5.
TEST_P(ScrollFrames, ThePieceDrawn) { EXPECT_EQ(ScrollFrame(GetParam().position, 100, 40, 5), GetParam().blit); }

// Position 101 gives y 5 + 1 = 6 and 140 - 101 = 39 rows; position 59 gives source row 100 - 59 =
// 41. Below 40 fewer rows are left than the view holds, so 30 draws rows 70 to 99.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollFrames,
                         ::testing::Values(FrameCase{140, {}}, FrameCase{139, {0, 44, 1}},
                                           FrameCase{101, {0, 6, 39}}, FrameCase{100, {0, 5, 40}},
                                           FrameCase{60, {40, 5, 40}}, FrameCase{59, {41, 5, 40}},
                                           FrameCase{30, {70, 5, 30}}, FrameCase{1, {99, 5, 1}},
                                           FrameCase{0, {}}));

// Positions 0 and 140 are both part of the cycle, and each wraps to the other.
TEST(ScrollSteps, DownwardsWrapsToTheStartAndBackwardsToZero) {
  EXPECT_EQ(ScrollStartPosition(100, 40), 140);
  EXPECT_EQ(NextScrollPosition(5, 100, 40, false), 4);
  EXPECT_EQ(NextScrollPosition(0, 100, 40, false), 140);
  EXPECT_EQ(NextScrollPosition(139, 100, 40, true), 140);
  EXPECT_EQ(NextScrollPosition(140, 100, 40, true), 0);
  EXPECT_EQ(ScrollDelayMs(false), 50);
  EXPECT_EQ(ScrollDelayMs(true), 10);
}

TEST(ScrollSteps, AShortDocumentRisesPassesLeavesAndStartsAgain) {
  const int view = 40;
  // Heights round up to whole views: 25 becomes 40, and 300 becomes 8 * 40 = 320.
  const int doc = ScrollDocumentHeight(25, view);
  ASSERT_EQ(doc, view);
  int position = ScrollStartPosition(doc, view);
  bool rose = false, wholeAtTop = false, leaving = false;
  int steps = 0;
  // The position equals the start before the first step, so it is tested after the body; the limit
  // of 1000 ends a cycle that never closes.
  do {
    const ScrollBlit b = ScrollFrame(position, doc, view, 0);
    EXPECT_LE(b.sourceRow + b.height, doc);
    if (b.height > 0 && b.sourceRow == 0 && b.targetY > 0) rose = true;
    if (b == ScrollBlit{0, 0, view}) wholeAtTop = true;
    if (b.height > 0 && b.sourceRow > 0) leaving = true;
    position = NextScrollPosition(position, doc, view, false);
    ++steps;
  } while (position != ScrollStartPosition(doc, view) && steps < 1000);
  EXPECT_TRUE(rose);
  EXPECT_TRUE(wholeAtTop);
  EXPECT_TRUE(leaving);
  // Positions 80 down to 0 make 81 frames, the last step being the wrap.
  EXPECT_EQ(steps, doc + view + 1);
  EXPECT_EQ(ScrollDocumentHeight(300, view), 320);
}

struct RtfDisplayCase {
  const char* name;
  std::string rtf;
  std::string body;
};

class RtfDisplay : public ::testing::TestWithParam<RtfDisplayCase> {};

TEST_P(RtfDisplay, Html) {
  EXPECT_EQ(RtfDisplayHtml(GetParam().rtf), "<html><body>" + GetParam().body + "</body></html>");
}

// \fs counts half points, so \fs40 is 20 points and gives size 6. The euro sign has a Windows-1252
// byte, \x80, while character 8470 has none and becomes a numeric reference; the "?" after each is
// its fallback and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfDisplay,
    ::testing::Values(
        RtfDisplayCase{"PlainParagraphs", "{\\rtf1 One\\par Two\\par}",
                       "<p align=\"left\"><font size=\"3\">One</font></p><p align=\"left\"><font size=\"3\">Two</font></p>"},
        RtfDisplayCase{"TablesAndStarredGroupsLeftOut",
                       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\*\\generator x;}Text}",
                       "<p align=\"left\"><font size=\"3\">Text</font></p>"},
        RtfDisplayCase{"CentredBoldLarge", "{\\rtf1\\pard\\qc\\b\\fs40 Credits\\b0\\par}",
                       "<p align=\"center\"><font size=\"6\"><b>Credits</b></font></p>"},
        RtfDisplayCase{"GroupsRestoreTheFormat", "{\\rtf1 a{\\i b}c\\par}",
                       "<p align=\"left\"><font size=\"3\">a</font><font size=\"3\"><i>b</i></font>"
                       "<font size=\"3\">c</font></p>"},
        RtfDisplayCase{"EmptyParagraphAndLine", "{\\rtf1\\par x\\line y}",
                       "<p align=\"left\">&nbsp;</p><p align=\"left\"><font size=\"3\">x</font><br>"
                       "<font size=\"3\">y</font></p>"},
        RtfDisplayCase{"EscapesHexAndUnicode", "{\\rtf1 \\{a\\} \\'e8 <&> \\u8364? \\u8470?\\par}",
                       "<p align=\"left\"><font size=\"3\">{a} \xE8 &lt;&amp;&gt; \x80 &#8470;</font></p>"},
        RtfDisplayCase{"LineEndsInTheSourceAreNotText", "{\\rtf1 a\r\nb\\par}",
                       "<p align=\"left\"><font size=\"3\">ab</font></p>"},
        RtfDisplayCase{"TruncatedDocument", "{\\rtf1 cut \\'4", "<p align=\"left\"><font size=\"3\">cut </font></p>"},
        RtfDisplayCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cv
