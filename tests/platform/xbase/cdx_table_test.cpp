// The compound index on a real table: created with the table, opened with it, kept in
// step on append, update, delete and pack, unique tags, navigation in tag order with
// the seek answers, a second index file, and repair of a missing, foreign, damaged or
// half-written index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdx_test_util.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/xbase.h"

namespace cv::xbase {
namespace {

using namespace cdxtest;

std::vector<FieldDef> Fields() {
  return {{"ID", 'N', 10, 0}, {"NAME", 'C', 20, 0}, {"DATE", 'D', 8, 0}, {"TEXT", 'M', 10, 0}};
}

std::vector<TagSpec> Tags() {
  return {{"ID", "ID", "", true, false},
          {"NAME", "NAME", "", false, false},
          {"DATE", "DATE", "", false, false},
          {"ID_DATE", "STR(ID,10,0) + DTOS(DATE)", "", false, false}};
}

class TableIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallCdxIndex(engine_);
    engine_.settings().report_open_errors = false;
    base_ = dir_.File("ARTS");
    CreateOptions options;
    options.tags = Tags();
    int rc = 0;
    table_ = Table::Create(engine_, base_, Fields(), options, &rc);
    ASSERT_TRUE(table_) << rc;
    index_ = CdxIndex::Of(*table_);
    ASSERT_TRUE(index_);
  }
  int Add(long id, const std::string& name, const std::string& date) {
    int rc = table_->AppendStart();
    if (rc != 0) return rc;
    table_->Assign(table_->FieldIndex("ID"), std::to_string(id));
    table_->Assign(table_->FieldIndex("NAME"), name);
    table_->Assign(table_->FieldIndex("DATE"), date);
    table_->Assign(table_->FieldIndex("TEXT"), "memo of " + name);
    return table_->Append();
  }
  void Reopen(bool with_index = true) {
    index_ = nullptr;
    ASSERT_EQ(table_->Close(), 0);
    table_.reset();
    OpenOptions o;
    o.open_index = with_index;
    int rc = 0;
    table_ = Table::Open(engine_, base_, o, &rc);
    ASSERT_TRUE(table_) << rc;
    index_ = CdxIndex::Of(*table_);
  }
  std::string Name() const { return std::string(table_->FieldRaw(table_->FieldIndex("NAME"))); }
  long Id() const { return table_->FieldLong(table_->FieldIndex("ID")); }
  void ExpectConsistent() {
    std::string why;
    EXPECT_EQ(index_->Verify(&why), 0) << why;
  }

  ScratchDir dir_;
  Engine engine_;
  std::string base_;
  std::unique_ptr<Table> table_;
  CdxIndex* index_ = nullptr;
};

TEST_F(TableIndex, AppendsAreIndexedAndWalkedInTagOrder) {
  std::mt19937 rng(3);
  std::vector<std::string> names;
  for (int i = 1; i <= 300; ++i) {
    std::string name = "N" + std::to_string(rng() % 100);
    names.push_back(name);
    ASSERT_EQ(Add(i, name, "2024" + std::string(rng() % 2 ? "03" : "11") + "0" + std::to_string(1 + rng() % 9)), 0);
  }
  ExpectConsistent();
  ASSERT_EQ(index_->SelectTag("name"), 0);
  std::vector<std::string> walked;
  for (int rc = index_->Top(); rc == 0; rc = index_->Skip(1)) walked.push_back(Name().substr(0, Name().find(' ')));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(walked, names);
  EXPECT_TRUE(table_->Eof());
  // Backwards from the end.
  ASSERT_EQ(index_->Bottom(), 0);
  EXPECT_EQ(Name().substr(0, Name().find(' ')), names.back());
  EXPECT_EQ(index_->Skip(-1), 0);
  ASSERT_EQ(index_->Top(), 0);
  EXPECT_EQ(index_->Skip(-1), kCdxBof);
  Reopen();
  ASSERT_TRUE(index_);
  EXPECT_EQ(index_->TagNames(), (std::vector<std::string>{"ID", "NAME", "DATE", "ID_DATE"}));
  ExpectConsistent();
}

