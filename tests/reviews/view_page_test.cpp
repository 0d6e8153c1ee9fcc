// The filter sheet's decisions: the comparison item <-> code translation, the rows'
// controls and the page's layout, loading and reading a filter, the checks of OK; the
// manager's description of criteria and its export file names.
#include "reviews/view_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/string_table.h"
#include "review_db_fixture.h"

namespace cv {
namespace {

using test::ReviewDbTest;

// The ids differ from the positions, so a test notices when a row's category index is mixed up
// with the stored id: index 1 stands for id 4.
const std::vector<ViewCategoryItem> kCategories = {{0, "Nessuna"}, {4, "Borsa"}, {9, "Sport"}};

// The sheet holds a position in the comparison list, the filter a code. ComparisonCodeOf takes no
// kind, so constants at the same position share one number: kDayBeforeYesterday, kPeriodOfDay and
// kRelGreater all sit at item 2. A changed entry in this translation therefore affects several
// kinds at once.
TEST(ViewPage, ComparisonItemsTranslateToTheStoredCodesOfEveryKind) {
  struct Case {
    int32_t kind;
    int item;
    int32_t code;
    int text;
  };
  const Case cases[] = {
      {kCritDay, 0, kDayToday, 218},         {kCritDay, 1, kDayYesterday, 219},
      {kCritDay, 2, kDayBeforeYesterday, 225}, {kCritDay, 3, kDayBefore, 237},
      {kCritDay, 4, kDayAfter, 238},         {kCritDay, 5, kDayOn, 224},
      {kCritWeek, 0, kPeriodCurrent, 220},   {kCritWeek, 1, kPeriodPrevious, 221},
      {kCritWeek, 2, kPeriodOfDay, 224},     {kCritMonth, 0, kPeriodCurrent, 222},
      {kCritMonth, 1, kPeriodPrevious, 223}, {kCritMonth, 2, kPeriodOfDay, 224},
      {kCritRelevance, 0, kRelEqual, 236},   {kCritRelevance, 1, kRelLess, 237},
      {kCritRelevance, 2, kRelGreater, 238}, {kCritRelevance, 3, kRelDifferent, 239},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.item));
    EXPECT_EQ(ComparisonCodeOf(c.item), c.code);
    EXPECT_EQ(ComparisonItemOf(c.code), c.item);
    const std::vector<int> texts = ComparisonItemTexts(c.kind);
    // Stops the test before an index past the end is used below.
    ASSERT_LT(static_cast<size_t>(c.item), texts.size());
    EXPECT_EQ(texts[static_cast<size_t>(c.item)], c.text);
  }
  EXPECT_EQ(ComparisonCodeOf(-1), -1);
  EXPECT_EQ(ComparisonItemOf(-1), -1);
  for (int32_t kind : {kCritNone, kCritUnread, kCritRead, kCritCategory}) EXPECT_TRUE(ComparisonItemTexts(kind).empty());
}

// The date control depends on kind and comparison together: for a day it shows from item 3 on, for
// a week or month at item 2. Item 2 of a day is the day before yesterday, which needs no date.
TEST(ViewPage, EachKindShowsItsOwnValueControls) {
  struct Case {
    int32_t kind;
    int item;
    bool comparison, date, number, category;
  };
  const Case cases[] = {
      {kCritNone, -1, false, false, false, false}, {kCritUnread, 0, false, false, false, false},
      {kCritRead, 0, false, false, false, false},  {kCritDay, 0, true, false, false, false},
      {kCritDay, 2, true, false, false, false},    {kCritDay, 3, true, true, false, false},
      {kCritDay, 5, true, true, false, false},     {kCritWeek, 1, true, false, false, false},
      {kCritWeek, 2, true, true, false, false},    {kCritMonth, -1, true, false, false, false},
      {kCritMonth, 2, true, true, false, false},   {kCritCategory, -1, false, false, false, true},
      {kCritRelevance, 2, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.item));
    ViewRowState row;
    row.kind = c.kind;
    row.comparison = c.item;
    const RowControls got = VisibleRowControls(row);
    EXPECT_EQ(got.comparison, c.comparison);
    EXPECT_EQ(got.date, c.date);
    EXPECT_EQ(got.number, c.number);
    EXPECT_EQ(got.category, c.category);
  }
}

