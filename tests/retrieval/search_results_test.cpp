// The search result page turned into article records and download jobs, with a
// recording download manager and progress dialog in place of the real ones, over a
// real ARTICLES table in the test's folder.
#include "retrieval/search_results.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "retrieval/error_page.h"
#include "retrieval/page_markers.h"
#include "reviews/query.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "test_support.h"

namespace cv {
namespace {

// Jobs finish one per pause of the owner; the last two finish together, so that the
// owner also stores jobs left over when the manager has stopped running. Storing
// writes a fetched page into the record, unless the job is one whose fetch "fails".
class RecordingDownloads final : public ArticleDownloads {
 public:
  void QueueJob(const ArticleJobRequest& job) override { queued.push_back(job); }
  int WaitingCount() override { return started ? 0 : static_cast<int>(queued.size()); }
  void Start() override {
    ++starts;
    started = true;
    for (const auto& j : queued) {
      running.push_back(j);
      status.push_back("in ricezione : " + j.url);
    }
  }
  bool IsRunning() override { return !running.empty(); }
  std::string RemoveStatusLine() override {
    if (status.empty()) return {};
    std::string line = status.front();
    status.pop_front();
    return line;
  }
  int FinishedCount() override { return static_cast<int>(finished.size()); }
  void WaitForFinished() override {
    ++waits;
    const size_t n = running.size() <= 2 ? running.size() : 1;
    for (size_t i = 0; i < n; ++i) {
      finished.push_back(running.front());
      status.push_back("recuperato : " + running.front().url);
      running.pop_front();
    }
  }
  bool StoreNextFinished(CCBArticle& articles, CQueryResult&, RunProgress* progress) override {
    EXPECT_EQ(articles.open_mode(), CCBFile::kWriting);
    const ArticleJobRequest job = finished.front();
    finished.pop_front();
    storedUrls.push_back(job.url);
    storedWithProgress = progress != nullptr;
    if (job.url.find("fails") != std::string::npos || failing) return true;
    EXPECT_TRUE(articles.Go(job.recordNumber));
    articles.text = "<html><body>page of " + job.url + "</body></html>";
    // A line without a source gets the one its page names.
    if (articles.source.empty()) articles.source = pageSource;
    const bool stored = articles.Update();
    return stored || !articles.WriteRefused();
  }
  void StopStarting() override { ++stopsStarting; }
  void Stop() override { ++stops; }

  std::vector<ArticleJobRequest> queued;
  std::deque<ArticleJobRequest> running, finished;
  std::deque<std::string> status;
  int stopsStarting = 0;
  std::vector<std::string> storedUrls;
  std::string pageSource;  // the source the pages name
  bool failing = false;    // every fetch fails
  bool started = false, storedWithProgress = false;
  int starts = 0, stops = 0, waits = 0;
};

class RecordingProgress final : public RunProgress {
 public:
  void AddRow(const std::string& url, const std::string& source, const std::string& title) override {
    rows.push_back(source + " | " + title + " | " + url);
    if (cancelAfterRows > 0 && static_cast<int>(rows.size()) == cancelAfterRows) g_bCancelRun = 1;
  }
  void SetRowState(const std::string& url, const std::string& state) override { states.push_back(state + " " + url); }
  void SetProgressRange(int jobs) override {
    jobCount = jobs;
    ranges.push_back(jobs);
  }
  void SetProgressPos(int position) override { positions.push_back(position); }
  int ReviewIndex() override { return 2; }
  int JobCount() override { return jobCount; }
  void SetListRedraw(bool on) override { redraw.push_back(on); }

