// The main window's commands on reviews, filters and articles, without the window:
// each handler is a member of FrameCommands and works on the panes through the small
// views below (the tree, the list pane's logic, the article pane, the frame), asks
// its dialogs through CommandDialogs and reaches the rest of the program through
// CommandServices. The frame only dispatches: it binds every command number to one of
// these members and implements the views over its windows; tests implement them in
// plain objects.
//
// Rules kept here:
// - A command needs what its update handler tested; a missing pane makes it do
//   nothing all the same.
// - Commands that write the article table or the review list stop a running find in
//   the archive first.
// - A review and its articles are never deleted while a download run or a reload
//   works: the run writes the article table the deletion would bind elsewhere.
// - Questions go through the program's prompts (platform/prompts.h); modal dialogs of
//   a command run with the categories window hidden where the commands say so.
//
// User-interface thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_state.h"
#include "retrieval/reload.h"

namespace cv {

class CQuery;
class CViewData;
class CCBData;
class ListPane;
class TreePane;
struct TreeNode;

// String-table texts of the commands.
enum : int {
  kTextConfirmDeleteReview = 155,
  kTextConfirmDeleteFilter = 156,
  kTextNewFilterName = 189,
  kTextFixedFilter = 112,
  kTextAskDeleteDuplicates = 281,
  kTextAskDeleteFaulty = 303,
  kTextAskDeleteSameTitle = 304,
  kTextRunBusyRefusal = 23001,
  kTextNoConnection = 249,
};

// The review tree pane (CNTreeView) as the commands use it. Nodes are the model's
// (TreePane::Model()); every change goes through here so that the items follow.
class TreeCommandView {
 public:
  virtual ~TreeCommandView() = default;
  virtual TreePane& Pane() = 0;
  virtual TreeNode* Selected() = 0;
  // Selects a node; the panes follow the selection as after a click.
  virtual void Select(TreeNode* node) = 0;
  virtual void ClearSelection() = 0;
  // Expands a node, adding its children at the first expansion.
  virtual void Expand(TreeNode* node) = 0;
  virtual void EnsureVisible(TreeNode* node) = 0;
  // The whole tree again from the tables; its labels again.
  virtual void Refresh() = 0;
  virtual void RefreshLabels() = 0;
  // Shows the selected node's articles in the list (display mode 3 or 6).
  virtual void ShowSelection(int mode) = 0;
  // Takes out one node with its children.
  virtual void Remove(TreeNode* node) = 0;
  // Empties a filter node: its reviews are listed again at its next expansion.
  virtual void EmptyBranch(TreeNode* node) = 0;
  // The node's label or images changed.
  virtual void NodeChanged(TreeNode* node) = 0;
  virtual void SetRedraw(bool on) = 0;
};

// The article pane (CNDescView).
class ArticleCommandView {
 public:
  virtual ~ArticleCommandView() = default;
  // Stops the page loading, and loads the shown page again.
  virtual void Stop() = 0;
  virtual void Reload() = 0;
  // Scrolls the page down by one page.
  virtual void PageDown() = 0;
  // No article shown: the home page with empty labels.
  virtual void ShowHomePage() = 0;
  virtual void TakeFocus() = 0;
};

// The frame around the panes (CMainFrame).
class FrameCommandView {
 public:
  virtual ~FrameCommandView() = default;
  // The panes; null while they are not there.
  virtual TreeCommandView* Tree() = 0;
  virtual ListPane* List() = 0;
  virtual ArticleCommandView* Article() = 0;
  // Which pane holds the keyboard focus (kTree only for the tree control itself), and
  // giving it back after a command.
  virtual FocusArea Focus() = 0;
  virtual void RestoreFocus(FocusArea area) = 0;
  // Makes a pane the active one (it takes the focus); false when it does not exist.
  virtual bool ActivatePane(FocusArea pane) = 0;
  virtual bool ShiftHeld() = 0;
  // The article pane alone, or the three panes.
  virtual bool Zoomed() = 0;
  virtual void SetZoom(bool on) = 0;
  // Closes the article panes and opens them again for a display mode.
  virtual void SwitchArticlePanes(int mode) = 0;
  // The categories window around a modal dialog, and hidden for a run.
  virtual void WithCategoriesHidden(const std::function<void()>& dialog) = 0;
  virtual void HideCategoryWindow() = 0;
  // Find in the archive.
  virtual bool FindRunning() = 0;
  virtual void StopFind() = 0;
  // The pointer shows that the program works while `work` runs.
  virtual void WithWaitCursor(const std::function<void()>& work) = 0;
  // The deletion of faulty articles behind its progress window (CNListView).
  virtual void DeleteFaultyArticles() = 0;
};

// A review chosen in the move dialog.
struct ChosenReview {
  int32_t id = -1;
  std::string title;
};

// A document the add-article dialog describes (CUrlMonitorDlg in its second mode).
struct AddedDocument {
  std::string url;       // a web address or "file:///" and a local path
  std::string title;
  std::string source;
  std::string section;
  int64_t date = 0;
  int32_t reviewId = -1;
  std::string abstract;  // line breaks as "<br>"
};

class CommandDialogs {
 public:
  virtual ~CommandDialogs() = default;
  // The review sheet on `review` (g_EditQuery): true on OK, with the review edited.
  virtual bool EditReview(CQuery& review, bool isNew) = 0;
  // The filter sheet on `view` (g_CurrentView): true on OK.
  virtual bool EditFilter(CViewData& view) = 0;
  // The review (true) or filter manager.
  virtual void Manage(bool reviews) = 0;
  // "Tutte le notizie...": a time of the chosen day; nothing when cancelled.
  virtual std::optional<int64_t> ChooseRefreshDate() = 0;
  // "Sposta articoli": the review to move to; nothing when cancelled or when no review
  // was chosen.
  virtual std::optional<ChosenReview> ChooseReview(int32_t preselected) = 0;
  // "Aggiungi un documento"; nothing when cancelled.
  virtual std::optional<AddedDocument> AddDocument(int32_t preselectedReview) = 0;
  // "Salva pagina Web come": the path chosen; nothing when cancelled.
  virtual std::optional<std::string> SaveAsPath() = 0;
  // "Cambia data": the time chosen; nothing when cancelled.
  virtual std::optional<int64_t> ChooseArticleDate() = 0;
};

class CommandServices {
 public:
  virtual ~CommandServices() = default;
  // The program's database (null while none is open).
  virtual CCBData* Database() = 0;
  // A download run or a reload works.
  virtual bool RunBusy() = 0;
  // The article list shows the archived articles.
  virtual bool ArchiveView() = 0;
  // The source catalogue from the central server again; false when that failed.
  virtual bool RefreshCatalogue() = 0;
  // The agent: whether it listens, and a message posted to it (kind, w, l).
  virtual bool AgentAnswers() = 0;
  virtual bool PostToAgent(int kind, int64_t w, int64_t l) = 0;
  // The controller: the run flag of a scheduled run cleared, and a run asked for as
  // the user asks.
  virtual void ClearScheduledRun() = 0;
  virtual void RequestRunFromController() = 0;
  // A page fetched with the proxy settings; nothing when the fetch failed.
  virtual std::optional<std::string> FetchPage(const std::string& url) = 0;
  // An address in the desktop's browser.
  virtual void OpenInBrowser(const std::string& url) = 0;
};

// How the list shows an article; for the save-as and the add-article commands.
struct BuiltArticlePage {
  std::string page;
  bool hasAttachment = false;
  std::string attachment;
  std::string extension;
};
using ArticlePageBuilder = std::function<BuiltArticlePage(int row)>;

// ---- rules of the commands, for their tests ----

// The table the review's articles are deleted from besides the one shown: ARTICLES in
// the data folder while the archive is shown, else ARCHIVE in the archive folder when
// its table file exists there. Nothing when there is none.
struct ArticleTableLocation {
  std::string name;
  std::string folder;  // ending with a separator
  bool operator==(const ArticleTableLocation&) const = default;
};
std::optional<ArticleTableLocation> OtherArticleTable(bool archiveView, const std::string& dataFolder,
                                                      const std::string& archiveFolder);

// Deletes every article of the review in table `name` of `folder` through an article
// wrapper of its own (the database's stays bound to the table the list shows); the
// number deleted, -1 when the table does not open.
int DeleteReviewArticlesIn(CCBData& db, int32_t reviewId, const ArticleTableLocation& table);

// The first child of each top-level node that stands for the review: the review under
// the history root, and the review listed under each filter.
std::vector<TreeNode*> CollectReviewItems(const std::vector<TreeNode*>& roots, int32_t reviewId);

// Ctrl+PageUp and Ctrl+PageDown: the node before and after `node` in the tree's order
// of rows, expanding (through `expand`) what must be opened to reach it; null for none.
TreeNode* PreviousTreeTarget(TreeNode* node, const std::vector<TreeNode*>& roots,
                             const std::function<void(TreeNode*)>& expand);
TreeNode* NextTreeTarget(TreeNode* node, const std::vector<TreeNode*>& roots,
                         const std::function<void(TreeNode*)>& expand);

// Ctrl+Up and Ctrl+Down: the row to show, or -1 for none.
int PreviousArticleRow(int shownRow, int rowCount);
int NextArticleRow(int shownRow, int rowCount);

// F6 / Shift+F6: the pane after (or before) the one holding the focus; the tree from
// anywhere else.
FocusArea NextPane(FocusArea focus, bool forward);

// Save as: where an article's stored file goes beside its page: the page's name with
// its ".htm" or ".html" ending replaced by the file's extension, or with the extension
// appended to any other name; never the page's own path.
std::string AttachmentPathFor(const std::string& pagePath, const std::string& extension);
// Writes the page (with "%url%" pointing to the stored file) and the stored file; false
// when a file cannot be written.
bool WriteSavedArticle(const std::string& pagePath, const BuiltArticlePage& built);

// Add article: the stored file's extension, from the last segment of the address's
// path (query and fragment left out): 1 to 8 letters and digits after its last ".",
// else "".
std::string ExtensionFromUrl(const std::string& url);
// A local file's path from a "file:///" address (backslashes as slashes); "" when the
// address is none.
std::string LocalPathOfFileUrl(const std::string& url);

// The record the add-article command stores.
struct AddedArticleRecord {
  int32_t reviewId = -1;
  int64_t date = 0;
  std::string title, source, section, url;
  std::string text;       // the page, or "-" for a stored file
  std::string abstract;
  std::string attachment; // the stored file's bytes
  std::string extension;
};
// Builds it from the dialog's document and what was read or fetched: `page` for a
// page (its links made absolute against the address), `bytes` for a stored file.
// Nothing when both are empty.
std::optional<AddedArticleRecord> BuildAddedArticle(const AddedDocument& doc, const std::string& page,
                                                    const std::string& bytes);
// Appends it to the article table; false when it cannot be written.
bool StoreAddedArticle(CCBData& db, const AddedArticleRecord& record);

// Move and change date: rewrites the records of the list's rows `rows` through the
// database's article wrapper (text not read); `change` sets the fields. A record that
// cannot be reached, or that is another article now (the address differs), is left
// alone. The number of records written; -1 when the table does not open.
int RewriteRowRecords(CCBData& db, ListPane& list, const std::vector<int>& rows,
                      const std::function<void(class CCBArticle&)>& change);

// "Ricarica...": the selected rows of the article list as the reload takes them (the
// list looked up at each call: it may be gone meanwhile).
class ListReloadRows : public ReloadRowSource {
 public:
  explicit ListReloadRows(std::function<ListPane*()> list) : list_(std::move(list)) {}
  int RowCount() override;
  int FocusedSelectedRow() override;
  std::vector<ReloadRow> SelectedRows() override;
  void HideCellTip() override;
  void ShowRow(int row) override;

