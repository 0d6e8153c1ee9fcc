// What the tree and list panes need of the program around them: the main database,
// the main frame's state and commands, the article pane, the categories window, the
// find-in-archive search and the questions and notices shown to the user. The main
// frame implements this interface and installs it once it exists; until then (and in
// programs without a main window) the defaults below answer as the panes expect when
// there is no frame: nothing shown, nothing asked, no deletion confirmed.
//
// Every call is made on the user-interface thread, except Notice, which the row
// cache's worker may call; the default passes it to the program's prompts, which
// carry it over to the user-interface thread.
#pragma once
#include <optional>
#include <cstdint>
#include <string>

namespace cv {

class CCBData;
class ListPane;

// Display modes of a tree selection: reviews, date nodes and the history root show
// the review selection; filters and the reviews listed under them the filter selection.
inline constexpr int kModeReview = 3;
inline constexpr int kModeFilter = 6;

enum class ContextMenuPane { kTree, kList, kArticle };

class PaneHost {
 public:
  virtual ~PaneHost() = default;

  // The main frame is the application's main window.
  virtual bool FrameExists() const { return false; }
  // The program's database object; null while no database is open.
  virtual CCBData* Database() { return nullptr; }
  // The archive table is bound to the article wrapper.
  virtual bool ArchiveView() const { return false; }

  // Find in archive writes into the list's rows: operations that change them stop it.
  // By default the program's one search (reviews/find_text).
  virtual bool FindInArchiveRunning() const;
  virtual void StopFindInArchive();

  // A message box without owner (caption, text), through the program's prompts.
  virtual void Notice(const std::string& caption, const std::string& text);
  // The deletion question of the list (with its do-not-ask-again box); true = delete.
  virtual bool ConfirmDeleteArticles(const std::string& question) { (void)question; return false; }

  // Fills the list again from the tree's selection, selecting row `row` afterwards
  // (the table changed under the list: its rows point at other records).
  virtual void RefillList(int row) { (void)row; }
  // The list pane of the right splitter, or null while the article panes are closed.
  virtual ListPane* List() { return nullptr; }
  // The display mode of the panes the right splitter holds: kModeReview or kModeFilter
  // while it holds a list pane in its first row, else 0.
  virtual int OpenListMode() const { return 0; }
  // Closes the article panes and opens them again for the mode.
  virtual void SwitchArticlePanes(int mode) { (void)mode; }

  // The article pane: its home page (resetting its labels) and its review label.
  virtual void ShowHomePage(bool onlyFirstTime) { (void)onlyFirstTime; }
  virtual void SetArticleReviewLabel(const std::string& label) { (void)label; }
  // Puts one list row into the article pane: read mark, page, header fields; it ends by
  // setting the list's shown row. Without an article pane only the shown row is set.
  virtual void ShowArticle(ListPane& list, int index, bool highlight, int* findCounter);
  // Opens a stored article's address in a browser window of its own.
  virtual void OpenInBrowser(const std::string& url) { (void)url; }

  // The floating categories window, shown without activation or hidden, each only when
  // the user wants it, it exists and the main window is not minimised.
  virtual void ShowCategoryWindow() {}
  virtual void HideCategoryWindow() {}

  // Runs a command of the main frame: the panes' menus and keys reach the frame here,
  // by the frame's own command numbers.
  virtual void RunCommand(int command) { (void)command; }
  // What the frame's update handler says of a command: whether it is enabled, and its
  // text (context-dependent commands change theirs).
  virtual bool CommandEnabled(int command) const { (void)command; return true; }
  virtual std::string CommandText(int command, const std::string& text) const { (void)command; return text; }
  // The pane whose context menu is open (none: the menu has closed). While it is set
  // the frame takes that pane for the focused one, whatever the toolkit reports while
  // the menu comes and goes: the menu's items are enabled, named and run for the pane
  // they were opened on, as their twins of the main menu are with that pane focused.
  virtual void SetContextMenuPane(std::optional<ContextMenuPane> pane) { (void)pane; }

  // The one review the next download run is limited to (-1: all enabled reviews); the
  // tree clears it once it lists that review under a filter.
  virtual int32_t RunQueryId() const { return -1; }
  virtual void ClearRunQueryId() {}
};

// Installs the program's implementation (null puts the defaults back); the object must
// outlive its use.
void SetPaneHost(PaneHost* host);
PaneHost& ThePaneHost();

// Marks the pane of an open context menu for as long as the menu and the command it
// runs last.
class ContextMenuScope {
 public:
  explicit ContextMenuScope(ContextMenuPane pane) { ThePaneHost().SetContextMenuPane(pane); }
  ~ContextMenuScope() { ThePaneHost().SetContextMenuPane(std::nullopt); }
  ContextMenuScope(const ContextMenuScope&) = delete;
  ContextMenuScope& operator=(const ContextMenuScope&) = delete;
};

}  // namespace cv
