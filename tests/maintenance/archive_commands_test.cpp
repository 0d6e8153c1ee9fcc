// The archiving commands over real tables: the question's decision table, automatic
// archiving refused and run, the archive view and back (the list following the table
// shown), and the menu items' states.
#include "maintenance/archive_commands.h"

#include <fstream>

#include "maintenance_fixture.h"
#include "platform/prompts.h"
#include "store/article_view.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv::test {
namespace {

// Each row gives the switches before, the user's answer, and the switches expected after.
// notifyBackup 1 means the question is still asked. Ticking the box sets it to 0 and makes the
// answer lasting: "no" with the box ticked turns autoBackup from 1 to 0, while "yes" leaves it at
// 1.
TEST(ArchiveQuestion, TheDecisionTable) {
  struct Case {
    const char* name;
    bool fromUser;
    int autoBackup, notifyBackup;
    bool answerYes, tickTheBox;
    // expected
    bool asked, run;
    int autoAfter, notifyAfter;
  };
  const Case cases[] = {
      {"from the user: no question, always runs", true, 0, 1, false, false, false, true, 0, 1},
      {"asked, yes", false, 1, 1, true, false, true, true, 1, 1},
      {"asked, no", false, 1, 1, false, false, true, false, 1, 1},
      {"asked, yes and the box ticked", false, 1, 1, true, true, true, true, 1, 0},
      {"asked, no and the box ticked: archiving off", false, 1, 1, false, true, true, false, 0, 0},
      {"box ticked before, archiving on: runs unasked", false, 1, 0, false, false, false, true, 1, 0},
      {"box ticked before, archiving off: nothing", false, 0, 0, true, false, false, false, 0, 0},
      {"archiving off: not asked, nothing runs", false, 0, 1, true, false, false, false, 0, 1},
  };
  for (const Case& c : cases) {
    COptionsData o;
    o.autoBackup = c.autoBackup;
    o.notifyBackup = c.notifyBackup;
    // Any value other than the 1000 passed as the current time will do; it lets the stamp be seen
    // to change.
    o.lastBackup = 5;
    bool shown = false;
    // Plays the prompt. The first argument works both ways: true on entry means the box was ticked
    // earlier, so the remembered answer is returned and nothing counts as shown; otherwise it is
    // set to the state of the box on leaving.
    const ArchiveAsk ask = [&](bool& remembered, bool rememberedYes) {
      if (remembered) return rememberedYes;
      shown = true;
      remembered = c.tickTheBox;
      return c.answerYes;
    };
    const ArchiveDecision d = DecideAutoArchive(c.fromUser, o, ask, 1000);
    EXPECT_EQ(shown, c.asked) << c.name;
    EXPECT_EQ(d.asked, c.asked) << c.name;
    EXPECT_EQ(d.run, c.run) << c.name;
    EXPECT_EQ(o.autoBackup, c.autoAfter) << c.name;
    EXPECT_EQ(o.notifyBackup, c.notifyAfter) << c.name;
    // The switches count as changed only when the question was really put and its box ticked.
    EXPECT_EQ(d.switchesChanged, c.tickTheBox && c.asked) << c.name;
    EXPECT_EQ(o.lastBackup, 1000) << c.name;  // stamped whatever happens
  }
}

// The prompts: the archiving question answered as set.
class AnsweringPrompts : public HeadlessPrompts {
 public:
  // Keeps to the same contract as the real question: a remembered answer is returned without
  // asking. Only questions actually put are added to the list, so its size tells how often the
  // user was disturbed.
  int AskYesNoRemembered(const std::string& text, bool rememberedYes, bool& remembered) override {
    if (remembered) return rememberedYes ? kAnswerYes : kAnswerNo;
    questions.push_back(text);
    return yes ? kAnswerYes : kAnswerNo;
  }
  int CorruptTable() override { return 1; }
  bool yes = true;
  std::vector<std::string> questions;
};

// Replaces the windows but not the work. Jobs are recorded and then really carried out on the
// test's tables, in the calling thread, while the counters show which window updates were asked
// for.
class FakeArchiveWindows : public ArchiveWindows {
 public:
  bool NetworkBusy() override { return networkBusy; }
  ArchiveOutcome RunArchiving(const ArchiveJob& job) override {
    jobs.push_back(job);
    Progress progress;
    return ArchiveOldArticles(job, progress);
  }
  void RefreshTree() override { ++treeRefreshes; }
  void CloseFindProgress() override { ++findProgressClosed; }

