// A repair whose copy could not wholly take the table's place: the disk refused the
// rename onto one part of the table (the index, the memo or the data file) and keeps
// refusing it. Until the swap is completed the table is partly the copy, so every road
// to it (opens, a new table made in its place, a repair, a conversion, the check of the
// archive view and of archiving, archiving itself, the compaction at the close) leaves
// the table, the copy and the swap's marker byte for byte as they are and says why;
// once the disk renames again, the swap puts the copy in place with every article and
// its own page.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/files.h"
#include "platform/log.h"
#include "refused_rename.h"
#include "store/archiving.h"
#include "store/table_repair.h"
#include "tables_fixture.h"

namespace cv {
namespace {

constexpr int kArticles = 12;

std::string PageOf(int i) { return "<html><body>page " + std::to_string(i) + std::string(300, 'x') + "</body></html>"; }

class PendingSwap : public TablesFixture {
 public:
  using TablesFixture::dir_;

  void SetUp() override {
    TablesFixture::SetUp();
    OpenDatabase();
    previousLog_ = SetLogSink([this](const std::string& line) { log_ += line + "\n"; });
  }
  void TearDown() override {
    test::RefuseRenamesOnto({}, 0);
    SetLogSink(previousLog_);
    TablesFixture::TearDown();
  }
  CCBArticle& a() { return db_->articles; }

  // Twelve articles, every third deleted: the repair's copy holds the eight others,
  // numbered anew, with their pages in a memo file of its own.
  void MakeArticles() {
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::remove((dir_ + "ARTICLES" + ext).c_str());
    ASSERT_TRUE(a().Create());
    ASSERT_TRUE(a().Open(0));
    for (int i = 1; i <= kArticles; ++i) {
      ASSERT_TRUE(a().AddNew());
      a().reviewId = 3;
      a().date = Day(2020, 1, 1);
      a().url = "http://a.it/" + std::to_string(i);
      a().title = "Articolo " + std::to_string(i);
      a().text = PageOf(i);
      ASSERT_TRUE(a().Update());
    }
    for (int i = 3; i <= kArticles; i += 3) {
      ASSERT_TRUE(a().Go(i));
      ASSERT_TRUE(a().DeleteRecord());
    }
    a().Close();
  }

  // The files of the table, of its copy and of the swap's marker, by name.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lck") == 0) continue;
      if (name.rfind("ARTICLES", 0) == 0 || name.rfind("CBTEMP", 0) == 0)
        files[name] = ReadWholeFile(dir_ + name).value_or("?");
    }
    return files;
  }
  // Puts the files back as they were (the refused renames let through meanwhile).
  void Restore(const std::map<std::string, std::string>& files) {
    test::RefuseRenamesOnto({}, 0);
    for (const auto& [name, bytes] : Files())
      if (files.count(name) == 0) std::remove((dir_ + name).c_str());
    for (const auto& [name, bytes] : files) ASSERT_TRUE(WriteFileAtomic(dir_ + name, bytes));
    if (!refused_.empty()) test::RefuseRenamesOnto({refused_}, EIO);
  }
  void Refuse(const std::string& ending) {
    refused_ = ending;
    test::RefuseRenamesOnto(ending.empty() ? std::vector<std::string>{} : std::vector<std::string>{ending}, EIO);
  }

  // What is wrong with the table once the swap is completed ("" when nothing).
  std::string CopyInPlace() {
    if (!a().Open(1)) return "the table does not open";
    std::string wrong;
    if (a().table()->RecordCount() != kArticles - kArticles / 3)
      wrong = std::to_string(a().table()->RecordCount()) + " records";
    for (bool row = a().Seek(0, "", "ID"); row && wrong.empty(); row = a().Next()) {
      const int i = std::stoi(a().url.substr(a().url.rfind('/') + 1));
      if (i % 3 == 0) wrong = "the deleted article " + a().url + " is back";
      else if (a().title != "Articolo " + std::to_string(i) || a().text != PageOf(i))
        wrong = a().url + " has the title \"" + a().title + "\" and another page";
    }
    a().Close();
    return wrong;
  }

  std::string log_;
  std::function<void(const std::string&)> previousLog_;
  std::string refused_;
};

