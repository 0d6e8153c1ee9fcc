// Pack, memo compression, their progress, and what an attached index is told.
#include <gtest/gtest.h>

#include "platform/xbase/dbf.h"
#include "xbase_test_util.h"

namespace cv::xbase {
namespace {

using test::FileSizeOf;
using test::ScratchDir;
using Pack = test::EngineTest;
using CompressMemo = test::EngineTest;

class RecordingProgress : public ProgressSink {
 public:
  void Range(long low, long high) override { log += "range " + std::to_string(low) + ".." + std::to_string(high) + ";"; }
  void Position(long position) override {
    positions.push_back(position);
  }
  std::string log;
  std::vector<long> positions;
};

// Records n rows "row<i>" with memo "text <i>" repeated i times; the rows in `deleted` are marked.
std::unique_ptr<Table> MakeTable(Engine& e, const std::string& dir, int n, const std::vector<int>& deleted = {}) {
  auto t = Table::Create(e, dir + "t", {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}});
  for (int i = 1; i <= n; ++i) {
    t->AppendStart();
    t->Assign(0, "row" + std::to_string(i));
    std::string text;
    for (int k = 0; k < i % 7 + 1; ++k) text += "text " + std::to_string(i) + " ";
    t->WriteMemo(1, text);
    t->Append();
  }
  for (int d : deleted) {
    t->Go(d);
    t->Delete();
  }
  t->Flush();
  return t;
}

std::string Names(Table& t) {
  std::string s;
  for (t.Top(); !t.Eof(); t.Skip()) s += std::string(t.FieldRaw(0).substr(0, t.FieldRaw(0).find(' '))) + " ";
  return s;
}

TEST_F(Pack, RemovesDeletedRecordsAndKeepsTheOthersInOrderWithTheirMemos) {
  auto t = MakeTable(e, dir, 10, {2, 5, 10});
  ASSERT_EQ(t->Pack(), 0);
  EXPECT_EQ(t->RecordCount(), 7);
  EXPECT_EQ(Names(*t), "row1 row3 row4 row6 row7 row8 row9 ");
  ASSERT_EQ(t->Go(4), 0);
  std::string memo;
  ASSERT_EQ(t->ReadMemo(1, memo), 0);
  EXPECT_EQ(memo.substr(0, 7), "text 6 ");
  ASSERT_EQ(t->Close(), 0);
  EXPECT_EQ(FileSizeOf(dir + "t.dbf"), 32u * 3 + 1 + 7 * 21 + 1);
  auto r = Table::Open(e, dir + "t");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->RecordCount(), 7);
}

TEST_F(Pack, ATableOfOnlyDeletedRecordsBecomesEmpty) {
  auto t = MakeTable(e, dir, 3, {1, 2, 3});
  ASSERT_EQ(t->Pack(), 0);
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_TRUE(t->Eof());
}

struct ProgressCase {
  int records;
  long first_position;   // after Position(0)
  size_t positions;      // number of Position calls after Position(0)
};

TEST_F(Pack, ProgressAdvancesEveryRecordOrEveryFiftiethAbove200) {
  const ProgressCase cases[] = {{10, 1, 10}, {200, 1, 200}, {201, 4, 50}, {1000, 20, 50}};
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.records);
    const std::string dir = ScratchDir("progress");
    Engine e;
    auto t = MakeTable(e, dir, c.records);
    RecordingProgress p;
    ASSERT_EQ(t->Pack(&p), 0);
    EXPECT_EQ(p.log, "range 0.." + std::to_string(c.records) + ";");
    ASSERT_EQ(p.positions.size(), c.positions + 1);
    EXPECT_EQ(p.positions[0], 0);
    EXPECT_EQ(p.positions[1], c.first_position);
    for (size_t i = 2; i < p.positions.size(); ++i) EXPECT_GT(p.positions[i], p.positions[i - 1]);
    RecordingProgress q;
    ASSERT_EQ(t->CompressMemo(&q), 0);
    EXPECT_EQ(q.positions, p.positions);
  }
}

