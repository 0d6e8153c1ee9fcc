// The day page and the list of published days over a site the tests publish. Short
// templates in the web root make each page a compact text that a case can spell out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <regex>
#include <thread>

#include "service/site_server.h"
#include "service_fixture.h"

namespace cv {
namespace {

PublishedArticle Article(const std::string& query, const std::string& title, const std::string& date = "20050301") {
  PublishedArticle a;
  a.query = query;
  a.title = title;
  a.paper = "La Stampa";
  a.url = "http://www.lastampa.it/" + title;
  a.category = "2;economia e finanza";
  a.abstract = "sommario " + title;
  a.articleDate = ParseFolderDate(date);
  return a;
}

// The header as the main program writes it, with its seventh (DATE) line replaced.
std::string HeaderWithDateLine(const PublishedArticle& article, const std::string& dateLine) {
  // The replaced span ends before the line's "\r\n", so the header keeps its line count and the
  // lines after it stay in place. The DATE line must be there: if it is not found, `at` is npos
  // and `replace` throws std::out_of_range.
  std::string header = PublishedArticleHeader(article);
  const size_t at = header.find("<!-- DATE ");
  return header.replace(at, header.find("\r\n", at) - at, dateLine);
}

// Cases follow one order: SetUp writes the short templates, the case overrides some and publishes
// its articles, and Start comes after that. A template changed once the server runs is followed by
// LoadTemplatesFrom, as the last part of APublicationGivesAFreshPage does.
class PagesTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Each kind of part has its own brackets, so an expected body reads without ambiguity: H[...]
    // is the head, <review:...> a block, (...) a row in it and F[...] the foot. In the foot, a 1
    // or 0 tells whether there is a previous page, then comes its link, and the same pair follows
    // for the next page.
    const std::pair<const char*, const char*> templates[] = {
        {"GOTO_HEAD.htm", "H[#date#|#args#|#cmd#]"},
        {"GOTO_PREART.htm", "<#query#:"},
        {"GOTO_ART.htm", "(#count#|#title#)"},
        {"GOTO_POSTART.htm", ">"},
        {"GOTO_ERR.htm", "ERR"},
        {"GOTO_FOOT.htm", "F[#bprev#|#lprev#|#bnext#|#lnext#]"},
        {"ADMIN_GOTO_ART.htm", "(#count#|#delurl#)"},
        {"ADMIN_GOTO_ART_F.htm", "[#delurl#]"},
        {"SHOW_HEAD.htm", "S:"},
        {"SHOW_ART.htm", "(#title#|#url#)"},
        {"SHOW_ERR.htm", "NONE"},
        {"SHOW_FOOT.htm", ":E"},
    };
    for (const auto& [file, text] : templates) Write(file, text);
  }
  // Five articles of the day 1 March 2005, reviews A, A, B, B, B.
  void PublishFive() {
    // The review changes between the second and third article. With two rows to a page, page 1 is
    // therefore all A, page 2 holds t3 and t4 of B, and page 3 has t5 alone.
    const char* reviews[] = {"A", "A", "B", "B", "B"};
    for (int i = 0; i < 5; ++i)
      Publish("20050301", ArticlePageName(i + 1, 2005, 3, 1), Article(reviews[i], "t" + std::to_string(i + 1)));
  }
};

