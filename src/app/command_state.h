// What each command of the main window shows: enabled or not, checked or not, and for
// the commands whose text follows the selection, which text. One function decides it
// from a plain snapshot of the window's state, so that every rule is tested without a
// display; the frame takes a snapshot when the toolkit asks for the commands' states
// and copies the answer onto its menus and toolbar.
//
// Some rules leave a command as it is (the frame has no tree pane yet, nothing has
// the focus): the answer then says so and the frame changes nothing. A command whose
// handler is not part of the program is always disabled.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cv {

// Where the keyboard focus is.
enum class FocusArea { kNone, kTree, kList, kArticle, kOther };

// The kind of the tree's selected item.
enum class TreeSelection {
  kNone,
  kReview,        // a review under the history root
  kDateNode,      // a date below a review (year, month or day)
  kHistoryRoot,   // the history root: a date node whose date is all zeros
  kFilter,        // a filter
  kFilterReview,  // a review listed under a filter
};

struct UiSnapshot {
  // Panes and the window.
  bool mainSplitter = false;   // the splitter of the frame exists
  bool treePane = false;       // the tree pane exists
  bool rightSplitter = false;  // the list and article panes exist
  FocusArea focus = FocusArea::kNone;

  // The tree's selection.
  TreeSelection selection = TreeSelection::kNone;
  int32_t filterId = -1;         // kFilter, kFilterReview
  bool reviewDisabled = false;   // kReview, kFilterReview: the review is switched off

  // The article list.
  int listRows = 0;                   // rows of the list control
  int reviewCount = 0;                // reviews of the review list
  int shownRow = -1;                  // the row the article pane shows
  int selectedRows = 0;
  bool focusedSelectedRow = false;    // a row that is both focused and selected
  bool firstSelectedLearned = false;  // the first selected row is marked as learned
  int firstSelectedCategory = 0;      // its category
  bool focusedSelectedLearned = false;

  // The program.
  bool printRunning = false;      // a print progress window is open
  bool findRunning = false;       // a find in archive runs
  bool archiveView = false;       // the list shows the archived articles
  bool archiveTableExists = false;
  bool classifierEnabled = false;
  bool showTextOnly = false;
  bool showCategories = false;    // the categories window is wanted
  bool toolBarShown = true;
  bool statusBarShown = true;
  int lookChoice = 0;             // 0 Office 2003, 1 Visual Studio 2005
  std::string fontFamily;         // the panes' face
  int pointSize = 85;             // tenths of a point
  std::vector<std::string> fontNames;  // the faces of the dynamic font items

  // The commands whose handler is part of the program.
  std::function<bool(int command)> handled;
};

struct CommandState {
  // Each optional is empty where the rule leaves the command's state as it is.
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> text;  // UTF-8, key after a tab as in the menu texts
};

// The state of `command` for the snapshot.
CommandState EvaluateCommand(int command, const UiSnapshot& ui);

// The commands that change the archive (its tables, categories or classifier): a
// download or reload, a review's or a filter's creation and edits, an article's
// deletion, move, category, date or data, an import, the classifier's learning. In an
// archive opened read-only they are refused with a message.
bool CommandChangesArchive(int command);

// The text size of a size command (85 .. 140), 0 for another command; and the command
// of a size, 0 when the size has none.
int TextSizeOfCommand(int command);
int CommandOfTextSize(int pointSize);

// The fixed face of a font command ("Arial" .. "Verdana"), "" for another command.
const char* FixedFontOfCommand(int command);

// The guide's topic for the help commands of the main window: F1 (57670) the main
// window's, Shift+F1 (57669) that of the pane under focus, the main window's when
// the focus is elsewhere.
int HelpContextOfCommand(int command, FocusArea focus);

}  // namespace cv
