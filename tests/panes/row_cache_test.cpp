// The row cache: the item counts a fill posts, the row to select at its end, review
// titles in the rows, stopping a fill, the growing mapping, sorting by every column key
// with its tie rules, the deletion of a selection's records, and the export walk.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "classify/categories.h"
#include "panes_fixture.h"

namespace cv::test {
namespace {

// Runs the row cache against a small article database and checks what it posts, stores, sorts,
// deletes and exports. A fill goes through SetQuery, Start and WaitCacheIdle: a worker walks the
// selected articles and posts counts to a sink, and the rows are read once it is idle. Other tests
// skip the fill and append rows by hand between BeginRows and SortRows, or set just the filter for
// deletion and export. The generation number links each post to the fill that sent it.
class RowCacheTest : public PanesFixture {
 protected:
  // `n` articles of review `review`, one a day backwards from 1 March 2024.
  void AddDated(int n, int32_t review = 1) {
    std::vector<Article> list;
    for (int i = 0; i < n; ++i) {
      Article a;
      a.review = review;
      // The date wraps after 300 articles, so larger tables hold repeated dates: T0 and T300 both
      // fall on 1 March 2024.
      a.date = Day(2024, 3, 1) - static_cast<int64_t>(i % 300) * 86400;
      a.title = "T" + std::to_string(i);
      list.push_back(a);
    }
    AddArticles(list);
  }
  // Starts a fill of `filter` and waits for its end.
  void Fill(CCache& cache, RecordingSink& sink, const std::string& filter, int rowToSelect = -1) {
    // The query must be set before Start. An ASSERT that fails here leaves just this helper, and
    // the calling test goes on.
    ASSERT_TRUE(cache.SetQuery(&sink, &sink));
    cache.rowToSelect = rowToSelect;
    ASSERT_TRUE(cache.Start(filter));
    cache.WaitCacheIdle();
  }
};

// The number of stored articles and the counts the sink must receive for them, in order.
struct CountCase {
  int rows;
  std::vector<int> counts;
};

// The closing post is sent even if it repeats the last one: 2000 rows give 0, 1000, 2000 and 2000
// again, and an empty list gives 0 twice.
TEST_F(RowCacheTest, AFillPostsItsCountAtTheStartEveryThousandRowsAndAtTheEnd) {
  const CountCase cases[] = {
      {0, {0, 0}},
      {1000, {0, 1000, 1000}},
      {2000, {0, 1000, 2000, 2000}},
      {2500, {0, 1000, 2000, 2500}},
  };
  int have = 0;
  for (const CountCase& c : cases) {
    // Adds just the difference to the case before, so the cases must be listed with rising row
    // counts.
    AddDated(c.rows - have);
    have = c.rows;
    CCache cache;
    RecordingSink sink;
    Fill(cache, sink, "ARTICLES->ID=1");
    EXPECT_EQ(sink.CountValues(), c.counts) << c.rows << " rows";
    EXPECT_EQ(cache.RowCount(), c.rows);
    ASSERT_FALSE(sink.counts.empty());
    EXPECT_EQ(sink.counts.front().flags, kCountNoScroll);
    EXPECT_EQ(sink.counts.back().flags, kCountNoInvalidateAll | kCountNoScroll);
    // A receiver can compare this number with the cache's current one to tell whether a post still
    // matters.
    for (const auto& post : sink.counts) EXPECT_EQ(post.generation, cache.Generation());
    EXPECT_TRUE(sink.selects.empty()) << "no row to select was set";
  }
}

TEST_F(RowCacheTest, TheRowToSelectIsClampedToTheLastRowAndDroppedForAnEmptyList) {
  AddDated(30);
  // With 30 rows, a wish for row 50 becomes 29, the last index. For the empty review 7, row 3
  // becomes -1 and no selection is posted.
  struct Case {
    std::string filter;
    int rowToSelect;
    std::vector<int> selected;
    int after;
  } cases[] = {
      {"ARTICLES->ID=1", 50, {29}, 29},
      {"ARTICLES->ID=1", 4, {4}, 4},
      {"ARTICLES->ID=1", -1, {}, -1},
      {"ARTICLES->ID=7", 3, {}, -1},
  };
  for (const Case& c : cases) {
    CCache cache;
    RecordingSink sink;
    Fill(cache, sink, c.filter, c.rowToSelect);
    std::vector<int> selected;
    for (const auto& s : sink.selects) selected.push_back(s.count);
    EXPECT_EQ(selected, c.selected) << c.filter << " " << c.rowToSelect;
    EXPECT_EQ(cache.rowToSelect, c.after);
  }
}

TEST_F(RowCacheTest, RowsCarryTheirReviewTitleAndTheNewestArticleComesFirst) {
  const int32_t known = AddReview("Economia");
  AddArticle({.review = known, .date = Day(2024, 1, 2), .title = "old"});
  AddArticle({.review = 999, .date = Day(2024, 1, 3), .title = "orphan"});
  AddArticle({.review = known, .date = Day(2024, 1, 4), .title = "new"});
  CCache cache;
  RecordingSink sink;
  // No article here has review -1, so this expression selects all three, the orphan included.
  Fill(cache, sink, "ARTICLES->ID<>-1");
  ASSERT_EQ(cache.RowCount(), 3);
  // The walk goes backwards from the last record.
  EXPECT_STREQ(cache.Row(0)->title, "new");
  EXPECT_STREQ(cache.Row(0)->reviewName, "Economia");
  EXPECT_STREQ(cache.Row(1)->title, "orphan");
  EXPECT_STREQ(cache.Row(1)->reviewName, "") << "a review no longer in the list leaves the title empty";
  EXPECT_STREQ(cache.Row(2)->reviewName, "Economia");
  // Record 1 was added first and ends up in the last row, because rows are filled from the end of
  // the table.
  EXPECT_EQ(cache.Row(2)->recno, 1);
}

TEST_F(RowCacheTest, AnExpressionTheEngineRefusesGivesAnEmptyListWithoutNotice) {
  AddDated(3);
  CCache cache;
  RecordingSink sink;
  Fill(cache, sink, "ARTICLES->NOSUCHFIELD=1");
  // The opening and closing posts still arrive, so a receiver sees the fill end in the same way as
  // for an empty list.
  EXPECT_EQ(sink.CountValues(), (std::vector<int>{0, 0}));
  EXPECT_EQ(cache.RowCount(), 0);
  EXPECT_TRUE(host_.notices.empty());
}

TEST_F(RowCacheTest, ResetDuringAFillStopsItAfterTheCurrentRowAndDeletesTheFile) {
  AddDated(2500);
  CCache cache;
  RecordingSink sink;
  std::mutex gate;
  std::condition_variable reached;
  bool atThousand = false;
  // The worker waits inside its 1000th-row post until the user interface has asked it
  // to stop, so the stop lands at a known row.
  sink.onCount = [&](int count) {
    // The callback runs on the worker thread. The closing post also carries 1000 here, but
    // Running() is false by then, so that call passes straight through.
    if (count != 1000) return;
    {
      // The lock is given back before the wait below. If it were held, the test thread could not
      // wake from its own wait and ask for the stop.
      std::lock_guard<std::mutex> hold(gate);
      atThousand = true;
    }
    reached.notify_all();
    while (cache.Running()) std::this_thread::yield();
  };
  ASSERT_TRUE(cache.SetQuery(&sink, &sink));
  // The name is kept now because the last check needs it after the reset.
  const std::string file = cache.TempFileName();
  ASSERT_TRUE(cache.Start("ARTICLES->ID=1"));
  const uint64_t generation = cache.Generation();
  {
    std::unique_lock<std::mutex> hold(gate);
    // The condition is tested under the lock, so a post that came before this wait began is not
    // missed, and a spurious wake-up does no harm.
    reached.wait(hold, [&] { return atThousand; });
  }
  // The worker stays in its post until Running() turns false, so the reset has to withdraw that
  // flag before it waits for the worker; the other order would hang.
  cache.ResetCache();
  EXPECT_FALSE(cache.Running());
  EXPECT_EQ(cache.RowCount(), 0);
  EXPECT_EQ(cache.Rows(), nullptr);
  EXPECT_NE(cache.Generation(), generation) << "posts of the stopped fill are recognisable as stale";
  EXPECT_EQ(sink.CountValues(), (std::vector<int>{0, 1000, 1000})) << "the fill stopped right after row 1000";
  struct stat st {};
  EXPECT_NE(::stat(file.c_str(), &st), 0) << "the temporary file is gone";
}

TEST_F(RowCacheTest, AFullMappingGrowsInsteadOfCuttingTheList) {
  AddDated(10);
  CCache cache;
  ASSERT_TRUE(cache.BeginRows());
  const int capacity = cache.Capacity();
  ListRowRecord* rows = cache.Rows();
  ListRowRecord row{};
  // Goes past twice the first capacity, so growth is certain. With a capacity of 1000 this appends
  // 2005 rows, and row 2004 holds record 2005.
  for (int i = 0; i < capacity * 2 + 5; ++i) {
    row.recno = i + 1;
    ASSERT_TRUE(cache.AppendRow(row)) << i;
  }
  EXPECT_GT(cache.Capacity(), capacity);
  // Code that took the address of the rows before the growth can go on using it.
  EXPECT_EQ(cache.Rows(), rows) << "growing never moves the rows";
  EXPECT_EQ(cache.Row(capacity * 2 + 4)->recno, capacity * 2 + 5);
  EXPECT_EQ(cache.Row(0)->recno, 1);
  EXPECT_TRUE(host_.notices.empty());
}

TEST_F(RowCacheTest, ATableWithMoreRowsThanItsSizeSuggestsIsListedWhole) {
  // An older table of 11 fields has shorter records than the estimate assumes, so the
  // first mapping cannot hold all its rows: the mapping grows and nothing is cut.
  CCBArticle& a = db_->articles;
  // The table, its index and its memo file are removed together, so that nothing of the fixture's
  // current layout is left beside the new table.
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::remove((a.GetPath() + ext).c_str());
  {
    xbase::Engine engine;
    std::vector<xbase::FieldDef> fields;
    for (const FieldSpec& f : CCBArticle::kFields11) fields.push_back({f.name, f.type, f.width, 0});
    ASSERT_NE(xbase::Table::Create(engine, a.GetPath() + ".DBF", fields), nullptr);
  }
  // The article object is set up again after its file was replaced by the one with 11 fields.
  a.SetUp(&db_->engine(), dir_);
  CCBArticle::s_indexCheckPending = false;
  const int rows = 10000;
  ASSERT_TRUE(a.Open(0));
  for (int i = 0; i < rows; ++i) {
    ASSERT_TRUE(a.AddNew());
    a.reviewId = 1;
    a.date = static_cast<time_t>(Day(2024, 3, 1));
    a.title = "T" + std::to_string(i);
    ASSERT_TRUE(a.Update());
  }
  a.Close();
  const int estimate = a.EstimateRecordCount();
  // This is the estimate rounded up to a whole number of steps: with steps of 1000, 7200 would
  // become 8000. It must stay below 10000, or the first mapping would hold everything and the test
  // would prove nothing about growth.
  ASSERT_LT((estimate + CCache::kRowStep - 1) / CCache::kRowStep * CCache::kRowStep, rows);
  CCache cache;
  RecordingSink sink;
  Fill(cache, sink, "ARTICLES->ID=1");
  EXPECT_EQ(cache.RowCount(), rows);
  EXPECT_EQ(sink.CountValues().back(), rows);
  // T0 was stored first, and its place in the very last row shows that the tail of the list was
  // kept.
  EXPECT_STREQ(cache.Row(rows - 1)->title, "T0");
  EXPECT_TRUE(host_.notices.empty());
}

// Builds a row for the comparison tests. The record starts zeroed, so fields not passed in are
// equal between rows. The texts are copied without a length check and must fit their fields with
// the closing zero.
ListRowRecord MakeRow(int read, int relevance, const char* title, const char* paper, const char* section, int64_t date,
                      int64_t artDate, const char* review, int category, const char* url) {
  ListRowRecord r{};
  r.read = read;
  r.relevance = relevance;
  std::strcpy(r.title, title);
  std::strcpy(r.paper, paper);
  std::strcpy(r.section, section);
  r.date = date;
  r.artDate = artDate;
  std::strcpy(r.reviewName, review);
  r.category = category;
  std::strcpy(r.url, url);
  return r;
}

TEST_F(RowCacheTest, CompareRowsOrdersEveryColumnKey) {
  CCache cache;
  // b is greater than a in exactly the field of each key; text keys ignore case.
  const int64_t y2000 = 946728000, y2040 = 2216376000;  // beyond 2038 too
  const ListRowRecord a = MakeRow(0, 1, "alpha", "ansa", "esteri", y2000, y2000, "economia", 1, "http://a");
  // The mixed case matters: by plain bytes \"BETA\" would come before \"alpha\", since capital
  // letters have the lower codes.
  const ListRowRecord b = MakeRow(1, 9, "BETA", "Corriere", "Interni", y2040, y2040, "Politica", 4, "HTTP://B");
  cache.ascending = 1;
  // A third argument of 0 means the cache's own sortKey and direction. Any other value names the
  // key itself and compares in descending order, even while ascending is 1.
  for (int key = 0; key <= 9; ++key) {
    cache.sortKey = key;
    EXPECT_LT(cache.CompareRows(a, b, 0), 0) << "key " << key << " by the sort key, ascending";
    // Key 0 cannot be asked for this way, because 0 already stands for the cache's own key.
    if (key != 0) {
      EXPECT_GT(cache.CompareRows(a, b, key), 0) << "key " << key << " given: descending";
    }
    cache.ascending = 0;
    EXPECT_GT(cache.CompareRows(a, b, 0), 0) << "key " << key << " descending";
    cache.ascending = 1;
  }
  cache.sortKey = 10;
  EXPECT_EQ(cache.CompareRows(a, b, 0), 0) << "an unknown key compares equal";
  const ListRowRecord upper = MakeRow(0, 0, "ALPHA", "", "", 0, 0, "", 0, "");
  EXPECT_EQ(cache.CompareRows(a, upper, 2), 0) << "titles ignore letter case";
}

TEST_F(RowCacheTest, SortingBreaksTiesByNewerDateThenHigherRelevance) {
  CCache cache;
  ASSERT_TRUE(cache.BeginRows());
  // Four rows share the title a and four share the date 100, so each sort below has ties to break.
  struct R {
    const char* title;
    int64_t date;
    int relevance;
  } rows[] = {{"b", 100, 1}, {"a", 100, 5}, {"a", 300, 1}, {"a", 100, 9}, {"c", 200, 0}, {"a", 200, 3}};
  for (const R& r : rows) ASSERT_TRUE(cache.AppendRow(MakeRow(0, r.relevance, r.title, "", "", r.date, 0, "", 0, "")));
  auto order = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < cache.RowCount(); ++i)
      out.push_back(std::string(cache.Row(i)->title) + "/" + std::to_string(cache.Row(i)->date) + "/" +
                    std::to_string(cache.Row(i)->relevance));
    return out;
  };
  // Ascending turns just the main key. Within title a the dates still fall from 300 to 100, and at
  // date 100 relevance 9 precedes 5.
  cache.sortKey = 2;
  cache.ascending = 1;
  cache.SortRows();
  EXPECT_EQ(order(), (std::vector<std::string>{"a/300/1", "a/200/3", "a/100/9", "a/100/5", "b/100/1", "c/200/0"}));
  // By date: relevance alone breaks the tie.
  cache.sortKey = 5;
  cache.ascending = 0;
  cache.SortRows();
  EXPECT_EQ(order(), (std::vector<std::string>{"a/300/1", "a/200/3", "c/200/0", "a/100/9", "a/100/5", "b/100/1"}))
      << "descending dates, then relevance; titles play no part";
  // By relevance: the date alone breaks the tie.
  cache.sortKey = 1;
  cache.ascending = 1;
  cache.SortRows();
  // The two rows of relevance 1 show the tie rule: date 300 comes before date 100 although
  // relevance itself rises.
  EXPECT_EQ(order(), (std::vector<std::string>{"c/200/0", "a/300/1", "b/100/1", "a/200/3", "a/100/5", "a/100/9"}));
}