  std::vector<std::string> rows, states;
  std::vector<int> ranges, positions;
  std::vector<bool> redraw;
  int jobCount = 1;
  int cancelAfterRows = 0;
};

struct Stored {
  int reviewId;
  std::string source, section, title, author, url, text;
  time_t date, artDate;
  int relevance, category, read;
};

const char kPattern[] = "<div class=\"testo\">(.*)=articolo=</div>";

// One line of the server's result page.
std::string ServerLine(const std::string& source, const std::string& section, const std::string& url,
                       const std::string& title, int relevance = 3, const std::string& artdate = "20240304120000",
                       const std::string& pattern = kPattern) {
  return "<u>" + source + "</u> : mid text : <i>" + section + "</i><a href=\"" + url + "\">" + title + "</a> <b>" +
         std::to_string(relevance) + "</b> <!-- ARTDATE=\"" + artdate + "\" -->" + FormatBeregMarker(pattern) +
         "  \r\n";
}

std::string Answer(const std::string& lines) {
  return "<html><body>\nheader text\n<!-- STARTING TAG -->\n" + lines + "<!-- ENDING TAG -->\n</body></html>\n";
}

class SearchResults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::TestFolder();
    CCBArticle::s_indexCheckPending = true;
    now_ = FromLocalTime(2024, 3, 5, 10, 30, 0);
    SetClock([this] { return now_; });
    db_ = std::make_unique<CCBData>(dir_);
    db_->compactOnClose = false;
    auto catalogue = std::make_shared<CPaperData>();
    const auto text = ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg");
    ASSERT_TRUE(text && catalogue->ParseCatalogue(*text));
    catalogue_ = catalogue;
    review_.id = 7;
    review_.name = "Economia";
    review_.date = now_;
    g_bCancelRun = 0;
    g_Options.autoDeleteDouble = 0;
    g_SeenUrls.clear();
    DeleteRegistryValue(kProductKey, "ReplicaHost");
    DeleteRegistryValue(kProductKey, "NewsSiteHost");
  }
  void TearDown() override {
    g_bCancelRun = 0;
    SetClock(nullptr);
    db_.reset();
  }

  int Process(const std::string& answer, CQueryResult* keep = nullptr) {
    auto downloads = std::make_unique<RecordingDownloads>();
    downloads->pageSource = pageSource_;
    downloads->failing = fetchesFail_;
    downloads_ = downloads.get();
    result_ = std::make_unique<CQueryResult>(std::move(downloads));
    ResultRun run(db_->articles);
    run.replaceToday = replaceToday_;
    run.progress = &progress_;
    run.catalogue = catalogue_;
    run.feedCheck = [this](const std::string& url, int id) {
      feedCalls_.push_back(url + " #" + std::to_string(id));
      return feedLines_;
    };
    (void)keep;
    return ProcessSearchResults(review_, 4, answer, *result_, run);
  }

  std::vector<Stored> Records() {
    std::vector<Stored> out;
    CCBArticle& a = db_->articles;
    if (!a.Open(1)) return out;
    for (long r = 1; a.Go(r); ++r) {
      if (a.table()->Deleted()) continue;
      out.push_back({a.reviewId, a.source, a.section, a.title, a.author, a.url, a.text, a.date, a.artDate, a.relevance,
                     a.category, a.read});
    }
    a.Close();
    return out;
  }

  long AddRecord(int reviewId, time_t date, const std::string& source, const std::string& url, const std::string& title,
                 const std::string& text, int category) {
    CCBArticle& a = db_->articles;
    if (!a.Open(0)) {
      EXPECT_TRUE(a.Create());
      EXPECT_TRUE(a.Open(0));
    }
    EXPECT_TRUE(a.AddNew());
    a.reviewId = reviewId;
    a.date = date;
    a.source = source;
    a.url = url;
    a.title = title;
    a.text = text;
    a.category = category;
    EXPECT_TRUE(a.Update());
    const long r = a.RecNo();
    a.Close();
    return r;
  }

  std::string dir_;
  int64_t now_ = 0;
  std::unique_ptr<CCBData> db_;
  std::shared_ptr<const CPaperData> catalogue_;
  CQuery review_;
  RecordingDownloads* downloads_ = nullptr;
  RecordingProgress progress_;
  std::unique_ptr<CQueryResult> result_;
  std::vector<std::string> feedCalls_;
  std::string feedLines_;
  std::string pageSource_;
  bool fetchesFail_ = false;
  bool replaceToday_ = false;
};

