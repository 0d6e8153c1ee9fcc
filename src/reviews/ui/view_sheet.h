// The filter sheet ("Proprietà Filtro") with its page "Generale" and the page's three
// criterion rows. The windows move values between their controls and the page model
// of reviews/view_page.h, which decides what shows, what is read and what OK refuses.
//
// The sheet edits the filter it is given (the opener's copy); OK reads every control
// into it and checks it; a refusal shows its message and keeps the sheet open. Nothing
// reaches the tables here.
#pragma once
#include <wx/panel.h>
#include <wx/propdlg.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reviews/view_page.h"
#include "platform/ui/date_field.h"

class wxCheckBox;
class wxChoice;
class wxListCtrl;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticLine;
class wxTextCtrl;

namespace cv {

// One criterion row: kind, comparison, date, number and category.
class CViewFilter : public wxPanel {
 public:
  enum { kIdKind = 1032, kIdComparison = 1033, kIdDate = 1034, kIdNumber = 1036, kIdCategory = 1037 };  // wx ids stay below 32767
  CViewFilter(wxWindow* parent, int id, const std::vector<ViewCategoryItem>& categories);
  // The controls from the row's state (lists filled for its kind), and back.
  void Fill(const ViewRowState& row);
  ViewRowState Read() const;
  // Shows the value controls the kind and comparison call for.
  void ApplyRowRule();
  void EnableRow(bool on);

  wxChoice* kind = nullptr;
  wxChoice* comparison = nullptr;
  CDateField* date = nullptr;
  wxSpinCtrl* number = nullptr;
  wxChoice* category = nullptr;

 private:
  // The row's least width: kind, comparison and the wider of the date and the number.
  void FitLeastWidth();
  void OnKind();
  int32_t filledKind_ = kCritNone;
  const std::vector<ViewCategoryItem>& categories_;
};

class CViewPage : public wxPanel {
 public:
  enum { kIdName = 1015, kIdAll = 1018, kIdChosen = 1019, kIdList = 1014, kIdCriteria = 1067, kIdOp1 = 1021,
         kIdOp2 = 1025 };
  CViewPage(wxWindow* parent, CViewData& view, int32_t editedId, const std::vector<ViewReviewItem>& reviews,
            const std::vector<ViewCategoryItem>& categories, int64_t now);
  // Reads the controls into the filter and checks it: true when accepted, otherwise
  // the message's number in `messageId`.
  bool OnApply(int* messageId);
  // The page's state as its controls hold it.
  ViewPageState Read() const;
  // Shows, hides and enables the rows, lists and lines for the state of the controls.
  void UpdateLayout();

  wxTextCtrl* name = nullptr;
  wxRadioButton* all = nullptr;
  wxRadioButton* chosen = nullptr;
  wxListCtrl* list = nullptr;
  wxCheckBox* criteria = nullptr;
  wxChoice* op1 = nullptr;
  wxChoice* op2 = nullptr;
  CViewFilter* rows[3] = {nullptr, nullptr, nullptr};
  wxStaticLine* lines[2] = {nullptr, nullptr};

 private:
  CViewData& view_;
  int32_t editedId_;
  std::vector<ViewReviewItem> reviews_;
  std::vector<ViewCategoryItem> categories_;
};

class CViewSheet : public wxPropertySheetDialog {
 public:
  CViewSheet(wxWindow* parent, CViewData& view, int32_t editedId, const std::vector<ViewReviewItem>& reviews,
             const std::vector<ViewCategoryItem>& categories, int64_t now);
  ~CViewSheet() override;
  static constexpr const char* kPlacementName = "ClipvaneView";
  CViewPage* page = nullptr;
  // Shows a refusal (default: a message box); tests replace it.
  std::function<void(int messageId)> refuse;
};

}  // namespace cv