// Compares whole bodies, so a stray row, block or link fails a case as surely as a missing one.
// #count# starts again with each block on the page shown, not with the review's first article of
// the day: t5 is row 3 of B on the whole day's page but row 1 on page 3 of two rows.
TEST_F(PagesTest, DayPageTable) {
  PublishFive();
  // The reviews come in the order A, B, a. Blocks are made of neighbouring articles, so the last
  // one opens a block of its own instead of joining the first, and its count starts at 1 again.
  Publish("20050302", ArticlePageName(1, 2005, 3, 2), Article("A", "x1", "20050302"));
  Publish("20050302", ArticlePageName(2, 2005, 3, 2), Article("B", "x2", "20050302"));
  Publish("20050302", ArticlePageName(3, 2005, 3, 2), Article("a", "x3", "20050302"));
  Start();
  // The head repeats the query as the client sent it, with & written as &amp;: the year stays 5
  // there, while the date beside it reads 2005.
  const std::string head = "H[1 Marzo 2005|day=1&amp;month=3&amp;year=5|Goto]";
  // The part the paging links share. They keep the day as it was asked for and put their own page
  // and nrows behind it, so a request for page 02 links to page=1 and page=3.
  const std::string base = "/Goto?day=1&amp;month=3&amp;year=5";
  // The foot follows from the page number asked for as well as from the rows: page 9 of a day that
  // has three pages shows ERR, offers page 8 as the previous one and has no next.
  const struct {
    const char* name;
    std::string url, body;
  } cases[] = {
      {"a whole day, grouped by review", "/Goto?day=1&month=3&year=5",
       head + "<A:(1|t1)(2|t2)><B:(1|t3)(2|t4)(3|t5)>F[0||0|]"},
      {"a review that comes back gets a second block (case does not count)", "/Goto?day=2&month=3&year=2005",
       "H[2 Marzo 2005|day=2&amp;month=3&amp;year=2005|Goto]<A:(1|x1)><B:(1|x2)><a:(1|x3)>F[0||0|]"},
      {"page 2 of 2 rows", "/Goto?day=1&month=3&year=5&page=2&nrows=2",
       "H[1 Marzo 2005|day=1&amp;month=3&amp;year=5&amp;page=2&amp;nrows=2|Goto]<B:(1|t3)(2|t4)>F[1|" + base +
           "&amp;page=1&amp;nrows=2|1|" + base + "&amp;page=3&amp;nrows=2]"},
      {"the last page has no next", "/Goto?day=1&month=3&year=5&page=3&nrows=2",
       "H[1 Marzo 2005|day=1&amp;month=3&amp;year=5&amp;page=3&amp;nrows=2|Goto]<B:(1|t5)>F[1|" + base +
           "&amp;page=2&amp;nrows=2|0|]"},
      {"one row per page still offers the next page", "/Goto?day=1&month=3&year=5&page=1&nrows=1",
       "H[1 Marzo 2005|day=1&amp;month=3&amp;year=5&amp;page=1&amp;nrows=1|Goto]<A:(1|t1)>F[0||1|" + base +
           "&amp;page=2&amp;nrows=1]"},
      {"a page without rows shows ten", "/Goto?day=1&month=3&year=5&page=1",
       "H[1 Marzo 2005|day=1&amp;month=3&amp;year=5&amp;page=1|Goto]<A:(1|t1)(2|t2)><B:(1|t3)(2|t4)(3|t5)>F[0||0|]"},
      {"'page=02' links to pages 1 and 3", "/Goto?day=1&month=3&year=5&page=02&nrows=2",
       "H[1 Marzo 2005|day=1&amp;month=3&amp;year=5&amp;page=02&amp;nrows=2|Goto]<B:(1|t3)(2|t4)>F[1|" + base +
           "&amp;page=1&amp;nrows=2|1|" + base + "&amp;page=3&amp;nrows=2]"},
      {"a page past the end", "/Goto?day=1&month=3&year=5&page=9&nrows=2",
       "H[1 Marzo 2005|day=1&amp;month=3&amp;year=5&amp;page=9&amp;nrows=2|Goto]ERRF[1|" + base +
           "&amp;page=8&amp;nrows=2|0|]"},
      {"the newest day", "/Goto?last", "H[2 Marzo 2005|last|Goto]<A:(1|x1)><B:(1|x2)><a:(1|x3)>F[0||0|]"},
      {"a day without a folder", "/Goto?day=5&month=3&year=2005", "H[5 Marzo 2005|day=5&amp;month=3&amp;year=2005|Goto]ERRF[0||0|]"},
      {"31 April is 1 May, whose folder is not that of 31 April", "/Goto?day=31&month=4&year=2005",
       "H[1 Maggio 2005|day=31&amp;month=4&amp;year=2005|Goto]ERRF[0||0|]"},
  };
  for (const auto& c : cases) {
    const std::string reply = Get(c.url);
    // A day or page without articles is still a 200, with the ERR template in the place of the
    // blocks. Error statuses are for the queries in the next test.
    EXPECT_EQ(StatusOf(reply), 200) << c.name;
    EXPECT_EQ(BodyOf(reply), c.body) << c.name;
  }
}