TEST_F(SearchResults, NormalPageBecomesRecordsAndJobs) {
  const std::string answer =
      Answer(ServerLine("Il Giornale", "Politica", "http://g.it/1", "Primo", 12) + "\n" +
             ServerLine("Unknown Paper", "Sport", "http://u.it/2", "Secondo", 5, "bad") +
             ServerLine("il giornale", "Economia", "http://g.it/3", "", 1, "20240231000000", ""));
  EXPECT_EQ(Process(answer), 3);

  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  const Stored& first = records[0];
  EXPECT_EQ(first.reviewId, 7);
  EXPECT_EQ(first.source, "Il Giornale");
  EXPECT_EQ(first.section, "Politica");
  EXPECT_EQ(first.title, "Primo");
  EXPECT_EQ(first.url, "http://g.it/1");
  EXPECT_EQ(first.relevance, 12);
  EXPECT_EQ(first.category, -1);
  EXPECT_EQ(first.date, FromLocalTime(2024, 3, 5, 0, 0, 0));
  EXPECT_EQ(first.artDate, FromLocalTime(2024, 3, 4, 0, 0, 0));
  EXPECT_EQ(first.text, "<html><body>page of http://g.it/1</body></html>");
  EXPECT_EQ(records[1].artDate, records[1].date);                     // a bad ARTDATE gives DATE
  EXPECT_EQ(records[2].artDate, FromLocalTime(2024, 3, 2, 0, 0, 0));  // 31 February runs on
  EXPECT_EQ(records[2].title, "Senza titolo");

  // Jobs: stored address, record number, pattern and the catalogue's source id.
  ASSERT_EQ(downloads_->queued.size(), 3u);
  EXPECT_EQ(downloads_->queued[0].url, "http://g.it/1");
  EXPECT_EQ(downloads_->queued[0].recordNumber, 1);
  EXPECT_EQ(downloads_->queued[0].regionPattern, kPattern);
  EXPECT_EQ(downloads_->queued[0].sourceId, 10);
  EXPECT_EQ(downloads_->queued[1].sourceId, -1);
  EXPECT_EQ(downloads_->queued[2].sourceId, 10);  // names compare without regard to case
  EXPECT_EQ(downloads_->queued[2].regionPattern, "");
  EXPECT_FALSE(downloads_->queued[0].refound);
  EXPECT_EQ(downloads_->starts, 1);
  EXPECT_EQ(downloads_->stops, 1);
  EXPECT_EQ(downloads_->storedUrls.size(), 3u);
  EXPECT_TRUE(downloads_->storedWithProgress);

  // The lines, grouped by source and section.
  ASSERT_EQ(result_->m_lines.size(), 3u);
  EXPECT_EQ(result_->m_lines[0]->midText, "mid text");
  EXPECT_EQ(result_->m_lines[0]->reviewIndex, 4);
  EXPECT_EQ(result_->m_lines[0]->artdateText, "20240304120000");
  EXPECT_EQ(result_->m_lines[1]->source, "Unknown Paper");
  EXPECT_EQ(result_->m_lines[2]->source, "il giornale");

  // The progress dialog: rows, then the list redrawn, the range, the states and positions.
  EXPECT_EQ(progress_.rows,
            (std::vector<std::string>{"Il Giornale | Primo | http://g.it/1", "Unknown Paper | Secondo | http://u.it/2",
                                      "il giornale | Senza titolo | http://g.it/3"}));
  EXPECT_EQ(progress_.redraw, std::vector<bool>{true});
  EXPECT_EQ(progress_.ranges, std::vector<int>{3});
  // One status line a pass, in the manager's order; the lines left when the manager
  // has ended are shown too, so that no row stays "in ricezione".
  EXPECT_EQ(progress_.states, (std::vector<std::string>{"in ricezione http://g.it/1", "in ricezione http://u.it/2",
                                                        "in ricezione http://g.it/3", "recuperato http://g.it/1",
                                                        "recuperato http://u.it/2", "recuperato http://g.it/3"}));
  ASSERT_FALSE(progress_.positions.empty());
  EXPECT_EQ(progress_.positions.front(), 2 * 3 + 1);  // review index x jobs + stored
}