TEST_F(CompressMemo, KeepsOnlyTheMemosThatRecordsPointAt) {
  auto t = MakeTable(e, dir, 20, {3, 4});
  // Rewrites that outgrow their blocks leave dead memos behind.
  for (int round = 0; round < 3; ++round) {
    for (long r = 1; r <= 20; ++r) {
      ASSERT_EQ(t->Go(r), 0);
      ASSERT_EQ(t->WriteMemo(1, std::string(static_cast<size_t>(100 * (round + 1)), static_cast<char>('a' + r))), 0);
    }
  }
  ASSERT_EQ(t->Pack(), 0);
  const uint64_t before = FileSizeOf(dir + "t.fpt");
  ASSERT_EQ(t->CompressMemo(), 0);
  // 18 memos of 300 bytes: 5 blocks of 64 each, after the 512-byte header.
  EXPECT_EQ(FileSizeOf(dir + "t.fpt"), 512u + 18 * 5 * 64);
  EXPECT_LT(FileSizeOf(dir + "t.fpt"), before);
  std::string memo;
  long r = 0;
  for (t->Top(); !t->Eof(); t->Skip()) {
    ++r;
    ASSERT_EQ(t->ReadMemo(1, memo), 0);
    const int original = r <= 2 ? static_cast<int>(r) : static_cast<int>(r) + 2;
    EXPECT_EQ(memo, std::string(300, static_cast<char>('a' + original)));
  }
  EXPECT_EQ(r, 18);
  ASSERT_EQ(t->Close(), 0);
  EXPECT_FALSE(FileSizeOf(dir + "t.fpt.tmp"));
}

TEST_F(CompressMemo, ADanglingPointerIsDroppedInsteadOfStoppingTheCompression) {
  auto t = MakeTable(e, dir, 3);
  ASSERT_EQ(t->Go(2), 0);
  ASSERT_EQ(t->AssignRaw(1, "     99999"), 0);
  ASSERT_EQ(t->CompressMemo(), 0);
  ASSERT_EQ(t->Go(2), 0);
  EXPECT_EQ(t->FieldRaw(1), std::string(10, ' '));
  std::string memo;
  ASSERT_EQ(t->Go(3), 0);
  ASSERT_EQ(t->ReadMemo(1, memo), 0);
  EXPECT_EQ(memo, "text 3 text 3 text 3 text 3 ");
}

// An index stand-in: logs what it is told and refuses keys it is told to refuse.
class FakeIndex : public IndexObserver {
 public:
  explicit FakeIndex(std::string* log) : log_(log) {}
  int OnAppend(Table&, long recno, const uint8_t* rec) override {
    *log_ += "append " + std::to_string(recno) + " " + Name(rec) + ";";
    return Name(rec) == refuse ? kErrUnique : 0;
  }
  int OnUpdate(Table&, long recno, const uint8_t* old_rec, const uint8_t* new_rec) override {
    *log_ += "update " + std::to_string(recno) + " " + Name(old_rec) + "->" + Name(new_rec) +
             (new_rec[0] == '*' ? "*" : "") + ";";
    return Name(new_rec) == refuse ? kErrUnique : 0;
  }
  void OnWriteFailed(Table&, long recno, const uint8_t*, const uint8_t*) override {
    *log_ += "undo " + std::to_string(recno) + ";";
  }
  int OnPack(Table& t) override {
    *log_ += "pack " + std::to_string(t.RecordCount()) + ";";
    return 0;
  }
  int OnClose(Table&) override {
    *log_ += "close;";
    return 0;
  }
  std::string refuse = "-";

 private:
  static std::string Name(const uint8_t* rec) {
    std::string s(reinterpret_cast<const char*>(rec) + 1, 10);
    return s.substr(0, s.find(' '));
  }
  std::string* log_;
};

