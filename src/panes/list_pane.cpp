/*
 * Runs the article list: turns cached rows into cell text, styles and menus, keeps the column
 * layout, and drives the list control through port_. A selection empties the control, notes which
 * table file it reads and starts the cache on an expression; counts and the row to select come
 * back through OnItemCount and OnSelectRow, which drop posts of an older generation. Clicks, keys
 * and sorting settle on one row and pass it to ShowArticle, which leaves the display to the host.
 * A row index holds only until the next sort, removal or fill, so a record number is used to find
 * a row again.
 */
#include "panes/list_pane.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "classify/categories.h"
#include "panes/filter_expr.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "platform/string_table.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {

// The position in this array is the column number used by ListCellText and the sort. The article
// date stands at index 6 with a string id of its own, so the two columns after it use offsets 6
// and 7, one less than their index.
const std::array<ListColumn, kListColumnCount> kListColumns = {{
    {IDS_COLUMN_READ, 21, 15, 15, true, true},
    {IDS_COLUMN_READ + 1, 26, 15, 50, false, true},
    {IDS_COLUMN_READ + 2, 200, 20, 900, false, false},
    {IDS_COLUMN_READ + 3, 105, 20, 500, false, false},
    {IDS_COLUMN_READ + 4, 90, 20, 500, false, false},
    {IDS_COLUMN_READ + 5, 90, 20, 500, false, false},
    {IDS_COLUMN_ARTICLE_DATE, 90, 20, 500, false, false},
    {IDS_COLUMN_READ + 6, 85, 20, 500, false, false},
    {IDS_COLUMN_READ + 7, 100, 20, 500, false, false},
}};

namespace {

constexpr const char* kColumnOrderValue = "Column Order";

}  // namespace

std::string ListColumnTitle(int column) {
  // A single space stands in for a column out of range, and also for a title that is empty after
  // trimming, so the result is never empty.
  if (column < 0 || column >= kListColumnCount) return " ";
  std::string text = LoadResString(kListColumns[static_cast<size_t>(column)].stringId);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text.empty() ? " " : text;
}

std::string FormatListDate(int64_t t) {
  std::tm tm{};
  // Zero means no date and gives an empty cell, as does a time that cannot be converted. Otherwise
  // the text has two digits each for day, month and year, such as "05.03.24".
  if (t == 0 || !ToLocalTime(t, tm)) return "";
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%y", &tm);
  return text;
}

std::string ListCellText(const ListRowRecord& row, int column) {
  // A row with date 0 is blank in every column, whatever its other fields hold.
  if (row.date == 0) return "";
  switch (column) {
    case 1: return std::to_string(row.relevance);
    case 2: return RowText(row.title);
    case 3: return RowText(row.paper);
    case 4: return RowText(row.section);
    case 5: return FormatListDate(row.date);
    case 6: return FormatListDate(row.artDate);
    case 7: return RowText(row.reviewName);
    case 8: return row.category != 0 ? GetCategoryName(row.category) : std::string();
    default: return "";
  }
}

std::string ListTipText(const ListRowRecord& row, int column) {
  // Tips cover only columns 1 to 4; dates, review name and category get none.
  if (column < 1 || column > 4) return "";
  return ListCellText(row, column);
}

ListRowStyle ListRowStyleOf(const ListRowRecord& row) {
  ListRowStyle style;
  // Unread articles are bold; a row without a date has blank cells and is left plain.
  style.bold = row.date != 0 && row.read == 0;
  style.colour = GetCategoryColor(row.category);
  return style;
}

std::optional<int> TitleColumnWidth(int paneWidth, const std::array<int, kListColumnCount>& widths) {
  // The title column takes up the slack. With a pane of 1047 the room is 1000; if the widths sum
  // to 807 and the title has 200, it becomes 200 + 1000 - 807 = 393. When the room is neither
  // above the sum nor above 640, a sum over 640 is brought down to 640, and a smaller one is left
  // alone.
  const int avail = paneWidth - 47;
  int sum = 0;
  for (int w : widths) sum += w;
  int width = 0;
  if (avail > sum || avail > 640) {
    width = widths[2] + avail - sum;
  } else if (sum > 640) {
    width = widths[2] + 640 - sum;
  } else {
    return std::nullopt;
  }
  // The control takes the width as a 16-bit value.
  width = static_cast<int16_t>(width);
  // A title of 50 or less is not applied; the caller gets no width.
  if (width <= 50) return std::nullopt;
  return width;
}

