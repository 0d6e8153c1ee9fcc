// Data files: header layout, record buffer, navigation, write-back, sharing modes,
// error codes for corrupt files and the repair tolerance.
#include "platform/xbase/dbf.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/xbase/file_view.h"
#include "platform/xbase/record_cache.h"
#include "xbase_test_util.h"

namespace cv::xbase {
namespace {

using test::FileSizeOf;
using test::PatchFile;
using test::ReadFile;
using test::ScratchDir;
using DbfCreate = test::EngineTest;
using DbfRecords = test::EngineTest;
using DbfNavigation = test::EngineTest;
using DbfOpen = test::EngineTest;
using DbfWrite = test::EngineTest;
using DbfRecordCache = test::EngineTest;
using DbfFileView = test::EngineTest;

std::vector<FieldDef> SmallFields() {
  return {{"NAME", 'C', 12, 0}, {"ID", 'N', 10, 0}, {"DATE", 'D', 8, 0}, {"TEXT", 'M', 10, 0}, {"OK", 'L', 1, 0}};
}

// Appends records "name<i>" with ID i, date 2024-03-i and memo "memo <i>".
void Fill(Table& t, int n) {
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(t.AppendStart(), 0);
    ASSERT_EQ(t.Assign(0, "name" + std::to_string(i)), 0);
    ASSERT_EQ(t.AssignLong(1, i), 0);
    ASSERT_EQ(t.AssignDate(2, 2024, 3, (i - 1) % 28 + 1), 0);
    ASSERT_EQ(t.WriteMemo(3, "memo " + std::to_string(i)), 0);
    ASSERT_EQ(t.AssignLogical(4, i % 2 == 0), 0);
    ASSERT_EQ(t.Append(), 0);
  }
}

// A table of SmallFields() at `path` holding `rows` records from Fill.
std::unique_ptr<Table> SmallTable(Engine& e, const std::string& path, int rows) {
  auto t = Table::Create(e, path, SmallFields());
  if (t) Fill(*t, rows);
  return t;
}

TEST_F(DbfCreate, WritesTheFoxProHeaderAndDescriptors) {
  auto t = Table::Create(e, dir + "ARTICLES", test::ArticleFields());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Path(), dir + "ARTICLES.DBF");
  EXPECT_EQ(t->RecordLength(), 1532);
  EXPECT_EQ(t->HeaderLength(), 32 * 15 + 33);
  EXPECT_EQ(t->Alias(), "ARTICLES");
  ASSERT_EQ(t->Close(), 0);

  const std::string h = ReadFile(dir + "ARTICLES.DBF");
  ASSERT_EQ(h.size(), 32u * 15 + 33 + 1);
  EXPECT_EQ(static_cast<uint8_t>(h[0]), 0xF5);                     // memo present
  EXPECT_EQ(h.substr(4, 4), std::string(4, '\0'));                  // no records
  EXPECT_EQ(static_cast<uint8_t>(h[8]) | static_cast<uint8_t>(h[9]) << 8, 32 * 15 + 33);
  EXPECT_EQ(static_cast<uint8_t>(h[10]) | static_cast<uint8_t>(h[11]) << 8, 1532);
  EXPECT_EQ(h[28], 0);                                              // no structural index asked for
  EXPECT_EQ(h[29], 0x03);                                           // Windows ANSI
  // Third field ARTDATE: name, type, offset 1 + 10 + 8, width 8.
  EXPECT_EQ(h.substr(32 + 64, 8), std::string("ARTDATE\0", 8));
  EXPECT_EQ(h[32 + 64 + 11], 'D');
  EXPECT_EQ(static_cast<uint8_t>(h[32 + 64 + 12]), 19);
  EXPECT_EQ(static_cast<uint8_t>(h[32 + 64 + 16]), 8);
  EXPECT_EQ(h[32 * 16], 0x0D);
  EXPECT_EQ(h.back(), 0x1A);
  // The new memo file: 64-byte blocks, first free block 8 (just after the 512-byte header).
  const std::string m = ReadFile(dir + "ARTICLES.FPT");
  ASSERT_EQ(m.size(), 512u);
  EXPECT_EQ(m.substr(0, 8), std::string("\0\0\0\x08\0\0\0\x40", 8));

