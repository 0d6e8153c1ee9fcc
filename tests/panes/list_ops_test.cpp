// The list operations: the deletion question, the deletion planners, the deletions of
// the selected rows, of all rows, of repeated and same-title articles and of faulty
// articles, every branch of giving a category with the classifier's learning, and
// reading the categories again.
#include "panes/list_ops.h"

#include <cstring>
#include <thread>

#include <map>

#include "classify/bayes.h"
#include "classify/categories.h"
#include "panes/list_pane.h"
#include "panes_fixture.h"
#include "retrieval/page_markers.h"
#include "platform/cp1252.h"

namespace cv::test {
namespace {

// Joins a ListPane to a fake list port and a recording sink, on top of the database and host of
// PanesFixture. The tests fill the table with AddArticles, list it with ShowAll, mark rows on the
// port and call one pane operation. They then compare the cached rows, the stored records, the
// port and what the host was told.
class ListOpsTest : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    // The one sink stands in for both receivers the pane is given, so what the pane reports is
    // only recorded until a test passes it on.
    pane_ = std::make_unique<ListPane>(port_, &sink_, &sink_);
    host_.list = pane_.get();
  }
  // The host holds a plain pointer to the pane, so it is cleared before the pane is destroyed. The
  // classifier is one object shared by the whole process. Emptying it and switching it off keeps
  // the words learned in one test out of the counts of the next.
  void TearDown() override {
    host_.list = nullptr;
    pane_.reset();
    TheBayesClassifier().Clear();
    TheBayesClassifier().SetEnabled(false);
    PanesFixture::TearDown();
  }
  // Shows every article (newest first), as the history root does.
  void ShowAll() {
    // The cache fills in the background, so the wait comes before the counts are read. The sink
    // has only recorded the counts, and they are handed to the pane here, each with the generation
    // it belongs to. Clearing them stops a second ShowAll in the same test from delivering old
    // ones again. Clearing the shown rows leaves only those that the tested operation shows.
    pane_->ShowReviewSelection(NodeRef{}, -1);
    pane_->Cache().WaitCacheIdle();
    for (const auto& c : sink_.counts) pane_->OnItemCount(c.generation, c.count);
    sink_.counts.clear();
    host_.shown.clear();
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    for (int i = 0; i < pane_->Cache().RowCount(); ++i) out.push_back(pane_->Cache().Row(i)->title);
    return out;
  }
  // Makes a record unreadable for the operations: its row names a record that is not there.
  // The row's article is deleted from the table behind the list's back.
  void BreakRow(int row) {
    // A second article object on the same table does the deletion, so the pane's cached row stays
    // as it was and still holds the record number. A failed ASSERT leaves only this helper, and
    // the calling test runs on.
    CCBArticle other;
    other.SetUpTable(&db_->engine(), db_->articles.Folder(), kArticlesTable);
    ASSERT_TRUE(other.Open(0));
    ASSERT_TRUE(other.Go(pane_->Cache().Row(row)->recno));
    other.DeleteRecord();
    other.Close();
  }

  FakeListPort port_;
  RecordingSink sink_;
  std::unique_ptr<ListPane> pane_;
};

TEST_F(ListOpsTest, TheDeletionQuestionNamesOneOrManyArticles) {
  EXPECT_EQ(FormatDeleteQuestion(0), "");
  // Core texts are code page 1252.
  EXPECT_EQ(FormatDeleteQuestion(1),
            Utf8ToCp1252("Si è sicuri di voler eliminare definitivamente l'articolo selezionato?"));
  // The source is UTF-8, where "è" takes two bytes, while the function gives one byte for it,
  // hence the conversion. One article has a wording of its own without a number. From the plural
  // on, the count is part of the text.
  EXPECT_EQ(FormatDeleteQuestion(7),
            Utf8ToCp1252("Si è sicuri di voler eliminare definitivamente i 7 articoli selezionati?"));
}

// Fields other than the three texts stay zero, so a plan can differ between rows only by address,
// source or title.
ListRowRecord PlanRow(const char* url, const char* paper, const char* title) {
  ListRowRecord r{};
  std::strcpy(r.url, url);
  std::strcpy(r.paper, paper);
  std::strcpy(r.title, title);
  return r;
}

