// The HTML export over a row source of its own: numbering, attachments and their
// wrapper pages, index-only exports, where the header goes, the skip rules, scripts
// and the abstract trailer; the selection expressions and the filter's walks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "export/jobs/export_walk.h"
#include "export/jobs/html_export.h"
#include "pages/page_helpers.h"
#include "panes_fixture.h"
#include "store/options_data.h"

namespace cv::test {
namespace {

// Rows by the expression a walk begins with.
class FakeRows : public ExportRowSource {
 public:
  // Notes the expression with " skip" and " raw" appended for the flags that are set, so a test
  // can check how a walk was asked for. The flags change nothing else: the rows keep their text
  // even when it is to be skipped. An expression with no rows set gives an empty walk, not an
  // error.
  void Begin(const std::string& filter, bool skipText, bool rawText) override {
    begun.push_back(filter + (skipText ? " skip" : "") + (rawText ? " raw" : ""));
    current_ = rows[filter];
    next_ = 0;
  }
  // Hands out a copy of the row that the caller owns, so changes made to it do not reach `rows`,
  // and a later walk with the same expression gives the same rows again. Null ends the walk.
  std::unique_ptr<CCache::CListRow> Next() override {
    if (next_ >= current_.size()) return nullptr;
    return std::make_unique<CCache::CListRow>(current_[next_++]);
  }
  std::map<std::string, std::vector<CCache::CListRow>> rows;
  // Grows with each walk and is not cleared between exports.
  std::vector<std::string> begun;

 private:
  std::vector<CCache::CListRow> current_;
  size_t next_ = 0;
};

// A row whose fields are fixed except for title, text and category. The URL is built from the
// title, so two calls with the same arguments give rows equal in every field, which the duplicates
// test needs. A category of -1 stands for an article never fetched.
CCache::CListRow Row(const std::string& title, const std::string& text, int category = 0) {
  CCache::CListRow r;
  r.title = title;
  r.text = text;
  r.url = "https://news.example/" + title;
  r.source = "Sole";
  r.section = "Economia";
  r.categoryName = "Cat";
  r.category = category;
  r.relevance = 70;
  // The two dates lie exactly one day (86400 seconds) apart, so a test can tell which of them an
  // entry was given.
  r.date = 1709640000;
  r.artDate = 1709553600;
  r.reviewId = 3;
  r.textPrefix = "the abstract";
  return r;
}

class HtmlExportTest : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    folder_ = MakeTempFolder();
    ASSERT_FALSE(folder_.empty());
    // The bars between the fields let a test check the value and the place of each one in a single
    // string. The template goes to the data folder, not to the export's folder, so Files() does
    // not list it.
    ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html",
                                "<div class=hdr>#Progr #Paper|#Title|#Query|#View|#Categ|#sez|#Url</div>"));
    // These options are global to the process, so each test starts by setting the ones it depends
    // on.
    g_Options.noPublishErr = 0;
    g_Options.noDupPublish = 0;
    g_Options.removeScripts = 0;
    g_Options.hideIdentity = 0;
    // The angle brackets here and the quotes in the review's name show where text is escaped: the
    // pages must hold entities, the entries the plain names.
    scope_.filterName = "My <filter>";
    scope_.walks = {{3, "Review \"A\"", "W"}};
    scope_.oneReview = true;
    options_.highlight = false;
  }
  void TearDown() override {
    RemoveTempFolder(folder_);
    g_Options.noPublishErr = 0;
    g_Options.removeScripts = 0;
    PanesFixture::TearDown();
  }
  // Runs the export into a new entry list with a fixed stamp, so that page names are known
  // beforehand: the first article is Art_240305_77_00001.htm. The folder is not emptied between
  // calls, so a second export in one test writes over files of the same name. The index comes
  // first in the result, and articles start at entries[1].
  std::vector<CEntry> Export() {
    std::vector<CEntry> entries;
    const HtmlExportResult r = ExportRowsHtml(folder_, scope_, rows_, options_, &entries, "240305_77");
    EXPECT_TRUE(r.ok) << r.error;
    return entries;
  }
  std::string Page(const CEntry& e) { return ReadFileToString(e.pageFile); }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(folder_)) names.push_back(f.path().filename());
    // The directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
  FakeRows rows_;
  HtmlExportScope scope_;
  HtmlExportOptions options_;
};