  EXPECT_EQ(Table::ReadFieldCount(dir + "ARTICLES"), 15);
  EXPECT_EQ(Table::ReadFieldCount(dir + "MISSING"), 0);

  auto plain = Table::Create(e, dir + "plain", {{"ID", 'N', 10, 0}});
  ASSERT_TRUE(plain);
  plain->Close();
  EXPECT_EQ(static_cast<uint8_t>(ReadFile(dir + "plain.dbf")[0]), 0x03);
  EXPECT_FALSE(test::FileSizeOf(dir + "plain.fpt"));
}

TEST_F(DbfCreate, RefusesInvalidFieldLists) {
  const std::vector<std::vector<FieldDef>> bad = {
      {},                                            // no field
      {{"TOOLONGNAME1", 'C', 10, 0}},                // name over 10 characters
      {{"1ID", 'N', 10, 0}},                         // name starts with a digit
      {{"ID", 'N', 10, 0}, {"id", 'C', 5, 0}},       // duplicate name
      {{"NAME", 'C', 256, 0}},                       // wider than the width byte holds
      {{"WHEN", 'D', 10, 0}},                        // dates are 8 wide
      {{"MEMO", 'M', 4, 0}},                         // memo pointers are 10 wide
      {{"X", 'Q', 10, 0}},                           // unknown type
  };
  for (const auto& fields : bad) {
    int rc = 0;
    EXPECT_FALSE(Table::Create(e, dir + "T", fields, {}, &rc));
    EXPECT_EQ(rc, kErrFieldSpec);
  }
  CreateOptions with_tags;
  with_tags.tags.push_back({"ID", "ID", "", false, false});
  int rc = 0;
  EXPECT_FALSE(Table::Create(e, dir + "T", {{"ID", 'N', 10, 0}}, with_tags, &rc));
  EXPECT_EQ(rc, kErrNoIndexSupport);
}

TEST_F(DbfRecords, AppendedRecordsReadBackByNameAndPosition) {
  {
    auto t = SmallTable(e, dir + "small", 3);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->RecordCount(), 3);
    EXPECT_EQ(t->RecNo(), 3);
    ASSERT_EQ(t->Close(), 0);
  }
  EXPECT_EQ(FileSizeOf(dir + "small.dbf"), 32u * 6 + 1 + 3 * 42 + 1);
  OpenOptions ro;
  ro.read_only = true;
  auto t = Table::Open(e, dir + "small", ro);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(t->FieldCount(), 5);
  EXPECT_EQ(t->FieldIndex("date"), 2);
  EXPECT_EQ(t->FieldIndex("NOPE"), -1);
  EXPECT_EQ(t->RecNo(), 1);
  ASSERT_EQ(t->Go(2), 0);
  EXPECT_EQ(t->FieldRaw("name"), "name2       ");
  EXPECT_EQ(t->FieldRaw(1), "         2");
  EXPECT_EQ(t->FieldLong(1), 2);
  int y, m, d;
  ASSERT_TRUE(t->FieldDate(2, y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240302);
  EXPECT_TRUE(t->FieldLogical(4));
  std::string memo;
  ASSERT_EQ(t->ReadMemo(3, memo), 0);
  EXPECT_EQ(memo, "memo 2");
  EXPECT_FALSE(t->Deleted());
}

struct AssignCase {
  const char* name;
  int field;
  const char* input;
  int rc;
  const char* stored;
};

