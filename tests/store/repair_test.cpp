// Upgrade of old article tables and repair of damaged ones through CBTEMP, the header
// rewrite, the check with its prompt, and the completion of an interrupted swap.
#include <sys/stat.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/xbase/write_seam.h"
#include "store/table_repair.h"
#include "tables_fixture.h"

namespace cv {
namespace {

struct Progress : xbase::ProgressSink {
  void Range(long low, long high) override { ranges.push_back({low, high}); }
  void Position(long p) override { positions.push_back(p); }
  std::vector<std::pair<long, long>> ranges;
  std::vector<long> positions;
};

class Repair : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    OpenDatabase();
  }
  CCBArticle& a() { return db_->articles; }
  // An article table of an older layout, written with the engine directly.
  void MakeOldTable(const FieldSpec* specs, int count, int records, int deleteEvery) {
    std::vector<xbase::FieldDef> f;
    for (int i = 0; i < count; ++i) f.push_back({specs[i].name, specs[i].type, specs[i].width, 0});
    xbase::Engine engine;
    auto t = xbase::Table::Create(engine, a().GetPath() + ".DBF", f);
    ASSERT_NE(t, nullptr);
    for (int r = 1; r <= records; ++r) {
      ASSERT_EQ(t->AppendStart(), 0);
      t->Assign(t->FieldIndex("ID"), std::to_string(r));
      t->Assign(t->FieldIndex("DATE"), "202401" + std::string(r < 10 ? "0" : "") + std::to_string(r));
      t->Assign(t->FieldIndex("TITLE"), "title " + std::to_string(r));
      if (t->FieldIndex("AUTHOR") >= 0) t->Assign(t->FieldIndex("AUTHOR"), "author " + std::to_string(r));
      if (t->FieldIndex("ARTDATE") >= 0) t->Assign(t->FieldIndex("ARTDATE"), "19990101");
      t->WriteMemo(t->FieldIndex("TEXT"), MemoOf(r));
      if (deleteEvery && r % deleteEvery == 0) t->Delete();
      ASSERT_EQ(t->Append(), 0);
    }
    ASSERT_EQ(t->Close(), 0);
    a().SetUp(&db_->engine(), dir_);
  }
  static std::string MemoOf(int r) { return std::string("\x01\0\0\0\0", 5) + "text\0" + std::to_string(r); }
  // The TEXT memo of the table on disk carries the binary mark (byte 18 of its field
  // descriptor), which a table of an older program lacks.
  bool TextMarkedBinary() {
    xbase::Engine engine;
    auto t = xbase::Table::Open(engine, a().GetPath(), {.read_only = true, .exclusive = false, .open_index = false});
    return t && (t->Field(t->FieldIndex("TEXT")).flags & xbase::kFieldBinary) != 0;
  }
  // No scratch table and no swap marker is left in the folder.
  void ExpectNoTempFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.rfind("CBTEMP", 0), 0u) << name << " is left";
    }
  }
};

struct UpgradeCase {
  const char* name;
  int fields;
};

class Upgrade : public Repair, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(Upgrade, ToFifteenFieldsKeepingEveryRecord) {
  const int n = GetParam().fields;
  MakeOldTable(n == 11 ? CCBArticle::kFields11 : CCBArticle::kFields13, n, 5, 2);
  ASSERT_EQ(a().DiskFieldCount(), n);
  ASSERT_FALSE(TextMarkedBinary());
  Progress progress;
  ASSERT_TRUE(a().UpgradeTable(&progress));
  EXPECT_EQ(a().DiskFieldCount(), 15);
  EXPECT_TRUE(TextMarkedBinary());
  ExpectNoTempFiles();
  ASSERT_EQ(progress.ranges.size(), 1u);
  xbase::Engine engine;
  auto t = xbase::Table::Open(engine, a().GetPath(), {.read_only = true, .exclusive = false, .open_index = false});
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->RecordCount(), 5);
  for (long r = 1; r <= 5; ++r) {
    ASSERT_EQ(t->Go(r), 0);
    EXPECT_EQ(t->Deleted(), r % 2 == 0) << r;
    EXPECT_EQ(GetFieldTrimmed(t->FieldRaw("TITLE")), "title " + std::to_string(r));
    EXPECT_EQ(GetFieldTrimmed(t->FieldRaw("ARTDATE")),
              n == 13 ? std::string("19990101") : GetFieldTrimmed(t->FieldRaw("DATE")));
    EXPECT_EQ(GetFieldTrimmed(t->FieldRaw("AUTHOR")), n == 13 ? "author " + std::to_string(r) : "");
    EXPECT_EQ(GetFieldTrimmed(t->FieldRaw("PIX")), "");
    EXPECT_EQ(GetFieldTrimmed(t->FieldRaw("NUM")), "");
    std::string memo;
    ASSERT_EQ(t->ReadMemo(t->FieldIndex("TEXT"), memo), 0);
    EXPECT_EQ(memo, MemoOf(static_cast<int>(r)));
  }
  t->Close();
  // The upgraded table opens with its nine tags.
  ASSERT_TRUE(a().Open(1));
  EXPECT_EQ(a().TagNames().size(), 9u);
  ASSERT_TRUE(a().Seek(1, "3"));
  EXPECT_EQ(a().title, "title 3");
  a().Close();
}

