// The main window's commands on articles: the web page of an article, saving it,
// moving articles to another review, adding a document, the text-only display, the
// deletions by kind, the category marks, stepping through articles, reviews and
// panes, the zoom, the home page, the page setup, and the change of date of the
// selected articles.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/app_services.h"
#include "pages/browser_pages.h"
#include "app/frame_commands.h"
#include "app/main_commands.h"
#include "classify/categories.h"
#include "pages/page_helpers.h"
#include "panes/list_pane.h"
#include "panes/show_article.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "panes/tree_model.h"
#include "platform/files.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "retrieval/relative_links.h"
#include "sources/monitor_entries.h"
#include "store/cb_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// "Salvando la pagina verrà scritto anche il file %s, che esiste già. Sostituirlo?"
constexpr int kTextSaveAlsoReplaces = 23005;

// Shows one text of the string table as a message; the answer is dropped, so this suits texts that
// ask nothing.
void Notice(int textId, PromptIcon icon = PromptIcon::kExclamation) {
  MessageRequest r;
  r.text = LoadResString(textId);
  r.icon = icon;
  ThePrompts().Message(r);
}

// Compares byte by byte in lower case. The length test comes first, so text[i] stays in range; an
// empty prefix matches any text. The casts to unsigned char are needed because tolower is
// undefined for negative char values, which accented letters can have.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The size test must stand before substr: with a shorter text the unsigned subtraction would wrap
// to a huge position and substr would throw.
bool EndsWithNoCase(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && StartsWithNoCase(text.substr(text.size() - ending.size()), ending.c_str());
}

// A file name as the address of a page beside it: the name percent-encoded (a name
// holds no slash).
std::string RelativeAddress(const std::string& fileName) { return FileAddress(fileName).substr(7); }

// The pointers are borrowed: the model goes on owning the nodes, so the vector must not be kept
// across a change of the top level.
std::vector<TreeNode*> Roots(TreePane& pane) {
  std::vector<TreeNode*> roots;
  for (const auto& r : pane.Model().Roots()) roots.push_back(r.get());
  return roots;
}

// The siblings of a node: its parent's children, or the top-level nodes.
std::vector<TreeNode*> SiblingsOf(TreeNode* node, const std::vector<TreeNode*>& roots) {
  if (!node->parent) return roots;
  std::vector<TreeNode*> siblings;
  for (const auto& c : node->parent->children) siblings.push_back(c.get());
  return siblings;
}

// Finds the node among its siblings and moves by step (-1 or 1). Null means there is no sibling on
// that side, or the node is not in the list at all.
TreeNode* SiblingBeside(TreeNode* node, const std::vector<TreeNode*>& roots, int step) {
  const std::vector<TreeNode*> siblings = SiblingsOf(node, roots);
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] != node) continue;
    // Counted in a signed type: the first sibling with step -1 gives -1, which the range test
    // rejects, where size_t would wrap around.
    const long at = static_cast<long>(i) + step;
    return at >= 0 && at < static_cast<long>(siblings.size()) ? siblings[static_cast<size_t>(at)] : nullptr;
  }
  return nullptr;
}

}  // namespace

// ---- rules ----

int PreviousArticleRow(int shownRow, int rowCount) {
  // The first row and no shown row (-1) have nothing before them. A shown row left over from a
  // longer list is refused too: with 5 rows, 5 still gives 4, but 6 gives -1.
  if (shownRow <= 0 || shownRow - 1 >= rowCount) return -1;
  return shownRow - 1;
}

// With 3 rows, -1 (nothing shown) gives 0, 0 gives 1 and 2 gives -1. An empty list also gives -1,
// since -1 >= 0 - 1 already holds in the first test.
int NextArticleRow(int shownRow, int rowCount) {
  if (shownRow >= rowCount - 1) return -1;
  return shownRow < 0 ? 0 : shownRow + 1;
}

// Forward goes tree, list, article and round to the tree again; backward is the reverse. Focus
// outside the three panes enters at the tree in both directions.
FocusArea NextPane(FocusArea focus, bool forward) {
  switch (focus) {
    case FocusArea::kTree: return forward ? FocusArea::kList : FocusArea::kArticle;
    case FocusArea::kList: return forward ? FocusArea::kArticle : FocusArea::kTree;
    case FocusArea::kArticle: return forward ? FocusArea::kTree : FocusArea::kList;
    default: return FocusArea::kTree;
  }
}