TEST_F(DbfRecords, AssignFormatsEachTypeTheFoxProWay) {
  const AssignCase cases[] = {
      {"text is blank-filled", 0, "ab", 0, "ab          "},
      {"text is cut to the width", 0, "abcdefghijklmnop", 0, "abcdefghijkl"},
      {"numbers are right-aligned", 1, "42", 0, "        42"},
      {"blanks around a number are dropped", 1, "  -7 ", 0, "        -7"},
      {"a number too wide shows asterisks", 1, "12345678901", 0, "**********"},
      {"a date is stored as is", 2, "20240229", 0, "20240229"},
      {"an empty date is blank", 2, "", 0, "        "},
      {"an impossible date is refused", 2, "20230229", kErrFieldType, "20240305"},
      {"a short date is refused", 2, "2024", kErrFieldType, "20240305"},
      {"a logical keeps its first letter", 4, "True", 0, "T"},
  };
  auto t = Table::Create(e, dir + "a", SmallFields());
  ASSERT_TRUE(t);
  for (const AssignCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(t->AppendStart(), 0);
    ASSERT_EQ(t->Assign(2, "20240305"), 0);
    EXPECT_EQ(t->Assign(c.field, c.input), c.rc);
    EXPECT_EQ(t->FieldRaw(c.field), c.stored);
  }
  EXPECT_EQ(t->Assign(9, "x"), kErrFieldIndex);
  EXPECT_EQ(e.ErrorCode(), kErrFieldIndex);
}

TEST_F(DbfRecords, ChangesAreWrittenBackWhenTheTableMovesFlushesOrCloses) {
  auto t = SmallTable(e, dir + "w", 3);
  ASSERT_TRUE(t);
  OpenOptions ro;
  ro.read_only = true;
  auto value_on_disk = [&](long recno) {
    auto r = Table::Open(e, dir + "w", ro);
    r->Go(recno);
    return std::string(r->FieldRaw(0));
  };
  ASSERT_EQ(t->Go(1), 0);
  ASSERT_EQ(t->Assign(0, "moved"), 0);
  EXPECT_TRUE(t->Changed());
  EXPECT_EQ(value_on_disk(1), "name1       ");
  ASSERT_EQ(t->Go(2), 0);
  EXPECT_EQ(value_on_disk(1), "moved       ");

  ASSERT_EQ(t->Assign(0, "flushed"), 0);
  ASSERT_EQ(t->Flush(), 0);
  EXPECT_EQ(value_on_disk(2), "flushed     ");

  ASSERT_EQ(t->Go(3), 0);
  ASSERT_EQ(t->Assign(0, "closed"), 0);
  ASSERT_EQ(t->Close(), 0);
  EXPECT_EQ(value_on_disk(3), "closed      ");
}

TEST_F(DbfRecords, DeletionFlagIsKeptAndTheWalkInRecordOrderIncludesDeletedRecords) {
  auto t = SmallTable(e, dir + "d", 4);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Go(2), 0);
  ASSERT_EQ(t->Delete(), 0);
  ASSERT_EQ(t->Go(3), 0);
  ASSERT_EQ(t->Delete(), 0);
  ASSERT_EQ(t->Recall(), 0);
  ASSERT_EQ(t->Close(), 0);
  EXPECT_EQ(ReadFile(dir + "d.dbf")[t->HeaderLength() + 42], '*');

  auto r = Table::Open(e, dir + "d");
  ASSERT_TRUE(r);
  std::string seen;
  for (r->Top(); !r->Eof(); r->Skip()) seen += std::to_string(r->RecNo()) + (r->Deleted() ? "* " : " ");
  EXPECT_EQ(seen, "1 2* 3 4 ");
}

TEST_F(DbfNavigation, TopBottomSkipAndGoKeepTheirLimits) {
  auto t = Table::Create(e, dir + "n", SmallFields());
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Top(), 0);
  EXPECT_TRUE(t->Eof());
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->Go(1), kErrRecordNumber);
  Fill(*t, 3);

  ASSERT_EQ(t->Bottom(), 0);
  EXPECT_EQ(t->RecNo(), 3);
  ASSERT_EQ(t->Skip(), 0);
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->RecNo(), 4);
  EXPECT_EQ(t->FieldRaw(0), std::string(12, ' '));
  ASSERT_EQ(t->Skip(-1), 0);
  EXPECT_EQ(t->RecNo(), 3);
  ASSERT_EQ(t->Skip(-5), 0);
  EXPECT_TRUE(t->Bof());
  EXPECT_EQ(t->RecNo(), 1);
  EXPECT_EQ(t->Go(0), kErrRecordNumber);
  EXPECT_EQ(t->Go(4), kErrRecordNumber);
  EXPECT_EQ(e.ErrorCode2(), 4);
  e.ClearError();
  EXPECT_EQ(e.ErrorCode(), 0);
  ASSERT_EQ(t->Go(2), 0);
  EXPECT_EQ(t->FieldRaw(0), "name2       ");
}