TEST(IndexHooks, TheIndexSeesAppendsUpdatesDeletionsAndPackAndMayRefuse) {
  const std::string dir = ScratchDir("observer");
  Engine e;
  auto t = MakeTable(e, dir, 2);
  std::string log;
  auto index = std::make_unique<FakeIndex>(&log);
  FakeIndex* fake = index.get();
  t->AttachIndex(std::move(index));
  fake->refuse = "dup";

  ASSERT_EQ(t->AppendStart(), 0);
  ASSERT_EQ(t->Assign(0, "dup"), 0);
  EXPECT_EQ(t->Append(), kErrUnique);
  EXPECT_EQ(t->RecordCount(), 2);
  ASSERT_EQ(t->Assign(0, "row3"), 0);
  ASSERT_EQ(t->Append(), 0);
  EXPECT_EQ(t->RecordCount(), 3);

  ASSERT_EQ(t->Go(1), 0);
  ASSERT_EQ(t->Assign(0, "dup"), 0);
  EXPECT_EQ(t->Go(2), kErrUnique);
  EXPECT_EQ(t->FieldRaw(0), "row1      ");  // the refused change is dropped
  ASSERT_EQ(t->Go(2), 0);
  ASSERT_EQ(t->Delete(), 0);
  ASSERT_EQ(t->Pack(), 0);
  ASSERT_EQ(t->Close(), 0);
  EXPECT_EQ(log,
            "append 3 dup;append 3 row3;update 1 row1->dup;update 2 row2->row2*;pack 2;close;");
  auto r = Table::Open(e, dir + "t");
  EXPECT_EQ(Names(*r), "row1 row3 ");
}

}  // namespace
}  // namespace cv::xbase

namespace cv::xbase {
namespace {

TEST(IndexHooks, TheStructuralIndexIsCreatedAndOpenedThroughTheInstalledModule) {
  const std::string dir = test::ScratchDir("hooks");
  Engine e;
  std::string log;
  int open_result = 0;
  IndexHooks hooks;
  hooks.create_production = [&](Table& t, const std::vector<TagSpec>& tags) {
    log += "create " + t.Alias() + " " + tags[0].name + "=" + tags[0].expression + ";";
    t.AttachIndex(std::make_unique<FakeIndex>(&log));
    return 0;
  };
  hooks.open_production = [&](Table& t) {
    log += "open " + t.Alias() + ";";
    if (open_result == 0) t.AttachIndex(std::make_unique<FakeIndex>(&log));
    return open_result;
  };
  e.SetIndexHooks(hooks);
  CreateOptions options;
  options.tags.push_back({"NAME", "NAME", "", false, false});
  auto t = Table::Create(e, dir + "t", {{"NAME", 'C', 10, 0}}, options);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->HasStructuralIndexFlag());
  ASSERT_EQ(t->AppendStart(), 0);
  ASSERT_EQ(t->Assign(0, "a"), 0);
  ASSERT_EQ(t->Append(), 0);
  ASSERT_EQ(t->Close(), 0);
  EXPECT_EQ(test::ReadFile(dir + "t.dbf")[28], 1);

  auto r = Table::Open(e, dir + "t");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Indexes().size(), 1u);
  r->Close();
  OpenOptions without;
  without.open_index = false;
  r = Table::Open(e, dir + "t", without);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Indexes().empty());
  ASSERT_EQ(r->SetStructuralIndexFlag(false), 0);
  r->Close();
  EXPECT_EQ(test::ReadFile(dir + "t.dbf")[28], 0);
  ASSERT_TRUE(Table::Open(e, dir + "t"));  // no flag: the module is not asked

  r = Table::Open(e, dir + "t", without);
  ASSERT_EQ(r->SetStructuralIndexFlag(true), 0);
  r->Close();
  open_result = kErrIndex;
  int rc = 0;
  EXPECT_FALSE(Table::Open(e, dir + "t", {}, &rc));
  EXPECT_EQ(rc, kErrIndex);
  EXPECT_EQ(e.OpenTableCount(), 0);
  EXPECT_EQ(log, "create T NAME=NAME;append 1 a;close;open T;close;open T;");
}

}  // namespace
}  // namespace cv::xbase
