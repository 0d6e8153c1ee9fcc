// Find in the archive: the search for a text in the stored articles whose matches
// replace the article list's rows. The user fills the find dialog; the articles the
// list shows, or every article of the table the list shows, are examined on a worker
// thread (it reads the memos; a few threads of its own decode and test them), and
// each match is appended to the list pane's row cache while the list grows and a
// small progress window and a status-bar animation show that the search runs.
//
// Invariants:
// - One search runs at a time (reviews/find_text: BeginFindRun, StopFindInArchive);
//   the worker tests for a stop between articles and ends with EndFindRun.
// - The list's rows are emptied and its cache made ready on the user-interface thread
//   before the worker starts; from then on only the worker appends rows, and the list
//   is told the count through the cache's list window (posted, batched), never by
//   the worker touching a window.
// - The worker reads the table through the cache's own database object, under the
//   table's lock for reading, and changes nothing stored.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reviews/find_text.h"

namespace cv {

class CCache;
class ListPane;

// Texts of the search's caption and notice (res/strings/maintenance.txt).
inline constexpr int kTextFindCaption = 18003;      // while the search runs
inline constexpr int kTextFindCaptionNone = 18004;  // ended without a match
inline constexpr int kTextFindCaptionOne = 18005;
inline constexpr int kTextFindCaptionMany = 18006;
inline constexpr int kTextFindStopped = 18007;      // added when the user stopped it
inline constexpr int kTextFindNothing = 18008;      // the notice of a search without a match

// A pause after each article the search reads (none by default): the window tests
// keep a search at work while they give the commands that must stop it, however fast
// the machine.
void SetFindArticlePause(std::chrono::microseconds pause);

// ---- the find dialog's values and rules (CDlgFind) ----

inline constexpr int kScopeCurrentFolder = 0;  // "cartella corrente": the rows the list shows
inline constexpr int kScopeAllFolders = 1;     // "tutte le cartelle": every article of the table
inline constexpr int kScopeOnlyAll = -1;       // no list is open: only "tutte le cartelle"

struct FindDialogValues {
  std::string text;
  int scope = kScopeCurrentFolder;
  FindOptions options;
  // The boxes the rule of the two exclusive switches disabled.
  bool wildcardsEnabled = true;
  bool wholeWordsEnabled = true;
};

// "Solo parole &intere" (wholeWordsClicked) or "Caratteri &jolly" clicked, with the
// boxes' new states in `v`: the switch that went on clears and disables the other
// one; the one that went off enables the other.
void ApplyFindSwitchRule(FindDialogValues& v, bool wholeWordsClicked);

// The token menu (menu 293): command, text, token, caret offset inside the token.
struct FindToken {
  int command;
  const char* menuText;
  const char* token;
  int caret;  // where the caret goes, counted from the token's start
};
extern const FindToken kFindTokens[6];
// Puts the token of `command` in place of the selection [from, to) of `text`; the
// caret position afterwards. Unknown commands change nothing (the caret stays at to).
int InsertFindToken(std::string& text, int from, int to, int command);

// Why the dialog's values cannot start a search ("" when they can): a pattern of the
// wildcard modes that does not compile.
std::string FindTextProblem(const FindDialogValues& v);

// ---- preparing an article's page ----

// Prepares a stored page for the text search, in place: the page as the article pane
// would show it (not forced), then, when the settings remove scripts from articles,
// every SCRIPT element cut out (from "<SCRIPT" to the end of the first "</SCRIPT" tag
// after it, in any letter case). Returns a copy of the prepared page.
std::string PrepareFindText(std::string& page);

// ---- the worker ----

// What the worker shows: the progress window's bar and the end of the search
// (message 0x405, which closes the progress window and the animation). Called on the
// worker's thread; an implementation carries the calls over to the user-interface
// thread.
class FindProgress {
 public:
  virtual ~FindProgress() = default;
  virtual void SetRange(int high) = 0;
  virtual void SetPosition(int position) = 0;
  virtual void Ended(int matches) = 0;
};

struct FindJob {
  FindDialogValues values;
  // The list pane's rows, ready for appending (ListPane::BeginFoundRows).
  CCache* cache = nullptr;
  // Scope "cartella corrente": the record numbers of the list's rows, in row order.
  std::vector<int32_t> records;
  FindProgress* progress = nullptr;
};

// The worker (FindInArchiveProc): collects the records (scope 1), examines each and
// appends the matching ones as rows. Returns the number of matches. Ends the run.
int FindInArchiveProc(FindJob job);

// The worker's thread of the main window: one search at a time; the thread is joined
// when the next one starts, when the search is stopped and when this object goes.
class FindInArchiveSearch {
 public:
  FindInArchiveSearch() = default;
  ~FindInArchiveSearch();
  FindInArchiveSearch(const FindInArchiveSearch&) = delete;
  FindInArchiveSearch& operator=(const FindInArchiveSearch&) = delete;

  // Starts the worker at a lower priority; false when a search runs already.
  bool Start(FindJob job);
  // Stops a running search (returns once its worker has left its loop) and joins it.
  void Stop();
  bool Running() const { return FindInArchiveRunning(); }

 private:
  std::thread worker_;
};

// ---- the command (CMainFrame::OnFindInArchive) ----

// What the command needs of the main window besides the panes' host (the list pane,
// the article panes, the categories window).
class FindWindows {
 public:
  virtual ~FindWindows() = default;
  // The tree pane exists.
  virtual bool HasTreePane() = 0;
  // Runs the find dialog modally with `values`; true on OK (the values are then the
  // user's).
  virtual bool AskFind(FindDialogValues& values) = 0;
  // Shows the progress window and the status-bar animation of a new search for `text`
  // (those of an earlier one are deleted first) and returns the worker's view of them,
  // which stays alive until the windows are closed after Ended; once they are, the
  // window calls AnnounceFindEnd.
  virtual FindProgress* OpenFindProgress(const std::string& text) = 0;
  // A notice (a text that cannot be searched for, a file that cannot be made).
  virtual void Notice(const std::string& text) = 0;
};

// Commands 32835 and 40006: asks, prepares the list and starts the search. True when
// a search was started. The list's caption names the search and the article pane
// leaves the article it showed (the list's rows are others now).
bool OnFindInArchive(FindWindows& windows, FindInArchiveSearch& search);

// The list's caption while it shows the rows of a search for `text`: while the search
// runs (no count), and once it has ended with `matches` rows, stopped by the user or
// not.
std::string FoundRowsCaption(const std::string& text, std::optional<int> matches, bool stopped);

// A search for `text` ended with `matches` rows (on the user-interface thread, after
// its windows closed). While the list still shows its rows, the caption says what it
// found, and a search that found nothing and was not stopped says so in a notice.
void AnnounceFindEnd(FindWindows& windows, const std::string& text, int matches, bool stopped);

}  // namespace cv
