/*
 * Checks the comment header at the top of a published article page, as written and as read back,
 * together with the naming of pages, day folders and sites. One sample article with awkward field
 * values feeds the writer test, which compares the header byte for byte; its output then goes
 * through the reader, and hand-made headers show what the reader does with damaged ones. The
 * remaining cases call the naming, date and capitalisation functions with literal inputs. Apart
 * from the test that writes a page into the private temporary folder, the cases work on strings
 * alone and share no state.
 */
#include "mail/published_page.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

PublishedArticle Sample() {
  PublishedArticle a;
  a.title = "A<B & C";
  a.paper = " \tCorriere\r\n";
  a.url = "http://www.example.com/a.htm";
  a.query = "Economia";
  // The number and semicolon in front do not reach the header: the writer leaves them out and puts
  // two spaces after CAT.
  a.category = "2;Non recuperato";
  a.abstract = "x-->y";
  // Three in the afternoon: the header keeps the day alone, so reading it back gives midnight and
  // not this value.
  a.articleDate = LocalMidnight(2005, 3, 1) + 3600 * 15;
  a.region = "<div class=\"body\">";
  a.section = "Esteri";
  a.author = "M. Rossi";
  return a;
}

TEST(PublishedPageTest, WriterPutsTenLinesInOrderWithOnlyTitleAndAbstractEscaped) {
  // In the abstract "-->" turns into " ->", since it would otherwise end the HTML comment early.
  // The region swaps angle brackets for braces and quotes for the byte A3. The literal is split
  // after \xA3 because the "b" of "body" would be read as another hex digit.
  EXPECT_EQ(PublishedArticleHeader(Sample()),
            "<!-- TITLE A&lt;B &amp; C -->\r\n"
            "<!-- PAPER Corriere -->\r\n"
            "<!-- URL http://www.example.com/a.htm -->\r\n"
            "<!-- QUERY Economia -->\r\n"
            "<!-- CAT  Non recuperato -->\r\n"
            "<!-- ABS x ->y -->\r\n"
            "<!-- DATE 20050301 -->\r\n"
            "<!-- BEREG {div class=\xA3" "body\xA3} -->\r\n"
            "<!-- SEZ Esteri -->\r\n"
            "<!-- AUTHOR M. Rossi -->\r\n");
}

TEST(PublishedPageTest, AnAddressNamingALocalFileIsWrittenAsFileAlone) {
  PublishedArticle a = Sample();
  // The file address sits in the middle of the value, yet the whole value is replaced, so neither
  // the text before it nor the path is published.
  a.url = "x file:///C:/secret/a.pdf";
  EXPECT_NE(PublishedArticleHeader(a).find("<!-- URL file: -->\r\n"), std::string::npos);
}

TEST(PublishedPageTest, ReaderReadsBackWhatTheWriterWrote) {
  const std::string page = PublishedArticleHeader(Sample()) + "<html>page</html>";
  const PublishedHeaderInfo h = ReadPublishedHeader(page);
  // The reader does not undo the escaping: entities stay as written. The category does change,
  // because its words are capitalised on reading.
  EXPECT_EQ(h.title, "A&lt;B &amp; C");
  EXPECT_EQ(h.paper, "Corriere");
  EXPECT_EQ(h.url, "http://www.example.com/a.htm");
  EXPECT_EQ(h.query, "Economia");
  EXPECT_EQ(h.category, "Non Recuperato");
  EXPECT_EQ(h.abstract, "x ->y");
  EXPECT_EQ(h.date, LocalMidnight(2005, 3, 1));
}

TEST(PublishedPageTest, ReaderTakesLinesByPosition) {
  struct Case {
    const char* name;
    std::string text;
    std::string category, abstract;
    int64_t date;
    std::string title;
  };
  // In the last case the sixth line lacks its closing mark, so the abstract is empty; the seventh
  // line is then "two -->", and the DATE on the eighth is not looked at.
  const Case cases[] = {
      {"fifth line not CAT: empty category, ABS and DATE still tried",
       "<!-- TITLE t -->\n<!-- PAPER p -->\n<!-- URL u -->\n<!-- QUERY q -->\nxx\n<!-- ABS a -->\n<!-- DATE 20050301 -->\n",
       "", "a", LocalMidnight(2005, 3, 1), "t"},
      {"DATE 20034 counts as no date",
       "<!-- TITLE t -->\n\n\n\n<!-- CAT  c -->\n<!-- ABS a -->\n<!-- DATE 20034101 -->\n", "c", "a", 0, "t"},
      {"empty title reads as dots", "<!-- TITLE  -->\n", "", "", 0, "..."},
      {"short file: missing lines are empty", "", "", "", 0, "..."},
      {"impossible date", "\n\n\n\n\n\n<!-- DATE 20051301 -->\n", "", "", 0, "..."},
      {"line break inside a value moves the keys down",
       "<!-- TITLE t -->\n<!-- PAPER p -->\n<!-- URL u -->\n<!-- QUERY q -->\n<!-- CAT  il tg1 a roma -->\n<!-- ABS one\ntwo -->\n<!-- DATE 20050301 -->\n",
       "Il Tg1 a Roma", "", 0, "t"},
  };
  for (const auto& c : cases) {
    const PublishedHeaderInfo h = ReadPublishedHeader(c.text);
    EXPECT_EQ(h.title, c.title) << c.name;
    EXPECT_EQ(h.category, c.category) << c.name;
    EXPECT_EQ(h.abstract, c.abstract) << c.name;
    EXPECT_EQ(h.date, c.date) << c.name;
  }
}

