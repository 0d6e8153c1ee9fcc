// The feed monitor's real fetch through the HTTP facade, against a server the test
// starts on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>

#include "http_fixture.h"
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

}  // namespace
}  // namespace cv
