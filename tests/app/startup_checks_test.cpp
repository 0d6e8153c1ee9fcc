// The table checks of the start-up and the database close, on real tables in a data
// folder of the test's own.
#include "app/startup_checks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/store_ports.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "platform/cp1252.h"
#include "platform/xbase/write_seam.h"
#include "recording_prompts.h"
#include "refused_rename.h"
#include "repair_refusals.h"
#include "store/archive_access.h"
#include "store/clock.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/table_repair.h"

namespace cv {
namespace {

// The damages of the article table a repair is asked for.
struct ArticleDamage {
  const char* name;
  void (*apply)(const std::string& dir);
};
const ArticleDamage kArticleDamages[] = {
    {"a data file whose header does not open",
     [](const std::string& dir) {
       // A record length shorter than the fields: the data file does not open.
       std::string dbf = ReadWholeFile(dir + "ARTICLES.DBF").value_or("");
       ASSERT_GT(dbf.size(), 12u);
       dbf[10] = 2;
       dbf[11] = 0;
       ASSERT_TRUE(WriteFileAtomic(dir + "ARTICLES.DBF", dbf));
     }},
    {"an index that is missing", [](const std::string& dir) { ::unlink((dir + "ARTICLES.CDX").c_str()); }},
};

class TableChecks : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = PrivateTempFolder() + "checks-" + info->name() + "/";
    ASSERT_TRUE(MakeDirs(dir_));
    SetDataFolder(dir_);
    db_.Open();
    db_.Get()->compactOnClose = false;
  }
  void TearDown() override { db_.CloseWithWait(); }

  CCBData& db() { return *db_.Get(); }
  void AddQuery(int id, const std::string& name, int dateMode, time_t date, int maximum) {
    CCBQuery& q = db().queries;
    if (!FileExists(dir_ + "QUERIES.DBF")) {
      ASSERT_TRUE(q.Create());
    }
    ASSERT_TRUE(q.Open(0));
    ASSERT_TRUE(q.AddNew());
    q.id = id;
    q.name = name;
    q.dateMode = dateMode;
    q.lastRun = date;
    q.maximum = maximum;
    ASSERT_TRUE(q.Update());
    q.Close();
  }
  struct QueryRow {
    int dateMode;
    time_t date;
    int maximum;
  };
  QueryRow ReadQuery(int id) {
    CCBQuery& q = db().queries;
    EXPECT_TRUE(q.Open(1));
    q.lastRun = 0;
    EXPECT_TRUE(q.Seek(1, std::to_string(id)));
    QueryRow row{q.dateMode, q.lastRun, q.maximum};
    q.Close();
    return row;
  }
  std::vector<std::pair<int, std::string>> Views() {
    std::vector<std::pair<int, std::string>> out;
    CCBView& v = db().views;
    EXPECT_TRUE(v.Open(1));
    for (bool row = v.Seek(0, "", "ID"); row; row = v.Next()) out.emplace_back(v.id, v.name);
    v.Close();
    return out;
  }

  std::string dir_;
  test::RecordingPrompts prompts_;
  StoreDatabase db_{prompts_};
};

