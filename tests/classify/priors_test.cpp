// The prior-probability table: the cells, the edits, and what OK stores, under the
// Italian locale (decimal comma) and under C.
#include "classify/priors.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "classifier_fixture.h"
#include "classify/categories.h"
#include "../tools/italian_locale.h"

namespace cv {
namespace {

// Checks how prior figures are read from text, drawn, edited and stored. Buckets loads a class of
// 1200 documents into bayes_, and a PriorTable built from it and the categories offers the cells.
// Commit changes the table alone; the classifier sees an edit when Store is called, which returns
// how many values it wrote. The decimal separator is handed in, so most tests need no particular
// locale.
char SeparatorOf(const char* name) {
  return std::use_facet<std::numpunct<char>>(std::locale(name)).decimal_point();
}

TEST(PriorNumbers, NormalisationUnderItalianAndC) {
  test::ItalianLocale italian;
  if (!italian.Available()) GTEST_SKIP() << "no it_IT locale can be made here";
  // The empty name asks for the environment's locale, so the Italian one has to be set up before
  // this call.
  const char comma = SeparatorOf("");
  ASSERT_EQ(comma, ',');
  struct Case {
    const char* typed;
    const char* italian;  // normalised with ','
    const char* c;        // normalised with '.'
  };
  // The cases fit one rule: if the last separator is the wanted one, the text stays as typed, so
  // "1.234,5" is unchanged for ','. Otherwise the wanted character is dropped where it stood for
  // grouping and the other one is turned into it: "1,234.5" becomes "1234,5".
  const Case cases[] = {
      {"1.5", "1,5", "1.5"},         {"1,5", "1,5", "1.5"},
      {"1,234.5", "1234,5", "1,234.5"}, {"1.234,5", "1.234,5", "1234.5"},
      {"2", "2", "2"},               {"1.2.3", "1,2,3", "1.2.3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormaliseDecimalText(c.typed, ','), c.italian) << c.typed;
    EXPECT_EQ(NormaliseDecimalText(c.typed, '.'), c.c) << c.typed;
  }
  // A number written in one locale reads back in the other, whatever LC_NUMERIC is.
  for (const char* numeric : {"C", "it_IT.UTF-8"}) {
    SCOPED_TRACE(numeric);
    ASSERT_NE(std::setlocale(LC_NUMERIC, numeric), nullptr);
    double v = 0;
    EXPECT_TRUE(ReadDecimal("1234,5", ',', v));
    EXPECT_EQ(v, 1234.5);
    EXPECT_TRUE(ReadDecimal("1234.5", '.', v));
    EXPECT_EQ(v, 1234.5);
    // Reading accepts no grouping, no trailing characters and no empty text.
    EXPECT_FALSE(ReadDecimal("1.234,5", ',', v));
    EXPECT_FALSE(ReadDecimal("1,5x", ',', v));
    EXPECT_FALSE(ReadDecimal("", ',', v));
    EXPECT_EQ(FormatDecimal("%.8g", 1.2345, ','), "1,2345");
    EXPECT_EQ(FormatDecimal("%.2g", 0.25, '.'), "0.25");
  }
  // LC_NUMERIC belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(FormatThousands(1234567), "1.234.567");
  EXPECT_EQ(FormatThousands(999), "999");
}

class Priors : public testing_support::ClassifierTest {
 protected:
  void SetUp() override {
    ClassifierTest::SetUp();
    ASSERT_TRUE(categories_.Load(dir_));  // Nessuna, Non pertinente, Non recuperato, 1..4
  }
  // Review 7: bucket 1 with `docs` documents of `words` words in all, and 1200 - docs in bucket 0.
  void Buckets(uint32_t docs, uint32_t words, double boost) {
    // The total is fixed at 1200, so the expected prior is docs / 1200. docs must not exceed 1200,
    // as the unsigned subtraction would wrap around.
    std::string text = "<begin class>\nclass id = 7\nclass status = 1\n"
                       "<begin bucket>\nbucket id = 0\ndocument count = " +
                       std::to_string(1200 - docs) + "\nword = 5 : 1\n<end bucket>\n"
                       "<begin bucket>\nbucket id = 1\ndocument count = " +
                       std::to_string(docs) + "\nword = 9 : " + std::to_string(words) + "\n<end bucket>\n<end class>\n";
    ASSERT_TRUE(bayes_.LoadText(text));
    ASSERT_EQ(bayes_.DocumentCount(7, 1), docs);
    ASSERT_TRUE(bayes_.SetBucketBoost(7, 1, boost));
  }
  // Finds a row by category, because row numbers are not category ids; -1 means the table has no
  // such row.
  int RowOf(const PriorTable& t, int32_t category) {
    for (int r = 0; r < t.RowCount(); ++r)
      if (t.RowAt(r).categoryId == category) return r;
    return -1;
  }
  CCategoryData categories_;
};

TEST_F(Priors, FiguresOfTheTableAndOfAnEditedCut) {
  Buckets(300, 12000, 2.0);
  PriorTable t(bayes_, categories_, 7, ',');
  EXPECT_EQ(t.RowCount(), 6);  // every category but "Non recuperato"
  EXPECT_EQ(RowOf(t, -1), -1);
  EXPECT_EQ(t.TotalText(), "1.200");
  const int r = RowOf(t, 1);
  EXPECT_EQ(t.Cell(r, PriorTable::kName), "Strategica");
  EXPECT_EQ(t.Cell(r, PriorTable::kDocuments), "300");
  // 300 of 1200 documents give 0.25, the boost of 2 doubles it to 0.5, and 12000 words over 300
  // documents give a mean of 40.
  EXPECT_EQ(t.Cell(r, PriorTable::kPrior), "0,25");
  EXPECT_EQ(t.Cell(r, PriorTable::kBoost), "2");
  EXPECT_EQ(t.Cell(r, PriorTable::kBoostedPrior), "0,5");
  EXPECT_EQ(t.Cell(r, PriorTable::kCut), "0");
  EXPECT_EQ(t.Cell(r, PriorTable::kMeanWords), "40");
  EXPECT_EQ(t.Cell(r, PriorTable::kWordLimit), "-");  // no cut, no limit
  // A category without documents.
  EXPECT_EQ(t.Cell(RowOf(t, 2), PriorTable::kMeanWords), "-");
  EXPECT_EQ(t.Cell(RowOf(t, 2), PriorTable::kPrior), "0");
}

TEST_F(Priors, EditedCutGivesTheWordLimit) {
  // 40 documents of 2000 words; a cut of 10.
  Buckets(40, 2000, 1.0);
  PriorTable t(bayes_, categories_, 7, ',');
  const int r = RowOf(t, 1);
  std::string error;
  EXPECT_EQ(t.EditText(r, PriorTable::kCut), "0");
  ASSERT_TRUE(t.Commit(r, PriorTable::kCut, "10", error));
  EXPECT_EQ(t.Cell(r, PriorTable::kMeanWords), "50");
  EXPECT_EQ(t.Cell(r, PriorTable::kWordLimit), "5");
  ASSERT_TRUE(t.Commit(r, PriorTable::kBoost, "1.5", error));
  EXPECT_EQ(t.Cell(r, PriorTable::kBoost), "1,5");
  // 40 / 1200 is 0.0333, and times 1.5 that is 0.05. The boost was typed with a point and is drawn
  // with the table's comma.
  EXPECT_EQ(t.Cell(r, PriorTable::kBoostedPrior), "0,05");
  // Counts values and not buckets: the cut and the boost of one bucket make 2.
  EXPECT_EQ(t.Store(bayes_), 2);
  const auto cls = bayes_.FindClass(7);
  EXPECT_EQ(cls->FindBucket(1)->cut, 10u);
  EXPECT_EQ(cls->FindBucket(1)->boost, 1.5);
}

TEST_F(Priors, OkWithoutEditsStoresExactlyWhatWasThere) {
  Buckets(300, 12000, 1.2345);
  for (char decimal : {',', '.'}) {
    PriorTable t(bayes_, categories_, 7, decimal);
    // The cell is rounded to two digits while the edit text keeps 1.2345. Store must not write the
    // rounded figure back, so an untouched table stores nothing.
    EXPECT_EQ(t.Cell(RowOf(t, 1), PriorTable::kBoost), decimal == ',' ? "1,2" : "1.2");
    EXPECT_EQ(t.EditText(RowOf(t, 1), PriorTable::kBoost), decimal == ',' ? "1,2345" : "1.2345");
    EXPECT_EQ(t.Store(bayes_), 0);
    EXPECT_EQ(bayes_.FindClass(7)->FindBucket(1)->boost, 1.2345);
  }
}

TEST_F(Priors, AnEditedBoostIsRedrawnWithEightDigits) {
  Buckets(300, 12000, 2.0);
  for (char decimal : {',', '.'}) {
    // The edits of the first round were not stored, so the second table starts again from a boost
    // of 2.
    PriorTable t(bayes_, categories_, 7, decimal);
    const int r = RowOf(t, 1);
    std::string error;
    ASSERT_TRUE(t.Commit(r, PriorTable::kBoost, "1,2345678", error));
    EXPECT_EQ(t.Cell(r, PriorTable::kBoost), decimal == ',' ? "1,2345678" : "1.2345678");
    // The share it gives stays a two-digit figure; an unedited boost keeps two digits.
    EXPECT_EQ(t.Cell(r, PriorTable::kBoostedPrior), decimal == ',' ? "0,31" : "0.31");
    EXPECT_EQ(t.Cell(RowOf(t, 2), PriorTable::kBoost), "1");
    ASSERT_TRUE(t.Commit(r, PriorTable::kBoost, "0.000123456789", error));
    // Eight significant digits, not eight decimals: the leading zeros do not count, and the final
    // 89 is rounded to 9.
    EXPECT_EQ(t.Cell(r, PriorTable::kBoost), decimal == ',' ? "0,00012345679" : "0.00012345679");
  }
}

TEST_F(Priors, OutOfRangeOrMalformedValuesStoreNothing) {
  Buckets(300, 12000, 2.0);
  PriorTable t(bayes_, categories_, 7, ',');
  const int r = RowOf(t, 1);
  // Beyond the range on either side, not a number, empty, too large for a double, and with extra
  // characters after a valid start. The cell keeps its 2 after each refusal.
  for (const char* bad : {"101", "-1", "abc", "", "1e400", "2,5,1", "3.5x"}) {
    std::string error;
    EXPECT_FALSE(t.Commit(r, PriorTable::kBoost, bad, error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(t.Cell(r, PriorTable::kBoost), "2");
  }
  std::string error;
  // A cut has to be a whole number, and the document count cannot be edited at all.
  EXPECT_FALSE(t.Commit(r, PriorTable::kCut, "2,5", error));
  EXPECT_FALSE(t.Commit(r, PriorTable::kDocuments, "3", error));
  EXPECT_EQ(t.Store(bayes_), 0);
  EXPECT_EQ(bayes_.FindClass(7)->FindBucket(1)->boost, 2.0);
  EXPECT_EQ(bayes_.FindClass(7)->FindBucket(1)->cut, 0u);
}

TEST_F(Priors, ReviewWithoutClassShowsDashesAndStoresNothing) {
  // Kept for comparison at the end, so the test does not depend on whether the set-up already left
  // the classifier dirty.
  const bool dirty = bayes_.IsDirty();
  PriorTable t(bayes_, categories_, 9, ',');
  EXPECT_EQ(t.Total(), 0u);
  for (int r = 0; r < t.RowCount(); ++r) {
    EXPECT_EQ(t.Cell(r, PriorTable::kDocuments), "0");
    EXPECT_EQ(t.Cell(r, PriorTable::kBoost), "1");
    EXPECT_EQ(t.Cell(r, PriorTable::kCut), "0");
    // With a total of 0 there is nothing to divide by, so shares show a dash. A category without
    // documents in a class that has some shows "0" instead.
    for (int c : {PriorTable::kPrior, PriorTable::kBoostedPrior, PriorTable::kMeanWords, PriorTable::kWordLimit})
      EXPECT_EQ(t.Cell(r, c), "-");
  }
  std::string error;
  // The edit is accepted by the table, yet storing it neither creates the class nor marks the
  // classifier as changed.
  ASSERT_TRUE(t.Commit(0, PriorTable::kBoost, "3", error));
  EXPECT_EQ(t.Store(bayes_), 0);
  EXPECT_FALSE(bayes_.HasClass(9));
  EXPECT_EQ(bayes_.IsDirty(), dirty);
}

}  // namespace
}  // namespace cv
