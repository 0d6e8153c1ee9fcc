#include "classify/categories.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "classifier_fixture.h"
#include "odd_files.h"
#include "platform/string_table.h"
#include "store/input_limits.h"

namespace cv {
namespace {

using testing_support::ClassifierTest;
using Entry = CCategoryData::CCategory;

std::vector<std::tuple<int32_t, std::string, ColorRef>> Rows(const CCategoryData& t) {
  std::vector<std::tuple<int32_t, std::string, ColorRef>> rows;
  for (const auto& e : t.All()) rows.emplace_back(e.id, e.name, e.color);
  return rows;
}

const ColorRef kBlack = 0, kMaroon = Rgb(128, 0, 0), kGreen = Rgb(0, 128, 0), kGrey = Rgb(128, 128, 128),
               kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255);

class CategoriesTest : public ClassifierTest {
 protected:
  std::optional<std::string> File() const { return ReadWholeFile(dir_ + "category.cfg"); }
  void WriteFile(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteFileAtomic(dir_ + name, text));
  }
  CCategoryData table_;
};

TEST(CategoryPalette, SixteenColoursAndTheirIndexes) {
  const ColorRef expected[16] = {0x000000, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000,
                                 0x800080, 0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00,
                                 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(PaletteColor(i), expected[i]) << i;
    EXPECT_EQ(PaletteIndex(expected[i]), i);
  }
  EXPECT_EQ(PaletteColor(16), 0u);
  EXPECT_EQ(PaletteColor(-1), 0u);
  EXPECT_EQ(PaletteIndex(0x123456), 0);
  EXPECT_EQ(PaletteColor(13), 16711680u);  // blue as "category.cfg" writes it
}

TEST_F(CategoriesTest, FirstStartBuildsAndWritesTheDefaultSet) {
  ASSERT_TRUE(table_.Load(dir_));
  const decltype(Rows(table_)) expected = {
      {0, "Nessuna", kBlack},       {-2, "Non pertinente", kGrey}, {-1, "Non recuperato", kMaroon},
      {1, "Strategica", kGreen},    {2, "Importante", kBlue},      {3, "Urgente", kRed},
      {4, "Pubblicato", kBlue}};
  EXPECT_EQ(Rows(table_), expected);
  EXPECT_EQ(File(), "1;Strategica;32768\r\n2;Importante;16711680\r\n3;Urgente;255\r\n4;Pubblicato;16711680\r\n");
  // The written file loads to the same table.
  CCategoryData again;
  ASSERT_TRUE(again.Load(dir_));
  EXPECT_EQ(Rows(again), expected);
}

TEST_F(CategoriesTest, ReadingRulesOfTheFile) {
  WriteFile("category.cfg",
            "5;Politica;255\r\n"
            "5;Repeated id;0\r\n"
            "6;POLITICA;0\r\n"       // the same name apart from case
            "0;Zero;0\r\n"
            "-3;Negative;0\r\n"
            "7;no second semicolon\r\n"
            "\r\n"                   // a blank line does not end the file
            "   8;Economia;32768   \r\n"
            "9;a;b;255\r\n"          // a name with ';' is cut at it
            "10;;0\n"                // an empty name may repeat
            "11;;0\n"
            "abc;Sport;0\n");
  ASSERT_TRUE(table_.Load(dir_));
  const decltype(Rows(table_)) expected = {
      {0, "Nessuna", kBlack}, {-2, "Non pertinente", kGrey}, {-1, "Non recuperato", kMaroon},
      {5, "Politica", kRed},  {8, "Economia", kGreen},       {9, "a", 0},
      {10, "", 0},            {11, "", 0},                   {12, "Pubblicato", kBlue}};
  EXPECT_EQ(Rows(table_), expected);
  // Loading does not rewrite an existing file.
  EXPECT_NE(File()->find("Repeated id"), std::string::npos);
}

TEST_F(CategoriesTest, PublishedCategoryPresentIsNotAddedAgain) {
  WriteFile("category.cfg", "3;Pubblicato;255\r\n");
  ASSERT_TRUE(table_.Load(dir_));
  EXPECT_EQ(table_.Count(), 4);
  EXPECT_EQ(table_.Lookup(3).color, kRed);
}

TEST_F(CategoriesTest, OldFileIsMigrated) {
  WriteFile("categ.cfg", "3;Politica\r\n2;Non recuperato\r\n\r\n10;Sport  \r\n");
  ASSERT_TRUE(table_.Load(dir_));
  EXPECT_EQ(Rows(table_), (decltype(Rows(table_)){{0, "Nessuna", kBlack},
                                                  {-2, "Non pertinente", kGrey},
                                                  {-1, "Non recuperato", kMaroon},
                                                  {1, "Politica", kGreen},
                                                  {2, "Sport", kRed}}));
  EXPECT_EQ(File(), "1;Politica;32768\r\n2;Sport;255\r\n");
  EXPECT_TRUE(FileExists(dir_ + "categ.cfg"));
  ASSERT_TRUE(table_.Load(dir_));  // the next load adds the published category
  EXPECT_EQ(table_.Lookup(3).name, "Pubblicato");
}

