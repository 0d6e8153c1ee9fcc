// Storing finished jobs into a real ARTICLES table in the test's folder: the download
// run's and the reload's rules, the records that must not be written, the source
// naming with the user's "cpapers.txt", and the advertising frames.
#include "retrieval/store_article.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <memory>
#include <string>
#include <vector>

#include "classify/bayes.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "platform/xbase/write_seam.h"
#include "retrieval/custom_sources.h"
#include "retrieval/error_page.h"
#include "retrieval/page_markers.h"
#include "retrieval/query_result.h"
#include "retrieval/run_progress.h"
#include "sources/paper_data.h"
#include "sources/text_util.h"
#include "store/cb_data.h"
#include "test_support.h"

namespace cv {
namespace {

using Job = CDownloadManager::CDownloadThread;

constexpr int kReview = 7;
// Above 0, so it differs from the two special values in the table: 0 for no category and -1 for an
// article without text.
constexpr int kCategory = 3;
// The same words stand in the body of kPage, so a classifier trained on them recognises that page.
const char kMarketWords[] = "borsa mercati azioni titoli listino";

class RecordingProgress final : public RunProgress {
 public:
  void AddRow(const std::string&, const std::string&, const std::string&) override {}
  // State and address are joined with a blank, state first, so a test can compare whole calls as
  // single strings.
  void SetRowState(const std::string& url, const std::string& state) override { states.push_back(state + " " + url); }
  void SetProgressRange(int) override {}
  void SetProgressPos(int) override {}
  int ReviewIndex() override { return 0; }
  int JobCount() override { return 0; }
  void SetListRedraw(bool) override {}
  std::vector<std::string> states;
};

std::shared_ptr<CPaperData> Catalogue() {
  auto data = std::make_shared<CPaperData>();
  CPaperData::CPaper paper;
  paper.id = 31;
  paper.name = "Il Quotidiano";
  paper.siteAddress = "http://www.quotidiano.example/";
  data->MutablePapers().push_back(paper);
  return data;
}

// Each test gets its own database folder, but the classifier, the catalogue, the custom names and
// the cancel flag are shared by the process. SetUp therefore puts them all into a known state. The
// helpers open the table for each step and close it again, so what Read returns has gone through
// the table and is not just left in memory.
class StoreArticle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TestFolder();
    // A static member, so it keeps its value from one test's database to the next and has to be
    // set again before a new one is built.
    CCBArticle::s_indexCheckPending = true;
    db_ = std::make_unique<CCBData>(dir_);
    db_->compactOnClose = false;
    PaperCatalogue::Install(Catalogue());
    test::UseCustomNames("");
    g_bCancelRun = 0;
    CBayesClassifier& bayes = TheBayesClassifier();
    // Words learned in one test would otherwise classify the pages of another.
    bayes.Clear();
    bayes.SetEnabled(false);
    bayes.SetLearning(false);
  }
  void TearDown() override {
    TheBayesClassifier().Clear();
    TheBayesClassifier().SetEnabled(false);
    db_.reset();
  }

  // A review whose classifier puts market texts into category 3.
  static void TrainClassifier(bool learning) {
    CBayesClassifier& bayes = TheBayesClassifier();
    bayes.SetEnabled(true);
    bayes.SetLearning(learning);
    bayes.AddClass(kReview);
    bayes.AddBucket(kReview, kCategory);
    bayes.EnableClass(kReview, true);
    bayes.SetClassLearning(kReview, learning);
    // Learned several times over so that the class has enough documents to be ready. The function
    // returns void, which ASSERT_TRUE requires.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(bayes.Learn(0, kMarketWords, kReview, kCategory));
  }

  long AddRecord(const std::string& url, const std::string& text, int category, const std::string& source = "") {
    CCBArticle& a = db_->articles;
    // The first record of a test finds no table, so opening fails and the table is created first.
    if (!a.Open(0)) {
      EXPECT_TRUE(a.Create());
      EXPECT_TRUE(a.Open(0));
    }
    EXPECT_TRUE(a.AddNew());
    a.reviewId = kReview;
    a.date = 1709630000;
    a.source = source;
    a.title = "Titolo";
    a.url = url;
    a.text = text;
    a.category = category;
    // The frame starts empty, so a value found there later was written by the store.
    a.frame = "";
    EXPECT_TRUE(a.Update());
    // Taken while the table is still open on the new record; the tests use this number to address
    // the record from then on.
    const long r = a.RecNo();
    a.Close();
    return r;
  }