TEST_F(ListOpsTest, DuplicatePlansKeepTheLowestRowOfEachAddressAndSource) {
  const ListRowRecord rows[] = {
      PlanRow("http://a.it/x", "Ansa", "1"),   // 0: newest of three
      PlanRow("http://a.it/x", "Ansa", "2"),   // 1
      PlanRow("http://a.it/x", "Ansa", "3"),   // 2: oldest, stays
      PlanRow("http://a.it/x", "Corriere", "4"),  // another source: stays
      PlanRow("HTTP://A.IT/y", "Ansa", "5"),   // 4: same as 5 apart from scheme and host case
      PlanRow("http://a.it/y", "Ansa", "6"),   // 5: stays
      PlanRow("http://a.it/Y", "Ansa", "7"),   // 6: the path differs in case: stays
  };
  // "Lowest" means furthest down the list, so the highest index of a group stays. Rows 0, 1 and 2
  // form one group and 2 stays. Rows 4 and 5 form another and 5 stays. The plan runs from the
  // highest index down, so that removing a row does not shift those still to be removed.
  EXPECT_EQ(PlanDuplicateRows(rows, 7), (std::vector<int>{4, 1, 0}));
  // Only the scheme and host are put in lower case, because paths and queries may be case
  // sensitive. A text without a scheme has no host to recognise and comes back unchanged.
  EXPECT_EQ(UrlIdentity("HTTPS://Example.ORG/Path?Q=A"), "https://example.org/Path?Q=A");
  EXPECT_EQ(UrlIdentity("no-scheme/PATH"), "no-scheme/PATH");
}

TEST_F(ListOpsTest, SameTitlePlansIgnoreCaseAndSources) {
  const ListRowRecord rows[] = {
      PlanRow("u1", "Ansa", "Il Titolo"),
      PlanRow("u2", "Corriere", "il titolo"),
      PlanRow("u3", "Ansa", "Altro"),
  };
  // Rows 0 and 1 match although both the case and the source differ. Row 1 is the lower one and
  // stays, so only 0 is planned.
  EXPECT_EQ(PlanSameTitleRows(rows, 3), (std::vector<int>{0}));
}

TEST_F(ListOpsTest, FaultyTextsCarryTheReloadLinkAfterTheirStart) {
  const std::string link(kReloadLink);
  // The position of the link decides: it counts only when something precedes it. Another "app:"
  // link does not count at all.
  EXPECT_TRUE(IsFaultyText("<p>Errore</p>" + link + "Ricarica</a>"));
  EXPECT_FALSE(IsFaultyText(link + "Ricarica</a>")) << "a text beginning with the link stays";
  EXPECT_FALSE(IsFaultyText("<a href=\"app:other\">"));
}

TEST_F(ListOpsTest, DeletingTheLastThreeRowsShowsTheRowThatIsThenLast) {
  const auto r = AddArticles({{.title = "a"}, {.title = "b"}, {.title = "c"}, {.title = "d"}, {.title = "e"}});
  ShowAll();  // e d c b a
  // The list runs opposite to the order of adding, so rows 2, 3 and 4 are c, b and a, which are
  // r[2], r[1] and r[0].
  for (int k : {2, 3, 4}) port_.SetRowState(k, true);
  pane_->DeleteSelected();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"e", "d"}));
  EXPECT_EQ(port_.count, 2);
  EXPECT_EQ(port_.deleted, (std::vector<int>{4, 3, 2})) << "highest row first";
  EXPECT_TRUE(IsDeleted(r[0]) && IsDeleted(r[1]) && IsDeleted(r[2]));
  EXPECT_FALSE(IsDeleted(r[3]));
  EXPECT_EQ(g_Settings.deletedArticles, 3);
  // The first deleted row was 2, but only rows 0 and 1 are left, so the row to show is pulled back
  // to 1.
  EXPECT_EQ(host_.shown, (std::vector<int>{1}));
  EXPECT_EQ(host_.homePages, 1);
  EXPECT_TRUE(port_.redraw);
}