TEST_F(HtmlExportTest, NumbersPagesWithAGapWhereOnlyTheReloadPlaceholderDropsAPage) {
  // The row never fetched takes no number, while the reload placeholder uses up number 2 without
  // giving a page. So "one" is 1, "reload" is 2 and dropped, and "three" is 3.
  rows_.rows["W"] = {Row("one", "<html><body>first</body></html>"),
                     Row("never fetched", "<html><body>x</body></html>", -1),
                     Row("reload", "<html><body><a href=\"app:ricarica\">Ricarica</a></body></html>"),
                     Row("three", "<html><head></head><body>third</body></html>")};
  const std::vector<CEntry> entries = Export();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].title, "Indice");
  EXPECT_EQ(entries[0].pageFile, folder_ + "/Index_240305_77.html");
  EXPECT_EQ(entries[0].filter, "My <filter>");
  EXPECT_EQ(entries[0].review, "Review \"A\"");
  EXPECT_EQ(entries[1].pageFile, folder_ + "/Art_240305_77_00001.htm");
  EXPECT_EQ(entries[2].pageFile, folder_ + "/Art_240305_77_00003.htm");
  EXPECT_EQ(entries[2].date, 1709640000) << "the download date unless the article date is asked";
  // The index entry names a page file, but this export does not write it: the folder holds the two
  // article pages alone.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Art_240305_77_00001.htm", "Art_240305_77_00003.htm"}));
  const std::string page = Page(entries[2]);
  EXPECT_NE(page.find("<body><div class=hdr># 3 Sole|three|Review &quot;A&quot;|My &lt;filter&gt;|Cat|Economia|"
                      "https://news.example/three</div>third"),
            std::string::npos)
      << page;
  // No row contains this word, so finding it shows that the export added its own script to the
  // page.
  EXPECT_NE(page.find("errorHandler"), std::string::npos);
  const std::string trailer = "<!-- ABSTRACT:the abstract -->";
  ASSERT_GE(page.size(), trailer.size());
  // Compares the last bytes of the page, since the trailer must come after everything else, not
  // merely be somewhere in it.
  EXPECT_EQ(page.substr(page.size() - trailer.size()), trailer);
}

TEST_F(HtmlExportTest, WithErrorsKeptEveryArticleGetsItsPage) {
  g_Options.noPublishErr = 1;
  rows_.rows["W"] = {Row("never fetched", "<html><body>x</body></html>", -1),
                     Row("reload", "<html><body><a href=\"app:ricarica\">Ricarica</a></body></html>")};
  // The index and both articles, which would be left out with the option off.
  EXPECT_EQ(Export().size(), 3u);
}

TEST_F(HtmlExportTest, AttachmentsAreWrittenBesideTheirWrapperPages) {
  CCache::CListRow pdf = Row("report", "");
  // The length is given because the literal holds a zero byte, where a plain C string would end: 8
  // characters, the zero and 5 more make 14.
  pdf.attachment = std::string("%PDF-1.4\0bytes", 14);
  pdf.attachmentExt = "pdf";
  CCache::CListRow hostile = Row("hostile", "");
  hostile.attachment = "data";
  hostile.attachmentExt = "../x";
  // The two plain articles take numbers 1 and 2, so the attachments get 3 and 4 and are found at
  // entries[3] and entries[4].
  rows_.rows["W"] = {Row("a", "<body>a</body>"), Row("b", "<body>b</body>"), pdf, hostile};
  for (bool cid : {false, true}) {
    options_.contentIds = cid;
    const std::vector<CEntry> entries = Export();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3].attachmentFile, folder_ + "/Art_240305_77_00003.pdf");
    EXPECT_EQ(ReadFileToString(entries[3].attachmentFile), pdf.attachment);
    const std::string wrapper = Page(entries[3]);
    // Content ids change the reference in the wrapper page and not the name of the file on disk.
    EXPECT_NE(wrapper.find(cid ? "\"cid:Art_240305_77_00003.pdf\"" : "\"Art_240305_77_00003.pdf\""),
              std::string::npos)
        << wrapper;
    EXPECT_EQ(wrapper.find("errorHandler"), std::string::npos) << "wrapper pages get no page script";
    EXPECT_EQ(entries[4].attachmentFile, folder_ + "/Art_240305_77_00004.bin") << "a hostile extension";
    EXPECT_TRUE(entries[1].attachmentFile.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_).parent_path() / "x"));
}