TEST_F(CategoriesTest, LookupsByIndexAndId) {
  ASSERT_TRUE(table_.Load(dir_));
  EXPECT_EQ(table_.GetAt(3).name, "Strategica");
  EXPECT_EQ(table_.GetIdAt(1), -2);
  EXPECT_EQ(table_.GetNameAt(99), "Nessuna");
  EXPECT_EQ(table_.GetAt(-1).id, 0);
  const Entry missing = table_.Lookup(77);
  EXPECT_EQ(missing.id, 0);
  EXPECT_EQ(missing.name, "Nessuna");
  EXPECT_EQ(missing.color, 0u);
  EXPECT_EQ(table_.GetIndex(77), 0);
  EXPECT_EQ(table_.GetIndex(-1), 2);
  EXPECT_EQ(table_.GetIndex(3), 5);
  EXPECT_EQ(table_.GetColor(-1), kMaroon);
  EXPECT_EQ(table_.GetName(2), "Importante");
  EXPECT_TRUE(table_.IsNewCategory(9, "Nuova"));
  EXPECT_FALSE(table_.IsNewCategory(9, "urgente"));
  EXPECT_FALSE(table_.IsNewCategory(2, ""));
  EXPECT_TRUE(IsSameString("a", "a"));
  EXPECT_FALSE(IsSameString("a", "A"));
}

TEST_F(CategoriesTest, EditorRefusesNamesThatWouldBreakTheFile) {
  ASSERT_TRUE(table_.Load(dir_));
  EXPECT_EQ(table_.Add("Cronaca", kRed), 5);  // one above the highest id, 4
  EXPECT_EQ(table_.Add("a;b", kRed), 0);
  EXPECT_EQ(table_.Add("a\nb", kRed), 0);
  EXPECT_FALSE(table_.Modify(5, "x\ry", kRed));
  EXPECT_FALSE(table_.Modify(99, "Sport", kRed));
  EXPECT_TRUE(table_.Modify(5, "Sport", kGreen));
  EXPECT_EQ(table_.Lookup(5).color, kGreen);
  EXPECT_TRUE(table_.Save(dir_));
  EXPECT_EQ(File(), "1;Strategica;32768\r\n2;Importante;16711680\r\n3;Urgente;255\r\n"
                    "4;Pubblicato;16711680\r\n5;Sport;32768\r\n");
  EXPECT_FALSE(table_.Save(dir_ + "missing-folder/"));
}

// Fakes of the article table and the article list, writing what they are asked
// into one log.
struct FakeArticles : CategoryArticleTable {
  explicit FakeArticles(std::string& log) : log(log) {}
  bool ClearCategory(int id) override {
    log += "articles " + std::to_string(id) + ";";
    return ok;
  }
  std::string& log;
  bool ok = true;
};

struct FakeRows : CategoryListRows {
  explicit FakeRows(std::string& log) : log(log) {}
  void StopFindInArchive() override { log += "stop;"; }
  void ClearCategory(int id) override { log += "rows " + std::to_string(id) + ";"; }
  std::string& log;
};

TEST_F(CategoriesTest, DeletingACategoryClearsArticlesRowsAndMergesBuckets) {
  WriteFile("category.cfg", "6;Politica;255\r\n7;Sport;0\r\n");
  ASSERT_TRUE(table_.Load(dir_));
  Teach(1, 6, {{1, 2}}, 3);
  Teach(1, 0, {{2, 1}});
  Teach(2, 7, {{1, 1}});
  std::string log;
  auto articles = std::make_shared<FakeArticles>(log);
  CategoryServices services{articles, std::make_shared<FakeRows>(log)};

  EXPECT_TRUE(DeleteCategory(6, table_, bayes_, services));
  EXPECT_EQ(log, "stop;articles 6;rows 6;");
  EXPECT_EQ(table_.GetIndex(6), 0);
  EXPECT_EQ(table_.Lookup(6).name, "Nessuna");
  EXPECT_FALSE(bayes_.HasBucket(1, 6));
  EXPECT_EQ(bayes_.DocumentCount(1, 0), 4u);
  EXPECT_EQ(bayes_.WordCount(1, 0), 7u);
  EXPECT_TRUE(bayes_.HasBucket(2, 7));

  // An id not in the table changes nothing; a table that cannot be opened is reported.
  log.clear();
  EXPECT_TRUE(DeleteCategory(6, table_, bayes_, services));
  EXPECT_EQ(log, "stop;");
  articles->ok = false;
  EXPECT_FALSE(DeleteCategory(7, table_, bayes_, {articles, nullptr}));  // no main window
  EXPECT_EQ(log, "stop;articles 7;");  // no list rows without a main window
  EXPECT_FALSE(bayes_.HasBucket(2, 7));
}