// One step back in the order of the rows from top to bottom. With A holding B and C, followed by
// D: from D it goes to C, from B to A, and from A, as the first root, to null.
TreeNode* PreviousTreeTarget(TreeNode* node, const std::vector<TreeNode*>& roots,
                             const std::function<void(TreeNode*)>& expand) {
  if (!node) return nullptr;
  TreeNode* target = SiblingBeside(node, roots, -1);
  if (!target) return node->parent;
  // The deepest last row of the sibling before, opened level by level.
  for (;;) {
    // Expanded before its children are read: a branch may get its children only on being opened,
    // and would otherwise pass for a leaf.
    expand(target);
    if (target->children.empty()) return target;
    target = target->children.back().get();
  }
}

// One step down in the same order: the first child, else the next sibling of the node or of its
// nearest ancestor that has one. With A holding B and C, followed by D: A gives B, C gives D, D
// gives null.
TreeNode* NextTreeTarget(TreeNode* node, const std::vector<TreeNode*>& roots,
                         const std::function<void(TreeNode*)>& expand) {
  if (!node) return nullptr;
  // Only a node without children needs opening here; children already present are used as they
  // are.
  if (node->children.empty()) expand(node);
  if (!node->children.empty()) return node->children.front().get();
  // Climbs from the node itself, so its own next sibling is tried before those of its parent.
  // Running out of parents means the node was the last row.
  for (TreeNode* n = node; n; n = n->parent)
    if (TreeNode* next = SiblingBeside(n, roots, 1)) return next;
  return nullptr;
}

// Names the stored file after the page: page.html with pdf gives page.pdf, while notes.txt, having
// no page extension to replace, gives notes.txt.pdf. The folder is kept, so both files lie side by
// side.
std::string AttachmentPathFor(const std::string& pagePath, const std::string& extension) {
  const size_t slash = pagePath.find_last_of('/');
  const std::string name = slash == std::string::npos ? pagePath : pagePath.substr(slash + 1);
  std::string path;
  if (EndsWithNoCase(name, ".html")) {
    path = pagePath.substr(0, pagePath.size() - 5) + "." + extension;
  } else if (EndsWithNoCase(name, ".htm")) {
    path = pagePath.substr(0, pagePath.size() - 4) + "." + extension;
  } else {
    path = pagePath + "." + extension;
  }
  // A stored file with the page's own extension goes beside the page, never over it.
  if (path == pagePath) path += "." + extension;
  return path;
}

// Without a stored file the page is written exactly as built. Otherwise %url% in a copy of the
// page becomes the name of the stored file, and success needs both writes; when the first fails
// the page is not attempted.
bool WriteSavedArticle(const std::string& pagePath, const BuiltArticlePage& built) {
  if (!built.hasAttachment) return WriteUserFile(pagePath, built.page);
  const std::string attachmentPath = AttachmentPathFor(pagePath, built.extension);
  const size_t slash = attachmentPath.find_last_of('/');
  const std::string name = slash == std::string::npos ? attachmentPath : attachmentPath.substr(slash + 1);
  std::string page = built.page;
  // The link holds the bare encoded name and no folder, so it still works when the two files are
  // moved together.
  ReplaceAll(page, "%url%", RelativeAddress(name));
  // Both are the user's files: a link at either name is written through, and a file
  // replaced keeps its mode. The stored file first, so that a page is never left
  // pointing at a file that could not be written.
  return WriteUserFile(attachmentPath, built.attachment) && WriteUserFile(pagePath, page);
}

// Takes the extension from the last path segment only, so a dot in a folder name does not count:
// docs.old/report.PDF?v=2 gives PDF, with its case kept, and docs.old/report gives an empty
// string.
std::string ExtensionFromUrl(const std::string& url) {
  // The query and fragment go first, because they may hold slashes and dots of their own. Without
  // either, find_first_of gives npos and substr keeps the whole address.
  std::string path = url.substr(0, url.find_first_of("?#"));
  for (char& c : path)
    if (c == '\\') c = '/';
  const size_t slash = path.find_last_of('/');
  const std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = segment.find_last_of('.');
  if (dot == std::string::npos) return {};
  const std::string ext = segment.substr(dot + 1);
  // The result becomes part of a file name in AttachmentPathFor. Limiting it to 8 ASCII letters or
  // digits keeps out separators, blanks and long tails that merely follow a dot.
  if (ext.empty() || ext.size() > 8) return {};
  for (unsigned char c : ext)
    if (c > 127 || !std::isalnum(c)) return {};
  return ext;
}