TEST(PublishedPageTest, ReaderReadsAFileAndReportsAMissingOne) {
  const std::string path = PrivateTempFolder() + "pubpage-header.htm";
  ASSERT_TRUE(WriteFileAtomic(path, PublishedArticleHeader(Sample()) + std::string(100000, 'x')));
  const auto h = ReadPublishedHeaderFile(path);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->query, "Economia");
  EXPECT_FALSE(ReadPublishedHeaderFile(path + ".missing"));
}

TEST(PublishedPageTest, NamesOfPagesAndDays) {
  EXPECT_EQ(ArticlePageName(1, 2005, 2, 28), "Art00001_20050228.htm");
  // Five digits are a minimum width, not a limit. This name has 22 characters, which is why its
  // date is not recognised below.
  EXPECT_EQ(ArticlePageName(123456, 2005, 2, 28), "Art123456_20050228.htm");
  EXPECT_EQ(ArticleNumberOfName("Art00012_20050301.htm"), 12);
  EXPECT_EQ(ArticleNumberOfName("Artx.htm"), 0);
  EXPECT_TRUE(IsArticlePageName("Art00012_20050301.htm"));
  EXPECT_TRUE(IsArticlePageName("art1.HTM"));
  EXPECT_FALSE(IsArticlePageName("index.html"));
  EXPECT_FALSE(IsArticlePageName("Art00012_20050301.pdf"));
  EXPECT_EQ(DateOfArticlePageName("Art00012_20050301.htm"), LocalMidnight(2005, 3, 1));
  EXPECT_EQ(DateOfArticlePageName("Art123456_20050301.htm"), 0);  // not 21 characters
  EXPECT_EQ(DayFolderName(2005, 3, 1), "20050301");
}

TEST(PublishedPageTest, FolderDates) {
  EXPECT_EQ(ParseFolderDate("20050230"), LocalMidnight(2005, 3, 2));  // rolls over
  EXPECT_EQ(ParseFolderDate("20050301/"), LocalMidnight(2005, 3, 1));
  EXPECT_EQ(ParseFolderDate("2005"), 0);
  EXPECT_EQ(ParseFolderDate("2005AB01"), 0);
  EXPECT_EQ(ParseFolderDate("18991231"), 0);
  // Day 32 is refused, while 30 February above is carried over: two days past the 28th gives 2
  // March.
  EXPECT_EQ(ParseFolderDate("20050132"), 0);
}

TEST(PublishedPageTest, PublicationPrefixAndDefaultSite) {
  EXPECT_EQ(PublicationPrefix(std::nullopt), "");
  EXPECT_EQ(PublicationPrefix(std::string("standard")), "");
  // An empty name is still a name, unlike nullopt, so the bare prefix appears.
  EXPECT_EQ(PublicationPrefix(std::string("")), "/_");
  EXPECT_EQ(PublicationPrefix(std::string("Milano")), "/_Milano");
  EXPECT_TRUE(IsDefaultSiteName("CVBASE"));
  EXPECT_TRUE(IsDefaultSiteName("Standard"));
  EXPECT_FALSE(IsDefaultSiteName("Milano"));
}

TEST(PublishedPageTest, CapitalizeWordsLeavesOneLetterWordsLowerCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"il tg1 a roma", "Il Tg1 a Roma"}, {"NON RECUPERATO", "Non Recuperato"}, {"", ""}, {"x-ray b", "x-Ray b"}};
  // The pair is copied because CapitalizeWords changes its argument in place and the table is
  // const.
  for (auto [in, out] : cases) {
    CapitalizeWords(in);
    EXPECT_EQ(in, out);
  }
}

}  // namespace
}  // namespace cv