// An article stored as an HTML file of the pages' own extension, in any letter case,
// is written beside its page under a name of its own, byte for byte, and the page
// points at that name; one of the other extension of HTML keeps its own.
TEST_F(HtmlExportTest, AStoredHtmlFileIsWrittenUnderANameOfItsOwnBesideItsPage) {
  // The page is Art_240305_77_00001.htm, so an attachment that kept "htm" would have the same path
  // and one would overwrite the other. "HTM" would differ in letter case alone, and also becomes
  // "html". "Html" cannot be confused with the page's extension and keeps its spelling.
  const struct {
    const char* extension;
    const char* name;
  } cases[] = {{"htm", "Art_240305_77_00001.html"}, {"HTM", "Art_240305_77_00001.html"},
               {"html", "Art_240305_77_00001.html"}, {"Html", "Art_240305_77_00001.Html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    // The names differ from case to case, so a file left by the previous case would upset the
    // count of two files below.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    CCache::CListRow file = Row("file", "");
    // Two leading bytes, then six characters each followed by a zero, make 14. The zeros show that
    // the attachment is copied as bytes and not as text.
    file.attachment = std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0", 14);
    file.attachmentExt = c.extension;
    rows_.rows["W"] = {file};
    for (bool cid : {false, true}) {
      options_.contentIds = cid;
      const std::vector<CEntry> entries = Export();
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[1].pageFile, folder_ + "/Art_240305_77_00001.htm");
      EXPECT_EQ(entries[1].attachmentFile, folder_ + "/" + c.name);
      EXPECT_EQ(ReadFileToString(entries[1].attachmentFile), file.attachment);
      EXPECT_NE(Page(entries[1]).find(std::string("\"") + (cid ? "cid:" : "") + c.name + "\""), std::string::npos)
          << Page(entries[1]);
      EXPECT_EQ(Files().size(), 2u);
    }
  }
}

TEST_F(HtmlExportTest, IndexOnlyWritesNothing) {
  options_.indexOnly = true;
  options_.articleDate = true;
  rows_.rows["W"] = {Row("one", "<body>1</body>"), Row("two", "<body>2</body>")};
  const std::vector<CEntry> entries = Export();
  ASSERT_EQ(entries.size(), 3u);
  // The export asks its source to leave the text out, since an index needs none. FakeRows delivers
  // the text all the same, so the empty folder below is the export's own doing.
  EXPECT_EQ(rows_.begun, (std::vector<std::string>{"W skip"}));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(entries[1].pageFile.empty());
  EXPECT_EQ(entries[1].title, "one");
  EXPECT_EQ(entries[1].review, "Review \"A\"");
  EXPECT_EQ(entries[1].date, 1709553600) << "the article date was asked";
  EXPECT_EQ(entries[2].relevance, 70);
}