INSTANTIATE_TEST_SUITE_P(Layouts, Upgrade, ::testing::Values(UpgradeCase{"Eleven", 11}, UpgradeCase{"Thirteen", 13}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Repair, FifteenFieldTableIsLeftAlone) {
  ASSERT_TRUE(a().Create());
  EXPECT_FALSE(a().UpgradeTable());
  ExpectNoTempFiles();
}

TEST_F(Repair, DeletedRecordsAreDroppedAndTheIndexRebuilt) {
  MakeOldTable(CCBArticle::kFields, 15, 10, 0);
  {
    xbase::Engine engine;
    auto t = xbase::Table::Open(engine, a().GetPath(), {.read_only = false, .exclusive = false, .open_index = false});
    for (long r : {2, 5, 9}) {
      t->Go(r);
      t->Delete();
    }
    t->Close();
  }
  ASSERT_FALSE(TextMarkedBinary());
  ASSERT_TRUE(RepairTable(a()));
  ExpectNoTempFiles();
  EXPECT_TRUE(TextMarkedBinary());
  ASSERT_TRUE(a().Open(1));
  EXPECT_EQ(a().table()->RecordCount(), 7);
  ASSERT_TRUE(a().Seek(1, "10"));
  EXPECT_EQ(a().text, "text10");
  a().Close();
}

TEST_F(Repair, HeaderCountBelowTheFileLengthIsRepairedWithEveryRecord) {
  MakeOldTable(CCBArticle::kFields, 15, 60, 0);
  {
    std::fstream f(a().GetPath() + ".DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    const char fifty[4] = {50, 0, 0, 0};
    f.write(fifty, 4);
  }
  EXPECT_FALSE(a().OpenFile(1, 1));  // the engine refuses the table as it is
  Progress progress;
  ASSERT_TRUE(RepairTable(a(), &progress));
  ASSERT_TRUE(a().Open(1));
  EXPECT_EQ(a().table()->RecordCount(), 60);
  a().Close();
}

TEST_F(Repair, ProgressOfTwoHundredFiftyRecords) {
  MakeOldTable(CCBArticle::kFields, 15, 250, 0);
  Progress progress;
  ASSERT_TRUE(RepairTable(a(), &progress));
  EXPECT_EQ(progress.ranges, (std::vector<std::pair<long, long>>{{0, 2}}));
  EXPECT_EQ(progress.positions, (std::vector<long>{0, 1, 2, 2}));
}

TEST_F(Repair, UnreadableHeaderIsRewrittenFromTheFieldSpecs) {
  MakeOldTable(CCBArticle::kFields, 15, 4, 0);
  {
    std::fstream f(a().GetPath() + ".DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32);
    const std::string junk(64, '\x7f');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  ASSERT_FALSE(a().OpenFile(0, 0));
  ASSERT_TRUE(RepairTable(a()));
  ASSERT_TRUE(a().Open(1));
  EXPECT_EQ(a().table()->RecordCount(), 4);
  ASSERT_TRUE(a().Seek(1, "4"));
  EXPECT_EQ(a().title, "title 4");
  a().Close();
  // The repaired table marks its text memo as a field of bytes, as the program makes it.
  EXPECT_TRUE(TextMarkedBinary());
}

TEST_F(Repair, CheckAsksBeforeRepairingAMissingIndex) {
  ASSERT_TRUE(a().Create());
  int asked = 0;
  std::atomic<bool> busy{false};
  RepairUi ui;
  ui.corruptPrompt = [&] {
    ++asked;
    return kCorruptExit;
  };
  ui.databaseBusy = &busy;
  EXPECT_TRUE(CheckAndRepair(a(), ui));  // sound table: no question
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(std::remove((a().GetPath() + ".CDX").c_str()), 0);
  EXPECT_FALSE(CheckAndRepair(a(), ui));
  EXPECT_EQ(asked, 1);
  ui.corruptPrompt = [&] {
    EXPECT_FALSE(busy);
    ++asked;
    return kCorruptProceed;
  };
  EXPECT_TRUE(CheckAndRepair(a(), ui));
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(FileExists(a().GetPath() + ".CDX"));
}

TEST_F(Repair, InterruptedSwapIsCompletedAtTheNextCheck) {
  auto move = [&](const std::string& from, const std::string& to) {
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
      ASSERT_EQ(std::rename((dir_ + from + ext).c_str(), (dir_ + to + ext).c_str()), 0) << from << ext;
  };
  MakeOldTable(CCBArticle::kFields, 15, 3, 0);
  ASSERT_TRUE(RepairTable(a()));
  move("ARTICLES", "OLD");
  MakeOldTable(CCBArticle::kFields, 15, 4, 0);
  ASSERT_TRUE(RepairTable(a()));
  move("ARTICLES", "CBTEMP");  // the complete copy
  move("OLD", "ARTICLES");     // the table it replaces
  // Cut off after the marker was written and the index was renamed.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "CBTEMP.SWP", "ARTICLES"));
  ASSERT_EQ(std::rename((dir_ + "CBTEMP.CDX").c_str(), (dir_ + "ARTICLES.CDX").c_str()), 0);
  RepairUi ui;
  ui.corruptPrompt = [] { return kCorruptExit; };
  ASSERT_TRUE(CheckAndRepair(a(), ui));
  ExpectNoTempFiles();
  ASSERT_TRUE(a().Open(1));
  EXPECT_EQ(a().table()->RecordCount(), 4);
  ASSERT_TRUE(a().Seek(1, "4"));
  a().Close();
}

// A complete copy that cannot take the table's place (here a folder stands at the
// index's name): its swap has begun, so the copy and the swap's marker stay, the box
// says the next start completes it, and the next check does.
TEST_F(Repair, ACopyThatCannotTakeTheTablesPlaceIsPutThereByTheNextCheck) {
  MakeOldTable(CCBArticle::kFields, 15, 5, 0);
  ASSERT_TRUE(MakeDirs(dir_ + "ARTICLES.CDX/in-the-way"));
  int refused = -1;
  RepairStop stop = RepairStop::kNone;
  EXPECT_FALSE(RepairTable(a(), nullptr, &refused, &stop));
  EXPECT_EQ(stop, RepairStop::kPending);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(RepairStopText(a(), refused, stop), RepairPendingText());
  EXPECT_TRUE(FileExists(dir_ + TempTableName("ARTICLES") + ".SWP"));
  EXPECT_TRUE(FileExists(dir_ + TempTableName("ARTICLES") + ".DBF"));
  ASSERT_TRUE(RemoveFolderTree(dir_ + "ARTICLES.CDX"));
  EXPECT_TRUE(FinishPendingSwap(dir_));
  ExpectNoTempFiles();
  ASSERT_TRUE(a().Open(1));
  EXPECT_EQ(a().table()->RecordCount(), 5);
  ASSERT_TRUE(a().Seek(1, "5"));
  EXPECT_EQ(a().title, "title 5");
  a().Close();
}

// Two processes repair two tables of one folder at the same moment: the first is held
// in the middle of its copy while the second repairs its own table from start to end.
// Each repair works on a scratch table of its own, and both tables come out whole.
TEST_F(Repair, TwoRepairsAtOnceInOneFolderKeepApart) {
  auto make = [&](const std::string& name, int records, int deleteEvery) {
    std::vector<xbase::FieldDef> f;
    for (const FieldSpec& spec : CCBArticle::kFields) f.push_back({spec.name, spec.type, spec.width, 0});
    xbase::Engine engine;
    auto t = xbase::Table::Create(engine, dir_ + name + ".DBF", f);
    ASSERT_NE(t, nullptr);
    for (int r = 1; r <= records; ++r) {
      ASSERT_EQ(t->AppendStart(), 0);
      t->Assign(t->FieldIndex("ID"), std::to_string(r));
      t->Assign(t->FieldIndex("TITLE"), name + " " + std::to_string(r));
      t->WriteMemo(t->FieldIndex("TEXT"), MemoOf(r));
      if (r % deleteEvery == 0) t->Delete();
      ASSERT_EQ(t->Append(), 0);
    }
    ASSERT_EQ(t->Close(), 0);
  };
  make("ARTICLES", 400, 10);
  make("ARCHIVE", 300, 7);
  a().SetUp(&db_->engine(), dir_);

  int held[2], go[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The first repair tells when it is in the middle of its copy and waits there.
    struct Hold : xbase::ProgressSink {
      int held, go;
      bool told = false;
      void Range(long, long) override {}
      void Position(long p) override {
        if (p == 0 || told) return;
        told = true;
        char c = 'h';
        (void)!::write(held, &c, 1);
        (void)!::read(go, &c, 1);
      }
    } hold;
    hold.held = held[1];
    hold.go = go[0];
    CCBData data(dir_);
    data.compactOnClose = false;
    ::_exit(RepairTable(data.articles, &hold) ? 0 : 1);
  }
  struct pollfd p {held[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the first repair never reached its copy";
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  CCBArticle archive;
  archive.SetUpTable(&db_->engine(), dir_, "ARCHIVE");
  const bool second = RepairTable(archive);
  c = 'g';
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = -1;
  for (int i = 0; i < 2000 && ::waitpid(child, &status, WNOHANG) != child; ++i) ::usleep(10000);
  for (int fd : {held[0], held[1], go[0], go[1]}) ::close(fd);
  ASSERT_TRUE(WIFEXITED(status)) << "the first repair did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first repair failed";
  EXPECT_TRUE(second);

  auto titles = [&](CCBArticle& t) {
    std::vector<std::string> out;
    EXPECT_TRUE(t.Open(1));
    if (!t.table()) return out;
    for (long r = 1; r <= t.table()->RecordCount(); ++r) {
      EXPECT_TRUE(t.Go(r));
      out.push_back(t.title);
    }
    t.Close();
    return out;
  };
  auto live = [](const std::string& name, int records, int deleteEvery) {
    std::vector<std::string> out;
    for (int r = 1; r <= records; ++r)
      if (r % deleteEvery != 0) out.push_back(name + " " + std::to_string(r));
    return out;
  };
  EXPECT_EQ(titles(a()), live("ARTICLES", 400, 10));
  EXPECT_EQ(titles(archive), live("ARCHIVE", 300, 7));
  ExpectNoTempFiles();
}

// The header made for a data file needs its fields and the file; a file that cannot
// be read shows no box of its own: its reason is kept for the repair's one box.
TEST_F(Repair, HeaderRewriteNeedsFieldsAndAFile) {
  CDbfFile f;
  xbase::io::ForgetSystemError();
  EXPECT_FALSE(f.Open(dir_ + "NOTHERE"));
  EXPECT_EQ(xbase::io::LastSystemError(), ENOENT);
  EXPECT_FALSE(f.SetFields(nullptr, 3));
  EXPECT_FALSE(f.SetFields(CCBArticle::kFields, 0));
  std::string header;
  EXPECT_FALSE(f.MakeHeader(header));
  ASSERT_TRUE(f.SetFields(CCBArticle::kFields, 15));
  EXPECT_EQ(f.RecordLength(), 1532);
  EXPECT_FALSE(f.MakeHeader(header)) << "no file";
}

}  // namespace
}  // namespace cv
