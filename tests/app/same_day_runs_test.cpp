// The unattended run done three times on one day (a second and third time of the
// schedule), by the program as a process of its own on a clock set to that day: the
// result lines that name their source and those that do not (the source is then named
// from the article's page when it is stored) find the day's record of their address
// again at every later run, so the later runs store no article twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "central_fixture.h"
#include "net_test_support.h"
#include "platform/files.h"
#include "platform/local_channel.h"
#include "program_run.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/registry.h"

namespace cv {
namespace {

// This test's own executable, which runs as the program on a chosen clock.
std::string ThisProgram() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

struct Record {
  long number;
  int reviewId;
  std::string source;
  std::string title;
};

// The live records of ARTICLES by address.
std::multimap<std::string, Record> RecordsByAddress(const std::string& folder) {
  std::multimap<std::string, Record> records;
  CCBData db(folder + "/");
  db.compactOnClose = false;
  CCBArticle& a = db.articles;
  a.skipText = true;
  if (!a.Open(1)) return records;
  for (bool row = a.Seek(0, "", "ID"); row; row = a.Next())
    records.insert({a.url, {a.RecNo(), a.reviewId, a.source, a.title}});
  a.Close();
  return records;
}

TEST(SameDayRuns, LinesWithAndWithoutASourceFindTheirRecordOfTheDayAtEveryLaterRun) {
  testing::CentralFixture server(&testing::SharedPki().Server());
  // "Borsa": three lines that name their source, three that leave it empty; "Meteo":
  // two lines without a source.
  std::vector<testing::FixtureArticle> borsa = server.MakeArticles(testing::kFixtureSourceA, 1, 3, "Borsa");
  for (testing::FixtureArticle a : server.MakeArticles(testing::kFixtureSourceA, 11, 3, "Senza fonte")) {
    a.source.clear();
    borsa.push_back(a);
  }
  std::vector<testing::FixtureArticle> meteo = server.MakeArticles(testing::kFixtureSourceB, 21, 2, "Meteo");
  for (testing::FixtureArticle& a : meteo) a.source.clear();
  server.SetArticles("borsa", borsa);
  server.SetArticles("meteo", meteo);

  const test::ProgramFolders folders("same-day-runs");
  ASSERT_TRUE(folders.UseCentral(server.Host(), testing::SharedPki().CaFile()));
  ASSERT_TRUE(test::MakeProgramReviews(folders.data, {{"Borsa", "borsa"}, {"Meteo", "meteo"}},
                                       {testing::kFixtureSourceA, testing::kFixtureSourceB}));

  const std::string program = ThisProgram();
  ASSERT_FALSE(program.empty());
  // An agent that is there and answers, so that the program (which has none beside it
  // here) starts none.
  const auto agent = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint),
                                          [](const ChannelMessage&, ChannelServer::Reply reply) { reply(0); });
  ASSERT_NE(agent, nullptr);
  std::multimap<std::string, Record> first;
  for (const int hour : {9, 13, 18}) {
    SCOPED_TRACE("the run at " + std::to_string(hour) + ":00");
    const int64_t at = FromLocalTime(2024, 3, 5, hour, 0, 0);
    const test::ProgramOutcome o =
        test::RunProgramBinary(program, {"--program-on", std::to_string(at), "-DOGO", "DATA=" + folders.data}, folders);
    ASSERT_EQ(o.code, 0) << o.log;
    const std::multimap<std::string, Record> records = RecordsByAddress(folders.data);
    std::string seen;
    for (const auto& [url, r] : records)
      seen += "\n  #" + std::to_string(r.number) + " review " + std::to_string(r.reviewId) + " \"" + r.source + "\" " + url;
    EXPECT_EQ(records.size(), borsa.size() + meteo.size()) << "records:" << seen << "\n" << o.log;
    for (const auto& [url, r] : records) EXPECT_EQ(records.count(url), 1u) << "stored more than once: " << url << seen;
    if (hour == 9) {
      // The lines without a source had it named from their pages.
      for (const auto& [url, r] : records) EXPECT_FALSE(r.source.empty()) << url;
      first = records;
      continue;
    }
    // Each article is still in the record the first run made.
    for (const auto& [url, r] : records) {
      const auto before = first.find(url);
      ASSERT_NE(before, first.end()) << url;
      EXPECT_EQ(r.number, before->second.number) << url;
    }
  }
  // Every run searched both reviews.
  EXPECT_EQ(server.SearchForms().size(), 6u);
}

// The program's lines of a log (the agent it starts writes to the same standard error).
std::vector<std::string> ProgramLogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Clipvane: ", 0) == 0) lines.push_back(line);
  return lines;
}

class SameDayRunsOfAReview : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = ThisProgram();
    ASSERT_FALSE(program_.empty());
    // An agent that is there and answers, so that the program starts none.
    agent_ = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint),
                                  [](const ChannelMessage&, ChannelServer::Reply reply) { reply(0); });
    ASSERT_NE(agent_, nullptr);
  }
  // The unattended run at `hour` on 5 March 2024.
  test::ProgramOutcome RunAt(int hour, const test::ProgramFolders& folders) {
    const int64_t at = FromLocalTime(2024, 3, 5, hour, 0, 0);
    return test::RunProgramBinary(program_, {"--program-on", std::to_string(at), "-DOGO", "DATA=" + folders.data},
                                  folders);
  }

  testing::CentralFixture server_{&testing::SharedPki().Server()};
  std::string program_;
  std::unique_ptr<ChannelServer> agent_;
};