  struct Record {
    std::string source, text, frame;
    int category;
  };
  Record Read(long recno) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    EXPECT_TRUE(a.Go(recno));
    // The fields are copied before the table is closed, so the result stays valid when the table
    // later moves to another record.
    Record r{a.source, a.text, a.frame, a.category};
    a.Close();
    return r;
  }

  static std::unique_ptr<Job> MakeJob(long recno, const std::string& url, const std::string& page, bool fetched) {
    // Builds a job as it would look after its run, without starting a thread or using the network.
    // The page and the fetched flag are set separately, so a test can pair a successful fetch with
    // a page that counts as an error page.
    auto job = std::make_unique<Job>();
    job->Prepare(url, recno, nullptr);
    job->reviewId = kReview;
    job->page = page;
    job->fetched = fetched;
    job->state = Job::kDone;
    return job;
  }

  StoreOutcome StoreDownloaded(std::unique_ptr<Job> job, RunProgress* progress = nullptr) {
    // An empty result has no manager and so no status lines to pass on; the progress then receives
    // just what the store itself reports.
    CQueryResult result;
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(0));
    const StoreOutcome outcome = StoreDownloadedArticle(std::move(job), result, a, progress);
    a.Close();
    return outcome;
  }
  StoreOutcome StoreReloaded(std::unique_ptr<Job> job) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(0));
    const StoreOutcome outcome = StoreReloadedArticle(std::move(job), a);
    a.Close();
    return outcome;
  }

  // The page is marked the way stored pages are. Tests that store message 174 and then deliver the
  // default 172 have two different error pages, so they can tell whether the record was rewritten.
  static std::string ErrorPage(const std::string& url, int message = 172) {
    return MarkArticlePage(MakeErrorPage(url, message), "");
  }

  std::string dir_;
  std::unique_ptr<CCBData> db_;
};

// The host is in mixed case on purpose: it must be recognised whatever its case, although the tag
// itself is matched in lower case only.
const char kAdFrame[] = "<iframe src=\"http://ad.DoubleClick.net/x\"></iframe>";
// Each part serves a check: the title ends in the source name, the frame must be removed, the
// words are those the classifier learned, and the link must become absolute.
const char kPage[] =
    "<html><head><title>Borsa - Il Quotidiano</title></head><body>"
    "<iframe src=\"http://ad.doubleclick.net/x\"></iframe><p>borsa mercati azioni titoli listino</p>"
    "<a href=\"/altro.html\">altro</a></body></html>";

TEST_F(StoreArticle, DownloadedPageIsCleanedAndClassified) {
  TrainClassifier(false);
  const std::string url = "http://www.quotidiano.example/eco/1.html";
  // The record begins as an error page with category -1 and no source, so the category, text and
  // source read back below all come from the store.
  const long r = AddRecord(url, ErrorPage(url, 174), -1);
  EXPECT_EQ(StoreDownloaded(MakeJob(r, url, kPage, true)), StoreOutcome::kStored);
  const Record got = Read(r);
  EXPECT_EQ(got.category, kCategory);
  EXPECT_EQ(got.frame, "2");  // classifies automatically, does not learn
  EXPECT_EQ(got.text.find("doubleclick"), std::string::npos);
  EXPECT_NE(got.text.find("<BASE HREF=\"" + url + "\">"), std::string::npos);
  // The link starts with a slash, so it is resolved against the host and not against the /eco/
  // folder of the page.
  EXPECT_NE(got.text.find("href=\"http://www.quotidiano.example/altro.html\""), std::string::npos);
  EXPECT_EQ(got.source, "Il Quotidiano");  // from the title
}