 private:
  std::function<ListPane*()> list_;
};

class FrameCommands {
 public:
  FrameCommands(FrameCommandView& frame, CommandDialogs& dialogs, CommandServices& services)
      : frame_(frame), dialogs_(dialogs), services_(services) {}

  // The page building of the article pane (save as); without it "Salva come" stores
  // nothing.
  void SetPageBuilder(ArticlePageBuilder builder) { pages_ = std::move(builder); }

  // ---- reviews and filters ----
  void OnTodaysNews();
  void OnTodaysNewsForView();
  void OnAllNews();
  void OnNewQuery();
  void OnNewView();
  void OnProperties();
  void OnDelete();
  void OnEnableQuery();
  void OnManageQueries();
  void OnManageViews();
  // Once the main window is up: the warning about reviews without sources, with the
  // review manager when the user asks for it.
  void CheckQueriesWithoutSources();
  // Also called by the review and filter managers.
  bool EditQueryProperties(int32_t reviewId);
  bool EditViewProperties(int32_t filterId);
  bool DeleteQuery(int32_t reviewId, bool noConfirm, bool quiet);
  bool DeleteView(int32_t filterId, bool noConfirm);
  // The tree shows the review switched on or off: its item and the filters' items.
  void ShowReviewSwitched(int32_t reviewId, bool disabled);
  void DeleteSelectedArticles();
  void SelectQueryItem(int32_t reviewId);

