// The feed monitor's real fetch through the HTTP facade, against a server the test
// starts on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>

#include "http_fixture.h"
#include "net/net_settings.h"
#include "sources/feed_check.h"
#include "sources/fetch.h"
#include "test_support.h"

namespace cv {
namespace {

using testing::FixtureResponse;

TEST(FeedFetch, FeedCheckReadsAFeedFromAServer) {
  testing::FixtureServer server;
  const std::string feed = test::Fixture("rss_cdata.xml");
  server.Handle("/feed.xml",
                [&](const testing::FixtureRequest&) { return FixtureResponse::Text(feed, "application/rss+xml"); });
  server.Handle("/big.xml",
                [&](const testing::FixtureRequest&) { return FixtureResponse::Text(feed + std::string(2000, ' ')); });
  SetFetchFunction(nullptr);  // the facade

  FeedCheckContext ctx;
  ctx.dataFolder = test::TestFolder();
  const std::string lines = FeedCheck(server.Url("/feed.xml"), 0, ctx);
  EXPECT_NE(lines.find("http://www.example.it/a/1.html"), std::string::npos);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);

  EXPECT_EQ(FeedCheck(server.Url("/missing.xml"), 0, ctx), "");  // 404
  ctx.maxBytes = feed.size() + 1000;
  EXPECT_EQ(FeedCheck(server.Url("/big.xml"), 0, ctx), "");  // over the cap
  EXPECT_FALSE(FetchWithFacade(server.Url("/big.xml"), feed.size() + 1000).ok);
  EXPECT_TRUE(FetchWithFacade(server.Url("/big.xml"), feed.size() + 2000).ok);
  EXPECT_EQ(server.Requests().size(), 5u);
}

// A feed far over its cap: through either stack the fetch fails with the cap message,
// and the client hangs up long before the server has sent the whole answer.
TEST(FeedFetch, FeedOverItsCapStopsTheDownload) {
  testing::FixtureServer server;
  const std::string huge(24 << 20, 'x');
  server.Handle("/announced.xml", [&](const testing::FixtureRequest&) { return FixtureResponse::Text(huge); });
  server.Handle("/unannounced.xml", [&](const testing::FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(huge);
    r.contentLength = false;
    return r;
  });
  SetFetchFunction(nullptr);  // the facade
  constexpr size_t kCap = 100000;
  const NetSettings before = CurrentNetSettings();
  int cutShort = 0;
  for (unsigned libraryStack : {0u, 1u}) {
    NetSettings s = before;
    s.dontUseWinsock = libraryStack;
    ApplyNetSettings(s);
    for (const char* path : {"/announced.xml", "/unannounced.xml"}) {
      const FetchResult r = FetchWithFacade(server.Url(path), kCap);
      EXPECT_FALSE(r.ok) << path << " " << libraryStack;
      EXPECT_EQ(r.error, "answer larger than 100000 bytes") << path << " " << libraryStack;
      EXPECT_TRUE(r.body.empty()) << r.body.size() << " bytes kept";
      ASSERT_TRUE(server.WaitUntilServed());
      EXPECT_EQ(server.AnswersCutShort(), ++cutShort) << path << " " << libraryStack;
    }
  }
  ApplyNetSettings(before);
}

}  // namespace
}  // namespace cv
