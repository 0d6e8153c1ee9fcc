// Table wrappers: lock sides, seeks and walks, the small tables' record exchanges,
// unique keys, the built-in filters, compaction at close and the engine's error routine.
#include <sys/stat.h>

#include <thread>

#include "tables_fixture.h"

namespace cv {
namespace {

class Tables : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    OpenDatabase();
  }
  void AddViews(std::initializer_list<std::pair<int, const char*>> rows) {
    CCBView& v = db_->views;
    ASSERT_TRUE(v.CCBFile::Create());
    ASSERT_TRUE(v.Open(0));
    for (const auto& [id, name] : rows) {
      ASSERT_TRUE(v.AddNew());
      v.id = id;
      v.name = name;
      ASSERT_TRUE(v.Update());
    }
  }
};

TEST_F(Tables, ExactSeekPadsTheKeyToTheFieldWidthPrefixSeekDoesNot) {
  AddViews({{1, "abcdef"}, {2, "abc"}, {3, "abd"}, {4, "zzz"}});
  CCBView& v = db_->views;
  ASSERT_TRUE(v.Seek(1, "abc", "NAME"));
  EXPECT_EQ(v.id, 2);
  EXPECT_FALSE(v.Next());  // only "abc" itself: "abcdef" does not equal the padded key
  ASSERT_TRUE(v.Seek(0, "abc", "NAME"));  // not exact: walks on in tag order
  EXPECT_EQ(v.id, 2);
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(v.id, 1);
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(v.id, 3);
  ASSERT_TRUE(v.SeekPrefix("abc", "NAME"));
  ASSERT_TRUE(v.Next());
  EXPECT_EQ(v.id, 1);
  EXPECT_FALSE(v.Next());
  // A missing key: exact fails, not exact lands on the next greater key.
  EXPECT_FALSE(v.Seek(1, "b", "NAME"));
  ASSERT_TRUE(v.Seek(0, "b", "NAME"));
  EXPECT_EQ(v.id, 4);
  EXPECT_FALSE(v.Seek(0, "zzzz", "NAME"));
  EXPECT_FALSE(v.Seek(1, "1", "NOSUCH"));
  // Numeric tag: "2" padded with blanks is still the number 2.
  ASSERT_TRUE(v.Seek(1, "2"));
  EXPECT_EQ(v.name, "abc");
  v.Close();
}

TEST_F(Tables, SeekPassesOverDeletedMatches) {
  CCBQViews& q = db_->qviews;
  ASSERT_TRUE(q.Create());
  ASSERT_TRUE(q.Open(0));
  for (int qid : {10, 11, 12}) {
    ASSERT_TRUE(q.AddNew());
    q.viewId = 5;
    q.queryId = qid;
    ASSERT_TRUE(q.Update());
  }
  ASSERT_TRUE(q.Go(1));
  ASSERT_EQ(q.table()->Delete(), 0);
  ASSERT_TRUE(q.Seek(1, "5"));
  EXPECT_EQ(q.queryId, 11);
  ASSERT_TRUE(q.Go(2));
  q.table()->Delete();
  ASSERT_TRUE(q.Go(3));
  q.table()->Delete();
  EXPECT_FALSE(q.Seek(1, "5"));
  q.Close();
}

TEST_F(Tables, UpdateWithoutAddNewRewritesTheCurrentRecord) {
  CCBSection& s = db_->sections;
  ASSERT_TRUE(s.Create());
  ASSERT_TRUE(s.Open(0));
  ASSERT_TRUE(s.AddNew());
  s.id = 7;
  s.code = 3;
  ASSERT_TRUE(s.Update());
  ASSERT_TRUE(s.Seek(1, "7"));
  s.code = 9;
  ASSERT_TRUE(s.Update());
  s.Close();
  ASSERT_TRUE(s.Open(1));
  EXPECT_EQ(s.table()->RecordCount(), 1);
  ASSERT_TRUE(s.Seek(1, "7"));
  EXPECT_EQ(s.code, 9);
  s.Close();
}

