// Archiving of old articles: the threshold on the calendar, the selection, the count,
// and the run: moving with the memo bytes unchanged, cancelling, an empty selection,
// deleting instead of archiving, an archive folder that cannot be used, Ctrl held.
#include <fstream>
#include <map>

#include "store/archiving.h"
#include "tables_fixture.h"

namespace cv {
namespace {

// The progress window: records what the worker shows; asks to cancel once the
// position reaches `cancelAt` (0: never).
class FakeProgress : public ArchiveProgress {
 public:
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  // Setting a range puts the position back to 0, so a position reached in one stage does not make
  // CancelRequested answer true at the start of the next.
  void SetRange(long high) override {
    ranges.push_back(high);
    position = 0;
  }
  void SetPosition(long p) override { position = p; }
  void EnableCancel(bool on) override { cancelSwitches.push_back(on); }
  // The first test matters because position starts at 0: with cancelAt at 0 the comparison alone
  // would cancel at once.
  bool CancelRequested() override { return cancelAt > 0 && position >= cancelAt; }

  long cancelAt = 0;
  long position = 0;
  std::vector<std::string> statuses;
  std::vector<long> ranges;
  std::vector<bool> cancelSwitches;
};

// Gives each test a new article table, a clock that stands still at now_ and a job with 3 months
// to keep. Tests fill the table with Add, run the job and then read both tables back with
// Contents, which opens its own CCBArticle on them.
class Archiving : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    LoadStringTableFrom(CV_RES_DIR "/strings");
    // Sunday 15 June 2024, a leap year: the threshold of 3 months is 29 February.
    now_ = Day(2024, 6, 15, 10, 0);
    // The clock reads now_ at each call, so a test changes the date by assigning now_ without
    // setting the clock again.
    SetClock([this] { return now_; });
    OpenDatabase();
    ASSERT_TRUE(a().Create());
    job_.dataFolder = dir_;
    job_.archiveFolder = dir_ + "archive/";
    job_.months = 3;
    job_.flushEvery = 4;
  }
  void TearDown() override {
    // The clock holds a pointer to this fixture, so it must be taken away before the fixture is
    // destroyed.
    SetClock(nullptr);
    TablesFixture::TearDown();
  }
  CCBArticle& a() { return db_->articles; }

  // Appends `n` articles dated `date`; their addresses are "<prefix><i>", their pages
  // alternate between a short plain one and a long compressed one with an abstract.
  void Add(int n, time_t date, const std::string& prefix) {
    ASSERT_TRUE(a().Open(0));
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(a().AddNew());
      // The fields follow from i so that a record can be checked after the move: article 1 gets
      // reviewId 2, read 1, category 1 and relevance 1.
      a().reviewId = 1 + i % 3;
      a().date = date;
      a().artDate = date - 86400;
      a().title = "Title " + prefix + std::to_string(i);
      a().author = "Author";
      a().source = "Source";
      a().section = "Section";
      a().url = prefix + std::to_string(i);
      a().read = i % 2;
      a().category = i % 4;
      a().relevance = i;
      // Odd articles repeat one letter 4000 times, picked by i: article 1 is all 'b', article 27
      // again.
      a().text = i % 2 == 0 ? "short page " + std::to_string(i) : std::string(4000, static_cast<char>('a' + i % 26));
      a().abstractText = i % 2 == 0 ? "" : "abstract " + std::to_string(i);
      ASSERT_TRUE(a().Update());
    }
    a().Close();
  }

  // The raw memo of every live record of a table, by address.
  std::map<std::string, std::string> Contents(const std::string& folder, const char* table, long* records = nullptr) {
    std::map<std::string, std::string> out;
    CCBArticle w;
    w.SetUpTable(&db_->engine(), folder, table);
    // A table that does not open gives an empty map and leaves *records as it was.
    if (!w.Open(1)) return out;
    if (records) *records = w.table()->RecordCount();
    // Record numbers start at 1, and the count includes records marked deleted but not yet packed
    // away; hence the check on Deleted below.
    for (long r = 1; r <= w.table()->RecordCount(); ++r) {
      w.table()->Go(r);
      if (w.table()->Deleted()) continue;
      std::string memo;
      // The memo is read from the table itself, as stored bytes, so a page that was unpacked and
      // packed again differently would show up in the comparison.
      w.table()->ReadMemo(w.table()->FieldIndex("TEXT"), memo);
      // Brings the fields of the current record into the members; without it w.url would not
      // belong to the memo just read.
      w.Exchange(1);
      // Two live records with the same address would leave one entry, so tests that count entries
      // need a different prefix for each batch.
      out[w.url] = memo;
    }
    w.Close();
    return out;
  }

  int64_t now_ = 0;
  ArchiveJob job_;
};