// A later row shows when the operators before it are nonzero, and works when it shows and the
// criteria box is on; switching the box off disables rows but hides none. So op1 = 0 with op2 = 3
// hides both later rows. A separator shows exactly where its row does not.
TEST(ViewPage, OperatorsAndTheCriteriaBoxDecideWhichRowsShowAndWork) {
  struct Case {
    bool on;
    int32_t op1, op2;
    bool shown2, shown3, enabled1, enabled2, enabled3, op1Enabled, op2Enabled, line2, line3;
  };
  const Case cases[] = {
      {true, 0, 0, false, false, true, false, false, true, false, true, true},
      {true, 1, 0, true, false, true, true, false, true, true, false, true},
      {true, 2, 3, true, true, true, true, true, true, true, false, false},
      // The second operator keeps its value while the first is cleared.
      {true, 0, 3, false, false, true, false, false, true, false, true, true},
      {false, 1, 1, true, true, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.on) + std::to_string(c.op1) + std::to_string(c.op2));
    ViewPageState page;
    page.criteriaOn = c.on;
    page.op1 = c.op1;
    page.op2 = c.op2;
    const ViewPageLayout l = LayoutOf(page);
    EXPECT_TRUE(l.rowShown[0]);
    EXPECT_EQ(l.rowShown[1], c.shown2);
    EXPECT_EQ(l.rowShown[2], c.shown3);
    EXPECT_EQ(l.rowEnabled[0], c.enabled1);
    EXPECT_EQ(l.rowEnabled[1], c.enabled2);
    EXPECT_EQ(l.rowEnabled[2], c.enabled3);
    EXPECT_EQ(l.op1Enabled, c.op1Enabled);
    EXPECT_EQ(l.op2Enabled, c.op2Enabled);
    EXPECT_EQ(l.separatorShown[0], c.line2);
    EXPECT_EQ(l.separatorShown[1], c.line3);
  }
}

// Sets the first criterion and leaves the other two at their defaults. Review 2 alone is selected,
// so flags shifted by one place would be noticed.
CViewData Filter(int32_t type1, int32_t comp1, const std::string& value1) {
  CViewData v;
  v.id = 7;
  v.name = "Prova";
  v.reviewIds = {1, 2, 3};
  v.selected = {0, 1, 0};
  v.allReviews = 0;
  v.type1 = type1;
  v.comp1 = comp1;
  v.value1 = value1;
  return v;
}

const std::vector<ViewReviewItem> kReviews = {{1, "Economia"}, {2, "Politica"}, {3, "Sport"}};

