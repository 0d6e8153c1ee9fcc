// The arithmetic of the scrolling text window (the about box's credits): a document
// rendered once, `docHeight` pixels high, moves upward through a window `viewHeight`
// pixels high one pixel per step, rising from the bottom edge, leaving through the
// top and starting again. The position counts down from viewHeight + docHeight to 0.
//
// The window (ui/scrolling_rtf.h) asks for the piece to draw at each step and for the
// next position; nothing here knows about drawing or time.
#pragma once

namespace cv {

// The rows of the document drawn in one step: `height` rows from `sourceRow`, at
// `targetY` in the window (height 0: nothing).
struct ScrollBlit {
  int sourceRow = 0;
  int targetY = 0;
  int height = 0;
  bool operator==(const ScrollBlit&) const = default;
};

// The first position: the document just below the window.
int ScrollStartPosition(int docHeight, int viewHeight);

// What position `position` shows in a window whose client area starts at `top`.
ScrollBlit ScrollFrame(int position, int docHeight, int viewHeight, int top);

// The position after one step: one down (up while `backwards`), wrapping to the
// start below 0 and to 0 above the start.
int NextScrollPosition(int position, int docHeight, int viewHeight, bool backwards);

// Milliseconds between two steps: 50, or 10 while the user holds Ctrl.
int ScrollDelayMs(bool fast);

// The height the document is rendered with: the window's height when the text fits
// in it, else the text's height and a margin of 20 pixels.
int ScrollDocumentHeight(int contentHeight, int viewHeight);

}  // namespace cv
