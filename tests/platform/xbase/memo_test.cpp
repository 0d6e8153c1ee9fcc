// Memo files: arbitrary bytes, block reuse, foreign block sizes, damaged pointers.
#include "platform/xbase/memo.h"

#include <gtest/gtest.h>

#include "platform/xbase/dbf.h"
#include "xbase_test_util.h"

namespace cv::xbase {
namespace {

using test::FileSizeOf;
using test::PatchFile;
using test::ScratchDir;
using Memo = test::EngineTest;

std::unique_ptr<Table> MemoTable(Engine& e, const std::string& dir) {
  auto t = Table::Create(e, dir + "m", {{"ID", 'N', 4, 0}, {"TEXT", 'M', 10, 0}});
  EXPECT_TRUE(t);
  return t;
}

std::string AllBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

TEST_F(Memo, ArbitraryBytesOfEveryLengthRoundTrip) {
  auto t = MemoTable(e, dir);
  // Around the 64-byte block edge (56 bytes fill one block with the 8-byte header).
  const size_t lengths[] = {1, 55, 56, 57, 64, 200, 10000, 300000};
  for (size_t n : lengths) {
    ASSERT_EQ(t->AppendStart(), 0);
    ASSERT_EQ(t->WriteMemo(1, AllBytes(n), kMemoPicture), 0);
    ASSERT_EQ(t->Append(), 0);
  }
  ASSERT_EQ(t->AppendStart(), 0);  // a record without memo
  ASSERT_EQ(t->Append(), 0);
  ASSERT_EQ(t->Close(), 0);
  EXPECT_EQ(FileSizeOf(dir + "m.fpt") % 64, 0u);

  auto r = Table::Open(e, dir + "m");
  ASSERT_TRUE(r);
  std::string out;
  uint32_t type = 99;
  for (size_t i = 0; i < std::size(lengths); ++i) {
    ASSERT_EQ(r->Go(static_cast<long>(i) + 1), 0);
    ASSERT_EQ(r->ReadMemo(1, out, &type), 0);
    EXPECT_EQ(out, AllBytes(lengths[i])) << lengths[i];
    EXPECT_EQ(type, kMemoPicture);
  }
  ASSERT_EQ(r->Go(static_cast<long>(std::size(lengths)) + 1), 0);
  ASSERT_EQ(r->ReadMemo(1, out, &type), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(r->FieldRaw(1), std::string(10, ' '));
}

TEST_F(Memo, ATextThatFitsReusesItsBlocksAndALongerOneGoesToTheEnd) {
  auto t = MemoTable(e, dir);
  ASSERT_EQ(t->AppendStart(), 0);
  ASSERT_EQ(t->WriteMemo(1, std::string(100, 'a')), 0);  // blocks 8 and 9
  ASSERT_EQ(t->Append(), 0);
  EXPECT_EQ(t->FieldRaw(1), "         8");
  const uint64_t size = FileSizeOf(dir + "m.fpt");
  EXPECT_EQ(size, 512u + 128u);

  ASSERT_EQ(t->WriteMemo(1, std::string(120, 'b')), 0);  // 128 bytes: still fits
  EXPECT_EQ(t->FieldRaw(1), "         8");
  // It fills its blocks exactly and ends the file: an empty block follows it.
  EXPECT_EQ(FileSizeOf(dir + "m.fpt"), size + 64u);
  ASSERT_EQ(t->WriteMemo(1, std::string(121, 'c')), 0);  // one byte too many
  EXPECT_EQ(t->FieldRaw(1), "        10");
  EXPECT_EQ(FileSizeOf(dir + "m.fpt"), size + 192u);
  ASSERT_EQ(t->WriteMemo(1, ""), 0);                     // empty: no pointer
  EXPECT_EQ(t->FieldRaw(1), std::string(10, ' '));
  ASSERT_EQ(t->Close(), 0);
  EXPECT_EQ(test::ReadFile(dir + "m.fpt").substr(0, 4), std::string("\0\0\0\x0d", 4));
}

TEST_F(Memo, BlockSizeOfAnExistingFileIsTakenFromItsHeader) {
  e.settings().memo_block_size = 512;
  auto t = MemoTable(e, dir);
  ASSERT_EQ(t->AppendStart(), 0);
  ASSERT_EQ(t->WriteMemo(1, "first"), 0);
  ASSERT_EQ(t->Append(), 0);
  EXPECT_EQ(t->FieldRaw(1), "         1");
  t->Close();
  e.settings().memo_block_size = 64;
  auto r = Table::Open(e, dir + "m");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->MemoBlockSize(), 512);
  ASSERT_EQ(r->AppendStart(), 0);
  ASSERT_EQ(r->WriteMemo(1, "second"), 0);
  ASSERT_EQ(r->Append(), 0);
  EXPECT_EQ(r->FieldRaw(1), "         2");
  std::string out;
  ASSERT_EQ(r->Go(1), 0);
  ASSERT_EQ(r->ReadMemo(1, out), 0);
  EXPECT_EQ(out, "first");
}

struct BadPointer {
  const char* name;
  const char* pointer;   // the record's memo field
  uint32_t length;       // written into the memo header at block 8 (0: untouched)
};

TEST_F(Memo, PointersAndLengthsOutsideTheFileGiveAnErrorAndNoBytes) {
  const BadPointer cases[] = {
      {"block past the end", "      9999", 0},
      {"block inside the header", "         2", 0},
      {"not a number", "     12x34", 0},
      {"length past the end", "         8", 0x7FFFFFF0u},
  };
  for (const BadPointer& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = ScratchDir("memo-bad");
    Engine e;
    {
      auto t = MemoTable(e, dir);
      ASSERT_EQ(t->AppendStart(), 0);
      ASSERT_EQ(t->WriteMemo(1, "text"), 0);
      ASSERT_EQ(t->Append(), 0);
      ASSERT_EQ(t->AssignRaw(1, c.pointer), 0);
    }
    if (c.length) {
      const char be[4] = {static_cast<char>(c.length >> 24), static_cast<char>(c.length >> 16),
                          static_cast<char>(c.length >> 8), static_cast<char>(c.length)};
      PatchFile(dir + "m.fpt", 8 * 64 + 4, std::string(be, 4));
    }
    auto r = Table::Open(e, dir + "m");
    ASSERT_TRUE(r);
    std::string out = "stale";
    EXPECT_EQ(r->ReadMemo(1, out), kErrMemo);
    EXPECT_EQ(out, "");
  }
}

TEST_F(Memo, MemoOfANonMemoFieldIsATypeError) {
  auto t = MemoTable(e, dir);
  std::string out;
  EXPECT_EQ(t->ReadMemo(0, out), kErrFieldType);
  EXPECT_EQ(t->WriteMemo(0, "x"), kErrFieldType);
}

}  // namespace
}  // namespace cv::xbase