TEST_F(DbfNavigation, AWalkInRecordOrderSeesTheChangesMadeOnTheWay) {
  auto t = SmallTable(e, dir + "w", 50);
  ASSERT_TRUE(t);
  for (t->Top(); !t->Eof(); t->Skip()) {
    if (t->RecNo() % 3 == 0) {
      ASSERT_EQ(t->Assign(0, "changed" + std::to_string(t->RecNo())), 0);
    }
    if (t->RecNo() == 21) {
      ASSERT_EQ(t->Skip(), 0);  // on 22, read ahead
      ASSERT_EQ(t->Assign(0, "ahead22"), 0);
      ASSERT_EQ(t->Skip(-1), 0);
    }
  }
  std::string names;
  for (t->Top(); !t->Eof(); t->Skip()) {
    const std::string want = t->RecNo() % 3 == 0 ? "changed" + std::to_string(t->RecNo())
                             : t->RecNo() == 22  ? "ahead22"
                                                 : "name" + std::to_string(t->RecNo());
    EXPECT_EQ(std::string(t->FieldRaw(0)), want + std::string(12 - want.size(), ' '));
  }
}

TEST_F(DbfNavigation, ARecordStartedButNotAppendedIsDroppedWhenTheTableMoves) {
  auto t = SmallTable(e, dir + "p", 1);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->AppendStart(), 0);
  EXPECT_EQ(t->RecNo(), 2);
  ASSERT_EQ(t->Assign(0, "never"), 0);
  ASSERT_EQ(t->Go(1), 0);
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->Append(), kErrNoRecord);
}

TEST_F(DbfOpen, ReadOnlyTablesRefuseChangesThroughTheErrorRoutine) {
  std::vector<int> seen;
  e.SetErrorRoutine([&](Engine&, int code, long, const std::string&) {
    seen.push_back(code);
    return code;
  });
  auto w = SmallTable(e, dir + "r", 1);
  ASSERT_TRUE(w);
  w->Close();
  OpenOptions ro;
  ro.read_only = true;
  auto t = Table::Open(e, dir + "r", ro);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Assign(0, "x"), kErrReadOnly);
  EXPECT_EQ(t->WriteMemo(3, "x"), kErrReadOnly);
  EXPECT_EQ(t->Delete(), kErrReadOnly);
  EXPECT_EQ(t->AppendStart(), kErrReadOnly);
  EXPECT_EQ(t->Pack(), kErrReadOnly);
  EXPECT_EQ(seen, std::vector<int>(5, kErrReadOnly));
  EXPECT_EQ(t->Close(), 0);
}

TEST_F(DbfOpen, SharingModesAdmitManyReadersButOneWriterAndExclusiveAlone) {
  auto c = Table::Create(e, dir + "s", SmallFields());
  ASSERT_TRUE(c);
  c->Close();
  OpenOptions rw, ro, ex;
  ro.read_only = true;
  ex.exclusive = true;
  int rc = 0;
  {
    auto w1 = Table::Open(e, dir + "s", rw);
    ASSERT_TRUE(w1);
    EXPECT_FALSE(Table::Open(e, dir + "s", rw, &rc));
    EXPECT_EQ(rc, kErrLocked);
    auto r1 = Table::Open(e, dir + "s", ro);
    auto r2 = Table::Open(e, dir + "s", ro);
    EXPECT_TRUE(r1 && r2);
    EXPECT_FALSE(Table::Open(e, dir + "s", ex, &rc));
    EXPECT_EQ(rc, kErrLocked);
  }
  auto x = Table::Open(e, dir + "s", ex);
  ASSERT_TRUE(x);
  EXPECT_FALSE(Table::Open(e, dir + "s", ro, &rc));
  EXPECT_EQ(rc, kErrLocked);
  x->Close();
  EXPECT_TRUE(Table::Open(e, dir + "s", ro));
}

