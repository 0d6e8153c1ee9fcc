// xBase expressions: one table of expressions over one article record, the errors,
// and the key forms the compound index stores.
#include "platform/xbase/expr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/xbase/dbf.h"
#include "xbase_test_util.h"

// Counts heap allocations, so a test can show that evaluating allocates nothing.
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace cv::xbase {
namespace {

class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::ScratchDir("expr");
    std::vector<FieldDef> fields = test::ArticleFields();
    fields.push_back({"NODATE", 'D', 8, 0});
    fields.push_back({"FLAG", 'L', 1, 0});
    table_ = Table::Create(engine_, dir_ + "ARTICLES", fields);
    ASSERT_TRUE(table_);
    ASSERT_EQ(table_->AppendStart(), 0);
    table_->AssignLong(0, 42);
    table_->Assign(1, "20240305");
    table_->Assign(3, "Corriere");
    table_->AssignLong(10, 0);
    table_->AssignLong(11, 2);
    table_->AssignLong(12, 7);
    table_->AssignLogical(16, true);
    ASSERT_EQ(table_->Append(), 0);
  }

  // Result of an expression as text: C as is, N with %g, D as DTOS, L as T/F.
  std::string Eval(const std::string& text, char* type = nullptr) {
    int rc = 0;
    std::string message;
    auto e = Expr::Compile(*table_, text, &rc, &message);
    if (!e) return "error " + std::to_string(rc) + ": " + message;
    const Value& v = e->Evaluate(table_->Record());
    if (type) *type = static_cast<char>(v.type);
    char buf[64];
    switch (v.type) {
      case ValueType::kCharacter: return std::string(v.Text());
      case ValueType::kNumeric: std::snprintf(buf, sizeof buf, "%g", v.number); return buf;
      case ValueType::kLogical: return v.logical ? "T" : "F";
      case ValueType::kDate: {
        int y, m, d;
        if (!CivilDate(v.julian, y, m, d)) return "blank date";
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        return buf;
      }
    }
    return "";
  }

  Engine engine_;
  std::string dir_;
  std::unique_ptr<Table> table_;
};

struct Case {
  const char* name;
  const char* expr;
  char type;
  std::string result;
};

