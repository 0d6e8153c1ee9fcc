// Whole download runs against fixture central server answers that are not what a
// healthy server sends: search answers cut short, addresses that differ only in letter
// case and session, page packages with a bad record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "retrieval/automation.h"
#include "retrieval/error_page.h"
#include "retrieval/server_files.h"
#include "run_fixture.h"
#include "test_support.h"

namespace cv {
namespace {

class RunAnswers : public test::RunTest {
 protected:
  void TearDown() override {
    SetLogSink(nullptr);
    DeleteRunMarkerFile();
    RunTest::TearDown();
  }
  // A run of the one review `id` (every review when -1).
  int RunReview(int32_t id) {
    g_nRunQueryId = id;
    RunEnvironment env = Environment();
    const int code = DownloadThreadProc(env);
    g_nRunQueryId = -1;
    return code;
  }
  std::vector<Stored> StoredOfReview(int32_t id) {
    std::vector<Stored> out;
    for (const Stored& s : StoredArticles())
      if (s.reviewId == id) out.push_back(s);
    return out;
  }
};

// An answer whose section never ends: the lines read are stored with the placeholder
// page (its reload link fetches them later) and no category, no page is asked for them,
// and the review says it had no result. With a monitored address the review's own
// line ends the section, so the answer is fetched as usual.
TEST_F(RunAnswers, AnswersCutShortStoreTheLinesReadAndFetchNoPage) {
  struct Row {
    const char* name;
    std::string end;  // what follows the result lines
    bool monitored;
    int status;       // the review's status after the run
    size_t records;
    bool fetched;     // the records hold their pages
  } rows[] = {
      {"whole answer", "<!-- ENDING TAG -->\n</body></html>\n", false, 0, 2, true},
      {"no ending line", "", false, -12, 2, false},
      {"ending marker without a line feed", "<!-- ENDING TAG -->", false, -12, 2, false},
      {"cut inside a line", "<u>Gazzetta di Prova</u> : 1 : <i>Pol", false, -12, 2, false},
      {"ending marker cut short", "<!-- ENDING TA\n</body></html>\n", false, -12, 2, false},
      {"no ending line, monitored address", "", true, 0, 3, true},
  };
  int number = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string keywords = "k" + std::to_string(number);
    CQuery q;
    q.name = r.name;
    q.keywords = keywords;
    q.sources = {testing::kFixtureSourceA};
    if (r.monitored) {
      CUrlData page;
      page.url = server_->ArticleUrl(testing::kFixtureSourceB, number + 50);
      page.title = "Watched";
      page.source = "Corriere di Prova";
      q.urlEntries = {page};
    }
    const int32_t id = AddImportedQuery(q);
    server_->SetArticles(keywords, server_->MakeArticles(testing::kFixtureSourceA, number, 2, "Art"));
    number += 2;
    server_->SetSearchAnswerEnd(r.end);
    const int pagesBefore = server_->PagesServed();

    EXPECT_EQ(RunReview(id), 0);
    EXPECT_EQ(Review(id).status, r.status);
    const auto stored = StoredOfReview(id);
    ASSERT_EQ(stored.size(), r.records);
    for (const Stored& s : stored) {
      SCOPED_TRACE(s.url);
      if (r.fetched) {
        EXPECT_NE(s.text.find("Il testo dell'articolo"), std::string::npos);
      } else {
        EXPECT_NE(s.text.find(kReloadLink), std::string::npos);
        EXPECT_NE(s.text.find(s.url), std::string::npos);
        EXPECT_EQ(s.category, -1);
      }
    }
    EXPECT_EQ(server_->PagesServed() - pagesBefore, r.fetched ? static_cast<int>(r.records) : 0);
  }
}

// Two runs the same day whose answers carry one article under two addresses: the
// removal of duplicates after the second run compares the whole address without
// regard to letter case and without a session parameter that another one follows,
// as the run's own check does.
TEST_F(RunAnswers, DuplicatesOfTheDayAreFoundByTheWholeAddress) {
  g_Options.autoDeleteDouble = 1;
  struct Row {
    const char* name;
    std::string first, second;  // what follows the page's address in each answer
    bool duplicate;
  } rows[] = {
      {"session parameter and letter case", "/A&session=1&x=2", "/a&x=2", true},
      {"letter case in the query", "/p?Id=7&X=2", "/P?id=7&x=2", true},
      {"session parameter of another value", "?x=1&session=2&y=3", "?x=1&SESSION=9&y=3", true},
      {"a session parameter at the end stays", "/b&session=1", "/b", false},
      {"another address", "/c1", "/c2", false},
  };
  int number = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string one = "one" + std::to_string(number), two = "two" + std::to_string(number);
    const int32_t firstReview = AddReview(one, one), secondReview = AddReview(two, two);
    auto article = server_->MakeArticles(testing::kFixtureSourceA, number++, 1, "Art");
    article[0].urlTail = r.first;
    server_->SetArticles(one, article);
    article[0].urlTail = r.second;
    server_->SetArticles(two, article);

    EXPECT_EQ(RunReview(firstReview), 0);
    EXPECT_EQ(RunReview(secondReview), 0);
    ASSERT_EQ(StoredOfReview(secondReview).size(), 1u) << "each run keeps its own article";
    RemoveTodaysDuplicates(db_->articles);
    EXPECT_EQ(StoredOfReview(firstReview).size(), 1u) << "the first of the day stays";
    EXPECT_EQ(StoredOfReview(secondReview).size(), r.duplicate ? 0u : 1u);
  }
}