  // ---- articles, navigation and tools ----
  void OnBrowseWeb();
  void OnSaveAs();
  void OnRefreshArticle();
  void OnStopArticle();
  void OnPageDown();
  void OnMoveArticles();
  void OnAddArticle();
  void OnTextOnly();
  void OnDeleteDuplicates();
  void OnDeleteFaulty();
  void OnDeleteSameTitle();
  void OnColorMark(int command);
  void OnNextArticle();
  void OnPrevArticle();
  void OnNextQuery();
  void OnPrevQuery();
  void OnNextPane();
  void OnPrevPane();
  void OnZoom();
  void OnHome();
  // ---- article data ----
  void OnChangeDate();

  // The list filled again with `row` selected: the row handed to the tree pane, the
  // tree's current item selected anew (also after a change of an article's data).
  void RefillList(int row);

  // Runs a command by number; false for a number that is none of these.
  bool Run(int command);
  // The numbers Run takes.
  static const std::vector<int>& Commands();

 private:
  void ReloadCatalogueOnce();
  void ShowArticleStep(bool forward);
  void TreeStep(bool forward);
  void CyclePaneFocus(bool forward);
  void DeleteByKind(int question, const std::function<void(ListPane&)>& remove);
  bool ConfirmArticleDeletion(int count);

  FrameCommandView& frame_;
  CommandDialogs& dialogs_;
  CommandServices& services_;
  ArticlePageBuilder pages_;
};

}  // namespace cv
