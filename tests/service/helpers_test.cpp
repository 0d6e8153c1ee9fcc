/*
 * Pins down the exact answers of the service's helpers: dates, query strings, links, paging, site
 * bases, folder listings, the request log, credentials, templates and colours. Most checks are
 * plain calls compared with literal results, often from a table whose input is printed when a row
 * fails. The tests that need files work in a folder under the private temp folder, emptied before
 * use and removed at the end. The log test also changes the log folder shared by the whole
 * process, so it sets it again once its threads have ended.
 */
#include "service/site_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <thread>
#include <tuple>

#include "platform/files.h"
#include "platform/folders.h"
#include "service/request_log.h"
#include "service/server_settings.h"
#include "mail/published_page.h"
#include "platform/string_table.h"
#include "service/templates.h"

namespace cv {
namespace {

TEST(SiteHelpersTest, ItalianDates) {
  LoadServiceStrings();
  EXPECT_EQ(FormatLongDate(LocalMidnight(2005, 3, 1)), "1 Marzo 2005");
  // The short form pads the month to two digits but not the day.
  EXPECT_EQ(FormatShortDate(LocalMidnight(2005, 3, 1)), "1/03/2005");
  EXPECT_EQ(FormatLongDateFromFolder("20050301/"), "1 Marzo 2005");
  // A name too short to hold a date gives an empty text, while month 13 in the next line gives
  // "err".
  EXPECT_EQ(FormatLongDateFromFolder("2005"), "");
  EXPECT_EQ(FormatLongDateFromFolder("20051301"), "err");
  // A day past the end of its month rolls over: February 2005 has 28 days, so the 30th becomes 2
  // March.
  EXPECT_EQ(FormatShortDateFromFolder("20050230"), "2/03/2005");
  EXPECT_EQ(FormatLongDate(LocalMidnight(2005, 12, 31)), "31 Dicembre 2005");
}

TEST(SiteHelpersTest, QueryStrings) {
  EXPECT_EQ(GetQueryParameter("day=1&month=3", "month"), "3");
  // Names match exactly, in case and in length: neither "Month" nor the tail "onth" finds month.
  EXPECT_EQ(GetQueryParameter("day=1&month=3", "Month"), "");
  EXPECT_EQ(GetQueryParameter("day=1&month=3", "onth"), "");
  // Starting from 7 shows that n is overwritten with 0 even when the call returns false.
  int n = 7;
  EXPECT_FALSE(GetQueryParameterInt("page=", "page", n));
  EXPECT_EQ(n, 0);
  // The result tells whether the parameter has a value, not whether it is a number: "x" gives true
  // and 0, and "12b" gives true and its leading digits.
  EXPECT_TRUE(GetQueryParameterInt("page=x", "page", n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(GetQueryParameterInt("a=1&page=12b", "page", n));
  EXPECT_EQ(n, 12);

  // Each call takes one parameter off the front of query and decodes its value, so a caller loops
  // on the same string until the result is false.
  std::string name, value, query = "delart=a%2Fb&x=1";
  ASSERT_TRUE(NextQueryParameter(name, value, query));
  EXPECT_EQ(name, "delart");
  EXPECT_EQ(value, "a/b");
  EXPECT_EQ(query, "x=1");
  // A piece without '=' is used up and still returns true, but name keeps its earlier content; a
  // caller must not take it for a new parameter.
  name = value = "kept";
  query = "x&delart=a";
  ASSERT_TRUE(NextQueryParameter(name, value, query));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(query, "delart=a");
  // An empty name ends the reading.
  query = "=a";
  EXPECT_FALSE(NextQueryParameter(name, value, query));
}

TEST(SiteHelpersTest, DecodeUrlComponentTable) {
  // A malformed escape stays in the text and gives -1; a decoded '/' or zero byte gives -2. With
  // both, as in "%2F%zz", -1 wins, though the slash is still decoded. A '+' is not turned into a
  // blank.
  const struct {
    const char* in;
    const char* out;
    int result;
  } cases[] = {
      {"a%20b", "a b", 0}, {"a+b", "a+b", 0},   {"%2F", "/", -2},  {"%00x", "", -2},
      {"%zz", "%zz", -1},  {"%2", "%2", -1},    {"%2F%zz", "/%zz", -1}, {"%4a%4A", "JJ", 0},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(DecodeUrlComponent(s), c.result) << c.in;
    // For this input only the result code is checked, not the text left behind.
    if (std::string(c.in) != "%00x") {
      EXPECT_EQ(s, c.out) << c.in;
    }
  }
}

TEST(SiteHelpersTest, LinksAndUrlTextTable) {
  // A colon counts as the end of a scheme only before the query, so "a.htm?x=1:2" passes as a
  // relative link. Blanks or control characters do not hide a scheme, and a line break is refused
  // even after http.
  const std::pair<const char*, bool> links[] = {
      {"http://x.it/a", true},     {"HTTPS://x.it", true},        {"/Articles/a.htm", true},
      {"a.htm?x=1:2", true},       {"", true},                    {"//x.it/a", true},
      {"javascript:alert(1)", false}, {" JaVaScRiPt:x", false},   {"java\tscript:x", false},
      {"data:text/html,x", false}, {"file:", false},              {"vbscript:x", false},
      {"http://x.it/\n", false},
  };
  for (const auto& [url, safe] : links) EXPECT_EQ(IsSafeLink(url), safe) << url;

  // '&' and '=' stay, so a whole query can be passed at once; other bytes that need it become one
  // upper-case escape each.
  const std::pair<std::string, std::string> encoded[] = {
      {"day=1&month=3", "day=1&month=3"},
      {"x=\"><script>", "x=%22%3E%3Cscript%3E"},
      {"a b'c#d\\e", "a%20b%27c%23d%5Ce"},
      {"%41%zz%4", "%41%25zz%254"},  // escapes stay, a stray '%' is escaped
      {std::string("\x01\xE9", 2), "%01%E9"},
  };
  for (const auto& [in, out] : encoded) EXPECT_EQ(EncodeUrlText(in), out) << in;
  EXPECT_EQ(EncodePathPart("Art\"1 ok-._~.htm"), "Art%221%20ok-._~.htm");

  // The old value is replaced whole, "02" included, and a URL without the parameter comes back
  // unchanged rather than gaining one.
  const std::tuple<const char*, int64_t, const char*> pages[] = {
      {"/Goto?today&page=2&nrows=5", 3, "/Goto?today&page=3&nrows=5"},
      {"/Goto?page=02&x=1", 1, "/Goto?page=1&x=1"},
      {"/Find?testo=page=2&page=2", 1, "/Find?testo=page=2&page=1"},  // only the parameter itself
      {"/Goto?today", 2, "/Goto?today"},
      {"/Goto", 2, "/Goto"},
  };
  for (const auto& [url, page, out] : pages) EXPECT_EQ(WithPageParameter(url, page), out) << url;

  EXPECT_EQ(HtmlEscapeQuoted("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  // Only one level is undone: "&amp;amp;" becomes "&amp;" and is not read again, and "&quot;" is
  // left as it is.
  EXPECT_EQ(UnescapePublishedTitle("A&lt;B &amp;amp; C&gt;&quot;"), "A<B &amp; C>&quot;");
  // One pass: a value that looks like a placeholder is not filled again.
  EXPECT_EQ(FillTemplate("#a#-#b#-#a#%x", {{"#a#", "#b#"}, {"#b#", "B"}, {"%x", "X"}}), "#b#-B-#b#X");
}

TEST(SiteHelpersTest, DaysOfThePages) {
  EXPECT_EQ(ValidLocalDay(2005, 3, 1), LocalMidnight(2005, 3, 1));
  // Days up to 31 are accepted for any month and roll over, so 31 April is 1 May; the values in
  // the next list are out of range and give 0.
  EXPECT_EQ(ValidLocalDay(2005, 4, 31), LocalMidnight(2005, 5, 1));
  // The first element names its type because the list's type is deduced from it; the braced ones
  // after it then convert.
  for (const auto& [y, m, d] : {std::tuple{2005, 13, 1}, {2005, 0, 1}, {2005, 3, 0}, {2005, 3, 32}, {1899, 1, 1}, {10000, 1, 1}})
    EXPECT_EQ(ValidLocalDay(y, m, d), 0) << y << "-" << m << "-" << d;
  EXPECT_EQ(AddDays(LocalMidnight(2005, 3, 1), -1), LocalMidnight(2005, 2, 28));
  // 2005 has 365 days, so 365 days lead to 31 December 2005 and the 366th to 1 January 2006.
  EXPECT_EQ(AddDays(LocalMidnight(2004, 12, 31), 366), LocalMidnight(2006, 1, 1));
  // Whole calendar days across a change of the clock, wherever the tests run.
  EXPECT_EQ(AddDays(LocalMidnight(2005, 3, 20), 14), LocalMidnight(2005, 4, 3));
  // Adding 14 times 86400 seconds would miss midnight by an hour where the clock changes in
  // between.
  EXPECT_EQ(AddDays(LocalMidnight(2005, 10, 20), 14), LocalMidnight(2005, 11, 3));
  EXPECT_EQ(TextAfterMark("/Show?30"), "30");
  EXPECT_EQ(TextAfterMark("/Admin/Show"), "/Admin/Show");
  // Both start at -1 to show that both are written: a missing nrows becomes 10, and negative
  // values become 0.
  int page = -1, nrows = -1;
  ReadPaging("page=2", page, nrows);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(nrows, 10);
  ReadPaging("page=-3&nrows=-1", page, nrows);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(nrows, 0);
}

TEST(SiteHelpersTest, SplitSiteBaseTable) {
  // The base is cut off only when a slash follows it and its name is valid; otherwise the URL
  // stays whole. An empty name, as in "/_/Goto", is cut off too but gives no base.
  const struct {
    const char* url;
    const char* rest;
    const char* base;
  } cases[] = {
      {"/_Milano/Goto?today", "/Goto?today", "Milano"}, {"/_Roma/x", "/x", "Roma"}, {"/_Roma", "/_Roma", ""},
      {"/_Mil ano/Goto", "/_Mil ano/Goto", ""},         {"/_/Goto", "/Goto", ""},    {"/Goto", "/Goto", ""},
      {"/_a\x80/x", "/_a\x80/x", ""},
  };
  for (const auto& c : cases) {
    // The old content shows that base is cleared even when the URL names none.
    std::string base = "old";
    EXPECT_EQ(SplitSiteBase(c.url, base), c.rest) << c.url;
    EXPECT_EQ(base, c.base) << c.url;
  }
  EXPECT_TRUE(IsValidBaseName("Milano_2-x"));
  EXPECT_FALSE(IsValidBaseName(""));
  EXPECT_FALSE(IsValidBaseName(".."));
  EXPECT_FALSE(IsValidBaseName(std::string(65, 'a')));
}

// Gives each test an empty folder named after it, so tests do not see each other's files. SetUp
// removes the tree first, since a run that was cut short may have left one. dir_ has no trailing
// slash; tests add their own.
class SiteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PrivateTempFolder() + "site-files-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveFolderTree(dir_);
    ASSERT_TRUE(MakeDirs(dir_));
  }
  void TearDown() override { RemoveFolderTree(dir_); }
  std::string dir_;
};

TEST_F(SiteFilesTest, ListingsAreSortedByNameAndLeaveHiddenEntriesOut) {
  for (const char* f : {"b.htm", "Art2.htm", "art1.htm", "A.htm", ".hidden.htm", "index.html"})
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/" + f, "x"));
  std::vector<std::string> names;
  for (const auto& e : ListFolder(dir_)) names.push_back(e.name);
  // The order ignores case: by plain bytes "Art2.htm" would come before "art1.htm".
  EXPECT_EQ(names, (std::vector<std::string>{"A.htm", "art1.htm", "Art2.htm", "b.htm", "index.html"}));
  FileFinder finder;
  names.clear();
  // The pattern ignores case as well, so "Art*" also finds art1.htm. Entry() is read only after a
  // call that returned true.
  for (bool f = finder.FindFirst(dir_ + "/Art*.htm"); f; f = finder.FindNext()) names.push_back(finder.Entry().name);
  EXPECT_EQ(names, (std::vector<std::string>{"art1.htm", "Art2.htm"}));
  EXPECT_FALSE(finder.FindFirst(dir_ + "/none*.htm"));
}

TEST_F(SiteFilesTest, CreateFolderPathMakesTheFoldersBetweenRootAndFile) {
  // The last part of the path is taken for a file name and not created; only the folders above it
  // are.
  EXPECT_TRUE(CreateFolderPath(dir_, dir_ + "/Articles/Milano/20250101/a.htm"));
  EXPECT_TRUE(IsDirectory(dir_ + "/Articles/Milano/20250101"));
  EXPECT_FALSE(FileExists(dir_ + "/Articles/Milano/20250101/a.htm"));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/file", "x"));
  // A plain file where a folder is needed makes the call fail.
  EXPECT_FALSE(CreateFolderPath(dir_, dir_ + "/file/a.htm"));
}

TEST(RequestLogTest, FieldsAreEscapedAndCapped) {
  EXPECT_EQ(EscapeLogField("a\"b\\c\r\n\x7f", 100), "a\\\"b\\\\c\\x0D\\x0A\\x7F");
  // The cap counts the characters kept; the three dots come on top of it.
  EXPECT_EQ(EscapeLogField("abcdef", 3), "abc...");
  // Fields left unset are written as empty quotes, which keeps the columns in place; the date is
  // written month first.
  LogRecord r;
  r.method = "GET";
  r.url = "/Goto?today";
  r.client = "10.0.0.5";
  r.status = 200;
  r.elapsedMs = 15;
  // 2 March 2005, 14:03:07 GMT
  EXPECT_EQ(FormatLogLine(r, 1109772187),
            "03/02/05 14:03:07 GMT - \"10.0.0.5\" - \"GET\" - 200 - 15 - \"\" - \"/Goto?today\"\r\n");
  r.status = 5;
  EXPECT_NE(FormatLogLine(r, 0).find(" - 005 - "), std::string::npos);
}

// Threads append side by side: every line arrives whole, none is lost when the log is
// set aside, and neither file passes the cap.
TEST_F(SiteFilesTest, LogAppendsFromManyThreadsStayWholeAndBelowTheCap) {
  constexpr int kThreads = 8, kLines = 400;
  const std::string line = std::string(62, 'x') + "\r\n";
  // 64 bytes times 3200 lines is 204800, and six tenths of it is 122880: too small for everything,
  // but two files of that size hold it, so no line need be lost. Multiplying before dividing keeps
  // the arithmetic whole.
  const uint64_t cap = line.size() * kThreads * kLines * 6 / 10;  // set aside once
  SetServerLogFolder(dir_, cap);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kLines; ++i) AppendServerLog(line);
    });
  // The threads use line by reference and must be joined before it goes; destroying a std::thread
  // that is still joinable ends the program.
  for (auto& t : threads) t.join();
  SetServerLogFolder("");
  size_t lines = 0;
  for (const char* name : {"/server.log", "/server.log.1"}) {
    const auto text = ReadWholeFile(dir_ + name);
    ASSERT_TRUE(text) << name;
    EXPECT_LE(text->size(), cap) << name;
    // A size that is no multiple of 64 would mean a torn line; the loop below then compares each
    // line in full.
    ASSERT_EQ(text->size() % line.size(), 0u) << name;
    for (size_t pos = 0; pos < text->size(); pos += line.size(), ++lines)
      ASSERT_EQ(text->compare(pos, line.size(), line), 0) << name << " at " << pos;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

TEST(CredentialTest, HashRoundTripAndConstantTimeCheck) {
  const Credential c = Credential::Make("dG9rZW4=", 1000);
  const auto parsed = Credential::Parse(c.Serialize());
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->Verify("dG9rZW4="));
  // The text must match exactly: without its final '=' it is refused.
  EXPECT_FALSE(parsed->Verify("dG9rZW4"));
  EXPECT_FALSE(parsed->Verify(""));
  // The stored form must not contain the text it was made from.
  EXPECT_EQ(c.Serialize().find("dG9rZW4="), std::string::npos);
  for (const char* bad : {"", "plain", "pbkdf2-sha256$0$AAAAAAAAAAA=$AAAA", "pbkdf2-sha256$10$c2FsdHNhbHQ=$c2hvcnQ="})
    EXPECT_FALSE(Credential::Parse(bad)) << bad;
  CredentialChecker checker(c);
  EXPECT_TRUE(checker.Check("dG9rZW4="));
  EXPECT_TRUE(checker.Check("dG9rZW4="));  // remembered
  // Having remembered a match must not let a different text through.
  EXPECT_FALSE(checker.Check("other"));
}

TEST(TemplatesTest, BasesFallBackAndUnknownBasesAreNotAdded) {
  const std::string root = PrivateTempFolder() + "templates-root";
  RemoveFolderTree(root);
  ASSERT_TRUE(MakeDirs(root + "/Articles/Milano"));
  ASSERT_TRUE(MakeDirs(root + "/Articles/Roma"));
  // A folder named like a date is not taken for a base, as the count of 3 below shows.
  ASSERT_TRUE(MakeDirs(root + "/Articles/20250101"));
  ASSERT_TRUE(WriteFileAtomic(root + "/GOTO_HEAD.htm", "root head"));
  ASSERT_TRUE(WriteFileAtomic(root + "/Articles/Roma/GOTO_HEAD.htm", "roma head"));
  ASSERT_TRUE(WriteFileAtomic(root + "/Articles/Roma/ADMIN_GOTO_HEAD_F.htm", "ignored"));
  const auto set = BuildTemplateSet(root);
  EXPECT_EQ(set->GetTemplate("", kGotoHead), "root head");
  // Milano has no file of its own, so the root's is used; Roma's own file comes first for Roma.
  EXPECT_EQ(set->GetTemplate("Milano", kGotoHead), "root head");
  EXPECT_EQ(set->GetTemplate("Roma", kGotoHead), "roma head");
  EXPECT_EQ(set->GetTemplate("roma", kGotoHead), "root head");  // names compare exactly
  // A base's file for this template is passed over, and the built-in text is returned.
  EXPECT_EQ(set->GetTemplate("Roma", kAdminGotoHeadF), LoadResString(kAdminGotoHeadF));
  EXPECT_EQ(set->GetTemplate("Nuova", kGotoFoot), "</html>");
  // This must come after the lookups of "roma" and "Nuova", or it would not show that they added
  // no base.
  EXPECT_EQ(set->BaseCount(), 3u);  // CVBase, Milano, Roma: lookups added nothing
  RemoveFolderTree(root);
}

TEST(TemplatesTest, ColoursAndContentTypes) {
  // The lowest byte is red and is written first: 0x0075CC has CC, 75, 00 from the bottom up. The
  // top byte is ignored, as the next line shows.
  EXPECT_EQ(FormatHtmlColor(0x0075CC), "#CC7500");
  EXPECT_EQ(FormatHtmlColor(0xFF123456), "#563412");
  EXPECT_EQ(ReplaceColors("%%bgcolor %%textcolor %%altcolor %%urlcolor", PageColors{}), "#FFFFFF #000000 #A35E00 #3333CC");
  // The default colours are readable on the default background.
  EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0xFFA4A4, 0xFFFFFF), 2.3, 0.1);  // the pale links of old
  const PageColors d;
  // 4.5 is the WCAG minimum for normal text; a new default colour below it fails here.
  for (uint32_t c : {d.text, d.alt, d.url}) EXPECT_GE(ContrastRatio(c, d.bg), 4.5) << FormatHtmlColor(c);
  // These strings are what clients receive, so they are fixed as they stand; the extension's case
  // does not matter, and a name without one gets text/plain.
  EXPECT_EQ(GetMimeType("CV.GIF"), "text/plain");
  EXPECT_EQ(GetMimeType("x.TIF"), "image/tif");
  EXPECT_EQ(GetMimeType("x.doc"), "application/ms-word");
  EXPECT_EQ(GetMimeType("INDEX.HTML"), "text/html");
  EXPECT_EQ(GetMimeType("noext"), "text/plain");
  ASSERT_TRUE(FindHtmlResource("TOP.HTM"));
  // Unlike the extensions above, resource names compare with their case.
  EXPECT_FALSE(FindHtmlResource("top.htm"));
}

}  // namespace
}  // namespace cv