// One article address that the server lists under a source ("Alfa", before the one the
// page names in name order, and "Zeta", after it) and without one, whose page names
// its source "Beta" (the user's name for the site's host): every run of the day keeps
// the three articles in the records the first run made, each with its own source and
// title, also when a run cannot fetch the page.
TEST_F(SameDayRunsOfAReview, AnAddressListedWithAndWithoutASourceKeepsEachOfItsArticlesAtEveryRun) {
  std::vector<testing::FixtureArticle> borsa = server_.MakeArticles(testing::kFixtureSourceA, 1, 2, "Borsa");
  for (const auto& [source, title] : std::vector<std::pair<std::string, std::string>>{
           {"Alfa", "Titolo uno"}, {"", "Titolo due"}, {"Zeta", "Titolo tre"}}) {
    testing::FixtureArticle a = server_.MakeArticles(testing::kFixtureSourceA, 31, 1, "x")[0];
    a.source = source;
    a.title = title;
    borsa.push_back(a);
  }
  server_.SetArticles("borsa", borsa);
  const std::string address = server_.ArticleUrl(testing::kFixtureSourceA, 31);

  const test::ProgramFolders folders("same-day-one-address");
  ASSERT_TRUE(folders.UseCentral(server_.Host(), testing::SharedPki().CaFile()));
  ASSERT_TRUE(test::MakeProgramReviews(folders.data, {{"Borsa", "borsa"}}, {testing::kFixtureSourceA}));
  ASSERT_TRUE(WriteFileAtomic(folders.data + "/cpapers.txt", "127.0.0.1\tBeta\r\n"));

  // record number -> source and title of the address's records
  auto recordsOfAddress = [&] {
    std::map<long, std::string> out;
    for (const auto& [url, r] : RecordsByAddress(folders.data))
      if (url == address) out[r.number] = r.source + " / " + r.title;
    return out;
  };
  std::map<long, std::string> first;
  for (const int hour : {9, 11, 13, 18}) {
    SCOPED_TRACE("the run at " + std::to_string(hour) + ":00");
    server_.SetFailingPages(hour == 11 ? std::set<int>{31} : std::set<int>{});
    const test::ProgramOutcome o = RunAt(hour, folders);
    ASSERT_EQ(o.code, 0) << o.log;
    const std::map<long, std::string> records = recordsOfAddress();
    if (hour == 9) {
      std::multiset<std::string> seen;
      for (const auto& [number, text] : records) seen.insert(text);
      ASSERT_EQ(seen, (std::multiset<std::string>{"Alfa / Titolo uno", "Beta / Titolo due", "Zeta / Titolo tre"}))
          << o.log;
      first = records;
      continue;
    }
    EXPECT_EQ(records, first) << o.log;
  }
  EXPECT_EQ(RecordsByAddress(folders.data).size(), borsa.size());
}

// The same review run again on its day while its pages cannot be fetched, and once
// more when one of them still cannot: each run's last line counts every page it tried
// and could not fetch, the error pages it stored and the articles found again that
// kept the page an earlier run stored, and says how to fetch them again.
TEST_F(SameDayRunsOfAReview, ARunCountsEveryPageItCouldNotFetchInItsLastLine) {
  std::vector<testing::FixtureArticle> borsa = server_.MakeArticles(testing::kFixtureSourceA, 1, 4, "Borsa");
  borsa[3].title = "Read more...";  // a title that never finds an earlier record
  server_.SetArticles("borsa", borsa);
  const test::ProgramFolders folders("same-day-failing-pages");
  ASSERT_TRUE(folders.UseCentral(server_.Host(), testing::SharedPki().CaFile()));
  ASSERT_TRUE(test::MakeProgramReviews(folders.data, {{"Borsa", "borsa"}}, {testing::kFixtureSourceA}));
  const std::string reload =
      ": select them in Clipvane's article list and choose Modifica > Ricarica... to fetch them again";
  struct Run {
    int hour;
    std::set<int> failing;
    std::string last;
  } runs[] = {
      {9, {}, "Clipvane: the download run has ended"},
      {13, {1, 2, 3, 4},
       "Clipvane: the download run has ended: 4 of 4 article pages could not be fetched: 1 is stored as an error "
       "page, and 3 found again keep the page an earlier run of the day stored" + reload},
      {18, {2},
       "Clipvane: the download run has ended: 1 of 4 article pages could not be fetched: 1 found again keeps the "
       "page an earlier run of the day stored" + reload},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE("the run at " + std::to_string(run.hour) + ":00");
    server_.SetFailingPages(run.failing);
    const test::ProgramOutcome o = RunAt(run.hour, folders);
    EXPECT_EQ(o.code, 0) << o.log;
    const std::vector<std::string> lines = ProgramLogLines(o.log);
    ASSERT_FALSE(lines.empty()) << o.log;
    EXPECT_EQ(lines.back(), run.last) << o.log;
  }
}

}  // namespace
}  // namespace cv