TEST_F(TableChecks, CheckAndRepairTableCases) {
  struct Case {
    const char* name;
    std::function<void(TableChecks&)> prepare;
    int answer;
    bool usable;
    bool asked;
  } cases[] = {
      {"neither file: made new without asking", [](TableChecks&) {}, 2, true, false},
      {"a good table opens without asking", [](TableChecks& t) { ASSERT_TRUE(t.db().queries.Create()); }, 2, true, false},
      {"index missing, user says Esci: unusable", [](TableChecks& t) {
         ASSERT_TRUE(t.db().queries.Create());
         ::unlink((t.dir_ + "QUERIES.CDX").c_str());
       }, 2, false, true},
      {"index missing, user says Procedi: recovered", [](TableChecks& t) {
         ASSERT_TRUE(t.db().queries.Create());
         ::unlink((t.dir_ + "QUERIES.CDX").c_str());
       }, 1, true, true},
      {"data file missing but an index left: made new", [](TableChecks& t) {
         ASSERT_TRUE(t.db().queries.Create());
         ::unlink((t.dir_ + "QUERIES.DBF").c_str());
       }, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) ::unlink((dir_ + "QUERIES" + ext).c_str());
    c.prepare(*this);
    const auto before = ReadWholeFile(dir_ + "QUERIES.DBF");
    prompts_.asked.clear();
    prompts_.corruptAnswer = c.answer;
    EXPECT_EQ(CheckAndRepairTable(db().queries, prompts_), c.usable);
    EXPECT_EQ(prompts_.Asked("corrupt"), c.asked);
    // Esci leaves the table exactly as it was.
    if (c.usable) {
      EXPECT_TRUE(FileExists(dir_ + "QUERIES.CDX"));
    } else {
      EXPECT_EQ(ReadWholeFile(dir_ + "QUERIES.DBF"), before);
    }
  }
}

// A repair that the disk refuses (the data file's new header, or the copy of the
// records) leaves the table as it was, and the box after it names the disk's refusal
// and says the archive was left as it was, instead of sending the user to support for
// a damaged archive.
TEST_F(TableChecks, ARepairTheDiskRefusesSaysSoAndLeavesTheTableAsItWas) {
  struct Case {
    const char* name;
    std::function<void(TableChecks&)> damage;
    int error;
    const char* words;  // the refusal in the user's words
  } cases[] = {
      {"the new header of the data file refused",
       [](TableChecks& t) {
         // A record length shorter than the fields: the data file does not open.
         std::string dbf = ReadWholeFile(t.dir_ + "QUERIES.DBF").value_or("");
         ASSERT_GT(dbf.size(), 12u);
         dbf[10] = 2;
         dbf[11] = 0;
         ASSERT_TRUE(WriteFileAtomic(t.dir_ + "QUERIES.DBF", dbf));
       },
       EIO, "il disco ha segnalato un errore"},
      {"the copy of the records refused",
       [](TableChecks& t) { ::unlink((t.dir_ + "QUERIES.CDX").c_str()); }, ENOSPC, "il disco è pieno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) ::unlink((dir_ + "QUERIES" + ext).c_str());
    AddQuery(7, "Economia", 0, 0, 10);
    c.damage(*this);
    const auto before = ReadWholeFile(dir_ + "QUERIES.DBF");
    ASSERT_TRUE(before.has_value());
    prompts_.asked.clear();
    prompts_.corruptAnswer = 1;
    const int error = c.error;
    xbase::SetWriteSeam([error](int, uint64_t, size_t) { return error; });
    const bool usable = CheckAndRepairTable(db().queries, prompts_);
    xbase::SetWriteSeam(nullptr);
    EXPECT_FALSE(usable);
    EXPECT_EQ(ReadWholeFile(dir_ + "QUERIES.DBF"), before) << "the table was changed";
    std::string box;
    for (const std::string& a : prompts_.asked)
      if (a.rfind("message: ", 0) == 0) box = a;
    EXPECT_NE(box.find(Utf8ToCp1252(c.words)), std::string::npos) << box;
    EXPECT_NE(box.find(Utf8ToCp1252("rimasto com'era")), std::string::npos) << box;
    EXPECT_EQ(box.find(Utf8ToCp1252("corrotto")), std::string::npos) << box;
  }
  // Once the disk takes writes again, the next repair puts the table right.
  prompts_.corruptAnswer = 1;
  EXPECT_TRUE(CheckAndRepairTable(db().queries, prompts_));
  EXPECT_EQ(ReadQuery(7).maximum, 10);
}

// A repair of the article table that the disk stops at one of its steps (the header
// the damaged data file is read through, the copy of the records, a sync of what the
// copy wrote): the table is byte for byte as it was, one box says that the repair was
// refused and why, and the log says so once; nothing of the copy is left behind.
// Once the disk takes writes again, the repair completes and the text memo keeps its
// mark as a field of bytes.
TEST_F(TableChecks, ARepairTheDiskStopsAtAnyStepLeavesTheTableAsItWasAndSaysSoOnce) {
  CCBArticle& articles = db().articles;
  for (const ArticleDamage& damage : kArticleDamages) {
    for (const test::RepairRefusal& step : test::kRepairRefusals) {
      SCOPED_TRACE(std::string(damage.name) + ", stopped " + step.name);
      for (const char* ext : {".DBF", ".CDX", ".FPT"}) ::unlink((dir_ + "ARTICLES" + ext).c_str());
      ASSERT_TRUE(articles.Create());
      ASSERT_TRUE(test::FillArticlesForRepair(articles));
      damage.apply(dir_);
      std::map<std::string, std::optional<std::string>> before;
      for (const char* ext : {".DBF", ".CDX", ".FPT"}) before[ext] = ReadWholeFile(dir_ + "ARTICLES" + ext);
      std::string log;
      const auto previous = SetLogSink([&log](const std::string& line) { log += line + "\n"; });
      prompts_.asked.clear();
      prompts_.corruptAnswer = 1;
      test::ArmRepairRefusal(step);
      const bool usable = CheckAndRepairTable(articles, prompts_);
      test::DisarmRepairRefusal();
      SetLogSink(previous);
      EXPECT_FALSE(usable);
      for (const auto& [ext, bytes] : before)
        EXPECT_EQ(ReadWholeFile(dir_ + "ARTICLES" + ext), bytes) << "ARTICLES" << ext << " was changed";
      std::vector<std::string> boxes;
      for (const std::string& a : prompts_.asked)
        if (a.rfind("message: ", 0) == 0) boxes.push_back(a);
      EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(prompts_.asked);
      for (const std::string& box : boxes) {
        EXPECT_NE(box.find(Utf8ToCp1252(step.words)), std::string::npos) << box;
        EXPECT_NE(box.find(Utf8ToCp1252("rimasto com'era")), std::string::npos) << box;
        EXPECT_EQ(box.find(Utf8ToCp1252("corrotto")), std::string::npos) << box;
      }
      const std::string said = "the repair of the table ARTICLES stopped (" + std::string(std::strerror(step.error)) +
                               "): the table was left as it was";
      EXPECT_NE(log.find(said), std::string::npos) << log;
      EXPECT_EQ(log.find(said), log.rfind(said)) << "said twice\n" << log;
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string().rfind("CBTEMP", 0), 0u) << e.path() << " is left";
    }
    // The disk takes writes again: the repair completes, every article is there and
    // the text memo is still marked as a field of bytes.
    prompts_.corruptAnswer = 1;
    ASSERT_TRUE(CheckAndRepairTable(articles, prompts_));
    EXPECT_EQ(test::ArticlesAfterRepair(articles), "");
  }
}