TEST_F(DbfOpen, FileNamesAreFoundInAnyLetterCase) {
  auto t = SmallTable(e, dir + "Views", 1);
  ASSERT_TRUE(t);
  t->Close();
  std::rename((dir + "Views.fpt").c_str(), (dir + "VIEWS.FPT").c_str());
  auto r = Table::Open(e, dir + "VIEWS");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Path(), dir + "Views.dbf");
  std::string memo;
  EXPECT_EQ(r->ReadMemo(3, memo), 0);
  EXPECT_EQ(memo, "memo 1");
}

TEST_F(DbfOpen, EngineClosesEveryTableStillOpen) {
  auto a = Table::Create(e, dir + "a", SmallFields());
  auto b = Table::Create(e, dir + "b", SmallFields());
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->AppendStart(), 0);
  ASSERT_EQ(a->Append(), 0);
  ASSERT_EQ(a->Assign(0, "pending"), 0);
  EXPECT_EQ(e.OpenTableCount(), 2);
  EXPECT_EQ(e.CloseAll(), 0);
  EXPECT_EQ(e.OpenTableCount(), 0);
  auto r = Table::Open(e, dir + "a");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->FieldRaw(0), "pending     ");
}

// A table of 3 records whose files the cases below damage.
struct Damage {
  const char* name;
  uint64_t offset;  // into the .dbf, or the .fpt when memo is set
  std::string bytes;
  bool memo;
  int open_rc;
};

TEST_F(DbfOpen, DamagedFilesGiveErrorCodesWithoutTheErrorRoutineWhenAsked) {
  const uint64_t kHead = 32 * 6 + 1;  // header length of SmallFields()
  const Damage cases[] = {
      {"unknown version byte", 0, std::string("\x99", 1), false, kErrData},
      {"header length past the end", 8, std::string("\xff\x7f", 2), false, kErrData},
      {"header length too small", 8, std::string("\x20\x00", 2), false, kErrData},
      {"record length shorter than the fields", 10, std::string("\x05\x00", 2), false, kErrData},
      {"record count beyond the file", 4, std::string("\x10\x00\x00\x00", 4), false, kErrRecordCount},
      {"record count short of the file", 4, std::string("\x01\x00\x00\x00", 4), false, kErrRecordCount},
      {"no field descriptor", 32, std::string("\x0d", 1), false, kErrData},
      {"memo header cut", 0, "", true, kErrMemoFile},
      {"memo block size 0", 6, std::string("\0\0", 2), true, kErrMemoFile},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = ScratchDir("damage");
    Engine e;
    e.settings().report_open_errors = false;
    int calls = 0;
    e.SetErrorRoutine([&](Engine&, int code, long, const std::string&) {
      ++calls;
      return code;
    });
    {
      auto t = SmallTable(e, dir + "t", 3);
      ASSERT_TRUE(t);
    }
    if (c.memo && c.bytes.empty()) {
      truncate((dir + "t.fpt").c_str(), 100);
    } else {
      PatchFile(dir + (c.memo ? "t.fpt" : "t.dbf"), c.offset, c.bytes);
    }
    int rc = 0;
    EXPECT_FALSE(Table::Open(e, dir + "t", {}, &rc));
    EXPECT_EQ(rc, c.open_rc);
    EXPECT_EQ(e.ErrorCode(), c.open_rc);
    EXPECT_EQ(calls, 0);
  }
  // A record area cut in the middle of a record (the test's own folder and engine).
  {
    auto t = SmallTable(e, dir + "t", 3);
  }
  truncate((dir + "t.dbf").c_str(), static_cast<off_t>(kHead + 42 + 20));
  int rc = 0;
  EXPECT_FALSE(Table::Open(e, dir + "t", {}, &rc));
  EXPECT_EQ(rc, kErrRecordCount);
  std::remove((dir + "t.fpt").c_str());
  EXPECT_FALSE(Table::Open(e, dir + "missing", {}, &rc));
  EXPECT_EQ(rc, kErrOpen);
}

