// The review and filter picker: a read-only combo field that shows the chosen filter,
// or review seen through a filter, with its icon, and drops down a tree of the saved
// filters and their reviews. Choosing an entry (a click or Enter in the tree, or the
// arrow keys on the closed field) sends cvEVT_PICKER_CHOSEN to the field's parent,
// with the stored data word in GetInt(); the chosen ids are read from the field.
#pragma once
#include <wx/combo.h>
#include <wx/treectrl.h>

#include <vector>

#include "panes/picker_model.h"

namespace cv {

class CComboBoxFolder;

wxDECLARE_EVENT(cvEVT_PICKER_CHOSEN, wxCommandEvent);

// The tree that drops down below the field.
class CTreeCtrlFolder : public wxTreeCtrl, public wxComboPopup {
 public:
  CTreeCtrlFolder();

  bool Create(wxWindow* parent) override;
  wxWindow* GetControl() override { return this; }
  void SetStringValue(const wxString&) override {}
  wxString GetStringValue() const override;
  void PaintComboControl(wxDC& dc, const wxRect& rect) override;
  void OnComboKeyEvent(wxKeyEvent& event) override;
  void OnPopup() override;
  wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override;

  // Reads the filters and their reviews again.
  void Fill();
  // The entry of a data word, depth first from `start` (the first top-level entry when
  // not given); none when absent.
  wxTreeItemId FindItemByData(uint32_t word, wxTreeItemId start = wxTreeItemId()) const;
  // Makes an item the current and chosen entry and reports it.
  void Choose(const wxTreeItemId& item, bool report);
  const PickerEntry* EntryOf(const wxTreeItemId& item) const;

  uint32_t ChosenData() const { return chosenData_; }
  const PickerEntry* Chosen() const { return EntryOf(chosen_); }
  wxTreeItemId ChosenItem() const { return chosen_; }
  // The visible entries in tree order (those under collapsed filters left out).
  std::vector<wxTreeItemId> VisibleItems() const;

 private:
  void OnMotion(wxMouseEvent&);
  void OnLeftUp(wxMouseEvent&);
  void OnKey(wxKeyEvent&);
  void OnExpanded(wxTreeEvent&);

  std::vector<PickerEntry> entries_;
  uint32_t chosenData_ = 0;
  wxTreeItemId chosen_;
};

class CComboBoxFolder : public wxComboCtrl {
 public:
  CComboBoxFolder(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

  // Builds the drop-down tree, fills it and chooses its first entry.
  void CreateDropTree();
  // Chooses the entry of a filter (review 0) or of a review under it; unknown ids keep
  // the previous choice.
  bool SelectItemData(int32_t filterId, int32_t reviewId);
  CTreeCtrlFolder* DropTree() const { return tree_; }
  // The chosen entry's data word (0 when none) and its ids.
  uint32_t ChosenData() const { return tree_ != nullptr ? tree_->ChosenData() : 0; }
  int32_t ChosenFilterId() const;
  int32_t ChosenReviewId() const;

 private:
  CTreeCtrlFolder* tree_ = nullptr;
};

}  // namespace cv