TEST_F(Tables, PathIsSharedByEveryObjectOfAClassButArticleWrappersKeepTheirOwn) {
  CCBPaper p, q;
  p.SetPath("/x/PAPERS");
  EXPECT_EQ(q.GetPath(), "/x/PAPERS");
  // Binding one article wrapper to the archive moves no other one, nor its lock.
  CCBArticle a, b;
  xbase::Engine engine;
  a.SetUpTable(&engine, "/x/", kArticlesTable);
  b.SetUpTable(&engine, "/y/", kArchiveTable);
  EXPECT_EQ(a.GetPath(), "/x/ARTICLES");
  EXPECT_EQ(b.GetPath(), "/y/ARCHIVE");
  EXPECT_EQ(b.Folder(), "/y/");
  // Each table's lock is the file beside it.
  EXPECT_EQ(a.LockFile(), "/x/ARTICLES.lck");
  EXPECT_EQ(b.LockFile(), "/y/ARCHIVE.lck");
}

TEST_F(Tables, OpenAgainGivesBackTheEarlierLockSide) {
  CCBPaper& p = db_->papers;
  ASSERT_TRUE(p.Create());
  ASSERT_TRUE(p.Open(0));
  ASSERT_TRUE(p.Open(1));  // the writer side goes back before the reader side is taken
  std::thread([&] { EXPECT_TRUE(p.lock()->LockRead(0)); p.lock()->UnlockRead(); }).join();
  p.Close();
  std::thread([&] { EXPECT_TRUE(p.lock()->LockWrite(0)); p.lock()->UnlockWrite(); }).join();
  p.Close();  // a second close releases nothing more
  std::thread([&] { EXPECT_TRUE(p.lock()->LockWrite(0)); p.lock()->UnlockWrite(); }).join();
}

TEST_F(Tables, QueryKeepsTheRunTimeInFrontOfTheExcludedWords) {
  CCBQuery& q = db_->queries;
  ASSERT_TRUE(q.Create());
  ASSERT_TRUE(q.Open(0));
  const time_t run = Day(2024, 3, 5, 14, 7, 9);
  // Excluded words that themselves begin with six digits keep them: exactly one
  // time prefix is taken off.
  struct Row {
    int id;
    time_t lastRun;
    const char* words;
    const char* stored;
  } rows[] = {{1, run, "abc", "140709abc"}, {2, 0, "abc", "000000abc"},
              {3, run, "202401 budget", "140709202401 budget"}};
  for (const Row& r : rows) {
    ASSERT_TRUE(q.AddNew());
    q.id = r.id;
    q.name = "review " + std::to_string(r.id);
    q.notText = r.words;
    q.lastRun = r.lastRun;
    q.result = "  memo text  ";
    ASSERT_TRUE(q.Update());
  }
  for (const Row& r : rows) {
    ASSERT_TRUE(q.Seek(1, std::to_string(r.id)));
    EXPECT_EQ(GetFieldTrimmed(q.table()->FieldRaw("NOT")), r.stored);
    q.lastRun = 12345;
    ASSERT_TRUE(q.Go(q.RecNo()));
    EXPECT_EQ(q.notText, r.words);
    EXPECT_EQ(q.result, "memo text");
    EXPECT_EQ(q.lastRun, r.lastRun ? run : 12345);
  }
  q.Close();
}

TEST_F(Tables, DuplicateIdOnAUniqueTagIsRefusedAndReported) {
  CCBQuery& q = db_->queries;
  ASSERT_TRUE(q.Create());
  ASSERT_TRUE(q.Open(0));
  ASSERT_TRUE(q.AddNew());
  q.id = 1;
  q.name = "one";
  ASSERT_TRUE(q.Update());
  ASSERT_TRUE(q.AddNew());
  q.id = 1;
  q.name = "two";
  EXPECT_FALSE(q.Update());
  EXPECT_EQ(q.last_error(), xbase::kErrUnique);
  ASSERT_TRUE(q.AddNew());
  q.id = 2;
  q.name = "one";  // NOME is unique too
  EXPECT_FALSE(q.Update());
  ASSERT_TRUE(q.AddNew());
  q.id = 2;
  q.name = "two";
  EXPECT_TRUE(q.Update());
  EXPECT_EQ(q.table()->RecordCount(), 2);
  q.Close();
}

