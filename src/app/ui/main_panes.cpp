/*
 * Connects the tree, list and article panes to the main window in both directions. Attach installs
 * the object as pane host and as the frame's first command target, and Detach or the destructor
 * undoes it. Panes are not stored: each call looks them up again through the frame, so a closed
 * pane or a detached frame gives null and the call does nothing or returns a neutral value. State
 * for the menus flows from the panes through Describe into the frame's snapshot, while commands
 * and article requests flow from the panes to the frame or to the one ArticleShowing object.
 */
#include "app/ui/main_panes.h"

#include <algorithm>
#include <utility>

#include "app/app_services.h"
#include "app/main_commands.h"
#include "app/ui/browser_wx.h"
#include "app/ui/main_frame.h"
#include "panes/list_pane.h"
#include "panes/tree_model.h"
#include "panes/ui/float_category.h"
#include "panes/ui/list_view.h"
#include "panes/ui/tree_view.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "reviews/query_cache.h"

namespace cv {
namespace {

// The article pane posts the frame's own command numbers.
constexpr std::pair<int, int> kPaneCommands[] = {
    {kPaneCmdAbout, kCmdAbout}, {kPaneCmdOptions, kCmdOptions}, {kPaneCmdTodaysNews, kCmdTodaysNews},
    {kPaneCmdNewQuery, kCmdNewQuery}, {kPaneCmdReload, kCmdReload}, {kPaneCmdStopBrowser, kCmdStopArticle},
    {kPaneCmdPrevQuery, kCmdPrevQuery}, {kPaneCmdNextQuery, kCmdNextQuery},
    {kPaneCmdPrevArticle, kCmdPrevArticle}, {kPaneCmdNextArticle, kCmdNextArticle},
    {kPaneCmdBrowseWeb, kCmdBrowseWeb}, {kPaneCmdSendMail, kCmdSendMail},
    {kPaneCmdManageViews, kCmdManageViews}, {kPaneCmdPrint, kCmdPrint},
    {kPaneCmdManageQueries, kCmdManageQueries}, {kPaneCmdFindInArchive, kCmdFindInArchive},
    {kPaneCmdNextPane, kCmdNextPane}, {kPaneCmdPrevPane, kCmdPrevPane},
};
// PostCommand hands a pane's number to the frame without translating it, so the two sets must
// agree. A number changed on one side only stops the build here.
static_assert(std::ranges::all_of(kPaneCommands, [](auto p) { return p.first == p.second; }));

// No node and a kNoData node differ: the first gives kNone, the second the history root. Year,
// month and day nodes share one value. The switch has no default, and the last return catches a
// kind outside the enumeration.
TreeSelection SelectionOf(const TreeNode* node) {
  if (!node) return TreeSelection::kNone;
  switch (node->ref.kind) {
    case NodeKind::kNoData: return TreeSelection::kHistoryRoot;
    case NodeKind::kReview: return TreeSelection::kReview;
    case NodeKind::kYear:
    case NodeKind::kMonth:
    case NodeKind::kDay: return TreeSelection::kDateNode;
    case NodeKind::kFilter: return TreeSelection::kFilter;
    case NodeKind::kFilterReview: return TreeSelection::kFilterReview;
  }
  return TreeSelection::kNone;
}

// Gives null both for a missing pane and for one whose content is of another type, so callers need
// a single check.
template <typename T>
T* ContentOf(CNView* pane) {
  return pane ? dynamic_cast<T*>(pane->Content()) : nullptr;
}

}  // namespace

MainPanes::MainPanes(std::function<CCBData*()> database) : database_(std::move(database)) {}

// The command target captures this object, so it must be taken from the frame before the object
// goes. This touches the frame: when the frame dies first, Detach has to run before that, which
// leaves frame_ null here.
MainPanes::~MainPanes() {
  if (frame_) frame_->SetFirstCommandTarget(nullptr);
  Detach();
}

PaneLayout::Factories MainPanes::Factories() {
  PaneLayout::Factories f;
  f.tree = [](wxWindow* parent) -> wxWindow* { return new CNTreeView(parent); };
  f.list = [](wxWindow* parent) -> wxWindow* { return new CNListView(parent); };
  // The article pane keeps no route of its own to the frame; it is given this object, which must
  // therefore still exist when the factory runs.
  f.article = [this](wxWindow* parent) -> wxWindow* { return new CNDescView(parent, this); };
  return f;
}

void MainPanes::Attach(CMainFrame* frame) {
  frame_ = frame;
  SetPaneHost(this);
  // Commands reach the tree pane first: renaming its item in place (F2) is its own.
  frame_->SetFirstCommandTarget([this](int command) {
    // The tree is looked up at each command, not captured once. Returning false passes the command
    // on to the frame's own handlers, which also happens to a rename when there is no tree.
    CNTreeView* tree = Tree();
    if (command != kTreeCmdRename || !tree) return false;
    tree->BeginRename();
    return true;
  });
  // The tree selected its first item while it was built, with nobody to tell: show it now.
  if (CNTreeView* tree = Tree()) {
    const TreeNode* node = tree->NodeOf(tree->Tree()->GetSelection());
    // The null first argument stands for the previous node: there was none to leave.
    if (node) tree->Pane().OnSelectionChanged(nullptr, node);
  }
}

void MainPanes::Detach() {
  // Clears the host only if it is still this object, so a host installed later by another one
  // stays in place.
  if (&ThePaneHost() == this) SetPaneHost(nullptr);
  frame_ = nullptr;
}

CNTreeView* MainPanes::Tree() const { return frame_ ? ContentOf<CNTreeView>(frame_->GetTreeView()) : nullptr; }

CNListView* MainPanes::ListView() const { return frame_ ? ContentOf<CNListView>(frame_->GetListView()) : nullptr; }

CNDescView* MainPanes::DescView() const { return frame_ ? ContentOf<CNDescView>(frame_->GetDescView()) : nullptr; }

// An empty selection and a selected kNoData node give the same kind here. Code that must tell them
// apart has to look at the node pointer, as Describe does.
NodeRef MainPanes::SelectedNode() const {
  CNTreeView* tree = Tree();
  const TreeNode* node = tree ? tree->NodeOf(tree->Tree()->GetSelection()) : nullptr;
  return node ? node->ref : NodeRef{};
}

void MainPanes::Describe(UiSnapshot& ui) const {
  {
    // The inner block limits the lock to reading the size; it is released before the panes are
    // asked.
    CQueryLock lock(true);
    ui.reviewCount = g_QueryCache.GetSize();
  }
  if (CNTreeView* tree = Tree()) {
    const TreeNode* node = tree->NodeOf(tree->Tree()->GetSelection());
    ui.selection = SelectionOf(node);
    if (node) {
      ui.filterId = node->ref.filterId;
      if (node->ref.kind == NodeKind::kReview || node->ref.kind == NodeKind::kFilterReview)
        ui.reviewDisabled = IsQueryDisabled(node->ref.reviewId) != 0;
    }
  }
  // Without a list the list fields keep the values the snapshot came with.
  if (CNListView* list = ListView()) {
    ui.rightSplitter = true;
    ui.listRows = list->ItemCount();
    const std::vector<int> selected = list->SelectedRows();
    ui.selectedRows = static_cast<int>(selected.size());
    // The focused row counts only if it is also selected, otherwise it is negative. It may differ
    // from the first selected row: with rows 2 and 5 selected and the focus on 5, the
    // firstSelected fields describe row 2 and focusedSelectedLearned row 5.
    const int focused = list->FocusedSelectedRow();
    ui.focusedSelectedRow = focused >= 0;
    ui.shownRow = list->Pane().ShownRow();
    if (!selected.empty()) {
      if (const ListRowRecord* row = list->Pane().RowAt(selected.front())) {
        // Only the lowest bit is tested: a pageKind of 3 counts as learned, 2 does not.
        ui.firstSelectedLearned = (row->pageKind & 1) != 0;
        ui.firstSelectedCategory = row->category;
      }
    }
    if (focused >= 0) {
      if (const ListRowRecord* row = list->Pane().RowAt(focused)) ui.focusedSelectedLearned = (row->pageKind & 1) != 0;
    }
  }
}

void MainPanes::UpdateFonts() {
  if (CNTreeView* tree = Tree()) tree->UpdateFonts();
  if (CNListView* list = ListView()) list->UpdateFonts();
}

void MainPanes::ApplyLook(int look) {
  CNTreeView* tree = Tree();
  if (!tree) return;
  TreeColourTable& c = tree->Tree()->Colours();
  // A freshly built table supplies the default colours, so look 0 restores them after another look
  // has overwritten them. Any other value gets the greys.
  const TreeColourTable office;
  c.normalTop = look == 0 ? office.normalTop : Rgb(250, 250, 252);
  c.normalBottom = look == 0 ? office.normalBottom : Rgb(222, 222, 230);
  c.normalTopLine = look == 0 ? office.normalTopLine : Rgb(205, 205, 214);
  c.normalBottomLine = look == 0 ? office.normalBottomLine : Rgb(150, 150, 162);
  tree->Tree()->Refresh();
}

void MainPanes::SetCategory(int32_t category) {
  if (CNListView* list = ListView()) list->Pane().SetCategory(category);
}

// The cv:: is needed: inside the class the plain name means this member, which would call itself.
bool MainPanes::ConfirmDeleteArticles(const std::string& question) { return cv::ConfirmDeleteArticles(question) == 1; }

ListPane* MainPanes::List() {
  CNListView* list = ListView();
  return list ? &list->Pane() : nullptr;
}

int MainPanes::OpenListMode() const { return ListView() && frame_ ? frame_->Panels().OpenMode() : 0; }

void MainPanes::SwitchArticlePanes(int mode) {
  if (!frame_) return;
  frame_->CloseArticlePanes();
  frame_->OpenArticlePanes(mode);
}

void MainPanes::ShowHomePage(bool onlyFirstTime) {
  if (CNDescView* pane = DescView()) pane->ShowHomePage(onlyFirstTime);
}

void MainPanes::SetArticleReviewLabel(const std::string& label) {
  if (CNDescView* pane = DescView()) {
    pane->State().review = label;
    pane->ShowState();
  }
}

// The side object wraps the list for this call only; what must last between articles stays in
// showing_. The article pane may be null here.
void MainPanes::ShowArticle(ListPane& list, int index, bool highlight, int* findCounter) {
  ListPaneSide side(list);
  showing_.Show(index, highlight, findCounter, side, DescView(), this, FrameExists());
}

void MainPanes::PostCommand(int command) {
  // After the browser's own event has ended: the command may replace its page.
  if (CMainFrame* frame = frame_) frame->CallAfter([frame, command] { frame->RunCommand(command); });
}

void MainPanes::DeleteSelectedArticles() {
  if (deleteSelected_) {
    deleteSelected_();
    return;
  }
  if (CNListView* list = ListView()) list->Pane().DeleteSelected();
}

void MainPanes::ShowListMenu(const wxPoint& screenPoint) {
  if (CNListView* list = ListView()) list->ShowContextMenu(screenPoint, true);
}

bool MainPanes::ShowFocusedRowAgain(bool keywordHighlight, int* findCounter) {
  CNListView* list = ListView();
  const int row = list ? list->FocusedSelectedRow() : -1;
  if (row < 0) return false;
  // Resetting the shown row to -1 first means the row no longer counts as the one on screen when
  // ShowArticle is asked for it again.
  list->Pane().SetShownRow(-1);
  ShowArticle(list->Pane(), row, keywordHighlight, findCounter);
  return true;
}

void MainPanes::SelectCategory(int32_t categoryId) {
  CFloatCategory* window = frame_ ? frame_->CategoryWindow() : nullptr;
  if (!window) return;
  wxListCtrl* items = window->List();
  for (long i = 0; i < items->GetItemCount(); ++i) {
    const bool mine = window->CategoryAt(i) == categoryId;
    // The mask names both state bits, so rows that don't match lose selection and focus. An id
    // found in no row leaves nothing selected.
    items->SetItemState(i, mine ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
}

void MainPanes::OpenInBrowser(const std::string& url) { BrowserOpenInNewWindow(nullptr, Cp1252ToUtf8(url)); }

void MainPanes::ShowCategoryWindow() {
  if (frame_) frame_->ShowCategoryWindow(true);
}

void MainPanes::HideCategoryWindow() {
  if (frame_) frame_->ShowCategoryWindow(false);
}

void MainPanes::RefillList(int row) {
  if (refill_) refill_(row);
}

void MainPanes::RefillIfTableReplaced() {
  CNListView* view = ListView();
  if (!view || !refill_) return;
  ListPane& list = view->Pane();
  if (!list.TableReplacedSinceFill()) return;
  LogLine("the article table was replaced by another process: the list is filled again");
  // The refill takes a row to go to: focused row 7 is passed as 7, and -1, when no selected row
  // has the focus, becomes 0.
  refill_(std::max(0, list.Port().FocusedSelectedRow()));
}

void MainPanes::RunCommand(int command) {
  if (frame_) frame_->RunCommand(command);
}

// The override stays until this is called again with no pane, so whoever sets it for a menu must
// also clear it afterwards.
void MainPanes::SetContextMenuPane(std::optional<ContextMenuPane> pane) {
  if (!frame_) return;
  if (!pane) {
    frame_->SetFocusOverride(std::nullopt);
    return;
  }
  switch (*pane) {
    case ContextMenuPane::kTree: frame_->SetFocusOverride(FocusArea::kTree); break;
    case ContextMenuPane::kList: frame_->SetFocusOverride(FocusArea::kList); break;
    case ContextMenuPane::kArticle: frame_->SetFocusOverride(FocusArea::kArticle); break;
  }
}

bool MainPanes::CommandEnabled(int command) const {
  // An enabled state that is set decides alone; when it is left open, the command counts as
  // enabled if the frame has a handler for it.
  return frame_ ? frame_->StateOf(command).enabled.value_or(frame_->HasHandler(command)) : false;
}

std::string MainPanes::CommandText(int command, const std::string& text) const {
  if (!frame_) return text;
  const CommandState state = frame_->StateOf(command);
  // The frame's texts are UTF-8 and the panes' are CP1252, so a replaced text is converted, while
  // the caller's own goes back unchanged.
  return state.text ? Utf8ToCp1252(*state.text) : text;
}

}  // namespace cv