TEST_F(TableIndex, SeekAnswersOnEveryKeyType) {
  ASSERT_EQ(Add(12, "BETA", "20240305"), 0);
  ASSERT_EQ(Add(7, "ALPHA", "20231231"), 0);
  ASSERT_EQ(Add(42, "BETAMAX", "20240305"), 0);
  struct Case {
    const char* name;
    const char* tag;
    std::string key;
    int answer;
    long id;  // record found (0: end of file)
  };
  const Case cases[] = {
      {"number_found", "ID", "12", 0, 12},
      {"number_with_blanks", "ID", "  42 ", 0, 42},
      {"number_next_greater", "ID", "13", 2, 42},
      {"number_past_the_end", "ID", "43", 3, 0},
      {"name_exact_blank_padded", "NAME", "BETA" + std::string(16, ' '), 0, 12},
      {"name_prefix", "NAME", "BETAM", 0, 42},
      {"name_between", "NAME", "B", 0, 12},
      {"name_next_greater", "NAME", "ALPHB", 2, 12},
      {"date_found", "DATE", "20240305", 0, 12},
      {"date_next_greater", "DATE", "20240101", 2, 12},
      {"date_past_the_end", "DATE", "20250101", 3, 0},
      {"composite_prefix_of_id", "ID_DATE", "        42", 0, 42},
      {"composite_full", "ID_DATE", "        1220240305", 0, 12},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(index_->SelectTag(c.tag), 0) << c.name;
    EXPECT_EQ(index_->Seek(c.key), c.answer) << c.name;
    if (c.id) {
      EXPECT_EQ(Id(), c.id) << c.name;
    } else {
      EXPECT_TRUE(table_->Eof()) << c.name;
    }
  }
  EXPECT_EQ(index_->SelectTag("NOPE"), kCdxErrNoTag);
  EXPECT_EQ(engine_.ErrorCode(), kCdxErrNoTag);
  engine_.ClearError();
}

TEST_F(TableIndex, SeekNextVisitsTheRecordsOfOneKey) {
  ASSERT_EQ(Add(1, "SAME", "20240101"), 0);
  ASSERT_EQ(Add(2, "OTHER", "20240101"), 0);
  ASSERT_EQ(Add(3, "SAME", "20240101"), 0);
  ASSERT_EQ(Add(4, "SAME", "20240101"), 0);
  ASSERT_EQ(index_->SelectTag("NAME"), 0);
  std::string key = "SAME" + std::string(16, ' ');
  ASSERT_EQ(index_->Seek(key), 0);
  std::vector<long> ids{Id()};
  int rc;
  while ((rc = index_->SeekNext(key)) == 0) ids.push_back(Id());
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(ids, (std::vector<long>{1, 3, 4}));
  ASSERT_EQ(index_->Seek("OTHER"), 0);
  EXPECT_EQ(index_->SeekNext("OTHER"), 2);  // next record has another key
  EXPECT_EQ(Id(), 1);
}

TEST_F(TableIndex, AnUpdatedKeyMovesAndAPendingChangeIsSeen) {
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(Add(i, "NAME" + std::to_string(i), "20240101"), 0);
  ASSERT_EQ(table_->Go(10), 0);
  ASSERT_EQ(table_->Assign(table_->FieldIndex("NAME"), "ZZTOP"), 0);
  ASSERT_EQ(index_->SelectTag("NAME"), 0);
  // The change is still in the record buffer: the seek writes it back first.
  EXPECT_EQ(index_->Seek("ZZTOP"), 0);
  EXPECT_EQ(table_->RecNo(), 10);
  EXPECT_EQ(index_->Seek("NAME10 "), 2);
  ASSERT_EQ(table_->Go(11), 0);
  ASSERT_EQ(table_->Delete(), 0);  // a deleted record stays in the tags until a pack
  ASSERT_EQ(table_->Flush(), 0);
  ExpectConsistent();
  EXPECT_EQ(index_->Seek("NAME11"), 0);
  EXPECT_TRUE(table_->Deleted());
}