// A change of a stored row that moves its key onto one a unique tag already holds is
// refused by Update itself (not lost in a later write-back), and the row keeps its
// values; a change to a free key goes through. Both with the compound index and with
// the tags answered from their expressions (a table without its index file).
TEST_F(Tables, KeyMovingUpdateRefusedByAUniqueTagFailsAndKeepsTheRow) {
  struct Case {
    const char* name;
    bool withIndexFile;
    int newId;
    const char* newName;
  };
  const Case cases[] = {
      {"title onto another's, compound index", true, 1, "two"},
      {"id onto another's, compound index", true, 2, "uno"},
      {"title onto another's, no index file", false, 1, "two"},
      {"id onto another's, no index file", false, 2, "uno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCBQuery& q = db_->queries;
    ASSERT_TRUE(q.Create());
    if (!c.withIndexFile) {
      auto t = xbase::Table::Open(*q.engine(), q.GetPath(), {false, false, false});
      ASSERT_TRUE(t);
      ASSERT_EQ(t->SetStructuralIndexFlag(false), 0);
      ASSERT_EQ(t->Close(), 0);
      ASSERT_EQ(std::remove(xbase::Table::ResolveFile(q.GetPath(), ".cdx").c_str()), 0);
    }
    ASSERT_TRUE(q.Open(0));
    for (const auto& [id, name] : {std::pair{1, "one"}, {2, "two"}}) {
      ASSERT_TRUE(q.AddNew());
      q.id = id;
      q.name = name;
      ASSERT_TRUE(q.Update());
    }
    ASSERT_TRUE(q.Seek(1, "1"));
    q.id = c.newId;
    q.name = c.newName;
    EXPECT_FALSE(q.Update());
    EXPECT_EQ(q.last_error(), xbase::kErrUnique);
    q.Close();

    ASSERT_TRUE(q.Open(0));
    ASSERT_TRUE(q.Seek(1, "1"));
    EXPECT_EQ(q.name, "one");
    ASSERT_TRUE(q.Seek(1, "two", "NOME"));
    EXPECT_EQ(q.id, 2);
    // Its own key kept, or a free one taken, is no clash.
    ASSERT_TRUE(q.Seek(1, "1"));
    q.name = "uno";
    EXPECT_TRUE(q.Update());
    q.id = 3;
    EXPECT_TRUE(q.Update());
    q.Close();
    ASSERT_TRUE(q.Open(1));
    ASSERT_TRUE(q.Seek(1, "3"));
    EXPECT_EQ(q.name, "uno");
    EXPECT_FALSE(q.Seek(1, "1"));
    EXPECT_EQ(q.table()->RecordCount(), 2);
    q.Close();
  }
}

TEST_F(Tables, QueryStringIsCutIntoEightPiecesOf255) {
  CCBQueryString& s = db_->queryStrings;
  ASSERT_TRUE(s.Create()) << s.last_error();
  ASSERT_TRUE(s.Open(0));
  std::string long_text;
  for (int i = 0; i < 2100; ++i) long_text += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(s.AddNew());
  s.id = 3;
  s.andText = long_text;
  s.notText = "short";
  ASSERT_TRUE(s.Update());
  ASSERT_TRUE(s.Seek(1, "3"));
  EXPECT_EQ(s.andText, long_text.substr(0, 2040));
  EXPECT_EQ(s.notText, "short");
  EXPECT_EQ(GetFieldTrimmed(s.table()->FieldRaw("AND8")), long_text.substr(7 * 255, 255));
  EXPECT_EQ(GetFieldTrimmed(s.table()->FieldRaw("NOT2")), "");
  s.Close();
}

TEST_F(Tables, NewViewsTableListsTheBuiltInFiltersFirst) {
  AddViews({{7, "Alpha"}});
  db_->views.Close();
  CCBView& v = db_->views;
  ASSERT_TRUE(v.Create());  // creates again, with the four built-in filters
  ASSERT_TRUE(v.Open(0));
  ASSERT_TRUE(v.AddNew());
  v.id = 9;
  v.name = "Aaa";
  ASSERT_TRUE(v.Update());
  std::vector<std::string> names;
  for (bool ok = v.Seek(0, "", "NAME"); ok; ok = v.Next()) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Notizie di oggi", "Notizie di ieri", "Notizie della settimana",
                                             "Notizie del mese", "Aaa"}));
  ASSERT_TRUE(v.Seek(1, "1"));
  EXPECT_EQ(v.type[0], 2);
  EXPECT_EQ(v.comp[0], 1);
  EXPECT_EQ(v.all, 1);
  v.Close();
}

