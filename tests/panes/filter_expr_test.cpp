// The list's selection expressions: review, date and history nodes, every filter
// criterion, the review restriction, the operators, the archive's table name, calendar
// dates across daylight-saving changes, and that the engine selects what they say.
#include "panes/filter_expr.h"
#include "store/article_view.h"

#include "panes_fixture.h"
#include "store/cb_relation.h"

namespace cv::test {
namespace {

// The shown table, the clock and g_CurrentView live outside the fixture object, so a test that
// changes one could affect the next. SetUp and TearDown put back the view and the table.
class FilterExprTest : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    // BuildFilterExpression can read its criteria from this global, so every test starts from an
    // empty view.
    g_CurrentView = CViewData();
  }
  void TearDown() override {
    // Some tests switch to the archive table, which changes the prefix of every field name built
    // afterwards.
    ShowCurrentArticleTable();
    PanesFixture::TearDown();
  }
  // Sets the clock to a local time.
  void Now(int y, int m, int d, int hh, int mi) {
    const int64_t t = FromLocalTime(y, m, d, hh, mi, 0);
    // The clock function outlives this call, so it holds its own copy of the time. The clock then
    // stands still until the next Now.
    SetClock([t] { return t; });
  }
  static std::string Criterion(int type, int comp, const std::string& value = "") {
    std::string e;
    // Operator 0 on an empty string gives the bare criterion, with nothing joined in front.
    BuildCriterionExpression(e, type, comp, value, 0);
    return e;
  }
  // Record numbers the engine selects with an expression, in record order.
  std::vector<int32_t> Selected(const std::string& expression) {
    std::vector<int32_t> out;
    CCBArticle& a = db_->articles;
    // These are EXPECT and not ASSERT because the ASSERT macros return without a value, which a
    // function returning a vector does not allow.
    EXPECT_TRUE(a.Open(1));
    CRelation walk;
    EXPECT_TRUE(walk.Init(&a, expression, "", true)) << expression;
    for (bool more = walk.Top(0); more; more = walk.Skip(0)) out.push_back(static_cast<int32_t>(a.RecNo()));
    // The relation was set up on this table, so it is released before the table closes.
    walk.Free();
    a.Close();
    return out;
  }
};

// Parts left out stay 0, so a year node carries month 0 and day 0.
NodeRef Node(NodeKind kind, int32_t review = 0, int year = 0, int month = 0, int day = 0) {
  NodeRef n;
  n.kind = kind;
  n.reviewId = review;
  n.year = year;
  n.month = month;
  n.day = day;
  return n;
}