TEST_F(ListOpsTest, DeletingWithNothingSelectedDeletesNothing) {
  AddArticles({{.title = "a"}, {.title = "b"}});
  ShowAll();
  pane_->DeleteSelected();
  EXPECT_EQ(pane_->Cache().RowCount(), 2);
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_EQ(g_Settings.deletedArticles, 0);
}

TEST_F(ListOpsTest, ASelectedRowWhoseRecordIsGoneLeavesTheList) {
  AddArticles({{.title = "a"}, {.title = "b"}});
  ShowAll();  // b a
  // The row stays in the cache while its record is already deleted. The pane must drop the row
  // without counting a deletion of its own.
  BreakRow(0);
  port_.SetRowState(0, true);
  pane_->DeleteSelected();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(g_Settings.deletedArticles, 0) << "nothing was deleted in the table";
}

// Another program deletes an article and packs the table after the list was filled,
// so that the rows below it name the records of other articles: each operation on a
// listed row reaches that row's own article, or refuses it and has the list refilled.
TEST_F(ListOpsTest, AfterAPackByAnotherProgramEachRowActionReachesItsOwnArticleOrNone) {
  std::vector<Article> articles;
  for (const char* t : {"a", "b", "c", "d", "e"}) articles.push_back({.title = t, .url = std::string("http://x.it/") + t});
  AddArticles(articles);
  ShowAll();  // e d c b a
  {
    CCBArticle other;
    other.SetUpTable(&db_->engine(), db_->articles.Folder(), kArticlesTable);
    ASSERT_TRUE(other.Open(0));
    ASSERT_TRUE(other.Go(2));
    ASSERT_EQ(other.title, "b");
    other.DeleteRecord();
    // Packing closes the gap and renumbers the records: a1 b2 c3 d4 e5 becomes a1 c2 d3 e4. The
    // listed rows keep the old numbers, so "d" (4) points at e, "c" (3) at d, "b" (2) at c, and
    // "e" (5) past the end.
    ASSERT_EQ(other.table()->Pack(nullptr), 0);
    other.Close();
  }
  // Reads the table itself, not the list, so that a change to the wrong article shows up. Deleted
  // records keep their number until a pack and have to be skipped. The map is keyed by title,
  // which works because the titles here are all different.
  const auto live = [&] {
    std::map<std::string, int> out;  // title -> category
    CCBArticle& t = db_->articles;
    EXPECT_TRUE(t.Open(1));
    for (long r = 1; r <= t.table()->RecordCount(); ++r)
      if (t.Go(r) && !t.table()->Deleted()) out[t.title] = t.category;
    t.Close();
    return out;
  };
  // Row "d" now names the record of "e".
  port_.SetRowState(1, true);
  // Trusting the record number alone would delete "e". The article "d" has to be found at record 3
  // instead.
  pane_->DeleteSelected();
  EXPECT_EQ(live(), (std::map<std::string, int>{{"a", 0}, {"c", 0}, {"e", 0}}));
  EXPECT_TRUE(host_.notices.empty());
  // Rows: e c b a. Row "c" names the record of "d", which is gone.
  port_.ClearSelection();
  port_.SetRowState(1, true);
  pane_->SetCategory(3);
  EXPECT_EQ(live(), (std::map<std::string, int>{{"a", 0}, {"c", 3}, {"e", 0}}));
  EXPECT_EQ(pane_->Cache().Row(1)->category, 3);
  // Row "b" has no article any more: nothing is changed, the user is told and the
  // list is filled again.
  port_.ClearSelection();
  port_.SetRowState(2, true);
  pane_->SetCategory(4);
  // Record 2 exists and is live, but it holds "c". A refusal therefore has to rest on the
  // article's content, not on whether the record can be read.
  EXPECT_EQ(host_.refills.size(), 1u);
  pane_->DeleteSelected();
  EXPECT_EQ(host_.refills.size(), 2u);
  EXPECT_EQ(live(), (std::map<std::string, int>{{"a", 0}, {"c", 3}, {"e", 0}}));
  // Only the deletion of "d" counts. The one made by the other program and the refused one do not.
  EXPECT_EQ(g_Settings.deletedArticles, 1);
  ASSERT_EQ(host_.notices.size(), 2u);
  EXPECT_NE(host_.notices[0].find("dell'elenco non sono"), std::string::npos) << host_.notices[0];
}

