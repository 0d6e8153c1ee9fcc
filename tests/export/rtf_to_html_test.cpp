// The article editor's RTF reader: the HTML converter on the texts the editor writes
// and on hostile ones (its limits and its result codes), and the document model,
// whose RTF gives the converter the same HTML as the article pane's RTF it was read from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/rtf_document.h"
#include "export/rtf_to_html.h"
#include "panes/rtf_convert.h"

namespace cv {
namespace {

// Entry 0 is Arial and entry 1 is Times New Roman. The order matters: text in \f0 is expected with
// no face tag in the HTML and with an empty face in the document model, so a test that needs a
// visible face has to select \f1.
const std::string kTable = "{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset0 Times New Roman;}}";

struct HtmlCase {
  // Becomes the last part of the gtest name, so it must be unique within its suite and hold only
  // letters, digits and underscores.
  const char* name;
  // A std::string and not a char pointer, so that a case can carry a zero byte; such a text needs
  // an explicit length, as in std::string("a\0b", 3).
  std::string rtf;
  // For a text that fails, this is what was written before the stop: "a}b" expects "a".
  std::string html;
  int result = kRtfOk;
};

// Both suites, Cases and Codes, run through this one fixture, so output and result code are
// checked together for good and for broken texts alike.
class RtfHtml : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(RtfHtml, Converts) {
  int result = -1;
  EXPECT_EQ(RtfToHtml(GetParam().rtf, &result), GetParam().html);
  EXPECT_EQ(result, GetParam().result);
}

// Gives an empty string when n is zero or negative. The nesting cases use it to stand on either
// side of the limit: 1000 open groups convert, 1001 overflow.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Fonts are numbered from 0 and named after their number, so ManyFonts(2) gives
// {\fonttbl{\f0\fcharset0 F0;}{\f1\fcharset0 F1;}}. With 300 entries, \f255 still finds F255,
// while \f256 closes the open face and writes none.
std::string ManyFonts(int n) {
  std::string t = "{\\fonttbl";
  for (int i = 0; i < n; ++i) t += "{\\f" + std::to_string(i) + "\\fcharset0 F" + std::to_string(i) + ";}";
  return t + "}";
}

// Tags still open at the end of the text stay open in the expected HTML. \fs counts half points,
// so \fs28 is 14 points and gives size 4; a value that matches no size, such as \fs30, gives 3.
// Font tags must close in nesting order: in "\fs20 a\f1 b\fs16 c" the size is the outer tag, so
// \fs16 closes both and writes the face again before the new size. In "\bin4 {}\<x" the four bytes
// after the space are plain text, braces and backslash included.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfHtml,
    ::testing::Values(
        HtmlCase{"FaceThenSizeThenLineBreak", "{\\rtf1" + kTable + "\\f1\\fs28 A\\par B}",
                 "<font face=\"Times New Roman\"><font size=4>A<br>B"},
        HtmlCase{"BoldOnAndOff", "\\b parola\\b0  resto", "<b>parola</b> resto"},
        HtmlCase{"BoldInAGroupIsNotClosed", "{\\b parola} resto", "<b>parola resto"},
        HtmlCase{"TextIsEscaped", "a<b & \"c\" >d", "a&lt;b &amp; &quot;c&quot; &gt;d"},
        HtmlCase{"FaceNameIsEscaped", "{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset0 x\"><script>;}}\\f1 t",
                 "<font face=\"x&quot;&gt;&lt;script&gt;\">t"},
        HtmlCase{"HexEscape", "citt\\'e0 \\'E8", "citt\xE0 \xE8"},
        HtmlCase{"StarredUnknownGroupIsSkipped", "a{\\*\\sconosciuto testo}b", "ab"},
        HtmlCase{"StarredKnownWordIsRead", "{\\*\\b x}", "<b>x"},
        HtmlCase{"UnknownWordIsDropped", "a\\sconosciuto b", "ab"},
        HtmlCase{"DefaultSizeStillWritesATag", "\\fs24 x", "<font size=3>x"},
        HtmlCase{"FontZeroWritesNoFace", "{\\rtf1" + kTable + "\\f0 a\\f1 b\\f0 c}",
                 "a<font face=\"Times New Roman\">b</font>c"},
        HtmlCase{"SizeAfterFaceReopensTheFace", "{\\rtf1" + kTable + "\\f1 a\\fs28 b\\fs36 c}",
                 "<font face=\"Times New Roman\">a<font size=4>b</font><font size=5>c"},
        HtmlCase{"FaceInsideASizeReopensTheSize", "{\\rtf1" + kTable + "\\fs20 a\\f1 b\\fs16 c\\f0 d}",
                 "<font size=2>a<font face=\"Times New Roman\">b</font></font><font face=\"Times New Roman\">"
                 "<font size=1>c</font></font><font size=1>d"},
        HtmlCase{"HalfPointSizes", "\\fs16\\fs20\\fs28\\fs36\\fs48\\fs72\\fs30 ",
                 "<font size=1></font><font size=2></font><font size=4></font><font size=5></font><font size=6>"
                 "</font><font size=7></font><font size=3>"},
        HtmlCase{"Alignment", "\\qc a\\par\\ql b\\qr c\\qj d\\pard e\\pard f",
                 "<div align=center>a<br></div><div align=left>b</div><div align=right>cd</div>ef"},
        HtmlCase{"CharacterWords", "\\ldblquote\\rdblquote\\lquote\\rquote\\emdash\\endash\\bullet\\tab\\{\\}\\\\",
                 "\x93\x94\x91\x92\x97\x96\x95\t{}\\"},
        HtmlCase{"BackslashLineFeedIsABreak", "a\\\nb\\\rc", "a<br>b<br>c"},
        HtmlCase{"BareLineFeedsAreIgnored", "a\r\nb", "ab"},
        HtmlCase{"SkippedDestinations", "a{\\info{\\title T}{\\author A}}{\\colortbl;\\red0;}b", "ab"},
        HtmlCase{"AcceptedPropertiesWriteNothing", "\\li720\\paperw12240\\landscape x", "x"},
        HtmlCase{"BinaryRunIsText", "\\bin4 {}\\<x", "{}\\&lt;x"},
        HtmlCase{"BinaryRunIsBoundedByTheText", "\\bin99999999999 ab", "ab"},
        HtmlCase{"BinaryRunWhileSkipping", "{\\*\\x \\bin3 }}}}a", "a"},
        HtmlCase{"LongWordIsDropped", "\\" + std::string(40, 'b') + " x\\" + std::string(31, 'b') + " y", "xy"},
        HtmlCase{"HugeParameterIsClamped", "\\fs99999999999999999999999 x\\b-99999999999999999999 y",
                 "<font size=3>x<b>y"},
        HtmlCase{"ManyGroupsWithinTheLimit", Repeat("{", 1000) + "x" + Repeat("}", 1000), "x"},
        HtmlCase{"FontNamesBeyondTheLimitAreIgnored", ManyFonts(300) + "\\f255 a\\f256 b",
                 "<font face=\"F255\">a</font>b"},
        HtmlCase{"LongFontNameIsCut", "{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset0 " + std::string(2000, 'n') + ";}}\\f1 x",
                 "<font face=\"" + std::string(1023, 'n') + "\">x"},
        HtmlCase{"ZeroByteEndsTheText", std::string("a\0b", 3), "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// The result codes of Parse, each with the output written so far.
INSTANTIATE_TEST_SUITE_P(
    Codes, RtfHtml,
    ::testing::Values(HtmlCase{"GroupNeverOpened", "a}b", "a", kRtfStackUnderflow},
                      HtmlCase{"TooDeep", Repeat("{", 1001) + "x", "", kRtfStackOverflow},
                      HtmlCase{"GroupLeftOpen", "{\\b a", "<b>a", kRtfUnmatchedBrace},
                      HtmlCase{"BadHexDigit", "a\\'4g", "a", kRtfInvalidHex},
                      HtmlCase{"EndsAfterBackslash", "abc\\", "abc", kRtfEndOfFile},
                      HtmlCase{"EndsAfterMinus", "x\\fs-", "x", kRtfEndOfFile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtfResultCode, UnknownPropertyIsATableFaultAndACharacterInAHexEscapeAStateFault) {
  CRtf2Html converter;
  EXPECT_EQ(converter.ApplyPropChange(RtfProp::kCount, 1), kRtfBadTable);
  // The text ends with one hex digit read and its group still open; the open group decides the
  // code. The converter is left inside the hex escape, which the next two checks depend on.
  EXPECT_EQ(converter.Parse("{\\'4"), kRtfUnmatchedBrace);
  EXPECT_EQ(converter.Internal(), RtfInternal::kHex);
  EXPECT_EQ(converter.ParseChar('x'), kRtfAssertion);
  EXPECT_EQ(converter.Output(), "");
}

// ---- the document model ----

TEST(RtfDocumentModel, ReadsParagraphsRunsFacesSizesAndAlignment) {
  int result = -1;
  // \qc comes after the first \par, so it centres the second paragraph only. The last \par opens a
  // third paragraph that stays empty.
  const RtfDocument doc =
      RtfToDocument("{\\rtf1" + kTable + "\\pard\\fs24 Uno \\b due\\b0\\par\\qc\\f1\\i tre\\'e8{\\ul x}\\par }", &result);
  EXPECT_EQ(result, kRtfOk);
  EXPECT_EQ(doc.defaultFace, "Arial");
  ASSERT_EQ(doc.paragraphs.size(), 3u);
  // The fields are bold, italic, underline, face and size in half points. The empty face stands
  // for the document's default one, here Arial.
  const DocStyle plain{false, false, false, "", 24};
  EXPECT_EQ(doc.paragraphs[0].runs,
            (std::vector<DocRun>{{"Uno ", plain}, {"due", {true, false, false, "", 24}}}));
  EXPECT_EQ(doc.paragraphs[0].align, DocAlign::kNone);
  const DocStyle italic{false, true, false, "Times New Roman", 24};
  DocStyle underlined = italic;
  underlined.underline = true;
  // The \'e8 escape joins the run before it because the style is the same; only the underline
  // starts a new run.
  EXPECT_EQ(doc.paragraphs[1].runs, (std::vector<DocRun>{{"tre\xE8", italic}, {"x", underlined}}));
  EXPECT_EQ(doc.paragraphs[1].align, DocAlign::kCenter);
  EXPECT_TRUE(doc.paragraphs[2].runs.empty());
  // An empty paragraph has no run to hold a style, so its mark does. Italic and face carry over
  // from the paragraph before, but the underline ended with its group.
  EXPECT_EQ(doc.paragraphs[2].mark, italic);
}

TEST(RtfDocumentModel, WritesOnlyWhatTheConverterReadsAndReadsItBackTheSame) {
  RtfDocument doc;
  doc.defaultFace = "Times New Roman";
  doc.paragraphs.resize(2);
  AppendRun(doc.paragraphs[0], "a{b}\\c\t", {true, false, false, "Verdana", 28});
  AppendRun(doc.paragraphs[0], "\xE8", {true, true, true, "", 20});
  // The same style as the last run, so no format words are expected between \'e8 and \par.
  doc.paragraphs[0].mark = {true, true, true, "", 20};
  doc.paragraphs[0].align = DocAlign::kRight;
  AppendRun(doc.paragraphs[1], "fine", {false, false, false, "", 20});
  doc.paragraphs[1].mark = {false, false, false, "", 20};
  const std::string rtf = DocumentToRtf(doc);
  EXPECT_EQ(rtf,
            "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 Times New Roman;}{\\f1\\fcharset0 Verdana;}}"
            "\\pard\\fs24 \\qr \\b \\f1 \\fs28 a\\{b\\}\\\\c\\tab \\i \\ul \\f0 \\fs20 \\'e8\\par \\pard \\ulnone \\i0 \\b0 fine}");
  // Compares whole documents, so default face, alignment and paragraph marks must survive as well
  // as the text.
  EXPECT_EQ(RtfToDocument(rtf), doc);
}

// The article pages of the round trip: the RTF the article pane makes of each gives
// the converter the same HTML once it has gone through the editor's model.
class RtfRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RtfRoundTrip, TheModelKeepsTheHtml) {
  const std::vector<std::string> faces = {"Arial", "Verdana", "Times New Roman", "Georgia"};
  const std::string rtf = HtmlToRtf(GetParam(), faces);
  int direct = -1, through = -1;
  const std::string html = RtfToHtml(rtf, &direct);
  // The RTF itself may change on its way through the model; only the HTML made from it has to
  // match.
  const std::string again = RtfToHtml(DocumentToRtf(RtfToDocument(rtf)), &through);
  EXPECT_EQ(direct, kRtfOk);
  EXPECT_EQ(through, kRtfOk);
  EXPECT_EQ(again, html) << rtf;
}

// The second page has braces and a backslash in its text, which RTF must escape, and list items
// without end tags.
INSTANTIATE_TEST_SUITE_P(
    Pages, RtfRoundTrip,
    ::testing::Values(
        "<html><head><title>Borsa</title></head><body><h2>Crisi della borsa</h2>"
        "<p>La borsa di Milano chiude in <b>calo</b>. Gli analisti attendono i dati sull'<i>inflazione</i>.</p>"
        "<p>Il <u>Ftse Mib</u> perde l'1,2% &amp; lo spread sale a 180 punti &lt;base&gt;.</p></body></html>",
        "<body><p><font face=\"Verdana\" size=4>Il sindaco</font> ha detto: &laquo;citt&agrave; pi&ugrave; "
        "verde&raquo;.</p><p><small>Fonte: agenzia</small></p><ul><li>uno<li>due</ul><p>c:\\dati {x}</p></body>",
        "<div><font size=5>Titolo grande</font></div><div>Testo <strong>forte</strong> e <big>grande</big>"
        "</div><br><br><p><font face=\"Georgia\" size=2>nota in calce</font></p>"));

}  // namespace
}  // namespace cv
