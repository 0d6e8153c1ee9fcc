// The rules of the small controls that several dialogs share: the title strip's split
// of its text at a tab, the cell-edit list's cell under the mouse and its begin/end-edit
// requests, and the arrow of the menu button. The windows (ui/small_controls) draw what these compute.
#pragma once
#include <string>
#include <vector>

#include "classify/categories.h"

namespace cv {

// The title strip's text: the part before a tab (at position 1 or later) is the title
// drawn at the left; the part after it is drawn right-aligned in the second font.
struct TitleParts {
  std::string title;
  std::string right;
  bool hasRight = false;
};
TitleParts SplitTitleText(const std::string& text);

// The title strip's colours in the options dialog.
inline constexpr ColorRef kTitleStripStart = Rgb(3, 56, 147);
inline constexpr ColorRef kTitleStripEnd = Rgb(89, 135, 214);
inline constexpr ColorRef kTitleStripText = Rgb(255, 255, 255);

// The column of a list row at x (client pixels): the column whose accumulated widths,
// from the row's left edge at `originX` (negative when scrolled right), contain x;
// -1 past the last column or right of the client area.
int ColumnAtX(const std::vector<int>& widths, int originX, int x, int clientRight);

// The cell being edited in a list whose cells are edited in place by its owner.
struct CellRef {
  int row = -1;
  int column = -1;
  bool operator==(const CellRef&) const = default;
};
// What a left click asks of the owner: end the edit of one cell, begin one in another.
struct CellEditRequests {
  bool end = false;
  CellRef ended;
  bool begin = false;
  CellRef begun;
};
class CellEditTracker {
 public:
  // A left click on `hit` (row -1: no cell) while `focusedRow` is the list's focused row.
  CellEditRequests Click(CellRef hit, int focusedRow);
  const CellRef& Edited() const { return edited_; }
  bool Editing() const { return edited_.row >= 0; }
  // The owner ended the edit itself.
  void Clear() { edited_ = {}; }

 private:
  CellRef edited_;
};

// The menu button's arrow: four vertical lines from x = width / 2 - 2, the first from
// y = height / 2 - 3 to height / 2 + 4 (end excluded), each next one a pixel further
// right, a pixel shorter at each end.
struct ArrowLine {
  int x = 0, y0 = 0, y1 = 0;
  bool operator==(const ArrowLine&) const = default;
};
std::vector<ArrowLine> MenuButtonArrow(int width, int height);

}  // namespace cv
