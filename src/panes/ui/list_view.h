// The article list pane: a caption strip over a virtual nine-column list (a
// wxDataViewCtrl over a model that reads the row cache), the window side of ListPane.
// It turns the control's events into the pane's operations and carries the row
// cache's posts from its worker onto the user-interface thread.
//
// The control's columns can be dragged into another order; the order is stored as
// "Column Order" whenever it changes and applied when the pane is created.
#pragma once
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "panes/list_pane.h"

namespace cv {

class CaptionStrip;
class CTitleTip;

class CNListView : public wxPanel, public ListControlPort, public RowCountSink, public RowSelectSink {
 public:
  enum { kIdCaption = 103, kIdList = 106 };

  explicit CNListView(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CNListView() override;

  ListPane& Pane() { return *pane_; }
  wxDataViewCtrl* ListCtrl() const { return list_; }
  CaptionStrip* Caption() const { return caption_; }

  // Rebuilds the fonts from the settings (after the options dialog or a font command).
  void UpdateFonts();
  // The context menu at a screen point; (-1, -1) puts it at the pane's corner. With
  // `fromBrowser` the article pane's two commands are added.
  void ShowContextMenu(const wxPoint& screen, bool fromBrowser = false);
  // The context menu as it would be shown now (the caller owns it); its items carry
  // small ids that EntryOfMenuId turns back into the entries.
  wxMenu* BuildContextMenu(bool fromBrowser);
  const MenuEntry* EntryOfMenuId(int id) const;
  // Carries out a menu entry: a category goes to the selected articles, every other
  // command to the frame.
  void RunMenuEntry(const MenuEntry& entry);
  // The reload of selected articles ended (its worker calls this through CallAfter).
  void OnShowRow(int row) { pane_->OnShowRow(row); }
  // The faulty-article deletion behind its progress window.
  void DeleteFaulty();
  // Display position -> model column of every column.
  std::vector<int> ColumnOrder() const;
  // The text the in-place tip shows for a point of the list, "" for none.
  wxString TipAt(const wxPoint& listPoint) const;
  // The in-place title tip (shown over a cell whose text does not fit).
  CTitleTip* TitleTip() const { return tip_; }

  // ListControlPort
  int ItemCount() const override;
  void SetItemCount(int count) override;
  void DeleteAllItems() override;
  void DeleteItem(int row) override;
  std::vector<int> SelectedRows() const override;
  int FocusedSelectedRow() const override;
  void SetRowState(int row, bool selectedAndFocused) override;
  void ClearSelection() override;
  void EnsureVisible(int row) override;
  void SetRedraw(bool on) override;
  void Invalidate() override;
  void TakeFocus() override;
  void HideTitleTip() override;
  void SetSortArrow(int column, bool ascending) override;
  void SetCaption(const std::string& text) override;

  // RowCountSink, RowSelectSink (the fill's worker thread)
  void PostItemCount(uint64_t generation, int count, int flags) override;
  void PostSelectRow(uint64_t generation, int row) override;

 private:
  class RowModel;

  void CreateColumns();
  // The width a cell needs to show `widest` whole, in the rows' bold font.
  int ValueWidth(const char* widest) const;
  void FitTitleColumn();
  void SaveOrder();
  void ApplySortArrow();
  wxDataViewColumn* ColumnOfModel(int modelColumn) const;

  void OnSize(wxSizeEvent&);
  void OnSelectionChanged(wxDataViewEvent&);
  void OnActivated(wxDataViewEvent&);
  void OnHeaderClick(wxDataViewEvent&);
  void OnSorted(wxDataViewEvent&);
  void OnReordered(wxDataViewEvent&);
  void OnItemMenu(wxDataViewEvent&);
  void OnContextMenu(wxContextMenuEvent&);
  void OnCharHook(wxKeyEvent&);
  void OnMotion(wxMouseEvent&);
  // Shows the tip of the cell under the pointer, or hides it.
  void FollowPointer();
  // The cell under the pointer (row, model column), {-1, -1} for none.
  std::pair<int, int> CellUnderPointer() const;
  // The row and model column of the cell at a point of the control ({-1, -1}: none).
  std::pair<int, int> CellAt(const wxPoint& listPoint) const;
  void OnTopLevelActivate(wxActivateEvent&);
  // Where the tip's text starts in its cell: where the cell's own text starts (GTK's
  // cell renderers keep 2 pixels before it).
  static constexpr int kTitleTipOffset = 2;

  CaptionStrip* caption_ = nullptr;
  wxDataViewCtrl* list_ = nullptr;
  RowModel* model_ = nullptr;
  std::unique_ptr<ListPane> pane_;
  int arrowColumn_ = -1;
  bool arrowAscending_ = true;
  bool frozen_ = false;
  // The widths the columns were given (the toolkit stretches the last one).
  std::array<int, kListColumnCount> requested_{};
  // The entries of the menu last built, by menu id.
  std::vector<MenuEntry> menuEntries_;
  CTitleTip* tip_ = nullptr;
  wxTimer tipWatch_;
  // The cell a click was made on (row, model column): its tip stays away until the
  // pointer moves to another cell, so that the row's selection shows.
  std::pair<int, int> clickedCell_{-1, -1};
  wxWindow* topLevel_ = nullptr;
};

}  // namespace cv