TEST_F(FilterExprTest, ReviewDateAndHistoryNodesHaveTheirExpressions) {
  // Dates are compared as eight-digit text, so a bound need not be a real date: "20190300" sorts
  // after 28 February and before 1 March.
  struct Case {
    NodeRef node;
    const char* expression;
  } cases[] = {
      {Node(NodeKind::kReview, 5), "ARTICLES->ID=5"},
      {Node(NodeKind::kNoData), "ARTICLES->ID<>-1"},
      {Node(NodeKind::kYear, 5, 2019),
       "ARTICLES->ID=5.AND.DTOS(ARTICLES->DATE)>=\"20190000\".AND.DTOS(ARTICLES->DATE) <= \"20191231\""},
      {Node(NodeKind::kMonth, 5, 2019, 3),
       "ARTICLES->ID=5.AND.DTOS(ARTICLES->DATE)>=\"20190300\".AND.DTOS(ARTICLES->DATE)<=\"20190331\""},
      {Node(NodeKind::kDay, 5, 2019, 3, 17), "ARTICLES->ID=5.AND.DTOS(ARTICLES->DATE)=\"20190317\""},
      {Node(NodeKind::kReview, 4000), "ARTICLES->ID=4000"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReviewSelectionExpression(c.node), c.expression);
  // The same node now yields ARCHIVE as the prefix, and so do the criteria, which are built by a
  // different function.
  SetShownArticleTable({kArchiveTable, dir_});
  EXPECT_EQ(ReviewSelectionExpression(Node(NodeKind::kDay, 5, 2019, 3, 17)),
            "ARCHIVE->ID=5.AND.DTOS(ARCHIVE->DATE)=\"20190317\"");
  EXPECT_EQ(Criterion(0, 0), "(ARCHIVE->READ=0)");
}

TEST_F(FilterExprTest, TheEngineSelectsWhatEachNodeShows) {
  // The dates sit on both sides of the bounds: 28 February and 31 March around the month, 2
  // January 2020 just past the year. The sixth record has a matching day but another review.
  const auto r = AddArticles({
      {.review = 5, .date = Day(2019, 2, 28)},
      {.review = 5, .date = Day(2019, 3, 1)},
      {.review = 5, .date = Day(2019, 3, 17)},
      {.review = 5, .date = Day(2019, 3, 31)},
      {.review = 5, .date = Day(2020, 1, 2)},
      {.review = 6, .date = Day(2019, 3, 17)},
  });
  EXPECT_EQ(Selected(ReviewSelectionExpression(Node(NodeKind::kReview, 5))),
            (std::vector<int32_t>{r[0], r[1], r[2], r[3], r[4]}));
  EXPECT_EQ(Selected(ReviewSelectionExpression(Node(NodeKind::kYear, 5, 2019))),
            (std::vector<int32_t>{r[0], r[1], r[2], r[3]}));
  EXPECT_EQ(Selected(ReviewSelectionExpression(Node(NodeKind::kMonth, 5, 2019, 3))),
            (std::vector<int32_t>{r[1], r[2], r[3]}))
      << "day 31 bounds every month";
  EXPECT_EQ(Selected(ReviewSelectionExpression(Node(NodeKind::kDay, 5, 2019, 3, 17))), (std::vector<int32_t>{r[2]}));
  // No review has the number -1, so this expression lets all six records through.
  EXPECT_EQ(Selected(ReviewSelectionExpression(Node(NodeKind::kNoData))).size(), 6u);
}

TEST_F(FilterExprTest, EveryCriterionHasItsText) {
  Now(2024, 3, 13, 10, 0);  // a Wednesday
  // The time is 15:00, yet the texts below hold the plain day, so the hour must be dropped.
  const std::string day = std::to_string(Day(2024, 2, 29, 15));
  // Weeks and months are half-open ranges. 29 February 2024 is a Thursday, so its week runs from
  // Monday 26 February up to, not including, 4 March. A comparison the type does not know gives an
  // empty text. The category value is read as a number, so "2.AND.ARTICLES->ID=1" leaves just 2.
  struct Case {
    int type, comp;
    std::string value;
    const char* text;
  } cases[] = {
      {0, 0, "", "(ARTICLES->READ=0)"},
      {0, 7, "", "(ARTICLES->READ=0)"},
      {1, 0, "", "(ARTICLES->READ<>0)"},
      {2, 0, "", "(ARTICLES->DATE=STOD('20240313'))"},
      {2, 1, "", "(ARTICLES->DATE=STOD('20240312'))"},
      {2, 5, "", "(ARTICLES->DATE=STOD('20240311'))"},
      {2, 2, day, "(ARTICLES->DATE<STOD('20240229'))"},
      {2, 3, day, "(ARTICLES->DATE>STOD('20240229'))"},
      {2, 4, day, "(ARTICLES->DATE=STOD('20240229'))"},
      {2, 6, day, ""},
      {3, 0, "", "(ARTICLES->DATE>=STOD('20240311').AND.ARTICLES->DATE<STOD('20240318'))"},
      {3, 1, "", "(ARTICLES->DATE>=STOD('20240304').AND.ARTICLES->DATE<STOD('20240311'))"},
      {3, 2, day, "(ARTICLES->DATE>=STOD('20240226').AND.ARTICLES->DATE<STOD('20240304'))"},
      {3, 5, day, "(ARTICLES->DATE>=STOD('20240226').AND.ARTICLES->DATE<STOD('20240304'))"},
      {3, 3, day, ""},
      {4, 0, "", "(ARTICLES->DATE>=STOD('20240301').AND.ARTICLES->DATE<STOD('20240401'))"},
      {4, 1, "", "(ARTICLES->DATE>=STOD('20240201').AND.ARTICLES->DATE<STOD('20240301'))"},
      {4, 2, day, "(ARTICLES->DATE>=STOD('20240201').AND.ARTICLES->DATE<STOD('20240301'))"},
      {4, 5, day, "(ARTICLES->DATE>=STOD('20240201').AND.ARTICLES->DATE<STOD('20240301'))"},
      {5, 0, "2", "(ARTICLES->ATTR=2)"},
      {5, 3, "-1", "(ARTICLES->ATTR=-1)"},
      {5, 0, "2.AND.ARTICLES->ID=1", "(ARTICLES->ATTR=2)"},
      {6, 0, "50", "(ARTICLES->RELEVANCE=50)"},
      {6, 1, "50", "(ARTICLES->RELEVANCE<50)"},
      {6, 2, "50", "(ARTICLES->RELEVANCE<>50)"},
      {6, 5, "50", "(ARTICLES->RELEVANCE>50)"},
      {6, 3, "50", ""},
      {6, 4, "50", ""},
      {7, 0, "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Criterion(c.type, c.comp, c.value), c.text) << "type " << c.type << " comparison " << c.comp;
}

TEST_F(FilterExprTest, WeeksAndMonthsFollowTheCalendar) {
  // Days must be counted on the calendar and not in steps of 24 hours. At 00:30 on 1 April, 24
  // hours earlier is 23:30 on 30 March, because 31 March had 23 hours. At 23:30 on 27 October, six
  // times 24 hours back is 00:30 on Tuesday 22, not Monday 21.
  struct Case {
    int y, m, d, hh, mi;
    int type, comp;
    const char* text;
  } cases[] = {
      // The previous week asked on a Monday: the seven days before it.
      {2024, 3, 11, 9, 0, 3, 1, "(ARTICLES->DATE>=STOD('20240304').AND.ARTICLES->DATE<STOD('20240311'))"},
      // On a Sunday the current week began six days before.
      {2024, 3, 17, 9, 0, 3, 0, "(ARTICLES->DATE>=STOD('20240311').AND.ARTICLES->DATE<STOD('20240318'))"},
      // Late on the Sunday daylight saving time ended: the week still began on Monday 21.
      {2024, 10, 27, 23, 30, 3, 0, "(ARTICLES->DATE>=STOD('20241021').AND.ARTICLES->DATE<STOD('20241028'))"},
      // The months across a year's end.
      {2024, 1, 15, 9, 0, 4, 1, "(ARTICLES->DATE>=STOD('20231201').AND.ARTICLES->DATE<STOD('20240101'))"},
      {2023, 12, 31, 23, 30, 4, 0, "(ARTICLES->DATE>=STOD('20231201').AND.ARTICLES->DATE<STOD('20240101'))"},
      // Half an hour into the first day after the 23-hour day: yesterday is that short day.
      {2024, 4, 1, 0, 30, 2, 1, "(ARTICLES->DATE=STOD('20240331'))"},
      {2024, 4, 1, 0, 30, 2, 5, "(ARTICLES->DATE=STOD('20240330'))"},
      // After the 25-hour day.
      {2024, 10, 28, 0, 30, 2, 1, "(ARTICLES->DATE=STOD('20241027'))"},
  };
  for (const Case& c : cases) {
    Now(c.y, c.m, c.d, c.hh, c.mi);
    EXPECT_EQ(Criterion(c.type, c.comp), c.text) << c.y << "-" << c.m << "-" << c.d << " " << c.hh << ":" << c.mi;
  }
}

TEST_F(FilterExprTest, IsoWeekdayCountsFromMonday) {
  EXPECT_EQ(IsoWeekday(Day(2024, 3, 11)), 1);
  EXPECT_EQ(IsoWeekday(Day(2024, 3, 16)), 6);
  EXPECT_EQ(IsoWeekday(Day(2024, 3, 17)), 7);
  // A time that no calendar date can hold gives -1 instead of a weekday.
  EXPECT_EQ(IsoWeekday(INT64_MAX), -1);
}

TEST_F(FilterExprTest, DateValuesAreReadAsSixtyFourBitTimes) {
  // This time in seconds is above the largest signed 32-bit value, which is reached in January
  // 2038, so a narrower read would give another date.
  const std::string after2038 = std::to_string(Day(2040, 5, 6));
  EXPECT_EQ(Criterion(2, 4, after2038), "(ARTICLES->DATE=STOD('20400506'))");
  EXPECT_EQ(Criterion(2, 4, "99999999999999999999999"), "") << "a date beyond the calendar gives no criterion";
}

TEST_F(FilterExprTest, OperatorsJoinTheCriteria) {
  // Operator 3 keeps the engine's dotted form, so AND and NOT stand side by side as ".AND..NOT.".
  // An unknown number such as 9 adds no operator and the two criteria simply touch.
  struct Case {
    int op;
    const char* text;
  } cases[] = {
      {1, "(ARTICLES->READ=0).AND.(ARTICLES->READ<>0)"},
      {2, "(ARTICLES->READ=0).OR.(ARTICLES->READ<>0)"},
      {3, "(ARTICLES->READ=0).AND..NOT.(ARTICLES->READ<>0)"},
      {9, "(ARTICLES->READ=0)(ARTICLES->READ<>0)"},
  };
  for (const Case& c : cases) {
    std::string e = Criterion(0, 0);
    BuildCriterionExpression(e, 1, 0, "", c.op);
    EXPECT_EQ(e, c.text) << c.op;
  }
  std::string e;
  BuildCriterionExpression(e, 1, 0, "", 1);
  EXPECT_EQ(e, "(ARTICLES->READ<>0)") << "no operator in front of the first criterion";
}

TEST_F(FilterExprTest, FilterExpressionsCombineReviewsAndCriteria) {
  // Filter 10 takes every review through its flag. Filter 12 has the flag off and an empty list,
  // which comes to the same. Filters 12 and 13 name no criterion, so their expressions have no
  // criteria part.
  AddFilter(10, "Tutte non lette", true, {}, 0, 0);
  AddFilter(11, "Due rassegne", false, {3, 5}, 5, 0, "2");
  AddFilter(12, "Nessuna rassegna", false, {});
  AddFilter(13, "Solo rassegne", false, {3, 5});
  EXPECT_EQ(BuildFilterExpression(10, -1, true), "ARTICLES->ID<>-1.AND.((ARTICLES->READ=0))");
  // Criterion 2 joined by operator 1, as the filter sheet stores it.
  g_CurrentView.LoadFromDb(11);
  g_CurrentView.op1 = 1;
  g_CurrentView.type2 = 6;
  g_CurrentView.comp2 = 5;
  g_CurrentView.value2 = "50";
  EXPECT_EQ(BuildFilterExpression(11, -1, false),
            "(ARTICLES->ID=3.OR.ARTICLES->ID=5).AND.((ARTICLES->ATTR=2).AND.(ARTICLES->RELEVANCE>50))");
  // A review under the filter restricts the criteria to it alone.
  EXPECT_EQ(BuildFilterExpression(11, 7, true), "(ARTICLES->ID=7).AND.((ARTICLES->ATTR=2))");
  EXPECT_EQ(BuildFilterExpression(12, -1, true), "ARTICLES->ID<>-1") << "no reviews listed selects every review";
  // Without criteria the review list stands alone and loses its parentheses.
  EXPECT_EQ(BuildFilterExpression(13, -1, true), "ARTICLES->ID=3.OR.ARTICLES->ID=5");
  // Operator 2 without operator 1 adds neither a second nor a third criterion.
  g_CurrentView.LoadFromDb(10);
  g_CurrentView.op1 = 0;
  g_CurrentView.op2 = 1;
  g_CurrentView.type2 = g_CurrentView.type3 = 1;
  EXPECT_EQ(BuildFilterExpression(10, -1, false), "ARTICLES->ID<>-1.AND.((ARTICLES->READ=0))");
  // Once operator 1 is set, both further criteria join. They follow one another without inner
  // parentheses, so the engine's own precedence decides how OR and AND group.
  g_CurrentView.op1 = 2;
  EXPECT_EQ(BuildFilterExpression(10, -1, false),
            "ARTICLES->ID<>-1.AND.((ARTICLES->READ=0).OR.(ARTICLES->READ<>0).AND.(ARTICLES->READ<>0))");
  SetShownArticleTable({kArchiveTable, dir_});
  EXPECT_EQ(BuildFilterExpression(13, -1, true), "ARCHIVE->ID=3.OR.ARCHIVE->ID=5");
}

TEST_F(FilterExprTest, FilterExpressionsSelectTheirArticles) {
  Now(2024, 3, 13, 10, 0);
  const auto r = AddArticles({
      {.review = 3, .date = Day(2024, 3, 13), .read = 0, .category = 2, .relevance = 60},
      {.review = 3, .date = Day(2024, 3, 12), .read = 1, .category = 2, .relevance = 40},
      {.review = 5, .date = Day(2024, 3, 4), .read = 0, .category = 1, .relevance = 70},
      {.review = 8, .date = Day(2024, 3, 13), .read = 0, .category = 2, .relevance = 90},
  });
  // Filter 11 needs both halves: the third article is in review 5 but has category 1, and the
  // fourth has category 2 but is in review 8.
  AddFilter(11, "Due rassegne", false, {3, 5}, 5, 0, "2");
  AddFilter(12, "Oggi", true, {}, 2, 0);
  AddFilter(14, "Settimana scorsa", true, {}, 3, 1);
  EXPECT_EQ(Selected(BuildFilterExpression(11, -1, true)), (std::vector<int32_t>{r[0], r[1]}));
  EXPECT_EQ(Selected(BuildFilterExpression(12, -1, true)), (std::vector<int32_t>{r[0], r[3]}));
  // Last week is 4 to 10 March, so the article of Monday 4 March sits exactly on the lower bound,
  // while 12 March already belongs to the current week.
  EXPECT_EQ(Selected(BuildFilterExpression(14, -1, true)), (std::vector<int32_t>{r[2]}));
  // Two articles are dated today; naming review 8 leaves the one that belongs to it.
  EXPECT_EQ(Selected(BuildFilterExpression(12, 8, true)), (std::vector<int32_t>{r[3]}));
}

}  // namespace
}  // namespace cv::test
