// The picker's entries and the panes' colours: filters in id order with their reviews
// sorted by title, upper case first, each title once; the stored data word; the
// gradient and the top-level rows' colours by state.
#include "panes/picker_model.h"
#include "panes/tree_colours.h"

#include "panes_fixture.h"

namespace cv::test {
namespace {

// Checks the list a picker shows and the colours of the rows beside it. The entry tests store
// reviews and filters through the fixture, load the entries from that database, then flatten the
// tree and take its data words apart again. The colour tests need no database and pass plain
// values to pure functions. Stored ids tie the first group together: an entry's word must lead
// back to the same filter and review.
class PickerTest : public PanesFixture {};

TEST_F(PickerTest, FiltersListTheirReviewsByTitle) {
  ClearFilters();
  const int32_t z = AddReview("zeta");
  const int32_t b = AddReview("Beta");
  const int32_t a = AddReview("alfa");
  // Filter 2 is stored before filter 1, so the expected order shows sorting by id. Its flag is
  // true and its list empty, yet it shows all three reviews.
  AddFilter(2, "Tutte", true, {});
  AddFilter(1, "Scelte", false, {a, 4321, z});
  const auto entries = LoadPickerEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "Scelte");
  EXPECT_EQ(entries[0].Image(), kPickerImageFilter);
  ASSERT_EQ(entries[0].children.size(), 2u) << "a review that no longer exists is left out";
  EXPECT_EQ(entries[0].children[0].label, "alfa");
  EXPECT_EQ(entries[0].children[1].label, "zeta");
  // The filter id sits above bit 16 and the review id below it: filter 1 with review 3 would give
  // 65536 + 3 = 65539.
  EXPECT_EQ(entries[0].children[1].Word(), (1u << 16) | static_cast<uint32_t>(z));
  EXPECT_EQ(entries[0].children[1].Image(), kPickerImageReview);
  std::vector<std::string> all;
  for (const PickerEntry& e : entries[1].children) all.push_back(e.label);
  EXPECT_EQ(all, (std::vector<std::string>{"Beta", "alfa", "zeta"})) << "upper case before lower case";
  EXPECT_EQ(entries[1].Word(), 2u << 16);
  // Each filter is followed directly by its children: 1 + 2 + 1 + 3 = 7, so the second filter
  // stands at index 3.
  const auto flat = FlattenPickerEntries(entries);
  ASSERT_EQ(flat.size(), 7u);
  EXPECT_EQ(flat[3]->label, "Tutte");
  EXPECT_EQ(PickerWordFilter(flat[2]->Word()), 1);
  EXPECT_EQ(PickerWordReview(flat[2]->Word()), z);
  (void)b;
}

TEST_F(PickerTest, WithoutTheFilterTableThePickerIsEmpty) {
  DetachReviewTables();
  EXPECT_TRUE(LoadPickerEntries().empty());
  // The check above is an EXPECT, so the tables are attached again even when it fails.
  AttachReviewTables(*db_);
}

TEST(PaneColours, TheGradientStopsOneStepShortOfItsBottomColour) {
  EXPECT_EQ(GradientRowColour(Rgb(0, 0, 0), Rgb(100, 200, 10), 0, 10), Rgb(0, 0, 0));
  EXPECT_EQ(GradientRowColour(Rgb(0, 0, 0), Rgb(100, 200, 10), 5, 10), Rgb(50, 100, 5));
  EXPECT_EQ(GradientRowColour(Rgb(0, 0, 0), Rgb(100, 200, 10), 9, 10), Rgb(90, 180, 9));
  // The step is (bottom - top) * row / rows: 200 - 200 / 3 = 200 - 66 = 134. Rounding down instead
  // would give 133.
  EXPECT_EQ(GradientRowColour(Rgb(200, 100, 50), Rgb(0, 0, 0), 1, 3), Rgb(134, 67, 34)) << "truncated toward zero";
}

TEST(PaneColours, TopRowsTakeTheirColoursFromTheirState) {
  const TreeColourTable t;
  const ColorRef face = Rgb(240, 240, 240), shadow = Rgb(160, 160, 160);
  // With deep set, the colours come from the table. Without it the top is face, or shadow when the
  // row is hot or a branch, and a branch still keeps its own two lines.
  struct Case {
    bool branch, hot, deep;
    ColorRef top, topLine, bottomLine;
  } cases[] = {
      {false, false, true, t.normalTop, t.normalTopLine, t.normalBottomLine},
      {true, false, true, t.branchTop, t.branchTopLine, t.branchBottomLine},
      {false, true, true, t.hotTop, t.normalTopLine, t.normalBottomLine},
      {true, true, true, t.branchHotTop, t.branchTopLine, t.branchBottomLine},
      {false, false, false, face, face, shadow},
      {false, true, false, shadow, face, shadow},
      {true, false, false, shadow, t.branchTopLine, t.branchBottomLine},
  };
  for (const Case& c : cases) {
    const TopRowColours r = TopRowColoursOf(t, c.branch, c.hot, c.deep, face, shadow);
    EXPECT_EQ(r.gradient, c.deep);
    EXPECT_EQ(r.top, c.top) << c.branch << c.hot << c.deep;
    EXPECT_EQ(r.topLine, c.topLine);
    EXPECT_EQ(r.bottomLine, c.bottomLine);
  }
}

}  // namespace
}  // namespace cv::test