std::string LocalPathOfFileUrl(const std::string& url) { return LocalPathOfFileAddress(url); }

// Turns a document and its content into a record, as a page or as a stored file. A page that is
// not empty wins over bytes; when both are empty there is nothing to keep and the result is
// nullopt.
std::optional<AddedArticleRecord> BuildAddedArticle(const AddedDocument& doc, const std::string& page,
                                                    const std::string& bytes) {
  if (page.empty() && bytes.empty()) return std::nullopt;
  AddedArticleRecord r;
  r.reviewId = doc.reviewId;
  r.date = doc.date;
  r.title = doc.title;
  r.source = doc.source;
  r.section = doc.section;
  r.url = doc.url;
  r.abstract = doc.abstract;
  if (!page.empty()) {
    r.text = page;
    // The page is stored away from its site, so the base address lets its relative links and
    // images still resolve against the original address.
    InsertBaseHref(r.text, doc.url);
  } else {
    r.text.assign(1, '-');  // an article kept as a file has "-" for its text
    r.attachment = bytes;
    r.extension = ExtensionFromUrl(doc.url);
  }
  return r;
}

// Writes through the article wrapper of db, which other commands share; hence the resetting of its
// fields before and after the write. False means the table did not open, or AddNew or Update
// failed.
bool StoreAddedArticle(CCBData& db, const AddedArticleRecord& record) {
  CCBArticle& a = db.articles;
  a.skipText = false;
  if (!a.Open(0)) return false;
  // The fields are filled after AddNew, and those the record has no value for are emptied
  // explicitly, so that values left in the wrapper by an earlier article do not end up in the new
  // one.
  bool ok = a.AddNew();
  if (ok) {
    a.reviewId = record.reviewId;
    a.date = static_cast<time_t>(record.date);
    a.artDate = 0;
    a.title = record.title;
    a.author.clear();
    a.source = record.source;
    a.section = record.section;
    a.url = record.url;
    a.frame.clear();
    a.text = record.text;
    a.abstractText = record.abstract;
    a.attachmentExt = record.extension;
    a.blob = record.attachment;
    a.read = 0;
    a.category = 0;
    a.relevance = 0;
    ok = a.Update();
  }
  // Done after a failure too: the attachment must not linger in the shared wrapper, where it would
  // hold memory and could go along with a later write.
  a.attachmentExt.clear();
  a.blob.clear();
  a.Close();
  return ok;
}

// Applies one change to the stored article behind each given row. Returns the number of records
// written, or -1 when the table does not open; rows without a record or whose article is gone are
// passed over, so the number may be smaller than that of the rows.
int RewriteRowRecords(CCBData& db, ListPane& list, const std::vector<int>& rows,
                      const std::function<void(CCBArticle&)>& change) {
  CCBArticle& a = db.articles;
  if (!a.Open(0)) return -1;
  // The callers change only a review number or a date, so the long text is left out of the work.
  // The flag is shared state: its earlier value is kept here and put back after the loop.
  const bool skip = a.skipText;
  a.skipText = true;
  int written = 0;
  bool gone = false;
  for (int k : rows) {
    const ListRowRecord* row = list.RowAt(k);
    if (!row) continue;
    // The record number may name another article after the table was packed: the
    // row's article is found again, or left alone when it is no longer there.
    if (!GoToListRow(a, *row)) {
      gone = true;
      continue;
    }
    change(a);
    if (a.Update()) ++written;
  }
  a.skipText = skip;
  a.Close();
  // Said once after the loop, however many rows were missing, and with the table already closed
  // while the user reads it.
  if (gone) ThePaneHost().Notice(LoadResString(IDS_CANNOT_CONTINUE), LoadResString(IDS_ROWS_GONE));
  return written;
}

// ---- reload ----

int ListReloadRows::RowCount() {
  // The list is asked for at each call, here and in the methods below, because there may be none;
  // a missing list counts as having no rows.
  ListPane* list = list_();
  return list ? list->Port().ItemCount() : 0;
}

int ListReloadRows::FocusedSelectedRow() {
  ListPane* list = list_();
  return list ? list->Port().FocusedSelectedRow() : -1;
}