// Tells two refusals apart: 404 when the query does not name a day, 400 when it names one that is
// out of range. A year of 5 is taken as 2005 in the table above, but 100 is refused. An
// overflowing day of the month, such as 31 April, is not refused either; it rolls over.
TEST_F(PagesTest, DaysThatCannotBeToldOrDoNotExistAreRefused) {
  Start();
  const std::pair<const char*, int> cases[] = {
      {"/Goto?xyz", 404},                           // no day in the query
      {"/Goto?day=1&month=3", 404},                 // a part missing
      {"/Goto?day=0&month=3&year=2005", 400},       // impossible dates, before anything is sent
      {"/Goto?day=1&month=13&year=2005", 400},
      {"/Goto?day=1&month=3&year=1800", 400},
      {"/Goto?day=1&month=3&year=100", 400},
  };
  for (const auto& [url, status] : cases) EXPECT_EQ(StatusOf(Get(url)), status) << url;
  // The server still answers an ordinary request after the refusals.
  EXPECT_EQ(StatusOf(Get("/Version")), 200);
}

// The expected date is worked out here and again by the server when it answers. If midnight fell
// between the two they would differ, hence the wait before anything else.
TEST_F(PagesTest, TodayAndTheLatestDay) {
  WaitIfMidnightIsNear();
  Start();
  const std::string today = FormatLongDate(ParseFolderDate(TodayFolder()));
  EXPECT_EQ(BodyOf(Get("/Goto?today")), "H[" + today + "|today|Goto]ERRF[0||0|]");
  // The keyword is matched without regard to case, but the head gives it back as it was typed.
  EXPECT_EQ(BodyOf(Get("/Goto?LAST")), "H[" + today + "|LAST|Goto]ERRF[0||0|]");  // no day folder: today
  // Only folders named by a valid date count.
  ASSERT_TRUE(MakeDirs(root_ + "/Articles/99999999"));
  // The name is compared and returned as it stands, not as the date it rolls over to: the search
  // below must give 20050230, not 20050302. It beats 20040101, while 99999999, which would sort
  // above both, does not count.
  ASSERT_TRUE(MakeDirs(root_ + "/Articles/20050230"));  // rolls over to 2 March
  ASSERT_TRUE(MakeDirs(root_ + "/Articles/20040101"));
  int y = 0, m = 0, d = 0;
  // "today" does not ask for the latest folder, so the search declines although there are folders
  // to find.
  EXPECT_FALSE(FindLatestDayFolder(root_ + "/Articles", "today", y, m, d));
  ASSERT_TRUE(FindLatestDayFolder(root_ + "/Articles", "last", y, m, d));
  EXPECT_EQ(DayFolderName(y, m, d), "20050230");
}

