#include "net/cookie_jar.h"

#include <gtest/gtest.h>

#include "net/url.h"

namespace cv {
namespace {

TEST(CookieString, NamesInByteOrder) {
  CookieMap map;
  map["zeta"] = "1";
  map["Alpha"] = "2";
  map["beta"] = "3";
  map["Zulu"] = "4";
  EXPECT_EQ(CookieJarToString(map), "Alpha=2; Zulu=4; beta=3; zeta=1");
  EXPECT_EQ(CookieJarToString({}), "");
}

TEST(CookieString, ParseTable) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // CookieJarToString of the result
  };
  const Case cases[] = {
      {"path between two pairs", "a=1; path=/; b=2", "a=1; b=2"},
      {"secure flag then path is no cookie", "a=1; secure; path=/x", "a=1"},
      {"attributes in any case skipped", "s=v; Expires=Wed, 09 Jun 2021 10:18:14 GMT; DOMAIN=h.com; Max-Age=5",
       "s=v"},
      {"later value replaces", "a=1; a=2", "a=2"},
      {"trailing separators", "a=1; \r\n", "a=1"},
      {"value with =", "t=x=y", "t=x=y"},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) {
    CookieMap map;
    CookieJarParse(map, c.text);
    EXPECT_EQ(CookieJarToString(map), c.expected) << c.name;
  }
}

class CookieJarTest : public ::testing::Test {
 protected:
  CookieJar jar;
  void Set(const char* url, const char* header) { jar.SetFromHeader(CUrl(url), header); }
  std::string For(const char* url) const { return jar.HeaderFor(CUrl(url)); }
};

TEST_F(CookieJarTest, HostOnlyCookieStaysWithItsHost) {
  Set("http://www.a.com/x", "sid=1");
  EXPECT_EQ(For("http://www.a.com/y"), "sid=1");
  EXPECT_EQ(For("http://other.com/y"), "");
  EXPECT_EQ(For("http://sub.www.a.com/y"), "");
}

TEST_F(CookieJarTest, DomainCookieReachesSubdomains) {
  Set("http://www.a.com/", "d=1; Domain=.a.com");
  EXPECT_EQ(For("http://news.a.com/"), "d=1");
  EXPECT_EQ(For("http://a.com/"), "d=1");
  EXPECT_EQ(For("http://evil-a.com/"), "");
}

TEST_F(CookieJarTest, ForeignOrTopLevelDomainIsRefused) {
  Set("http://www.a.com/", "x=1; Domain=b.com");
  Set("http://www.a.com/", "y=1; Domain=com");
  EXPECT_TRUE(jar.Empty());
}

TEST_F(CookieJarTest, PathMatching) {
  Set("http://h.com/docs/page.html", "p=1");  // default path /docs
  Set("http://h.com/", "q=2; Path=/docs/sub");
  EXPECT_EQ(For("http://h.com/docs/x"), "p=1");
  EXPECT_EQ(For("http://h.com/docs/sub/y"), "p=1; q=2");
  EXPECT_EQ(For("http://h.com/docsother"), "");
  EXPECT_EQ(For("http://h.com/"), "");
}

TEST_F(CookieJarTest, SecureCookiesOnlyOverHttps) {
  Set("https://h.com/", "s=1; Secure");
  Set("http://h.com/", "t=1; Secure");  // refused: a Secure cookie from plain http
  EXPECT_EQ(For("https://h.com/"), "s=1");
  EXPECT_EQ(For("http://h.com/"), "");
  EXPECT_EQ(jar.Size(), 1u);
}

TEST_F(CookieJarTest, ExpiryDeletes) {
  Set("http://h.com/", "a=1");
  Set("http://h.com/", "b=1");
  Set("http://h.com/", "a=gone; Max-Age=0");
  Set("http://h.com/", "b=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_TRUE(jar.Empty());
}

TEST_F(CookieJarTest, SameNameAndPlaceReplaces) {
  Set("http://h.com/", "a=1");
  Set("http://h.com/", "a=2");
  EXPECT_EQ(For("http://h.com/"), "a=2");
  EXPECT_EQ(*jar.Find("a"), "2");
}

TEST_F(CookieJarTest, ControlBytesAreRefused) {
  Set("http://h.com/", "a=1\r\nX-Injected: 1");
  EXPECT_TRUE(jar.Empty());
}

TEST_F(CookieJarTest, ASiteCannotGrowTheJarWithoutBound) {
  for (int i = 0; i < 60; ++i) Set("http://h.com/", ("c" + std::to_string(i) + "=v").c_str());
  EXPECT_EQ(jar.Size(), CookieJar::kMaxCookiesPerDomain);
  EXPECT_FALSE(jar.Find("c0"));   // the oldest went first
  EXPECT_TRUE(jar.Find("c59"));
  Set("http://h.com/", ("big=" + std::string(5000, 'x')).c_str());
  EXPECT_FALSE(jar.Find("big"));
}

TEST_F(CookieJarTest, ScriptPairsBelongToThePageHost) {
  jar.AddPairs(CUrl("http://login.h.com/"), "tok=abc; path=/");
  EXPECT_EQ(For("http://login.h.com/a"), "tok=abc");
  EXPECT_EQ(For("http://other.com/"), "");
}

TEST(CookieDate, Formats) {
  EXPECT_EQ(ParseCookieDate("Wed, 09 Jun 2021 10:18:14 GMT"), 1623233894);
  EXPECT_EQ(ParseCookieDate("Wednesday, 09-Jun-21 10:18:14 GMT"), 1623233894);
  EXPECT_EQ(ParseCookieDate("Wed Jun  9 10:18:14 2021"), 1623233894);
  EXPECT_FALSE(ParseCookieDate("tomorrow"));
}

}  // namespace
}  // namespace cv
