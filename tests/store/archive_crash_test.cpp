// Crash safety of the archiving run: the run is cut off at its N-th write (that write
// torn in half, nothing written after it), for every N, while it copies, deletes and
// compacts; each cut is tried twice, once with every write kept and once with the
// archive's writes that were not yet synced lost (a power loss, the kernel having
// written ARTICLES out first). After each cut both tables are opened again the way
// the program opens them (a table that does not open is repaired) and counted: every
// article is in at least one of the two tables, and one that is no longer in ARTICLES
// has its copy in ARCHIVE with the memo bytes it had.
#include <filesystem>
#include <map>
#include <set>

#include "store/archiving.h"
#include "tables_fixture.h"
#include "write_cut.h"

namespace cv {
namespace {

class NoProgress : public ArchiveProgress {
 public:
  void SetStatus(const std::string&) override {}
  void SetRange(long) override {}
  void SetPosition(long) override {}
  void EnableCancel(bool) override {}
  bool CancelRequested() override { return false; }
};

class ArchiveCrash : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    SetClock([] { return FromLocalTime(2024, 6, 15, 10, 0, 0); });
    engine_ = std::make_unique<xbase::Engine>();
    PrepareEngine(*engine_);
  }
  void TearDown() override {
    SetClock(nullptr);
    engine_.reset();
    TablesFixture::TearDown();
  }

  // Every live article of a table (a table that does not open is repaired first, as
  // the program does): raw memo by address.
  std::map<std::string, std::string> Reopen(const std::string& folder, const char* table) {
    std::map<std::string, std::string> out;
    CCBArticle w;
    w.SetUpTable(engine_.get(), folder, table);
    if (!FileExists(folder + table + ".DBF")) return out;
    RepairUi repair;
    repair.corruptPrompt = [] { return kCorruptProceed; };
    const bool usable = std::string(table) == kArchiveTable ? CheckArchiveTable(w, repair) : CheckAndRepair(w, repair);
    if (!usable || !w.Open(1)) {
      ADD_FAILURE() << table << " does not open after the repair";
      return out;
    }
    for (long r = 1; r <= w.table()->RecordCount(); ++r) {
      if (w.table()->Go(r) != 0 || w.table()->Deleted()) continue;
      std::string memo;
      w.table()->ReadMemo(w.table()->FieldIndex("TEXT"), memo);
      w.Exchange(1);
      out[w.url] = memo;
    }
    w.Close();
    return out;
  }

  std::unique_ptr<xbase::Engine> engine_;
};

TEST_F(ArchiveCrash, EveryCutLeavesEveryArticleInOneOfTheTables) {
  const std::string data = dir_ + "data/", archive = dir_ + "archive/", pristine = dir_ + "pristine/";
  ASSERT_TRUE(MakeDirs(data));
  ASSERT_TRUE(MakeDirs(pristine));
  // 6 old and 2 recent articles, plain and compressed pages, with and without abstract.
  std::map<std::string, std::string> memos;
  {
    CCBArticle a;
    a.SetUpTable(engine_.get(), pristine, kArticlesTable);
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(a.Open(0));
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(a.AddNew());
      a.reviewId = 1;
      a.date = Day(i < 6 ? 2023 : 2024, i < 6 ? 11 : 6, 1 + i);
      a.title = "T" + std::to_string(i);
      a.url = "u" + std::to_string(i);
      a.text = i % 2 ? std::string(3000 + 100 * i, static_cast<char>('a' + i)) : "page " + std::to_string(i);
      a.abstractText = i % 3 ? "" : "abstract";
      ASSERT_TRUE(a.Update());
    }
    a.Close();
    memos = Reopen(pristine, kArticlesTable);
    ASSERT_EQ(memos.size(), 8u);
  }
  auto fresh = [&] {
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(archive);
    std::filesystem::copy(pristine, data);
  };
  ArchiveJob job;
  job.dataFolder = data;
  job.archiveFolder = archive;
  job.months = 3;
  job.flushEvery = 2;
  job.archiveCheck.corruptPrompt = [] { return kCorruptProceed; };
  auto run = [&] {
    NoProgress ui;
    try {
      ArchiveOldArticles(job, ui);
    } catch (const FatalExit&) {
      // The engine found a file it could no longer repair in place: the program ends.
    }
  };

  fresh();
  test::ArmWriteCut(1L << 40);
  run();
  const long writes = test::DisarmWriteCut();
  ASSERT_GT(writes, 20);
  ASSERT_EQ(Reopen(archive, kArchiveTable).size(), 6u);
  ASSERT_EQ(Reopen(data, kArticlesTable).size(), 2u);

  int failures = 0, bothTables = 0;
  for (long at = 1; at <= 2 * (writes + 1); ++at) {
    const bool powerLoss = at > writes + 1;
    fresh();
    test::ArmWriteCut(powerLoss ? at - writes - 1 : at);
    run();
    test::DisarmWriteCut();
    test::LoseUnsyncedWrites([&](const std::string& path) {
      return powerLoss && path.find("/archive/") != std::string::npos;
    });
    const auto left = Reopen(data, kArticlesTable);
    const auto archived = Reopen(archive, kArchiveTable);
    std::string wrong;
    for (const auto& [url, memo] : memos) {
      const bool inArticles = left.count(url) != 0;
      const auto copy = archived.find(url);
      if (inArticles && copy != archived.end()) ++bothTables;
      if (inArticles) {
        if (left.at(url) != memo) wrong += " " + url + " changed in ARTICLES";
      } else if (copy == archived.end()) {
        wrong += " " + url + " lost";
      } else if (copy->second != memo) {
        wrong += " " + url + " archived without its text";
      }
    }
    if (!wrong.empty()) {
      ADD_FAILURE() << "cut at write " << (powerLoss ? at - writes - 1 : at) << (powerLoss ? " with a power loss" : "")
                    << ":" << wrong;
      ++failures;
    }
  }
  std::printf("[ crash ] %ld cut points, each with and without a power loss: %d failures, %d articles left in both "
              "tables\n",
              writes + 1, failures, bothTables);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace cv