TEST_F(RowCacheTest, SortingManyRowsGivesTheSameOrderAsAStableReference) {
  CCache cache;
  ASSERT_TRUE(cache.BeginRows());
  uint32_t seed = 12345;
  // A fixed seed makes the rows repeat from run to run. The unsigned product wraps at 32 bits by
  // definition, so no overflow rule is broken.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    char title[16];
    // Fifty titles for 3000 rows make about 60 rows per title, which brings the tie rules into
    // play often.
    std::snprintf(title, sizeof title, "t%02u", next() % 50);
    ASSERT_TRUE(cache.AppendRow(MakeRow(0, static_cast<int>(next() % 7), title, "", "", 1000 + next() % 40, 0, "", 0, "")));
  }
  cache.sortKey = 2;
  cache.ascending = 1;
  cache.SortRows();
  // Comparing neighbours is enough, since an order that holds between each pair of neighbours
  // holds for the whole list. The titles are in lower case, so strcmp agrees with a comparison
  // that ignores case.
  for (int i = 1; i < cache.RowCount(); ++i) {
    const ListRowRecord& p = *cache.Row(i - 1);
    const ListRowRecord& q = *cache.Row(i);
    const int byTitle = std::strcmp(p.title, q.title);
    ASSERT_LE(byTitle, 0) << i;
    if (byTitle == 0) {
      ASSERT_GE(p.date, q.date) << i;
      if (p.date == q.date) {
        ASSERT_GE(p.relevance, q.relevance) << i;
      }
    }
  }
}

