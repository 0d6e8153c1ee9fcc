// The export records' order by the group keys, and the group headings.
#include <gtest/gtest.h>

#include "export/export_entry.h"

namespace cv {
namespace {

CEntry Make(const char* title, const char* source, const char* filter, int64_t date, const char* review = "R") {
  CEntry e;
  e.title = title;
  e.source = source;
  e.filter = filter;
  e.date = date;
  e.review = review;
  return e;
}

std::string Titles(const std::vector<CEntry>& entries) {
  std::string out;
  for (const CEntry& e : entries) out += e.title + std::string(" ");
  return out;
}

TEST(EntryOrder, GroupKeysSourceAndTitle) {
  const std::vector<CEntry> entries = {
      Make("b", "Zeta", "F1", 200), Make("a", "alpha", "F2", 100), Make("c", "Alpha", "F1", 200),
      Make("d", "beta", "F1", 100), Make("A", "ALPHA", "F1", 200),
  };
  struct Case {
    GroupKeys keys;
    const char* order;
  } cases[] = {
      // date, then filter, then source (not a key), then title; case is ignored, and
      // "a" and "A" keep the order they came in.
      {kDefaultGroupKeys, "d a A c b "},
      // source only: the source is not compared twice; ties fall to the title.
      {{4, 0, 0, 0}, "a A c d b "},
      // an unknown key counts as none.
      {{7, 0, 0, 0}, "a A c d b "},
      {{2, 1, 0, 0}, "d A c b a "},
  };
  for (const Case& c : cases) {
    std::vector<CEntry> sorted = entries;
    SortEntries(sorted, c.keys);
    EXPECT_EQ(Titles(sorted), c.order) << c.keys[0] << c.keys[1];
  }
}

TEST(EntryOrder, EqualEntriesKeepTheirOrder) {
  std::vector<CEntry> entries;
  for (int i = 0; i < 40; ++i) {
    CEntry e = Make("same", "S", "F", 5);
    e.url = std::to_string(i);
    entries.push_back(e);
  }
  SortEntries(entries, kDefaultGroupKeys);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(entries[static_cast<size_t>(i)].url, std::to_string(i));
}

TEST(EntryOrder, KeyComparisons) {
  const CEntry a = Make("t", "Corriere", "f", -5, "Rev");
  const CEntry b = Make("t", "CORRIERE", "g", 7, "rev");
  EXPECT_LT(CompareEntriesByKey(a, b, 0), 0) << "dates compare as signed numbers";
  EXPECT_LT(CompareEntriesByKey(a, b, 1), 0);
  EXPECT_EQ(CompareEntriesByKey(a, b, 2), 0);
  EXPECT_EQ(CompareEntriesByKey(a, b, 3), 0);
  EXPECT_EQ(CompareNamesNoCase("\xC0gata", "\xE0GATA"), 0) << "code page 1252 letters fold too";
}

TEST(GroupHeadings, NamesWithQuotesBecomeApostrophes) {
  const CEntry e = Make("t", "La \"Stampa\"", "My \"filter\"", 0, "Review \"one\"");
  EXPECT_EQ(GroupKeyText(e, 2), "My 'filter'");
  EXPECT_EQ(GroupKeyText(e, 3), "Review 'one'");
  EXPECT_EQ(GroupKeyText(e, 4), "La 'Stampa'");
  EXPECT_EQ(GroupKeyText(e, 0), "");
  EXPECT_EQ(GroupKeyText(e, 9), "");
  EXPECT_FALSE(GroupKeyText(e, 1).empty());
}

}  // namespace
}  // namespace cv