TEST_F(SearchResults, PlaceholderPageCarriesTheMarkerAndTheReloadLink) {
  progress_.cancelAfterRows = 1;  // stop before any job runs
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", "http://a.it/x", "T"))), 0);
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  std::string placeholder = MarkArticlePage(MakeErrorPage("http://a.it/x", 174), kPattern);
  placeholder.pop_back();  // the table keeps a text without its trailing line feed
  EXPECT_EQ(records[0].text, placeholder);
  EXPECT_NE(records[0].text.find(kReloadLink), std::string::npos);
  EXPECT_EQ(records[0].category, -1);
}

TEST_F(SearchResults, FeedAndMonitoredAddressLinesComeFirst) {
  CUrlData page;
  page.url = "http://watched.it/page";
  page.title = "Watched page";
  page.source = "La Voce";
  page.category = 1;
  page.date = FromLocalTime(2024, 3, 1, 8, 0, 0);
  review_.urlEntries = {page};
  review_.feedEntries = {CRssData{"http://feed.it/rss", 0, 0, 0}};
  feedLines_ = ServerLine("Le Monde", "", "http://lemonde.fr/f", "From the feed", 0, "20240302000000", "");
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", "http://a.it/s", "From the server"))), 3);
  EXPECT_EQ(feedCalls_, std::vector<std::string>{"http://feed.it/rss #7"});
  const auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].title, "From the feed");
  EXPECT_EQ(records[1].title, "Watched page");
  EXPECT_EQ(records[1].section, "Economia");
  EXPECT_EQ(records[1].artDate, FromLocalTime(2024, 3, 1, 0, 0, 0));
  EXPECT_EQ(records[2].title, "From the server");
  EXPECT_EQ(downloads_->queued[1].sourceId, 11);
}

TEST_F(SearchResults, MonitoredAddressesWithoutAServerSection) {
  CUrlData page;
  page.url = "http://watched.it/page";
  page.title = "Watched";
  review_.urlEntries = {page};
  EXPECT_EQ(Process("the server said nothing useful\n"), 1);
  EXPECT_EQ(Records().size(), 1u);
}

struct UnendedCase {
  const char* name;
  std::string answer;
  size_t records;  // the lines read before the answer ran out
};