// One day folder holds a complete article, one with an unusable date, a short header, an empty
// file, a file that is not an article and a link that leads out of the site. The body is searched
// for pieces instead of compared whole, so each piece carries enough fields to identify its row.
TEST_F(PagesTest, ArticleValuesAndDates) {
  Write("GOTO_ART.htm", "(#count#|#title#|#url#|#lurl#|#paper#|#query#|#date#|#date_short#|#cat#|#abs#)");
  PublishedArticle dated = Article("R", "Uno");
  // Differs from the folder's day on purpose: the row must show 27 February, so a page that took
  // the folder's date would fail.
  dated.articleDate = ParseFolderDate("20050227");
  Publish("20050301", "Art00001_20050301.htm", dated);
  PublishedArticle undated = Article("R", "Due");
  undated.articleDate = 0;
  // Five digits do not make a folder date, so this article must fall back to the day of its
  // folder.
  Write("Articles/20050301/Art00002_20050301.htm", HeaderWithDateLine(undated, "<!-- DATE 20034 -->"));
  Write("Articles/20050301/Art00003_20050301.htm", "<!-- TITLE Tre -->\r\n<!-- PAPER P -->\r\n");  // a short header
  Write("Articles/20050301/Art00004_20050301.htm", "");
  Write("Articles/20050301/index.html", "not an article");
  Write("outside.htm", PublishedArticleHeader(Article("R", "Fuori")));
  ASSERT_EQ(::symlink((root_ + "/outside.htm").c_str(), (root_ + "/Articles/20050301/Art00005_20050301.htm").c_str()), 0);
  Publish("Milano/20050301", "Art00001_20050301.htm", Article("M", "Milano"));
  Start();
  // In the expected rows, "\\|" is one backslash and then the template's separator: an article
  // without a usable date prints the day, a space and the folder name ending in a backslash. The
  // blocks follow the reviews: Uno and Due are rows 1 and 2 of R, Tre has no review and opens an
  // unnamed block, and the empty file joins that block as row 2.
  const std::string body = BodyOf(Get("/Goto?day=1&month=3&year=2005"));
  EXPECT_NE(body.find("(1|Uno|http://www.lastampa.it/Uno|/Articles/20050301/Art00001_20050301.htm|La Stampa|R|"
                      "27 Febbraio 2005|27/02/2005|Economia e Finanza|sommario Uno)"),
            std::string::npos)
      << body;
  // No date of its own: the day's date and the day folder.
  EXPECT_NE(body.find("(2|Due|http://www.lastampa.it/Due|/Articles/20050301/Art00002_20050301.htm|La Stampa|R|"
                      "1 Marzo 2005 20050301\\|1/03/2005|Economia e Finanza|sommario Due)"),
            std::string::npos)
      << body;
  // Missing lines read as empty; the file is still shown.
  EXPECT_NE(body.find("<:(1|Tre||/Articles/20050301/Art00003_20050301.htm|P||1 Marzo 2005 20050301\\|1/03/2005||)"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("(2|...|"), std::string::npos) << body;  // an empty file: title "..."
  EXPECT_EQ(body.find("Fuori"), std::string::npos);             // a link out of the site is not read
  EXPECT_EQ(body.find("index.html"), std::string::npos);

  // A named base: its own folder and links, paging links that stay on it.
  const std::string milano = BodyOf(Get("/_Milano/Goto?day=1&month=3&year=2005&page=1&nrows=1"));
  EXPECT_NE(milano.find("|/Articles/Milano/20050301/Art00001_20050301.htm|"), std::string::npos) << milano;
  EXPECT_NE(BodyOf(Get("/_Milano/Goto?day=1&month=3&year=2005&page=2&nrows=1")).find(
                "F[1|/_Milano/Goto?day=1&amp;month=3&amp;year=2005&amp;page=1&amp;nrows=1|0|]"),
            std::string::npos);
}

// Puts the same values into the places where escaping differs: text, attributes in double quotes,
// attributes in single quotes, and links built from the query and the file name. It checks both
// that no live markup is left and what exact form the values take.
TEST_F(PagesTest, HostileHeaderValuesFileNamesAndQueriesAreEscaped) {
  Write("GOTO_HEAD.htm", "<a href=\"/#cmd#?#args#\">");
  Write("GOTO_PREART.htm", "<p>#query#</p>");
  Write("GOTO_ART.htm", "<a href=\"#lurl#\" title=\"#title#\">#title#</a><a href='#url#'>#url#</a>#paper#|#cat#|#abs#");
  // A hostile publisher writes the header lines itself, unescaped.
  const auto hostile = [](const std::string& url) {
    // The abstract contains #title# to show that filled-in values are not searched for
    // placeholders again; otherwise the title would appear inside it.
    return "<!-- TITLE \"><script>alert(1)</script> -->\r\n<!-- PAPER <img src=x onerror=alert(2)> -->\r\n"
           "<!-- URL " + url + " -->\r\n<!-- QUERY '><svg onload=alert(4)> -->\r\n<!-- CAT  \"x\" -->\r\n"
           "<!-- ABS <b onmouseover=alert(5)> #title# -->\r\n<!-- DATE 20050301 -->\r\n";
  };
  Write("Articles/20050301/Art00001_20050301.htm", hostile("javascript:alert(3)"));
  // Browsers skip leading spaces and ignore case in a scheme, and they drop tabs inside it, so
  // this URL and the next would both run as javascript: if the check compared the plain text.
  Write("Articles/20050301/Art00002_20050301.htm", hostile(" JaVaScRiPt:alert(6)"));
  Write("Articles/20050301/Art00003_20050301.htm", hostile("java\tscript:alert(7)"));
  Write("Articles/20050301/Art00004_20050301.htm", hostile("data:text/html,<b>"));
  // Here the file name itself carries a quote and angle brackets, which must be percent-encoded in
  // the local link. The https URL is kept, so its special characters have to be escaped instead of
  // the whole value being dropped.
  Write("Articles/20050301/Art\"><b>x.htm", hostile("https://ok.example/?a=\"b\"&c=<d>"));
  Publish("20050301", "Art00005_20050301.htm", Article("R", "A<B & C"));
  Start();
  const std::string body = BodyOf(Get("/Goto?day=1&month=3&year=2005&x=\"><script>alert(8)</script>"));
  std::string lower = body;
  // Lowered so that the mixed-case scheme is found too. The cast to unsigned char is needed
  // because std::tolower is undefined for negative values, which a plain char above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* bad : {"<script", "<img", "<svg", "<b ", "javascript:", "data:"})
    EXPECT_EQ(lower.find(bad), std::string::npos) << bad << " in " << body;
  // A refused URL becomes an empty value, in the href and in the link's text alike, and the rest
  // of the row is still shown.
  EXPECT_NE(body.find(">&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</a><a href=''></a>&lt;img src=x "
                      "onerror=alert(2)&gt;|&quot;x&quot;|&lt;b onmouseover=alert(5)&gt; #title#"),
            std::string::npos)
      << body;  // and a value that looks like a placeholder stays as it is
  EXPECT_NE(body.find("<p>&#39;&gt;&lt;svg onload=alert(4)&gt;</p>"), std::string::npos);
  // Escaping twice would give A&amp;lt;B here.
  EXPECT_NE(body.find("title=\"A&lt;B &amp; C\">A&lt;B &amp; C</a>"), std::string::npos);  // escaped once
  EXPECT_NE(body.find("<a href='https://ok.example/?a=&quot;b&quot;&amp;c=&lt;d&gt;'>"), std::string::npos);
  EXPECT_NE(body.find("href=\"/Articles/20050301/Art%22%3E%3Cb%3Ex.htm\""), std::string::npos);
  EXPECT_NE(body.find("<a href=\"/Goto?day=1&amp;month=3&amp;year=2005&amp;x=%22%3E%3Cscript%3Ealert(8)%3C/script%3E\">"),
            std::string::npos)
      << body;
}

TEST_F(PagesTest, AdministrativeDayPagesAndTheirDeletions) {
  SetCredential();
  PublishFive();
  // Has the same file name as the first of the five articles on the default site, so the deletion
  // at the end can show which of the two it reached.
  Publish("Milano/20050301", "Art00001_20050301.htm", Article("M", "m1"));
  Start();
  EXPECT_EQ(StatusOf(Get("/Admin/Goto?day=1&month=3&year=2005")), 401);
  const std::string admin = BodyOf(Admin("/Admin/Goto?day=1&month=3&year=2005&page=1&nrows=2"));
  EXPECT_NE(admin.find("<A:(1|/Admin/DelArticle?20050301/Art00001_20050301.htm)(2|/Admin/DelArticle?20050301/"
                       "Art00002_20050301.htm)>"),
            std::string::npos)
      << admin;
  // A named base has no administrative templates of its own: the built-in ones.
  EXPECT_NE(BodyOf(Admin("/_Milano/Admin/Goto?day=1&month=3&year=2005"))
                .find("<a href=\"/_Milano/Admin/DelArticle?20050301/Art00001_20050301.htm\"><img src=\"/delete.gif\""),
            std::string::npos);

  // The form: check boxes carry the day-relative path, and on a named base the form
  // posts to that base, so saving it deletes that base's page and not the default
  // site's page of the same name.
  EXPECT_NE(BodyOf(Admin("/Admin/NewGoto?day=1&month=3&year=2005")).find("[20050301/Art00001_20050301.htm]"),
            std::string::npos);
  const std::string form = BodyOf(Admin("/_Milano/Admin/NewGoto?day=1&month=3&year=2005"));
  EXPECT_NE(form.find("action=\"/_Milano/Admin/Update\""), std::string::npos) << form;
  EXPECT_NE(form.find("name=\"delart\" value=\"20050301/Art00001_20050301.htm\""), std::string::npos) << form;
  EXPECT_NE(form.find("<input type=\"submit\" value=\"Save\">"), std::string::npos);
  EXPECT_NE(BodyOf(Admin("/Admin/NewGoto?day=1&month=3&year=2005")).find("action=\"/Admin/Update\""),
            std::string::npos);
  // The check box value as a browser submits it, with the slash as %2F. The path does not name the
  // base; that comes from the address the form posts to.
  EXPECT_EQ(BodyOf(Admin("/_Milano/Admin/Update?delart=20050301%2FArt00001_20050301.htm")), "1\nOK\n");
  EXPECT_FALSE(FileExists(root_ + "/Articles/Milano/20050301/Art00001_20050301.htm"));
  EXPECT_TRUE(FileExists(root_ + "/Articles/20050301/Art00001_20050301.htm"));
}

TEST_F(PagesTest, ListOfPublishedDays) {
  WaitIfMidnightIsNear();
  SetCredential();
  // Either side of the 30-day limit: /Show?30 must include the day 30 days back and leave out the
  // one 31 days back.
  for (const std::string& day : {TodayFolder(-31), TodayFolder(-30), TodayFolder(-1), TodayFolder()})
    ASSERT_TRUE(MakeDirs(root_ + "/Articles/" + day));
  // Names that are not days: letters among the digits, no digits at all, seven digits, and a
  // thirteenth month.
  for (const char* other : {"2005AB01", "Milano", "1234567", "20051301"}) ASSERT_TRUE(MakeDirs(root_ + "/Articles/" + other));
  Write("Articles/20050301", "a file, not a day");
  ASSERT_TRUE(MakeDirs(root_ + "/Articles/Milano/20050301"));
  Start();
  // Builds the expected entry from the folder name. Going through numbers drops the leading zeros
  // of day and month, so 20050301 gives "(1 Marzo 2005|/Goto?day=1&amp;month=3&amp;year=2005)".
  const auto item = [](const std::string& day, const std::string& prefix = "/") {
    const int64_t t = ParseFolderDate(day);
    return "(" + FormatLongDate(t) + "|" + prefix + "Goto?day=" + std::to_string(std::stoi(day.substr(6))) +
           "&amp;month=" + std::to_string(std::stoi(day.substr(4, 2))) + "&amp;year=" + day.substr(0, 4) + ")";
  };
  EXPECT_EQ(BodyOf(Get("/Show?0")), "S:" + item(TodayFolder()) + ":E");
  // The newest day comes first, whatever order the folders were made in.
  EXPECT_EQ(BodyOf(Get("/Show?30")), "S:" + item(TodayFolder()) + item(TodayFolder(-1)) + item(TodayFolder(-30)) + ":E");
  // 0 means today alone, so a negative number leaves nothing, not even today.
  EXPECT_EQ(BodyOf(Get("/Show?-1")), "S:NONE:E");
  // 99999 days is more than 270 years, enough to reach 2005 whenever the test runs.
  EXPECT_EQ(BodyOf(Get("/_Milano/Show?99999")), "S:" + item("20050301", "/_Milano/") + ":E");
  EXPECT_EQ(BodyOf(Get("/_Roma/Show?99999")), "S:NONE:E");

  // The administrative list always takes the built-in item, with its delete link.
  const std::string admin = BodyOf(Admin("/_Milano/Admin/Show?99999"));
  EXPECT_NE(admin.find("<a href=\"/_Milano/Admin/Goto?day=1&amp;month=3&amp;year=2005\">1 Marzo 2005</a> "
                       "<a href=\"/_Milano/Admin/NewReview?20050301\"><img src=\"/delete.gif\""),
            std::string::npos)
      << admin;
}

// The day page is kept between publications: these cases age the day folders, so that
// a page is kept, and check that each change that matters gives a fresh page.
class KeptDayPageTest : public PagesTest {
 protected:
  // Noon on the day most cases publish makes "today" mean 1 March 2005. The credential is for the
  // cases that upload or delete.
  void SetUp() override {
    PagesTest::SetUp();
    SetCredential();
    At("20050301", 12 * 3600);
  }
  void TearDown() override {
    // The clock is not a member of the fixture, so it is cleared here to keep a fixed time from
    // lasting into the next test.
    SetPageClock({});
    PagesTest::TearDown();
  }
  // The pages' clock at `seconds` after the local midnight of `day`.
  static void At(const std::string& day, int64_t seconds) {
    // Captured by value, so the pages' time stands still until the next call of At, however long
    // the requests take.
    const int64_t now = ParseFolderDate(day) + seconds;
    SetPageClock([now] { return now; });
  }
  // The folder's time an hour back, as if its last change were long past.
  void Age(const std::string& folder) {
    // Counts back from the real time, not from the pages' clock, and leaves the access time alone.
    // Adding or removing a file gives the folder a new modification time, so Age has to come after
    // the last such change and before the request whose page is to be kept.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + "/Articles/" + folder).c_str(), times, 0), 0);
  }
  // Reduces a page to its titles, in page order: "(1|t1)(2|t2)" gives "t1 t2 ". It relies on the
  // row template of PagesTest::SetUp and on titles made of t and digits. The body and the pattern
  // are named variables because the iterator refers to both while it runs.
  std::string Titles(const std::string& url) {
    const std::string body = BodyOf(Get(url));
    std::string titles;
    const std::regex title(R"(\|(t[0-9]+)\))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), title); it != std::sregex_iterator(); ++it)
      titles += (*it)[1].str() + " ";
    return titles;
  }
};

// Each round ages the folder, fetches the page so that there is one to keep, makes a change and
// fetches again. Without the fetch in the middle, the last one would build a page for the first
// time and prove nothing about a kept one.
TEST_F(KeptDayPageTest, APublicationGivesAFreshPage) {
  Publish("20050301", ArticlePageName(1, 2005, 3, 1), Article("A", "t1"));
  Age("20050301");
  Start();
  EXPECT_EQ(Titles("/Goto?today"), "t1 ");
  EXPECT_EQ(Titles("/Goto?today"), "t1 ");  // kept
  EXPECT_EQ(Titles("/Goto?today&page=1&nrows=1"), "t1 ");

  // Uploaded through the service.
  PublishedArticle second = Article("A", "t2");
  ASSERT_EQ(StatusOf(Put("/20050301/" + ArticlePageName(2, 2005, 3, 1),
                         PublishedArticleHeader(second) + "<html></html>")),
            200);
  EXPECT_EQ(Titles("/Goto?today"), "t1 t2 ");
  // The paged views must follow the upload as well: page 1 was asked for before it, and page 2 did
  // not exist then.
  EXPECT_EQ(Titles("/Goto?today&page=1&nrows=1"), "t1 ");
  EXPECT_EQ(Titles("/Goto?today&page=2&nrows=1"), "t2 ");

  // Written into the day folder by another program.
  Age("20050301");
  EXPECT_EQ(Titles("/Goto?today"), "t1 t2 ");
  Publish("20050301", ArticlePageName(3, 2005, 3, 1), Article("A", "t3"));
  EXPECT_EQ(Titles("/Goto?today"), "t1 t2 t3 ");

  // Deleted through the administration.
  Age("20050301");
  // Asks by date instead of "today", with the same address before and after the deletion, so that
  // the page fetched here is the one that has to be replaced.
  EXPECT_EQ(Titles("/Goto?day=1&month=3&year=2005"), "t1 t2 t3 ");
  EXPECT_EQ(BodyOf(Admin("/Admin/Update?delart=20050301%2F" + ArticlePageName(2, 2005, 3, 1))), "1\nOK\n");
  EXPECT_EQ(Titles("/Goto?day=1&month=3&year=2005"), "t1 t3 ");

  // New templates.
  Age("20050301");
  EXPECT_EQ(Titles("/Goto?today"), "t1 t3 ");
  Write("GOTO_ART.htm", "{#title#}");
  // The template lies in the web root, so the aged day folder has not changed; loading the
  // templates must by itself put an end to the kept page. The new row has no "|" before the title,
  // which Titles needs, so the whole body is compared.
  LoadTemplatesFrom(root_);
  EXPECT_EQ(BodyOf(Get("/Goto?today")), "H[1 Marzo 2005|today|Goto]<A:{t1}{t3}>F[0||0|]");
}

// Both folders are aged before the start, so nothing but the clock changes between the first
// requests and the one after midnight.
TEST_F(KeptDayPageTest, MidnightGivesTheNewDaysPage) {
  Publish("20050301", ArticlePageName(1, 2005, 3, 1), Article("A", "t1"));
  Publish("20050302", ArticlePageName(1, 2005, 3, 2), Article("A", "t2", "20050302"));
  Age("20050301");
  Age("20050302");
  Start();
  // The last second of the day, 24 * 3600 - 1. The next setting is one second into 2 March, and
  // the same address must then give the other day.
  At("20050301", 86399);
  EXPECT_EQ(BodyOf(Get("/Goto?today")), "H[1 Marzo 2005|today|Goto]<A:(1|t1)>F[0||0|]");
  // Kept, it goes out whole with its length, and the connection still closes.
  const std::string kept = Get("/Goto?today");
  EXPECT_EQ(BodyOf(kept), "H[1 Marzo 2005|today|Goto]<A:(1|t1)>F[0||0|]");
  EXPECT_EQ(HeaderOf(kept, "Content-Length"), std::to_string(BodyOf(kept).size()));
  EXPECT_EQ(HeaderOf(kept, "Connection"), "Close");
  At("20050302", 1);
  EXPECT_EQ(BodyOf(Get("/Goto?today")), "H[2 Marzo 2005|today|Goto]<A:(1|t2)>F[0||0|]");
  // A day without a folder yet: its page follows the folder once it comes.
  At("20050303", 1);
  EXPECT_EQ(BodyOf(Get("/Goto?today")), "H[3 Marzo 2005|today|Goto]ERRF[0||0|]");
  // Creates the folder as well as the article. The page without articles, fetched just before for
  // the same address, must not outlive it.
  Publish("20050303", ArticlePageName(1, 2005, 3, 3), Article("A", "t3", "20050303"));
  EXPECT_EQ(BodyOf(Get("/Goto?today")), "H[3 Marzo 2005|today|Goto]<A:(1|t3)>F[0||0|]");
}

}  // namespace
}  // namespace cv
