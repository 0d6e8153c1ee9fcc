// The saved filter: comparison, the filter file with its checks, and its storage.
#include "reviews/view_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "review_db_fixture.h"

namespace cv {
namespace {

using test::ReviewDbTest;

// Uses all three criteria and both operators, so a change to one compared field is enough to make
// two copies unequal. selected runs parallel to reviewIds: here reviews 1 and 3 are chosen and 2
// is not.
CViewData SampleView() {
  CViewData v;
  v.name = "Economia oggi";
  v.id = 9;
  v.reviewIds = {1, 2, 3};
  v.selected = {1, 0, 1};
  v.allReviews = 0;
  v.type1 = kCritDay;
  v.comp1 = kDayOn;
  v.value1 = "1700000000";
  v.op1 = kOpAnd;
  v.type2 = kCritCategory;
  v.comp2 = -1;
  v.value2 = "4";
  v.op2 = kOpAndNot;
  v.type3 = kCritRelevance;
  v.comp3 = kRelGreater;
  v.value3 = "2";
  return v;
}

std::string Saved(CViewData v) {
  std::ostringstream out;
  // EXPECT is used because gtest's ASSERT macros need a function that returns void; a failed Save
  // is reported and the text written so far still goes back to the caller.
  EXPECT_TRUE(v.Save(out));
  return out.str();
}

struct EqualCase {
  const char* name;
  std::function<void(CViewData&)> change;
  bool equal;
};

TEST(ViewData, IsEqualCases) {
  const EqualCase cases[] = {
      {"identical", [](CViewData&) {}, true},
      {"name differs in case", [](CViewData& v) { v.name = "economia oggi"; }, false},
      {"all reviews", [](CViewData& v) { v.allReviews = 1; }, false},
      {"one more entry", [](CViewData& v) { v.reviewIds.push_back(4), v.selected.push_back(0); }, false},
      {"selection", [](CViewData& v) { v.selected[1] = 1; }, false},
      {"ids are not compared", [](CViewData& v) { v.reviewIds = {7, 8, 9}; }, true},
      {"first value", [](CViewData& v) { v.value1 = "1700000001"; }, false},
      {"second criterion", [](CViewData& v) { v.comp2 = 3; }, false},
      {"third value", [](CViewData& v) { v.value3 = "3"; }, false},
      {"second operator", [](CViewData& v) { v.op2 = kOpOr; }, false},
  };
  for (const EqualCase& c : cases) {
    CViewData a = SampleView(), b = SampleView();
    c.change(b);
    EXPECT_EQ(a.IsEqual(b), c.equal) << c.name;
  }
  // With op1 0 the later criteria do not count; with op2 0 the third does not.
  CViewData a = SampleView(), b = SampleView();
  // b's second kind, its value and op2 all differ from a's, yet the two are equal: an op1 of 0
  // cuts off everything behind the first criterion, op2 included.
  a.op1 = b.op1 = kOpNone;
  b.type2 = kCritRead;
  b.value2 = "xyz";
  b.op2 = kOpNone;
  EXPECT_TRUE(a.IsEqual(b));
  CViewData c = SampleView(), d = SampleView();
  c.op2 = d.op2 = kOpNone;
  d.value3 = "99";
  EXPECT_TRUE(c.IsEqual(d));
}

// With false only a selected entry counts, with true the selection is ignored; the result is an
// index, or -1. The search stops at the first entry with the id: 5 stands unselected at 0 and
// selected at 2, and FindQuery(5, false) still gives -1.
TEST(ViewData, FindQuery) {
  CViewData v = SampleView();
  v.reviewIds = {5, 6, 5};
  v.selected = {0, 1, 1};
  EXPECT_EQ(v.FindQuery(6, false), 1);
  EXPECT_EQ(v.FindQuery(5, false), -1) << "the first entry is not selected";
  EXPECT_EQ(v.FindQuery(5, true), 0);
  EXPECT_EQ(v.FindQuery(9, true), -1);
}

// One value per line, grouped by sort and not by criterion: name, allReviews, the three kinds (2,
// 5, 6), the three comparisons (4, -1, 5), the three values, op1 and op2 (1, 3), the number of
// entries (3), then an id and a selected flag for each entry. The view's own id, 9, is not
// written, so loading has to supply one. Another order or another number for a constant would make
// files already saved read differently.
TEST(ViewData, WritesTheDocumentedLayout) {
  EXPECT_EQ(Saved(SampleView()),
            "Economia oggi\n0\n2\n5\n6\n4\n-1\n5\n1700000000\n4\n2\n1\n3\n3\n1\n1\n2\n0\n3\n1\n");
}

TEST(ViewData, FileRoundTripAppendsTheEntriesBehindTheCurrentReviews) {
  // LoadWithId lists the cached reviews too, so the shared cache must hold 11 and 12 and nothing
  // else; it is emptied again at the end for later tests.
  FreeQueryList();
  {
    CQueryLock lock(false);
    for (int id : {11, 12}) {
      auto q = std::make_unique<CQuery>();
      q->id = id;
      q->name = "R" + std::to_string(id);
      g_QueryCache.Add(std::move(q));
    }
  }
  CViewData original = SampleView();
  original.type1 = ~kCritDay;  // switched off, kind remembered
  std::istringstream in(Saved(original));
  CViewData back;
  ASSERT_TRUE(back.LoadWithId(in, 17)) << back.LoadError();
  EXPECT_EQ(back.id, 17);
  EXPECT_EQ(back.name, "Economia oggi");
  EXPECT_EQ(back.allReviews, 0);
  EXPECT_EQ(back.type1, ~kCritDay);
  // The layout test shows kCritDay stored as 2, so the switched-off form is -3, and a second
  // complement gives 2 back.
  EXPECT_EQ(~back.type1, kCritDay);
  EXPECT_EQ(back.value1, "1700000000");
  EXPECT_EQ(back.value3, "2");
  EXPECT_EQ(back.op2, kOpAndNot);
  // The cached reviews come first and unselected, then the file's entries with their flags 1, 0,
  // 1; ids and flags have to shift together.
  EXPECT_EQ(back.reviewIds, (std::vector<int32_t>{11, 12, 1, 2, 3}));
  EXPECT_EQ(back.selected, (std::vector<int32_t>{0, 0, 1, 0, 1}));
  FreeQueryList();
}

TEST(ViewData, CutAfterEachLineFailsUntilTheLastPair) {
  const std::string text = Saved(SampleView());
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only prefixes that end with a whole line are tried. With 14 of the 20 lines the count says 3
    // but no pair follows; with 19 the last id lacks its flag.
    if (text[i] != '\n') continue;
    ++lines;
    std::istringstream in(text.substr(0, i + 1));
    CViewData v;
    const bool complete = i + 1 == text.size();
    EXPECT_EQ(v.LoadWithId(in, 5), complete) << "cut after line " << lines;
    if (!complete) {
      // An empty LoadError marks a file that ends too soon; refused values set a text instead, as
      // HostileFilterFiles checks.
      EXPECT_EQ(v.LoadError(), "") << "a cut file is reported as corrupt";
    }
  }
  std::istringstream empty("\n0\n");
  CViewData v;
  EXPECT_FALSE(v.LoadWithId(empty, 5)) << "empty name";
}

// Values and codes of a file from elsewhere: accepted only as the criterion allows,
// written again by the program.
struct HostileCase {
  const char* name;
  int32_t type1, comp1;
  const char* value1;
  int32_t op1;
  int32_t type2;
  const char* value2;
  bool ok;
  const char* value1After;
};

// An accepted value is rewritten from the parsed number, so "  +0001700000000 " becomes
// "1700000000". Relevance must fit 32 bits: 99999999999 is above 2147483647. A criterion that is
// switched off, or cut off by its operator, is still checked, because its value stays in the
// record and counts again once it is switched on.
const HostileCase kHostile[] = {
    {"plain date", kCritDay, kDayOn, "1700000000", 0, -1, "", true, "1700000000"},
    {"date with blanks and sign is re-formatted", kCritDay, kDayAfter, "  +0001700000000 ", 0, -1, "", true,
     "1700000000"},
    {"expression text instead of a date", kCritDay, kDayOn, "0) .OR. .T. .OR. (1", 0, -1, "", false, ""},
    {"quote in a category", kCritCategory, -1, "3\" .OR. \"", 0, -1, "", false, ""},
    {"relevance with trailing junk", kCritRelevance, kRelEqual, "5;", 0, -1, "", false, ""},
    {"relevance out of 32-bit range", kCritRelevance, kRelLess, "99999999999", 0, -1, "", false, ""},
    {"used date criterion without value", kCritWeek, kPeriodOfDay, "", 0, -1, "", false, ""},
    {"kind without value keeps a numeric leftover", kCritUnread, -1, "42", 0, -1, "", true, "42"},
    {"kind without value refuses text", kCritRead, -1, "abc", 0, -1, "", false, ""},
    {"switched off keeps numeric values", ~kCritDay, kDayOn, "17", 0, -1, "", true, "17"},
    {"unknown kind", 9, 0, "", 0, -1, "", false, ""},
    {"unknown comparison of a used criterion", kCritDay, 8, "1", 0, -1, "", false, ""},
    {"unknown operator", kCritUnread, -1, "", 7, -1, "", false, ""},
    {"second criterion checked too", kCritUnread, -1, "", kOpOr, kCritCategory, "x", false, ""},
    {"unused second criterion with text", kCritUnread, -1, "", kOpNone, kCritCategory, "x", false, ""},
    {"today needs no value", kCritDay, kDayToday, "", 0, -1, "", true, ""},
};

TEST(ViewData, HostileFilterFiles) {
  for (const HostileCase& c : kHostile) {
    CViewData v = SampleView();
    v.type1 = c.type1;
    v.comp1 = c.comp1;
    v.value1 = c.value1;
    v.op1 = c.op1;
    v.type2 = c.type2;
    v.comp2 = -1;
    v.value2 = c.value2;
    // The third criterion keeps the sample's valid relevance, so a refusal comes from the row's
    // own fields.
    v.op2 = kOpNone;
    std::istringstream in(Saved(v));
    CViewData back;
    EXPECT_EQ(back.LoadWithId(in, 5), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(back.value1, c.value1After) << c.name;
    } else {
      EXPECT_FALSE(back.LoadError().empty()) << c.name;
    }
  }
}

TEST_F(ReviewDbTest, InitNewListsEveryReviewUnselected) {
  CreateNewQuery();
  CreateNewQuery();
  CViewData v;
  v.InitNew(4, "Nuovo Filtro");
  EXPECT_EQ(v.reviewIds, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(v.selected, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(v.allReviews, 1);
  EXPECT_EQ(v.type1, -1);
  EXPECT_EQ(v.op1, 0);
  EXPECT_EQ(v.value2, "");
}

TEST_F(ReviewDbTest, NewFilterIdIsHighestOverAllRowsPlusOne) {
  EXPECT_EQ(NextViewId(), 4) << "the four built-in filters are 0 to 3";
  CViewData imported = SampleView();
  imported.id = 4;
  ASSERT_TRUE(SaveImportedView(imported));
  // DeleteCurrentView takes the filter to delete from g_CurrentView, so the global has to be set
  // first.
  g_CurrentView = imported;
  ASSERT_TRUE(DeleteCurrentView());
  // Deleting it again deletes nothing, and says so.
  EXPECT_FALSE(DeleteCurrentView());
  // Row 4 is marked deleted but still in the table: the next id is 5, not 4 or 1.
  EXPECT_EQ(NextViewId(), 5);
  std::istringstream in(Saved(SampleView()));
  CViewData loaded;
  // Load picks the id itself, by the same rule as NextViewId; LoadWithId takes it from the caller.
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(loaded.id, 5);
  ASSERT_TRUE(SaveImportedView(loaded));
  EXPECT_EQ(CountRows(db_->views, 5), 1);
}

TEST_F(ReviewDbTest, ImportedFilterNamesAvoidClashes) {
  CViewData v = SampleView();
  v.name = "NOTIZIE DI OGGI";
  v.id = NextViewId();
  ASSERT_TRUE(SaveImportedView(v));
  // Names clash regardless of case, and SaveImportedView writes the changed name back into its
  // argument. The number goes up until the name is free: the second import meets the built-in
  // name, then "NOTIZIE DI OGGI 1", and ends at 2.
  EXPECT_EQ(v.name, "NOTIZIE DI OGGI 1");
  CViewData w = SampleView();
  w.name = "notizie di oggi";
  ASSERT_TRUE(SaveImportedView(w));
  EXPECT_EQ(w.name, "notizie di oggi 2");
  EXPECT_NE(w.id, v.id);
}

TEST_F(ReviewDbTest, FilterStorageRoundTrip) {
  const int32_t a = CreateNewQuery()->id;
  const int32_t b = CreateNewQuery()->id;
  CViewData v;
  v.InitNew(NextViewId(), "Mio");
  ASSERT_TRUE(SaveImportedView(v));
  v.allReviews = 0;
  v.selected = {0, 1};
  v.type1 = kCritRelevance;
  v.comp1 = kRelGreater;
  v.value1 = "3";
  v.op1 = kOpOr;
  v.type2 = kCritUnread;
  ASSERT_TRUE(v.SaveToDb());
  // Only the selected review gets a row: two entries with flags 0 and 1 make one row. The filter
  // loaded below lists both again, since IsEqual fails on a different number of entries.
  EXPECT_EQ(CountRows(db_->qviews, v.id), 1);

  CViewData back;
  back.LoadFromDb(v.id);
  EXPECT_TRUE(back.IsEqual(v));
  EXPECT_EQ(back.FindQuery(b, false), 1);
  EXPECT_EQ(back.FindQuery(a, false), -1);

  g_CurrentView = back;
  ASSERT_TRUE(DeleteCurrentView());
  EXPECT_EQ(CountRows(db_->views, v.id), 0);
  EXPECT_EQ(CountRows(db_->qviews, v.id), 0);
  // A missing row leaves the fields as they were.
  CViewData gone = back;
  gone.name = "kept";
  gone.LoadFromDb(v.id);
  EXPECT_EQ(gone.name, "kept");
}

TEST_F(ReviewDbTest, BuiltInFiltersLoadAndTodayStays) {
  CViewData today;
  today.LoadFromDb(0);
  EXPECT_EQ(today.name, "Notizie di oggi");
  EXPECT_EQ(today.type1, kCritDay);
  EXPECT_EQ(today.comp1, kDayToday);
  today.name = "changed";
  // Filter 0 can be neither changed nor deleted. The save leaves the stored row as it was, which
  // shows only when it is loaded again below.
  today.SaveToDb();
  g_CurrentView = today;
  EXPECT_FALSE(DeleteCurrentView());
  CViewData again;
  again.LoadFromDb(0);
  EXPECT_EQ(again.name, "Notizie di oggi");
}

}  // namespace
}  // namespace cv