// An answer whose result section never ends keeps the records of the lines read, each
// with the placeholder page and no category, asks no page for them and gives -1.
TEST_F(SearchResults, AnswersWithoutAnEndKeepTheLinesReadAndFetchNothing) {
  const std::string line = ServerLine("ANSA", "News", "http://a.it/1", "T");
  const std::string second = ServerLine("ANSA", "News", "http://a.it/2", "U");
  const UnendedCase cases[] = {
      {"no start marker", "<html>nothing</html>\n", 0},
      {"empty answer", "", 0},
      {"cut in the middle of a line", "<!-- STARTING TAG -->\n" + line + second.substr(0, 30), 1},
      {"no end marker", "<!-- STARTING TAG -->\n" + line + second, 2},
      {"end marker without a line feed", "<!-- STARTING TAG -->\n" + line + second + "<!-- ENDING TAG -->", 2},
      {"end marker cut short", "<!-- STARTING TAG -->\n" + line + "<!-- ENDING TA\n" + second, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db_.reset();
    db_ = std::make_unique<CCBData>(test::TestFolder());
    db_->compactOnClose = false;
    progress_ = RecordingProgress();
    EXPECT_EQ(Process(c.answer), -1);
    const auto records = Records();
    ASSERT_EQ(records.size(), c.records);
    for (const Stored& r : records) {
      std::string placeholder = MarkArticlePage(MakeErrorPage(r.url, 174), kPattern);
      placeholder.pop_back();  // the table keeps a text without its trailing line feed
      EXPECT_EQ(r.text, placeholder) << r.url;
      EXPECT_EQ(r.category, -1) << r.url;
    }
    EXPECT_EQ(downloads_->starts, 0) << "no page is asked for";
    EXPECT_TRUE(progress_.redraw.empty());
  }
}

// The review's own lines end the section themselves: with a monitored address or a
// feed, an answer that never ends is fetched whole (feed lines first, then the
// monitored addresses, then the server's lines read).
TEST_F(SearchResults, OwnLinesEndASectionTheServerLeftOpen) {
  const std::string line = ServerLine("ANSA", "News", "http://a.it/1", "From the server");
  CUrlData page;
  page.url = "http://watched.it/page";
  page.title = "Watched";
  struct Row {
    const char* name;
    bool monitored, feed;
    std::string answer;
    std::vector<std::string> titles;
  } rows[] = {
      {"monitored address, no end marker", true, false, "<!-- STARTING TAG -->\n" + line,
       {"Watched", "From the server"}},
      {"feed, line cut short", false, true, "<!-- STARTING TAG -->\n" + line + "<u>ANSA</u> : x",
       {"From the feed", "From the server"}},
      {"both, end marker cut short", true, true, "<!-- STARTING TAG -->\n" + line + "<!-- ENDING TA",
       {"From the feed", "Watched", "From the server"}},
  };
  feedLines_ = ServerLine("Le Monde", "", "http://lemonde.fr/f", "From the feed", 0, "20240302000000", "");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    db_.reset();
    db_ = std::make_unique<CCBData>(test::TestFolder());
    db_->compactOnClose = false;
    review_.urlEntries.clear();
    review_.feedEntries.clear();
    if (r.monitored) review_.urlEntries = {page};
    if (r.feed) review_.feedEntries = {CRssData{"http://feed.it/rss", 0, 0, 0}};
    EXPECT_EQ(Process(r.answer), static_cast<int>(r.titles.size()));
    std::vector<std::string> titles;
    for (const Stored& s : Records()) titles.push_back(s.title);
    EXPECT_EQ(titles, r.titles);
    EXPECT_EQ(downloads_->storedUrls.size(), r.titles.size());
  }
}

TEST_F(SearchResults, CancelWhileParsingKeepsTheRecordsAndStartsNoJob) {
  progress_.cancelAfterRows = 2;
  std::string lines;
  for (int i = 1; i <= 5; ++i) lines += ServerLine("ANSA", "News", "http://a.it/" + std::to_string(i), "T");
  EXPECT_EQ(Process(Answer(lines)), 0);
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[1].text.find(kReloadLink), std::string::npos);
  EXPECT_EQ(downloads_->starts, 0);
  EXPECT_TRUE(progress_.redraw.empty());
}

TEST_F(SearchResults, SeenAddressesAreDroppedAcrossReviews) {
  g_Options.autoDeleteDouble = 1;
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", "http://a.it/x?id=1&session=1&p=2", "A") +
                           ServerLine("ANSA", "News", "http://a.it/y", "B"))),
            2);
  review_.id = 8;
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", "HTTP://A.IT/X?ID=1&session=9&P=2", "A again") +
                           ServerLine("ANSA", "News", "http://a.it/y&session=5", "B with session") +
                           ServerLine("ANSA", "News", "http://a.it/y", "B again"))),
            1);
  EXPECT_EQ(Records().size(), 3u);
  EXPECT_EQ(result_->m_lines[0]->title, "B with session");

  g_Options.autoDeleteDouble = 0;  // off: the same address twice gives two records
  g_SeenUrls.clear();
  review_.id = 9;
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", "http://a.it/z", "Z") +
                           ServerLine("ANSA", "News", "http://a.it/z", "Z"))),
            2);
}