// Logs show the code's text: every code the engine and its index module report has
// one of its own.
TEST(EngineErrors, EveryCodeHasATextOfItsOwn) {
  const int codes[] = {kErrCreate, kErrOpen, kErrRead, kErrWrite, kErrClose, kErrLocked, kErrReadOnly,
                       kErrData, kErrRecordCount, kErrMemoFile, kErrMemo, kErrFieldName, kErrFieldIndex,
                       kErrFieldType, kErrFieldSpec, kErrRecordNumber, kErrNoRecord, kErrExprSyntax,
                       kErrExprType, kErrExprField, kErrExprFunction, kErrIndex, kErrUnique, kErrIndexCorrupt,
                       kErrIndexForeign, kErrNoTag, kErrIndexInterrupted, kErrNoIndexSupport, kErrMemory,
                       kErrInternal, kErrStructure};
  std::set<std::string> texts;
  for (int code : codes) {
    const std::string text = ErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_TRUE(texts.insert(text).second) << code << " shares its text: " << text;
  }
  EXPECT_EQ(std::string(ErrorText(-520)), "index file corrupt");
  EXPECT_EQ(std::string(ErrorText(-550)), "index update was interrupted");
  EXPECT_EQ(std::string(ErrorText(-12345)), "");
}

TEST_F(DbfOpen, RepairToleranceTakesTheRecordCountFromTheFileLength) {
  {
    auto t = SmallTable(e, dir + "t", 60);
  }
  PatchFile(dir + "t.dbf", 4, std::string("\x32\0\0\0", 4));  // header says 50
  int rc = 0;
  EXPECT_FALSE(Table::Open(e, dir + "t", {}, &rc));
  EXPECT_EQ(rc, kErrRecordCount);
  e.settings().accept_bad_record_count = true;
  auto t = Table::Open(e, dir + "t", {}, &rc);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->RecordCount(), 60);
  ASSERT_EQ(t->Go(60), 0);
  EXPECT_EQ(t->FieldLong(1), 60);
  // A file cut inside record 31 keeps the 30 whole records.
  t->Close();
  truncate((dir + "t.dbf").c_str(), static_cast<off_t>(32 * 6 + 1 + 30 * 42 + 7));
  t = Table::Open(e, dir + "t", {}, &rc);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->RecordCount(), 30);
}

// A data file whose header is damaged is read through the header it ought to have,
// given by the caller: its records and memos read back, the table takes no change,
// and the file keeps its own damaged header byte for byte.
TEST_F(DbfOpen, AGivenHeaderReadsTheRecordsAndLeavesTheFileAsItIs) {
  {
    auto t = SmallTable(e, dir + "h", 3);
  }
  const std::string sound = ReadFile(dir + "h.dbf");
  const size_t headerLength = 32 * SmallFields().size() + 33;
  PatchFile(dir + "h.dbf", 10, std::string("\x02\0", 2));  // a record length shorter than the fields
  const std::string damaged = ReadFile(dir + "h.dbf");
  int rc = 0;
  EXPECT_FALSE(Table::Open(e, dir + "h", {}, &rc));
  OpenOptions given;
  given.open_index = false;
  given.header = sound.substr(0, headerLength);
  auto t = Table::Open(e, dir + "h", given, &rc);
  ASSERT_TRUE(t) << rc;
  EXPECT_EQ(t->RecordCount(), 3);
  ASSERT_EQ(t->Go(3), 0);
  EXPECT_EQ(t->FieldLong(1), 3);
  std::string memo;
  EXPECT_EQ(t->ReadMemo(3, memo), 0);
  EXPECT_EQ(memo, "memo 3");
  EXPECT_EQ(t->Assign(0, "x"), kErrReadOnly);
  EXPECT_EQ(t->Close(), 0);
  EXPECT_EQ(ReadFile(dir + "h.dbf"), damaged);
  // A header shorter than it says is refused.
  given.header.resize(headerLength - 1);
  EXPECT_FALSE(Table::Open(e, dir + "h", given, &rc));
  EXPECT_EQ(rc, kErrData);
}

