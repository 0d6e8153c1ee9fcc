#include "net/url.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

struct ParseCase {
  const char* name;
  const char* text;
  const char* full;
  int scheme;
  const char* host;
  int port;
  const char* path;
};

const ParseCase kParseCases[] = {
    {"capital scheme, no path", "HTTP://www.example.com", "http://www.example.com:80/", kSchemeHttp,
     "www.example.com", 80, "/"},
    {"no scheme, port makes it http", "www.example.com:8080/a/b.html", "http://www.example.com:8080/a/b.html",
     kSchemeHttp, "www.example.com", 8080, "/a/b.html"},
    {"no scheme, no port", "www.example.com/x", "http://www.example.com:80/x", kSchemeHttp, "www.example.com", 80,
     "/x"},
    {"https default port, dot segments", "https://www.example.com/a/./b/../c.html?x=1",
     "https://www.example.com:443/a/c.html?x=1", kSchemeHttps, "www.example.com", 443, "/a/c.html?x=1"},
    {"dot-dot above the root vanishes", "http://h.com/a/b/../../../c", "http://h.com:80/c", kSchemeHttp, "h.com",
     80, "/c"},
    {"segments a . b .. keep only a", "http://h.com/a/./b/../f.html", "http://h.com:80/a/f.html", kSchemeHttp,
     "h.com", 80, "/a/f.html"},
    {"runs of slashes merge", "http://h.com//a//b/", "http://h.com:80/a/b/", kSchemeHttp, "h.com", 80, "/a/b/"},
    {"trailing dot-dot is all directory", "http://h.com/a/b/..", "http://h.com:80/a/", kSchemeHttp, "h.com", 80,
     "/a/"},
    {"URL: prefix skipped", "URL:  http://h.com/x", "http://h.com:80/x", kSchemeHttp, "h.com", 80, "/x"},
    {"blanks escaped in the full text", "http://h.com/a%20b/c d.html", "http://h.com:80/a%20b/c%20d.html",
     kSchemeHttp, "h.com", 80, "/a%20b/c d.html"},
    {"backslashes become slashes", "http://h.com\\a\\b.html", "http://h.com:80/a/b.html", kSchemeHttp, "h.com", 80,
     "/a/b.html"},
    {"ftp type cut off", "ftp://h.com/dir/file;type=A", "ftp://h.com:21/dir/file", kSchemeFtp, "h.com", 21,
     "/dir/file"},
    {"port 0 unusable", "http://h.com:0/", "", kSchemeHttp, "h.com", 0, ""},
    {"port with a letter unusable", "http://h.com:8a/", "", kSchemeHttp, "h.com", 0, ""},
    {"port above 65535 unusable", "http://h.com:99999/", "", kSchemeHttp, "h.com", 0, ""},
    {"mailto unusable", "mailto:someone@h.com", "", kSchemeUnknown, "", 0, ""},
    {"javascript unusable", "javascript:alert(1)", "", kSchemeUnknown, "", 0, ""},
    {"empty text", "", "", kSchemeUnknown, "", 0, ""},
};

class UrlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParse, Parses) {
  const ParseCase& c = GetParam();
  const CUrl url(c.text);
  EXPECT_EQ(url.FullText(), c.full);
  if (*c.full) {
    EXPECT_EQ(url.Scheme(), c.scheme);
    EXPECT_EQ(url.Host(), c.host);
    EXPECT_EQ(url.Port(), c.port);
    EXPECT_EQ(url.Path(), c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UrlParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(Url, UnusableTextClearsAnEarlierUrl) {
  CUrl url("http://h.com/a");
  ASSERT_FALSE(url.FullText().empty());
  url.Parse("http://h.com:0/");
  EXPECT_TRUE(url.FullText().empty());
}

TEST(Url, IsSameUrlIgnoresCaseAndDefaultPort) {
  const CUrl url("http://Www.Example.com/A.html");
  EXPECT_TRUE(url.IsSameUrl("HTTP://www.example.com:80/a.html"));
  EXPECT_FALSE(url.IsSameUrl("http://www.example.com/b.html"));
}

struct RedirectCase {
  const char* location;
  const char* base;
  const char* target;
};

TEST(Url, ResolveRedirectTable) {
  const RedirectCase cases[] = {
      {"../x.html", "http://h.com:80/a/b/c.html?q=1/2", "http://h.com:80/a/x.html"},
      {"/root.html", "http://h.com:80/a/b/c.html", "http://h.com:80/root.html"},
      {"https://o.com/x", "http://h.com:80/a", "https://o.com/x"},
      {"y.html", "http://h.com:80/a/", "http://h.com:80/a/y.html"},
      {"x.html", "http://h.com", "http://h.com:80/x.html"},
      {"z.html?p=1", "http://h.com:80/a/b#frag", "http://h.com:80/a/z.html?p=1"},
      {"//cdn.h.com/z", "https://h.com:443/a", "https://cdn.h.com:443/z"},
      // A scheme makes the Location absolute, whatever follows it.
      {"javascript:alert(1)", "http://h.com:80/a/b.html", "javascript:alert(1)"},
      {"data:text/html,<b>x</b>", "http://h.com:80/a/", "data:text/html,<b>x</b>"},
      {"file:///etc/passwd", "http://h.com:80/a/", "file:///etc/passwd"},
      {"mailto:a@h.com", "http://h.com:80/", "mailto:a@h.com"},
      {"page.php?u=a:b", "http://h.com:80/a/b.html", "http://h.com:80/a/page.php?u=a:b"},
      {"dir/x:y.html", "http://h.com:80/a/", "http://h.com:80/a/dir/x:y.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveRedirect(c.location, c.base), c.target) << c.location;
}

TEST(Url, RedirectSchemeTable) {
  const struct {
    const char* location;
    const char* scheme;
    bool followed;
  } cases[] = {
      {"http://h.com/x", "http", true},   {"HTTPS://h.com/x", "https", true},
      {"/x", "", true},                   {"x.html", "", true},
      {"../x:y", "", true},               {"?q=a:b", "", true},
      {"javascript:alert(1)", "javascript", false},
      {"JavaScript:alert(1)", "javascript", false},
      {"data:text/html,x", "data", false}, {"file:///etc/passwd", "file", false},
      {"ftp://h.com/f", "ftp", false},    {"view-source:http://h.com/", "view-source", false},
      {"1http:x", "", true},              {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedirectScheme(c.location), c.scheme) << c.location;
    EXPECT_EQ(IsFollowableRedirect(c.location), c.followed) << c.location;
  }
}

TEST(Url, EscapeUrlTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a b", "a%20b"},          {"x|y", "x%7Cy"},         {"?&=%20", "?&=%20"}, {"a~b", "a%7Eb"},
      {"<>\"{}^`[]\\", "%3C%3E%22%7B%7D%5E%60%5B%5D%5C"},  {"#:@", "#:@"},       {"\xE9", "\xE9"},
      {"\x1b", "%1B"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeUrl(in), out) << in;
}

TEST(Url, RequestTargetEscapesControlAndHighBytes) {
  EXPECT_EQ(EscapeRequestTarget("/a b\x01\x7f\xe9?q=%41"), "/a%20b%01%7F%E9?q=%41");
}

TEST(Url, UrlDecodeTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"%41%4a", "AJ"}, {"%zz", "%zz"}, {"50%", "50%"}, {"%4", "%4"}, {"a+b%20c", "a+b c"}, {"%e9", "\xe9"},
      {"no escape at all", "no escape at all"}, {"%%41", "%A"}, {"%4%41", "%4A"}, {"%FF%fF", "\xff\xff"},
      {"a%2Fb%2fc", "a/b/c"}, {"%41bcdefghijklmnop%42", "AbcdefghijklmnopB"}, {"%G1%1G%", "%G1%1G%"},
      {"x%20", "x "}, {"%2", "%2"}};
  for (const auto& [in, out] : cases) {
    std::string s = in;
    UrlDecode(s);
    EXPECT_EQ(s, out) << in;
  }
}

TEST(Url, FormEncodeTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a, b", "a+%2C+b"},  // the blank's "+" merges with the comma's closing one
      {"a  b", "a+b"},
      {"\xE9t\xE9", "%E9t%E9"},
      {"A-z_0.9*", "A-z_0.9*"},
      {"x/y&z=1", "x%2Fy%26z%3D1"},
      {"a,b", "a+%2C+b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FormEncode(in), out) << in;
}

TEST(Url, PostDataJoinsPairs) {
  CPostData first;
  first.AddInt("n", 5);
  EXPECT_EQ(first.Body(), "n=5");
  CPostData data;
  data.AddString("q", "a b");
  data.AddInt("n", -2);
  EXPECT_EQ(data.Body(), "q=a+b&n=-2");
}

TEST(Url, LineBreaksAreFound) {
  EXPECT_TRUE(HasLineBreak("http://h.com/a\r\nX: y"));
  EXPECT_TRUE(HasLineBreak("http://h.com/a\n"));
  EXPECT_FALSE(HasLineBreak("http://h.com/a b"));
}

}  // namespace
}  // namespace cv
