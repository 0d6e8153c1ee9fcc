/*
 * Computes the colours for painting gradients and top-level tree rows. TopRowColoursOf picks a
 * row's end colours, lines and text from its state; GradientRowColour then gives the colour of one
 * pixel row between two such ends. Both depend on their arguments alone.
 */
#include "panes/tree_colours.h"

namespace cv {

namespace {

int Component(ColorRef c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

}  // namespace

ColorRef GradientRowColour(ColorRef top, ColorRef bottom, int i, int n) {
  // Mixes each component by itself in signed arithmetic, so it may also fall: from 200 to 100 over
  // 4 rows gives 200, 175, 150, 125. Without rows, n would divide by zero.
  if (n <= 0) return top;
  auto mix = [&](int shift) {
    const int a = Component(top, shift), b = Component(bottom, shift);
    return static_cast<unsigned>((a + (b - a) * i / n) & 0xFF);
  };
  return Rgb(mix(0), mix(8), mix(16));
}

TopRowColours TopRowColoursOf(const TreeColourTable& t, bool branch, bool hot, bool deepColour, ColorRef faceColour,
                              ColorRef shadowColour) {
  TopRowColours c;
  c.text = branch ? t.branchText : t.normalText;
  if (!deepColour) {
    c.gradient = false;
    c.top = c.bottom = (branch || hot) ? shadowColour : faceColour;
    c.topLine = branch ? t.branchTopLine : faceColour;
    c.bottomLine = branch ? t.branchBottomLine : shadowColour;
    return c;
  }
  if (branch && hot) {
    c.top = t.branchHotTop;
    c.bottom = t.branchHotBottom;
  } else if (branch) {
    c.top = t.branchTop;
    c.bottom = t.branchBottom;
  } else if (hot) {
    c.top = t.hotTop;
    c.bottom = t.hotBottom;
  } else {
    c.top = t.normalTop;
    c.bottom = t.normalBottom;
  }
  c.topLine = branch ? t.branchTopLine : t.normalTopLine;
  c.bottomLine = branch ? t.branchBottomLine : t.normalBottomLine;
  return c;
}

}  // namespace cv
