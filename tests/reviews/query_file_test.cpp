// The review object and the review file: round trips, cut files, number reading.
#include "reviews/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace cv {
namespace {

// A review with every kind of entry, cp1252 text and values at the edges of their
// ranges (dates and checksums of 2^31 and above).
CQuery FullReview() {
  CQuery q;
  q.id = 42;
  q.name = "Economia e \xE8nergia";  // e-grave in cp1252
  q.keywords = "petrolio \"prezzo del gas\"";
  q.excluded = "calcio sport";
  q.sections = {3, 7, 11};
  q.sources = {12, 5, 12};
  CUrlData u1;
  u1.title = "Pagina uno";
  u1.url = "http://example.test/a?x=1&y=2";
  u1.source = "Il Giornale";
  u1.abstract = "never written";
  u1.date = 1700000000;
  u1.category = 2;
  u1.crc = 4000000000u;
  CUrlData u2;
  u2.title = "Due";
  u2.url = "http://example.test/b";
  u2.date = 3000000000;  // past 2038 in 32 unsigned bits
  u2.category = -1;
  u2.crc = 0;
  q.urlEntries = {u1, u2};
  CRssData f1;
  f1.url = "http://example.test/feed.xml";
  f1.date = 2147483648;
  f1.category = 0;
  f1.crc = 2147483648u;
  q.feedEntries = {f1};
  q.date = 1600000000;
  q.dateState = 2;
  q.status = -12;
  q.flags = 1;
  q.maxResults = 250;
  return q;
}

std::string Saved(CQuery q) {
  std::ostringstream out;
  EXPECT_TRUE(q.Save(out));
  return out.str();
}

bool LoadText(const std::string& text, CQuery* q) {
  std::istringstream in(text);
  return q->Load(in);
}

TEST(QueryFile, WritesTheDocumentedLayout) {
  const std::string expected =
      "Economia e \xE8nergia\npetrolio \"prezzo del gas\"\ncalcio sport\n"
      "3\n3\n7\n11\n3\n12\n5\n12\n"
      "2\nPagina uno\nhttp://example.test/a?x=1&y=2\nIl Giornale\n1700000000\n2\n4000000000\n"
      "Due\nhttp://example.test/b\n\n3000000000\n-1\n0\n"
      "1\nhttp://example.test/feed.xml\n2147483648\n0\n2147483648\n";
  EXPECT_EQ(Saved(FullReview()), expected);
}

TEST(QueryFile, RoundTripKeepsTheSearchAndResetsTheState) {
  const CQuery original = FullReview();
  CQuery back;
  ASSERT_TRUE(LoadText(Saved(original), &back));
  EXPECT_EQ(back.name, original.name);
  EXPECT_EQ(back.keywords, original.keywords);
  EXPECT_EQ(back.excluded, original.excluded);
  EXPECT_EQ(back.sections, original.sections);
  EXPECT_EQ(back.sources, original.sources);
  ASSERT_EQ(back.urlEntries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.urlEntries[i].title, original.urlEntries[i].title);
    EXPECT_EQ(back.urlEntries[i].url, original.urlEntries[i].url);
    EXPECT_EQ(back.urlEntries[i].source, original.urlEntries[i].source);
    EXPECT_EQ(back.urlEntries[i].date, original.urlEntries[i].date);
    EXPECT_EQ(back.urlEntries[i].category, original.urlEntries[i].category);
    EXPECT_EQ(back.urlEntries[i].crc, original.urlEntries[i].crc) << "checksums are unsigned";
    EXPECT_EQ(back.urlEntries[i].abstract, "");
  }
  ASSERT_EQ(back.feedEntries.size(), 1u);
  EXPECT_EQ(back.feedEntries[0].url, original.feedEntries[0].url);
  EXPECT_EQ(back.feedEntries[0].date, original.feedEntries[0].date);
  EXPECT_EQ(back.feedEntries[0].crc, 2147483648u);
  // What describes the state of the exporting installation does not travel.
  EXPECT_EQ(back.id, 0);
  EXPECT_EQ(back.flags, 0);
  EXPECT_EQ(back.dateState, 0);
  EXPECT_EQ(back.date, 0);
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.maxResults, 100);
}

TEST(QueryFile, ReadsWindowsLineEnds) {
  std::string text = Saved(FullReview());
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  CQuery back;
  ASSERT_TRUE(LoadText(crlf, &back));
  EXPECT_EQ(back.name, FullReview().name);
  EXPECT_EQ(back.urlEntries.at(1).url, "http://example.test/b");
  EXPECT_EQ(back.feedEntries.at(0).crc, 2147483648u);
}