  // Ignores all reports and never asks to cancel, so the archiving runs through to its end.
  struct Progress : ArchiveProgress {
    void SetStatus(const std::string&) override {}
    void SetRange(long) override {}
    void SetPosition(long) override {}
    void EnableCancel(bool) override {}
    bool CancelRequested() override { return false; }
  };
  bool networkBusy = false;
  std::vector<ArchiveJob> jobs;
  int treeRefreshes = 0;
  int findProgressClosed = 0;
};

class ArchiveCommandsTest : public MaintenanceFixture {
 protected:
  // The base set-up comes first because the folder and the review need its tables. With the clock
  // at 15 June 2024 and three months to keep, the article of 1 December 2023 is old enough to
  // archive and the one of 1 June 2024 is not.
  void SetUp() override {
    MaintenanceFixture::SetUp();
    InstallPrompts(&prompts_);
    now_ = FromLocalTime(2024, 6, 15, 10, 0, 0);
    // The clock reads now_ at each call, so a test moves time forward just by changing that
    // member.
    SetClock([this] { return now_; });
    g_Options.autoBackup = 1;
    g_Options.notifyBackup = 1;
    g_Options.backupMonths = 3;
    g_Options.deleteArticles = 0;
    g_Options.backupPath = dir_ + "archivio/";
    review_ = AddReview("Roma");
    AddArticles({{.review = review_, .date = Day(2023, 12, 1), .title = "Vecchio"},
                 {.review = review_, .date = Day(2024, 6, 1), .title = "Nuovo"}});
  }
  // The shown table, the busy flags and the installed prompts are global. They are put back before
  // the base tears down its tables, and the prompts are removed before prompts_, which they point
  // to, is destroyed.
  void TearDown() override {
    ShowCurrentArticleTable();
    g_DatabaseBusy = false;
    g_ArchivingBusy = false;
    InstallPrompts(nullptr);
    MaintenanceFixture::TearDown();
  }

  AnsweringPrompts prompts_;
  FakeArchiveWindows windows_;
  int64_t now_ = 0;
  int32_t review_ = 0;
};

// Every case calls with fromUser true, which skips the question. A refusal can then come only from
// the one condition set in that round, and the state is reset after each so that the causes do not
// mix.
TEST_F(ArchiveCommandsTest, AutomaticArchivingIsRefusedWhileSomethingHoldsTheTables) {
  struct Case {
    const char* name;
    bool archiveShown, databaseBusy, networkBusy;
  };
  const Case cases[] = {
      {"the archive is shown", true, false, false},
      {"a repair works", false, true, false},
      {"a download run or a reload works", false, false, true},
  };
  for (const Case& c : cases) {
    if (c.archiveShown) SetShownArticleTable({kArchiveTable, g_Options.backupPath});
    g_DatabaseBusy = c.databaseBusy;
    windows_.networkBusy = c.networkBusy;
    EXPECT_FALSE(AutoArchive(true, windows_)) << c.name;
    EXPECT_TRUE(windows_.jobs.empty()) << c.name;
    ShowCurrentArticleTable();
    g_DatabaseBusy = false;
    windows_.networkBusy = false;
  }
  // A refused call must not leave the archiving flag raised.
  EXPECT_FALSE(g_ArchivingBusy);
}

TEST_F(ArchiveCommandsTest, AnAnsweredQuestionRunsTheArchivingAndRefillsTheTree) {
  // Showing the review gives the list something to hold, so that the check for zero rows after the
  // run means they were released.
  ShowReview(review_);
  // Any count above zero serves, as the run is expected to bring it back to 0.
  g_Settings.deletedArticles = 17;
  ASSERT_TRUE(AutoArchive(false, windows_));
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0], "Vuoi eseguire l'archiviazione automatica degli articoli vecchi ?");
  ASSERT_EQ(windows_.jobs.size(), 1u);
  const ArchiveJob& job = windows_.jobs[0];
  EXPECT_EQ(job.dataFolder, dir_);
  EXPECT_EQ(job.archiveFolder, dir_ + "archivio/");
  EXPECT_EQ(job.months, 3);
  EXPECT_FALSE(job.deleteOnly);
  EXPECT_EQ(g_Settings.deletedArticles, 0);  // the full compaction took them away
  EXPECT_EQ(g_Options.lastBackup, now_);
  EXPECT_EQ(windows_.treeRefreshes, 1);
  EXPECT_EQ(list_->Cache().RowCount(), 0);  // the list's rows were let go before the run
  EXPECT_EQ(port_.count, 0);
  EXPECT_FALSE(g_DatabaseBusy || g_ArchivingBusy);
  // Each time the category pane was hidden it must have been shown again, however often that
  // happened.
  EXPECT_EQ(frame_.categoryHides, frame_.categoryShows);

  // "No" stamps the time and runs nothing.
  prompts_.yes = false;
  // One hour later, so that the stamp left by the refused question can be told from that of the
  // first run.
  now_ += 3600;
  EXPECT_FALSE(AutoArchive(false, windows_));
  EXPECT_EQ(windows_.jobs.size(), 1u);
  EXPECT_EQ(g_Options.lastBackup, now_);
}