TEST_F(Archiving, TheThresholdIsTheLastDayOfTheMonthMonthsPlusOneBack) {
  struct Case {
    const char* name;
    int y, m, d, hh, mi;
    int months;
    CalendarDate threshold;
    int days;
  };
  // The days are calendar days, not elapsed seconds divided by 86400. From midnight on 31 March to
  // 00:30 on 1 April only 23.5 hours pass where the clocks went forward, yet the answer is 1. In
  // the last case the extra hour makes 58 days and 24.5 hours since midnight on 31 August, yet the
  // answer is 58.
  const Case cases[] = {
      {"leap year: 15 June, 3 months -> 29 February", 2024, 6, 15, 10, 0, 3, {2024, 2, 29}, 107},
      {"1 March goes back to the end of November", 2024, 3, 1, 10, 0, 3, {2023, 11, 30}, 92},
      {"common year: 15 June -> 28 February", 2023, 6, 15, 10, 0, 3, {2023, 2, 28}, 107},
      {"one month in January crosses the year", 2024, 1, 10, 12, 0, 1, {2023, 11, 30}, 41},
      {"24 months", 2024, 6, 15, 10, 0, 24, {2022, 5, 31}, 746},
      {"just after midnight on the day clocks went forward", 2024, 3, 31, 0, 30, 1, {2024, 1, 31}, 60},
      {"just after midnight after the 23-hour day", 2024, 4, 1, 0, 30, 0, {2024, 3, 31}, 1},
      {"late evening after the 25-hour day", 2024, 10, 28, 23, 30, 1, {2024, 8, 31}, 58},
  };
  for (const Case& c : cases) {
    now_ = FromLocalTime(c.y, c.m, c.d, c.hh, c.mi, 0);
    EXPECT_EQ(ArchiveThresholdDate(c.months), c.threshold) << c.name;
    EXPECT_EQ(DaysBackForMonths(c.months), c.days) << c.name;
  }
  now_ = Day(2024, 6, 15, 10, 0);
  // The comparison is strict, so an article dated on the threshold day itself stays. The second
  // argument changes just the table name in front of the field.
  EXPECT_EQ(ArchiveSelection(3), "ARTICLES->DATE<STOD('20240229')");
  EXPECT_EQ(ArchiveSelection(3, kArchiveTable), "ARCHIVE->DATE<STOD('20240229')");
}

TEST_F(Archiving, OnlyArticlesBeforeTheThresholdAreOld) {
  Add(3, Day(2024, 2, 28, 23, 0), "old");
  Add(2, Day(2024, 2, 29), "kept");
  Add(1, Day(2024, 6, 15), "new");
  // The three from 28 February count even at 23:00; the two from 29 February do not. With 24
  // months the threshold is 31 May 2022 and nothing is older.
  EXPECT_EQ(CountOldArticles(a(), 3), 3);
  EXPECT_EQ(CountOldArticles(a(), 24), 0);
  // A table whose folder does not exist counts as having no old articles.
  CCBArticle missing;
  missing.SetUpTable(&db_->engine(), dir_ + "none/", kArticlesTable);
  EXPECT_EQ(CountOldArticles(missing, 3), 0);
}

TEST_F(Archiving, OldArticlesMoveWithTheirMemoBytesAndTheTableIsCompacted) {
  Add(9, Day(2023, 12, 1), "old");
  Add(4, Day(2024, 5, 1), "new");
  // Taken before the run, since moved articles are gone from this table afterwards.
  const auto before = Contents(dir_, kArticlesTable);
  FakeProgress ui;
  const ArchiveOutcome out = ArchiveOldArticles(job_, ui);
  EXPECT_EQ(out.found, 9);
  EXPECT_EQ(out.moved, 9);
  EXPECT_FALSE(out.cancelled || out.writeFailed || out.archiveUnusable);
  // The tests here expect 2 when the table is compacted, 0 when Ctrl is held and -1 after a
  // cancelled run.
  EXPECT_EQ(out.compaction, 2);

  long records = 0;
  const auto left = Contents(dir_, kArticlesTable, &records);
  const auto archived = Contents(job_.archiveFolder, kArchiveTable);
  EXPECT_EQ(records, 4);  // packed: the deleted records are gone
  ASSERT_EQ(left.size(), 4u);
  ASSERT_EQ(archived.size(), 9u);
  for (const auto& [url, memo] : archived) EXPECT_EQ(memo, before.at(url)) << url;
  for (const auto& [url, memo] : left) EXPECT_EQ(url.rfind("new", 0), 0u) << url;

  // Every field came along.
  CCBArticle arch;
  arch.SetUpTable(&db_->engine(), job_.archiveFolder, kArchiveTable);
  ASSERT_TRUE(arch.Open(1));
  // Articles are archived in record order, so old1, the second one added, is record 2. Being odd,
  // it has the long page and an abstract.
  ASSERT_TRUE(arch.Go(2));
  EXPECT_EQ(arch.url, "old1");
  EXPECT_EQ(arch.title, "Title old1");
  EXPECT_EQ(arch.author, "Author");
  EXPECT_EQ(arch.reviewId, 2);
  EXPECT_EQ(arch.date, Day(2023, 12, 1));
  EXPECT_EQ(arch.artDate, Day(2023, 11, 30));
  EXPECT_EQ(arch.read, 1);
  EXPECT_EQ(arch.category, 1);
  EXPECT_EQ(arch.relevance, 1);
  EXPECT_EQ(arch.abstractText, "abstract 1");
  EXPECT_EQ(arch.text, std::string(4000, 'b'));
  arch.Close();

  // The range is first 0, before the number of articles is known, and then the 9 found.
  EXPECT_EQ(ui.ranges.front(), 0);
  EXPECT_EQ(ui.ranges[1], 9);
  EXPECT_EQ(ui.statuses.front(), "Archiviazione in corso...");
  EXPECT_EQ(ui.cancelSwitches, (std::vector<bool>{false, true}));  // no cancel while compacting
}