TEST_F(ListOpsTest, DeleteAllDeletesTheSelectionsRecords) {
  const auto r = AddArticles({{.review = 1}, {.review = 2}, {.review = 1}});
  NodeRef node;
  node.kind = NodeKind::kReview;
  node.reviewId = 1;
  pane_->ShowReviewSelection(node, -1);
  pane_->Cache().WaitCacheIdle();
  // No row is selected and the recorded counts were not passed to the pane. The operation has to
  // work on everything the review's selection holds, and the article of review 2 lies outside it.
  pane_->DeleteAll();
  EXPECT_EQ(port_.count, 0);
  EXPECT_TRUE(IsDeleted(r[0]));
  EXPECT_FALSE(IsDeleted(r[1]));
  EXPECT_TRUE(IsDeleted(r[2]));
  EXPECT_EQ(g_Settings.deletedArticles, 2);
}

TEST_F(ListOpsTest, DeletingDuplicatesKeepsTheOldestOfEachAddressAndSource) {
  const auto r = AddArticles({
      {.date = Day(2024, 1, 1), .title = "old", .url = "http://a.it/x", .source = "Ansa"},
      {.date = Day(2024, 1, 2), .title = "mid", .url = "http://a.it/x", .source = "Ansa"},
      {.date = Day(2024, 1, 3), .title = "new", .url = "http://a.it/x", .source = "Ansa"},
      {.date = Day(2024, 1, 3), .title = "other source", .url = "http://a.it/x", .source = "Corriere"},
      {.date = Day(2024, 1, 4), .title = "single", .url = "http://b.it/", .source = "Ansa"},
  });
  ShowAll();
  pane_->DeleteDuplicates();
  // The operation first sorts by address (column 9) and leaves the list that way, which is why
  // "single" moves from the top to the end. Row 1, the one shown afterwards, is then "old", the
  // article kept from the group.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"other source", "old", "single"}));
  EXPECT_TRUE(IsDeleted(r[1]) && IsDeleted(r[2]));
  EXPECT_FALSE(IsDeleted(r[0]) || IsDeleted(r[3]) || IsDeleted(r[4]));
  EXPECT_EQ(g_Settings.deletedArticles, 2);
  EXPECT_EQ(pane_->SortColumn(), 9);
  EXPECT_EQ(host_.shown, (std::vector<int>{1}));
}

TEST_F(ListOpsTest, ADuplicateWhoseRecordCannotBeReadStaysInTheList) {
  AddArticles({{.date = Day(2024, 1, 1), .title = "old", .url = "http://a.it/x"},
               {.date = Day(2024, 1, 2), .title = "new", .url = "http://a.it/x"}});
  ShowAll();  // new old: the sort by address keeps that order
  BreakRow(0);
  // Unlike DeleteSelected, which drops a row whose record is gone, this operation keeps a row it
  // could not delete.
  pane_->DeleteDuplicates();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(g_Settings.deletedArticles, 0);
}

TEST_F(ListOpsTest, DeletingSameTitlesKeepsTheOldestWhateverTheCase) {
  const auto r = AddArticles({{.date = Day(2024, 1, 1), .title = "Borsa", .source = "Ansa"},
                              {.date = Day(2024, 1, 2), .title = "BORSA", .source = "Corriere"},
                              {.date = Day(2024, 1, 3), .title = "Meteo"}});
  ShowAll();
  // The list is sorted by title (column 2) and stays so. "BORSA" is the newer of the pair and
  // goes, although it comes from another source.
  pane_->DeleteSameTitle();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Borsa", "Meteo"}));
  EXPECT_TRUE(IsDeleted(r[1]));
  EXPECT_EQ(pane_->SortColumn(), 2);
}

// Runs the scan at once, as the progress window would on its worker.
std::vector<int32_t> RunNow(const FaultyScan& scan, int) {
  // Nothing sets the stop flag, so the scan runs to its end. Both counters can be locals because
  // the scan has finished before this function returns.
  std::atomic<int> stop{0}, progress{0};
  return scan(stop, progress);
}