TEST_F(TableIndex, UniqueTagRefusesAppendAndUpdateAndChangesNothing) {
  ASSERT_EQ(Add(1, "ONE", "20240101"), 0);
  ASSERT_EQ(Add(2, "TWO", "20240101"), 0);
  EXPECT_EQ(Add(1, "AGAIN", "20240101"), kErrUnique);
  EXPECT_EQ(table_->RecordCount(), 2);
  engine_.ClearError();
  ASSERT_EQ(table_->Go(2), 0);
  ASSERT_EQ(table_->Assign(table_->FieldIndex("ID"), "1"), 0);
  ASSERT_EQ(table_->Assign(table_->FieldIndex("NAME"), "CHANGED"), 0);
  EXPECT_EQ(table_->Go(1), kErrUnique);
  engine_.ClearError();
  ExpectConsistent();
  ASSERT_EQ(index_->SelectTag("NAME"), 0);
  EXPECT_EQ(index_->Seek("CHANGED"), 2);  // the NAME tag did not move either
  EXPECT_EQ(Name().substr(0, 3), "ONE");
  // Unique can be switched off and armed again.
  ASSERT_EQ(index_->SetUnique("ID", false), 0);
  EXPECT_EQ(Add(1, "DUP", "20240101"), 0);
  ASSERT_EQ(index_->SetUnique("ID", true), 0);
  EXPECT_EQ(Add(2, "DUP2", "20240101"), kErrUnique);
  engine_.ClearError();
}

// Rows appended in a batch are gathered and written in slices: the table reads them
// back at any point of the batch (a read writes what is gathered first), the tags hold
// every one of them, and the file has them all after the end and a reopen.
TEST_F(TableIndex, ABatchOfAppendsReadsBackLikeSingleAppends) {
  table_->BeginAppendBatch();
  for (int i = 1; i <= 12000; ++i) {
    ASSERT_EQ(Add(i, "B" + std::to_string(i % 97), "20240101"), 0);
    if (i == 7000) {
      ASSERT_EQ(table_->Go(6999), 0);  // a read in the middle of the batch
      EXPECT_EQ(Id(), 6999);
    }
  }
  ASSERT_EQ(table_->EndAppendBatch(), 0);
  EXPECT_EQ(table_->RecordCount(), 12000);
  ExpectConsistent();
  Reopen();
  EXPECT_EQ(table_->RecordCount(), 12000);
  ExpectConsistent();
  ASSERT_EQ(index_->SelectTag("ID"), 0);
  EXPECT_EQ(index_->Seek("11999"), 0);
  EXPECT_EQ(table_->RecNo(), 11999);
  EXPECT_EQ(Name().substr(0, Name().find(' ')), "B" + std::to_string(11999 % 97));
}

// A slice that cannot be written (the file may not grow) is taken back whole: the end
// of the batch reports it, the count, the file and the tags hold the rows of the
// slices written before it and nothing of the failed one.
TEST_F(TableIndex, ABatchSliceThatCannotBeWrittenLeavesTableAndTagsInStep) {
  const auto add_plain = [&](long id) {
    int rc = table_->AppendStart();
    if (rc == 0) rc = table_->Assign(table_->FieldIndex("ID"), std::to_string(id));
    if (rc == 0) rc = table_->Assign(table_->FieldIndex("NAME"), "P" + std::to_string(id));
    return rc == 0 ? table_->Append() : rc;
  };
  ASSERT_EQ(table_->Flush(), 0);  // the empty tags reach the index file first
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 400 * 1024;  // room for one slice of records, not for two
  setrlimit(RLIMIT_FSIZE, &small);
  table_->BeginAppendBatch();
  int rc = 0;
  long accepted = 0;
  for (long i = 1; i <= 15000 && rc == 0; ++i) {
    rc = add_plain(i);
    if (rc == 0) accepted = i;
  }
  const int end = table_->EndAppendBatch();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  engine_.ClearError();
  EXPECT_TRUE(rc == kErrWrite || end == kErrWrite) << rc << " " << end;
  const long kept = table_->RecordCount();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, accepted);
  ExpectConsistent();
  ASSERT_EQ(index_->SelectTag("ID"), 0);
  EXPECT_NE(index_->Seek(std::to_string(kept + 1)), 0);  // the failed slice left the tags
  // The table goes on: the next append takes the next record number.
  ASSERT_EQ(add_plain(kept + 1), 0);
  EXPECT_EQ(table_->RecordCount(), kept + 1);
  index_ = nullptr;
  EXPECT_EQ(table_->Close(), kErrWrite);  // the close reports the failed write once more
  Reopen();
  EXPECT_EQ(table_->RecordCount(), kept + 1);
  ExpectConsistent();
}

TEST_F(TableIndex, PackRebuildsTheTags) {
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(Add(i, "N" + std::to_string(i % 7), "20240101"), 0);
  for (int r = 1; r <= 100; r += 3) {
    ASSERT_EQ(table_->Go(r), 0);
    ASSERT_EQ(table_->Delete(), 0);
  }
  ASSERT_EQ(table_->Pack(), 0);
  EXPECT_EQ(table_->RecordCount(), 66);
  ExpectConsistent();
  ASSERT_EQ(index_->SelectTag("ID"), 0);
  EXPECT_EQ(index_->Seek("5"), 0);  // kept; records 1 and 4 before it are gone
  EXPECT_EQ(table_->RecNo(), 3);
  EXPECT_EQ(index_->Seek("4"), 2);  // packed away: on id 5
  Reopen();
  ExpectConsistent();
}