// Without the article table installed the deletion is refused with a message, and
// nothing changes: the articles would keep the category otherwise.
TEST_F(CategoriesTest, DeleteWithoutTheArticleTableFailsAndChangesNothing) {
  WriteFile("category.cfg", "6;Sport;255\r\n");
  ASSERT_TRUE(table_.Load(dir_));
  const int32_t id = 6;
  Teach(1, id, {{1, 2}}, 3);
  std::string log;
  std::string error;
  EXPECT_FALSE(DeleteCategory(id, table_, bayes_, {nullptr, std::make_shared<FakeRows>(log)}, &error));
  EXPECT_EQ(error, LoadResString(7101));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(log, "");
  EXPECT_EQ(table_.Lookup(id).name, "Sport");
  EXPECT_TRUE(bayes_.HasBucket(1, id));
  // Nothing installed for the program's own table either.
  InstallCategoryServices({});
  error.clear();
  EXPECT_FALSE(DeleteCategory(id, &error));
  EXPECT_EQ(error, LoadResString(7101));
}

// When the largest id is taken, the published category gets the smallest free id,
// found in one walk over the table (a search per candidate id took minutes on a file
// of a few hundred thousand lines).
TEST_F(CategoriesTest, WithTheLargestIdTakenThePublishedCategoryTakesTheSmallestFreeId) {
  const struct {
    const char* name;
    std::vector<int32_t> ids;
    int32_t published;
  } cases[] = {
      {"a gap", {1, 2, 3, 5, 2147483647}, 4},
      {"no 1", {2, 3, 4, 2147483647}, 1},
      {"no gap below the largest", {2147483647, 3, 1, 2}, 4},
      {"only the largest", {2147483647}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const int32_t id : c.ids) text += std::to_string(id) + ";C" + std::to_string(id) + ";255\r\n";
    WriteFile("category.cfg", text);
    ASSERT_TRUE(table_.Load(dir_));
    EXPECT_EQ(table_.Count(), static_cast<int>(c.ids.size()) + 4);
    EXPECT_EQ(table_.GetNameAt(table_.Count() - 1), "Pubblicato");
    EXPECT_EQ(table_.GetIdAt(table_.Count() - 1), c.published);
    EXPECT_EQ(table_.Lookup(c.published).name, "Pubblicato");
    for (const int32_t id : c.ids) EXPECT_EQ(table_.Lookup(id).name, "C" + std::to_string(id));
  }
  // Many lines: every id from 1 up is taken but one near the end.
  std::string text;
  constexpr int32_t kLines = 30000;
  for (int32_t id = 1; id <= kLines; ++id)
    if (id != kLines - 1) text += std::to_string(id) + ";C" + std::to_string(id) + ";255\r\n";
  WriteFile("category.cfg", text + "2147483647;Ultima;255\r\n");
  ASSERT_TRUE(table_.Load(dir_));
  EXPECT_EQ(table_.Lookup(kLines - 1).name, "Pubblicato");
  EXPECT_EQ(table_.GetIndex(kLines), kLines + 1);
}

// Something other than a readable file of categories under the name is refused at
// once (a FIFO never waited on), said with the file's name and the reason, and moved
// aside: the default set is then used and written without destroying it.
TEST_F(CategoriesTest, AFileThatIsNoListOfCategoriesIsRefusedMovedAsideAndSaid) {
  const std::string path = dir_ + "category.cfg";
  std::vector<test::OddFile> cases = test::FifoAndTooLarge(kMaxCategoryFileBytes);
  cases.push_back({"a folder", [](const std::string& p) { return MakeDirs(p); }, "cartella"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& p : {path, path + ".refused"}) {
      RemoveFolderTree(p);
      ::unlink(p.c_str());
    }
    ASSERT_TRUE(c.make(path));
    struct stat made {};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    test::KeptMessages messages;
    bool loaded = false;
    ASSERT_TRUE(test::ReturnsInTime([&] { loaded = table_.Load(dir_); }, path)) << "the reader waited on it";
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(messages.Said({path, c.reason, path + ".refused"})) << ::testing::PrintToString(messages.texts);
    // What was there is kept whole beside the new file of the default set.
    struct stat aside {};
    ASSERT_EQ(::stat((path + ".refused").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, made.st_ino);
    EXPECT_EQ(aside.st_size, made.st_size);
    EXPECT_EQ(table_.Lookup(1).name, "Strategica");
    EXPECT_EQ(File().value_or("").substr(0, 14), "1;Strategica;3");
  }
}

}  // namespace
}  // namespace cv