TEST_F(StoreArticle, ClassifierWithoutAnAnswerLeavesNoCategory) {
  // A ready class whose only trained bucket is not eligible: the classifier answers -1,
  // which in the table would mark the article as one without text.
  CBayesClassifier& bayes = TheBayesClassifier();
  bayes.SetEnabled(true);
  bayes.AddClass(kReview);
  bayes.AddBucket(kReview, -1);
  bayes.EnableClass(kReview, true);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(bayes.Learn(0, kMarketWords, kReview, -1));
  ASSERT_TRUE(bayes.IsClassReady(kReview));
  // Makes sure the classifier really answers -1 while ready. Without this the test could pass
  // merely because no classification took place.
  ASSERT_EQ(bayes.Classify(0, kMarketWords, kReview, 0, false), -1);
  const std::string url = "http://www.quotidiano.example/eco/3.html";
  const long r = AddRecord(url, ErrorPage(url, 174), -1);
  EXPECT_EQ(StoreDownloaded(MakeJob(r, url, kPage, true)), StoreOutcome::kStored);
  // The answer -1 is stored as 0, since the article does have a text.
  EXPECT_EQ(Read(r).category, 0);
}

TEST_F(StoreArticle, DownloadedErrorPageIsNeitherCleanedNorClassified) {
  TrainClassifier(true);
  // Learning is switched on, so a page that wrongly reached the classifier could raise this count;
  // it is compared again at the end.
  const uint32_t documents = TheBayesClassifier().DocumentCount(kReview, -1);
  const std::string url = "http://www.quotidiano.example/eco/2.html";
  const long r = AddRecord(url, ErrorPage(url, 174), -1);
  // A site's page that carries the reload link counts as an error page too.
  for (const auto& [page, fetched] :
       {std::pair{ErrorPage(url), false}, std::pair{std::string(kPage) + kReloadLink.data(), true}}) {
    // Both pages go into the same record in turn. The second was fetched successfully and contains
    // an advertising frame, yet it is stored with the frame still in it because the reload link
    // makes it an error page.
    EXPECT_EQ(StoreDownloaded(MakeJob(r, url, page, fetched)), StoreOutcome::kStored);
    const Record got = Read(r);
    EXPECT_EQ(got.category, -1);
    EXPECT_EQ(got.frame, "");
    EXPECT_EQ(got.text, std::string(sources::TrimRight(page, " \t\r\n")));  // stored texts lose their trailing blanks
    EXPECT_EQ(got.source, "Il Quotidiano");                                 // named all the same
  }
  EXPECT_EQ(TheBayesClassifier().DocumentCount(kReview, -1), documents);
}

TEST_F(StoreArticle, ArticleFoundAgainKeepsItsPageWhenTheFetchFails) {
  const std::string url = "http://site.example/a";
  const long r = AddRecord(url, "<html><body>good text</body></html>", 4, "Fonte");
  auto job = MakeJob(r, url, ErrorPage(url), false);
  // With this flag set and only an error page to offer, the store leaves the good text and its
  // category 4 alone.
  job->refound = true;
  RecordingProgress progress;
  EXPECT_EQ(StoreDownloaded(std::move(job), &progress), StoreOutcome::kKeptStoredText);
  const Record got = Read(r);
  EXPECT_EQ(got.text, "<html><body>good text</body></html>");
  EXPECT_EQ(got.category, 4);
}

TEST_F(StoreArticle, StaleRecordNumberIsNotWritten) {
  const std::string url = "http://site.example/a";
  const long deleted = AddRecord(url, "old", 0);
  // A live record with another address stands next to the deleted one, so a store that trusted the
  // record number alone would overwrite it.
  const long other = AddRecord("http://site.example/other", "other text", 2);
  {
    CCBArticle& a = db_->articles;
    ASSERT_TRUE(a.Open(0));
    ASSERT_TRUE(a.Go(deleted));
    ASSERT_TRUE(a.DeleteRecord());
    a.Close();
  }
  // Each row gives a number that no longer leads to the job's article. The table holds two
  // records, so other + 10 lies well past its end.
  struct Row {
    const char* name;
    long recno;
    int reviewId;
  } rows[] = {
      {"record deleted meanwhile", deleted, kReview},
      {"another article in its place", other, kReview},
      {"another review's record", other, kReview + 1},
      {"beyond the end of the table", other + 10, kReview},
  };
  for (const Row& row : rows) {
    auto job = MakeJob(row.recno, url, kPage, true);
    job->reviewId = row.reviewId;
    RecordingProgress progress;
    EXPECT_EQ(StoreDownloaded(std::move(job), &progress), StoreOutcome::kStaleRecord) << row.name;
    // The store reports the failure in the row of the job's own address, exactly once, even though
    // the record was not touched.
    EXPECT_EQ(progress.states, std::vector<std::string>{"Errore recuperando " + url}) << row.name;
    // A store takes ownership of its job, so the reload needs a second one built from the same
    // row.
    auto reload = MakeJob(row.recno, url, kPage, true);
    reload->reviewId = row.reviewId;
    EXPECT_EQ(StoreReloaded(std::move(reload)), StoreOutcome::kStaleRecord) << row.name;
  }
  // After eight refused stores, two for each row, the neighbouring record must still hold what it
  // was created with.
  EXPECT_EQ(Read(other).text, "other text");
  EXPECT_EQ(Read(other).category, 2);
}