// Goes to the archive and back. One table object, db_->articles, is pointed at a different path
// each time, so the review has to be shown again after each switch for the list to read the rows
// of the table now open.
TEST_F(ArchiveCommandsTest, TheArchiveViewBindsTheListToTheArchiveAndBack) {
  FakeArchiveWindows::Progress progress;
  ArchiveJob job;
  job.dataFolder = dir_;
  job.archiveFolder = g_Options.backupPath;
  ArchiveOldArticles(job, progress);  // "Vecchio" goes to ARCHIVE
  // Of the two values, the second follows the table on show: it is true for the archive's item
  // while the archive is shown, and for the current articles' item otherwise. The first drops to
  // false when a run is working.
  EXPECT_EQ(ArchivedArticlesState(false), (ArchiveMenuState{true, false}));
  EXPECT_EQ(ArchivedArticlesState(true), (ArchiveMenuState{false, false}));  // a run works
  EXPECT_EQ(CurrentArticlesState(), (ArchiveMenuState{true, true}));

  windows_.networkBusy = true;
  // A refused switch must change nothing: the current table stays the one shown.
  EXPECT_FALSE(ShowArchivedArticles(windows_));
  EXPECT_FALSE(ArchiveTableShown());
  windows_.networkBusy = false;

  ASSERT_TRUE(ShowArchivedArticles(windows_));
  EXPECT_TRUE(ArchiveTableShown());
  EXPECT_EQ(db_->articles.GetPath(), dir_ + "archivio/ARCHIVE");
  EXPECT_EQ(ArchivedArticlesState(false), (ArchiveMenuState{true, true}));
  EXPECT_EQ(CurrentArticlesState(), (ArchiveMenuState{true, false}));
  ShowReview(review_);
  EXPECT_EQ(RowTitles(), std::vector<std::string>{"Vecchio"});
  // Automatic archiving is refused while the archive is shown.
  EXPECT_FALSE(AutoArchive(true, windows_));

  ShowCurrentArticles(windows_);
  EXPECT_FALSE(ArchiveTableShown());
  EXPECT_EQ(db_->articles.GetPath(), dir_ + "ARTICLES");
  ShowReview(review_);
  EXPECT_EQ(RowTitles(), std::vector<std::string>{"Nuovo"});
  // One refresh for each of the two switches that succeeded. The refused switch and the refused
  // archiving add none.
  EXPECT_EQ(windows_.treeRefreshes, 2);
}

TEST_F(ArchiveCommandsTest, AnArchiveThatCannotBeUsedFallsBackToTheCurrentArticles) {
  // The archive folder is a file: no ARCHIVE can be made there.
  std::ofstream(dir_ + "fileinvece") << "x";
  // With the trailing slash the path treats an ordinary file as a folder, so nothing can be opened
  // or created under it. The menu item must be off, and the command, if called anyway, must fail.
  g_Options.backupPath = dir_ + "fileinvece/";
  EXPECT_EQ(ArchivedArticlesState(false), (ArchiveMenuState{false, false}));
  EXPECT_FALSE(ShowArchivedArticles(windows_));
  EXPECT_FALSE(ArchiveTableShown());
  // After the failure the table must be bound to the current path again, and not left on the
  // archive path that could not be opened.
  EXPECT_EQ(db_->articles.GetPath(), dir_ + "ARTICLES");
  ShowReview(review_);
  // Nothing was archived in this test, so both articles are still in the current table.
  EXPECT_EQ(RowTitles().size(), 2u);
}

}  // namespace
}  // namespace cv::test