TEST_F(HtmlExportTest, TheHeaderGoesAfterTheRealBodyTagOrWrapsThePage) {
  // The cases are a body tag in capitals with an attribute, where the header follows the tag; a
  // page without one, where the header is still added; and a tag inside a comment, which does not
  // count, so the header goes before the whole page and closing tags are added after it.
  struct Case {
    const char* page;
    const char* expected;
  } cases[] = {
      {"<html><BODY class=x>text</body></html>", "<BODY class=x><div class=hdr>"},
      {"<p>no body at all</p>", "<div class=hdr># 1 "},
      {"<!-- <body> --><p>only in a comment</p>", "</div><!-- <body> --><p>only in a comment</p></body></html>"},
  };
  for (const Case& c : cases) {
    rows_.rows["W"] = {Row("t", c.page)};
    const std::vector<CEntry> entries = Export();
    ASSERT_EQ(entries.size(), 2u);
    const std::string page = Page(entries[1]);
    EXPECT_NE(page.find(c.expected), std::string::npos) << page;
  }
  // Without full pages the stored page is still written, but the template is not applied to it.
  options_.fullPage = false;
  rows_.rows["W"] = {Row("t", "<html><body>as stored</body></html>")};
  const std::string plain = Page(Export()[1]);
  EXPECT_EQ(plain.find("hdr"), std::string::npos) << "no header without full pages";
  EXPECT_NE(plain.find("as stored"), std::string::npos);
}

TEST_F(HtmlExportTest, ScriptsAreStrippedWhenAskedAndTheAbstractCannotCloseItsComment) {
  g_Options.removeScripts = 1;
  CCache::CListRow r = Row("t",
                           "<html><body onload=\"steal()\"><script>a()</script>keep<script src=x></script>"
                           "<a href=\" JavaScript:evil()\" title=ok>link</a><img src=p.png onerror=bad()></body>"
                           "</html>");
  r.textPrefix = "first --> second";
  rows_.rows["W"] = {r};
  const std::string page = Page(Export()[1]);
  // Between them these cover an event handler with quotes and one without, a script with a body
  // and one with a source, and a link whose scheme has a leading blank and mixed case.
  for (const char* gone : {"steal", "a()", "evil", "bad()", "src=x"}) EXPECT_EQ(page.find(gone), std::string::npos) << gone;
  // The attribute is removed and the rest of the tag stays, so the link keeps its title and its
  // text.
  EXPECT_NE(page.find("<a title=ok>link</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=p.png>"), std::string::npos) << page;
  EXPECT_NE(page.find("keep"), std::string::npos);
  // The first hyphen of "-->" becomes a blank, hence the two blanks before "->". Left as it was,
  // the text would end the comment early and "second" would show on the page.
  const std::string trailer = "<!-- ABSTRACT:first  -> second -->";
  ASSERT_GE(page.size(), trailer.size());
  EXPECT_EQ(page.substr(page.size() - trailer.size()), trailer);
}

TEST_F(HtmlExportTest, DuplicatesAreSkippedOnlyInScheduledRunsThatAskForIt) {
  // Two reviews hold the same article, as happens when a filter spans several. Skipping the second
  // copy takes both the option and an automated run: the count goes from 3 entries, index
  // included, to 2.
  scope_.walks = {{3, "R1", "W1"}, {4, "R2", "W2"}};
  scope_.oneReview = false;
  rows_.rows["W1"] = {Row("same", "<body>1</body>")};
  rows_.rows["W2"] = {Row("same", "<body>1</body>")};
  g_Options.noDupPublish = 1;
  EXPECT_EQ(Export().size(), 3u) << "an interactive export writes both";
  options_.automated = true;
  const std::vector<CEntry> entries = Export();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].review, "") << "a whole filter names no review in its index entry";
  // TearDown does not restore this option, so the test does.
  g_Options.noDupPublish = 0;
}