// What a crash leaves on disk is the files as they are at that moment: a copy of them
// taken while the writer still has the table open stands for it.
TEST_F(TableIndex, TheUpdateMarkIsSetOnlyWhileChangesArePending) {
  ScratchDir copies;
  auto crash_copy = [&](const std::string& name) {
    for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
      std::filesystem::copy_file(base_ + ext, copies.File(name) + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    int rc = 0;
    auto copy = Table::Open(engine_, copies.File(name), {}, &rc);
    engine_.ClearError();
    return rc;
  };
  // Open for writing with nothing pending: no rebuild needed.
  EXPECT_EQ(crash_copy("IDLE"), 0);
  ASSERT_EQ(Add(1, "ONE", "20240101"), 0);
  EXPECT_EQ(crash_copy("PENDING"), kCdxErrInterrupted);
  ASSERT_EQ(table_->Flush(), 0);
  EXPECT_EQ(crash_copy("FLUSHED"), 0);

  // The same thread reads the table while it holds it for writing.
  ASSERT_EQ(Add(2, "TWO", "20240102"), 0);
  ASSERT_EQ(table_->Flush(), 0);
  OpenOptions reading;
  reading.read_only = true;
  int rc = 0;
  auto reader = Table::Open(engine_, base_, reading, &rc);
  ASSERT_TRUE(reader) << rc;
  CdxIndex* seen = CdxIndex::Of(*reader);
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->SelectTag("NAME"), 0);
  EXPECT_EQ(seen->Seek("TWO"), 0);
  EXPECT_EQ(reader->RecNo(), 2);
  std::string why;
  EXPECT_EQ(seen->Verify(&why), 0) << why;
  reader.reset();

  // A pack marks the index before it replaces the data file.
  ASSERT_EQ(table_->Go(1), 0);
  ASSERT_EQ(table_->Delete(), 0);
  ASSERT_EQ(table_->Flush(), 0);
  EXPECT_EQ(crash_copy("DELETED"), 0);
  struct Spy : IndexObserver {
    explicit Spy(std::function<void()> at_start) : at_start(std::move(at_start)) {}
    int OnAppend(Table&, long, const uint8_t*) override { return 0; }
    int OnUpdate(Table&, long, const uint8_t*, const uint8_t*) override { return 0; }
    void OnWriteFailed(Table&, long, const uint8_t*, const uint8_t*) override {}
    int OnPackStart(Table&) override {
      at_start();
      return 0;
    }
    int OnPack(Table&) override { return 0; }
    std::function<void()> at_start;
  };
  int during_pack = 0;
  table_->AttachIndex(std::make_unique<Spy>([&] { during_pack = crash_copy("PACKING"); }));
  ASSERT_EQ(table_->Pack(), 0);
  EXPECT_EQ(during_pack, kCdxErrInterrupted);
  EXPECT_EQ(table_->RecordCount(), 1);
  ExpectConsistent();
  ASSERT_EQ(table_->Flush(), 0);
  EXPECT_EQ(crash_copy("PACKED"), 0);
}

TEST_F(TableIndex, TheIndexOpensWithTheTableUnlessAskedNot) {
  ASSERT_EQ(Add(5, "FIVE", "20240101"), 0);
  Reopen(false);
  EXPECT_EQ(index_, nullptr);
  Reopen(true);
  ASSERT_TRUE(index_);
  ASSERT_EQ(index_->SelectTag("ID"), 0);
  EXPECT_EQ(index_->Seek("5"), 0);
}

TEST_F(TableIndex, ASecondIndexFileBuildsFromTheRecords) {
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(Add(i, "T" + std::to_string(i), "20240101"), 0);
  std::vector<TagSpec> tags = Tags();
  tags.push_back({"DATE_S", "DTOS(DATE)", "", false, false});
  int rc = 0;
  auto second = CdxIndex::Create(*table_, dir_.File("ARTS.NEW"), tags, &rc);
  ASSERT_TRUE(second) << rc;
  std::string why;
  EXPECT_EQ(second->Verify(&why), 0) << why;
  EXPECT_EQ(second->TagNames().back(), "DATE_S");
  EXPECT_EQ(second->File().Close(), 0);
}