std::vector<int> ParseColumnOrder(const std::string& text, int columns) {
  std::vector<int> numbers;
  const char* p = text.c_str();
  while (*p != '\0' && static_cast<int>(numbers.size()) < columns) {
    numbers.push_back(std::atoi(p));
    const char* semicolon = std::strchr(p, ';');
    // A closing semicolon adds no entry: "0;2;1;" gives {0, 2, 1}. An empty or non-numeric entry
    // reads as 0 through atoi, so the result still needs the checks in LoadColumnOrder.
    if (semicolon == nullptr || semicolon[1] == '\0') break;
    p = semicolon + 1;
  }
  return numbers;
}

std::string FormatColumnOrder(const std::vector<int>& order) {
  std::string text;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i != 0) text += ';';
    text += std::to_string(order[i]);
  }
  return text;
}

std::vector<int> LoadColumnOrder(int columns) {
  const std::string text = ReadRegistryString(RegRoot::CurrentUser, kProductKey, kColumnOrderValue);
  if (text.empty()) return {};
  std::vector<int> order = ParseColumnOrder(text, columns);
  // Only a full permutation is accepted; anything else gives an empty order. For three columns
  // "0;2" fails on its length and "0;2;2" on the repeated 2.
  if (static_cast<int>(order.size()) != columns) return {};
  std::vector<bool> seen(static_cast<size_t>(columns), false);
  for (int c : order) {
    if (c < 0 || c >= columns || seen[static_cast<size_t>(c)]) return {};
    seen[static_cast<size_t>(c)] = true;
  }
  return order;
}

void SaveColumnOrder(const std::vector<int>& order) {
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, kColumnOrderValue, FormatColumnOrder(order));
}

// Returns the row a key leads to. The result can lie outside the list, for instance -1 for End in
// an empty one, so KeyDown passes it through RowAt before using it.
int ListKeyTarget(ListKey key, int cur, int itemCount, int rowCount, int top, int perPage) {
  switch (key) {
    case ListKey::kHome: return 0;
    case ListKey::kEnd: return itemCount - 1;
    case ListKey::kUp: return cur != 0 ? cur - 1 : -1;
    case ListKey::kDown: return cur < itemCount - 1 ? cur + 1 : -1;
    case ListKey::kPageUp:
      // The first press goes to the top visible row; from there each further press goes back a
      // full page, stopping at row 0.
      if (cur > top) return top;
      if (cur > perPage) return cur - perPage;
      return 0;
    case ListKey::kPageDown: {
      // With top 10 and 20 rows a page, the last visible row is 29: from row 12 the key goes to
      // 29, from row 29 on to 48. The result is held to the last cached row.
      int bottom = top + perPage - 1;
      if (cur >= bottom) bottom = cur - 1 + perPage;
      return bottom < rowCount ? bottom : rowCount - 1;
    }
    default: return -1;
  }
}