// A mailed review sorts its entries before it numbers them: its export leaves
// "#Progr" for the mail, so that the numbers a reader sees follow the mail's index.
TEST_F(HtmlExportTest, TheCallerCanNumberThePagesInItsOwnOrder) {
  rows_.rows["W"] = {Row("one", "<body>1</body>"), Row("two", "<body>2</body>")};
  for (const bool byCaller : {false, true}) {
    options_.numberedByCaller = byCaller;
    const std::vector<CEntry> entries = Export();
    ASSERT_EQ(entries.size(), 3u);
    const std::string page = Page(entries[2]);
    // Both forms are checked in both rounds: the one expected must be there and the other must
    // not.
    EXPECT_EQ(page.find("<div class=hdr>#Progr Sole|two") != std::string::npos, byCaller) << page;
    EXPECT_EQ(page.find("<div class=hdr># 2 Sole|two") != std::string::npos, !byCaller) << page;
    DeleteEntryFiles(entries);
  }
}

TEST_F(HtmlExportTest, AnEmptyOrMissingTemplateGivesNoPagesAndNamesTheFile) {
  rows_.rows["W"] = {Row("one", "<body>1</body>")};
  for (const bool missing : {false, true}) {
    if (missing) ::unlink((dir_ + "article.html").c_str());
    else ASSERT_TRUE(WriteFileAtomic(dir_ + "article.html", ""));
    std::vector<CEntry> entries;
    // Called directly because Export() expects success.
    const HtmlExportResult r = ExportRowsHtml(folder_, scope_, rows_, options_, &entries, "240305_77");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.templateMissing);
    EXPECT_NE(r.error.find("\"" + dir_ + "article.html\""), std::string::npos) << r.error;
    // The index entry is made before the template is found wanting, so a failed export can still
    // return entries. Callers must go by `ok`, not by the list being empty.
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(HtmlExportTest, AFileThatCannotBeWrittenStopsTheExportWithItsName) {
  rows_.rows["W"] = {Row("one", "<body>1</body>")};
  std::vector<CEntry> entries;
  // The export does not create its folder, so the first page cannot be written. The error is then
  // the bare path of that page.
  const HtmlExportResult r = ExportRowsHtml(folder_ + "/missing", scope_, rows_, options_, &entries, "1_1");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, folder_ + "/missing/Art_1_1_00001.htm");
}

TEST_F(HtmlExportTest, SelectionExpressions) {
  // The key sorts upwards, so relevance is taken from 1000 to put the highest first: 80 gives 920,
  // which comes before the 990 of relevance 10. The fixed width of 4 keeps the numbers in order
  // when compared as text.
  EXPECT_EQ(ExportOrderExpression(), "ARTICLES->PAPER+DTOS(ARTICLES->DATE)+STR(1000-ARTICLES->RELEVANCE,4,0)");
  EXPECT_EQ(ReviewDateExpression(5, 0, 0, 0), "ARTICLES->ID=5");
  // Review 0 means no single review, and a year of 0 sets no date limits.
  EXPECT_EQ(ReviewDateExpression(0, 0, 0, 0), "ARTICLES->ID<>-1");
  // The dates are compared as text of the form yyyymmdd, so a bound need not be a real day:
  // "20240000" comes before every day of 2024.
  EXPECT_EQ(ReviewDateExpression(5, 2024, 0, 0),
            "ARTICLES->ID=5.AND.DTOS(ARTICLES->DATE)>=\"20240000\".AND.DTOS(ARTICLES->DATE) <= \"20241231\"");
  EXPECT_EQ(ReviewDateExpression(5, 2024, 3, 0),
            "ARTICLES->ID=5.AND.DTOS(ARTICLES->DATE)>=\"20240300\".AND.DTOS(ARTICLES->DATE)<=\"20240331\"");
  EXPECT_EQ(ReviewDateExpression(5, 2024, 3, 5), "ARTICLES->ID=5.AND.DTOS(ARTICLES->DATE)=\"20240305\"");
}

