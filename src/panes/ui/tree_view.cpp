/*
 * Shows the model's node tree in a tree control and turns the user's actions into model changes
 * and pane notifications. Each item points at its node through NodeData, and items_ leads back
 * from node to item, so both must be updated whenever nodes come or go. The model owns the nodes:
 * items and map entries are removed first, the nodes last. While items are being removed,
 * rebuilding_ is set, so that the selection and collapse handlers ignore the events this causes.
 * The control itself lets the toolkit draw the rows and then paints its own headers and shortened
 * labels over them.
 */
#include "panes/ui/tree_view.h"
#include "panes/ui/menu_key_hint.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <functional>

#include "panes/pane_host.h"
#include "panes/ui/pane_base.h"
#include "panes/ui/caption_strip.h"
#include "panes/ui/pane_art.h"

namespace cv {

namespace {

// An item's node. The model owns the nodes; an item only points at its own.
class NodeData : public wxTreeItemData {
 public:
  explicit NodeData(TreeNode* node) : node_(node) {}
  TreeNode* Node() const { return node_; }

 private:
  // Not owned, so the item has to be deleted before the model frees the node.
  TreeNode* node_;
};

// Ids of the context menu's items (the frame's command numbers do not fit a menu id).
constexpr int kFirstMenuId = 100;

}  // namespace

// ---- the control ----

CAdvTreeCtrl::CAdvTreeCtrl(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_EDIT_LABELS | wxTR_HIDE_ROOT | wxTR_FULL_ROW_HIGHLIGHT | wxTR_NO_LINES |
                     wxTR_SINGLE | wxBORDER_NONE) {
  // The root is hidden; its direct children are the top rows, and the test for a top row is a
  // comparison of the item's parent with this root.
  AddRoot(wxString());
  // The control takes ownership of the list and deletes it.
  AssignImageList(CreateTreeImageList());
  UpdateFonts();
  Bind(wxEVT_PAINT, &CAdvTreeCtrl::OnPaint, this);
  Bind(wxEVT_MOTION, &CAdvTreeCtrl::OnMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &CAdvTreeCtrl::OnLeave, this);
}

CAdvTreeCtrl::~CAdvTreeCtrl() = default;

// Measures in bold, the font of the top rows. A text height of 15 gives rows of 23 pixels; a
// height of 9 gives 17, which the minimum raises to 18. Both m_ members belong to the toolkit's
// generic tree: the first sets its row height, the second makes it compute the layout again.
void CAdvTreeCtrl::UpdateFonts() {
  SetFont(PaneFont());
  bold_ = PaneFont(true);
  wxClientDC dc(this);
  dc.SetFont(bold_);
  textHeight_ = dc.GetTextExtent("lp").y;
  rowHeight_ = textHeight_ + 8;
  // Every row takes the header rows' height; the icons need 16 pixels and a margin.
  m_lineHeight = std::max(rowHeight_, 18);
  m_dirty = true;
  Refresh();
}

// Walks from the selection up through its parents, so the selected item itself counts as inside
// its branch. With no selection the answer is false.
bool CAdvTreeCtrl::InSelectedBranch(const wxTreeItemId& item) const {
  for (wxTreeItemId i = GetSelection(); i.IsOk(); i = GetItemParent(i))
    if (i == item) return true;
  return false;
}

void CAdvTreeCtrl::OnPaint(wxPaintEvent& event) {
  // The toolkit draws every row first; the top-level rows are then drawn over.
  wxTreeCtrl::OnPaint(event);
  wxPaintDC dc(this);
  const int width = GetClientSize().x;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = GetFirstChild(GetRootItem(), cookie); item.IsOk(); item = GetNextChild(GetRootItem(), cookie)) {
    wxRect rect;
    if (!GetBoundingRect(item, rect) || rect.height <= 0) continue;
    // The row is widened to the whole window, since an item's own rectangle need not reach both
    // edges.
    PaintTopRow(dc, item, wxRect(0, rect.y, width, rect.height));
  }
  // Top rows are left out because PaintTopRow has already drawn their shortened labels.
  for (wxTreeItemId item = GetFirstVisibleItem(); item.IsOk(); item = GetNextVisible(item))
    if (GetItemParent(item) != GetRootItem()) PaintCutLabel(dc, item, width);
}

