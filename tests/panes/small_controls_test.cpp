// The small controls' rules: the title strip's text, the cell-edit
// list's column hit test and edit requests, the menu button's arrow.
#include "panes/small_controls.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

TEST(SmallControls, TitleText) {
  TitleParts p = SplitTitleText("Funzioni generali\tClipdesk");
  EXPECT_EQ(p.title, "Funzioni generali");
  EXPECT_EQ(p.right, "Clipdesk");
  EXPECT_TRUE(p.hasRight);
  p = SplitTitleText("\tsolo a destra");  // a tab at position 0 is not a split
  EXPECT_FALSE(p.hasRight);
  EXPECT_EQ(p.title, "\tsolo a destra");
  EXPECT_FALSE(SplitTitleText("Connessione").hasRight);
}

TEST(SmallControls, ColumnAtX) {
  const std::vector<int> widths = {100, 0, 50, 80};
  EXPECT_EQ(ColumnAtX(widths, 0, 0, 500), 0);
  EXPECT_EQ(ColumnAtX(widths, 0, 99, 500), 0);
  EXPECT_EQ(ColumnAtX(widths, 0, 100, 500), 2);  // column 1 is hidden
  EXPECT_EQ(ColumnAtX(widths, 0, 229, 500), 3);
  EXPECT_EQ(ColumnAtX(widths, 0, 230, 500), -1);
  EXPECT_EQ(ColumnAtX(widths, -60, 50, 500), 2);  // scrolled right
  EXPECT_EQ(ColumnAtX(widths, 0, 200, 150), -1);  // right of the client area
}

TEST(SmallControls, CellEditRequests) {
  CellEditTracker t;
  // A click into column 2 of the focused row begins an edit there (no end: none ran).
  CellEditRequests r = t.Click({4, 2}, 4);
  EXPECT_FALSE(r.end);
  ASSERT_TRUE(r.begin);
  EXPECT_EQ(r.begun, (CellRef{4, 2}));
  // The same cell again asks for nothing.
  r = t.Click({4, 2}, 4);
  EXPECT_FALSE(r.begin);
  EXPECT_FALSE(r.end);
  // Another column of the row: end the first, begin the next.
  r = t.Click({4, 1}, 4);
  EXPECT_TRUE(r.end);
  EXPECT_EQ(r.ended, (CellRef{4, 2}));
  EXPECT_EQ(r.begun, (CellRef{4, 1}));
  // Column 0 ends the edit.
  r = t.Click({4, 0}, 4);
  EXPECT_TRUE(r.end);
  EXPECT_EQ(r.ended, (CellRef{4, 1}));
  EXPECT_FALSE(t.Editing());
  // With nothing edited a click elsewhere still says so, with -1 and -1.
  r = t.Click({2, 0}, 4);
  EXPECT_TRUE(r.end);
  EXPECT_EQ(r.ended, (CellRef{-1, -1}));
  // A click into the edited row after the focus moved keeps the edit.
  t.Click({4, 3}, 4);
  r = t.Click({4, 2}, 5);
  EXPECT_FALSE(r.end);
  EXPECT_TRUE(t.Editing());
  // Outside every row ends it.
  r = t.Click({-1, -1}, 4);
  EXPECT_TRUE(r.end);
  EXPECT_FALSE(t.Editing());
}

TEST(SmallControls, MenuButtonArrow) {
  const std::vector<ArrowLine> a = MenuButtonArrow(24, 20);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], (ArrowLine{10, 7, 14}));
  EXPECT_EQ(a[3], (ArrowLine{13, 10, 11}));
}

}  // namespace
}  // namespace cv
