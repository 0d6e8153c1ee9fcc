// Exchange with independent implementations: tables written here read the same in
// Python's dbfread and Perl's XBase, and tables they write open here unchanged.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/xbase/dbf.h"
#include "xbase_test_util.h"

namespace cv::xbase {
namespace {

using test::Dump;
using test::ScratchDir;

std::string RecordLines(const std::string& dump) {
  std::istringstream in(dump);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("F ", 0) != 0) out += line + "\n";
  }
  return out;
}

std::string OracleRead(const std::string& oracle, const std::string& path) {
  std::string out;
  EXPECT_EQ(test::Run(oracle + " read '" + path + "'", &out), 0) << oracle << " read " << path;
  return out;
}

class OracleTest : public test::EngineTest {
 protected:
  void SetUp() override {
    python_ = test::PythonOracle();
    perl_ = test::PerlOracle();
    if (python_.empty() && perl_.empty()) GTEST_SKIP() << "neither python3-dbf/dbfread nor libdbd-xbase-perl";
  }
  // Both oracles (those installed) must read `path` as `expected`.
  void ExpectOraclesRead(const std::string& path, const std::string& expected) {
    if (!python_.empty()) {
      EXPECT_EQ(OracleRead(python_, path), expected) << "dbfread";
    }
    if (!perl_.empty()) {
      EXPECT_EQ(OracleRead(perl_, path), expected) << "Perl XBase";
    }
  }
  std::string python_, perl_;
};

std::string Binary() {
  std::string s = "BZh4";
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + std::string(3, '\0');
}

TEST_F(OracleTest, ArticleTablesWrittenHereReadTheSameElsewhere) {
  auto t = Table::Create(e, dir + "ARTICLES", test::ArticleFields());
  ASSERT_TRUE(t);
  const std::string memos[] = {"plain page text", Binary(), "", std::string(20000, 'x') + "\xe0\xe8", "short"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(t->AppendStart(), 0);
    t->AssignLong(0, i * 1000 - 1);
    if (i != 2) t->AssignDate(1, 2024, 1 + i, 28);
    t->AssignDate(2, 2023, 12, 31);
    t->Assign(3, i == 1 ? "La Repubblica \xe8 citt\xe0" : "Corriere");
    t->Assign(5, std::string(300, 'T'));
    t->Assign(7, "http://example.com/" + std::to_string(i));
    t->Assign(8, " 2x");
    t->WriteMemo(9, memos[i]);
    t->AssignLong(10, i % 2);
    t->AssignLong(12, 1000 - i);
    ASSERT_EQ(t->Append(), 0);
  }
  ASSERT_EQ(t->Go(4), 0);
  ASSERT_EQ(t->Delete(), 0);
  ASSERT_EQ(t->Go(2), 0);
  ASSERT_EQ(t->WriteMemo(9, "rewritten in place"), 0);
  ASSERT_EQ(t->Close(), 0);

  auto r = Table::Open(e, dir + "ARTICLES");
  ASSERT_TRUE(r);
  const std::string ours = Dump(*r);
  EXPECT_NE(ours.find("X "), std::string::npos);
  r->Close();
  ExpectOraclesRead(dir + "ARTICLES.DBF", ours);
}

// A memo that fills its blocks exactly, last in the memo file: readers that take a
// memo block by block read the block after it, which must be there. Lengths around
// the 64-byte block of new memo files, each as the last memo, appended and rewritten.
TEST_F(OracleTest, MemosThatFillTheirLastBlockReadTheSameElsewhere) {
  const size_t lengths[] = {55, 56, 57, 120, 184};
  for (const size_t length : lengths) {
    for (const bool rewritten : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (rewritten ? " bytes, rewritten in place" : " bytes"));
      const std::string name = "last" + std::to_string(length) + (rewritten ? "r" : "");
      auto t = Table::Create(e, dir + name, {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}});
      ASSERT_TRUE(t);
      ASSERT_EQ(t->MemoBlockSize(), 64);
      for (const std::string& memo : {std::string("first"), std::string(length, 'm')}) {
        ASSERT_EQ(t->AppendStart(), 0);
        ASSERT_EQ(t->Assign(0, "row"), 0);
        // Rewritten: a shorter memo of as many blocks first, where one exists.
        const size_t first = length % 64 > 3 ? length - 3 : length;
        ASSERT_EQ(t->WriteMemo(1, rewritten ? std::string(first, 'w') : memo), 0);
        ASSERT_EQ(t->Append(), 0);
      }
      if (rewritten) {
        ASSERT_EQ(t->Go(2), 0);
        ASSERT_EQ(t->WriteMemo(1, std::string(length, 'm')), 0);
      }
      const std::string ours = Dump(*t);
      ASSERT_EQ(t->Close(), 0);
      ExpectOraclesRead(dir + name + ".dbf", ours);
    }
  }
}