namespace {

// The room a label has: from its start to the window's edge, less a margin.
constexpr int kLabelMargin = 4;

// The longest beginning of `text` that fits `room` with "…" after it (the mark GTK's
// own lists end a cut text with), or `text` itself when it fits whole.
wxString CutWithEllipsis(const wxString& text, wxDC& dc, int room) {
  // A text that fits is returned unchanged, which callers use to tell whether it was cut.
  if (dc.GetTextExtent(text).x <= room) return text;
  const wxString mark = wxString::FromUTF8("\xE2\x80\xA6");
  size_t low = 0, high = text.size();
  while (low < high) {
    // Rounded up so that the search advances: with low 3 and high 4, mid is 4, while rounding down
    // would give 3 and leave low there for good.
    const size_t mid = (low + high + 1) / 2;
    if (dc.GetTextExtent(text.Left(mid) + mark).x <= room) low = mid;
    else high = mid - 1;
  }
  // The head may be empty, when not even one character fits beside the mark; the mark is then
  // returned alone, even if it is wider than the room.
  wxString head = text.Left(low);
  // Drops spaces at the cut, so the mark follows directly on the last word.
  head.Trim();
  return head + mark;
}

}  // namespace

// Gives the text that the painting shows, and PaintTopRow and PaintCutLabel both draw from it. It
// measures in the font the row is drawn in, as bold text needs more room. An item without a
// rectangle gets its full label.
wxString CAdvTreeCtrl::LabelAsDrawn(const wxTreeItemId& item) {
  wxRect text;
  const wxString label = GetItemText(item);
  if (!GetBoundingRect(item, text, true)) return label;
  wxClientDC dc(this);
  const bool top = GetItemParent(item) == GetRootItem();
  dc.SetFont(top || IsBold(item) ? bold_ : GetFont());
  // A top row's label stops short of the icon at its right end.
  const int room = top ? GetClientSize().x - 31 - 5 : GetClientSize().x - text.x - kLabelMargin;
  // In a window 200 wide, a top row has 200 - 31 - 5 = 164 pixels, and a child whose text starts
  // at 40 has 200 - 40 - 4 = 156. In a very narrow window the room would turn negative and is held
  // at 0.
  return CutWithEllipsis(label, dc, std::max(room, 0));
}

void CAdvTreeCtrl::PaintCutLabel(wxDC& dc, const wxTreeItemId& item, int width) {
  wxRect text, row;
  if (!GetBoundingRect(item, text, true) || !GetBoundingRect(item, row, false)) return;
  // A cheap test before any text is measured: in a window 200 wide, a label whose last pixel is at
  // 195 or less ends before the margin and stays as the toolkit drew it.
  if (text.GetRight() < width - kLabelMargin) return;
  const wxString shown = LabelAsDrawn(item);
  if (shown == GetItemText(item)) return;
  // The row's own background and text colours, as the toolkit draws them.
  const bool selected = IsSelected(item);
  const wxColour back = selected ? wxSystemSettings::GetColour(HasFocus() ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_BTNSHADOW)
                                 : GetBackgroundColour();
  wxColour fore = selected && HasFocus() ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT) : GetItemTextColour(item);
  // An item without a colour of its own returns an invalid one; the control's text colour then
  // stands in.
  if (!fore.IsOk()) fore = GetForegroundColour();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(back));
  // Wipes from the start of the text to the window's edge, so the button and icon to the left
  // survive.
  dc.DrawRectangle(text.x, row.y, width - text.x, row.height);
  dc.SetFont(IsBold(item) ? bold_ : GetFont());
  dc.SetTextForeground(fore);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(shown, text.x, text.y + (text.height - dc.GetTextExtent(shown).y) / 2);
}