std::vector<MenuEntry> ListContextMenu(const CCategoryData& categories, bool fromBrowser) {
  auto item = [](int id, const char* text) {
    MenuEntry e;
    e.id = id;
    e.text = text;
    return e;
  };
  // A default entry serves as the separator, and the menu takes copies of it.
  const MenuEntry separator;
  std::vector<MenuEntry> menu;
  menu.push_back(item(kListCmdBrowseWeb, "Sfoglia sul &Web"));
  menu.push_back(separator);
  MenuEntry cats = item(0, "&Categorie");
  // One command per category, as many as there are category commands: a further one
  // would carry the number of an unrelated command.
  const int count = std::min(categories.Count(), kListCmdCategoryLast - kListCmdCategoryFirst + 1);
  for (int k = 0; k < count; ++k) {
    const CCategoryData::CCategory c = categories.GetAt(k);
    // The command number follows the category's position in the list, not its id; the id travels
    // separately in categoryId.
    MenuEntry e = item(kListCmdCategoryFirst + k, "");
    e.text = c.name;
    e.hasSwatch = true;
    e.swatch = c.color;
    e.categoryId = c.id;
    cats.items.push_back(e);
  }
  menu.push_back(cats);
  menu.push_back(item(kListCmdDefineCategories, "&Definisci categorie"));
  MenuEntry learning = item(0, "Classificazione automatica");
  MenuEntry state = item(kListCmdClassifyState, "Stato:");
  state.enabled = false;
  learning.items = {state, item(kListCmdLearnUse, "Utilizza per l'apprendimento"),
                    item(kListCmdLearnDontUse, "Non utilizzare per l'apprendimento"), separator,
                    item(kListCmdClassifyNow, "Classifica in automatico")};
  menu.push_back(learning);
  menu.push_back(separator);
  menu.push_back(item(kListCmdModifyArticle, "&Modifica dati articolo..."));
  menu.push_back(item(kListCmdAddArticle, "&Aggiungi..."));
  menu.push_back(item(kListCmdMoveArticle, "S&posta..."));
  menu.push_back(item(kListCmdChangeDate, "Cambia data..."));
  menu.push_back(item(kListCmdReload, "&Ricarica..."));
  menu.push_back(separator);
  menu.push_back(item(kListCmdSaveAs, "Salva &come..."));
  menu.push_back(item(kListCmdSend, "&Invia..."));
  menu.push_back(item(kListCmdPrint, "&Stampa..."));
  menu.push_back(separator);
  menu.push_back(item(kListCmdDelete, "&Elimina"));
  if (fromBrowser) {
    menu.push_back(separator);
    MenuEntry stop = item(kListCmdBrowserStop, "");
    stop.text = LoadResString(IDS_MENU_STOP);
    MenuEntry reload = item(kListCmdBrowserRefresh, "");
    reload.text = LoadResString(IDS_MENU_RELOAD);
    menu.push_back(stop);
    menu.push_back(reload);
  }
  return menu;
}

std::string FormatDeleteQuestion(int n) {
  if (n <= 0) return "";
  if (n == 1) return LoadResString(IDS_DELETE_SELECTED_ONE);
  char text[512];
  // The resource text must hold one place for an int. A result longer than 511 characters is cut.
  std::snprintf(text, sizeof text, LoadResString(IDS_DELETE_SELECTED_MANY).c_str(), n);
  return text;
}

// ---- the pane ----

ListPane::ListPane(ListControlPort& port, RowCountSink* counts, RowSelectSink* selects)
    : port_(port), counts_(counts), selects_(selects) {}

ListPane::~ListPane() { cache_.ResetCache(); }

const ListRowRecord* ListPane::RowAt(int index) const {
  // Accepts any index, including the -1 that other methods use for "no row", so callers test the
  // pointer instead of the range.
  if (index < 0 || index >= cache_.RowCount() || cache_.Rows() == nullptr) return nullptr;
  return cache_.Row(index);
}

void ListPane::StopFind() {
  PaneHost& host = ThePaneHost();
  if (host.FindInArchiveRunning()) host.StopFindInArchive();
}

