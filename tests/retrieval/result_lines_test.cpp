// The small rules of the search result page: line grouping, field extraction, the seen
// addresses, dates and keys, status lines and the error page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/string_table.h"
#include "retrieval/error_page.h"
#include "retrieval/query_result.h"
#include "retrieval/search_results.h"
#include "reviews/query.h"
#include "sources/result_line.h"
#include "store/clock.h"

namespace cv {
namespace {

// Only the fields that ordering and its printout use are set. The line comes as a unique_ptr
// because the result's list holds its lines that way.
std::unique_ptr<CQueryLine> Line(const std::string& source, const std::string& section, const std::string& title = "") {
  auto line = std::make_unique<CQueryLine>();
  line->source = source;
  line->section = section;
  line->title = title;
  return line;
}

// The title follows the section without a separator, so a line titled "*" stands out: C/s1* is the
// added line, and the others have empty titles.
std::string Order(const CQueryResult& result) {
  std::string out;
  for (const auto& l : result.m_lines) out += (out.empty() ? "" : " ") + l->source + "/" + l->section + l->title;
  return out;
}

struct InsertCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> before;
  std::pair<std::string, std::string> added;
  const char* order;
};

// The search for the section starts behind the source's first line and does not check the source.
// In the first edge case A/s1 therefore meets B/s1 and lands behind it, among the lines of B. If
// no such section follows, the new line goes to the end of its source's lines, and a source not
// yet present goes to the end of the result.
const InsertCase kInsertCases[] = {
    {"into an empty result", {}, {"A", "s1"}, "A/s1*"},
    {"a new source goes last", {{"A", "s1"}, {"B", "s1"}}, {"C", "s1"}, "A/s1 B/s1 C/s1*"},
    // The three edge cases of the ordering.
    {"a section met after the source's first line: after the run of that section",
     {{"A", "s2"}, {"B", "s1"}, {"B", "s2"}},
     {"A", "s1"},
     "A/s2 B/s1 A/s1* B/s2"},
    {"the source's first line is not looked at for the section: after the source",
     {{"A", "s1"}, {"A", "s2"}},
     {"A", "s1"},
     "A/s1 A/s2 A/s1*"},
    {"a new section goes before the next source", {{"A", "s1"}, {"B", "s1"}}, {"A", "s2"}, "A/s1 A/s2* B/s1"},
    // More of the same rules.
    {"after the whole run of its section",
     {{"A", "s1"}, {"A", "s2"}, {"A", "s2"}, {"A", "s3"}},
     {"A", "s2"},
     "A/s1 A/s2 A/s2 A/s2* A/s3"},
    {"the section is looked for beyond the source's lines", {{"A", "s"}, {"B", "s"}}, {"A", "s"}, "A/s B/s A/s*"},
    {"same section name under another source, that source last", {{"A", "s1"}, {"B", "s1"}}, {"B", "s1"},
     "A/s1 B/s1 B/s1*"},
    {"sources and sections compare exactly", {{"A", "s1"}, {"a", "s1"}}, {"A", "S1"}, "A/s1 A/S1* a/s1"},
};

TEST(InsertLine, Cases) {
  for (const auto& c : kInsertCases) {
    CQueryResult result;
    // The starting lines bypass InsertLine, so a row can begin with any order, whether or not
    // InsertLine would have built it.
    for (const auto& [source, section] : c.before) result.m_lines.push_back(Line(source, section));
    result.InsertLine(Line(c.added.first, c.added.second, "*"));
    EXPECT_EQ(Order(result), c.order) << c.name;
  }
}

struct BetweenCase {
  const char* name;
  const char* line;
  const char* opening;
  const char* closing;
  const char* expected;
};

// When both marks are the same text, as with " : ", the closing one must be searched behind the
// opening one, or the opening would match itself. Trimming applies only to a value that has its
// closing mark; without it the rest of the line comes back with its blanks.
const BetweenCase kBetweenCases[] = {
    {"trimmed", "<u>  Corriere \t</u>", "<u>", "</u>", "Corriere"},
    {"no closing: the untrimmed rest", "x<b> 12 ", "<b>", "</b>", " 12 "},
    {"no opening", "<u>x</u>", "<i>", "</i>", ""},
    {"closing searched after the opening", " : mid : ", " : ", " : ", "mid"},
    {"first opening counts", "<i>a</i><i>b</i>", "<i>", "</i>", "a"},
};

TEST(ExtractBetween, Cases) {
  for (const auto& c : kBetweenCases) EXPECT_EQ(ExtractBetween(c.line, c.opening, c.closing), c.expected) << c.name;
}

// A line written for a monitored address or feed item reads back as what was written.
TEST(ResultLine, FormatAndParseRoundTrip) {
  CUrlData item;
  item.source = "Il Sole 24 Ore";
  item.category = 1;
  item.url = "http://www.example.it/a/b.html?x=1&y=2";
  item.title = "Titolo dell'articolo";
  item.date = FromLocalTime(2024, 3, 5, 10, 11, 12);
  // The category is a position counted from 0, not an id: 1 selects Economia, whose id is 11.
  const std::vector<CPaperData::CSection> sections{{10, "Politica"}, {11, "Economia"}};
  const std::string line = sources::FormatResultLine(item, &sections);
  EXPECT_EQ(ExtractBetween(line, "<u>", "</u>"), "Il Sole 24 Ore");
  EXPECT_EQ(ExtractBetween(line, "<i>", "</i>"), "Economia");
  EXPECT_EQ(ExtractBetween(line, "<a href=\"", "\">"), item.url);
  // The first occurrence of the opening mark counts, so the title is found only if nothing before
  // the end of the link's href contains a quote followed by '>'.
  EXPECT_EQ(ExtractBetween(line, "\">", "</a>"), item.title);
  EXPECT_EQ(ExtractBetween(line, " : ", " : "), "");
  EXPECT_EQ(ExtractBetween(line, "<b>", "</b>"), "0");
}

TEST(InsertSeenUrl, CaseAndSessionParameter) {
  SeenSet seen;
  EXPECT_TRUE(InsertSeenUrl("http://h/a?id=1&SESSION=abc&p=2", seen));
  EXPECT_FALSE(InsertSeenUrl("HTTP://H/A?ID=1&session=xyz&P=2", seen));  // same article
  EXPECT_TRUE(InsertSeenUrl("http://h/a?id=1&session=abc", seen));       // a session at the end stays
  EXPECT_TRUE(InsertSeenUrl("http://h/a?id=1", seen));
  EXPECT_FALSE(InsertSeenUrl("http://h/a?id=1", seen));
  EXPECT_EQ(seen.count("http://h/a?id=1&p=2"), 1u);
  EXPECT_TRUE(InsertSeenKey("Title", seen));
  EXPECT_TRUE(InsertSeenKey("TITLE", seen));  // taken as it is
  EXPECT_FALSE(InsertSeenKey("Title", seen));
}

// The first argument runs from 0 to 32767 and is scaled to the number of jobs: 16383 * 2 / 32768
// is still below 1, and 16384 * 2 / 32768 is exactly 1. With no waiting jobs the place is 0. The
// loop samples the range in steps of 97 to show that the result stays below the count.
TEST(RandomInsertPlace, StaysInsideTheWaitingJobs) {
  EXPECT_EQ(RandomInsertPlace(0, 0), 0u);
  EXPECT_EQ(RandomInsertPlace(32767, 0), 0u);
  EXPECT_EQ(RandomInsertPlace(32767, 1), 0u);
  EXPECT_EQ(RandomInsertPlace(16383, 2), 0u);
  EXPECT_EQ(RandomInsertPlace(16384, 2), 1u);
  EXPECT_EQ(RandomInsertPlace(32767, 2), 1u);
  for (int r = 0; r < 32768; r += 97) EXPECT_LT(RandomInsertPlace(r, 7), 7u);
}

// Only the first " : " separates, so an address may contain another one. The colon of "http:" has
// no blanks around it and does not count. Text without a separator is all address, with "-" as its
// status.
TEST(SplitStatusLine, Cases) {
  EXPECT_EQ(SplitStatusLine("recuperato : http://h/a : b"),
            std::make_pair(std::string("recuperato"), std::string("http://h/a : b")));
  EXPECT_EQ(SplitStatusLine("http://h/a"), std::make_pair(std::string("-"), std::string("http://h/a")));
  EXPECT_EQ(SplitStatusLine(""), std::make_pair(std::string("-"), std::string("")));
}

TEST(UymdKey, ReviewFortyTwoOnFifthOfMarch) {
  // The key has fixed columns padded with blanks, not zeros: ten for the review, four for the year
  // and two each for month and day, 18 in all. The late hour shows that the local date is used. A
  // ten-digit id, as in the last check, fills its column completely.
  const std::string key = MakeUymdKey(42, FromLocalTime(2024, 3, 5, 23, 30, 0));
  EXPECT_EQ(key, "        422024 3 5");
  EXPECT_EQ(key.size(), 18u);
  EXPECT_EQ(MakeUymdKey(7, FromLocalTime(2024, 12, 25, 0, 0, 0)),
            "         72024122"
            "5");
  EXPECT_EQ(MakeUymdKey(1234567890, FromLocalTime(2024, 10, 1, 12, 0, 0)),
            "12345678902024"
            "10 1");
}

struct ArtdateCase {
  const char* name;
  const char* text;
  int year, month, day;  // 0: the fallback
};

// The text is read as four characters for the year and two each for month and day, so "2024 3 5"
// works with blanks in place of zeros. The day is checked only against 1 to 31: 31 February 2024
// passes and runs on to 2 March, as that February has 29 days.
const ArtdateCase kArtdateCases[] = {
    {"fourteen digits", "20240305101112", 2024, 3, 5},
    {"eight are enough", "20240305", 2024, 3, 5},
    {"seven are not", "2024030", 0, 0, 0},
    {"before 1970", "19691231235959", 0, 0, 0},
    {"month 13", "20241301", 0, 0, 0},
    {"month 0", "20240001", 0, 0, 0},
    {"day 0", "20240300", 0, 0, 0},
    {"day 32", "20240332", 0, 0, 0},
    {"day past the month's end runs on", "20240231", 2024, 3, 2},
    {"leading digits of each part", "2024 3 5", 2024, 3, 5},
    {"letters in the year", "2x240305", 0, 0, 0},
};

TEST(ArticleDateFromMarker, Cases) {
  const int64_t fallback = 123456789;
  for (const auto& c : kArtdateCases) {
    // A valid marker gives midnight of its day; the time 10:11:12 in the first row is dropped.
    const int64_t expected = c.year ? FromLocalTime(c.year, c.month, c.day, 0, 0, 0) : fallback;
    EXPECT_EQ(ArticleDateFromMarker(c.text, fallback), expected) << c.name;
  }
}

TEST(MakeErrorPage, FillsAddressAndMessageOnce) {
  // The address itself contains a placeholder. It must survive as text, so filling in the message
  // must not touch an address that is already in the page.
  const std::string page = MakeErrorPage("http://h/a?x=1&y=\"2\"<%%msg>", 174);
  const std::string message = LoadResString(174) + ":";
  // With an empty resource string the message would shrink to ":" and the search for it would
  // prove little.
  ASSERT_FALSE(LoadResString(174).empty());
  EXPECT_EQ(page.find("%%url"), std::string::npos);
  EXPECT_NE(page.find(">" + message + "</font>"), std::string::npos);
  // The address, escaped, in the link and as its text; its "%%msg" is not filled in.
  const std::string url = "http://h/a?x=1&amp;y=&quot;2&quot;&lt;%%msg&gt;";
  EXPECT_NE(page.find("<a href=\"" + url + "\" target=_altra>" + url + "</a>"), std::string::npos) << page;
}

TEST(MakeErrorPage, EndsWithTheReloadLink) {
  const std::string page = MakeErrorPage("http://h/a", 174);
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // page begins. The last check takes the final 8 characters, the closing tag and its line feed.
  EXPECT_EQ(page.rfind("<html><head><title>Clipdesk</title>", 0), 0u);
  EXPECT_NE(page.find(kReloadLink), std::string::npos);
  EXPECT_NE(page.find("<a href=\"http://h/a\" target=_altra>http://h/a</a>"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
}  // namespace cv
