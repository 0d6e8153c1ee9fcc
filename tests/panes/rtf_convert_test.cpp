// The conversion of article HTML for the rich-text editor, the face choice, the tag
// attribute reader, the editor's source HTML and the page it gives back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "pages/page_helpers.h"
#include "panes/rtf_convert.h"
#include "platform/files.h"
#include "platform/string_table.h"
#include "platform/xbase/write_seam.h"
#include "article_fixture.h"

namespace cv {
namespace {

// Checks the way of an article's page to a rich-text editor and back. EditorSourceHtml picks and
// cleans the HTML, HtmlToRtf turns it into RTF with the help of the attribute reader and the face
// choice, EditorResultPage wraps the edited text, and StoreArticlePage writes it to the article's
// record. The converter tests compare exact strings and need no database. The storing tests use
// the fixture's database, and one of them puts a write hook in place that has to be removed again.
// This list stands for the installed faces.
const std::vector<std::string> kFaces = {"Arial", "Verdana", "DejaVu Sans"};

// The font table is left open here so that further faces can follow. The brace that starts
// kBodyStart closes it.
const char* const kHead = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}";
const char* const kBodyStart = "}\\viewkind4\\uc1\\pard\\fs24 ";

// The body part of a converted document (between the header and "\par }").
std::string Body(const std::string& html, const std::vector<std::string>& faces = kFaces) {
  const std::string rtf = HtmlToRtf(html, faces);
  const size_t start = rtf.find(kBodyStart);
  // Every conversion through this helper also checks the fixed header and the six closing
  // characters, which are cut off below.
  EXPECT_EQ(rtf.rfind(kHead, 0), 0u);
  EXPECT_EQ(rtf.substr(rtf.size() - 6), "\\par }");
  return rtf.substr(start + std::strlen(kBodyStart), rtf.size() - 6 - start - std::strlen(kBodyStart));
}

// One conversion: the name shown for the test, the HTML and the expected body without header and
// ending.
struct RtfCase {
  const char* name;
  std::string html;
  std::string body;
};

class Rtf : public ::testing::TestWithParam<RtfCase> {};

TEST_P(Rtf, Converts) { EXPECT_EQ(Body(GetParam().html), GetParam().body); }

// RTF sizes count half points. The steps seen here are 16, 20, 24, 28, 36, 48 and 72: +2 climbs
// from 20 to 28, and a sixth big stays at 72 and writes nothing. A size of 9 is beyond the steps
// and becomes 9 points, 18 half points. A comment ends at the first arrow, so the rest of its text
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rtf,
    ::testing::Values(
        RtfCase{"Bold", "a <b>word</b> b", "a \\b word\\b0  b"},
        RtfCase{"BoldWithAttributesIsNotBold", "<b class=x>w</b>", "w\\b0 "},
        RtfCase{"StrongItalicUnderline", "<strong>s</strong><i>i</i><u>u</u>", "\\b s\\b0 \\i i\\i0 \\ul u\\ulnone "},
        RtfCase{"LevelTwoHeading", "x<h2>T</h2>", "x\\par \\b T\\par \\b0 "},
        RtfCase{"ParagraphAfterLineStartWritesNoPar", "<p>a</p><p>b</p>", "a\\par b\\par "},
        RtfCase{"SourceLineFeedSuppressesPar", "a\n<p>b", "a b"},
        RtfCase{"ListItemsBecomeBlanks", "<ul><li>a<li>b</ul>", "a b "},
        RtfCase{"ClosingDivResetsParagraph", "<span>a</span></div>b", "a\\pard b"},
        RtfCase{"FontSizeRelative", "<font size=+2>x</font>y", "\\fs28 x\\fs24 y"},
        RtfCase{"FontSizeAbsoluteAboveSeven", "<font size=9>x", "\\fs18 x"},
        RtfCase{"FontSizeNegativeWritesNothing", "<font size=-1>x", "x"},
        RtfCase{"SmallThenText", "<small>a</small>b", "\\fs16 a\\fs20 b"},
        RtfCase{"BigStopsAtTheTop", "<big><big><big><big><big><big>x</big>", "\\fs24 \\fs28 \\fs36 \\fs48 \\fs72 x\\fs48 "},
        RtfCase{"UnopenedCloseBigIsIgnored", "</big>x", "x"},
        RtfCase{"SkippedBlocks", "a<select><option>o</option></select>b<style>p{}</style>c<script>s</script>d",
                "abcd"},
        RtfCase{"CommentEndsAtArrow", "a<!-- b -> c -->d", "a c -->d"},
        RtfCase{"EntitiesDecodedEscapedAngleIsText", "x &lt;b&gt; &amp; &egrave;", "x <b> & \xE8"},
        RtfCase{"DashesBecomeHyphens", "a\x96" "b\x95", "a-b-"},
        RtfCase{"ControlCharacters", "a\x01" "b", "a\\'01b"},
        RtfCase{"BackslashAndBracesEscaped", "c:\\x {y}", "c:\\\\x \\{y\\}"},
        RtfCase{"WhiteSpaceCollapses", "a \t\r\n b", "a b"},
        RtfCase{"BodyTagIgnored", "<body bgcolor=white>t", "t"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtfFaces, FaceListsFillTheFontTable) {
  // Verdana is the first installed name in the list and gets number 1, because 0 belongs to the
  // header's face.
  const std::string verdana = HtmlToRtf("<font face=\"Verdana, Arial\">v</font>", kFaces);
  EXPECT_NE(verdana.find("{\\f1\\fnil\\fcharset0 Verdana;}}"), std::string::npos);
  EXPECT_NE(verdana.find("\\fs24 \\f1 v"), std::string::npos);
  const std::string none = HtmlToRtf("<font face='Garamond, Futura'>g", kFaces);
  // When no listed face is installed, the fallback is entered as a face of its own under number 1.
  EXPECT_NE(none.find("{\\f1\\fnil\\fcharset0 Times New Roman;}}"), std::string::npos);
  EXPECT_NE(none.find("\\f1 g"), std::string::npos);
  const std::string arial = HtmlToRtf("<font face=arial>a<font face=Verdana>b<font face=ARIAL>c", kFaces);
  // A face met again under another spelling keeps its number, so ARIAL goes back to the one arial
  // had.
  EXPECT_NE(arial.find("\\f0 a\\f1 b\\f0 c"), std::string::npos);
  const std::string braces = HtmlToRtf("<font face='A{b}'>x", {"A{b}"});
  // Braces in a face name are escaped, since a bare one would open or close a group inside the
  // font table.
  EXPECT_NE(braces.find("{\\f1\\fnil\\fcharset0 A\\{b\\};}"), std::string::npos);
}

// The header's face has number 0, so Face0 gets 1 and Face299 gets 300, which takes three digits
// in both table and text.
TEST(RtfFaces, ManyFacesAreAllKept) {
  std::vector<std::string> faces;
  std::string html;
  for (int i = 0; i < 300; ++i) {
    faces.push_back("Face" + std::to_string(i));
    html += "<font face=Face" + std::to_string(i) + ">x";
  }
  const std::string rtf = HtmlToRtf(html, faces);
  EXPECT_NE(rtf.find("{\\f300\\fnil\\fcharset0 Face299;}"), std::string::npos);
  EXPECT_NE(rtf.find("\\f300 x"), std::string::npos);
}

// A face list as written in a font tag, and the face that must be chosen from the three installed
// ones.
struct FaceCase {
  const char* list;
  const char* face;
};

class Faces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(Faces, Choose) { EXPECT_EQ(ChooseFontFace(GetParam().list, kFaces), GetParam().face); }

// The answer keeps the spelling of the list, as with verdana. Blanks after a comma are skipped,
// but one at the very start or end belongs to the name and spoils the match.
INSTANTIATE_TEST_SUITE_P(Cases, Faces,
                         ::testing::Values(FaceCase{"Verdana, Arial", "Verdana"},
                                           FaceCase{"Futura,  verdana", "verdana"},
                                           FaceCase{" Arial", "Times New Roman"},
                                           FaceCase{"Arial ", "Times New Roman"},
                                           FaceCase{"dejavu sans", "dejavu sans"},
                                           FaceCase{"", "Times New Roman"},
                                           FaceCase{"Garamond", "Times New Roman"}));

TEST(TagAttributes, NamesValuesAndTheEnd) {
  std::vector<std::string> names, values;
  const std::string tag = "font size=+2 face=\"Verdana, Arial\" color='red' nowrap>rest";
  // The result is the position of the closing bracket. The tag's own name comes first with an
  // empty value, as does nowrap, so names and values stay in step.
  EXPECT_EQ(ParseTagAttributes(tag, names, values), tag.find('>'));
  EXPECT_EQ(names, (std::vector<std::string>{"font", "size", "face", "color", "nowrap"}));
  EXPECT_EQ(values, (std::vector<std::string>{"", "+2", "Verdana, Arial", "red", ""}));

  // Emptied so that the next comparison cannot meet entries of the call before.
  names.clear();
  values.clear();
  // Without a closing bracket the result is the length of the text, here 8. Blanks around the
  // equals sign are skipped, and the byte E8 counts as part of a name.
  EXPECT_EQ(ParseTagAttributes("a\xE8_1 = x", names, values), 8u);
  EXPECT_EQ(names, std::vector<std::string>{"a\xE8_1"});
  EXPECT_EQ(values, std::vector<std::string>{"x"});

  names.clear();
  values.clear();
  // The bracket at position 10 is inside quotes and belongs to the value; the tag ends at 13.
  EXPECT_EQ(ParseTagAttributes("img alt=\"a>b\">", names, values), 13u);
  EXPECT_EQ(values, (std::vector<std::string>{"", "a>b"}));
}

class EditorCycle : public test::ArticleFixture {};

TEST_F(EditorCycle, TheSourceIsTheSelectionOrTheBodyCleaned) {
  // A selection is taken as it is: the flag is true, yet no title block is put in front of it.
  EXPECT_EQ(EditorSourceHtml("<b>sel</b>", "<body>all</body>", true, "T", "S", "D"), "<b>sel</b>");
  EXPECT_EQ(EditorSourceHtml("", "<body><style>x</style>a<script>y</script><!-- c -->b<style>z</style></body>", false,
                             "T", "S", "D"),
            "<body>ab</body>");
  // For a whole body the flag adds title, review and date in front, with the title escaped so that
  // its angle bracket stays text.
  EXPECT_EQ(EditorSourceHtml("", "<body>x</body>", true, "A<B", "La Stampa", "04/03/2024"),
            "<p><b>A&lt;B</b><br />La Stampa<br />04/03/2024</p><body>x</body>");
  EXPECT_EQ(EditorSourceHtml("<HEAD><title>t</title></HEAD><p>x</p>", "", false, "", "", ""), "<title>t</title>");
}

TEST_F(EditorCycle, TheEditedTextBecomesTheStoredPage) {
  const std::string kUrl = "http://example.com/a?x=1&y=2";
  const long r = AddArticle("<body>old</body>");
  const std::string page = EditorResultPage("A <title>", "<p>new</p>");
  EXPECT_EQ(page,
            "<html><head><basefont face='Times New Roman'><title>A &lt;title&gt;</title></head><body><p>new</p>"
            "</body></html>");
  // A running search is stopped before the page is stored. The second store finds none to stop, so
  // the count stays at 1.
  services_.findRunning = true;
  EXPECT_TRUE(StoreArticlePage(static_cast<int32_t>(r), 7, kUrl, page));
  EXPECT_EQ(services_.stops, 1);
  EXPECT_TRUE(StoreArticlePage(static_cast<int32_t>(r), 7, kUrl, page));
  EXPECT_EQ(services_.stops, 1);
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(1));
  ASSERT_TRUE(a.Go(r));
  EXPECT_EQ(a.text, page);
  // The title inside the page is not carried over to the record's title field.
  EXPECT_EQ(a.title, "Title");
  a.Close();
  // Another review's article, or one no record holds, is never written.
  EXPECT_FALSE(StoreArticlePage(static_cast<int32_t>(r), 8, kUrl, page));
  EXPECT_FALSE(StoreArticlePage(999, 8, kUrl, page));
  services_.db = nullptr;
  EXPECT_FALSE(StoreArticlePage(static_cast<int32_t>(r), 7, kUrl, page));
}

// Every save the full disk refuses names the cause, also after the program's notice
// has said it once (the notice is not repeated until some change was stored).
TEST_F(EditorCycle, EverySaveTheFullDiskRefusesNamesTheCause) {
  const std::string kUrl = "http://example.com/a?x=1&y=2";
  const long r = AddArticle("<body>old</body>");
  std::vector<std::string> told;
  SetStoreFailureNotice([&told](const std::string& text) { told.push_back(text); });
  // The disk is full: every write that would make a file longer is refused.
  xbase::SetWriteSeam([](int fd, uint64_t offset, size_t length) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || offset + length > static_cast<uint64_t>(st.st_size) ? ENOSPC : 0;
  });
  std::string page(40000, 'x');
  uint32_t x = 7;  // a text compression hardly shrinks
  for (char& c : page) {
    x = x * 1664525u + 1013904223u;
    // Takes the top 8 bits of the generator and folds them to a letter: 200 % 26 = 18 gives s.
    c = static_cast<char>('a' + (x >> 24) % 26);
  }
  page = EditorResultPage("T", "<p>" + page + "</p>");
  std::string first, second;
  const bool savedFirst = StoreArticlePage(static_cast<int32_t>(r), 7, kUrl, page, &first);
  const bool savedSecond = StoreArticlePage(static_cast<int32_t>(r), 7, kUrl, page, &second);
  // The hook and the notice are taken away before any check, because a failing ASSERT leaves the
  // test at once and later tests would inherit them. The notice also refers to a local list.
  xbase::SetWriteSeam(nullptr);
  SetStoreFailureNotice(nullptr);
  EXPECT_FALSE(savedFirst);
  EXPECT_FALSE(savedSecond);
  EXPECT_EQ(told.size(), 1u) << "the program's notice says it once";
  const std::string diskFull = LoadResString(kTextWriteDiskFull);
  ASSERT_FALSE(diskFull.empty());
  // The text is searched for rather than compared, so the message may say more than the cause.
  EXPECT_NE(first.find(diskFull), std::string::npos) << first;
  EXPECT_NE(second.find(diskFull), std::string::npos) << second;
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(1));
  ASSERT_TRUE(a.Go(r));
  EXPECT_EQ(a.text, "<body>old</body>") << "the stored text is as it was";
  a.Close();
}

TEST_F(EditorCycle, WithoutAnEditorTheCycleEndsAtTheConverter) {
  EXPECT_EQ(GetArticleEditor(), nullptr);
  // An empty face list is allowed: the header still names its own face and the paragraph is
  // converted.
  const std::string rtf = HtmlToRtf(EditorSourceHtml("", "<body><p>x</p></body>", false, "", "", ""), {});
  EXPECT_EQ(rtf.rfind(kHead, 0), 0u);
  EXPECT_NE(rtf.find("x\\par "), std::string::npos);
}

}  // namespace
}  // namespace cv
