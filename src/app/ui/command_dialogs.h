// The dialogs of the main window's commands: the change of date of the selected
// articles ("Cambia data"), the document added by hand ("Aggiungi un documento"); WxCommandDialogs
// runs them, the review and filter sheets and the managers for FrameCommands.
#pragma once
#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_commands.h"
#include "reviews/papers_page.h"
#include "reviews/query_pages.h"
#include "reviews/ui/manager_dlg.h"
#include "reviews/ui/move_dialog.h"
#include "reviews/view_page.h"
#include "platform/ui/date_field.h"
#include "platform/ui/window_ids.h"

class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxListBox;
class wxTextCtrl;

namespace cv {

// "Cambia data" (CDlgCambiaData): the date every selected article takes. The time of
// day is the one of the moment the dialog was made.
class CDlgCambiaData : public wxDialog {
 public:
  enum { kIdDate = ControlId(5165) };
  CDlgCambiaData(wxWindow* parent, int64_t now);
  int64_t Time() const;
  CDateField* Picker() const { return picker_; }

 private:
  int64_t now_;
  CDateField* picker_ = nullptr;
};

// The categories of the moment in their list's order, as the filter sheet lists them.
std::vector<ViewCategoryItem> FilterSheetCategories();

// The source catalogue of the moment as the review sheet reads it.
SheetCatalogue ReviewSheetCatalogue();

class WxCommandDialogs : public CommandDialogs {
 public:
  // `parent` gives the window the dialogs belong to; `manager` the main window's side
  // of the review (true) or filter manager.
  WxCommandDialogs(std::function<wxWindow*()> parent, std::function<ManagerHost(bool reviews)> manager)
      : parent_(std::move(parent)), manager_(std::move(manager)) {}

  bool EditReview(CQuery& review, bool isNew) override;
  bool EditFilter(CViewData& view) override;
  void Manage(bool reviews) override;
  std::optional<int64_t> ChooseRefreshDate() override;
  std::optional<ChosenReview> ChooseReview(int32_t preselected) override;
  std::optional<AddedDocument> AddDocument(int32_t preselectedReview) override;
  std::optional<std::string> SaveAsPath() override;
  std::optional<int64_t> ChooseArticleDate() override;

  // The address and feed dialogs the review sheet's pages open (default: the plain
  // ones of reviews/ui).
  using EntryDialogsFactory = std::function<std::unique_ptr<ReviewEntryDialogs>(const SheetCatalogue&)>;
  void SetEntryDialogs(EntryDialogsFactory factory) { entryDialogs_ = std::move(factory); }

 private:
  EntryDialogsFactory entryDialogs_;
  std::function<wxWindow*()> parent_;
  std::function<ManagerHost(bool)> manager_;
};

}  // namespace cv
