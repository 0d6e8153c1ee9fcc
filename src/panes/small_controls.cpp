/*
 * Pure calculations on text, widths and clicks; only the cell tracker keeps state between calls,
 * the edited cell that decides its next answer.
 */
#include "panes/small_controls.h"

namespace cv {

TitleParts SplitTitleText(const std::string& text) {
  TitleParts parts;
  const size_t tab = text.find('\t');
  // A leading tab doesn't split: the whole text, tab included, stays in the title.
  if (tab == std::string::npos || tab == 0) {
    parts.title = text;
    return parts;
  }
  parts.title = text.substr(0, tab);
  parts.right = text.substr(tab + 1);
  parts.hasRight = true;
  return parts;
}

int ColumnAtX(const std::vector<int>& widths, int originX, int x, int clientRight) {
  if (x >= clientRight) return -1;
  int left = originX;
  for (size_t c = 0; c < widths.size(); ++c) {
    const int right = left + widths[c];
    // Half-open ranges give a shared edge to the right-hand column: widths {50, 30} from -20 put x
    // = 30 in column 1.
    if (x >= left && x < right) return static_cast<int>(c);
    left = right;
  }
  return -1;
}

CellEditRequests CellEditTracker::Click(CellRef hit, int focusedRow) {
  CellEditRequests r;
  if (hit.row >= 0 && hit.row == focusedRow && hit.column >= 1) {
    if (hit == edited_) return r;  // a second click on the cell being edited
    if (Editing()) {
      r.end = true;
      r.ended = edited_;
    }
    r.begin = true;
    r.begun = hit;
    edited_ = hit;
    return r;
  }
  // Elsewhere; a click into another column of the edited row keeps that edit.
  if (Editing() && hit.row == edited_.row && hit.column != 0) return r;
  // Requested even when no cell is being edited; `ended` then has row -1.
  r.end = true;
  r.ended = edited_;
  edited_ = {};
  return r;
}

std::vector<ArrowLine> MenuButtonArrow(int width, int height) {
  std::vector<ArrowLine> lines;
  const int x = width / 2 - 2;
  const int top = height / 2 - 3;
  const int bottom = height / 2 + 4;
  // Height 20 gives top 7 and bottom 14, so lengths 7, 5, 3, 1.
  for (int i = 0; i < 4; ++i) lines.push_back({x + i, top + i, bottom - i});
  return lines;
}

}  // namespace cv