TEST_F(Tables, UrlAndRssDatesOnlyAfter1970) {
  CCBUrls& u = db_->urls;
  ASSERT_TRUE(u.Create());
  ASSERT_TRUE(u.Open(0));
  struct Row {
    int id;
    time_t date;
    bool kept;
  } rows[] = {{1, Day(1970, 1, 1), false}, {2, Day(1969, 5, 5), false}, {3, Day(1971, 1, 1), true}};
  for (const Row& r : rows) {
    ASSERT_TRUE(u.AddNew());
    u.id = r.id;
    u.date = r.date;
    u.crc = 4000000000u;
    u.title = " t ";
    ASSERT_TRUE(u.Update());
  }
  for (const Row& r : rows) {
    u.date = 77;
    ASSERT_TRUE(u.Seek(1, std::to_string(r.id)));
    EXPECT_EQ(u.date, r.kept ? r.date : 77) << r.id;
    EXPECT_EQ(u.crc, 4000000000u);
    EXPECT_EQ(u.title, "t");
  }
  u.Close();
  CCBRss& rs = db_->rss;
  ASSERT_TRUE(rs.Create());
  ASSERT_TRUE(rs.Open(0));
  ASSERT_TRUE(rs.AddNew());
  rs.id = 4;
  rs.url = "http://example.org/feed?x=1";
  ASSERT_TRUE(rs.Update());
  rs.url = "unchanged";
  ASSERT_TRUE(rs.Seek(1, "4"));
  EXPECT_EQ(rs.url, "http://example.org/feed?x=1");
  rs.Close();
}

TEST_F(Tables, FieldWidthAndCountsWithoutOpening) {
  ASSERT_TRUE(db_->papers.Create());
  EXPECT_EQ(db_->papers.FieldWidth("pape"), 6);
  EXPECT_EQ(db_->papers.FieldWidth("nothing"), 0);
  EXPECT_EQ(db_->papers.DiskFieldCount(), 2);
  EXPECT_EQ(CCBFile::ReadFieldCount(dir_ + "missing.dbf"), 0);
}

// ---- compaction at close ----

struct CompactCase {
  const char* name;
  int32_t counter;   // with `relative`: added to a third of the record estimate
  bool relative;
  bool modified, ctrl, shift;
  int random;
  int expected;
  bool counterCleared;
};

class Compaction : public TablesFixture, public ::testing::WithParamInterface<CompactCase> {};

TEST_P(Compaction, Decision) {
  const CompactCase& c = GetParam();
  CCBData db(dir_);
  db.compactOnClose = false;
  CCBArticle& a = db.articles;
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(a.Open(0));
  for (int i = 0; i < 31; ++i) {
    ASSERT_EQ(a.table()->AppendStart(), 0);
    ASSERT_EQ(a.table()->Append(), 0);
  }
  a.Close();
  a.set_modified(c.modified);
  CompactionEnv env;
  env.ctrlDown = [&] { return c.ctrl; };
  env.shiftDown = [&] { return c.shift; };
  env.random = [&] { return c.random; };
  const int32_t start = c.relative ? a.EstimateRecordCount() / 3 + c.counter : c.counter;
  int32_t counter = start;
  std::vector<std::string> statuses;
  CompactionUi ui;
  ui.status = [&](const std::string& s) { statuses.push_back(s); };
  EXPECT_EQ(CompactOnClose(a, counter, ui, env), c.expected);
  EXPECT_EQ(counter, c.counterCleared ? 0 : start);
  if (c.expected == 2) {
    EXPECT_EQ(statuses, (std::vector<std::string>{LoadResString(7), LoadResString(6)}));
  }
  if (c.expected != 0) {
    EXPECT_FALSE(a.modified());
  }
}