TEST_F(ExprTest, ExpressionsOfTagsFiltersAndSortOrders) {
  const std::string paper = "Corriere" + std::string(232, ' ');
  const Case cases[] = {
      // Tag expressions of the article table.
      {"numeric tag", "ID", 'N', "42"},
      {"id and date tag", "STR(ID,10,0) + DTOS(DATE)", 'C', "        4220240305"},
      {"date text tag", "DTOS(DATE)", 'C', "20240305"},
      {"id and year", "STR(ID,10,0) + STR(YEAR(DATE),4,0)", 'C', "        422024"},
      {"id, year and month", "STR(ID,10,0) + STR(YEAR(DATE),4,0) + STR(MONTH(DATE),2,0)", 'C', "        422024 3"},
      {"id, year, month and day",
       "STR(ID,10,0) + STR(YEAR(DATE),4,0) + STR(MONTH(DATE),2,0) + STR(DAY(DATE),2,0)", 'C', "        422024 3 5"},
      // Selections of the article list and of archiving.
      {"review", "ARTICLES->ID=42", 'L', "T"},
      {"history root with a negative number", "ARTICLES->ID<>-1", 'L', "T"},
      {"year node with blanks around <=",
       "ARTICLES->ID=42.AND.DTOS(ARTICLES->DATE)>=\"20240000\".AND.DTOS(ARTICLES->DATE) <= \"20241231\"", 'L', "T"},
      {"month node of another month",
       "ARTICLES->ID=42.AND.DTOS(ARTICLES->DATE)>=\"20240400\".AND.DTOS(ARTICLES->DATE)<=\"20240431\"", 'L', "F"},
      {"day node", "ARTICLES->ID=42.AND.DTOS(ARTICLES->DATE)=\"20240305\"", 'L', "T"},
      {"archiving threshold", "ARTICLES->DATE<STOD('20240306')", 'L', "T"},
      {"archiving threshold on the day", "ARTICLES->DATE<STOD('20240305')", 'L', "F"},
      {"unread filter", "ARTICLES->ID<>-1.AND.((ARTICLES->READ=0))", 'L', "T"},
      {"reviews and criteria",
       "(ARTICLES->ID=3.OR.ARTICLES->ID=5).AND.((ARTICLES->ATTR=2).AND.(ARTICLES->RELEVANCE>50))", 'L', "F"},
      {"category and not relevance", "ARTICLES->ID=42.AND.(ARTICLES->ATTR=2).AND..NOT.(ARTICLES->RELEVANCE<>7)", 'L', "T"},
      {"week range", "(ARTICLES->DATE>=STOD('20240304').AND.ARTICLES->DATE<STOD('20240311'))", 'L', "T"},
      {"export order", "ARTICLES->PAPER+DTOS(ARTICLES->DATE)+STR(1000-ARTICLES->RELEVANCE,4,0)", 'C',
       paper + "20240305" + " 993"},
      // The language around them.
      {"letter case of names and keywords", "articles->id = 42 .and. .not. Flag = .F.", 'L', "T"},
      {"string prefix equality (exact off)", "PAPER = 'Corr'", 'L', "T"},
      {"empty right side matches", "PAPER = ''", 'L', "T"},
      {"shorter left side is blank-padded", "'Corr' = PAPER", 'L', "F"},
      {"exact equality needs equal length", "PAPER == 'Corriere'", 'L', "F"},
      {"ordering compares over the right length", "PAPER >= 'Cor' .AND. PAPER < 'D' .AND. .NOT. PAPER > 'Cor'", 'L', "T"},
      {"substring", "'rier' $ PAPER", 'L', "T"},
      {"string minus moves blanks to the end", "'ab  ' - 'cd'", 'C', "abcd  "},
      {"arithmetic precedence", "1 + 2 * 3 - -4 / 2", 'N', "9"},
      {"division by zero is 0", "RELEVANCE / 0", 'N', "0"},
      {"date plus days", "DATE + 27", 'D', "20240401"},
      {"days between dates", "DATE - STOD('20231231')", 'N', "65"},
      {"blank date fields", "NODATE", 'D', "blank date"},
      {"blank date is before every date", "NODATE < STOD('00010101') .OR. NODATE < STOD('19000101')", 'L', "T"},
      {"blank date as text", "DTOS(NODATE)", 'C', "        "},
      {"year of a blank date", "YEAR(NODATE) + MONTH(NODATE) + DAY(NODATE)", 'N', "0"},
      {"invalid text to date", "DTOS(STOD('20230229'))", 'C', "        "},
      {"STR rounds to its decimals", "STR(3.14159,6,2)", 'C', "  3.14"},
      {"STR default width", "STR(-5)", 'C', "        -5"},
      {"STR drops decimals before overflowing", "STR(1234.5,5,2)", 'C', " 1235"},
      {"STR overflow", "STR(123456,4)", 'C', "****"},
      {"STR of minus zero", "STR(-0.001,4,1)", 'C', " 0.0"},
      {"strings in brackets", "[a'b] + \"c\"", 'C', "a'bc"},
      {"logical field", "FLAG", 'L', "T"},
  };
  for (const Case& c : cases) {
    char type = '?';
    EXPECT_EQ(Eval(c.expr, &type), c.result) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

TEST_F(ExprTest, EvaluationAllocatesNothing) {
  auto order = Expr::Compile(*table_, "ARTICLES->PAPER+DTOS(ARTICLES->DATE)+STR(1000-ARTICLES->RELEVANCE,4,0)");
  auto filter = Expr::Compile(*table_, "(ARTICLES->ID=3.OR.ARTICLES->ID=42).AND.(ARTICLES->DATE<STOD('20240306'))");
  ASSERT_TRUE(order && filter);
  uint8_t key[252];
  const long before = g_allocations.load();
  for (int i = 0; i < 1000; ++i) {
    order->MakeKey(table_->Record(), key);
    ASSERT_TRUE(filter->IsTrue(table_->Record()));
  }
  EXPECT_EQ(g_allocations.load(), before);
}

TEST_F(ExprTest, ALongListOfAlternativesIsAccepted) {
  std::string reviews = "ARTICLES->ID=0";
  for (int id = 1; id < 3000; ++id) reviews += ".OR.ARTICLES->ID=" + std::to_string(id);
  EXPECT_EQ(Eval("(" + reviews + ").AND.(ARTICLES->READ=0)"), "T");
  EXPECT_EQ(Eval("(" + reviews + ").AND.(ARTICLES->READ<>0)"), "F");
}

TEST_F(ExprTest, ErrorsAreReportedAsCodes) {
  const std::pair<const char*, int> cases[] = {
      {"", kErrExprSyntax},
      {"ID =", kErrExprSyntax},
      {"(ID = 1", kErrExprSyntax},
      {"ID = 1 ID", kErrExprSyntax},
      {"'open", kErrExprSyntax},
      {"ID ? 1", kErrExprSyntax},
      {"ID = 'x'", kErrExprType},
      {"PAPER + ID", kErrExprType},
      {"ID .AND. READ", kErrExprType},
      {"STR(PAPER)", kErrExprType},
      {"STR(ID, RELEVANCE)", kErrExprType},
      {"DTOS(ID)", kErrExprType},
      {"TEXT", kErrExprType},
      {"NOSUCH = 1", kErrExprField},
      {"ARCHIVE->ID = 1", kErrExprField},
      {"UPPER(PAPER)", kErrExprFunction},
      {"DTOS(DATE, DATE)", kErrExprFunction},
  };
  std::string deep(100, '(');
  deep += "ID" + std::string(100, ')');
  std::string chain = "ID";
  for (int i = 0; i < 300; ++i) chain += "+ID";
  for (const std::string& text : {deep, chain, std::string(100, '-') + "1"}) {
    int rc = 0;
    EXPECT_FALSE(Expr::Compile(*table_, text, &rc)) << text.substr(0, 20);
    EXPECT_EQ(rc, kErrExprSyntax);
  }
  for (const auto& [text, code] : cases) {
    int rc = 0;
    EXPECT_FALSE(Expr::Compile(*table_, text, &rc)) << text;
    EXPECT_EQ(rc, code) << text;
    EXPECT_EQ(engine_.ErrorCode(), code) << text;
  }
}

TEST_F(ExprTest, KeysHaveTheLengthAndTypeOfTheExpression) {
  const std::pair<const char*, std::pair<char, int>> cases[] = {
      {"STR(ID,10,0) + DTOS(DATE)", {'C', 18}},
      {"ARTICLES->PAPER+DTOS(ARTICLES->DATE)+STR(1000-ARTICLES->RELEVANCE,4,0)", {'C', 252}},
      {"ID", {'N', 8}},
      {"DATE", {'D', 8}},
      {"FLAG", {'L', 1}},
  };
  for (const auto& [text, want] : cases) {
    auto e = Expr::Compile(*table_, text);
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(static_cast<char>(e->Type()), want.first) << text;
    EXPECT_EQ(e->KeyLength(), want.second) << text;
  }
  auto id = Expr::Compile(*table_, "ID");
  uint8_t key[8];
  id->MakeKey(table_->Record(), key);
  uint8_t expected[8];
  SortableDoubleKey(42, expected);
  EXPECT_EQ(std::memcmp(key, expected, 8), 0);
  auto date = Expr::Compile(*table_, "DATE");
  date->MakeKey(table_->Record(), key);
  EXPECT_EQ(SortableDoubleValue(key), 2460375.0);  // Julian day of 2024-03-05
  auto tag = Expr::Compile(*table_, "STR(ID,10,0) + DTOS(DATE)");
  uint8_t text_key[18];
  tag->MakeKey(table_->Record(), text_key);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text_key), 18), "        4220240305");
}

