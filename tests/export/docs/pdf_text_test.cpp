/*
 * Checks the text steps behind the PDF export: splitting into words, wrapping and fitting to a
 * width, showing newspaper names, and cleaning article text. Wrapping and fitting need real font
 * widths, so those tests share a fixture that makes a new page for each of them, and they derive
 * their limits from the same measurements instead of fixed numbers. The other tests are mostly
 * tables of input and expected result.
 */
#include "export/docs/pdf_text.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

// A real libharu page with Times-Roman 11 selected: the widths the export measures.
class PdfMetrics : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = HPDF_New(nullptr, nullptr);
    ASSERT_NE(doc_, nullptr);
    page_ = HPDF_AddPage(doc_);
    // The font must be selected before W or the wrapping functions measure anything on the page.
    HPDF_Page_SetFontAndSize(page_, HPDF_GetFont(doc_, "Times-Roman", "WinAnsiEncoding"), 11);
  }
  // Freeing the document also frees its page, so page_ needs no release.
  void TearDown() override { HPDF_Free(doc_); }
  float W(const std::string& s) { return HPDF_Page_TextWidth(page_, s.c_str()); }
  HPDF_Doc doc_ = nullptr;
  HPDF_Page page_ = nullptr;
};

// An empty string among the words stands for one line break, and "\r\n" counts as a single break.
// Runs of blanks and tabs leave no empty words, which would otherwise be mistaken for breaks.
TEST(PdfWords, SeparatorsAndLineBreakMarks) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"a\r\n\r\nb", {"a", "", "", "b"}},
      {"  uno\tdue   tre ", {"uno", "due", "tre"}},
      {"\n", {""}},
      {"x\n", {"x", ""}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitPdfWords(c.text), c.words) << c.text;
}

TEST_F(PdfMetrics, BlankLinesSurviveWrapping) {
  // The first break ends the line "a" and the second adds the blank line.
  EXPECT_EQ(WrapPdfText(page_, "a\r\n\r\nb", 520), (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(PdfMetrics, WordsFillLinesUpToTheWidth) {
  // Width for exactly "uno due" on a line: the third word goes on the next one.
  float width = W("uno") + W(" ") + W("due");
  EXPECT_EQ(WrapPdfText(page_, "uno due tre", width), (std::vector<std::string>{"uno due", "tre"}));
  // The first word is far wider than 100, so it has to be cut; no piece may exceed the limit and
  // no empty line may appear around the cuts.
  for (const std::string& line : WrapPdfText(page_, std::string(400, 'm') + " coda fine", 100)) {
    EXPECT_LE(W(line), 100.0f) << line;
    EXPECT_FALSE(line.empty());
  }
}

TEST_F(PdfMetrics, AWordWiderThanTheWidthIsCutAndTheNextWordsFollowItsLastPart) {
  const std::string word(55, 'W');
  // The small extra absorbs float rounding, so the tenth letter fits but an eleventh does not.
  const float width = W("WWWWWWWWWW") + 0.01f;  // ten W fit
  auto lines = WrapPdfText(page_, word + " ok", width);
  // 55 letters make five full lines and a rest of five, and "ok" joins that rest instead of
  // starting a seventh line.
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i], std::string(10, 'W'));
  EXPECT_EQ(lines[5], "WWWWW ok");
}

TEST_F(PdfMetrics, FitKeepsTheFirstLineOnly) {
  // One point more than the two words need, too little for the third.
  const float width = W("Il titolo") + 1;
  struct Case {
    std::string text;
    float width;
    std::string fitted;
  } cases[] = {
      {"Il titolo lungo davvero", width, "Il titolo"},
      {"Il\ntitolo", 500, "Il"},
      {std::string(50, 'W') + " x", W("WWW") + 0.01f, "WWW"},  // first word too wide: cut
      {"", 100, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FitPdfText(page_, c.text, c.width), c.fitted) << c.text;
}

// The article after the comma goes in front and a town in brackets stays last. An article ending
// in an apostrophe is joined without a blank, as in "L'Eco".
TEST(PaperNames, ArticleMovesToTheFront) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"Corriere della Sera", "Corriere della Sera"},
      {"Stampa, La (Torino)", "La Stampa (Torino)"},
      {"Sole 24 Ore, Il", "Il Sole 24 Ore"},
      {"Unione Sarda, L' (Cagliari)", "L'Unione Sarda (Cagliari)"},
      {"Eco, L'", "L'Eco"},
      // Too short for the blanks the slices expect: the name as given, never a slice
      // outside the name.
      {"A,(B)", "A,(B)"},
      {"A, (B)", "A, (B)"},
      {"Giorno,Il", "Il Giorno"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPaperName(c.name), c.shown) << c.name;
}

// The abstract ends at the first "-->" and is trimmed. Without that end the rest of the page is
// returned untrimmed, and without the opening mark the result is empty.
TEST(AbstractComment, FoundTrimmedOrTheRest) {
  struct Case {
    std::string page, abstract;
  } cases[] = {
      {"<p>x</p><!-- ABSTRACT:  Il riassunto  --></html>", "Il riassunto"},
      {"<p>x</p>", ""},
      {"<!-- ABSTRACT: senza chiusura\n", " senza chiusura\n"},
      {"<!-- ABSTRACT: --> -->", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractAbstractComment(c.page), c.abstract) << c.page;
}

TEST(ArticleText, WidgetLines) {
  struct Case {
    std::string line;
    bool dropped;
  } cases[] = {
      {"x", true},
      {"", true},
      {"a b c d e f g h", true},  // fragments averaging under 2.2 characters
      {"CONDIVIDI SU FACEBOOK", true},
      {"Tweet", true},
      {"Articolo successivo", true},
      {"share this with your friends", false},  // four words: kept
      {"Il governo approva la legge", false},
      {"Stampato", true},  // "stampa" inside a longer word
  };
  for (const auto& c : cases) EXPECT_EQ(IsSocialWidgetLine(c.line), c.dropped) << c.line;
}

TEST(ArticleText, CleaningFromTheTitleOn) {
  // The lines above the title go, and so does "Tweet" as a widget line. Pairs of blanks shrink in
  // a single pass, so three blanks become two and two become one.
  EXPECT_EQ(CleanPdfArticleText("Menu\nHome\nIl titolo\n  Testo   con  spazi \nTweet\nFine del testo qui", "Il titolo"),
            "Il titolo\nTesto  con spazi\nFine del testo qui");
  // Without the title nothing is cut before the first line.
  EXPECT_EQ(CleanPdfArticleText("Prima riga utile\nseconda riga utile", "Assente"),
            "Prima riga utile\nseconda riga utile");
}

}  // namespace
}  // namespace cv