void CAdvTreeCtrl::PaintTopRow(wxDC& dc, const wxTreeItemId& item, const wxRect& row) {
  const bool branch = InSelectedBranch(item);
  const bool hot = item == hot_;
  const TopRowColours c =
      TopRowColoursOf(colours_, branch, hot, wxDisplayDepth() > 8, FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)),
                      FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  const int top = row.y, bottom = row.y + row.height;
  // The first and last pixel lines are kept for the border lines. For a row at y 40 with height
  // 23, the fill covers 41 to 61 and the lines lie at 40 and 62.
  const wxRect inner(row.x, top + 1, row.width, std::max(0, row.height - 2));
  if (c.gradient) {
    FillGradientRect(dc, c.top, inner, c.bottom);
  } else {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWx(c.top)));
    dc.DrawRectangle(inner);
  }
  dc.SetPen(wxPen(ToWx(c.topLine)));
  // DrawLine leaves out its end point, so the end is given one pixel past the right edge.
  dc.DrawLine(row.x, top, row.GetRight() + 1, top);
  dc.SetPen(wxPen(ToWx(c.bottomLine)));
  dc.DrawLine(row.x, bottom - 1, row.GetRight() + 1, bottom - 1);
  dc.SetFont(bold_);
  dc.SetTextForeground(ToWx(c.text));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // The label stops short of the icon's place at the right end.
  const wxRect clip(row.x, top, std::max(0, row.width - 31), row.height);
  dc.SetClippingRegion(clip);
  dc.DrawText(LabelAsDrawn(item), row.x + 5, top - 1 + (row.height - textHeight_) / 2 + 1);
  // The icon lies in the 31 pixels the clipping shuts out, so the region has to go before it is
  // drawn.
  dc.DestroyClippingRegion();
  if (wxImageList* images = GetImageList()) {
    const int image = GetItemImage(item);
    // An item without an image has index -1. In a row 200 wide the icon starts at 200 - 21 = 179,
    // and its 16 pixels leave a small gap at the right.
    if (image >= 0 && image < images->GetImageCount())
      images->Draw(image, dc, row.GetRight() + 1 - 21, top - 1 + (row.height - 16) / 2 + 1, wxIMAGELIST_DRAW_TRANSPARENT);
  }
}

void CAdvTreeCtrl::OnMotion(wxMouseEvent& event) {
  event.Skip();
  int flags = 0;
  wxTreeItemId item = HitTest(event.GetPosition(), flags);
  // Just the top rows have a hover look, so a child under the pointer counts as nothing. The
  // repaint happens when the hot row changes, not on each move.
  if (item.IsOk() && GetItemParent(item) != GetRootItem()) item = wxTreeItemId();
  if (item != hot_) {
    hot_ = item;
    Refresh(false);
  }
}

void CAdvTreeCtrl::OnLeave(wxMouseEvent& event) {
  event.Skip();
  if (hot_.IsOk()) {
    hot_ = wxTreeItemId();
    Refresh(false);
  }
}

// ---- the pane ----

CNTreeView::CNTreeView(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE) {
  tree_ = new CAdvTreeCtrl(this, kIdTree);
  caption_ = new CaptionStrip(this, kIdCaption);
  caption_->SetText("Rassegne");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(caption_, 0, wxEXPAND);
  sizer->Add(tree_, 1, wxEXPAND);
  SetSizer(sizer);

  tree_->Bind(wxEVT_TREE_SEL_CHANGED, &CNTreeView::OnSelChanged, this);
  tree_->Bind(wxEVT_TREE_ITEM_EXPANDING, &CNTreeView::OnExpanding, this);
  tree_->Bind(wxEVT_TREE_ITEM_COLLAPSING, &CNTreeView::OnCollapsing, this);
  tree_->Bind(wxEVT_TREE_KEY_DOWN, &CNTreeView::OnKeyDown, this);
  tree_->Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CNTreeView::OnBeginEdit, this);
  tree_->Bind(wxEVT_TREE_END_LABEL_EDIT, &CNTreeView::OnEndEdit, this);
  tree_->Bind(wxEVT_CONTEXT_MENU, &CNTreeView::OnContextMenu, this);
  // A click on the selected node changes no selection; it still brings the node's
  // articles back when a search's rows took their place.
  tree_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    // The tree handles the click first. The call made afterwards checks the selection again, since
    // it may have changed in the meantime.
    e.Skip();
    int flags = 0;
    const wxTreeItemId hit = tree_->HitTest(e.GetPosition(), flags);
    if (!hit.IsOk() || hit != tree_->GetSelection() || (flags & wxTREE_HITTEST_ONITEMBUTTON)) return;
    CallAfter([this, hit] {
      if (!rebuilding_ && hit == tree_->GetSelection()) pane_.OnSelectedNodeClicked(NodeOf(hit));
    });
  });
  // The panel has nothing to focus of its own and hands the focus to the tree.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { tree_->SetFocus(); });
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { BeginRename(); }, kTreeCmdRename);
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(Model().CanRename(NodeOf(tree_->GetSelection()))); },
       kTreeCmdRename);

  // Runs last, with the handlers bound, so that selecting the first node expands it and informs
  // the pane just as a user's choice would.
  Rebuild(Model().Fill());
}

