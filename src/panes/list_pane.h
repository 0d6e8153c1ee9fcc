// The article list pane without its window: the nine columns and what each cell
// shows, the row styles, sorting by a column and finding the shown row again, the
// keys, the context menu's contents, the saved column order and the width rule of the
// title column, the two selections that fill the list, and the operations that change
// stored articles (list_ops.cpp). The window (ui/list_view.*) draws what this decides;
// the few things this needs of the list control go through ListControlPort.
//
// Rows are the row cache's; the list control knows only how many there are. The row
// shown in the article pane is `ShownRow()`, -1 when none counts as shown.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classify/categories.h"
#include "panes/list_ops.h"
#include "panes/pane_node.h"
#include "panes/row_cache.h"

namespace cv {

class CCategoryData;

// ---- columns and cells ----

inline constexpr int kListColumnCount = 9;

struct ListColumn {
  int stringId;
  int width;
  int minWidth;
  int maxWidth;
  bool fixedWidth;
  bool bitmapHeader;  // the read-state and relevance columns show a picture, no text
};
extern const std::array<ListColumn, kListColumnCount> kListColumns;

// The column title: its text with trailing white space removed, one blank when empty.
std::string ListColumnTitle(int column);
// The text of a cell ("" for a row whose date is 0, whatever the column).
std::string ListCellText(const ListRowRecord& row, int column);
// The text of the in-place tip over a cell (relevance, title, source, section).
std::string ListTipText(const ListRowRecord& row, int column);
// Image of the read-state column: 1 read, 0 unread.
inline int ListRowImage(const ListRowRecord& row) { return row.read != 0 ? 1 : 0; }
struct ListRowStyle {
  bool bold = false;   // unread (and dated)
  ColorRef colour = 0; // the category's colour
};
ListRowStyle ListRowStyleOf(const ListRowRecord& row);

// "%d.%m.%y" of a time in local time; "" for 0.
std::string FormatListDate(int64_t t);

// The new width of the title column (2) for a pane `paneWidth` wide with the columns
// `widths`, or none when it keeps its width.
std::optional<int> TitleColumnWidth(int paneWidth, const std::array<int, kListColumnCount>& widths);

// ---- column order ("Column Order") ----

// The numbers of a stored order, read as the list always read them: a number from the
// start of the text, then the text after the next ";", until none is left; at most
// `columns` numbers.
std::vector<int> ParseColumnOrder(const std::string& text, int columns);
std::string FormatColumnOrder(const std::vector<int>& order);
// The stored order when it is a permutation of 0..columns-1; empty (creation order)
// otherwise, so a damaged value never hides or repeats a column.
std::vector<int> LoadColumnOrder(int columns = kListColumnCount);
void SaveColumnOrder(const std::vector<int>& order);

// ---- keys and menu ----

enum class ListKey { kBack, kDelete, kHome, kEnd, kUp, kDown, kPageUp, kPageDown, kOther };

// The row a navigation key shows, or -1 for none. `cur` is the shown row, `top` the
// first visible row and `perPage` the rows of one page.
int ListKeyTarget(ListKey key, int cur, int itemCount, int rowCount, int top, int perPage);

struct MenuEntry {
  int id = 0;             // command; 0 for a separator or a sub-menu
  std::string text;       // "" for a separator
  bool enabled = true;
  bool hasSwatch = false; // category items: drawn with the category's colour
  ColorRef swatch = 0;
  int32_t categoryId = 0;
  std::vector<MenuEntry> items;  // a sub-menu's entries
  bool IsSeparator() const { return id == 0 && text.empty(); }
};

// Commands of the list's context menu.
enum : int {
  kListCmdBrowseWeb = 32810,
  kListCmdCategoryFirst = 40047,
  kListCmdCategoryLast = 40078,
  kListCmdDefineCategories = 32815,
  kListCmdClassifyState = 40509,
  kListCmdLearnUse = 40507,
  kListCmdLearnDontUse = 40508,
  kListCmdClassifyNow = 40510,
  kListCmdModifyArticle = 40149,
  kListCmdAddArticle = 40106,
  kListCmdMoveArticle = 40121,
  kListCmdChangeDate = 40186,
  kListCmdReload = 40081,
  kListCmdSaveAs = 32832,
  kListCmdSend = 32807,
  kListCmdPrint = 57607,
  kListCmdDelete = 32786,
  kListCmdBrowserStop = 40000,
  kListCmdBrowserRefresh = 40001,
};

// The list's context menu: its entries in order, one category item per category (at
// most as many as the category commands), and the browser's two items at the end when
// the menu opens for the article pane.
std::vector<MenuEntry> ListContextMenu(const CCategoryData& categories, bool fromBrowser);

// "" for 0 rows, the question for one article, or the one for n articles.
std::string FormatDeleteQuestion(int n);

// ---- the pane ----

// The list control as the pane's logic needs it.
class ListControlPort {
 public:
  virtual ~ListControlPort() = default;
  virtual int ItemCount() const = 0;
  virtual void SetItemCount(int count) = 0;
  virtual void DeleteAllItems() = 0;
  virtual void DeleteItem(int row) = 0;
  // Selected rows in ascending order.
  virtual std::vector<int> SelectedRows() const = 0;
  // The focused row when it is selected, else -1.
  virtual int FocusedSelectedRow() const = 0;
  // Gives (or takes) the selected and focused states of a row.
  virtual void SetRowState(int row, bool selectedAndFocused) = 0;
  virtual void ClearSelection() = 0;
  virtual void EnsureVisible(int row) = 0;
  virtual void SetRedraw(bool on) = 0;
  virtual void Invalidate() = 0;
  virtual void TakeFocus() = 0;
  virtual void HideTitleTip() = 0;
  // The header's sort arrow; column -1 shows none.
  virtual void SetSortArrow(int column, bool ascending) = 0;
  // The text of the pane's caption strip (the tree writes the selected node's path).
  virtual void SetCaption(const std::string& text) = 0;
};

class ListPane {
 public:
  // `counts` and `selects` receive the posts of the cache's fills (on its worker).
  ListPane(ListControlPort& port, RowCountSink* counts, RowSelectSink* selects);
  ~ListPane();
  ListPane(const ListPane&) = delete;
  ListPane& operator=(const ListPane&) = delete;

