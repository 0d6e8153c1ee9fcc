// A review's result page through the real download manager and article jobs, against
// an article redirect service the test starts on 127.0.0.1, into a real ARTICLES
// table: the pieces of a download run working together.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/url.h"
#include "net_test_support.h"
#include "retrieval/download_manager.h"
#include "retrieval/page_markers.h"
#include "retrieval/query_result.h"
#include "retrieval/search_results.h"
#include "reviews/query.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "test_support.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;

// Keeps the states reported for each url in order of arrival, so the test can look at the last
// one; rows, range and position are ignored.
class Progress final : public RunProgress {
 public:
  void AddRow(const std::string&, const std::string&, const std::string&) override {}
  void SetRowState(const std::string& url, const std::string& state) override { states[url].push_back(state); }
  void SetProgressRange(int) override {}
  void SetProgressPos(int) override {}
  int ReviewIndex() override { return 0; }
  int JobCount() override { return 3; }
  void SetListRedraw(bool) override {}
  std::map<std::string, std::vector<std::string>> states;
};

// Builds one result line as the server sends it, with the region pattern packed into a marker
// after the link. The same pattern is expected back from the stored page at the end of the test.
std::string ServerLine(const std::string& url, const std::string& title) {
  return "<u>Fonte</u> : x : <i>Sezione</i><a href=\"" + url + "\">" + title + "</a> <b>1</b> " +
         FormatBeregMarker("<p>(.*)=articolo=</p>") + "\n";
}

TEST(DownloadRun, ResultPageBecomesStoredArticles) {
  const std::string dir = test::TestFolder();
  testing::NetStateGuard guard;
  testing::FixtureServer server(&testing::SharedPki().Server());
  // The port comes from the fixture server, so the server has to exist before the host is set.
  g_Options.serverHost = "127.0.0.1:" + std::to_string(server.Port());
  g_Options.autoDeleteDouble = 0;
  DeleteRegistryValue(kProductKey, "ArticleRedirectHost");
  g_bCancelRun = 0;
  const std::string good = "http://site.example/good", missing = "http://site.example/missing",
                    again = "http://site.example/again";
  // Takes everything after "url=" as the article's address, so that parameter must come last in
  // the query. Only `good` gets a story; `missing` and `again` both get a 404.
  server.Handle("/cv_article.php", [&](const FixtureRequest& r) {
    std::string url = r.query.substr(r.query.find("url=") + 4);
    UrlDecode(url);
    if (url == good) return FixtureResponse::Text("<html><head></head><body><p>story</p></body></html>");
    FixtureResponse gone = FixtureResponse::Text("gone");
    gone.status = 404;
    return gone;
  });

  // One fixed time serves the clock, the review and the article added below, so all three fall on
  // the same day whenever the test runs.
  const int64_t now = FromLocalTime(2024, 3, 5, 10, 30, 0);
  SetClock([now] { return now; });
  CCBArticle::s_indexCheckPending = true;
  CCBData db(dir);
  db.compactOnClose = false;
  CQuery review;
  review.id = 7;
  review.date = now;
  // An article of today that this run finds again: its fetch fails, its text stays.
  CCBArticle& a = db.articles;
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(a.Open(0));
  ASSERT_TRUE(a.AddNew());
  // Review, source, title and url match the third result line. Category 5 differs from the 0 and
  // -1 expected of the other two, so a changed row would show.
  a.reviewId = 7;
  a.date = now;
  a.source = "Fonte";
  a.title = "Ancora";
  a.url = again;
  a.text = "<html><body>kept</body></html>";
  a.category = 5;
  ASSERT_TRUE(a.Update());
  a.Close();

  // An empty catalogue: no source named "Fonte" is found in it, so no login type applies.
  auto catalogue = std::make_shared<CPaperData>();
  CDownloadManager::Options options;
  options.catalogue = catalogue;
  options.pauseMs = 10;
  // No jobProc is set in the options, so the manager runs its own fetch.
  CQueryResult result(std::make_unique<CDownloadManager>(options));
  // `a` refers to this same table object, so what the run stores is read back through it below.
  ResultRun run(db.articles);
  Progress progress;
  run.progress = &progress;
  run.catalogue = catalogue;
  run.feedCheck = [](const std::string&, int) { return std::string(); };
  const std::string answer = "<!-- STARTING TAG -->\n" + ServerLine(good, "Buona") + ServerLine(missing, "Persa") +
                             ServerLine(again, "Ancora") + "<!-- ENDING TAG -->\n";
  // All three lines count, though two of the fetches end in a 404.
  EXPECT_EQ(ProcessSearchResults(review, 0, answer, result, run), 3);
  SetClock(nullptr);

  std::map<std::string, std::pair<std::string, int>> stored;
  ASSERT_TRUE(a.Open(1));
  // Records are numbered from 1 and Go returns false past the last. Rows are keyed by url, so the
  // size counts distinct urls.
  for (long r = 1; a.Go(r); ++r) stored[a.url] = {a.text, a.category};
  a.Close();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_NE(stored[good].first.find("<p>story</p>"), std::string::npos);
  EXPECT_NE(stored[good].first.find("<BASE HREF=\"" + good + "\">"), std::string::npos);
  std::string page = stored[good].first;
  EXPECT_EQ(ReadStoredBeregMarker(page, false), "<p>(.*)=articolo=</p>");
  // A fetched article has category 0, a stored error page -1, and the article kept from before
  // still has its 5.
  EXPECT_EQ(stored[good].second, 0);
  EXPECT_NE(stored[missing].first.find("Errore recuperando:"), std::string::npos);
  EXPECT_EQ(stored[missing].second, -1);
  EXPECT_EQ(stored[again].first, "<html><body>kept</body></html>");
  EXPECT_EQ(stored[again].second, 5);
  EXPECT_EQ(progress.states[good].back(), "recuperato");
  EXPECT_EQ(progress.states[missing].back(), "Errore recuperando");
  EXPECT_EQ(g_HTTPCancel, 0);
}

}  // namespace
}  // namespace cv
