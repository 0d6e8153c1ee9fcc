/*
 * Builds a small list of articles, writes it as a PDF through WritePdfReview and judges the
 * finished file by reading it back with outside command line tools. A test adds its articles and
 * keywords first, then calls Write, and only then asks for text, page count, links or page
 * descriptions, because these helpers read whatever file is at pdf_. Page numbers in the
 * expectations depend on the index: with it the first article is on page 2, without it on page 1.
 * One test compares a rendered page with a stored picture, and the last one checks the keyword
 * marks without a PDF.
 */
#include "export/docs/pdf_review.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "doc_test_util.h"
#include "platform/files.h"

namespace cv {
namespace {

using test::ReadText;
using test::RunTool;
using test::WriteText;

class PdfReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once and the test body is not run, so the fields below may stay
    // unset.
    for (const char* tool : {"pdftotext", "pdfinfo", "qpdf"})
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    source_.preparePage = [](std::string&) { return std::string(); };
    // The keywords are looked up when the export asks for them, so a test can fill keywords_ after
    // SetUp. A review that has none gets an empty string from the map.
    source_.reviewKeywords = [this](const std::string& review) { return keywords_[review]; };
    // Entry 0 is the index entry, so the first article added is entry 1 and its page file is
    // Art_1.htm.
    entries_.resize(1);
    entries_[0].title = "Indice";
  }

  // The body goes into the page file unescaped, so a test can pass line breaks and entities in it.
  // The returned reference is to the stored entry, which lets a test alter it before Write.
  CEntry& AddArticle(const std::string& title, const std::string& review, const std::string& body,
                     const std::string& source = "Stampa, La (Torino)") {
    CEntry e;
    e.title = title;
    e.review = review;
    e.source = source;
    e.section = "Esteri";
    e.url = "https://example.com/" + std::to_string(entries_.size());
    e.date = 1700000000;
    e.pageFile = dir_ / ("Art_" + std::to_string(entries_.size()) + ".htm");
    WriteText(e.pageFile, "<html><body><p>" + body + "</p></body></html>");
    entries_.push_back(e);
    return entries_.back();
  }

  bool Write(bool withIndex = true, bool highlight = true) {
    return WritePdfReview(entries_, withIndex, dir_.path(), pdf_, highlight, &error_, source_);
  }
  // Page 0 reads the whole document; another number is given as both first and last page, counted
  // from 1. Without the layout option the text comes without the padding that imitates columns.
  std::string Text(int page = 0, bool layout = true) {
    std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return RunTool("pdftotext" + std::string(layout ? " -layout" : "") + range + " '" + pdf_ + "' -");
  }
  int Pages() {
    std::smatch m;
    std::string info = RunTool("pdfinfo '" + pdf_ + "'");
    // Output without a page count gives -1, which fails the comparison in the test instead of
    // throwing from stoi.
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
  }
  std::string Links() { return RunTool("python3 " CV_SOURCE_TESTS "/pdf_readback.py '" + pdf_ + "'"); }
  // The page descriptions, uncompressed.
  std::string Content() {
    // Page streams are normally compressed; only in this expanded copy can colour operators such
    // as "0.3 0.3 0.3 rg" be found as plain text.
    RunTool("qpdf --qdf --object-streams=disable '" + pdf_ + "' '" + (dir_ / "plain.pdf") + "'");
    return ReadText(dir_ / "plain.pdf");
  }
  // Matches do not overlap, since the search resumes after each one. The text looked for must not
  // be empty, or the position would never advance.
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }

  test::ScratchFolder dir_;
  // Built from dir_, which therefore has to be declared before it.
  std::string pdf_ = dir_ / "rassegna.pdf";
  EntryList entries_;
  PdfTextSource source_;
  std::map<std::string, std::string> keywords_;
  std::string error_;
};

TEST_F(PdfReviewTest, OneArticleGivesAnIndexPageAndAnArticlePageLinkedByItsNumber) {
  AddArticle("Il vertice di Roma", "Politica", "Il vertice di Roma si apre oggi con i ministri degli esteri.");
  ASSERT_TRUE(Write()) << error_;
  EXPECT_EQ(Pages(), 2);
  const std::string index = Text(1);
  EXPECT_NE(index.find("Rassegna Stampa: Politica"), std::string::npos) << index;
  // The index line: the source as displayed, the title, dot leaders and the number 2.
  EXPECT_TRUE(std::regex_search(index, std::regex("La Stampa \\(Torino\\): Il vertice di Roma *\\.{5,} *2")))
      << index;
  const std::string links = Links();
  // The jump goes from page 1, the index, to page 2, the article; the web address is attached to
  // page 2.
  EXPECT_NE(links.find("GOTO 1 2 /Fit"), std::string::npos) << links;
  EXPECT_NE(links.find("URI 2 https://example.com/1"), std::string::npos) << links;
}

