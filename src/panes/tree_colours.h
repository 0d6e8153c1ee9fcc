// Colours of the panes' own drawing: the vertical gradient of the caption strips and
// of the tree's top-level rows, and the colours of those rows by state. A top-level
// row is a "branch" row when it is the selected node or one of its ancestors, and
// "hot" while the mouse pointer is over it.
#pragma once
#include <cstdint>

#include "classify/categories.h"

namespace cv {

// The colour of pixel row i (0..n-1) of a gradient from `top` to `bottom` over n rows:
// each component top + (bottom - top) * i / n, truncated toward zero. The last row
// stays one step short of `bottom`.
ColorRef GradientRowColour(ColorRef top, ColorRef bottom, int i, int n);

struct TreeColourTable {
  ColorRef normalTop = Rgb(196, 218, 250);
  ColorRef normalBottom = Rgb(160, 191, 245);
  ColorRef normalText = Rgb(0, 0, 0);
  ColorRef branchTop = Rgb(251, 230, 148);
  ColorRef branchBottom = Rgb(238, 149, 21);
  ColorRef branchText = Rgb(0, 0, 0);
  ColorRef normalTopLine = Rgb(158, 190, 245);
  ColorRef normalBottomLine = Rgb(0, 45, 150);
  ColorRef branchTopLine = Rgb(245, 209, 159);
  ColorRef branchBottomLine = Rgb(148, 94, 19);
  ColorRef hotTop = Rgb(255, 255, 220);
  ColorRef hotBottom = Rgb(247, 192, 91);
  ColorRef branchHotTop = Rgb(232, 127, 8);
  ColorRef branchHotBottom = Rgb(247, 218, 124);
};

struct TopRowColours {
  bool gradient = true;  // false: one solid fill in `top`
  ColorRef top = 0;
  ColorRef bottom = 0;
  ColorRef text = 0;
  ColorRef topLine = 0;
  ColorRef bottomLine = 0;
};

// The colours of a top-level row. Displays of 8 bits per pixel or fewer get no
// gradient: the face colour, or the shadow colour for a branch or hot row.
TopRowColours TopRowColoursOf(const TreeColourTable& table, bool branch, bool hot, bool deepColour,
                              ColorRef faceColour, ColorRef shadowColour);

}  // namespace cv
