/*
 * Works out window rectangles and a few yes/no decisions from plain values, keeping no state
 * between calls. The placing functions take a rectangle by value, shift or size it, and pass it
 * through ClampRectToScreen or FitRectToScreen before returning it; only a freshly computed
 * default place skips this. Fitting builds on clamping: size first, then corner, then far edges.
 */
#include "app/frame_layout.h"

#include <algorithm>
#include <cctype>

namespace cv {

void ClampRectToScreen(ScreenRect& r, const ScreenMetrics& s) {
  // On a screen 1920 wide, a left edge at 2000 moves by -100 to 1900. The far edge is handled
  // before the negative case, so a left edge pushed below 0 on a tiny screen is still corrected.
  if (r.left + 20 > s.width) r.Offset(s.width - 20 - r.left, 0);
  if (r.left < 0) {
    if (r.right < 1 && s.virtualLeft != 0) {
      // Wholly on a monitor left of the primary: stays there, inside the virtual screen.
      if (r.left < s.virtualLeft) r.Offset(s.virtualLeft - r.left, 0);
    } else {
      r.Offset(-r.left, 0);
    }
  }
  if (r.top + 40 > s.height) r.Offset(0, s.height - 40 - r.top);
  if (r.top < 0) {
    if (r.bottom < 1 && s.virtualTop != 0) {
      if (r.top < s.virtualTop) r.Offset(0, s.virtualTop - r.top);
    } else {
      r.Offset(0, -r.top);
    }
  }
}

void FitRectToScreen(ScreenRect& r, const ScreenMetrics& s) {
  // A width of 0 leaves the size alone instead of collapsing the rectangle.
  if (s.width > 0 && r.Width() > s.width) r.right = r.left + s.width;
  if (s.height > 0 && r.Height() > s.height) r.bottom = r.top + s.height;
  ClampRectToScreen(r, s);
  // A window that fits may still hang over the far edges once its corner is inside.
  if (r.right > s.width) r.Offset(std::max(s.width - r.right, -r.left), 0);
  // Taking the larger shift stops the top edge from passing 0. With height 1080, top 900 and
  // bottom 1200 the shift is -120.
  if (r.bottom > s.height) r.Offset(0, std::max(s.height - r.bottom, -r.top));
}

int InitialTreeWidth(uint32_t storedWidth, int defaultWidth) {
  // The comparison is unsigned, so a negative number stored as a huge value also gives the
  // default.
  return storedWidth < 10 || storedWidth > 500 ? defaultWidth : static_cast<int>(storedWidth);
}

int ListPaneHeight(int restoredFrameHeight, bool zoomed) { return zoomed ? 0 : restoredFrameHeight / 3; }

ScreenRect FollowFrameMove(ScreenRect w, const ScreenRect& oldFrame, const ScreenRect& newFrame,
                           const ScreenMetrics& screen) {
  w.Offset(newFrame.left - oldFrame.left, newFrame.top - oldFrame.top);
  ClampRectToScreen(w, screen);
  return w;
}

ScreenRect FollowFrameSize(ScreenRect w, const ScreenRect& oldFrame, const ScreenRect& newFrame,
                           const ScreenMetrics& screen) {
  w.Offset(newFrame.Width() - oldFrame.Width(), 0);
  ClampRectToScreen(w, screen);
  return w;
}

ScreenRect CategoryWindowPlace(bool stored, const ScreenRect& storedRect, const ScreenRect& frame,
                               const ScreenMetrics& screen, int width) {
  if (stored && !storedRect.Empty()) {
    ScreenRect r = storedRect;
    FitRectToScreen(r, screen);
    return r;
  }
  ScreenRect r;
  r.right = frame.right - 10;
  r.left = r.right - std::max(width, 100);
  r.top = frame.top + (frame.Height() - 200) / 2;
  r.bottom = r.top + 200;
  return r;
}

ScreenRect UsableCategoryPlace(ScreenRect r, int namesWidth, const ScreenRect& bars, const ScreenMetrics& screen) {
  // Widened before the overlap test, because the added width may reach the bars.
  if (r.Width() < namesWidth) r.right = r.left + namesWidth;
  const bool overBars =
      !bars.Empty() && r.left < bars.right && bars.left < r.right && r.top < bars.bottom && bars.top < r.bottom;
  if (overBars) r.Offset(0, bars.bottom - r.top);
  FitRectToScreen(r, screen);
  return r;
}

bool CategoryWindowWanted(const std::string& value) {
  if (value.size() != 3) return false;
  std::string lower;
  for (char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "yes";
}

CompanionAction CompanionAfterActivation(const ActivationFacts& f) {
  if (!f.exists || f.otherIsCompanion || f.runBusy) return CompanionAction::kLeave;
  return f.active && !f.minimised && f.wanted && !f.printOpen ? CompanionAction::kShow : CompanionAction::kHide;
}

std::string ArticlePositionText(int shownRow, int rowCount) {
  // An empty list (a review deleted, a search without hits) has no position to show.
  if (rowCount <= 0) return {};
  return "Articolo " + std::to_string(shownRow + 1) + " di " + std::to_string(rowCount);
}

bool ArchiveDue(int64_t lastArchive, int intervalDays, int64_t now, bool runBusy) {
  if (runBusy) return false;
  // Widened to 64 bits before multiplying. Seven days make 604800 seconds, and exactly that age is
  // not yet due.
  return lastArchive + static_cast<int64_t>(intervalDays) * 24 * 3600 < now;
}

}  // namespace cv