TEST_F(PdfReviewTest, ArticlePageShowsHeaderThenTitleThenText) {
  AddArticle("Il vertice di Roma", "Politica",
             "Menu del sito<br>Il vertice di Roma<br>Il vertice si apre oggi con i ministri degli esteri.<br>"
             "Condividi<br>I lavori dureranno due giorni secondo il programma.");
  ASSERT_TRUE(Write()) << error_;
  const std::string page = Text(2);
  const size_t source = page.find("La Stampa (Torino)");
  const size_t date = page.find(FormatPdfDate(1700000000));
  // Searching after the source finds the title below the header. If the source is missing, npos +
  // 1 wraps to 0 and the ASSERT below reports it.
  const size_t title = page.find("Il vertice di Roma", source + 1);
  const size_t text = page.find("Il vertice si apre oggi");
  const size_t more = page.find("I lavori dureranno");
  ASSERT_NE(source, std::string::npos) << page;
  EXPECT_NE(date, std::string::npos) << page;
  EXPECT_LT(source, title);
  EXPECT_LT(title, text);
  EXPECT_LT(text, more);
  // What comes before the title and the share button line are dropped.
  EXPECT_EQ(page.find("Menu del sito"), std::string::npos) << page;
  EXPECT_EQ(page.find("Condividi"), std::string::npos) << page;
  EXPECT_NE(page.find("Argomento:Politica"), std::string::npos) << page;
  EXPECT_NE(page.find("p.2"), std::string::npos) << page;
}

TEST_F(PdfReviewTest, TwoReviewsGetGreyHeadingsInTheIndex) {
  AddArticle("Primo titolo", "Politica", "Testo del primo articolo abbastanza lungo.");
  AddArticle("Secondo titolo", "Economia", "Testo del secondo articolo abbastanza lungo.");
  ASSERT_TRUE(Write()) << error_;
  EXPECT_EQ(Pages(), 3);
  // Read without layout so that the line end can be matched right after the heading, which proves
  // that no review name follows it.
  const std::string index = Text(1, false);
  EXPECT_NE(index.find("Rassegna Stampa\n"), std::string::npos) << index;  // no single review name
  const size_t politics = index.find("Politica"), economy = index.find("Economia");
  ASSERT_NE(politics, std::string::npos);
  ASSERT_NE(economy, std::string::npos);
  EXPECT_LT(politics, index.find("Primo titolo"));
  EXPECT_LT(index.find("Primo titolo"), economy);
  EXPECT_LT(economy, index.find("Secondo titolo"));
  // One grey fill for each of the two headings. The count covers all pages, so the same grey used
  // elsewhere would break it.
  EXPECT_EQ(Count(Content(), "0.3 0.3 0.3 rg"), 2u);
  const std::string links = Links();
  EXPECT_NE(links.find("GOTO 1 2 /Fit"), std::string::npos) << links;
  EXPECT_NE(links.find("GOTO 1 3 /Fit"), std::string::npos) << links;
}

TEST_F(PdfReviewTest, ALongArticleContinuesOnFramedPagesWithPagFooters) {
  std::string body;
  // The lines are numbered so that the last one, 129, can be looked for on page 3: text lost at a
  // page break would show there.
  for (int i = 0; i < 130; ++i) body += "Riga numero " + std::to_string(i) + " del lungo articolo di prova.<br>";
  AddArticle("Articolo lungo", "Politica", body);
  ASSERT_TRUE(Write(false)) << error_;
  ASSERT_EQ(Pages(), 3);
  EXPECT_NE(Text(1).find("p.1"), std::string::npos);
  for (int page : {2, 3}) {
    const std::string text = Text(page);
    // Continuation pages name the entry's section, "Esteri" from AddArticle, whereas an article's
    // first page names its review.
    EXPECT_TRUE(std::regex_search(text, std::regex("Argomento: *Esteri"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("pag\\. *" + std::to_string(page)))) << text;
  }
  EXPECT_NE(Text(3).find("Riga numero 129"), std::string::npos);
}

TEST_F(PdfReviewTest, HighlightPaintsBoxesOnlyWhenAsked) {
  keywords_["Politica"] = "ministri";
  AddArticle("Il vertice", "Politica", "Il vertice con i ministri degli esteri e altri ministri ancora.");
  ASSERT_TRUE(Write(false, true)) << error_;
  // The keyword occurs twice in the body and not in the title, hence two boxes.
  EXPECT_EQ(Count(Content(), "0.5 0.9 0.5 rg"), 2u);
  EXPECT_NE(Text(1).find("Il vertice con i ministri degli esteri"), std::string::npos) << Text(1);
  // Writes over the same file, so the readers below see the version without highlighting.
  ASSERT_TRUE(Write(false, false)) << error_;
  EXPECT_EQ(Count(Content(), "0.5 0.9 0.5 rg"), 0u);
  EXPECT_NE(Text(1).find("Il vertice con i ministri degli esteri"), std::string::npos);
}

TEST_F(PdfReviewTest, TagLikeTextOfTheArticleIsPrinted) {
  keywords_["Politica"] = "vertice";
  // The entities decode to "<b" and "</b" with no closing bracket, which must be printed as text
  // and not taken for tags, even while keyword marks are being placed in the same line.
  AddArticle("Titolo", "Politica", "Titolo<br>Il simbolo &lt;b resta e anche &lt;/b e a &lt; b nel vertice finale.");
  ASSERT_TRUE(Write(false, true)) << error_;
  const std::string text = Text(1, false);
  EXPECT_NE(text.find("Il simbolo <b resta e anche </b e a < b nel vertice finale."), std::string::npos) << text;
  EXPECT_EQ(Count(Content(), "0.5 0.9 0.5 rg"), 1u);
}

TEST_F(PdfReviewTest, AnArticleWithoutAddressHasNoTitleLinkAndAnUnreadablePageNoText) {
  CEntry& e = AddArticle("Senza indirizzo", "Politica", "");
  e.url.clear();
  e.pageFile = dir_ / "missing.htm";
  e.date = std::numeric_limits<int64_t>::max();  // no local time: printed empty
  // Neither the lacking address, the missing page file nor the impossible date may stop the
  // export; the article still gets page 2 with its title.
  ASSERT_TRUE(Write()) << error_;
  EXPECT_EQ(Links().find("URI"), std::string::npos);
  EXPECT_NE(Text(2).find("Senza indirizzo"), std::string::npos);
}

TEST_F(PdfReviewTest, FailuresAreReportedAndLeaveNoFile) {
  // The list holds just the index entry from SetUp here.
  EXPECT_FALSE(Write());  // no article
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  AddArticle("Titolo", "Politica", "Testo.");
  // An article is present by now, so the second failure can come only from the folders that do not
  // exist.
  pdf_ = dir_ / "no/such/folder/rassegna.pdf";
  EXPECT_FALSE(Write());
  // The reason, in the user's words; the file is named by the message around it.
  EXPECT_EQ(error_, WriteFailureText(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(pdf_));
}

// Reads a binary PGM ("P5") as its width, height and grey bytes.
bool ReadPgm(const std::string& path, int& w, int& h, std::string& pixels) {
  std::string data = ReadText(path);
  std::istringstream in(data);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> w >> h >> max) || magic != "P5") return false;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could eat
  // pixels whose value happens to be that of a blank.
  in.get();
  pixels = data.substr(static_cast<size_t>(in.tellg()));
  // One byte per pixel is required, so a cut file is refused: 4 by 3 needs 12 bytes.
  return pixels.size() == static_cast<size_t>(w) * h;
}