// An article of today found again keeps its stored page and category until a new
// page is stored; a title that says nothing never reuses a record.
TEST_F(SearchResults, RefoundArticleKeepsItsPageUntilANewOneIsStored) {
  const time_t today = static_cast<time_t>(now_);
  const long kept = AddRecord(7, today, "ANSA", "http://a.it/fails", "Old title", "<html>good text</html>", 4);
  const long renewed = AddRecord(7, today, "ANSA", "http://a.it/ok", "Old", "<html>old text</html>", 3);
  AddRecord(7, today, "ANSA", "http://a.it/more", "More", "<html>x</html>", 2);
  AddRecord(7, today - 86400, "ANSA", "http://a.it/yesterday", "Y", "<html>y</html>", 2);
  AddRecord(8, today, "ANSA", "http://a.it/other", "O", "<html>o</html>", 2);
  const std::string answer = Answer(
      ServerLine("ANSA", "News", "http://a.it/fails", "New title", 9) +
      ServerLine("ANSA", "News", "http://a.it/ok", "T") +
      ServerLine("ANSA", "News", "http://a.it/more", "READ MORE...") +
      ServerLine("ANSA", "News", "http://a.it/more", "-") + ServerLine("ANSA", "News", "http://a.it/more", "") +
      ServerLine("ANSA", "News", "http://a.it/yesterday", "T") + ServerLine("ANSA", "News", "http://a.it/other", "T"));
  EXPECT_EQ(Process(answer), 7);

  const auto records = Records();
  ASSERT_EQ(records.size(), 5u + 5u);  // two reused, five new
  const Stored& failed = records[kept - 1];
  EXPECT_EQ(failed.text, "<html>good text</html>");  // its new fetch failed
  EXPECT_EQ(failed.category, 4);
  EXPECT_EQ(failed.title, "New title");
  EXPECT_EQ(failed.relevance, 9);
  EXPECT_EQ(records[renewed - 1].text, "<html><body>page of http://a.it/ok</body></html>");
  EXPECT_EQ(records[renewed - 1].category, 3);
  ASSERT_EQ(downloads_->queued.size(), 7u);
  EXPECT_TRUE(downloads_->queued[0].refound);
  EXPECT_EQ(downloads_->queued[0].recordNumber, kept);
  EXPECT_TRUE(downloads_->queued[1].refound);
  for (size_t i = 2; i < 7; ++i) {
    EXPECT_FALSE(downloads_->queued[i].refound) << i;
    EXPECT_GT(downloads_->queued[i].recordNumber, 5) << i;
  }
}

// A line that names no source stored its article under the source its page gave it:
// a later run of the day finds that record by the address alone. Titles that say
// nothing, another day's record, another review's and a line naming another source
// still start records of their own.
TEST_F(SearchResults, ALineWithoutASourceReusesTheDaysRecordOfItsAddressWhateverSourceThePageGaveIt) {
  const time_t today = static_cast<time_t>(now_);
  const long named = AddRecord(7, today, "Gazzetta di Prova", "http://a.it/1", "Primo", "<html>1</html>", 4);
  const long unnamed = AddRecord(7, today, "", "http://a.it/2", "Secondo", "<html>2</html>", 2);
  AddRecord(7, today, "Corriere", "http://a.it/3", "Terzo", "<html>3</html>", 2);
  AddRecord(7, today - 86400, "Gazzetta di Prova", "http://a.it/4", "Ieri", "<html>4</html>", 2);
  AddRecord(8, today, "Gazzetta di Prova", "http://a.it/5", "Altra", "<html>5</html>", 2);
  struct Line {
    const char* source;
    const char* url;
    const char* title;
    long reuses;  // the record it is stored in again, 0 for a new one
  } lines[] = {
      {"", "http://a.it/1", "Primo di nuovo", named},
      {"", "http://a.it/2", "Secondo di nuovo", unnamed},
      {"", "http://a.it/3", "Read more...", 0},
      {"", "http://a.it/3", "-", 0},
      {"", "http://a.it/3", "", 0},
      {"", "http://a.it/4", "Di ieri", 0},
      {"", "http://a.it/5", "Di un'altra rassegna", 0},
      {"ANSA", "http://a.it/1", "Da un'altra fonte", 0},
  };
  std::string answer;
  for (const Line& l : lines) answer += ServerLine(l.source, "News", l.url, l.title);
  ASSERT_EQ(Process(Answer(answer)), 8);
  ASSERT_EQ(downloads_->queued.size(), 8u);
  long next = 5;
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(std::string(lines[i].source) + " " + lines[i].url + " \"" + lines[i].title + "\"");
    const ArticleJobRequest& job = downloads_->queued[i];
    EXPECT_EQ(job.refound, lines[i].reuses != 0);
    EXPECT_EQ(job.recordNumber, lines[i].reuses != 0 ? lines[i].reuses : ++next);
  }
  EXPECT_EQ(Records().size(), 5u + 6u);
}