CNTreeView::~CNTreeView() {
  // The items are deleted here while the members still exist; left to the base class, their events
  // could reach a pane already partly destroyed.
  rebuilding_ = true;
  tree_->DeleteChildren(tree_->GetRootItem());
}

// Gives null for an invalid item and for the hidden root, which carries no NodeData. The cast
// holds because AddItem attaches that type to the items it makes.
TreeNode* CNTreeView::NodeOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return nullptr;
  auto* data = static_cast<NodeData*>(tree_->GetItemData(item));
  return data != nullptr ? data->Node() : nullptr;
}

wxTreeItemId CNTreeView::ItemOf(const TreeNode* node) const {
  auto it = items_.find(node);
  return it != items_.end() ? it->second : wxTreeItemId();
}

wxTreeItemId CNTreeView::AddItem(const wxTreeItemId& parent, TreeNode* node) {
  const wxTreeItemId item =
      tree_->AppendItem(parent, FromCore(node->label), node->image, node->selectedImage, new NodeData(node));
  // Shows the expand button even before the node has children, as OnExpanding fetches them when
  // the branch is opened.
  tree_->SetItemHasChildren(item, node->hasButton);
  items_[node] = item;
  for (auto& child : node->children) AddItem(item, child.get());
  return item;
}

// Appends to what is there, so the tree must be empty when this is called. A null node leaves
// nothing selected.
void CNTreeView::Rebuild(TreeNode* select) {
  for (auto& root : Model().Roots()) AddItem(tree_->GetRootItem(), root.get());
  if (select != nullptr) {
    const wxTreeItemId item = ItemOf(select);
    tree_->SelectItem(item);
    tree_->Expand(item);
  }
  tree_->Refresh();
}

// Reloads the tree from the model, unlike the toolkit's repaint of the same name.
void CNTreeView::Refresh() {
  tree_->Freeze();
  // The items go before their nodes do.
  rebuilding_ = true;
  tree_->Unselect();
  tree_->DeleteChildren(tree_->GetRootItem());
  // The keys are node pointers that would dangle once the model has refreshed.
  items_.clear();
  // Cleared before the rebuild, so that the new selection is reported to the pane.
  rebuilding_ = false;
  TreeNode* select = Model().Refresh();
  Rebuild(select);
  tree_->Thaw();
}

void CNTreeView::SyncLabels() {
  for (const auto& [node, item] : items_) {
    const wxString label = FromCore(node->label);
    if (tree_->GetItemText(item) != label) tree_->SetItemText(item, label);
  }
}

void CNTreeView::RefreshLabels() {
  Model().RefreshLabels();
  SyncLabels();
}

void CNTreeView::ShowSelection(int mode) { pane_.ShowSelection(mode, NodeOf(tree_->GetSelection())); }

wxTreeItemId CNTreeView::FindReviewItem(int32_t reviewId) const { return ItemOf(pane_.Model().FindReviewItem(reviewId)); }

wxTreeItemId CNTreeView::FindFilterItem(int32_t filterId) const { return ItemOf(pane_.Model().FindFilterItem(filterId)); }

void CNTreeView::UpdateFilterImages(const wxTreeItemId& start, int32_t reviewId, bool disabled) {
  for (TreeNode* node : Model().UpdateFilterImages(NodeOf(start), reviewId, disabled)) {
    const wxTreeItemId item = ItemOf(node);
    tree_->SetItemImage(item, node->image, wxTreeItemIcon_Normal);
    tree_->SetItemImage(item, node->selectedImage, wxTreeItemIcon_Selected);
  }
}

// Takes a whole subtree out of the map. It walks node->children, so it has to run before the model
// frees them.
void CNTreeView::ForgetItems(const TreeNode* node) {
  items_.erase(node);
  for (const auto& c : node->children) ForgetItems(c.get());
}