TEST_F(PdfReviewTest, ARenderedArticlePageLooksLikeItsReference) {
  if (!test::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  keywords_["Politica"] = "ministri";
  CEntry& e = AddArticle("Il vertice di Roma sulle riforme", "Politica",
                         "Il vertice di Roma sulle riforme<br>Il vertice si apre oggi con i ministri degli esteri "
                         "dei paesi membri, che discuteranno del bilancio comune e delle nuove regole.<br>"
                         "I lavori dureranno due giorni secondo il programma diffuso ieri sera.");
  e.date = 1699963200;  // noon UTC: the same day in every time zone
  ASSERT_TRUE(Write(true, true)) << error_;
  const std::string base = dir_ / "page";
  // Page 2 is the article, after the index. The singlefile option keeps the page number out of the
  // name, giving page.pgm.
  RunTool("pdftoppm -gray -r 40 -f 2 -l 2 -singlefile '" + pdf_ + "' '" + base + "'");
  const std::string reference = CV_FIXTURES_DIR "/export/pdf_article_page.pgm";
  // With the variable set, the new rendering becomes the reference and is then compared with
  // itself.
  if (getenv("CV_UPDATE_GOLDEN")) std::filesystem::copy_file(base + ".pgm", reference,
                                                             std::filesystem::copy_options::overwrite_existing);
  int w = 0, h = 0, rw = 0, rh = 0;
  std::string got, want;
  ASSERT_TRUE(ReadPgm(base + ".pgm", w, h, got));
  ASSERT_TRUE(ReadPgm(reference, rw, rh, want));
  // Equal sizes also keep the pixel loop inside both strings, as ReadPgm has matched each length
  // to its width and height.
  ASSERT_EQ(w, rw);
  ASSERT_EQ(h, rh);
  // Font rasterising may differ by a grey level here and there; a moved box, line or
  // word changes far more pixels.
  size_t differing = 0;
  // Without the casts a signed char would turn 255 into -1, and white against black would count as
  // a difference of 1.
  for (size_t i = 0; i < got.size(); ++i)
    differing += std::abs(static_cast<unsigned char>(got[i]) - static_cast<unsigned char>(want[i])) > 48;
  // Fewer than one pixel in 200 may differ: of 100000 pixels, at most 499.
  EXPECT_LT(differing, got.size() / 200) << differing << " of " << got.size() << " pixels differ";
}

TEST(PdfKeywordMarks, MarksAreBytesNeverTags) {
  EXPECT_EQ(MarkPdfKeywords("a <b> ministri", "ministri"), "a <b> \x01ministri\x02");
  // Mark bytes already in the text are removed, even with no keywords, so an article cannot
  // produce a highlight of its own.
  EXPECT_EQ(MarkPdfKeywords("x\x01y\x02z", ""), "xyz");
}

}  // namespace
}  // namespace cv
