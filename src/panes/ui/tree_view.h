// The review tree pane: a caption strip reading "Rassegne" over the tree control, the
// window side of TreePane. The control mirrors the model's nodes (each item carries
// its node); expansions, renames and selections go to the model and the pane, and the
// control follows what they changed.
//
// The control (CAdvTreeCtrl) draws its top-level rows, the filters and the history
// root, as header bars with a vertical gradient, bold text and the icon at the right
// end; deeper rows keep the toolkit's drawing. Its row height follows the panes' font.
#pragma once
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <unordered_map>

#include "panes/tree_colours.h"
#include "panes/tree_model.h"

namespace cv {

class CaptionStrip;

class CAdvTreeCtrl : public wxTreeCtrl {
 public:
  CAdvTreeCtrl(wxWindow* parent, wxWindowID id);
  ~CAdvTreeCtrl() override;

  // Rebuilds the fonts and the row height from the settings.
  void UpdateFonts();
  int RowHeight() const { return rowHeight_; }
  int TextHeight() const { return textHeight_; }
  TreeColourTable& Colours() { return colours_; }
  // The label as the row shows it: the item's text, or its beginning with "…" when
  // the text is wider than the room the row leaves it.
  wxString LabelAsDrawn(const wxTreeItemId& item);

 private:
  void OnPaint(wxPaintEvent&);
  // Draws the label of a deeper row cut with "…" over the toolkit's, which the window's
  // edge cuts without a mark.
  void PaintCutLabel(wxDC& dc, const wxTreeItemId& item, int width);
  void OnMotion(wxMouseEvent&);
  void OnLeave(wxMouseEvent&);
  void PaintTopRow(wxDC& dc, const wxTreeItemId& item, const wxRect& row);
  bool InSelectedBranch(const wxTreeItemId& item) const;

  wxFont bold_;
  int rowHeight_ = 0;
  int textHeight_ = 0;
  TreeColourTable colours_;
  wxTreeItemId hot_;
};

class CNTreeView : public wxPanel {
 public:
  enum { kIdCaption = 103, kIdTree = 115 };

  explicit CNTreeView(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CNTreeView() override;

  TreePane& Pane() { return pane_; }
  TreeModel& Model() { return pane_.Model(); }
  CAdvTreeCtrl* Tree() const { return tree_; }
  CaptionStrip* Caption() const { return caption_; }

  // The frame's operations on the tree.
  void Refresh();  // the whole tree again, from the tables
  void RefreshLabels();
  void ShowSelection(int mode);
  wxTreeItemId FindReviewItem(int32_t reviewId) const;
  wxTreeItemId FindFilterItem(int32_t filterId) const;
  void UpdateFilterImages(const wxTreeItemId& start, int32_t reviewId, bool disabled);
  // Takes out the item's following siblings and the item (a filter's first child
  // empties the filter, which lists its reviews again at its next expansion).
  void DeleteItems(const wxTreeItemId& item);
  // Takes out one node's item, with its children, and the node.
  void RemoveNode(TreeNode* node);
  // Empties a filter's item and node, so that its next expansion lists its reviews
  // again.
  void EmptyBranch(TreeNode* node);
  // The node's item shows the node's label and images again.
  void ShowNode(const TreeNode* node);
  std::string GetItemPath(const wxTreeItemId& item) const;
  // The node of an item (null for none).
  TreeNode* NodeOf(const wxTreeItemId& item) const;
  wxTreeItemId ItemOf(const TreeNode* node) const;
  // Starts renaming the selected item in place when it may be renamed.
  void BeginRename();
  void UpdateFonts() { tree_->UpdateFonts(); }

 private:
  void Rebuild(TreeNode* select);
  wxTreeItemId AddItem(const wxTreeItemId& parent, TreeNode* node);
  void SyncLabels();
  // Forgets the items of a subtree whose items are being deleted.
  void ForgetItems(const TreeNode* node);
  void ShowMenu(const wxPoint& screen);

  void OnSelChanged(wxTreeEvent&);
  void OnExpanding(wxTreeEvent&);
  void OnCollapsing(wxTreeEvent&);
  void OnKeyDown(wxTreeEvent&);
  void OnBeginEdit(wxTreeEvent&);
  void OnEndEdit(wxTreeEvent&);
  void OnContextMenu(wxContextMenuEvent&);

  CaptionStrip* caption_ = nullptr;
  CAdvTreeCtrl* tree_ = nullptr;
  TreePane pane_;
  std::unordered_map<const TreeNode*, wxTreeItemId> items_;
  bool rebuilding_ = false;
  // A rename asked for by F2 or the rename command (not by a click on the selection).
  bool renameAsked_ = false;
};

}  // namespace cv