// Removes the node together with the siblings that follow it: of A, B, C and D, a call for B
// deletes B, C and D and keeps A. The doomed nodes are listed first, and the model is told last
// because the list and the map point into it.
void CNTreeView::DeleteItems(const wxTreeItemId& item) {
  TreeNode* node = NodeOf(item);
  if (node == nullptr) return;
  const auto& siblings = node->parent != nullptr ? node->parent->children : Model().Roots();
  std::vector<const TreeNode*> gone;
  bool from = false;
  for (const auto& s : siblings) {
    if (s.get() == node) from = true;
    if (from) gone.push_back(s.get());
  }
  rebuilding_ = true;
  for (const TreeNode* n : gone) {
    tree_->Delete(ItemOf(n));
    ForgetItems(n);
  }
  rebuilding_ = false;
  Model().DeleteItems(node);
}

void CNTreeView::RemoveNode(TreeNode* node) {
  const wxTreeItemId item = ItemOf(node);
  // A node without an item is left alone in the model as well.
  if (!item.IsOk()) return;
  rebuilding_ = true;
  tree_->Delete(item);
  ForgetItems(node);
  rebuilding_ = false;
  Model().Remove(node);
}

// Empties a branch but keeps its own item and map entry. With rebuilding_ set, OnCollapsing does
// not refuse the collapse when this branch is the selected one.
void CNTreeView::EmptyBranch(TreeNode* node) {
  const wxTreeItemId item = ItemOf(node);
  if (!item.IsOk()) return;
  rebuilding_ = true;
  for (const auto& c : node->children) ForgetItems(c.get());
  tree_->CollapseAndReset(item);
  rebuilding_ = false;
  Model().ClearChildren(node);
  // Read after the model has cleared the children, so the button shows the node's current state.
  tree_->SetItemHasChildren(item, node->hasButton);
}

void CNTreeView::ShowNode(const TreeNode* node) {
  const wxTreeItemId item = ItemOf(node);
  if (!item.IsOk()) return;
  tree_->SetItemText(item, FromCore(node->label));
  tree_->SetItemImage(item, node->image, wxTreeItemIcon_Normal);
  tree_->SetItemImage(item, node->selectedImage, wxTreeItemIcon_Selected);
  // Children already present call for a button even when the node's own flag is off.
  tree_->SetItemHasChildren(item, node->hasButton || !node->children.empty());
}

std::string CNTreeView::GetItemPath(const wxTreeItemId& item) const { return pane_.Model().Path(NodeOf(item)); }

void CNTreeView::BeginRename() {
  const wxTreeItemId item = tree_->GetSelection();
  if (!Model().CanRename(NodeOf(item))) return;
  // EditLabel sends its begin event before it returns, and OnBeginEdit reads this flag there to
  // tell a requested rename from one started by a click. It is taken back at once so that later
  // clicks do not pass as requests.
  renameAsked_ = true;
  tree_->EditLabel(item);
  renameAsked_ = false;
}

// ---- events ----

void CNTreeView::OnSelChanged(wxTreeEvent& event) {
  if (rebuilding_) return;
  const wxTreeItemId item = event.GetItem(), old = event.GetOldItem();
  TreeNode* node = NodeOf(item);
  TreeNode* previous = NodeOf(old);
  // One branch open at a time: the new node opens, the one left closes unless it holds
  // the new one.
  if (node != nullptr && node->hasButton && !tree_->IsExpanded(item)) tree_->Expand(item);
  if (previous != nullptr && old != item && tree_->IsExpanded(old)) {
    bool ancestor = false;
    // The walk starts at the new node and goes up. Moving from a node to its child meets the old
    // node on the way, so that branch stays open.
    for (const TreeNode* n = node; n != nullptr; n = n->parent) ancestor = ancestor || n == previous;
    if (!ancestor) tree_->Collapse(old);
  }
  // A top row's colours depend on which branch holds the selection, so rows besides the two items
  // involved may need painting.
  tree_->Refresh(false);
  // Told last, when the tree has its final shape.
  pane_.OnSelectionChanged(previous, node);
}

void CNTreeView::OnExpanding(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  TreeNode* node = NodeOf(item);
  if (node == nullptr) return;
  // The model may add children while expanding, and only those beyond the old count get items.
  // Going from 0 to 5 children adds five items; opening the branch again with the same 5 adds
  // none, so nothing appears twice.
  const size_t before = node->children.size();
  if (!Model().Expand(node)) {
    // The branch stays closed when the model declines.
    event.Veto();
    return;
  }
  for (size_t i = before; i < node->children.size(); ++i) AddItem(item, node->children[i].get());
  tree_->Refresh(false);
}