TEST_F(PendingSwap, NoRoadOpensCopiesOrRepairsATableWhoseSwapTheDiskStillRefuses) {
  int asked = 0;
  std::string box;
  RepairUi procedi;
  procedi.corruptPrompt = [&asked] {
    ++asked;
    return kCorruptProceed;
  };
  procedi.errorBox = [&box](const std::string& text) { box = text; };
  // Each road: "" when it refused the table as it should, else what it did.
  struct Road {
    const char* name;
    std::function<std::string(PendingSwap&)> take;
  } roads[] = {
      {"an open for reading", [](PendingSwap& t) {
         return t.a().Open(1) ? "it opened" : t.a().last_error() != kErrSwapPending ? "refused for another reason" : "";
       }},
      {"an open for writing", [](PendingSwap& t) {
         return t.a().Open(0) ? "it opened" : t.a().last_error() != kErrSwapPending ? "refused for another reason" : "";
       }},
      {"a new table made in its place", [](PendingSwap& t) { return t.a().Create() ? "it was made" : ""; }},
      {"a repair", [](PendingSwap& t) {
         RepairStop stop = RepairStop::kNone;
         if (RepairTable(t.a(), nullptr, nullptr, &stop)) return "it was repaired";
         return stop == RepairStop::kPending ? "" : "it did not say the swap is pending";
       }},
      {"a conversion", [](PendingSwap& t) { return t.a().UpgradeTable() ? "it was converted" : ""; }},
      {"the check of the archive view and of archiving, answered Procedi",
       [&](PendingSwap& t) -> std::string {
         asked = 0;
         box.clear();
         if (CheckAndRepair(t.a(), procedi)) return "taken for usable";
         if (asked != 0) return "the repair was asked";
         return box.find("non \xE8 ancora completata") == std::string::npos ? "the box says: " + box : "";
       }},
      {"archiving", [](PendingSwap& t) -> std::string {
         struct Quiet : ArchiveProgress {
           void SetStatus(const std::string&) override {}
           void SetRange(long) override {}
           void SetPosition(long) override {}
           void EnableCancel(bool) override {}
           bool CancelRequested() override { return false; }
         } progress;
         ArchiveJob job;
         job.dataFolder = t.dir_;
         job.archiveFolder = t.dir_ + "archive/";
         job.months = 1;
         const ArchiveOutcome outcome = ArchiveOldArticles(job, progress);
         if (outcome.moved != 0) return std::to_string(outcome.moved) + " articles moved";
         if (outcome.compaction > 0) return "it was compacted";
         return outcome.articlesUnusable ? "" : "not said unusable";
       }},
      {"the compaction at the close", [](PendingSwap& t) {
         int32_t counter = 20000;
         t.a().set_modified(true);
         return CompactOnClose(t.a(), counter, {}, {}) != 0 ? "it was compacted" : "";
       }},
  };
  for (const test::ArticleTablePart& part : test::kArticleTableParts) {
    SCOPED_TRACE(std::string("the rename onto ") + part.name + " refused");
    Refuse("");
    MakeArticles();
    Refuse(part.ending);
    RepairStop stop = RepairStop::kNone;
    ASSERT_FALSE(RepairTable(a(), nullptr, nullptr, &stop));
    ASSERT_EQ(stop, RepairStop::kPending);
    const auto pending = Files();
    ASSERT_EQ(pending.count("CBTEMP_ARTICLES.SWP"), 1u);
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      Restore(pending);
      log_.clear();
      EXPECT_EQ(road.take(*this), "");
      a().Close();
      EXPECT_EQ(Files(), pending) << "the table, its copy or the marker changed";
      const std::string said = "the table ARTICLES is not opened: its files are partly the copy of a repair";
      EXPECT_EQ(log_.find(said), log_.rfind(said)) << "said more than once:\n" << log_;
    }
    // The disk renames again: the swap is completed and the copy is the table.
    Refuse("");
    Restore(pending);
    EXPECT_TRUE(FinishPendingSwap(dir_));
    EXPECT_EQ(CopyInPlace(), "");
    for (const auto& [name, bytes] : Files()) EXPECT_NE(name.rfind("CBTEMP", 0), 0u) << name << " is left";
  }
}