// Copies what a reload needs out of the row records, so the result does not depend on the list
// afterwards. Rows without a record are left out, and the result may be shorter than the
// selection.
std::vector<ReloadRow> ListReloadRows::SelectedRows() {
  std::vector<ReloadRow> rows;
  ListPane* list = list_();
  if (!list) return rows;
  for (int k : list->Port().SelectedRows()) {
    const ListRowRecord* r = list->RowAt(k);
    if (!r) continue;
    rows.push_back({RowText(r->url), r->recno, RowText(r->paper), RowText(r->title), r->reviewId});
  }
  return rows;
}

void ListReloadRows::HideCellTip() {
  if (ListPane* list = list_()) list->Port().HideTitleTip();
}

void ListReloadRows::ShowRow(int row) {
  if (ListPane* list = list_()) list->OnShowRow(row);
}

// ---- commands ----

void FrameCommands::RefillList(int row) {
  // Refills the list by selecting the current tree node again; row is where the list is to stand
  // afterwards. Without a selected node nothing happens.
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  TreeNode* current = tree->Selected();
  if (!current) return;
  // Must be set before the node is selected again, since that selection is what uses it.
  tree->Pane().pendingRow = row;
  // Selecting a node that is already selected would be no change; clearing first makes the next
  // call count as a new selection.
  tree->ClearSelection();
  tree->Select(current);
  tree->Expand(current);
}

// Acts on the focused row only if it is also selected. An address that is not a web address is
// passed over silently.
void FrameCommands::OnBrowseWeb() {
  ListPane* list = frame_.List();
  if (!list) return;
  const ListRowRecord* row = list->RowAt(list->Port().FocusedSelectedRow());
  if (!row) return;
  // Only web addresses go to the desktop's browser.
  const std::string url = RowText(row->url);
  if (IsWebAddress(url)) services_.OpenInBrowser(url);
}

void FrameCommands::OnSaveAs() {
  std::optional<std::string> path;
  frame_.WithCategoriesHidden([&] { path = dialogs_.SaveAsPath(); });
  // Fetched after the dialog rather than before it, and the row is read after it too: the panes
  // may have changed while the chooser was open.
  ListPane* list = frame_.List();
  if (!path || path->empty() || !list || !pages_) return;
  const int k = list->Port().FocusedSelectedRow();
  if (!list->RowAt(k)) return;
  const BuiltArticlePage built = pages_(k);
  // An empty page was reported by the page builder.
  if (!built.hasAttachment && built.page.empty()) return;
  if (built.hasAttachment) {
    // The file chooser asked about the page's own name only: the stored file written
    // beside it may replace something too, which the user is asked about first.
    const std::string attachment = AttachmentPathFor(*path, built.extension);
    struct stat st {};
    // lstat does not follow links, so a symbolic link at that name counts as existing even when
    // its target is missing, and the user is asked.
    if (::lstat(attachment.c_str(), &st) == 0) {
      MessageRequest r;
      r.text = LoadResStringWith(kTextSaveAlsoReplaces, {attachment});
      r.icon = PromptIcon::kQuestion;
      r.buttons = PromptButtons::kYesNo;
      // Anything but yes ends the command before either file is written.
      if (ThePrompts().Message(r) != kAnswerYes) return;
    }
  }
  if (!WriteSavedArticle(*path, built)) Notice(23003, PromptIcon::kStop);
}

void FrameCommands::OnRefreshArticle() {
  if (ArticleCommandView* article = frame_.Article()) {
    // A load still under way is ended first, so that it does not run into the new one.
    article->Stop();
    article->Reload();
  }
}

void FrameCommands::OnStopArticle() {
  if (ArticleCommandView* article = frame_.Article()) article->Stop();
}

void FrameCommands::OnPageDown() {
  ArticleCommandView* article = frame_.Article();
  // The key scrolls only while the article pane has the focus; elsewhere the command does nothing.
  if (article && frame_.Focus() == FocusArea::kArticle) article->PageDown();
}