TEST_F(HtmlExportTest, AFilterWithoutAllReviewsWalksItsSelectedReviewsInListOrder) {
  const int32_t a = AddReview("Alpha");
  const int32_t b = AddReview("Beta");
  const int32_t c = AddReview("Gamma");
  // The reviews are given as Gamma, Alpha but must come back as Alpha, Gamma: the order is that of
  // the review list, not of the filter.
  AddFilter(40, "Some", false, {c, a});
  AddFilter(41, "Every", true, {});
  // SelectFilterReviews is called here with the query lock already held; the tests that go through
  // ExportReviewHtml take no lock themselves.
  CQueryLock lock(true);
  std::vector<ExportSelection> walks = SelectFilterReviews(40, -1);
  ASSERT_EQ(walks.size(), 2u);
  EXPECT_EQ(walks[0].reviewName, "Alpha");
  EXPECT_EQ(walks[1].reviewName, "Gamma");
  EXPECT_NE(walks[0].expression.find("ID=" + std::to_string(a)), std::string::npos) << walks[0].expression;
  walks = SelectFilterReviews(41, -1);
  ASSERT_EQ(walks.size(), 4u) << "the three reviews, then the articles of no listed review";
  EXPECT_EQ(walks[3].reviewName, "-");
  walks = SelectFilterReviews(41, b);
  ASSERT_EQ(walks.size(), 1u);
  EXPECT_EQ(walks[0].reviewName, "Beta");
  // An id that no listed review has still gives a walk, under the name "-".
  EXPECT_EQ(SelectFilterReviews(41, 999)[0].reviewName, "-");
}

// A filter over every review lists the articles whose review is gone as well: its
// export holds them too; a filter of chosen reviews leaves them out.
TEST_F(HtmlExportTest, AFilterOverEveryReviewExportsWhatItsListShows) {
  const int32_t a = AddReview("Alpha");
  // No review has the id 999, so the second article belongs to none that is listed.
  AddArticles({{.review = a, .title = "kept", .source = "A"}, {.review = 999, .title = "orphan", .source = "A"}});
  AddFilter(40, "Every", true, {});
  AddFilter(41, "Alpha only", false, {a});
  options_.indexOnly = true;
  // Joins title and review of each entry. The index entry of a whole filter names no review, hence
  // "Indice/," at the start of both results.
  const auto titles = [&](int32_t filter) {
    std::vector<CEntry> entries;
    EXPECT_TRUE(ExportReviewHtml(folder_, filter, -1, options_, &entries).ok);
    std::string out;
    for (const CEntry& e : entries) out += e.title + "/" + e.review + ",";
    return out;
  };
  EXPECT_EQ(titles(40), "Indice/,kept/Alpha,orphan/-,");
  EXPECT_EQ(titles(41), "Indice/,kept/Alpha,");
}

TEST_F(HtmlExportTest, TheTableWalkGoesBySourceDayAndRelevance) {
  const int32_t r = AddReview("Alpha");
  // The articles are added in an order other than the expected one, so the order they came in
  // cannot pass for the sorted one.
  AddArticles({{.review = r, .date = Day(2024, 3, 6), .title = "late", .source = "A", .relevance = 90},
               {.review = r, .date = Day(2024, 3, 5), .title = "low", .source = "A", .relevance = 10},
               {.review = r, .date = Day(2024, 3, 5), .title = "high", .source = "A", .relevance = 80},
               {.review = r, .date = Day(2024, 3, 1), .title = "other source", .source = "B"}});
  AddFilter(40, "Every", true, {});
  std::vector<CEntry> entries;
  options_.indexOnly = true;
  const HtmlExportResult result = ExportReviewHtml(folder_, 40, -1, options_, &entries);
  ASSERT_TRUE(result.ok);
  std::string order;
  for (const CEntry& e : entries) order += e.title + ",";
  // Source comes first, so B is last although its day is the earliest. Within A, 5 March comes
  // before 6 March, which puts "late" third despite its relevance of 90. On the same day relevance
  // decides, 80 before 10.
  EXPECT_EQ(order, "Indice,high,low,late,other source,");
  EXPECT_EQ(entries[0].filter, "Every");
}

}  // namespace
}  // namespace cv::test