void Scribble(const std::string& path, size_t at, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(TableIndex, MissingForeignOrDamagedIndexIsReportedAndRebuilt) {
  for (int i = 1; i <= 500; ++i) ASSERT_EQ(Add(i, "R" + std::to_string(i * 7919 % 1000), "20240101"), 0);
  const std::string cdx = CdxIndex::ProductionPath(*table_);
  ASSERT_EQ(table_->Close(), 0);
  table_.reset();
  struct Case {
    const char* name;
    void (*damage)(const std::string& cdx);
    int code;
  };
  const Case cases[] = {
      {"missing", [](const std::string& p) { std::remove(p.c_str()); }, kErrOpen},
      {"foreign", [](const std::string& p) { Scribble(p, 12, std::string(2, '\x7f')); }, kCdxErrForeign},
      {"interrupted", [](const std::string& p) { Scribble(p, 496, "UPDT"); }, kCdxErrInterrupted},
      {"tag_header_damaged", [](const std::string& p) { Scribble(p, 1536 + 12, std::string("\xff\x7f", 2)); }, kCdxErrForeign},
  };
  for (const Case& c : cases) {
    c.damage(cdx);
    int rc = 0;
    EXPECT_FALSE(Table::Open(engine_, base_, {}, &rc)) << c.name;
    EXPECT_EQ(rc, c.code) << c.name;
    engine_.ClearError();
    ASSERT_EQ(RebuildProductionIndex(engine_, base_, Tags()), 0) << c.name;
    table_ = Table::Open(engine_, base_, {}, &rc);
    ASSERT_TRUE(table_) << c.name << " " << rc;
    index_ = CdxIndex::Of(*table_);
    ExpectConsistent();
    ASSERT_EQ(table_->Close(), 0);
    table_.reset();
  }
}

TEST_F(TableIndex, PerlReadsTheIndexOfATable) {
  if (std::system("command -v index_dump >/dev/null 2>&1") != 0) GTEST_SKIP() << "index_dump not installed";
  for (int i = 1; i <= 120; ++i) ASSERT_EQ(Add(i * 3 % 121, "P" + std::to_string(i % 13), "20240101"), 0);
  const std::string cdx = CdxIndex::ProductionPath(*table_);
  ASSERT_EQ(table_->Close(), 0);
  table_.reset();
  FILE* p = ::popen(("index_dump --type=num " + cdx + " ID").c_str(), "r");
  ASSERT_TRUE(p);
  char line[256];
  long previous = -1, lines = 0;
  while (std::fgets(line, sizeof line, p)) {
    long key = std::atol(line);
    EXPECT_GT(key, previous);
    previous = key;
    ++lines;
  }
  ::pclose(p);
  EXPECT_EQ(lines, 120);

  // Through the table: XBase::Index takes each tag's key type from the data file's field.
  const std::string script =
      "perl -e 'use XBase; use XBase::Index; my $t = XBase->new(shift) or die; for my $tag (\"NAME\", \"ID\") {"
      " my $i = XBase::Index->new(shift, dbf => $t, tag => $tag) or die; $i->prepare_select;"
      " while (my ($k, $r) = $i->fetch) { print \"$tag $k $r\\n\" } }' " +
      base_ + ".DBF " + cdx + " " + cdx;
  std::vector<std::string> perl;
  p = ::popen(script.c_str(), "r");
  ASSERT_TRUE(p);
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    perl.push_back(l);
  }
  ::pclose(p);
  std::vector<std::string> ours;
  int rc = 0;
  table_ = Table::Open(engine_, base_, {}, &rc);
  ASSERT_TRUE(table_) << rc;
  index_ = CdxIndex::Of(*table_);
  for (const char* tag : {"NAME", "ID"}) {
    ASSERT_EQ(index_->SelectTag(tag), 0);
    for (int step = index_->Top(); step == 0; step = index_->Skip(1)) {
      std::string key = tag == std::string("ID") ? std::to_string(Id()) : Name();
      while (!key.empty() && key.back() == ' ') key.pop_back();
      ours.push_back(std::string(tag) + " " + key + " " + std::to_string(table_->RecNo()));
    }
  }
  EXPECT_EQ(perl, ours);
}

}  // namespace
}  // namespace cv::xbase