TEST_F(ListOpsTest, FaultyArticlesAreFoundByAScanAndDeletedByTheList) {
  const std::string link(kReloadLink);
  const auto r = AddArticles({
      {.title = "ok", .text = "<p>testo</p>"},
      {.title = "faulty", .text = "<p>Errore</p>" + link + "Ricarica</a>"},
      {.title = "link first", .text = link + "Ricarica</a>"},
      {.title = "faulty too", .text = std::string(400, 'x') + link + "</a>"},
  });
  ShowAll();  // faulty too, link first, faulty, ok
  int total = -1;
  // The callback takes the place of the progress window. It receives the scan and the number of
  // rows to examine, and what it returns decides which rows the pane deletes afterwards.
  pane_->DeleteFaulty([&](const FaultyScan& scan, int n) {
    total = n;
    EXPECT_FALSE(port_.redraw) << "the list is frozen while the scan runs";
    return RunNow(scan, n);
  });
  EXPECT_EQ(total, 4);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"link first", "ok"}));
  EXPECT_TRUE(IsDeleted(r[1]) && IsDeleted(r[3]));
  EXPECT_FALSE(IsDeleted(r[0]) || IsDeleted(r[2]));
  // One hide matched by one show, so the categories are visible again once the operation ends.
  EXPECT_EQ(host_.categoryHides, 1);
  EXPECT_EQ(host_.categoryShows, 1);
  EXPECT_TRUE(port_.redraw);
}

TEST_F(ListOpsTest, StoppingTheFaultyScanKeepsTheRowsNotYetExamined) {
  const std::string bad = "<p>x</p>" + std::string(kReloadLink);
  AddArticles({{.title = "f1", .text = bad}, {.title = "f2", .text = bad}, {.title = "f3", .text = bad}});
  ShowAll();  // f3 f2 f1: the scan starts from the last row (f1)
  pane_->DeleteFaulty([&](const FaultyScan& scan, int) {
    std::atomic<int> stop{0}, progress{0};
    // The user presses Cancel once two records have been looked at.
    std::vector<int32_t> found;
    // The watcher ends only when the scan has reported two records, so the scan has to advance the
    // progress for each one. It is joined before the callback returns, because it refers to the
    // callback's local variables.
    std::thread watcher([&] {
      while (progress.load() < 2) std::this_thread::yield();
      stop = 1;
    });
    // The rows are copied, bottom row first. With only f1 and f2 handed over, f3 cannot be found,
    // whatever the moment at which the stop flag is seen.
    const std::vector<ListRowRecord> rows{*pane_->Cache().Row(2), *pane_->Cache().Row(1)};  // f1, f2
    found = ScanFaultyRecords(pane_->Cache().Database().articles, rows, stop, progress);
    watcher.join();
    (void)scan;
    return found;
  });
  EXPECT_EQ(Titles(), (std::vector<std::string>{"f3"}));
}

// Gives the review a class that is enabled and learning, with buckets for categories 2 and 5 only.
// Tests that use 0, 7 or -1 rely on those having no bucket. The shared classifier is emptied
// first, so every count starts at zero.
class SetCategoryTest : public ListOpsTest {
 protected:
  void SetUp() override {
    ListOpsTest::SetUp();
    review_ = AddReview("Economia");
    CBayesClassifier& b = TheBayesClassifier();
    b.Clear();
    b.SetEnabled(true);
    b.SetLearning(true);
    b.AddClass(review_);
    b.EnableClass(review_, true);
    b.SetClassLearning(review_, true);
    b.AddBucket(review_, 2);
    b.AddBucket(review_, 5);
  }
  int32_t review_ = 0;
};