TEST_F(StoreArticle, OneStatusLineOfTheManagerGoesToTheProgress) {
  const std::string url = "http://site.example/a";
  const long r = AddRecord(url, "x", 0, "Fonte");
  auto manager = std::make_unique<CDownloadManager>(CDownloadManager::Options{nullptr, Catalogue(), 200, nullptr});
  // The lines are queued before the manager is moved into the result, which owns it from then on.
  manager->queue.AddTail("recuperato : http://site.example/b");
  manager->queue.AddTail("no separator");
  CQueryResult result(std::move(manager));
  RecordingProgress progress;
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(0));
  // Called directly rather than through the helper, because all three stores must share one
  // result. Each store passes on at most one waiting line: the first store takes the first line,
  // the second takes the other, and the third finds none.
  EXPECT_EQ(StoreDownloadedArticle(MakeJob(r, url, kPage, true), result, a, &progress), StoreOutcome::kStored);
  EXPECT_EQ(StoreDownloadedArticle(MakeJob(r, url, kPage, true), result, a, &progress), StoreOutcome::kStored);
  EXPECT_EQ(StoreDownloadedArticle(MakeJob(r, url, kPage, true), result, a, &progress), StoreOutcome::kStored);
  a.Close();
  // A line is split at " : " into state and address. A line without that separator is passed on
  // whole, with "-" as its state.
  EXPECT_EQ(progress.states, (std::vector<std::string>{"recuperato http://site.example/b", "- no separator"}));
}

// The disk fills up: every write that would make a file longer is refused.
void FillTheDisk() {
  // The hook sees each write before it happens and returns an error number to refuse it or 0 to
  // let it through. It stays in place until SetWriteSeam(nullptr).
  xbase::SetWriteSeam([](int fd, uint64_t offset, size_t length) {
    struct stat st {};
    // Overwriting within the present length is still allowed: in a file of 512 bytes, 12 bytes at
    // offset 500 pass, while 13 would end at 513 and are refused. A file whose size cannot be read
    // is treated as full.
    return ::fstat(fd, &st) != 0 || offset + length > static_cast<uint64_t>(st.st_size) ? ENOSPC : 0;
  });
}

