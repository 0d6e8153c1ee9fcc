// The unattended run done three times on one day (a second and third time of the
// schedule), by the program as a process of its own on a clock set to that day: the
// result lines that name their source and those that do not (the source is then named
// from the article's page when it is stored) find the day's record of their address
// again at every later run, so the later runs store no article twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "central_fixture.h"
#include "net_test_support.h"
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
    records.insert({a.url, {a.RecNo(), a.reviewId, a.source}});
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

}  // namespace
}  // namespace cv