TEST_F(Archiving, CancelAfterTenOfAHundredKeepsNinetyAndCompactsNothing) {
  Add(100, Day(2023, 12, 1), "old");
  FakeProgress ui;
  // The run stops once the position shows 10, which is after the tenth article has been moved:
  // old0 to old9 are in the archive and the other 90 are untouched.
  ui.cancelAt = 10;
  const ArchiveOutcome out = ArchiveOldArticles(job_, ui);
  EXPECT_TRUE(out.cancelled);
  EXPECT_EQ(out.moved, 10);
  EXPECT_EQ(out.compaction, -1);
  long records = 0;
  EXPECT_EQ(Contents(dir_, kArticlesTable, &records).size(), 90u);
  // The ten moved records are marked deleted but still take up their places, so the count stays at
  // 100 while Contents finds 90.
  EXPECT_EQ(records, 100);  // not packed
  const auto archived = Contents(job_.archiveFolder, kArchiveTable);
  EXPECT_EQ(archived.size(), 10u);
  EXPECT_EQ(archived.count("old0") + archived.count("old9"), 2u);
  // Cancelling is switched off and on around compaction, which this run never reaches.
  EXPECT_TRUE(ui.cancelSwitches.empty());
}

TEST_F(Archiving, RunsThatMoveNothingStillCompact) {
  struct Case {
    const char* name;
    bool oldArticles;
    bool archiveFolderIsAFile;
    bool ctrlHeld;
    int moved;
    int compaction;
    bool archiveUnusable;
  };
  const Case cases[] = {
      {"nothing old enough", false, false, false, 0, 2, false},
      {"the archive folder cannot be made", true, true, false, 0, 2, true},
      {"Ctrl held: nothing compacted", false, false, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table, its index and its memo file go together, so that each case starts with its own
    // three articles and none from the case before.
    std::remove((a().GetPath() + ".DBF").c_str());
    std::remove((a().GetPath() + ".CDX").c_str());
    std::remove((a().GetPath() + ".FPT").c_str());
    ASSERT_TRUE(a().Create());
    Add(3, c.oldArticles ? Day(2023, 1, 1) : Day(2024, 6, 1), "a");
    // A copy, so the folder and the Ctrl answer of one case do not carry over to the next.
    ArchiveJob job = job_;
    if (c.archiveFolderIsAFile) {
      // A plain file already has the name of the folder, so the folder cannot be created. The
      // three old articles must then stay where they are.
      job.archiveFolder = dir_ + "plainfile/";
      std::ofstream(dir_ + "plainfile") << "x";
    }
    job.compaction.ctrlDown = [&c] { return c.ctrlHeld; };
    FakeProgress ui;
    const ArchiveOutcome out = ArchiveOldArticles(job, ui);
    EXPECT_EQ(out.moved, c.moved);
    EXPECT_EQ(out.compaction, c.compaction);
    EXPECT_EQ(out.archiveUnusable, c.archiveUnusable);
    EXPECT_EQ(Contents(dir_, kArticlesTable).size(), 3u);
  }
}

TEST_F(Archiving, DeletingInsteadOfArchivingMakesNoArchive) {
  Add(5, Day(2023, 12, 1), "old");
  Add(2, Day(2024, 6, 1), "new");
  job_.deleteOnly = true;
  FakeProgress ui;
  const ArchiveOutcome out = ArchiveOldArticles(job_, ui);
  EXPECT_EQ(out.moved, 5);
  EXPECT_EQ(out.compaction, 2);
  EXPECT_EQ(Contents(dir_, kArticlesTable).size(), 2u);
  // The folder is set in the job all the same; deleteOnly alone keeps the archive table from being
  // made.
  EXPECT_FALSE(FileExists(job_.archiveFolder + "ARCHIVE.DBF"));
}

TEST_F(Archiving, ASecondRunAppendsToTheArchive) {
  Add(3, Day(2023, 12, 1), "first");
  FakeProgress ui;
  ArchiveOldArticles(job_, ui);
  // The first run left the article table empty, so the second finds just these two and the archive
  // grows from 3 to 5.
  Add(2, Day(2023, 12, 2), "second");
  ArchiveOldArticles(job_, ui);
  const auto archived = Contents(job_.archiveFolder, kArchiveTable);
  EXPECT_EQ(archived.size(), 5u);
  EXPECT_TRUE(Contents(dir_, kArticlesTable).empty());
}

}  // namespace
}  // namespace cv