TEST_F(StoreArticle, APageTheFullDiskRefusesLeavesTheRecordAsItWasAndSaysWhy) {
  const std::string url = "http://www.quotidiano.example/eco/9.html";
  const long r = AddRecord(url, ErrorPage(url, 174), -1);
  std::vector<std::string> told;
  // The callback holds a reference to the local vector, so it must be taken out again before the
  // test returns.
  SetStoreFailureNotice([&told](const std::string& text) { told.push_back(text); });
  std::string page(30000, 'x');
  uint32_t x = 12345;  // a text compression hardly shrinks
  for (char& c : page) {
    // A fixed seed gives the same text on every run; the unsigned arithmetic wraps by definition.
    // The letter is picked from the top eight bits, a number from 0 to 255 reduced to 0 to 25. The
    // page stays large even when compressed, so the table has to grow to hold it.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>('a' + (x >> 24) % 26);
  }
  page = "<html><body>" + page + "</body></html>";

  // Only now, after the record has been added, because adding it makes the files longer too.
  FillTheDisk();
  RecordingProgress progress;
  EXPECT_EQ(StoreDownloaded(MakeJob(r, url, page, true), &progress), StoreOutcome::kDiskFull);
  EXPECT_EQ(StoreReloaded(MakeJob(r, url, page, true)), StoreOutcome::kDiskFull);
  // Both hooks are cleared before the first ASSERT, which could leave the test early and pass them
  // on to later tests.
  xbase::SetWriteSeam(nullptr);
  SetStoreFailureNotice(nullptr);

  ASSERT_FALSE(progress.states.empty());
  EXPECT_EQ(progress.states.back(), LoadResString(kTextDiskFullRow) + " " + url);
  // Feeds the same state text to the real progress content, to prove that the row is shown as an
  // error and keeps its wording. The row has to be added first, since the state is assigned by
  // address.
  ProgressContent content;
  content.AddRow(url, "Fonte", "Titolo");
  content.SetRowState(url, LoadResString(kTextDiskFullRow));
  EXPECT_EQ(content.Rows()[0].state, RowState::kError);
  EXPECT_EQ(content.Rows()[0].stateText, LoadResString(kTextDiskFullRow));
  // Told once for the two refused stores, in words.
  EXPECT_EQ(told, (std::vector<std::string>{LoadResString(kTextStoreDiskFull)}));
  // Stored texts lose their trailing line ends, so the expected text is shortened in the same way
  // before comparing.
  std::string before = ErrorPage(url, 174);
  while (!before.empty() && before.back() == '\n') before.pop_back();
  EXPECT_EQ(Read(r).text, before) << "the record keeps the page it had";

  // Once writes succeed again the same record takes the page, so the refused attempts left the
  // table usable.
  EXPECT_EQ(StoreDownloaded(MakeJob(r, url, page, true)), StoreOutcome::kStored);
  // The opening tags take 12 characters, so the comparison starts at the generated letters. A
  // search is used instead of equality because storing adds markup around them.
  EXPECT_NE(Read(r).text.find(page.substr(12, 29000)), std::string::npos);
}

TEST_F(StoreArticle, ReloadDifferences) {
  const std::string goodText = "<html><body>stored story</body></html>";
  // Each row combines what the record held, what the fetch brought and whether the classifier is
  // on. A page with the reload link shows how the stored category matters: 4 stays 4, but 0
  // becomes -1, because the article then has neither a category nor a proper text.
  struct Row {
    const char* name;
    int storedCategory;
    bool storedIsErrorPage;
    bool fetched;
    bool pageHasReloadLink;
    bool classifier;
    int category;       // afterwards
    bool textReplaced;  // the record holds the new page
    StoreOutcome outcome;
  } rows[] = {
      {"new page, no category, classifier off", 0, false, true, false, false, 0, true, StoreOutcome::kStored},
      {"new page for an error page, classifier on", -1, true, true, false, true, kCategory, true,
       StoreOutcome::kStored},
      {"a category above 0 is classified again", 4, false, true, false, true, kCategory, true, StoreOutcome::kStored},
      {"a category above 0 stays without the classifier", 4, false, true, false, false, 4, true, StoreOutcome::kStored},
      {"page with the reload link: category kept, not classified", 4, false, true, true, true, 4, true,
       StoreOutcome::kStored},
      {"page with the reload link and no category", 0, false, true, true, true, -1, true, StoreOutcome::kStored},
      {"failed fetch keeps a stored text", 4, false, false, true, true, 4, false, StoreOutcome::kKeptStoredText},
      {"failed fetch keeps a stored text without category", 0, false, false, true, false, 0, false,
       StoreOutcome::kKeptStoredText},
      {"failed fetch replaces an error page", -1, true, false, true, true, -1, true, StoreOutcome::kStored},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // SetUp runs once for the whole test, so the classifier trained for one row is cleared here
    // before the next.
    TheBayesClassifier().Clear();
    TheBayesClassifier().SetEnabled(false);
    if (row.classifier) TrainClassifier(false);
    // A new address for each row gives it a record of its own, and no row can match an article
    // stored by an earlier one.
    const std::string url = "http://www.quotidiano.example/r/" + std::to_string(n++);
    const long r = AddRecord(url, row.storedIsErrorPage ? ErrorPage(url) : goodText, row.storedCategory);
    // A failed fetch brings an error page whatever the row says, so pageHasReloadLink makes a
    // difference only for a fetched page.
    const std::string page = !row.fetched            ? ErrorPage(url)
                             : row.pageHasReloadLink ? std::string(kPage) + kReloadLink.data()
                                                     : kPage;
    EXPECT_EQ(StoreReloaded(MakeJob(r, url, page, row.fetched)), row.outcome);
    const Record got = Read(r);
    EXPECT_EQ(got.category, row.category);
    EXPECT_EQ(got.source, "");  // a reload never names the source
    if (!row.textReplaced) {
      EXPECT_EQ(got.text, goodText);
    } else {
      EXPECT_NE(got.text, goodText);
      // Holds for the fetched page with the reload link too: a reload removes its advertising
      // frames and adds the base address, whereas the download run stores such a page as it came.
      EXPECT_EQ(got.text.find("doubleclick"), std::string::npos);
      EXPECT_NE(got.text.find("<BASE HREF="), std::string::npos);
    }
  }
}

