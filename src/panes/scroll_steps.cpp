#include "panes/scroll_steps.h"

#include <algorithm>

namespace cv {

int ScrollStartPosition(int docHeight, int viewHeight) { return viewHeight + docHeight; }

ScrollBlit ScrollFrame(int position, int docHeight, int viewHeight, int top) {
  ScrollBlit blit;
  if (position > docHeight) {
    // The document rises from the bottom edge.
    blit = {0, top + position - docHeight, viewHeight + docHeight - position};
  } else if (position >= docHeight - viewHeight) {
    blit = {docHeight - position, top, viewHeight};
  } else {
    // The end of the document leaves through the top.
    blit = {docHeight - position, top, std::min(viewHeight, position)};
  }
  // Never past the end of the rendered document.
  blit.height = std::min(blit.height, docHeight - blit.sourceRow);
  if (blit.height <= 0) blit = {};
  return blit;
}

int NextScrollPosition(int position, int docHeight, int viewHeight, bool backwards) {
  const int start = ScrollStartPosition(docHeight, viewHeight);
  position += backwards ? 1 : -1;
  if (position < 0) return start;
  if (position > start) return 0;
  return position;
}

int ScrollDelayMs(bool fast) { return fast ? 10 : 50; }

int ScrollDocumentHeight(int contentHeight, int viewHeight) {
  return contentHeight <= viewHeight ? viewHeight : contentHeight + 20;
}

}  // namespace cv