// A conversion of an older layout whose copy could not wholly take the table's place
// keeps the copy and its marker; the next check completes the swap.
TEST_F(PendingSwap, AConversionWhoseSwapTheDiskRefusesKeepsItsCopyForTheNextCheck) {
  for (const test::ArticleTablePart& part : test::kArticleTableParts) {
    SCOPED_TRACE(std::string("the rename onto ") + part.name + " refused");
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) std::remove((dir_ + "ARTICLES" + ext).c_str());
    {
      std::vector<xbase::FieldDef> fields;
      for (const FieldSpec& f : CCBArticle::kFields13) fields.push_back({f.name, f.type, f.width, 0});
      xbase::Engine engine;
      auto t = xbase::Table::Create(engine, dir_ + "ARTICLES.DBF", fields);
      ASSERT_NE(t, nullptr);
      for (int i = 1; i <= kArticles; ++i) {
        ASSERT_EQ(t->AppendStart(), 0);
        t->Assign(t->FieldIndex("ID"), "3");
        t->Assign(t->FieldIndex("URL"), "http://a.it/" + std::to_string(i));
        t->Assign(t->FieldIndex("TITLE"), "Articolo " + std::to_string(i));
        ASSERT_EQ(t->WriteMemo(t->FieldIndex("TEXT"), "memo " + std::to_string(i)), 0);
        ASSERT_EQ(t->Append(), 0);
      }
      ASSERT_EQ(t->Close(), 0);
    }
    a().SetUp(&db_->engine(), dir_);
    test::RefuseRenamesOnto({part.ending}, EIO);
    bool pendingSwap = false;
    EXPECT_FALSE(a().UpgradeTable(nullptr, &pendingSwap));
    EXPECT_TRUE(pendingSwap);
    EXPECT_TRUE(FileExists(dir_ + "CBTEMP_ARTICLES.SWP"));
    EXPECT_TRUE(SwapPending(dir_, "ARTICLES"));
    test::RefuseRenamesOnto({}, 0);
    EXPECT_TRUE(FinishPendingSwap(dir_));
    EXPECT_EQ(CCBFile::ReadFieldCount(dir_ + "ARTICLES.DBF"), 15);
    xbase::Engine engine;
    auto t = xbase::Table::Open(engine, dir_ + "ARTICLES.DBF", {.read_only = true, .exclusive = false});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->RecordCount(), kArticles);
    for (long r = 1; r <= t->RecordCount(); ++r) {
      ASSERT_EQ(t->Go(r), 0);
      std::string memo;
      ASSERT_EQ(t->ReadMemo(t->FieldIndex("TEXT"), memo), 0);
      EXPECT_EQ(memo, "memo " + std::to_string(r)) << r;
    }
    t->Close();
  }
}

// A repair that cannot take the table's lock (something else stands at the lock
// file's name) says so, naming the lock, in its log line and its box.
TEST_F(PendingSwap, ARepairThatCannotTakeTheLockSaysSoNamingTheLock) {
  ASSERT_TRUE(a().Create());
  a().lock()->Destroy();
  ASSERT_TRUE(MakeDirs(a().LockFile()));
  int refused = -1;
  RepairStop stop = RepairStop::kNone;
  EXPECT_FALSE(RepairTable(a(), nullptr, &refused, &stop));
  EXPECT_EQ(stop, RepairStop::kLocked);
  log_.clear();
  LogRepairStop(a(), refused, stop);
  EXPECT_NE(log_.find("the repair of the table ARTICLES stopped (its lock could not be had: " + a().LockFile()),
            std::string::npos)
      << log_;
  EXPECT_EQ(log_.find("could not be read or copied"), std::string::npos) << log_;
  EXPECT_EQ(RepairStopText(a(), refused, stop), TableLockRefusalText(a().LockFile(), a().lock_reason()));
  std::string box;
  RepairUi ui;
  ui.corruptPrompt = [] { return kCorruptProceed; };
  ui.errorBox = [&box](const std::string& text) { box = text; };
  std::remove((dir_ + "ARTICLES.CDX").c_str());
  log_.clear();
  EXPECT_FALSE(CheckAndRepair(a(), ui));
  EXPECT_NE(log_.find("its lock could not be had"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("could not be read or copied"), std::string::npos) << log_;
  EXPECT_NE(box.find(a().LockFile()), std::string::npos) << box;
  ASSERT_TRUE(RemoveFolderTree(a().LockFile()));
}

}  // namespace
}  // namespace cv