// Moves the selected articles to a chosen review: the cached rows get its name, the stored records
// its number, and then the list is filled again.
void FrameCommands::OnMoveArticles() {
  ListPane* list = frame_.List();
  if (!list) return;
  const std::vector<int> before = list->Port().SelectedRows();
  const ListRowRecord* first = before.empty() ? nullptr : list->RowAt(before.front());
  // The dialog opens on the review of the first selected article, or on none (-1) when nothing is
  // selected.
  const int32_t preselected = first ? first->reviewId : -1;
  if (frame_.FindRunning()) frame_.StopFind();
  std::optional<ChosenReview> chosen;
  frame_.WithCategoriesHidden([&] { chosen = dialogs_.ChooseReview(preselected); });
  // The list and the selection are read again, because the dialog may have outlived what was read
  // before it.
  list = frame_.List();
  CCBData* db = services_.Database();
  if (!chosen || !list || !db) return;
  const std::vector<int> rows = list->Port().SelectedRows();
  if (rows.empty()) return;
  for (int k : rows) {
    // Row gives direct access to a cached row, so a row number past the end of the cache is
    // skipped first.
    if (k >= list->Cache().RowCount()) continue;
    ListRowRecord* row = list->Cache().Row(k);
    // The name field has a fixed size: a longer title is cut to fit and still ends with its zero
    // byte.
    std::snprintf(row->reviewName, sizeof row->reviewName, "%s", chosen->title.c_str());
  }
  const int32_t id = chosen->id;
  RewriteRowRecords(*db, *list, rows, [id](CCBArticle& a) { a.reviewId = id; });
  list->Port().Invalidate();
  RefillList(rows.front());
}

// Stores a document as a new article. The content comes from a local file or from the network,
// BuildAddedArticle decides its form, and StoreAddedArticle writes it; a failed read and an empty
// document both end in the same notice.
void FrameCommands::OnAddArticle() {
  if (!frame_.List()) return;
  // Stays -1, no review proposed, unless the tree stands on a review or on a review within a
  // filter.
  int32_t review = -1;
  if (TreeCommandView* tree = frame_.Tree()) {
    const TreeNode* node = tree->Selected();
    if (node && (node->ref.kind == NodeKind::kReview || node->ref.kind == NodeKind::kFilterReview))
      review = node->ref.reviewId;
  }
  std::optional<AddedDocument> doc;
  frame_.WithCategoriesHidden([&] { doc = dialogs_.AddDocument(review); });
  CCBData* db = services_.Database();
  if (!doc || !db) return;
  db->articles.skipText = false;
  std::string page, bytes;
  if (StartsWithNoCase(doc->url, "file:///")) {
    // Changed in the document itself, so the article is also stored with forward slashes in its
    // address.
    for (char& c : doc->url)
      if (c == '\\') c = '/';
    const std::string path = LocalPathOfFileUrl(doc->url);
    std::string content = ReadWholeFile(path).value_or("");
    // A local address containing .htm, which covers .html, is read as a page; other local files
    // become attachments. What is fetched from the network is treated as a page.
    if (doc->url.find(".htm") != std::string::npos) page = std::move(content);
    else bytes = std::move(content);
  } else {
    page = services_.FetchPage(doc->url).value_or("");
  }
  if (frame_.FindRunning()) frame_.StopFind();
  const std::optional<AddedArticleRecord> record = BuildAddedArticle(*doc, page, bytes);
  if (!record) {
    Notice(23002);
    return;
  }
  if (!StoreAddedArticle(*db, *record)) {
    Notice(23003, PromptIcon::kStop);
    return;
  }
  // The cached rows date from before the new article. They are dropped before the selection is
  // shown again, so that the list reads the table afresh.
  if (ListPane* list = frame_.List()) list->Cache().ResetCache();
  if (TreeCommandView* tree = frame_.Tree()) {
    if (const TreeNode* node = tree->Selected()) tree->ShowSelection(DisplayModeOf(node->ref));
  }
}

void FrameCommands::OnTextOnly() {
  // Turns any value other than 0 into 0, and 0 into 1. The new value is set for the running
  // program and also written to the registry, so the choice outlasts the session.
  const int on = g_Settings.showTextOnly.load() != 0 ? 0 : 1;
  g_Settings.showTextOnly = on;
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowTextOnly", static_cast<uint32_t>(on));
  ListPane* list = frame_.List();
  if (!list || list->ShownRow() < 0) return;
  const int row = list->ShownRow();
  // The row is forgotten first, so that showing the same row again builds the article anew in the
  // changed display.
  list->SetShownRow(-1);
  list->ShowArticle(row);
}

