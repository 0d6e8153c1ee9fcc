// The colour pop-up: layout, hit test, placement, the entry it opens on, the keys.
#include "panes/colour_popup.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

// With an edge of 2 and no text rows the cells come out 18 square, and 16 entries in 8 columns
// make 2 rows. The edge counts on both sides: 4 + 144 = 148 wide, 4 + 36 = 40 high.
TEST(ColourPopup, GridOnlyLayout) {
  const ColourPopupLayout l = LayoutColourPopup(2, 0, 0, false, false);
  EXPECT_EQ(l.cell, 18);
  EXPECT_EQ(l.rows, 2);
  EXPECT_EQ(l.width, 2 * 2 + 8 * 18);
  EXPECT_EQ(l.height, 2 * 2 + 2 * 18);
  EXPECT_EQ(l.Cell(0), (PopupRect{2, 2, 20, 20}));
  // Entry 9 is row 1, column 1, so it starts at 2 + 18 = 20 on both axes and ends at 38.
  EXPECT_EQ(l.Cell(9), (PopupRect{20, 20, 38, 38}));
  // A wide edge makes larger cells.
  EXPECT_EQ(LayoutColourPopup(7, 0, 0, false, false).cell, 21);
}

TEST(ColourPopup, DefaultAndCustomEntries) {
  // A text wider than the grid widens the window.
  const ColourPopupLayout l = LayoutColourPopup(2, 200, 13, true, true);
  // A text row is the text height plus its padding, 13 + 8 + 2 = 23. The 200 wide text and two
  // edges give the 204, against 148 for the bare grid.
  const int box = 13 + 4 * 2 + 2;
  EXPECT_EQ(l.width, 204);
  EXPECT_EQ(l.defaultRect, (PopupRect{2, 2, 202, 4 + box}));
  // The default rectangle runs from 2 to 27, so it is 25 high and the first cell starts at 2 + 25
  // + 2 = 29.
  EXPECT_EQ(l.Cell(0).top, 2 + l.defaultRect.Height() + 2);
  const int gridHeight = 4 + 2 * 18;
  // The default row pushes the custom row down as well: 40 + 4 + 25 = 69. The window then ends at
  // 69 + 25 + 4 = 98.
  EXPECT_EQ(l.customRect.top, gridHeight + 4 + l.defaultRect.Height());
  EXPECT_EQ(l.customRect.Height(), 2 + box);
  EXPECT_EQ(l.height, l.customRect.top + l.customRect.Height() + 4);
  // Hit test.
  EXPECT_EQ(l.EntryAt(10, 5), kEntryDefault);
  EXPECT_EQ(l.EntryAt(l.Cell(5).left + 1, l.Cell(5).top + 1), 5);
  EXPECT_EQ(l.EntryAt(l.Cell(15).left + 3, l.Cell(15).bottom - 1), 15);
  EXPECT_EQ(l.EntryAt(10, l.customRect.top + 3), kEntryCustom);
  EXPECT_EQ(l.EntryAt(l.width - 1, l.Cell(0).top + 1), kEntryNone);  // right of the grid
}

// Too far right, the window slides to the right bound less its width, 1920 - 150 = 1770. Too low,
// it goes above by its own height and the 25 of the control: 1050 - 80 - 25 = 945.
TEST(ColourPopup, Placement) {
  const PopupScreen screen{1920, 1080, 0, 1920};
  EXPECT_EQ(PlaceColourPopup(100, 200, 150, 80, 25, screen), (PopupPoint{100, 200}));
  EXPECT_EQ(PlaceColourPopup(1850, 200, 150, 80, 25, screen), (PopupPoint{1770, 200}));  // moved left
  EXPECT_EQ(PlaceColourPopup(100, 1050, 150, 80, 25, screen), (PopupPoint{100, 945}));   // opens above
  EXPECT_EQ(PlaceColourPopup(-20, 200, 150, 80, 25, screen), (PopupPoint{0, 200}));
  // The last two values are the left and right bounds, not a left and a width: 3840 - 150 = 3690.
  const PopupScreen wide{1920, 1080, -1280, 3840};
  EXPECT_EQ(PlaceColourPopup(3000, 200, 150, 80, 25, wide), (PopupPoint{3000, 200}));    // on the right monitor
  EXPECT_EQ(PlaceColourPopup(3800, 200, 150, 80, 25, wide), (PopupPoint{3690, 200}));
  EXPECT_EQ(PlaceColourPopup(-1400, 200, 150, 80, 25, wide), (PopupPoint{-1280, 200}));  // on the left monitor
  EXPECT_EQ(PlaceColourPopup(-1000, 200, 150, 80, 25, wide), (PopupPoint{-1000, 200}));
}

TEST(ColourPopup, ChosenEntryAndColours) {
  EXPECT_EQ(ChosenEntry(Rgb(255, 255, 0), true, false), 12);  // the yellow cell
  EXPECT_EQ(ChosenEntry(kNoColour, true, false), kEntryDefault);
  EXPECT_EQ(ChosenEntry(kNoColour, false, true), kEntryCustom);
  EXPECT_EQ(ChosenEntry(Rgb(1, 2, 3), false, false), kEntryNone);
  EXPECT_EQ(EntryColour(12, 0), Rgb(255, 255, 0));
  EXPECT_EQ(EntryColour(kEntryDefault, 7), kNoColour);
  EXPECT_EQ(EntryColour(kEntryCustom, 7), 7u);
  // The palette index wraps at 16.
  EXPECT_EQ(PaletteColor(16), PaletteColor(0));
}

TEST(ColourPopup, Keys) {
  using K = PopupKey;
  // Left and right walk a ring of default, cells 0 to 15 and custom. An entry whose flag is false
  // drops out of the ring, so the same key from the same cell can end elsewhere.
  struct Case {
    const char* name;
    int from;
    K key;
    bool def, custom;
    int to;
  } cases[] = {
      {"left in a row", 5, K::kLeft, true, true, 4},
      {"left from column 0 wraps to the previous row", 8, K::kLeft, false, false, 7},
      {"left from the first cell: default", 0, K::kLeft, true, true, kEntryDefault},
      {"left from the first cell: custom", 0, K::kLeft, false, true, kEntryCustom},
      {"left from the first cell: last cell", 0, K::kLeft, false, false, 15},
      {"up a row", 12, K::kUp, true, true, 4},
      {"up from row 0", 3, K::kUp, true, false, kEntryDefault},
      {"right wraps to the next row", 7, K::kRight, false, false, 8},
      {"right past the last cell: default", 15, K::kRight, true, false, kEntryDefault},
      {"right past the last cell: custom first", 15, K::kRight, true, true, kEntryCustom},
      {"right past the last cell: first cell", 15, K::kRight, false, false, 0},
      {"down a row", 2, K::kDown, true, true, 10},
      {"down past the last row", 10, K::kDown, false, true, kEntryCustom},
      {"down from default: first cell", kEntryDefault, K::kDown, true, false, 0},
      {"left from default: custom", kEntryDefault, K::kLeft, true, true, kEntryCustom},
      {"up from default: last cell", kEntryDefault, K::kUp, true, false, 15},
      {"right from custom: default", kEntryCustom, K::kRight, true, true, kEntryDefault},
      {"down from custom: first cell", kEntryCustom, K::kDown, false, true, 0},
      {"up from custom: last cell", kEntryCustom, K::kUp, true, true, 15},
  };
  for (const auto& c : cases) EXPECT_EQ(NextEntry(c.from, c.key, c.def, c.custom), c.to) << c.name;
}

}  // namespace
}  // namespace cv