TEST(ViewPage, LoadingAndReadingAFilterGivesItBackForEveryKind) {
  struct Case {
    int32_t type1, comp1;
    const char* value1;
  };
  const Case cases[] = {
      {kCritUnread, -1, ""},         {kCritRead, -1, ""},
      {kCritDay, kDayOn, "1700000000"}, {kCritDay, kDayYesterday, "1700000000"},
      {kCritWeek, kPeriodOfDay, "1700000000"}, {kCritMonth, kPeriodPrevious, "1700000000"},
      {kCritCategory, -1, "9"},      {kCritRelevance, kRelGreater, "3"},
      // Switched off: the complement of the kind survives the trip.
      {~kCritDay, kDayAfter, "1700000000"}, {~kCritUnread, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type1);
    const CViewData before = Filter(c.type1, c.comp1, c.value1);
    // 1600000000 differs from the stored dates, so 1700000000 can come back only if it was taken
    // from the filter, even for comparisons such as kDayYesterday that show no date control.
    const ViewPageState page = LoadViewPage(before, kReviews, kCategories, 1600000000);
    // The sign of type1 carries the state of the criteria box: a kind in use is not negative, a
    // switched-off one is.
    EXPECT_EQ(page.criteriaOn, c.type1 >= 0);
    EXPECT_EQ(page.choice, 1);
    EXPECT_FALSE(page.reviews[0].ticked);
    EXPECT_TRUE(page.reviews[1].ticked);
    CViewData after = before;
    // ReadViewPage fills an existing filter; clearing value1 first proves that it writes the field
    // and that the old text does not merely survive.
    after.value1 = "";
    ReadViewPage(page, kCategories, after);
    EXPECT_EQ(after.type1, c.type1);
    EXPECT_EQ(after.comp1, c.comp1);
    const int32_t kind = c.type1 >= 0 ? c.type1 : ~c.type1;
    if (kind >= kCritDay) {
      EXPECT_EQ(after.value1, c.value1);
    }
    // Unread and read filters need no value, so for them a changed value1, and with it inequality,
    // is tolerated.
    EXPECT_TRUE(after.IsEqual(before) || kind < kCritDay);
  }
}

TEST(ViewPage, ReadingThePageStoresWhatTheUserChose) {
  CViewData view = Filter(kCritDay, kDayToday, "");
  ViewPageState page = LoadViewPage(view, kReviews, kCategories, 1600000000);
  page.name = "Borsa di ieri  ";
  // Switching the criteria off complements type1 only; type2 and type3 keep their plain kinds, and
  // the first row's comparison and date are still stored.
  page.criteriaOn = false;
  page.rows[0].comparison = 5;  // "specifica..."
  page.rows[0].date = 1700000000;
  page.op1 = kOpAnd;
  // ChangeRowKind is used rather than a plain write to kind because it also resets the comparison
  // to 0. A position kept from the old kind could have no match in the new one: a day has an item
  // 5, relevance stops at 3.
  ChangeRowKind(page.rows[1], kCritCategory);
  // An index into kCategories, stored as that entry's id: 1 gives "4".
  page.rows[1].category = 1;
  page.op2 = kOpAndNot;
  ChangeRowKind(page.rows[2], kCritRelevance);
  EXPECT_EQ(page.rows[2].comparison, 0);  // a new kind starts from its first comparison
  page.rows[2].comparison = 2;            // "superiore a"
  page.rows[2].number = 4;
  page.reviews[2].ticked = true;
  ReadViewPage(page, kCategories, view);
  EXPECT_EQ(view.name, "Borsa di ieri");
  EXPECT_EQ(view.type1, ~kCritDay);
  EXPECT_EQ(view.comp1, kDayOn);
  EXPECT_EQ(view.value1, "1700000000");
  EXPECT_EQ(view.type2, kCritCategory);
  EXPECT_EQ(view.value2, "4");
  EXPECT_EQ(view.type3, kCritRelevance);
  EXPECT_EQ(view.comp3, kRelGreater);
  EXPECT_EQ(view.value3, "4");
  EXPECT_EQ(view.op1, kOpAnd);
  EXPECT_EQ(view.op2, kOpAndNot);
  EXPECT_EQ(view.selected, (std::vector<int32_t>{0, 1, 1}));
  // Switched on again, row 1 shows the kind it had.
  const ViewPageState again = LoadViewPage(view, kReviews, kCategories, 0);
  EXPECT_FALSE(again.criteriaOn);
  EXPECT_EQ(again.rows[0].kind, kCritDay);
  EXPECT_EQ(again.rows[0].comparison, 5);
}