// A repair of the article table whose copy the disk would not rename onto one part of
// the table (the index, the memo or the data file), at that start and again at the
// next: the next start asks nothing, neither compacts, converts, opens nor repairs the
// table, leaves the table, its copy and the swap's marker byte for byte as they are,
// and says in one box and one log line that the repair is still pending and why.
// Answering "Procedi" again is not offered: that repair would take the copy for damage
// and throw it away. A start that may only read the archive does not read the table
// either. The start after it, with the disk renaming again, completes the swap without
// asking, and every article is there with its own page.
TEST_F(TableChecks, ASwapTheDiskRefusesAgainAtTheNextStartStopsItUntilAStartCanCompleteIt) {
  auto files = [this] {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("ARTICLES.", 0) == 0 && name != "ARTICLES.lck") out[name] = ReadWholeFile(dir_ + name).value_or("?");
      if (name.rfind("CBTEMP", 0) == 0) out[name] = ReadWholeFile(dir_ + name).value_or("?");
    }
    return out;
  };
  CCBArticle& articles = db().articles;
  for (const ArticleDamage& damage : kArticleDamages) {
    for (const test::ArticleTablePart& part : test::kArticleTableParts) {
      SCOPED_TRACE(std::string(damage.name) + ", the rename onto " + part.name + " refused");
      for (const auto& e : files()) ::unlink((dir_ + e.first).c_str());
      ASSERT_TRUE(articles.Create());
      ASSERT_TRUE(test::FillArticlesForRepair(articles));
      // Every seventh article deleted: the repair's copy numbers the others anew, and
      // its memo file holds their pages in other places.
      ASSERT_TRUE(articles.Open(0));
      for (long r = 7; r <= test::kRepairArticles; r += 7) {
        ASSERT_TRUE(articles.Go(r));
        ASSERT_TRUE(articles.DeleteRecord());
      }
      articles.Close();
      damage.apply(dir_);
      test::RefuseRenamesOnto({part.ending}, EIO);
      // The start that repairs: its copy cannot wholly take the table's place.
      prompts_.asked.clear();
      prompts_.corruptAnswer = 1;
      ASSERT_FALSE(CheckAndRepairTable(articles, prompts_));
      ASSERT_TRUE(FileExists(dir_ + "CBTEMP_ARTICLES.SWP"));
      const auto pending = files();
      // The next start, the rename still refused.
      std::string log;
      const auto previous = SetLogSink([&log](const std::string& line) { log += line + "\n"; });
      prompts_.asked.clear();
      db_.CompactSmallTables();
      EXPECT_TRUE(CheckTableUpgrade(articles, prompts_));
      const bool usable = CheckAndRepairTable(articles, prompts_);
      SetLogSink(previous);
      EXPECT_FALSE(usable);
      const std::string box = "message: " + LoadResStringWith(1188, {WriteFailureText(EIO)});
      EXPECT_EQ(prompts_.asked, std::vector<std::string>{box});
      EXPECT_NE(box.find(Utf8ToCp1252("non è ancora completata")), std::string::npos) << box;
      EXPECT_EQ(files(), pending) << "the table, its copy or the marker changed";
      const std::string said = "the table ARTICLES is not used: its repaired copy CBTEMP_ARTICLES could not take "
                               "its place (" + std::string(std::strerror(EIO)) + ")";
      EXPECT_NE(log.find(said), std::string::npos) << log;
      EXPECT_EQ(log.find(said), log.rfind(said)) << "said twice\n" << log;
      // A start that may only read the archive renames nothing, and reads nothing of
      // the table either.
      test::RefuseRenamesOnto({}, 0);
      SetArchiveReadOnly(std::strerror(EROFS), EROFS);
      prompts_.asked.clear();
      const bool readable = CheckAndRepairTable(articles, prompts_);
      SetArchiveReadOnly("");
      EXPECT_FALSE(readable);
      EXPECT_EQ(prompts_.asked,
                std::vector<std::string>{"message: " + LoadResStringWith(1188, {WriteFailureText(EROFS)})});
      EXPECT_EQ(files(), pending) << "the table, its copy or the marker changed";
      // The start after it, on a disk that renames again.
      prompts_.asked.clear();
      EXPECT_TRUE(CheckAndRepairTable(articles, prompts_));
      EXPECT_TRUE(prompts_.asked.empty()) << ::testing::PrintToString(prompts_.asked);
      // Every live article with its own page.
      ASSERT_TRUE(articles.Open(1));
      EXPECT_EQ(articles.table()->RecordCount(), test::kRepairArticles - test::kRepairArticles / 7);
      int wrong = 0;
      for (long r = 1; articles.Go(r); ++r) {
        const int i = std::atoi(articles.url.substr(articles.url.rfind('/') + 1).c_str());
        wrong += i % 7 == 0 || articles.text != test::RepairArticlePage(i) ? 1 : 0;
      }
      articles.Close();
      EXPECT_EQ(wrong, 0) << "articles without their own page";
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string().rfind("CBTEMP", 0), 0u) << e.path() << " is left";
    }
  }
}