TEST_F(OracleTest, CharacterFieldsOfTheFullWidthByteReadTheSameElsewhere) {
  // The keyword-string table keeps its text in pieces of 255 characters.
  auto t = Table::Create(e, dir + "wide", {{"ID", 'N', 10, 0}, {"AND1", 'C', 255, 0}});
  ASSERT_TRUE(t);
  std::string full;
  for (int i = 0; i < 255; ++i) full += static_cast<char>('a' + i % 26);
  ASSERT_EQ(t->AppendStart(), 0);
  t->AssignLong(0, 7);
  ASSERT_EQ(t->Assign(1, full + "cut"), 0);
  ASSERT_EQ(t->Append(), 0);
  EXPECT_EQ(t->FieldRaw(1), full);
  const std::string ours = Dump(*t);
  ASSERT_EQ(t->Close(), 0);
  ExpectOraclesRead(dir + "wide.dbf", ours);
}

TEST_F(OracleTest, PackAndMemoCompressionLeaveTablesOthersRead) {
  auto t = Table::Create(e, dir + "t", {{"NAME", 'C', 20, 0}, {"TEXT", 'M', 10, 0}});
  ASSERT_TRUE(t);
  for (int i = 0; i < 30; ++i) {
    t->AppendStart();
    t->Assign(0, "row" + std::to_string(i));
    t->WriteMemo(1, std::string(static_cast<size_t>(i * 37), static_cast<char>('a' + i % 26)));
    t->Append();
    if (i % 4 == 0) t->Delete();
  }
  for (long rn = 1; rn <= 30; rn += 3) {
    t->Go(rn);
    t->WriteMemo(1, std::string(500, 'z'));
  }
  ASSERT_EQ(t->Pack(), 0);
  ASSERT_EQ(t->CompressMemo(), 0);
  const std::string ours = Dump(*t);
  ASSERT_EQ(t->Close(), 0);
  ExpectOraclesRead(dir + "t.dbf", ours);
}

const char* kSpec =
    "F NAME C 20 0\n"
    "F ID N 10 0\n"
    "F WHEN D 8 0\n"
    "F NOTE M 10 0\n"
    "F OK L 1 0\n"
    "R 526f737369 3432 3230323430333035 68656c6c6f0a776f726c64 54\n"
    "R 63697474e0 2d37  e8e020646f6e6e61 46\n"
    "R  30 3139393931323331  \n"
    "X 78 31 3230303030323239 676f6e65 54\n";

struct Writer {
  const char* name;
  bool perl;
  const char* kind;  // python dbf table kind
};

TEST_F(OracleTest, TablesWrittenElsewhereOpenHereWithTheSameContent) {
  const Writer writers[] = {{"dbf FoxPro 2", false, "fp"}, {"dbf Visual FoxPro", false, "vfp"}, {"Perl XBase", true, ""}};
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string& oracle = w.perl ? perl_ : python_;
    if (oracle.empty()) continue;
    const std::string dir = ScratchDir("oracle-theirs");
    test::WriteFile(dir + "spec", kSpec);
    const std::string path = dir + "their.dbf";
    const std::string kind = w.perl ? "" : std::string(w.kind) + " ";
    ASSERT_EQ(test::Run(oracle + " write '" + path + "' " + kind + "'" + dir + "spec'", nullptr), 0);
    Engine e;
    auto t = Table::Open(e, dir + "their");
    ASSERT_TRUE(t) << e.ErrorCode();
    EXPECT_EQ(t->FieldCount(), 5);
    EXPECT_EQ(Table::ReadFieldCount(path), 5);  // a trailing _NullFlags is not counted
    EXPECT_EQ(t->Field(2).name, "WHEN");
    EXPECT_EQ(RecordLines(Dump(*t)), RecordLines(kSpec));

    // Changing their table here keeps it readable there.
    ASSERT_EQ(t->Go(1), 0);
    ASSERT_EQ(t->WriteMemo(3, std::string(3000, 'm')), 0);
    ASSERT_EQ(t->AppendStart(), 0);
    ASSERT_EQ(t->Assign(0, "added here"), 0);
    ASSERT_EQ(t->AssignLong(1, 99), 0);
    ASSERT_EQ(t->WriteMemo(3, "new memo"), 0);
    ASSERT_EQ(t->Append(), 0);
    const std::string ours = Dump(*t);
    ASSERT_EQ(t->Close(), 0);
    EXPECT_EQ(RecordLines(OracleRead(oracle, path)), RecordLines(ours));
  }
}

}  // namespace
}  // namespace cv::xbase
