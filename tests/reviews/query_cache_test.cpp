// The review list and the storage of reviews in the tables.
#include "reviews/query_cache.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/string_table.h"
#include "review_db_fixture.h"
#include "reviews/query_storage.h"

namespace cv {
namespace {

using test::ReviewDbTest;

// The first test checks this literal against string 183, and the later tests use it as the title
// that a new review, or an import without a title, gets.
const std::string kNew = "Nuova Rassegna";

// A review added through the import path, as the manager adds one read from a file.
int32_t Import(const std::string& title, CQuery q = CQuery()) {
  // q is passed by value, so setting the title here leaves the caller's review as it was. The
  // result is the new id, or -1 when the import is refused.
  q.name = title;
  return AddImportedQuery(q);
}

TEST_F(ReviewDbTest, NewReviewsAreNamedInTurn) {
  ASSERT_EQ(LoadResString(183), kNew);
  CQuery* first = CreateNewQuery();
  CQuery* second = CreateNewQuery();
  EXPECT_EQ(first->name, kNew);
  // The first title of its kind stays bare and numbering starts at 1 with the second.
  EXPECT_EQ(second->name, kNew + " 1");
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(second->id, 2);
  EXPECT_EQ(first->maxResults, 100);
  // The recording services stand in for the classifier, so a class under each new id shows that
  // creation reached it as well as the tables.
  EXPECT_TRUE(services_.HasClass(1));
  EXPECT_TRUE(services_.HasClass(2));
  // Both rows are in the tables.
  EXPECT_EQ(GetQueryNameFromDb(2), kNew + " 1");
  EXPECT_EQ(CountRows(db_->queryStrings, 2), 1);
}

TEST_F(ReviewDbTest, NewReviewAvoidsATitleThatDiffersOnlyInCase) {
  // The stored title differs from the default text only in case. The comparison ignores case, so
  // the new review must move on to the number 1, while its own title keeps the default spelling.
  Import("nuova rassegna");
  EXPECT_EQ(CreateNewQuery()->name, kNew + " 1");
}

TEST_F(ReviewDbTest, ImportedTitlesGetANumberOnAClash) {
  Import("Economia");
  EXPECT_EQ(GetQueryName(Import("ECONOMIA")), "ECONOMIA 1");
  Import("Sport");
  // "Sport" and "sport 1" are both taken once case is ignored, so the next "Sport" skips 1 and
  // becomes "Sport 2". The number is added to the title as it came in, never to the stored
  // spelling.
  Import("sport 1");
  EXPECT_EQ(GetQueryName(Import("Sport")), "Sport 2");
  // An empty title takes the new-review text.
  EXPECT_EQ(GetQueryName(Import("")), kNew);
}

TEST_F(ReviewDbTest, NewIdIsHighestPlusOneAndLeftoverRowsGo) {
  CQuery a;
  a.name = "A";
  const int32_t idA = AddImportedQuery(a);
  CQuery b;
  b.name = "B";
  const int32_t idB = AddImportedQuery(b);
  ASSERT_EQ(idB, 2);
  // Rows of a former review 3 were left in URLS and RSS, and the list has a gap.
  ASSERT_TRUE(db_->urls.Open(0));
  ASSERT_TRUE(db_->urls.AddNew());
  db_->urls.id = 3;
  db_->urls.url = "http://left.over/";
  ASSERT_TRUE(db_->urls.Update());
  db_->urls.Close();
  ASSERT_TRUE(db_->rss.Open(0));
  ASSERT_TRUE(db_->rss.AddNew());
  db_->rss.id = 3;
  db_->rss.url = "http://left.over/feed";
  ASSERT_TRUE(db_->rss.Update());
  db_->rss.Close();
  // With review 1 gone the list holds id 2 alone. The next id is therefore 3, which is the id the
  // leftover rows carry, and not the free 1.
  ASSERT_TRUE(DeleteQuery(idA));

  CQuery imported;
  imported.name = "C";
  CRssData feed;
  feed.url = "http://mine/feed";
  imported.feedEntries = {feed};
  EXPECT_EQ(AddImportedQuery(imported), 3) << "highest + 1 even though id 1 is free";
  EXPECT_EQ(CountRows(db_->urls, 3), 0);
  // One row could be either the leftover or the imported feed, so the reload below compares its
  // address as well. Without the clean-up before the insert, the new review would take over the
  // feeds and addresses of the former one.
  EXPECT_EQ(CountRows(db_->rss, 3), 1);
  CQuery back = Reloaded(3);
  ASSERT_EQ(back.feedEntries.size(), 1u);
  EXPECT_EQ(back.feedEntries[0].url, "http://mine/feed");
  EXPECT_TRUE(back.urlEntries.empty());
}

TEST_F(ReviewDbTest, DeletingAReviewRemovesAllItsRows) {
  CQuery q;
  q.name = "Tutto";
  q.sections = {1, 2};
  q.sources = {5};
  // Default entries are enough here, because the test counts rows and does not look at their
  // contents.
  q.urlEntries.resize(2);
  q.feedEntries.resize(1);
  const int32_t id = AddImportedQuery(q);
  EXPECT_EQ(CountRows(db_->urls, id), 2);
  ASSERT_TRUE(DeleteQuery(id));
  // The two filter tables are left out, since a filter's id is no review id and could equal this
  // one by chance.
  for (CCBFile* t : All())
    if (t != &db_->views && t != &db_->qviews) {
      EXPECT_EQ(CountRows(*t, id), 0) << t->TableName();
    }
  EXPECT_FALSE(services_.HasClass(id));
  ASSERT_FALSE(services_.purged.empty());
  EXPECT_EQ(services_.purged.back(), id) << "its articles go too";
  EXPECT_EQ(GetQueryName(id), "");
  // A new review takes the id again and starts clean.
  CQuery* fresh = CreateNewQuery();
  // The list is empty again, so highest plus one gives the same id as before. This reuse is why a
  // deletion has to clear each table: any row left behind would turn up in the next review.
  EXPECT_EQ(fresh->id, id);
  EXPECT_TRUE(Reloaded(id).urlEntries.empty());
}

TEST_F(ReviewDbTest, EveryEntryKindSurvivesARestart) {
  CQuery q;
  q.name = "Energia";
  q.keywords = "petrolio gas";
  q.excluded = "123456 calcio";  // six digits that are not a time prefix
  q.sections = {4, 2, 9};
  q.sources = {7, 100, 101, -1, 7};
  CUrlData u;
  u.title = "Titolo";
  u.url = "http://example.test/p";
  u.source = "Fonte";
  u.category = 3;
  // Above 2147483647, so it comes back unchanged only if the column's value is treated as
  // unsigned. The feed below uses 2147483648, the first value that no longer fits a signed 32-bit
  // number.
  u.crc = 4000000000u;
  q.urlEntries = {u};
  CRssData f;
  f.url = "http://example.test/rss";
  f.category = 1;
  f.crc = 2147483648u;
  q.feedEntries = {f};
  q.flags = 1;
  q.maxResults = 250;
  const int32_t id = AddImportedQuery(q);
  CQuery back = Reloaded(id);
  EXPECT_EQ(back.name, "Energia");
  EXPECT_EQ(back.keywords, "petrolio gas");
  EXPECT_EQ(back.excluded, "123456 calcio");
  EXPECT_EQ(back.sections, (std::vector<int32_t>{4, 2, 9}));
  EXPECT_EQ(back.sources.size(), 3u) << "ids outside 0..highest are not stored";
  EXPECT_EQ(back.flags, 1);
  EXPECT_EQ(back.maxResults, 250);
  ASSERT_EQ(back.urlEntries.size(), 1u);
  EXPECT_EQ(back.urlEntries[0].title, "Titolo");
  EXPECT_EQ(back.urlEntries[0].source, "Fonte");
  EXPECT_EQ(back.urlEntries[0].category, 3);
  EXPECT_EQ(back.urlEntries[0].crc, 4000000000u);
  ASSERT_EQ(back.feedEntries.size(), 1u);
  EXPECT_EQ(back.feedEntries[0].crc, 2147483648u);
}

TEST_F(ReviewDbTest, DateStateAndTimeOfDaySurvive) {
  CQuery* q = CreateNewQuery();
  CQuery copy = *q;
  copy.dateState = 1;
  copy.date = 1700000000;  // some time of day, local
  copy.excluded = "abc";
  // No part bits are given, yet the date, its state and the excluded words are expected back: they
  // belong to the review's own row, which is written whatever the parts say.
  ASSERT_TRUE(SaveQueryLocked(copy, 0));
  CQuery back = Reloaded(copy.id);
  EXPECT_EQ(back.dateState, 1);
  EXPECT_EQ(back.date, 1700000000);
  // The words must come back alone, with nothing of the stored time of day in front of them.
  EXPECT_EQ(back.excluded, "abc");
}

TEST_F(ReviewDbTest, StorageLimitsOfTheWordLists) {
  CQuery* q = CreateNewQuery();
  CQuery copy = *q;
  std::string words;
  // The text has no blanks, so trimming plays no part, and the repeating alphabet would show a
  // piece that was lost or put in the wrong place.
  for (int i = 0; words.size() < 2500; ++i) words += static_cast<char>('a' + i % 26);
  copy.keywords = words;
  copy.excluded = words;
  ASSERT_TRUE(SaveQueryLocked(copy, kSaveAll));
  CQuery back = Reloaded(copy.id);
  // The limit is the first column plus eight continuation pieces of 255: 240 + 2040 = 2280. The
  // excluded words have a first column of 234, so they end at 2274. Text beyond that is dropped
  // and the save still succeeds.
  EXPECT_EQ(back.keywords, words.substr(0, 2280));
  EXPECT_EQ(back.excluded, words.substr(0, 2274));
}

// Blanks that fall where the text is cut between columns stay where they were.
TEST_F(ReviewDbTest, BlanksAtPieceBoundariesSurvive) {
  struct Case {
    const char* name;
    size_t blankAt;
  };
  // Offsets count from 0. The column holds 0 to 239, the first piece 240 to 494 and the second
  // starts at 495, so each case puts a blank on one side of a cut, or one on both sides.
  const Case cases[] = {
      {"blank ends the AND column", 239},
      {"blank opens the continuation", 240},
      {"blank ends the first piece", 240 + 254},
      {"blank opens the second piece", 240 + 255},
      {"two blanks across a boundary", 239},
  };
  const int32_t id = CreateNewQuery()->id;
  for (const Case& c : cases) {
    CQuery copy;
    GetQueryCopy(copy, id);
    std::string text(900, 'x');
    text[c.blankAt] = ' ';
    if (std::string(c.name).find("two") == 0) text[c.blankAt + 1] = ' ';
    copy.keywords = text;
    // Dropping six characters moves the blank by the same amount as the narrower column moves the
    // cuts: offset 239 becomes 233, the last place of a column of 234.
    copy.excluded = text.substr(6);  // the NOT column is six narrower
    {
      // SaveQuery is called directly here, so the test takes the write side of the list lock
      // itself (false means write). The block releases it before the review is reloaded.
      CQueryLock lock(false);
      ASSERT_TRUE(SaveQuery(copy, 0));
    }
    CQuery back = Reloaded(id);
    EXPECT_EQ(back.keywords, text) << c.name;
    EXPECT_EQ(back.excluded, text.substr(6)) << c.name;
  }
}

// What the columns give back of a stored text: the QUERIES column trimmed at both
// ends, the continuation cut into pieces of 255 that lose their trailing blanks.
std::string StoredAndRead(const std::string& text, size_t headWidth) {
  const review_store::SplitText split = review_store::SplitForStorage(text, headWidth);
  EXPECT_LE(split.head.size(), headWidth);
  std::string head = split.head;
  while (!head.empty() && head.back() == ' ') head.pop_back();
  while (!head.empty() && head.front() == ' ') head.erase(0, 1);
  std::string tail;
  // At most eight pieces are read, which is what limits the stored length. Each loses its trailing
  // blanks before it is joined, so a blank survives only if the split did not leave it at the end
  // of a piece.
  for (size_t at = 0, n = 0; at < split.tail.size() && n < 8; at += 255, ++n) {
    std::string piece = split.tail.substr(at, 255);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    tail += piece;
  }
  return review_store::JoinStored(head, tail, headWidth);
}

TEST(WordListLayout, BlanksSurviveEveryCut) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::string x240(240, 'x');
  const std::string y254(254, 'y');
  // In the case with 600 blanks, 254 are given up for each of two pieces, so 600 - 508 = 92 remain
  // between the run of x and "fine". In the last case, 2500 characters are cut to 240 + 8 * 255 =
  // 2280.
  const Case cases[] = {
      {"short text", "petrolio gas", "petrolio gas"},
      {"leading blanks mean nothing", "   petrolio", "petrolio"},
      {"blank ends the column", std::string(239, 'x') + " gas", std::string(239, 'x') + " gas"},
      {"blank opens the continuation", x240 + " gas", x240 + " gas"},
      {"blank ends a piece", x240 + y254 + " zeta", x240 + y254 + " zeta"},
      {"three blanks across a cut", std::string(238, 'x') + "   " + y254 + "  w",
       std::string(238, 'x') + "   " + y254 + "  w"},
      // Whole pieces of blanks are given up one blank short, so the words stay apart.
      {"pieces of blanks", x240 + std::string(600, ' ') + "fine", x240 + std::string(600 - 2 * 254, ' ') + "fine"},
      {"no blanks: 2280 characters", std::string(2500, 'k'), std::string(2280, 'k')},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredAndRead(c.text, 240), c.expected) << c.name;
  EXPECT_EQ(StoredAndRead(std::string(2500, 'n'), 234), std::string(2274, 'n'));
  EXPECT_EQ(StoredAndRead(std::string(233, 'n') + " abc", 234), std::string(233, 'n') + " abc");
}

TEST_F(ReviewDbTest, OldRowsGetTheirLostBoundaryBlankBack) {
  // A continuation written when the blank that ended the column was trimmed away.
  EXPECT_EQ(review_store::JoinStored("parola", "seguente", 240), "parola seguente");
  // A head that fills its column lost no blank, so nothing is put between the parts. A shorter
  // head with a continuation, as above, must have been trimmed, and gets one blank back. With an
  // empty continuation the head stays as it is.
  EXPECT_EQ(review_store::JoinStored(std::string(240, 'a'), "b", 240), std::string(240, 'a') + "b");
  EXPECT_EQ(review_store::JoinStored("corta", "", 240), "corta");
}

TEST_F(ReviewDbTest, SectionsAndSourcesAreReplacedWhole) {
  CQuery* q = CreateNewQuery();
  CQuery copy = *q;
  for (int i = 1; i <= 12; ++i) copy.AddSection(i);
  copy.sources = {1, 2};
  ASSERT_TRUE(SaveQueryLocked(copy, kSaveAll));
  EXPECT_EQ(Reloaded(copy.id).sections.size(), 12u) << "every section is stored";
  copy.sections.clear();
  copy.sources.clear();
  // The same part bits with empty lists must delete the old rows; a save that only added or
  // updated rows would leave the twelve sections in place.
  ASSERT_TRUE(SaveQueryLocked(copy, kSaveAll));
  CQuery back = Reloaded(copy.id);
  EXPECT_TRUE(back.sections.empty()) << "an emptied list removes its rows";
  EXPECT_TRUE(back.sources.empty());
  EXPECT_EQ(CountRows(db_->sections, copy.id), 0);
}

TEST_F(ReviewDbTest, PartsSaveOnlyWhatTheyName) {
  CQuery* q = CreateNewQuery();
  CQuery copy = *q;
  copy.sections = {3};
  copy.urlEntries.resize(1);
  // The copy holds a section and an address, but only the named part is written. The address gets
  // its row with the next save, which names it.
  ASSERT_TRUE(SaveQueryLocked(copy, kSaveSections));
  EXPECT_EQ(CountRows(db_->sections, copy.id), 1);
  EXPECT_EQ(CountRows(db_->urls, copy.id), 0);
  ASSERT_TRUE(SaveQueryLocked(copy, kSaveUrls));
  EXPECT_EQ(CountRows(db_->urls, copy.id), 1);
}

TEST_F(ReviewDbTest, SaveQueryUpdatesEveryCopyInTheList) {
  CQuery* q = CreateNewQuery();
  CQuery copy = *q;
  copy.keywords = "nuove parole";
  copy.flags = 1;
  ASSERT_TRUE(SaveQueryLocked(copy, 0));
  // The flag is read from the list rather than the tables, so this shows that the save also
  // refreshed the review held in memory.
  EXPECT_EQ(IsQueryDisabled(copy.id), 1);
  CQuery read;
  GetQueryCopy(read, copy.id);
  EXPECT_EQ(read.keywords, "nuove parole");
}

TEST_F(ReviewDbTest, TitlesWiderThanTheColumnAreRefused) {
  CQuery* q = CreateNewQuery();
  CQuery copy = *q;
  copy.name = std::string(241, 't');
  std::string error;
  EXPECT_FALSE(SaveQueryLocked(copy, kSaveAll, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(GetQueryName(copy.id), kNew) << "the list keeps the old title";
  EXPECT_EQ(GetQueryNameFromDb(copy.id), kNew);

  copy.name = std::string(240, 't');
  EXPECT_TRUE(SaveQueryLocked(copy, 0));
  // An import whose clash suffix would widen the title past the column.
  CQuery clash;
  // The title equals the stored one except for case, so it needs a suffix. " 1" would make it 242
  // bytes, past the 240 of the column, and the import is refused with -1 instead of being cut; the
  // list still holds one review.
  clash.name = std::string(240, 'T');
  error.clear();
  EXPECT_EQ(AddImportedQuery(clash, &error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(g_QueryCache.GetSize(), 1);
}

// Renaming a review to another review's title: the QUERIES row is refused by its
// unique title tag, and the save says so instead of claiming it saved; nothing of the
// review changes, in the tables or in the list.
TEST_F(ReviewDbTest, RenameOntoAnotherReviewsTitleIsReported) {
  const int32_t firstId = Import("Economia");
  CQuery second;
  second.sections = {4};
  const int32_t secondId = Import("Sport", second);
  CQuery copy;
  GetQueryCopy(copy, secondId);
  copy.name = "Economia";
  copy.keywords = "calcio";
  copy.sections = {7};
  std::string error;
  // The new title, keywords and sections go in one save, and the refused title must hold back the
  // other two. Otherwise "Sport" would keep its name but have the keywords and sections of the
  // failed edit.
  EXPECT_FALSE(SaveQueryLocked(copy, kSaveAll, &error));
  EXPECT_EQ(error, LoadResString(3105));
  EXPECT_EQ(GetQueryNameFromDb(secondId), "Sport");
  EXPECT_EQ(GetQueryNameFromDb(firstId), "Economia");
  EXPECT_EQ(GetQueryName(secondId), "Sport") << "the list keeps the stored review";
  const CQuery back = Reloaded(secondId);
  EXPECT_EQ(back.name, "Sport");
  EXPECT_EQ(back.keywords, "");
  EXPECT_EQ(back.sections, std::vector<int32_t>{4});
}

TEST_F(ReviewDbTest, SaveFailsWithoutARow) {
  CQuery stray;
  stray.id = 77;
  stray.name = "Nessuna riga";
  EXPECT_FALSE(SaveQueryLocked(stray, kSaveAll));
}

TEST_F(ReviewDbTest, Readers) {
  Import("Politica");
  const int32_t id = Import("Esteri");
  EXPECT_EQ(GetQueryIdByName("Esteri"), id);
  EXPECT_EQ(GetQueryIdByName("esteri"), -1) << "exact match only";
  // The second argument is the review that may own the title. With another id the stored "Esteri"
  // counts as a clash, with its own id it does not, and -1 exempts no review.
  EXPECT_FALSE(IsQueryTitleUnique("ESTERI", id + 1));
  EXPECT_TRUE(IsQueryTitleUnique("ESTERI", id)) << "its own title";
  EXPECT_TRUE(IsQueryTitleUnique("Cronaca", -1));
  CQuery missing;
  // Filled in beforehand to show that a lookup that finds nothing resets the target, so the caller
  // is not left with old values.
  missing.name = "x";
  GetQueryCopy(missing, 999);
  EXPECT_EQ(missing.id, -1);
  EXPECT_EQ(missing.name, "");
  EXPECT_EQ(GetQueryName(999), "");
  EXPECT_EQ(IsQueryDisabled(999), 0);
  EXPECT_THROW(GetQueryIdAt(5), std::invalid_argument);
  // After a load the list is in title order, case ignored.
  ASSERT_TRUE(LoadAllQueries());
  // "Politica" was imported first, so this order can only come from the sorting done by the load.
  EXPECT_EQ(GetQueryName(GetQueryIdAt(0)), "Esteri");
  EXPECT_EQ(GetQueryName(GetQueryIdAt(1)), "Politica");
}

TEST_F(ReviewDbTest, MarkingForReload) {
  const int32_t a = Import("A");
  const int32_t b = Import("B");
  // Filter 7 covers review b only; filter 8 covers all reviews.
  ASSERT_TRUE(db_->views.Open(0));
  for (int id : {7, 8}) {
    ASSERT_TRUE(db_->views.AddNew());
    db_->views.id = id;
    db_->views.name = "F" + std::to_string(id);
    // Filter 8 covers reviews through this flag alone and gets no link row, while filter 7 depends
    // on the row added below for review b.
    db_->views.all = id == 8 ? 1 : 0;
    ASSERT_TRUE(db_->views.Update());
  }
  db_->views.Close();
  ASSERT_TRUE(db_->qviews.Open(0));
  ASSERT_TRUE(db_->qviews.AddNew());
  db_->qviews.viewId = 7;
  db_->qviews.queryId = b;
  ASSERT_TRUE(db_->qviews.Update());
  db_->qviews.Close();

  // Covered reviews get date state 2 and the given date, in the list and in the tables. Review a
  // is outside filter 7 and keeps state 0.
  ASSERT_TRUE(MarkQueriesForReload(7, 1600000000));
  CQuery qa, qb;
  GetQueryCopy(qa, a);
  GetQueryCopy(qb, b);
  EXPECT_EQ(qa.dateState, 0);
  EXPECT_EQ(qb.dateState, 2);
  EXPECT_EQ(qb.date, 1600000000);
  EXPECT_EQ(Reloaded(b).dateState, 2);
  EXPECT_EQ(Reloaded(a).dateState, 0);

  ASSERT_TRUE(MarkQueriesForReload(8, 1500000000));
  EXPECT_EQ(Reloaded(a).dateState, 2);
  EXPECT_EQ(Reloaded(a).date, 1500000000);
  // The filter id -1 reaches both reviews here and, with date 0, takes their marks away again.
  ASSERT_TRUE(MarkQueriesForReload(-1, 0));
  EXPECT_EQ(Reloaded(a).dateState, 0);
  EXPECT_EQ(Reloaded(b).dateState, 0);
}

TEST_F(ReviewDbTest, FilterRowThatCannotBeAddedIsReported) {
  DetachReviewTables();
  CViewData v;
  v.name = "Nuovo";
  std::string error;
  EXPECT_FALSE(SaveImportedView(v, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(NextViewId(), -1);
  std::istringstream in("Nuovo\n1\n-1\n-1\n-1\n-1\n-1\n-1\n\n\n\n0\n0\n0\n");
  EXPECT_FALSE(v.Load(in));
  EXPECT_FALSE(v.LoadError().empty());
  // Attached again before the test ends, so the fixture gets its tables back.
  AttachReviewTables(*db_);
}

TEST_F(ReviewDbTest, TextChunks) {
  const std::string text = std::string(240, 'a') + std::string(255, 'b') + "cc";
  EXPECT_EQ(GetQueryTextChunk(text, 0), std::string(240, 'a'));
  // Chunk 0 is as wide as the 240-byte column and later chunks have 255 bytes. Here they start at
  // offsets 0, 240 and 495, and an index past the end gives an empty string.
  EXPECT_EQ(GetQueryTextChunk(text, 1), std::string(255, 'b'));
  EXPECT_EQ(GetQueryTextChunk(text, 2), "cc");
  EXPECT_EQ(GetQueryTextChunk(text, 3), "");
  EXPECT_EQ(GetQueryNameFromDb(12345), "");
}

TEST(ReviewListDetached, WorksInMemoryWithoutTables) {
  test::RecordingServices services;
  SetReviewServices(&services);
  // The list is shared by the whole process, so it is emptied first; the id 1 expected below
  // depends on that.
  FreeQueryList();
  CQuery* q = CreateNewQuery();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->id, 1);
  EXPECT_FALSE(SaveQueryLocked(*q, kSaveAll)) << "no table to write";
  EXPECT_EQ(GetQueryNameFromDb(1), "");
  // Without tables a deletion still succeeds on the list in memory, while a save reports failure
  // because there is no row to write.
  EXPECT_TRUE(DeleteQuery(1));
  EXPECT_EQ(g_QueryCache.GetSize(), 0);
  // The services object is local to this test, so the global pointer to it must be cleared before
  // it goes out of scope.
  SetReviewServices(nullptr);
}

// Without review services installed no entry point that needs them succeeds: each
// fails with a message and changes nothing, instead of leaving out the classifier,
// catalogue or article step.
TEST_F(ReviewDbTest, WithoutServicesEveryEntryPointThatNeedsThemFails) {
  CQuery kept;
  kept.name = "Esistente";
  const int32_t id = AddImportedQuery(kept);
  ASSERT_GT(id, 0);
  services_.purged.clear();  // the import clears the id's leftovers first
  SetReviewServices(nullptr);
  const std::string missing = LoadResString(3107);
  ASSERT_FALSE(missing.empty());
  std::string error;
  EXPECT_EQ(CreateNewQuery(&error), nullptr);
  EXPECT_EQ(error, missing);
  CQuery imported;
  imported.name = "Importata";
  error.clear();
  EXPECT_EQ(AddImportedQuery(imported, &error), -1);
  EXPECT_EQ(error, missing);
  CQuery copy;
  GetQueryCopy(copy, id);
  copy.name = "Rinominata";
  error.clear();
  EXPECT_FALSE(SaveQueryLocked(copy, kSaveAll, &error));
  EXPECT_EQ(error, missing);
  error.clear();
  EXPECT_FALSE(DeleteQuery(id, &error));
  EXPECT_EQ(error, missing);
  EXPECT_EQ(g_QueryCache.GetSize(), 1);
  EXPECT_EQ(GetQueryName(id), "Esistente");
  EXPECT_EQ(GetQueryNameFromDb(id), "Esistente");
  EXPECT_TRUE(services_.purged.empty());
  EXPECT_TRUE(services_.HasClass(id));
  error.clear();
  // A load fails in the same way. Once the services are back it succeeds and finds the review
  // under its old title, so none of the failed calls reached the tables.
  EXPECT_FALSE(LoadAllQueries(&error));
  EXPECT_EQ(error, missing);
  SetReviewServices(&services_);
  EXPECT_TRUE(LoadAllQueries());
  EXPECT_EQ(GetQueryName(id), "Esistente");
}

TEST(ReviewListLock, OwnerTakesTheWriteSideAgainAndMayRead) {
  CQueryLock outer(false);
  EXPECT_TRUE(CQueryLock::s_QC_lock.HeldForWriteByMe());
  {
    // The same thread takes the write side again and then the read side while it already holds the
    // lock. A lock that did not know its owner would wait here for ever.
    CQueryLock inner(false);
    CQueryLock reading(true);
  }
  // The inner locks have been released by now, and the outer hold must outlast them; only its own
  // Unlock gives up the write side.
  EXPECT_TRUE(CQueryLock::s_QC_lock.HeldForWriteByMe());
  outer.Unlock();
  EXPECT_FALSE(CQueryLock::s_QC_lock.HeldForWriteByMe());
  EXPECT_EQ(CQueryLock::s_QC_lock.Name(), "CQueryLock::s_QC_lock");
}

}  // namespace
}  // namespace cv