// The file cut after each of its lines: it loads exactly when the cut falls after the
// source list or after a complete URL or feed entry.
TEST(QueryFile, CutAfterEachLine) {
  const std::string text = Saved(FullReview());
  std::vector<size_t> lineEnds;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') lineEnds.push_back(i + 1);
  // Lines (1-based) after which a cut still loads: 11 ends the source list, 12 is
  // the URL count (2 entries), 24 ends them, 25 the feed count, 29 the last line.
  const std::vector<size_t> complete = {11, 24, 29};
  for (size_t line = 0; line <= lineEnds.size(); ++line) {
    const std::string cut = text.substr(0, line == 0 ? 0 : lineEnds[line - 1]);
    CQuery q;
    const bool ok = LoadText(cut, &q);
    const bool expected = std::find(complete.begin(), complete.end(), line) != complete.end();
    EXPECT_EQ(ok, expected) << "cut after line " << line;
    if (ok) {
      EXPECT_EQ(q.sources.size(), 3u);
    }
  }
  // The same cuts without the final line break of the last line still read it.
  CQuery q;
  ASSERT_TRUE(LoadText(text.substr(0, text.size() - 1), &q));
  EXPECT_EQ(q.feedEntries.at(0).crc, 2147483648u);
}

struct LoadCase {
  const char* name;
  const char* text;
  bool ok;
  std::vector<int32_t> sections;
  std::vector<int32_t> sources;
};

const LoadCase kLoadCases[] = {
    {"empty title fails", "\nkw\nex\n0\n0\n", false, {}, {}},
    {"empty file fails", "", false, {}, {}},
    {"section code twice loads once", "T\nkw\nex\n3\n4\n4\n9\n0\n", true, {4, 9}, {}},
    {"source twice loads twice", "T\nkw\nex\n0\n2\n8\n8\n", true, {}, {8, 8}},
    {"cut inside the sources fails", "T\nkw\nex\n0\n3\n1\n2\n", false, {}, {1, 2}},
    {"negative counts mean no entries", "T\n\n\n0\n0\n-4\n-1\n", true, {}, {}},
    {"number with blanks and junk", "T\nk\ne\n1\n  17abc\n1\nxyz\n", true, {17}, {0}},
    {"huge number saturates", "T\nk\ne\n1\n99999999999\n1\n-99999999999\n", true,
     {2147483647}, {-2147483647 - 1}},
};

TEST(QueryFile, LoadCases) {
  for (const LoadCase& c : kLoadCases) {
    CQuery q;
    EXPECT_EQ(LoadText(c.text, &q), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(q.sections, c.sections) << c.name;
      EXPECT_EQ(q.sources, c.sources) << c.name;
    }
  }
}

TEST(QueryFile, KeywordsOnSeveralLinesAreWrittenAsOne) {
  CQuery q;
  q.name = "T";
  q.keywords = "uno\r\ndue\ntre";
  q.excluded = "a\nb";
  const std::string text = Saved(q);
  EXPECT_EQ(text.substr(0, 17), "T\nunoduetre\nab\n0\n");
  CQuery back;
  ASSERT_TRUE(LoadText(text, &back));
  EXPECT_EQ(back.keywords, "unoduetre");
}

TEST(QueryObject, CopyDropsRepeatedSectionsAndKeepsEverythingElse) {
  CQuery q = FullReview();
  q.sections = {5, 5, 6, 5};
  CQuery copy(q);
  EXPECT_EQ(copy.sections, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(copy.sources, q.sources);
  EXPECT_EQ(copy.urlEntries.at(0).abstract, "never written");
  EXPECT_EQ(copy.id, 42);
  EXPECT_EQ(copy.maxResults, 250);
  EXPECT_EQ(copy.status, -12);
  CQuery assigned;
  assigned.sections = {99};
  assigned = q;
  EXPECT_EQ(assigned.sections, (std::vector<int32_t>{5, 6}));
  EXPECT_TRUE(assigned.AddSection(7));
  EXPECT_FALSE(assigned.AddSection(5));
}

TEST(QueryNumbers, UnsignedReading) {
  EXPECT_EQ(ParseFileUnsigned("4294967295"), 4294967295u);
  EXPECT_EQ(ParseFileUnsigned("4294967296"), 4294967295u);
  EXPECT_EQ(ParseFileUnsigned("-5"), 0u);
  EXPECT_EQ(ParseFileUnsigned(" 12x"), 12u);
  EXPECT_EQ(ParseFileInt("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(ParseFileInt("2147483648"), 2147483647);
  EXPECT_EQ(ParseFileInt(""), 0);
}

}  // namespace
}  // namespace cv