TEST(SortableKey, ByteOrderIsNumericOrder) {
  uint8_t zero[8], one[8], minus_one[8];
  SortableDoubleKey(0.0, zero);
  SortableDoubleKey(1.0, one);
  SortableDoubleKey(-1.0, minus_one);
  EXPECT_EQ(test::Hex(std::string_view(reinterpret_cast<char*>(zero), 8)), "8000000000000000");
  EXPECT_EQ(test::Hex(std::string_view(reinterpret_cast<char*>(one), 8)), "bff0000000000000");
  EXPECT_EQ(test::Hex(std::string_view(reinterpret_cast<char*>(minus_one), 8)), "400fffffffffffff");
  const double values[] = {-1e12, -42.5, -1, -0.001, -0.0, 0, 0.001, 1, 2, 42.5, 2460375, 1e12};
  std::vector<std::string> keys;
  for (double v : values) {
    uint8_t k[8];
    SortableDoubleKey(v, k);
    EXPECT_EQ(SortableDoubleValue(k), v == 0 ? 0.0 : v);
    keys.emplace_back(reinterpret_cast<char*>(k), 8);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(Dates, JulianDaysAndCalendarDatesConvertBothWays) {
  EXPECT_EQ(JulianDay(2000, 1, 1), 2451545);
  EXPECT_EQ(JulianDay(2024, 2, 29), 2460370);
  EXPECT_EQ(JulianDay(2023, 2, 29), 0);
  EXPECT_EQ(JulianDay(2024, 13, 1), 0);
  EXPECT_EQ(JulianFromDtos("20240305"), 2460375);
  EXPECT_EQ(JulianFromDtos("        "), 0);
  int y, m, d;
  for (long j = JulianDay(1899, 12, 25); j < JulianDay(1900, 3, 5); ++j) {
    ASSERT_TRUE(CivilDate(j, y, m, d));
    EXPECT_EQ(JulianDay(y, m, d), j);
  }
  EXPECT_FALSE(CivilDate(0, y, m, d));
}

}  // namespace
}  // namespace cv::xbase
