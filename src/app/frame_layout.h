// The main window's placement rules: the tree column's width at start, the list's
// height when the article panes open, windows kept on the screen, the categories
// window that travels with the frame, the article position in the status bar and the
// archiving check after a download run. Plain arithmetic over rectangles in screen
// pixels, so every rule is tested without a display.
#pragma once
#include <cstdint>
#include <string>

namespace cv {

// A rectangle as the settings store it: left, top, right and bottom edges.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  void Offset(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
  bool operator==(const ScreenRect&) const = default;
};

// The primary screen's size and the top-left corner of the virtual screen that all
// monitors make together (negative when a monitor lies left of or above the primary).
struct ScreenMetrics {
  int width = 0;
  int height = 0;
  int virtualLeft = 0;
  int virtualTop = 0;
};

// Moves the rectangle so that at least its top-left corner can be grabbed: a left edge
// past the screen's right edge comes back to 20 pixels inside it, a top edge past the
// bottom to 40 pixels inside; a rectangle wholly left of (above) the primary screen
// stays on the monitor there, no further out than the virtual screen's edge; any
// other negative edge comes back to 0. The size never changes.
void ClampRectToScreen(ScreenRect& rect, const ScreenMetrics& screen);

// Sizes the rectangle to fit the screen (never larger than it) and then keeps it on
// the screen; for windows whose size was kept from another display.
void FitRectToScreen(ScreenRect& rect, const ScreenMetrics& screen);

// The tree column's width at start from the stored "cxLeftPane": 180 unless it lies
// in 10..500.
inline constexpr int kDefaultTreeWidth = 180;
// `defaultWidth` stands for a missing or unusable value: the 180 pixels, or the width
// the built-in filters' names need in the desktop's font where that is more.
int InitialTreeWidth(uint32_t storedWidth, int defaultWidth = kDefaultTreeWidth);

// The list pane's height when the article panes open: a third of the frame's restored
// height, 0 while the article pane is zoomed.
int ListPaneHeight(int restoredFrameHeight, bool zoomed);

// The categories window follows the frame: moved by the frame's displacement, or,
// while the frame is resized, by the change of its width only. The result is kept on
// the screen.
ScreenRect FollowFrameMove(ScreenRect window, const ScreenRect& oldFrame, const ScreenRect& newFrame,
                           const ScreenMetrics& screen);
ScreenRect FollowFrameSize(ScreenRect window, const ScreenRect& oldFrame, const ScreenRect& newFrame,
                           const ScreenMetrics& screen);

// The categories window's place at start: the stored rectangle kept on the screen,
// or, when none is stored (or it is empty), `width` pixels wide (at least 100, the
// width the window is made with; wider when the categories' names need it) ending 10
// pixels inside the frame's right edge and 200 high, centred on the frame's height.
ScreenRect CategoryWindowPlace(bool stored, const ScreenRect& storedRect, const ScreenRect& frame,
                               const ScreenMetrics& screen, int width = 100);
// A stored place of the categories window made usable: never narrower than its names
// need (`namesWidth`), never over the main window's menus and toolbar (`bars`, their
// rectangle on the screen; an earlier version could keep the window at the screen's
// corner, over them): moved down below them, and kept on the screen.
ScreenRect UsableCategoryPlace(ScreenRect stored, int namesWidth, const ScreenRect& bars,
                               const ScreenMetrics& screen);
// "bShowCategories": the window is wanted when the value reads "yes" in any case.
bool CategoryWindowWanted(const std::string& storedValue);

// After the frame's activation changed: show the categories window (without
// activating it), hide it, or leave it as it is.
enum class CompanionAction { kLeave, kShow, kHide };
struct ActivationFacts {
  bool active = false;              // the frame became active (by any means)
  bool minimised = false;
  bool wanted = false;              // the user wants the window
  bool printOpen = false;           // a print progress window is open
  bool exists = false;              // the window exists
  bool otherIsCompanion = false;    // the activation went to or came from the window itself
  bool runBusy = false;             // a download run is under way
};
CompanionAction CompanionAfterActivation(const ActivationFacts& facts);

// The status pane's text: "Articolo n di m" for the row shown (0-based) and the
// number of rows; empty when the list has no rows.
std::string ArticlePositionText(int shownRow, int rowCount);

// After a download run: archive now when no run is busy and the last archiving lies
// more than the interval (in days) back.
bool ArchiveDue(int64_t lastArchive, int intervalDays, int64_t now, bool runBusy);

}  // namespace cv