// One address that the answer lists under several sources, with and without one, run
// again and again on one day: the lines that name a source find their own record, a
// line without one finds the record its page named (here "Beta") and never one that a
// named line of the answer reaches, and no record is taken twice. So every article of
// the first run stays in its record with its own source and title, at every run, also
// when a run's fetches fail (the record keeps its page and the source its page gave)
// and when the day's records that the answer does not bring again are deleted.
TEST_F(SearchResults, LinesOfOneAddressWithAndWithoutASourceKeepTheirOwnRecordsAtEveryRunOfTheDay) {
  struct Line {
    const char* source;
    const char* title;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
  } cases[] = {
      {"a source before the page's in name order", {{"Alfa", "Titolo uno"}, {"", "Titolo due"}}},
      {"a source after the page's", {{"Zeta", "Titolo uno"}, {"", "Titolo due"}}},
      {"sources either side", {{"Alfa", "Titolo uno"}, {"", "Titolo due"}, {"Zeta", "Titolo tre"}}},
      {"the line without a source first", {{"", "Titolo due"}, {"Alfa", "Titolo uno"}}},
      {"the page's own source named too", {{"Beta", "Titolo uno"}, {"", "Titolo due"}}},
      {"two lines without a source", {{"", "Titolo uno"}, {"Alfa", "Titolo tre"}, {"", "Titolo due"}}},
      {"two lines of one source", {{"Alfa", "Titolo uno"}, {"Alfa", "Titolo tre"}, {"", "Titolo due"}}},
  };
  const std::string url = "http://a.it/x";
  pageSource_ = "Beta";
  for (const bool replace : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (replace ? ", the day's records given way to the answer's" : ""));
      db_.reset();
      for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::remove((dir_ + "ARTICLES" + ext).c_str());
      db_ = std::make_unique<CCBData>(dir_);
      db_->compactOnClose = false;
      replaceToday_ = replace;
      std::string answer;
      for (const Line& l : c.lines) answer += ServerLine(l.source, "News", url, l.title);
      // record number -> source and title, as the first run stored them
      std::map<long, std::string> first;
      for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fetchesFail_ = run == 2;
        now_ = FromLocalTime(2024, 3, 5, 8 + 2 * run, 0, 0);
        review_.date = now_;
        ASSERT_EQ(Process(Answer(answer)), static_cast<int>(c.lines.size()));
        std::map<long, std::string> records;
        CCBArticle& a = db_->articles;
        ASSERT_TRUE(a.Open(1));
        for (long r = 1; a.Go(r); ++r)
          if (!a.table()->Deleted()) records[r] = a.source + " / " + a.title;
        a.Close();
        if (run == 1) {
          std::multiset<std::string> expected, stored;
          for (const Line& l : c.lines) expected.insert(std::string(*l.source ? l.source : "Beta") + " / " + l.title);
          for (const auto& [r, text] : records) stored.insert(text);
          ASSERT_EQ(stored, expected);
          first = records;
          continue;
        }
        EXPECT_EQ(records, first);
        std::set<long> taken;
        for (const ArticleJobRequest& job : downloads_->queued) {
          EXPECT_TRUE(job.refound) << job.recordNumber;
          EXPECT_TRUE(taken.insert(job.recordNumber).second) << "record " << job.recordNumber << " taken twice";
        }
      }
    }
  }
}