  CCache& Cache() { return cache_; }
  const CCache& Cache() const { return cache_; }
  ListControlPort& Port() { return port_; }
  int ShownRow() const { return shownRow_; }
  void SetShownRow(int row) { shownRow_ = row; }
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_ != 0; }
  const std::string& Expression() const { return expression_; }
  // The row of `index` when it exists.
  const ListRowRecord* RowAt(int index) const;

  // The two selections of the tree: a review, date or history node, and a filter or a
  // review under a filter. `rowToSelect` is selected when the fill ends (-1 none).
  void ShowReviewSelection(const NodeRef& node, int rowToSelect);
  void ShowFilterSelection(const NodeRef& node, int rowToSelect);

  // Posts of the cache, on the user-interface thread; those of a reset fill are dropped.
  void OnItemCount(uint64_t generation, int count);
  void OnSelectRow(uint64_t generation, int row);
  // Shows a row in the article pane (nothing for a row that does not exist).
  void ShowArticle(int index, bool highlight = false, int* findCounter = nullptr);
  // A click selected a row.
  void OnClick();
  // A header click on column c: sorts and shows the focused row again.
  void ColumnClick(int column);
  // A key before the control handles it; true when the pane handled it.
  bool KeyDown(ListKey key, int top, int perPage);
  // Double click or Return: the focused article's address in a browser window.
  void OpenFocusedAddress();
  // The reload of selected articles ended: show row r again and re-read the selected
  // rows' categories.
  void OnShowRow(int row);

  // Empties the list and its rows (a running fill is stopped, its file deleted): the
  // table under the list is about to change (archiving, the archive view).
  void ForgetRows();
  // The list becomes the rows of a search: emptied, unsorted, no row shown, and its
  // cache ready for rows to be appended (CCache::AppendRow) and their counts posted to
  // the list window. False when the cache's file cannot be made.
  bool BeginFoundRows();
  // The list shows the rows of a search (from BeginFoundRows until it is filled or
  // emptied otherwise).
  bool ShowsFoundRows() const { return foundRows_; }

  // Whether the article table's data file is another file than the one the rows were
  // read from (a pack, archiving or repair renames a new file into place, whichever
  // process did it): the rows' record numbers may then name other articles. True once
  // for each replacement.
  bool TableReplacedSinceFill();

  // Operations on stored articles (list_ops.cpp).
  void DeleteSelected();
  void DeleteAll();
  void DeleteDuplicates();
  void DeleteSameTitle();
  // The faulty articles: `runner` runs the scan (on a worker, behind a progress window);
  // the rows it found are then deleted here, on the user-interface thread.
  void DeleteFaulty(const FaultyScanRunner& runner);
  void DeleteFaultyRecords(const std::vector<int32_t>& records);
  void SetCategory(int32_t category);
  void ReloadCategories();

 private:
  void StartSelection(const std::string& expression, int rowToSelect);
  // The row's article as the current record of `a` (the row's record number follows
  // it); a row whose article is gone is remembered for ReportGoneRows.
  bool GoToRow(CCBArticle& a, ListRowRecord& row);
  // After an operation that met gone rows: the notice, and the list filled again with
  // `row` selected. True when it did so.
  bool ReportGoneRows(int row);
  void StopFind();
  void RemoveRow(int k);
  // Deletes rows by a plan (row indexes, highest first) and shows the second row.
  void DeleteByPlan(const std::vector<int>& plan);
  // The deletions by kind: sorted by a column, then deleted by a planner.
  void DeleteRepeated(int column, std::vector<int> (*plan)(const ListRowRecord*, int));
  void SortBy(int column);

  ListControlPort& port_;
  RowCountSink* counts_;
  RowSelectSink* selects_;
  CCache cache_;
  int shownRow_ = -1;
  int sortAscending_ = 1;
  int sortColumn_ = -1;
  std::string expression_;
  bool goneRows_ = false;
  bool foundRows_ = false;
  // Device and inode of the data file the rows were read from; zeros when unknown.
  std::pair<uint64_t, uint64_t> filledFrom_{0, 0};
  std::pair<uint64_t, uint64_t> TableIdentity();
};

}  // namespace cv