// Shared course of the three deletions by kind: remove runs only on a list with rows, and only
// after the question was answered with 1 or had been switched off earlier.
void FrameCommands::DeleteByKind(int question, const std::function<void(ListPane&)>& remove) {
  ListPane* list = frame_.List();
  if (!list || list->Port().ItemCount() == 0) return;
  // One "do not ask again" box for the three kinds.
  if (g_Settings.hideDeleteDupPopup == 0 &&
      AskWithDontShowAgain(question, g_Settings.hideDeleteDupPopup, "hideDeleteDupPopup", 1) != 1)
    return;
  remove(*list);
}

void FrameCommands::OnDeleteDuplicates() {
  DeleteByKind(kTextAskDeleteDuplicates, [](ListPane& l) { l.DeleteDuplicates(); });
}

void FrameCommands::OnDeleteFaulty() {
  // This kind is handled by the frame, so the list passed in serves only the shared check for
  // rows.
  DeleteByKind(kTextAskDeleteFaulty, [this](ListPane&) { frame_.DeleteFaultyArticles(); });
}

void FrameCommands::OnDeleteSameTitle() {
  DeleteByKind(kTextAskDeleteSameTitle, [](ListPane& l) { l.DeleteSameTitle(); });
}

void FrameCommands::OnColorMark(int command) {
  ListPane* list = frame_.List();
  if (!list || list->Port().SelectedRows().empty()) return;
  // The commands are consecutive and follow the order of the categories: the first gives index 0,
  // the third index 2. The caller must pass a command of that range, as Run does.
  list->SetCategory(TheCategories().GetAt(command - kCmdColorMarkFirst).id);
}

// Steps from the row shown in the article pane, which need not be the focused row. At either end
// target is -1 and selection and article stay as they are.
void FrameCommands::ShowArticleStep(bool forward) {
  ListPane* list = frame_.List();
  if (!list) return;
  const int count = list->Port().ItemCount();
  const int target = forward ? NextArticleRow(list->ShownRow(), count) : PreviousArticleRow(list->ShownRow(), count);
  if (target < 0) return;
  // Shift keeps the earlier selection; the new row joins it.
  if (!frame_.ShiftHeld()) list->Port().ClearSelection();
  list->Port().SetRowState(target, true);
  list->Port().EnsureVisible(target);
  list->ShowArticle(target);
  frame_.ActivatePane(FocusArea::kArticle);
  if (ArticleCommandView* article = frame_.Article()) article->TakeFocus();
}

void FrameCommands::OnNextArticle() { ShowArticleStep(true); }
void FrameCommands::OnPrevArticle() { ShowArticleStep(false); }

// Moves the tree selection one row; the rules for the target only open branches through the
// callback, and the selection changes here.
void FrameCommands::TreeStep(bool forward) {
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  TreeNode* node = tree->Selected();
  if (!node) return;
  const auto expand = [tree](TreeNode* n) { tree->Expand(n); };
  const std::vector<TreeNode*> roots = Roots(tree->Pane());
  TreeNode* target = forward ? NextTreeTarget(node, roots, expand) : PreviousTreeTarget(node, roots, expand);
  // At the first or last row there is no target, and the selection stays.
  if (!target || target == node) return;
  tree->Select(target);
  tree->EnsureVisible(target);
  // The focus goes to the article although the step was in the tree, so that OnPageDown, which
  // needs that focus, works straight away.
  frame_.ActivatePane(FocusArea::kArticle);
}

void FrameCommands::OnNextQuery() { TreeStep(true); }
void FrameCommands::OnPrevQuery() { TreeStep(false); }

void FrameCommands::CyclePaneFocus(bool forward) { frame_.ActivatePane(NextPane(frame_.Focus(), forward)); }

void FrameCommands::OnNextPane() { CyclePaneFocus(true); }
void FrameCommands::OnPrevPane() { CyclePaneFocus(false); }

void FrameCommands::OnZoom() { frame_.SetZoom(!frame_.Zoomed()); }

void FrameCommands::OnHome() {
  ListPane* list = frame_.List();
  if (!list) return;
  for (int row : list->Port().SelectedRows()) list->Port().SetRowState(row, false);
  // With no shown row, the next-article command starts again at row 0 and the previous-article
  // command does nothing.
  list->SetShownRow(-1);
  list->Port().Invalidate();
  if (ArticleCommandView* article = frame_.Article()) {
    article->ShowHomePage();
    article->TakeFocus();
  }
}