// Something that is no file put in place of the article table's lock: the start-up
// names the lock file and what stands there, never takes the table for damaged, and
// never waits on it.
TEST_F(TableChecks, AnOddFileAtTheLockIsNamedAndNothingIsRepaired) {
  struct Case {
    const char* name;
    std::function<void(const std::string& lock)> plant;
    int words;
  } cases[] = {
      {"a folder", [](const std::string& lock) { ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0); }, kTextLockIsFolder},
      {"a link to a file",
       [this](const std::string& lock) {
         ASSERT_TRUE(WriteFileAtomic(dir_ + "elsewhere", ""));
         ASSERT_EQ(::symlink((dir_ + "elsewhere").c_str(), lock.c_str()), 0);
       },
       kTextLockIsLink},
      {"a link to nowhere", [](const std::string& lock) { ASSERT_EQ(::symlink("/nowhere/x", lock.c_str()), 0); },
       kTextLockIsLink},
      {"a FIFO", [](const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, kTextLockIsFifo},
  };
  CCBArticle& articles = db().articles;
  ASSERT_TRUE(articles.Create());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lock = articles.LockFile();
    ::rmdir(lock.c_str());
    ::unlink(lock.c_str());
    articles.lock()->Destroy();
    c.plant(lock);
    const auto before = ReadWholeFile(dir_ + "ARTICLES.DBF");
    prompts_.asked.clear();
    EXPECT_FALSE(CheckAndRepairTable(articles, prompts_));
    EXPECT_FALSE(prompts_.Asked("corrupt"));
    EXPECT_EQ(prompts_.asked, (std::vector<std::string>{"message: " + TableLockRefusalText(lock, [&] {
                                 switch (c.words) {
                                   case kTextLockIsFolder: return std::string("is a folder");
                                   case kTextLockIsLink: return std::string("is a symbolic link");
                                   default: return std::string("is a FIFO");
                                 }
                               }())}));
    ASSERT_FALSE(prompts_.asked.empty());
    EXPECT_NE(prompts_.asked[0].find(lock), std::string::npos) << "names the file";
    EXPECT_NE(prompts_.asked[0].find(LoadResString(c.words)), std::string::npos) << "says what is wrong";
    EXPECT_EQ(ReadWholeFile(dir_ + "ARTICLES.DBF"), before);
  }
}