TEST_F(SetCategoryTest, MovingALearnedArticleMovesItsWordsBetweenBuckets) {
  CBayesClassifier& b = TheBayesClassifier();
  const std::string text = "<p>borsa mercati titoli</p>";
  const auto r = AddArticles({{.review = review_, .title = "Mercati", .text = text, .category = 2, .frame = "1"}});
  // Teaches bucket 2 the title, a space and the text, the same words that SetCategory has to take
  // out again. The frame "1" marks the article as already learned, and without it nothing would be
  // removed from the old bucket.
  ASSERT_TRUE(b.Learn(0, "Mercati " + text, review_, 2));
  const uint32_t words = b.WordCount(review_, 2);
  ASSERT_GT(words, 0u);
  ShowAll();
  port_.SetRowState(0, true);
  pane_->SetCategory(5);
  EXPECT_EQ(b.DocumentCount(review_, 2), 0u);
  EXPECT_EQ(b.DocumentCount(review_, 5), 1u);
  EXPECT_EQ(b.WordCount(review_, 2), 0u);
  // The same number of words must arrive as was taken out. A difference would mean that unlearning
  // and learning read the article differently.
  EXPECT_EQ(b.WordCount(review_, 5), words);
  EXPECT_EQ(Stored(r[0]).category, 5);
  EXPECT_EQ(Stored(r[0]).frame, "1");
  EXPECT_EQ(Stored(r[0]).text, text) << "the text is not rewritten";
  EXPECT_EQ(pane_->Cache().Row(0)->category, 5);
}

TEST_F(SetCategoryTest, ANeverLearnedArticleIsLearnedIntoTheNewCategory) {
  CBayesClassifier& b = TheBayesClassifier();
  const auto r = AddArticles({{.review = review_, .title = "Nuovo", .text = "<p>parole nuove</p>", .category = 0,
                               .author = "Rossi"}});
  ShowAll();
  port_.SetRowState(0, true);
  // The empty frame says that no bucket holds these words yet, so they are only added. The frame
  // then becomes "1", and the cached row's pageKind follows without the list being filled again.
  pane_->SetCategory(2);
  EXPECT_EQ(b.DocumentCount(review_, 2), 1u);
  EXPECT_GT(b.WordCount(review_, 2), 0u);
  EXPECT_EQ(Stored(r[0]).frame, "1");
  EXPECT_EQ(pane_->Cache().Row(0)->pageKind, 1);
  EXPECT_EQ(Stored(r[0]).category, 2);
}

TEST_F(SetCategoryTest, TheClassifierLearnsTheArticlesRegionOfItsPage) {
  // The words after the div are there to be left out. Learning the whole page would give a higher
  // word count than the region alone.
  const std::string page = "<html><body><div id=\"art\">borsa mercati titoli</div>pubblicita offerte sconti</body></html>";
  const std::string pattern = "<div id=\"art\">(.*)=articolo=</div>";
  AddArticles({{.review = review_, .title = "Mercati", .text = MarkArticlePage(page, pattern), .category = 0}});
  ShowAll();
  port_.SetRowState(0, true);
  pane_->SetCategory(2);
  // What learning the region alone gives, in a classifier of its own.
  CBayesClassifier expected;
  expected.SetEnabled(true);
  expected.AddClass(review_);
  expected.AddBucket(review_, 2);
  ASSERT_TRUE(expected.Learn(0, "Mercati borsa mercati titoli", review_, 2));
  EXPECT_EQ(TheBayesClassifier().WordCount(review_, 2), expected.WordCount(review_, 2));
}

TEST_F(SetCategoryTest, WithoutTheOldBucketTheCategoryIsStoredWithoutMovingWords) {
  CBayesClassifier& b = TheBayesClassifier();
  const auto r = AddArticles({{.review = review_, .category = 7, .frame = "1"}});
  ShowAll();
  port_.SetRowState(0, true);
  // The frame says the article was learned, but category 7 has no bucket to take its words from.
  // The move is then skipped as a whole, and bucket 5 gets nothing either.
  pane_->SetCategory(5);
  EXPECT_EQ(b.DocumentCount(review_, 5), 0u);
  EXPECT_EQ(Stored(r[0]).category, 5);
}

TEST_F(SetCategoryTest, CategoryMinusOneNeverTeachesTheClassifierAndClearsTheFrame) {
  CBayesClassifier& b = TheBayesClassifier();
  struct Case {
    int from, to;
  } cases[] = {{-1, 2}, {2, -1}};
  // Both directions are tried, from -1 and to -1. The second pass adds another article, which is
  // again row 0 after ShowAll. The selection left by the first pass is cleared so that only this
  // row is changed.
  for (const Case& c : cases) {
    const auto r = AddArticles({{.review = review_, .category = c.from, .frame = "1"}});
    ShowAll();
    port_.ClearSelection();
    port_.SetRowState(0, true);
    pane_->SetCategory(c.to);
    EXPECT_EQ(Stored(r[0]).category, c.to);
    // The frame "1" goes away because no bucket holds the article's words under the new category.
    EXPECT_EQ(Stored(r[0]).frame, "") << c.from << " -> " << c.to;
    EXPECT_EQ(pane_->Cache().Row(0)->pageKind, 0);
  }
  EXPECT_EQ(b.DocumentCount(review_, -1), 0u);
  EXPECT_EQ(b.DocumentCount(review_, 2), 0u);
}

