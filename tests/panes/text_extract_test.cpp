// The abstract of an article page and its two text helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panes/text_extract.h"

namespace cv {
namespace {

// A page whose text is these lines, each ended by a line break.
std::string Page(const std::vector<std::string>& lines, const std::string& head = "") {
  std::string page = "<html><head>" + head + "</head><body>";
  // The break follows the last line as well, so a page of one line still holds a finished line.
  for (const std::string& line : lines) page += line + "<br>";
  return page + "</body></html>";
}

// Cuts the repeated unit to exactly this many characters, so the last copy may be partial: 59 of
// "sessanta " is six copies and "sessa". The unit must not be empty, or the loop would not end.
std::string Repeat(const std::string& unit, size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  return s.substr(0, length);
}

struct AbstractCase {
  const char* name;
  std::string page;
  // Looked for in the page's text so that the abstract can start behind the headline; empty when
  // the case has none.
  std::string title;
  // Not a strict maximum: with 280, a text of 281 characters is still returned whole.
  int n;
  std::string abstract;
};

class Abstract : public ::testing::TestWithParam<AbstractCase> {};

TEST_P(Abstract, Extracts) {
  EXPECT_EQ(ExtractArticleText(GetParam().page, GetParam().title, GetParam().n), GetParam().abstract);
}

// This line opens the abstract although the next one is longer: at sixty characters the first line
// is taken without comparing the others.
const std::string kLong60 = Repeat("sessanta ", 59) + "x";  // 60 characters
const std::string kLonger = Repeat("settanta ", 69) + "y";  // 70 characters

// For n = 280 the cut falls on the last blank at offset 278 or before. "abcd " has blanks at 274
// and 279, so 274 characters stay; "aaa a" has one at 278, so 278 stay, and with the dots the
// result is 281 long. In the case of eight short lines the second and third both have 15
// characters and the earlier wins, while the longer ninth is not considered. In the joined tags,
// taking out "<a x>y</a>" leaves "<a z>w</a>", which has to go in its turn, so one pass over the
// page is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, Abstract,
    ::testing::Values(
        AbstractCase{"PageReferenceLeftOutOfTheTitle",
                     Page({"Borsa in crisi ma non troppo, dicono gli esperti oggi", "Breve.", "Ancora."}),
                     "Borsa in crisi pag. 3", 280, "ma non troppo, dicono gli esperti oggi. Breve. Ancora."},
        AbstractCase{"TrailingPercentAndBangLeftOutOfTheTitle",
                     Page({"Borsa in calo del 5 per cento oggi", "Testo."}), "Borsa in calo del 5%!", 280,
                     "per cento oggi. Testo."},
        AbstractCase{"ShortTitleIsNotLookedFor", "<body>   Usa<br>Altro testo</body>", "Usa", 280,
                     "Usa. Altro testo"},
        AbstractCase{"FirstLineOfSixtyStartsAtOnce", Page({kLong60, kLonger}), "", 280, kLong60 + ". " + kLonger},
        AbstractCase{"LongestOfEightShortLinesTiesKeepTheEarlier",
                     Page({"uno", "la seconda riga", "la terza riga..", "4", "5", "6", "7", "8", "nona riga molto "
                                                                                         "lunga davvero"}),
                     "", 280,
                     "la seconda riga. la terza riga.. 4. 5. 6. 7. 8. nona riga molto lunga davvero"},
        AbstractCase{"ALineEndingInBangGetsNoStop", Page({"Che notizia!", "Seguito"}), "", 280,
                     "Che notizia! Seguito"},
        AbstractCase{"CreditInBracketsIsDropped", Page({"Primo paragrafo piuttosto lungo del testo", "(ANSA) - Roma, il seguito"}), "",
                     280, "Primo paragrafo piuttosto lungo del testo. Roma, il seguito"},
        AbstractCase{"ExactlyNPlusOneStaysWhole", "<body>" + Repeat("abcd ", 281) + "</body>", "", 280,
                     Repeat("abcd ", 281)},
        AbstractCase{"NPlusTwoIsCutBackToASeparator", "<body>" + Repeat("abcd ", 282) + "</body>", "", 280,
                     Repeat("abcd ", 274) + "..."},
        AbstractCase{"NPlusTwoCutAtABlank", "<body>" + Repeat("aaa a", 282) + "</body>", "", 280,
                     Repeat("aaa a", 278) + "..."},
        AbstractCase{"ScriptsStylesLinksAndCommentsAreLeftOut",
                     "<body><script>var a;</script><style>p{}</style><a href=x>menu</a><!-- c -->"
                     "<abbr>UE</abbr> decide<br></body>",
                     "", 280, "UE decide."},
        AbstractCase{"CutsThatJoinANewElementAndTagsInCapitals",
                     "<body>x <a<a x>y</a> z>w</a> <A HREF=x>menu</A > <SCRIPT>s()</script>testo<br></body>", "",
                     280, "x testo."},
        AbstractCase{"NoTextGivesNothing", "<body></body>", "Titolo", 280, ""},
        // A title ending in an accented letter is skipped whole, the letter with it.
        AbstractCase{"ATitleEndingInAnAccentedLetter",
                     Page({"Perch\xe9 la citt\xe0 cambia volto: il sindaco ha presentato il piano"}),
                     "Perch\xe9 la citt\xe0", 280, "cambia volto: il sindaco ha presentato il piano."},
        // A title holding "<" and ">": whether the page writes them as entities or as
        // they stand (where the text takes "<Energia>" for a tag), the headline is left
        // out whole, never its tail kept.
        AbstractCase{"AHeadlineWithAngleBracketsAsEntities",
                     Page({"&lt;Energia&gt; Prezzi del gas in aumento per le famiglie",
                           "Le bollette salgono ancora nel mese di dicembre secondo le stime"}),
                     "<Energia> Prezzi del gas in aumento per le famiglie", 280,
                     "Le bollette salgono ancora nel mese di dicembre secondo le stime."},
        AbstractCase{"AHeadlineWithAngleBracketsAsTheyStand",
                     Page({"<Energia> Prezzi del gas in aumento per le famiglie",
                           "Le bollette salgono ancora nel mese di dicembre secondo le stime"}),
                     "<Energia> Prezzi del gas in aumento per le famiglie", 280,
                     "Le bollette salgono ancora nel mese di dicembre secondo le stime."},
        AbstractCase{"ATitleEndingInU", Page({"Si lavora di pi\xf9: i contratti nuovi del settore metalmeccanico"}),
                     "Si lavora di pi\xf9", 280, "i contratti nuovi del settore metalmeccanico."}),
    [](const auto& info) { return std::string(info.param.name); });

// The call leaves the length out, so it comes from the setting; the expected cut at 274 is the
// same one that an explicit 280 gives above.
TEST(AbstractSetting, ZeroLengthSettingMeans280) {
  // 400 characters are well past the 281 that would be returned whole, so a cut must happen.
  const std::string text = Repeat("abcd ", 400);
  const std::string abstract = ExtractArticleText("<body>" + text + "</body>", "");
  EXPECT_EQ(abstract, Repeat("abcd ", 274) + "...");
}

// A CR LF pair counts as one blank, which is why "c d" matches across it, and a lone CR or LF
// counts as one too. The searched string is not changed in this way, so one that itself holds a
// line end is not found. The result is an offset into the text, or -1.
TEST(FoldedText, LineEndsBecomeBlanksInTheTextOnly) {
  EXPECT_EQ(FindFoldedText("Abc\r\nDEF", "c d"), 2);
  EXPECT_EQ(FindFoldedText("a\rb\nc", "a b c"), 0);
  EXPECT_EQ(FindFoldedText("x\r\ny", "x\r\ny"), -1);
  EXPECT_EQ(FindFoldedText("\xC0", "\xE0"), -1);  // only A to Z fold
  EXPECT_EQ(FindFoldedText("abc", "zz"), -1);
}

// After the closing bracket, blanks and a run of punctuation go as well, further brackets
// included, up to the first character of real text. The bracket must open the text and be closed
// by its own kind: "(a] b" and an unclosed "(" come back unchanged, so no text is lost to a
// bracket that never ends.
TEST(LeadingBracket, SkipsACreditAndWhatFollowsIt) {
  EXPECT_EQ(SkipLeadingBracket("(ANSA) - Roma"), "Roma");
  EXPECT_EQ(SkipLeadingBracket("[foto] .,-()[]^~<>!= testo"), "testo");
  EXPECT_EQ(SkipLeadingBracket("(senza chiusura"), "(senza chiusura");
  EXPECT_EQ(SkipLeadingBracket("(a] b"), "(a] b");
  EXPECT_EQ(SkipLeadingBracket("testo (x)"), "testo (x)");
  EXPECT_EQ(SkipLeadingBracket(""), "");
}

}  // namespace
}  // namespace cv