// A damaged table whose repair cannot take the table's lock (a folder stands at the lock
// file's name; the check did not open the table, its index being missing): the box and
// the log line both name the lock file, and the table is left as it was.
TEST_F(TableChecks, ARepairThatCannotTakeTheLockNamesItInItsBoxAndItsLogLine) {
  CCBArticle& articles = db().articles;
  ASSERT_TRUE(articles.Create());
  ::unlink((dir_ + "ARTICLES.CDX").c_str());
  const auto before = ReadWholeFile(dir_ + "ARTICLES.DBF");
  const std::string lock = articles.LockFile();
  ::unlink(lock.c_str());
  articles.lock()->Destroy();
  ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
  std::string log;
  const auto previous = SetLogSink([&log](const std::string& line) { log += line + "\n"; });
  prompts_.asked.clear();
  prompts_.corruptAnswer = 1;
  const bool usable = CheckAndRepairTable(articles, prompts_);
  SetLogSink(previous);
  ::rmdir(lock.c_str());
  EXPECT_FALSE(usable);
  EXPECT_EQ(prompts_.asked, (std::vector<std::string>{"corrupt", "message: " + TableLockRefusalText(lock, "is a folder")}));
  EXPECT_NE(log.find("the repair of the table ARTICLES stopped (its lock could not be had: " + lock), std::string::npos)
      << log;
  EXPECT_EQ(log.find("could not be read or copied"), std::string::npos) << log;
  EXPECT_EQ(ReadWholeFile(dir_ + "ARTICLES.DBF"), before);
}