// A table that a repair left partly its copy (its swap pending: the marker names it)
// takes nothing: the review's answer is not stored, no page is asked for, and the run
// is told the archive refused it; the table is left byte for byte as it was.
TEST_F(SearchResults, ATableWhoseRepairSwapIsPendingTakesNothing) {
  const time_t today = static_cast<time_t>(now_);
  AddRecord(7, today, "ANSA", "http://a.it/1", "Primo", "<html>1</html>", 2);
  ASSERT_TRUE(WriteFileAtomic(dir_ + "CBTEMP_ARTICLES.SWP", "ARTICLES"));
  std::map<std::string, std::optional<std::string>> before;
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) before[ext] = ReadWholeFile(dir_ + "ARTICLES" + ext);
  auto downloads = std::make_unique<RecordingDownloads>();
  RecordingDownloads& jobs = *downloads;
  CQueryResult result(std::move(downloads));
  ResultRun run(db_->articles);
  run.catalogue = catalogue_;
  EXPECT_EQ(ProcessSearchResults(review_, 4,
                                 Answer(ServerLine("ANSA", "News", "http://a.it/1", "Primo") +
                                        ServerLine("ANSA", "News", "http://a.it/2", "Secondo")),
                                 result, run),
            -1);
  EXPECT_TRUE(run.refused);
  EXPECT_TRUE(jobs.queued.empty());
  for (const auto& [ext, bytes] : before) EXPECT_EQ(ReadWholeFile(dir_ + "ARTICLES" + ext), bytes) << ext;
  ::unlink((dir_ + "CBTEMP_ARTICLES.SWP").c_str());
}

// An address longer than the URL field is handled in the form the field keeps: the
// record, the job and the next run's search for the day's record all see that form.
TEST_F(SearchResults, LongAddressIsUsedInItsStoredForm) {
  const std::string url = "http://a.it/" + std::string(300, 'p');
  const std::string stored = url.substr(0, kArticleUrlWidth);
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", url, "Long"))), 1);
  auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].url, stored);
  EXPECT_EQ(downloads_->queued[0].url, stored);
  EXPECT_EQ(result_->m_lines[0]->url, stored);

  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", url, "Long again"))), 1);
  records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].title, "Long again");
  EXPECT_TRUE(downloads_->queued[0].refound);
}

TEST_F(SearchResults, ReplicaHostIsRewritten) {
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, "ReplicaHost", "replica.example"));
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, "NewsSiteHost", "news.example"));
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", "http://replica.example/a?u=http://replica.example/b", "T"))), 1);
  EXPECT_EQ(downloads_->queued[0].url, "http://news.example/a?u=http://news.example/b");
}

TEST_F(SearchResults, TableThatCannotBeMadeGivesMinusOne) {
  db_ = std::make_unique<CCBData>(dir_ + "no/such/folder/");
  db_->compactOnClose = false;
  EXPECT_EQ(Process(Answer(ServerLine("ANSA", "News", "http://a.it/1", "T"))), -1);
  EXPECT_TRUE(downloads_->queued.empty());
}

TEST_F(SearchResults, TodaysArticlesOfTheReviewAreDeleted) {
  const time_t today = static_cast<time_t>(now_);
  AddRecord(7, today, "A", "http://a/1", "t", "x", 0);
  AddRecord(7, today - 86400, "A", "http://a/2", "t", "x", 0);
  AddRecord(8, today, "A", "http://a/3", "t", "x", 0);
  AddRecord(7, today, "A", "http://a/4", "t", "x", 0);
  AddRecord(17, today, "A", "http://a/5", "t", "x", 0);
  const int32_t before = g_Settings.deletedArticles;
  EXPECT_EQ(DeleteTodaysReviewArticles(db_->articles, 7), 2);
  EXPECT_EQ(g_Settings.deletedArticles, before + 2);
  std::vector<std::string> left;
  for (const auto& r : Records()) left.push_back(r.url);
  EXPECT_EQ(left, (std::vector<std::string>{"http://a/2", "http://a/3", "http://a/5"}));
}

}  // namespace
}  // namespace cv