TEST_F(Tables, RecordEstimateOfTheArticleTable) {
  CCBArticle& a = db_->articles;
  EXPECT_EQ(a.EstimateRecordCount(), 1);  // no file
  ASSERT_TRUE(a.Create());
  ASSERT_EQ(::truncate((a.GetPath() + ".DBF").c_str(), 386 + 30999L * 1531), 0);
  EXPECT_EQ(a.EstimateRecordCount(), 31000);
}

INSTANTIATE_TEST_SUITE_P(
    Close, Compaction,
    ::testing::Values(CompactCase{"CtrlCompactsNothing", 12000, false, true, true, true, 0, 0, false},
                      CompactCase{"CounterOf12000Forces", 12000, false, false, false, false, 30000, 2, true},
                      CompactCase{"CounterOfMinusOneForces", -1, false, false, false, false, 30000, 2, true},
                      CompactCase{"ShiftForces", 0, false, false, false, true, 30000, 2, true},
                      CompactCase{"ThirdOfEstimateBelowCounter", 1, true, false, false, false, 30000, 2, true},
                      CompactCase{"ThirdOfEstimateEqualCounter", 0, true, false, false, false, 30000, 0, false},
                      CompactCase{"ModifiedAndLuckyPacks", 0, true, true, false, false, 2730, 1, false},
                      CompactCase{"ModifiedUnluckyDoesNothing", 0, true, true, false, false, 2731, 0, false},
                      CompactCase{"UnmodifiedNeverPacks", 0, true, false, false, false, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tables, ClosingTheDatabaseCompactsWhatWasDeleted) {
  int32_t counter = 12000;
  {
    CCBData db(dir_);
    db.deletionCounter = &counter;
    db.closeEnv.random = [] { return 32767; };
    CCBArticle& a = db.articles;
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(a.Open(0));
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(a.AddNew());
      a.reviewId = i;
      a.text = std::string(5000, static_cast<char>('a' + i));
      ASSERT_TRUE(a.Update());
    }
    ASSERT_TRUE(a.Go(2));
    ASSERT_TRUE(a.DeleteRecord());
    a.Close();
    CCBPaper& p = db.papers;
    ASSERT_TRUE(p.Create());
    ASSERT_TRUE(p.Open(0));
    for (int i = 1; i <= 2; ++i) {
      ASSERT_TRUE(p.AddNew());
      p.id = i;
      ASSERT_TRUE(p.Update());
    }
    ASSERT_EQ(p.table()->Delete(), 0);
    p.set_modified(true);
    p.Close();
  }
  EXPECT_EQ(counter, 0);
  xbase::Engine engine;
  for (const auto& [table, live] : {std::pair<const char*, long>{"ARTICLES", 2}, {"PAPERS", 1}}) {
    auto t = xbase::Table::Open(engine, dir_ + table, {.read_only = true, .exclusive = false, .open_index = false});
    ASSERT_NE(t, nullptr) << table;
    EXPECT_EQ(t->RecordCount(), live) << table;
  }
}

// ---- engine error routine ----

TEST_F(Tables, SevereEngineErrorsShowText500AndEnd) {
  xbase::Engine engine;
  InstallEngineErrorRoutine(engine);
  std::string shown;
  SetFatalNotice([&](const std::string& title, const std::string& text) { shown = title + "|" + text; });
  for (int code : {-910, -920, -940, -950, -970}) {
    shown.clear();
    EXPECT_THROW(engine.Report(code, 3, "bad"), FatalExit) << code;
    EXPECT_EQ(shown, "Clipdesk|" + LoadResString(500));
  }
  shown.clear();
  EXPECT_EQ(engine.Report(xbase::kErrUnique, 4, "dup"), xbase::kErrUnique);
  EXPECT_EQ(engine.ErrorCode(), xbase::kErrUnique);
  EXPECT_EQ(engine.ErrorCode2(), 4);
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace cv