// An empty name gives 162, a taken one 163, and 164 means that allReviews is 0 and no review is
// selected; 0 lets the filter through. Names are compared without regard to case, and the filter's
// own row, id 7, is left out so that it can keep its name. If the names could not be read the
// answer is 163, because nothing proves the name free.
TEST(ViewPage, OkRefusesAMissingOrTakenNameAndAnEmptyChoiceOfReviews) {
  const std::vector<StoredViewName> stored = {{0, "   Notizie di oggi"}, {5, "Borsa"}, {7, "Prova"}};
  struct Case {
    const char* name;
    int32_t all;
    std::vector<int32_t> selected;
    bool tableRead;
    int expected;
  };
  const Case cases[] = {
      {"", 1, {0, 0, 0}, true, 162},
      {"BORSA", 1, {0, 0, 0}, true, 163},   // another filter's name but for case
      {"Prova", 1, {0, 0, 0}, true, 0},     // its own name
      {"Nuovo", 1, {0, 0, 0}, false, 163},  // VIEWS could not be read
      {"Nuovo", 0, {0, 0, 0}, true, 164},
      {"Nuovo", 0, {}, true, 164},
      {"Nuovo", 0, {0, 0, 1}, true, 0},
      {"Nuovo", 1, {0, 0, 0}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CViewData v;
    v.name = c.name;
    v.allReviews = c.all;
    v.selected = c.selected;
    v.reviewIds.resize(c.selected.size());
    // nullopt stands for a table that could not be read, which must stay distinct from a list that
    // was read and holds no names.
    EXPECT_EQ(CheckViewPage(v, 7, c.tableRead ? std::optional(stored) : std::nullopt), c.expected);
  }
}

TEST(ViewPage, CriteriaAreDescribedByKindComparisonAndOperator) {
  // These two functions take the place of the category table and the date format, so the expected
  // texts depend on neither the database nor the time zone; the angle brackets show that a date
  // went through the function.
  const auto category = [](int32_t id) { return id == 4 ? std::string("Borsa") : std::string("?"); };
  const auto date = [](int64_t t) { return "<" + std::to_string(t) + ">"; };
  struct Case {
    int32_t type1, comp1;
    const char* value1;
    int32_t op1, type2, comp2;
    const char* value2;
    const char* expected;
  };
  // Each criterion's text ends with a blank and the operator brings one on both sides, hence the
  // two blanks in "Non letti  E Letti ". A switched-off first criterion gives "Tutte" for the
  // whole filter, whatever op1 and the second criterion hold. Relevance names the number but not
  // the comparison: kRelGreater with 3 reads "di rilevanza... 3 ".
  const Case cases[] = {
      {~kCritDay, 0, "", kOpAnd, kCritRead, -1, "", "Tutte"},
      {kCritUnread, -1, "", kOpNone, kCritRead, -1, "", "Non letti "},
      {kCritRead, -1, "", kOpNone, kCritNone, -1, "", "Letti "},
      {kCritDay, kDayToday, "", kOpNone, -1, -1, "", "di oggi "},
      {kCritDay, kDayYesterday, "", kOpNone, -1, -1, "", "di ieri "},
      {kCritDay, kDayBeforeYesterday, "", kOpNone, -1, -1, "", "dell'altro ieri "},
      {kCritDay, kDayBefore, "100", kOpNone, -1, -1, "", "con data inferiore a <100> "},
      {kCritDay, kDayAfter, "100", kOpNone, -1, -1, "", "con data superiore a <100> "},
      {kCritDay, kDayOn, "100", kOpNone, -1, -1, "", "del giorno <100> "},
      {kCritWeek, kPeriodCurrent, "", kOpNone, -1, -1, "", "della settimana corrente "},
      {kCritWeek, kPeriodPrevious, "", kOpNone, -1, -1, "", "della settimana precedente "},
      {kCritWeek, kPeriodOfDay, "100", kOpNone, -1, -1, "", "della settimana del <100> "},
      {kCritMonth, kPeriodCurrent, "", kOpNone, -1, -1, "", "del mese corrente "},
      {kCritMonth, kPeriodPrevious, "", kOpNone, -1, -1, "", "del mese precedente "},
      {kCritMonth, kPeriodOfDayAlt, "100", kOpNone, -1, -1, "", "del mese del <100> "},
      {kCritCategory, -1, "4", kOpNone, -1, -1, "", "della categoria... Borsa "},
      {kCritRelevance, kRelGreater, "3", kOpNone, -1, -1, "", "di rilevanza... 3 "},
      {kCritUnread, -1, "", kOpAnd, kCritRead, -1, "", "Non letti  E Letti "},
      {kCritUnread, -1, "", kOpOr, kCritDay, kDayToday, "", "Non letti  O di oggi "},
      {kCritUnread, -1, "", kOpAndNot, kCritCategory, -1, "4", "Non letti  MA NON della categoria... Borsa "},
      // A second criterion without an operator, or without a kind, is not described.
      {kCritUnread, -1, "", kOpNone, kCritRead, -1, "", "Non letti "},
      {kCritUnread, -1, "", kOpAnd, kCritNone, -1, "", "Non letti "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    CViewData v;
    v.type1 = c.type1;
    v.comp1 = c.comp1;
    v.value1 = c.value1;
    v.op1 = c.op1;
    v.type2 = c.type2;
    v.comp2 = c.comp2;
    v.value2 = c.value2;
    EXPECT_EQ(DescribeViewCriteria(v, category, date), c.expected);
  }
  CViewData three;
  three.type1 = kCritUnread;
  three.op1 = kOpAnd;
  three.type2 = kCritRead;
  three.op2 = kOpOr;
  three.type3 = kCritRelevance;
  three.comp3 = kRelEqual;
  three.value3 = "2";
  EXPECT_EQ(DescribeViewCriteria(three, category, date), "Non letti  E Letti  O di rilevanza... 2 ");
}

TEST(ViewPage, ExportNamesHoldNoPathOrControlCharacters) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Path separators, colons, quotes, angle brackets and control characters are dropped, and so are
  // dots at the start: "../../etc/passwd" without its slashes is "....etcpasswd" and ends as
  // "etcpasswd". Were the leading dots taken off just once before the slashes, the second pair
  // would remain in front. If nothing is left, the third argument becomes the name.
  const Case cases[] = {
      {"Economia", "Economia.cvq"},
      {"Economia,Politica", "Economia,Politica.cvq"},
      {"a/b\\c:d\"e<f>g", "abcdefg.cvq"},
      {"../../etc/passwd", "etcpasswd.cvq"},
      {".nascosto", "nascosto.cvq"},
      {"riga\nnuova\t", "riganuova.cvq"},
      {"///", "rassegna.cvq"},
      {"", "rassegna.cvq"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExportFileName(c.text, ".cvq", "rassegna"), c.expected) << c.text;
  // The name is cut to 200 characters before the 4 of the extension are added, so a long name does
  // not lose its extension.
  EXPECT_EQ(ExportFileName(std::string(300, 'x'), ".cvf", "filtro").size(), 204u);
}

// TEST_F takes the suite name from the fixture class, so this empty subclass gives the test below
// a suite of its own.
class StoredViews : public ReviewDbTest {};

TEST_F(StoredViews, TheNameCheckReadsEveryLiveFilterOfTheTable) {
  ASSERT_TRUE(AppendNewView(6, "Zeta"));
  ASSERT_TRUE(AppendNewView(7, "Alfa"));
  const auto stored = ListStoredViews();
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 6u);  // the four built-in filters and the two new ones
  // allReviews is left at its default; the 0 expected below shows that a filter with this default
  // needs no selected review.
  CViewData v;
  v.name = "alfa";
  // The second argument is the id of the filter being edited: as 6 it meets row 7's "Alfa", as 7
  // it is that row itself.
  EXPECT_EQ(CheckViewPage(v, 6, stored), IDS_VIEW_NAME_TAKEN);
  EXPECT_EQ(CheckViewPage(v, 7, stored), 0);
}

}  // namespace
}  // namespace cv