std::pair<uint64_t, uint64_t> ListPane::TableIdentity() {
  struct stat st {};
  const std::string file = xbase::Table::ResolveFile(cache_.Database().articles.GetPath(), ".DBF");
  if (::stat(file.c_str(), &st) != 0) return {0, 0};
  // Device and inode together name the file itself, not its path: a new file put in the old one's
  // place under the same name gives another pair. {0, 0} stands for a file that could not be
  // looked at.
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool ListPane::TableReplacedSinceFill() {
  // An unknown identity on either side counts as not replaced, so a passing failure of stat raises
  // no alarm.
  if (filledFrom_ == std::pair<uint64_t, uint64_t>{0, 0}) return false;
  const auto now = TableIdentity();
  if (now == std::pair<uint64_t, uint64_t>{0, 0} || now == filledFrom_) return false;
  // Remembering the new file makes each replacement count once.
  filledFrom_ = now;
  return true;
}

void ListPane::StartSelection(const std::string& expression, int rowToSelect) {
  foundRows_ = false;
  // Taken before the fill starts, so a table replaced while the cache is reading still shows up as
  // a change.
  filledFrom_ = TableIdentity();
  expression_ = expression;
  cache_.SetQuery(counts_, selects_);
  cache_.rowToSelect = rowToSelect;
  sortAscending_ = 0;
  cache_.Start(expression_);
}

void ListPane::ShowReviewSelection(const NodeRef& node, int rowToSelect) {
  shownRow_ = -1;
  port_.SetSortArrow(-1, sortAscending_ != 0);
  StopFind();
  port_.DeleteAllItems();
  port_.SetItemCount(0);
  StartSelection(ReviewSelectionExpression(node), rowToSelect);
  // Records the order as the date column, descending, without sorting here. A first click on that
  // column therefore turns it to ascending.
  sortColumn_ = 5;
  sortAscending_ = 0;
}

void ListPane::ShowFilterSelection(const NodeRef& node, int rowToSelect) {
  shownRow_ = -1;
  port_.SetSortArrow(-1, sortAscending_ != 0);
  StopFind();
  const int32_t filterId = node.IsFilterKind() ? node.filterId : 0;
  // -1 stands for no particular review; only a review node below a filter narrows the expression
  // to one.
  const int32_t reviewId = node.kind == NodeKind::kFilterReview ? node.reviewId : -1;
  const std::string expression = BuildFilterExpression(filterId, reviewId, true);
  port_.DeleteAllItems();
  port_.SetItemCount(0);
  foundRows_ = false;
  // An empty expression starts no fill, and the control stays empty.
  if (!expression.empty()) StartSelection(expression, rowToSelect);
  sortColumn_ = 6;
  sortAscending_ = 1;
}

void ListPane::ForgetRows() {
  StopFind();
  foundRows_ = false;
  shownRow_ = -1;
  // The control gives up its items before the cache drops the rows behind them.
  port_.DeleteAllItems();
  port_.SetItemCount(0);
  cache_.ResetCache();
}

bool ListPane::BeginFoundRows() {
  shownRow_ = -1;
  sortColumn_ = -1;
  sortAscending_ = 1;
  port_.SetSortArrow(-1, true);
  port_.DeleteAllItems();
  port_.SetItemCount(0);
  // No select sink is passed, so these rows come in without one being selected by the fill. There
  // is no expression either, as the rows do not come from a query.
  cache_.SetQuery(counts_, nullptr);
  expression_.clear();
  filledFrom_ = TableIdentity();
  foundRows_ = true;
  return cache_.BeginRows();
}

void ListPane::OnItemCount(uint64_t generation, int count) {
  // A post can arrive after a newer fill has begun; its count would then belong to other rows.
  if (generation != cache_.Generation()) return;
  // Rows deleted while the fill's posts were on their way are not shown again.
  port_.SetItemCount(std::min(count, cache_.RowCount()));
}

void ListPane::OnSelectRow(uint64_t generation, int row) {
  if (generation != cache_.Generation() || RowAt(row) == nullptr) return;
  port_.TakeFocus();
  port_.SetRowState(row, true);
  ShowArticle(row);
}

void ListPane::ShowArticle(int index, bool highlight, int* findCounter) {
  if (RowAt(index) == nullptr) return;
  ThePaneHost().ShowArticle(*this, index, highlight, findCounter);
}

void ListPane::OnClick() {
  if (!ThePaneHost().FrameExists()) return;
  const int row = port_.FocusedSelectedRow();
  if (row >= 0) ShowArticle(row);
}

void ListPane::SortBy(int column) {
  // Sorting moves the rows in place, so the fill must have finished. The direction and key are set
  // after the wait for the same reason.
  cache_.WaitCacheIdle();
  cache_.ascending = sortAscending_;
  cache_.sortKey = column;
  if (cache_.RowCount() > 0) cache_.SortRows();
}

void ListPane::ColumnClick(int column) {
  if (cache_.Rows() == nullptr) return;
  const ListRowRecord* focused = RowAt(port_.FocusedSelectedRow());
  // The number is kept because the sort puts other records at the place this pointer names. After
  // it, the pointer serves only to tell whether a row was focused at all.
  const int32_t recno = focused != nullptr ? focused->recno : 0;
  // A second click on the same column turns the order round; a new column starts ascending.
  if (column == sortColumn_) {
    sortAscending_ = sortAscending_ != 0 ? 0 : 1;
  } else {
    sortColumn_ = column;
    sortAscending_ = 1;
  }
  SortBy(column);
  // Column 0 can be sorted by but shows no arrow.
  port_.SetSortArrow(column >= 1 ? sortColumn_ : -1, sortAscending_ != 0);
  // The selection named rows by place; after the sort it would name other articles.
  port_.ClearSelection();
  port_.Invalidate();
  if (focused == nullptr) return;
  const int index = cache_.FindRecord(recno);
  if (index < 0) return;
  port_.SetRowState(index, true);
  port_.EnsureVisible(index);
  shownRow_ = index;
  ShowArticle(index);
}

bool ListPane::KeyDown(ListKey key, int top, int perPage) {
  if (key == ListKey::kBack || key == ListKey::kDelete) {
    const int selected = static_cast<int>(port_.SelectedRows().size());
    // True means the key was dealt with. Deleting with nothing selected is swallowed, without a
    // question.
    if (selected == 0) return true;
    const std::string question = FormatDeleteQuestion(selected);
    if (g_Settings.hideDeletePopup != 0 || ThePaneHost().ConfirmDeleteArticles(question)) DeleteSelected();
    return true;
  }
  // Movement starts from the row last shown, not from the control's focus. A target outside the
  // list is swallowed below, so Up on row 0 changes nothing.
  const int target = ListKeyTarget(key, shownRow_, port_.ItemCount(), cache_.RowCount(), top, perPage);
  if (key == ListKey::kOther) return false;
  if (RowAt(target) == nullptr) return true;
  port_.ClearSelection();
  port_.SetRowState(target, true);
  port_.EnsureVisible(target);
  ShowArticle(target);
  return true;
}

void ListPane::OpenFocusedAddress() {
  PaneHost& host = ThePaneHost();
  const ListRowRecord* row = RowAt(port_.FocusedSelectedRow());
  if (!host.FrameExists() || row == nullptr) return;
  std::string url;
  if (CCBData* db = host.Database(); db != nullptr && db->articles.Open(1)) {
    // Only the address is needed, so the text is skipped. The flag is put back before closing
    // because other methods use the same article object.
    db->articles.skipText = true;
    if (GoToListRow(db->articles, *row)) url = db->articles.url;
    db->articles.skipText = false;
    db->articles.Close();
  }
  host.OpenInBrowser(url);
}

void ListPane::OnShowRow(int row) {
  shownRow_ = -1;
  ShowArticle(row);
  CCBData* db = ThePaneHost().Database();
  if (db != nullptr && db->articles.Open(1)) {
    db->articles.skipText = true;
    // The selected rows take category and record number afresh from the table, so the repaint
    // below shows the stored state. A row whose record is not found keeps its old values.
    for (int k : port_.SelectedRows()) {
      ListRowRecord* r = const_cast<ListRowRecord*>(RowAt(k));
      int32_t recno = 0;
      if (r != nullptr && GoToListRow(db->articles, *r, &recno)) {
        r->recno = recno;
        r->category = db->articles.category;
      }
    }
    db->articles.skipText = false;
    db->articles.Close();
  }
  port_.Invalidate();
}

void ListPane::RemoveRow(int k) {
  // Row and item go together, so that an index means the same article in the cache and in the
  // control. Rows below k move up by one, which is why callers remove from the highest index down.
  cache_.RemoveRow(k);
  port_.DeleteItem(k);
}

}  // namespace cv