TEST_F(RowCacheTest, DeleteAllRecordsDeletesWhatTheFilterSelectsAndCountsEach) {
  const auto recnos = AddArticles({{.review = 1}, {.review = 2}, {.review = 1}});
  CCache cache;
  // The deletion works from the filter alone: no query is set and no fill has run, so the cache
  // has no rows at this point.
  cache.filter = "ARTICLES->ID=1";
  cache.ascending = 1;
  cache.DeleteAllRecords();
  EXPECT_TRUE(IsDeleted(recnos[0]));
  EXPECT_FALSE(IsDeleted(recnos[1]));
  EXPECT_TRUE(IsDeleted(recnos[2]));
  EXPECT_EQ(g_Settings.deletedArticles, 2);
}

TEST_F(RowCacheTest, TheExportWalkHandsOutEveryArticleWithItsAttachment) {
  AddArticle({.review = 3, .title = "plain", .text = "only text", .category = 0});
  {
    CCBArticle& a = db_->articles;
    ASSERT_TRUE(a.Open(0));
    ASSERT_TRUE(a.AddNew());
    a.reviewId = 3;
    a.date = static_cast<time_t>(Day(2024, 3, 6));
    a.title = "picture";
    a.text = "caption";
    a.attachmentExt = "jpg";
    // The length counts 4 raw bytes and 11 characters of text. The space also ends the hexadecimal
    // escape before it.
    a.blob = std::string("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
    a.category = -1;
    ASSERT_TRUE(a.Update());
    a.Close();
  }
  AddArticle({.review = 4, .title = "other review"});
  CCache exports;
  exports.filter = "ARTICLES->ID=3";
  // Ascending hands the articles out in the order they were stored, so the plain one comes first.
  exports.ascending = 1;
  ListRowWalk walk(exports);
  EXPECT_EQ(walk.Count(), 2);
  // Each call returns one article, and a null pointer marks the end. The first flag leaves out the
  // text and the third stops the walk.
  auto first = walk.Next(false, false, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title, "plain");
  EXPECT_EQ(first->text, "only text");
  EXPECT_FALSE(first->HasAttachment());
  auto second = walk.Next(false, false, false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->title, "picture");
  EXPECT_EQ(second->attachment, std::string("\xFF\xD8\xFF\xE0 jpeg bytes", 15));
  EXPECT_EQ(second->attachmentExt, "jpg");
  EXPECT_EQ(second->categoryName, GetCategoryName(-1));
  EXPECT_EQ(walk.Next(false, false, false), nullptr);
  // A new walk starts over; stopping it ends it at once.
  auto again = walk.Next(true, false, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text, "") << "the text was skipped";
  // A second walk over another holder runs beside the first one.
  CCache other;
  other.filter = "ARTICLES->ID=4";
  ListRowWalk beside(other);
  auto fromOther = beside.Next(false, false, false);
  ASSERT_NE(fromOther, nullptr);
  EXPECT_EQ(fromOther->title, "other review");
  EXPECT_EQ(walk.Next(false, false, true), nullptr);
  EXPECT_EQ(walk.Next(false, false, true), nullptr) << "a stop with no walk returns nothing";
  // This walk had one article and ends by itself. Stopping the first walk in between neither
  // rewound it nor cut it short.
  EXPECT_EQ(beside.Next(false, false, false), nullptr);
  CCache empty;
  empty.filter = "ARTICLES->ID=99";
  ListRowWalk none(empty);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.Next(false, false, false), nullptr);
}

}  // namespace
}  // namespace cv::test