TEST_F(SetCategoryTest, TheSameCategoryChangesNothingNotEvenTheFrame) {
  // A frame of "3" differs from both values a change of category leaves behind, "1" and empty, so
  // any rewriting of the record would show.
  const auto r = AddArticles({{.review = review_, .category = 2, .frame = "3"}});
  ShowAll();
  port_.SetRowState(0, true);
  pane_->SetCategory(2);
  EXPECT_EQ(Stored(r[0]).frame, "3");
  EXPECT_EQ(TheBayesClassifier().DocumentCount(review_, 2), 0u);
}

TEST_F(SetCategoryTest, WithLearningOffTheChangeIsStoredPlain) {
  // Only the learning is switched off, while the classifier stays enabled. SetUp turns it on again
  // for the next test of this fixture.
  TheBayesClassifier().SetLearning(false);
  const auto r = AddArticles({{.review = review_, .category = 0, .frame = "1"}});
  ShowAll();
  port_.SetRowState(0, true);
  pane_->SetCategory(5);
  EXPECT_EQ(Stored(r[0]).category, 5);
  // Bucket 5 never received the words, so the old mark "1" must not survive. A later change would
  // otherwise try to take them out of there.
  EXPECT_EQ(Stored(r[0]).frame, "");
  EXPECT_EQ(TheBayesClassifier().DocumentCount(review_, 5), 0u);
}

TEST_F(SetCategoryTest, GivingACategoryMovesOnToTheNextArticle) {
  AddArticles({{.review = review_, .title = "c"}, {.review = review_, .title = "b"}, {.review = review_, .title = "a"}});
  ShowAll();  // a b c
  port_.SetRowState(0, true);
  port_.SetRowState(1, true);
  pane_->SetCategory(5);
  // The next article is the one below the last selected row: after rows 0 and 1 it is row 2. It is
  // selected and shown but keeps its own category.
  EXPECT_EQ(port_.SelectedRows(), (std::vector<int>{2}));
  EXPECT_EQ(host_.shown, (std::vector<int>{2}));
  EXPECT_EQ(pane_->Cache().Row(0)->category, 5);
  EXPECT_EQ(pane_->Cache().Row(1)->category, 5);
  EXPECT_EQ(pane_->Cache().Row(2)->category, 0);
  // On the last row the selection stays.
  port_.ClearSelection();
  port_.SetRowState(2, true);
  host_.shown.clear();
  pane_->SetCategory(5);
  EXPECT_EQ(port_.SelectedRows(), (std::vector<int>{2}));
  EXPECT_TRUE(host_.shown.empty());
}

TEST_F(SetCategoryTest, NothingSelectedChangesNothing) {
  const auto r = AddArticles({{.review = review_, .category = 0}});
  ShowAll();
  pane_->SetCategory(5);
  EXPECT_EQ(Stored(r[0]).category, 0);
}

TEST_F(ListOpsTest, ReloadingCategoriesReadsThemFromTheRecords) {
  const auto r = AddArticles({{.category = 0}, {.category = 0}});
  ShowAll();
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(0));
  ASSERT_TRUE(a.Go(r[0]));
  // The change goes straight to the table, so the cached row still says 0 until the categories are
  // read again. r[0] was added first and is therefore row 1, below the newer article.
  a.category = 4;
  ASSERT_TRUE(a.Update());
  a.Close();
  pane_->ReloadCategories();
  EXPECT_EQ(pane_->Cache().Row(1)->category, 4);
  EXPECT_EQ(pane_->Cache().Row(0)->category, 0);
}

}  // namespace
}  // namespace cv::test