// Follows the course of OnMoveArticles: ask, read list and selection again, rewrite the records,
// refill the list.
void FrameCommands::OnChangeDate() {
  if (!frame_.List()) return;
  if (frame_.FindRunning()) frame_.StopFind();
  std::optional<int64_t> when;
  frame_.WithCategoriesHidden([&] { when = dialogs_.ChooseArticleDate(); });
  ListPane* list = frame_.List();
  CCBData* db = services_.Database();
  if (!when || !list || !db) return;
  const std::vector<int> rows = list->Port().SelectedRows();
  if (rows.empty()) return;
  const time_t date = static_cast<time_t>(*when);
  // Only date is changed; artDate, the other date of the record, keeps its value.
  RewriteRowRecords(*db, *list, rows, [date](CCBArticle& a) { a.date = date; });
  list->Port().Invalidate();
  RefillList(rows.front());
}

// ---- dispatch ----

bool FrameCommands::Run(int command) {
  // The category marks are a range of numbers rather than single cases, so they are tested before
  // the switch.
  if (IsColorMarkCommand(command)) {
    OnColorMark(command);
    return true;
  }
  switch (command) {
    case kCmdTodaysNews: OnTodaysNews(); return true;
    case kCmdTodaysNewsForView: OnTodaysNewsForView(); return true;
    case kCmdAllNews: OnAllNews(); return true;
    case kCmdNewQuery: OnNewQuery(); return true;
    case kCmdNewView: OnNewView(); return true;
    case kCmdProperties: OnProperties(); return true;
    case kCmdDelete: OnDelete(); return true;
    case kCmdEnableQuery: OnEnableQuery(); return true;
    case kCmdManageQueries: OnManageQueries(); return true;
    case kCmdManageViews: OnManageViews(); return true;
    case kCmdBrowseWeb: OnBrowseWeb(); return true;
    case kCmdSaveAs: OnSaveAs(); return true;
    case kCmdRefreshArticle: OnRefreshArticle(); return true;
    case kCmdStopArticle: OnStopArticle(); return true;
    case kCmdPageDown: OnPageDown(); return true;
    case kCmdMoveArticles: OnMoveArticles(); return true;
    case kCmdAddArticle: OnAddArticle(); return true;
    case kCmdTextOnly: OnTextOnly(); return true;
    case kCmdDeleteDuplicates: OnDeleteDuplicates(); return true;
    case kCmdDeleteFaulty: OnDeleteFaulty(); return true;
    case kCmdDeleteSameTitle: OnDeleteSameTitle(); return true;
    case kCmdNextArticle: OnNextArticle(); return true;
    case kCmdPrevArticle: OnPrevArticle(); return true;
    case kCmdNextQuery: OnNextQuery(); return true;
    case kCmdPrevQuery: OnPrevQuery(); return true;
    case kCmdNextPane: OnNextPane(); return true;
    case kCmdPrevPane: OnPrevPane(); return true;
    case kCmdZoom: OnZoom(); return true;
    case kCmdHome: OnHome(); return true;
    case kCmdChangeDate: OnChangeDate(); return true;
    // False tells the caller that the command is not one of these and is still to be handled.
    default: return false;
  }
}

// The numbers Run accepts. The two lists are kept by hand: a new case in the switch must be added
// here too.
const std::vector<int>& FrameCommands::Commands() {
  // Built at the first call and kept for the life of the program, so the reference returned stays
  // valid.
  static const std::vector<int> commands = [] {
    std::vector<int> c = {
        kCmdTodaysNews, kCmdTodaysNewsForView, kCmdAllNews, kCmdNewQuery, kCmdNewView, kCmdProperties,
        kCmdDelete, kCmdEnableQuery, kCmdManageQueries, kCmdManageViews, kCmdBrowseWeb, kCmdSaveAs,
        kCmdRefreshArticle, kCmdStopArticle, kCmdPageDown, kCmdMoveArticles, kCmdAddArticle, kCmdTextOnly,
        kCmdDeleteDuplicates, kCmdDeleteFaulty, kCmdDeleteSameTitle, kCmdNextArticle, kCmdPrevArticle,
        kCmdNextQuery, kCmdPrevQuery, kCmdNextPane, kCmdPrevPane, kCmdZoom, kCmdHome, kCmdChangeDate};
    // The range includes its last number, hence <=.
    for (int id = kCmdColorMarkFirst; id <= kCmdColorMarkLast; ++id) c.push_back(id);
    return c;
  }();
  return commands;
}

}  // namespace cv