// The same FIFO for a user who may not write the folder (the read-only way of opening
// the lock): the check ends at once instead of waiting for a writer of the FIFO.
TEST_F(TableChecks, AFifoAtTheLockOfAFolderTheUserCannotWriteDoesNotHoldTheStart) {
  char base[] = "/tmp/cv-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  const std::string folder = std::string(base) + "/";
  ASSERT_EQ(::chmod(base, 0755), 0);
  {
    CCBData made(folder);
    made.compactOnClose = false;
    ASSERT_TRUE(made.articles.Create());
  }
  ASSERT_EQ(::mkfifo((folder + "ARTICLES.lck").c_str(), 0444), 0);
  int pipe_fd[2];
  ASSERT_EQ(::pipe(pipe_fd), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Another user, who may read the table and the FIFO but write neither.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    test::RecordingPrompts prompts;
    CCBData data(folder);
    data.compactOnClose = false;
    const bool usable = CheckAndRepairTable(data.articles, prompts);
    std::string report = usable ? "usable" : "refused";
    for (const auto& a : prompts.asked) report += "\n" + a;
    (void)!::write(pipe_fd[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fd[1]);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {  // ten seconds at most
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) ::usleep(10000);
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  ::close(pipe_fd[0]);
  RemoveFolderTree(folder);
  ASSERT_TRUE(ended) << "the check waited on the FIFO";
  EXPECT_EQ(report, "refused\nmessage: " + TableLockRefusalText(folder + "ARTICLES.lck", "is a FIFO"));
}

TEST_F(TableChecks, ARecoveredTableKeepsItsRecordsAndIndex) {
  AddQuery(1, "Economia", 0, 0, 50);
  AddQuery(2, "Politica", 0, 0, 50);
  ::unlink((dir_ + "QUERIES.CDX").c_str());
  prompts_.corruptAnswer = 1;
  ASSERT_TRUE(CheckAndRepairTable(db().queries, prompts_));
  EXPECT_EQ(prompts_.waits.size(), 1u);
  EXPECT_EQ(ReadQuery(2).maximum, 50);
}

TEST_F(TableChecks, SmallTablesAreCompacted) {
  AddQuery(1, "a", 0, 0, 10);
  AddQuery(2, "b", 0, 0, 10);
  CCBQuery& q = db().queries;
  ASSERT_TRUE(q.Open(0));
  ASSERT_TRUE(q.Seek(1, "1"));
  q.table()->Delete();
  q.Close();
  db_.CompactSmallTables();
  ASSERT_TRUE(q.Open(1));
  EXPECT_EQ(q.table()->RecordCount(), 1);
  q.Close();
}

TEST_F(TableChecks, ReviewDatesInTheFutureAreClearedAndResultsLimitedOnce) {
  const time_t now = static_cast<time_t>(FromLocalTime(2024, 3, 5, 10, 30, 0));
  SetClock([now] { return int64_t{now}; });
  struct ClockBack {
    ~ClockBack() { SetClock(nullptr); }
  } clockBack;
  AddQuery(1, "future", 2, now + 5 * 86400, 30);
  AddQuery(2, "past", 2, now - 5 * 86400, 30);
  AddQuery(3, "undated", 0, 0, 300);
  db_.FixReviewDates(true);
  const QueryRow future = ReadQuery(1), past = ReadQuery(2), undated = ReadQuery(3);
  EXPECT_EQ(future.dateMode, 0);
  EXPECT_EQ(future.date, 0);
  EXPECT_EQ(past.dateMode, 2);
  EXPECT_NE(past.date, 0);
  for (const auto& r : {future, past, undated}) EXPECT_EQ(r.maximum, 100);
  AddQuery(4, "later", 0, 0, 30);
  db_.FixReviewDates(false);
  EXPECT_EQ(ReadQuery(4).maximum, 30);
}

TEST_F(TableChecks, FiltersTodaysNameAndOldPrintPositions) {
  ASSERT_TRUE(db().views.Create());
  // An empty VIEWS gets the built-in filters back; one with filters keeps them.
  CCBView& v = db().views;
  ASSERT_TRUE(v.Open(0));
  for (bool row = v.Seek(0, "", "ID"); row; row = v.Next()) v.table()->Delete();
  v.Close();
  db_.EnsureDefaultFilters();
  ASSERT_EQ(Views().size(), 4u);
  ASSERT_TRUE(v.Open(0));
  ASSERT_TRUE(v.AddNew());
  v.id = 9;
  v.name = "Mio filtro";
  ASSERT_TRUE(v.Update());
  ASSERT_TRUE(v.Seek(1, "0"));
  v.name = "vecchio nome";
  ASSERT_TRUE(v.Update());
  v.Close();
  db_.EnsureDefaultFilters();
  EXPECT_EQ(Views().size(), 5u);

  db_.NameTodayFilter();
  // The name is stored with its leading blanks (they order the built-ins first) and
  // read back without them.
  EXPECT_EQ(Views()[0], std::make_pair(0, std::string("Notizie di oggi")));
  // Positions count the live records in record order: 0 1 2 3 are the built-ins, 4 is 9.
  EXPECT_EQ(db_.FilterIdAtPosition(2), 2);
  EXPECT_EQ(db_.FilterIdAtPosition(4), 9);
  EXPECT_EQ(db_.FilterIdAtPosition(5), 0);
  EXPECT_EQ(db_.FilterIdAtPosition(-1), 0);
}

TEST_F(TableChecks, FiltersWhoseNameIndexIsLostAreKeptAndReindexed) {
  // VIEWS with one filter of the user, whose index has only the ID tag.
  std::vector<xbase::FieldDef> fields;
  db().views.DescribeFields(fields);
  xbase::CreateOptions options;
  options.tags = {{"ID", "ID", "", true, false}};
  auto t = xbase::Table::Create(db().engine(), db().views.GetPath() + ".DBF", fields, options);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->AppendStart(), 0);
  t->Assign(t->FieldIndex("ID"), "7");
  t->Assign(t->FieldIndex("NAME"), "Mio filtro");
  ASSERT_EQ(t->Append(), 0);
  ASSERT_EQ(t->Close(), 0);
  t.reset();
  db_.EnsureDefaultFilters();
  EXPECT_EQ(Views(), (std::vector<std::pair<int, std::string>>{{7, "Mio filtro"}}));
  CCBView& v = db().views;
  ASSERT_TRUE(v.Open(1));
  EXPECT_TRUE(v.Seek(0, "", "NAME"));
  v.Close();
}

TEST_F(TableChecks, AnOldArticleTableIsOfferedItsConversion) {
  std::vector<xbase::FieldDef> fields;
  for (const FieldSpec& s : CCBArticle::kFields11) fields.push_back({s.name, s.type, s.width, 0});
  {
    xbase::Engine engine;
    auto t = xbase::Table::Create(engine, db().articles.GetPath() + ".DBF", fields);
    ASSERT_NE(t, nullptr);
    t->Close();
  }
  db().articles.SetUp(&db().engine(), dir_);
  ASSERT_EQ(db().articles.DiskFieldCount(), 11);
  prompts_.upgradeAnswer = kAnswerCancel;
  EXPECT_FALSE(CheckTableUpgrade(db().articles, prompts_));
  EXPECT_EQ(db().articles.DiskFieldCount(), 11);
  prompts_.upgradeAnswer = -1;
  EXPECT_TRUE(CheckTableUpgrade(db().articles, prompts_));
  EXPECT_EQ(db().articles.DiskFieldCount(), 15);
  // The current layout is never asked about.
  prompts_.asked.clear();
  EXPECT_TRUE(CheckTableUpgrade(db().articles, prompts_));
  EXPECT_TRUE(prompts_.asked.empty());
}

TEST_F(TableChecks, TheCloseSavesTheClassifierAndStoresTheDeletionCounter) {
  g_Settings.deletedArticles = 7;
  bool saved = false;
  db_.saveClassifier = [&] { saved = true; };
  db_.CloseWithWait();
  EXPECT_TRUE(saved);
  EXPECT_FALSE(db_.IsOpen());
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "nArticleDeteles", 0), 7u);
  ASSERT_EQ(prompts_.waits.size(), 1u);
  EXPECT_EQ(prompts_.waits[0], std::to_string(static_cast<int>(WaitKind::kClosing)) + ":");
}

}  // namespace
}  // namespace cv
