// "Probabilità a priori": the prior-probability table of one review (classify/
// priors.h) in a report list, with the boost (column 3) and the cut (column 5) edited
// in place. A click on one of those cells opens the editor over it; a click elsewhere
// or Enter takes the typed value, Escape drops it. OK stores the changed values in
// the review's buckets; "&Annulla" stores nothing.
#pragma once
#include <wx/dialog.h>

#include <cstdint>
#include <memory>

#include "classify/priors.h"

class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

namespace cv {

class CBayesClassifier;
class CCategoryData;

class CDlgPrioriBoost : public wxDialog {
 public:
  CDlgPrioriBoost(wxWindow* parent, CBayesClassifier& classifier, const CCategoryData& categories, int32_t reviewId,
                  char decimal);
  ~CDlgPrioriBoost() override;

  PriorTable& Table() { return table_; }
  wxListCtrl* List() const { return list_; }
  wxTextCtrl* Editor() const { return editor_; }
  int EditRow() const { return editRow_; }

  // What the mouse and the keys do (also for tests).
  void OpenEditor(int row, int column);
  // Takes the typed value; false (a message shown, the editor kept open) when it is
  // not a number from 0 to 100.
  bool CommitEdit();
  void CancelEdit();
  // OK: an open edit is taken first; the values are stored when it is valid.
  bool Accept();

 private:
  void ShowRow(int row);
  // The cell in the coordinates of the list's window of rows (empty when none).
  wxRect CellRect(int row, int column) const;
  void OnListClick(wxMouseEvent& event);
  void OnEditorKey(wxKeyEvent& event);

  CBayesClassifier& classifier_;
  PriorTable table_;
  wxListCtrl* list_ = nullptr;
  wxWindow* rows_ = nullptr;  // the list's window of rows
  wxTextCtrl* editor_ = nullptr;
  wxStaticText* review_ = nullptr;
  wxStaticText* total_ = nullptr;
  int editRow_ = -1;
  int editColumn_ = 0;
};

}  // namespace cv