TEST_F(StoreArticle, SourceNaming) {
  // One entry in the format of the user's file: host, tab, name, line end.
  test::UseCustomNames("www.custom.example\tNome Mio\r\n");
  const auto catalogue = Catalogue();
  // The rows go down the order of precedence: the site name in the page, the user's name for the
  // host, the last part of a divided title, the catalogue, and finally the bare host. The first
  // row offers three of these at once and the site name wins; the second custom.example row drops
  // it, and the user's name then beats the title.
  struct Row {
    const char* name;
    std::string page, url, source;
  } rows[] = {
      {"og:site_name wins over the title",
       "<meta property=\"og:site_name\" content=\"Sito OG\"><title>Storia - Sito</title>",
       "http://www.custom.example/1", "Sito OG"},
      {"single quotes and blanks", "<meta property='og:site_name'   content='Sito Due'>", "http://x.example/",
       "Sito Due"},
      {"the user's name for the host wins over the title", "<title>Storia - Sito</title>",
       "http://www.custom.example/2", "Nome Mio"},
      {"title with vertical bars: the last part", "<title>Storia | Parte | Sito Finale</title>",
       "http://news.example/3", "Sito Finale"},
      {"title with hyphens: the last part", "<title>Una - Due - Tre</title>", "http://news.example/4", "Tre"},
      {"catalogue source whose site holds the host", "<title>Senza separatore</title>",
       "http://www.quotidiano.example/5", "Il Quotidiano"},
      {"the host when nothing else names it", "<p>nothing</p>", "http://sconosciuto.example/6", "sconosciuto.example"},
      {"an empty address names nothing", "<p>nothing</p>", "", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(NameArticleSource(r.page, r.url, *catalogue), r.source) << r.name;
}

TEST(RemoveAdFrames, Cases) {
  const std::string harmless = "<iframe src=\"http://video.example/v\"></iframe>";
  // An advertising frame is cut from its opening tag through its closing tag, and the text on both
  // sides is joined. With no closing tag there is no known end, so nothing is cut rather than
  // risking the rest of the page.
  struct Row {
    const char* name;
    std::string page, cleaned;
  } rows[] = {
      {"two advertising frames around a harmless one",
       std::string("a") + kAdFrame + "b" + harmless + "c" + kAdFrame + "d", "ab" + harmless + "cd"},
      {"frames next to each other", std::string(kAdFrame) + kAdFrame + "x", "x"},
      {"a frame without its end stays, and so does the rest",
       "a" + harmless + "<iframe src=\"http://doubleclick.net\">rest",
       "a" + harmless + "<iframe src=\"http://doubleclick.net\">rest"},
      {"upper-case tags are not frames to this search", "<IFRAME src=doubleclick></IFRAME>",
       "<IFRAME src=doubleclick></IFRAME>"},
      {"no frame", "plain", "plain"},
  };
  // Not const, because RemoveAdFrames changes the page in place.
  for (Row& r : rows) {
    RemoveAdFrames(r.page);
    EXPECT_EQ(r.page, r.cleaned) << r.name;
  }
}

}  // namespace
}  // namespace cv