// A page package with a bad record: the records before it are unpacked, unpacking
// stops there, and the log says which record was refused and why. Every check on the
// names and sizes holds: nothing is written outside the package folder.
TEST_F(RunAnswers, PackageWithABadRecordKeepsTheFilesBeforeIt) {
  using test::Le32;
  constexpr auto& Record = test::PackageRecord;
  struct Row {
    const char* name;
    std::vector<std::string> records;  // "good" stands for a good record of its own
    std::vector<std::string> written;  // the good records' files that are there after the run
    const char* why;                   // in the log line; empty: no line
  } rows[] = {
      {"all good", {"good", "good"}, {"1", "2"}, ""},
      {"a name with a separator third", {"good", "good", Record("", "a/b", "x"), "good"}, {"1", "2"}, "record 3"},
      {"a folder that leads out first", {Record("..", "out.htm", "x"), "good"}, {}, "record 1"},
      {"cut short in the second", {"good", Record("", "cut.htm", "xyz").substr(0, 6)}, {"1"}, "record 2"},
      {"length byte 200", {"good", std::string(1, '\xC8') + std::string(200, 'a')}, {"1"}, "record 2"},
      {"content past the end", {"good", std::string("\x00\x01x", 3) + Le32(1000) + "short"}, {"1"}, "record 2"},
  };
  std::vector<std::string> log;
  SetLogSink([&log](const std::string& line) { log.push_back(line); });
  const std::string folder = PackageFolder();
  int row = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string sub = "row" + std::to_string(++row);
    std::string raw;
    int good = 0;
    for (const std::string& record : r.records)
      raw += record == "good" ? Record(sub, std::to_string(++good) + ".htm", "<p>" + record + "</p>") : record;
    server_->SetPackageRecords(raw);
    log.clear();
    EXPECT_EQ(RunReview(-1), 0);
    std::vector<std::string> written;
    for (int n = 1; n <= good; ++n)
      if (FileExists(folder + sub + "/" + std::to_string(n) + ".htm")) written.push_back(std::to_string(n));
    EXPECT_EQ(written, r.written);
    EXPECT_FALSE(FileExists(folder + "../out.htm"));
    EXPECT_FALSE(FileExists(folder + "html")) << "the package itself is gone";
    std::string said;
    for (const std::string& line : log)
      if (line.find("page package") != std::string::npos) said += line + "\n";
    if (*r.why) {
      EXPECT_NE(said.find(r.why), std::string::npos) << said;
      EXPECT_NE(said.find(std::to_string(r.written.size()) + " file"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

}  // namespace
}  // namespace cv