TEST_F(DbfWrite, AWriteThatFailsIsReportedAndLeavesTheTableConsistent) {
  auto t = Table::Create(e, dir + "t", {{"NAME", 'C', 200, 0}});
  ASSERT_TRUE(t);
  // Files of this process may not grow past 4 KB: the append that crosses it fails.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  int rc = 0;
  long appended = 0;
  for (int i = 0; i < 40 && rc == 0; ++i) {
    rc = t->AppendStart();
    if (rc == 0) rc = t->Assign(0, "row " + std::to_string(i));
    if (rc == 0) rc = t->Append();
    if (rc == 0) ++appended;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(rc, kErrWrite);
  EXPECT_EQ(t->RecordCount(), appended);
  EXPECT_EQ(t->Close(), kErrWrite);
  auto r = Table::Open(e, dir + "t", {}, &rc);
  ASSERT_TRUE(r) << rc;
  EXPECT_EQ(r->RecordCount(), appended);
}

std::string NameOf(Table& t) {
  std::string name(t.FieldRaw(0));
  return name.substr(0, name.find(' '));
}

TEST_F(DbfRecordCache, AnotherTableOfTheProcessSeesEveryWriteAtOnce) {
  auto w = SmallTable(e, dir + "c", 50);
  ASSERT_TRUE(w);
  OpenOptions ro;
  ro.read_only = true;
  auto r = Table::Open(e, dir + "c", ro);
  ASSERT_TRUE(r);
  // Loaded once, the record is kept; the writer's change must still show.
  ASSERT_EQ(r->Go(5), 0);
  EXPECT_EQ(NameOf(*r), "name5");
  ASSERT_EQ(w->Go(5), 0);
  ASSERT_EQ(w->Assign(0, "new5"), 0);
  ASSERT_EQ(w->Go(6), 0);
  ASSERT_EQ(r->Go(6), 0);
  ASSERT_EQ(r->Go(5), 0);
  EXPECT_EQ(NameOf(*r), "new5");
  // A walk in record order has read ahead; a record changed ahead of it shows too.
  ASSERT_EQ(r->Top(), 0);
  ASSERT_EQ(r->Skip(), 0);
  ASSERT_EQ(w->Go(10), 0);
  ASSERT_EQ(w->Assign(0, "new10"), 0);
  ASSERT_EQ(w->Flush(), 0);
  while (r->RecNo() < 10) ASSERT_EQ(r->Skip(), 0);
  EXPECT_EQ(NameOf(*r), "new10");
}

TEST_F(DbfRecordCache, RecordsLoadedAgainFollowTheTablesOwnWritesAndPack) {
  auto t = SmallTable(e, dir + "o", 30);
  ASSERT_TRUE(t);
  for (long r = 30; r >= 1; --r) ASSERT_EQ(t->Go(r), 0);
  ASSERT_EQ(t->Go(7), 0);
  ASSERT_EQ(t->Assign(0, "seven"), 0);
  ASSERT_EQ(t->Go(3), 0);
  ASSERT_EQ(t->Delete(), 0);
  ASSERT_EQ(t->Go(7), 0);
  EXPECT_EQ(NameOf(*t), "seven");
  ASSERT_EQ(t->Pack(), 0);
  ASSERT_EQ(t->RecordCount(), 29);
  for (long r = 29; r >= 1; --r) {
    ASSERT_EQ(t->Go(r), 0);
    const long was = r < 3 ? r : r + 1;
    EXPECT_EQ(NameOf(*t), was == 7 ? "seven" : "name" + std::to_string(was)) << r;
  }
}

// The cache on its own: records far larger than usual, so that a few hundred overflow
// it and the clock evicts; whatever it answers is the last copy it was given.
TEST_F(DbfRecordCache, AnswersOnlyWithTheLastBytesItWasGiven) {
  auto t = SmallTable(e, dir + "k", 1);
  ASSERT_TRUE(t);
  const int fd = ::open((dir + "k.dbf").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const size_t length = 64 * 1024;
  RecordCache a, b;
  a.Open(fd, length);
  b.Open(fd, length);
  auto bytes = [&](long recno, int version) {
    return std::vector<uint8_t>(length, static_cast<uint8_t>(recno * 7 + version));
  };
  std::vector<int> version(400, 0);
  std::vector<uint8_t> out(length);
  for (int round = 0; round < 3; ++round) {
    for (long r = 1; r < 400; r += 1 + round) {
      if (!a.Get(r, out.data())) a.Put(r, bytes(r, version[r]).data());
      else EXPECT_EQ(out, bytes(r, version[r])) << r;
      if (r % 5 == 0) {
        ++version[r];
        a.Wrote(r, bytes(r, version[r]).data());
      }
    }
  }
  EXPECT_LE(a.Size() * length, RecordCache::kMaxBytes);
  EXPECT_GT(a.Size(), 0u);
  // A write that failed leaves no copy; another cache on the file drops everything.
  EXPECT_FALSE(b.Current());  // a wrote since b opened
  ASSERT_TRUE(b.Current());
  b.Put(2, bytes(2, 0).data());
  a.Put(1, bytes(1, 9).data());
  a.Wrote(1, nullptr);
  EXPECT_FALSE(a.Get(1, out.data()));
  EXPECT_FALSE(b.Get(2, out.data()));
  EXPECT_EQ(b.Size(), 0u);
  ::close(fd);
}

// Records are copied from the mapped file; a file that another program cuts short
// under an open table must give read errors for the records it lost, never a crash.
TEST_F(DbfFileView, AFileCutShortUnderAnOpenTableGivesReadErrors) {
  {
    auto w = SmallTable(e, dir + "cut", 2000);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Close(), 0);
  }
  OpenOptions ro;
  ro.read_only = true;
  auto r = Table::Open(e, dir + "cut", ro);
  ASSERT_TRUE(r);
  // A walk in record order, then scattered reads: the whole file is read through the
  // mapping from then on.
  ASSERT_EQ(r->Top(), 0);
  while (!r->Eof()) ASSERT_EQ(r->Skip(), 0);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(r->Go(1990 - i), 0);
  EXPECT_EQ(NameOf(*r), "name1983");
  ASSERT_EQ(::truncate((dir + "cut.dbf").c_str(), r->HeaderLength() + 10 * r->RecordLength()), 0);
  // Twice over, in both orders of reading: a caught fault leaves the next one caught.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_NE(r->Go(1500), 0);
    EXPECT_NE(r->Go(1999), 0);
    ASSERT_EQ(r->Go(5), 0);
    EXPECT_EQ(NameOf(*r), "name5");
    ASSERT_EQ(r->Go(10), 0);
    EXPECT_NE(r->Skip(), 0);
  }
}

// The guard catches faults of its own copies only: any other access to a lost page
// still ends the program as it would have without the guard.
TEST(GuardedCopy, CatchesItsOwnFaultsOnly) {
  const std::string path = ScratchDir("GuardedCopy") + "pages";
  test::WriteFile(path, std::string(3 * 4096, 'x'));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto* map = static_cast<const char*>(mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
  ASSERT_NE(map, MAP_FAILED);
  char out[16] = {};
  ASSERT_TRUE(GuardedCopy(out, map + 2 * 4096, sizeof out));
  EXPECT_EQ(std::string(out, sizeof out), std::string(16, 'x'));
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(GuardedCopy(out, map + 2 * 4096, sizeof out));
  EXPECT_TRUE(GuardedCopy(out, map, sizeof out));
  EXPECT_EXIT(
      {
        volatile char c = map[2 * 4096];
        (void)c;
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGBUS), "");
  munmap(const_cast<char*>(map), 3 * 4096);
  ::close(fd);
}

}  // namespace
}  // namespace cv::xbase