// The selected branch stays open against the user's click, while removals under rebuilding_ may
// close it.
void CNTreeView::OnCollapsing(wxTreeEvent& event) {
  if (!rebuilding_ && event.GetItem() == tree_->GetSelection()) event.Veto();
}

void CNTreeView::OnKeyDown(wxTreeEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_DELETE:
    case WXK_BACK:
      // The frame's delete command decides what a deletion of the node means.
      ThePaneHost().RunCommand(kTreeCmdDelete);
      // Returning without Skip keeps the tree from handling the key as well.
      return;
    case WXK_F2:
      BeginRename();
      return;
    default:
      event.Skip();
  }
}

void CNTreeView::OnBeginEdit(wxTreeEvent& event) {
  const TreeNode* node = NodeOf(event.GetItem());
  if (!Model().CanRename(node)) {
    event.Veto();
    return;
  }
  // The toolkit also starts a rename on a second click on the selected item. A filter's
  // row is a header that a click opens and closes, and clicked again it would turn into
  // an edit field (the built-in filters among them): filters are renamed with F2 only.
  if (!renameAsked_ && node->ref.kind == NodeKind::kFilter) event.Veto();
}

// A veto puts the old text back when the model refuses the name. The tree writes the typed text
// after this handler returns, so the labels are synchronised in a later call; done here, the
// correction would be overwritten.
void CNTreeView::OnEndEdit(wxTreeEvent& event) {
  if (event.IsEditCancelled()) return;
  TreeNode* node = NodeOf(event.GetItem());
  if (node == nullptr || !Model().Rename(node, ToCore(event.GetLabel()))) event.Veto();
  // The stored label may differ from the typed one (a filter name is cut to its column).
  CallAfter([this] { SyncLabels(); });
}

void CNTreeView::OnContextMenu(wxContextMenuEvent& event) {
  const wxPoint screen = event.GetPosition();
  // The tree's menu is for the node under the mouse: none from the keyboard.
  if (screen == wxDefaultPosition) return;
  ShowMenu(screen);
}

void CNTreeView::ShowMenu(const wxPoint& screen) {
  int flags = 0;
  const wxTreeItemId item = tree_->HitTest(tree_->ScreenToClient(screen), flags);
  if (item.IsOk() && (flags & (wxTREE_HITTEST_ONITEM | wxTREE_HITTEST_ONITEMINDENT | wxTREE_HITTEST_ONITEMRIGHT |
                               wxTREE_HITTEST_ONITEMBUTTON)) != 0) {
    // Selected before the menu is built, so that the command states and the chosen command refer
    // to the node under the mouse. A click on empty space keeps the present selection.
    tree_->SelectItem(item);
    tree_->EnsureVisible(item);
  }
  tree_->SetFocus();
  // Menu items take small ids; the choice goes to the frame by its command number.
  PaneHost& host = ThePaneHost();
  // Lives until the method returns, so it still holds while the chosen command runs.
  const ContextMenuScope scope(ContextMenuPane::kTree);
  wxMenu menu;
  // The menu id is 100 plus the table index, and separators use up an index too, so a choice of
  // 103 leads straight back to entry 3.
  for (size_t i = 0; i < kTreeContextMenu.size(); ++i) {
    const TreeMenuEntry& e = kTreeContextMenu[i];
    if (e.id == 0) {
      menu.AppendSeparator();
      continue;
    }
    wxMenuItem* item = menu.Append(kFirstMenuId + static_cast<int>(i), FromCore(host.CommandText(e.id, e.text)));
    item->Enable(host.CommandEnabled(e.id));
    if (e.id == kTreeCmdDelete) ShowDeleteKeyHint(item);
  }
  const int chosen = ChooseFromContextMenu(this, menu, ScreenToClient(screen));
  // An id below 100 turns into a huge unsigned number, which the range check below rejects.
  const size_t index = static_cast<size_t>(chosen - kFirstMenuId);
  if (chosen != wxID_NONE && index < kTreeContextMenu.size()) host.RunCommand(kTreeContextMenu[index].id);
}

}  // namespace cv
