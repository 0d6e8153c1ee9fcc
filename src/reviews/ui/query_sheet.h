// The review property sheet ("Proprietà Rassegna") and its five pages: Generale,
// Fonti, Sezioni, Indirizzi and Rss. The pages move values between their controls and
// the page models of reviews/query_pages.h and reviews/papers_page.h, which decide what
// is checked and stored.
//
// The sheet edits QuerySheetState::query (the opener's copy, g_EditQuery). OK checks
// and stores, in page order, every page that has been shown; the first refusal shows
// its message and opens the page that fixes it (Sezioni for 141, Fonti for 142), and
// the sheet stays open. Nothing reaches the tables here: the opener stores the review.
#pragma once
#include <wx/listctrl.h>
#include <wx/propdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reviews/papers_page.h"
#include "reviews/query_pages.h"
#include "platform/ui/window_ids.h"

class wxButton;
class wxChoice;
class wxImageList;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace cv {

class CQuerySheet;

// Base of the pages: the three page operations and whether the page was shown.
class CQueryPropPage : public wxPanel {
 public:
  CQueryPropPage(CQuerySheet* sheet, wxWindow* parent);
  // True when the page's values may be stored; otherwise false and the text number.
  virtual bool ValidatePage(int* messageId) {
    (void)messageId;
    return true;
  }
  virtual void SaveToQuery() {}
  virtual void LoadFromQuery() {}
  // Called the first time the sheet shows the page.
  virtual void OnFirstShow() {}
  bool Opened() const { return opened_; }
  void MarkOpened();

 protected:
  CQuerySheet* sheet_;
  CQuery& Query();

 private:
  bool opened_ = false;
};

// Sorts a list control by one column's texts, letter case ignored, keeping each row's
// item data: the constructor parks the rows' data, the destructor puts it back.
class CSortClass {
 public:
  CSortClass(wxListCtrl* list, int column);
  virtual ~CSortClass();
  void Sort(bool ascending);

  struct CSortItem {
    std::string text;
    wxUIntPtr data;
  };

 private:
  wxListCtrl* list_;
  int column_;
  std::vector<CSortItem> items_;
};

class CFilterKeywordsDlg : public CQueryPropPage {
 public:
  enum { kIdTitle = 1054, kIdMax = 1056, kIdKeywords = ControlId(5030), kIdExcluded = ControlId(5031) };
  CFilterKeywordsDlg(CQuerySheet* sheet, wxWindow* parent);
  bool ValidatePage(int* messageId) override;
  void SaveToQuery() override;
  void LoadFromQuery() override;

  wxTextCtrl* title = nullptr;
  wxSpinCtrl* maximum = nullptr;
  wxTextCtrl* keywords = nullptr;
  wxTextCtrl* excluded = nullptr;

 private:
  void FromControls();
  KeywordsPageModel model_;
};

class CFilterPapersDlg : public CQueryPropPage {
 public:
  enum {
    kIdName = 1085,
    kIdCountry = ControlId(5144),
    kIdTicked = ControlId(5074),
    kIdKind = ControlId(5145),
    kIdSector = ControlId(5148),
    kIdRegion = ControlId(5147),
    kIdAll = 1018,
    kIdList = ControlId(5083),
    kIdTickShown = ControlId(5141),
    kIdUntickShown = ControlId(5146),
    kIdTickAll = ControlId(5142),
    kIdUntickAll = ControlId(5045),
    kIdCopy = ControlId(5102),
    kIdCount = ControlId(5170)
  };
  CFilterPapersDlg(CQuerySheet* sheet, wxWindow* parent, const SheetCatalogue& catalogue, const std::string& iconList);
  ~CFilterPapersDlg() override;
  bool ValidatePage(int* messageId) override;
  void SaveToQuery() override;
  void LoadFromQuery() override;
  void OnFirstShow() override;

  // Rebuilds the rows from the filters; back to "Nome" ascending.
  void ApplyFilter();
  // Copies the stored sources of the review with this id.
  void CopyFromReview(int32_t reviewId);
  // Space with the selection: the rule of ApplySpaceKey on the selected rows.
  void SpaceOnSelection();
  void SortBy(int column);
  // The text the count label shows after a click.
  void ShowCount();
  const PapersPageModel& Model() const { return model_; }
  bool HasIcons() const { return icons_ != nullptr; }

  wxTextCtrl* name = nullptr;
  wxChoice* country = nullptr;
  wxChoice* ticked = nullptr;
  wxChoice* kind = nullptr;
  wxChoice* sector = nullptr;
  wxChoice* region = nullptr;
  wxListCtrl* list = nullptr;
  wxButton* copy = nullptr;
  wxStaticText* count = nullptr;

 private:
  PapersFilter Filter() const;
  void FillCombos(const SheetCatalogue& catalogue);
  void SetVisibleTicks(bool tickedNow);
  void ShowTicks();
  void OpenCopyMenu();

  PapersPageModel model_;
  std::unique_ptr<wxImageList> icons_;
  std::vector<int> shown_;  // record index of each row
  int sortColumn_ = 0;
  bool ascending_ = true;
  bool filling_ = false;
};

class CFilterSectionsDlg : public CQueryPropPage {
 public:
  enum { kIdList = 1000, kIdTickAll = ControlId(5034), kIdUntickAll = ControlId(5035) };
  CFilterSectionsDlg(CQuerySheet* sheet, wxWindow* parent, const SheetCatalogue& catalogue);
  bool ValidatePage(int* messageId) override;
  void SaveToQuery() override;
  void LoadFromQuery() override;
  void OnFirstShow() override;
  void SetAll(bool tickedNow);

  wxListCtrl* list = nullptr;

 private:
  SectionsPageModel model_;
  bool filling_ = false;
};

// The Indirizzi and Rss pages: a list of entries with "Aggiungi...", "Modifica..." and
// "Elimina".
class CEntryListPage : public CQueryPropPage {
 public:
  enum { kIdList = 1000, kIdAdd = ControlId(5055), kIdEdit = ControlId(5057), kIdDelete = ControlId(5056) };
  CEntryListPage(CQuerySheet* sheet, wxWindow* parent, const char* label);
  virtual void Add() = 0;
  virtual void Edit() = 0;
  void Delete();

  wxListCtrl* list = nullptr;

 protected:
  int SelectedRow() const;
  void UpdateButtons();
  virtual void RemoveRow(int row) = 0;
  virtual void Refill() = 0;
  wxButton* edit_ = nullptr;
  wxButton* delete_ = nullptr;
};

class CFilterUrlsDlg : public CEntryListPage {
 public:
  CFilterUrlsDlg(CQuerySheet* sheet, wxWindow* parent);
  void SaveToQuery() override;
  void LoadFromQuery() override;
  void Add() override;
  void Edit() override;
  const UrlsPageModel& Model() const { return model_; }

 private:
  void RemoveRow(int row) override { model_.Remove(row); }
  void Refill() override;
  UrlsPageModel model_;
};

class CFilterRssDlg : public CEntryListPage {
 public:
  CFilterRssDlg(CQuerySheet* sheet, wxWindow* parent);
  void SaveToQuery() override;
  void LoadFromQuery() override;
  void Add() override;
  void Edit() override;
  const RssPageModel& Model() const { return model_; }

 private:
  void RemoveRow(int row) override { model_.Remove(row); }
  void Refill() override;
  RssPageModel model_;
};

class CQuerySheet : public wxPropertySheetDialog {
 public:
  // Placement name in the settings, and the smallest size (clamped to the display).
  static constexpr const char* kPlacementName = "ClipvaneQuery";
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 700;

  // `state` names the review and the opener's choices; `catalogue` is the source
  // catalogue as plain data; `entries` opens the address and feed dialogs;
  // `iconList` is the path of the source icon list.
  CQuerySheet(wxWindow* parent, QuerySheetState state, const SheetCatalogue& catalogue, ReviewEntryDialogs& entries,
              const std::string& iconList);
  ~CQuerySheet() override;

  QuerySheetState& State() { return state_; }
  ReviewEntryDialogs& Entries() { return entries_; }
  // How a refusal or an entry problem is told (a message box; tests replace it).
  std::function<void(const std::string& text)> notify;

  // OK: checks and stores the shown pages; true when the sheet may close.
  bool Accept();
  // Shows a page as a click on its tab does.
  void ShowPage(int page);

  CFilterKeywordsDlg* keywords = nullptr;
  CFilterPapersDlg* papers = nullptr;
  CFilterSectionsDlg* sections = nullptr;
  CFilterUrlsDlg* urls = nullptr;
  CFilterRssDlg* feeds = nullptr;

 private:
  CQueryPropPage* Page(int index) const;
  void RestorePlacement();
  void SavePlacement();

  QuerySheetState state_;
  ReviewEntryDialogs& entries_;
};

// The address and feed dialogs of the pages in their plain form: text fields for the
// entry, the sources and sections of the catalogue to choose from.
class PlainEntryDialogs : public ReviewEntryDialogs {
 public:
  explicit PlainEntryDialogs(const SheetCatalogue& catalogue);
  bool EditAddress(void* parent, WatchedAddress& entry, int32_t reviewId) override;
  bool EditFeed(void* parent, std::string& url) override;

 private:
  std::vector<std::string> sources_;
  std::vector<std::string> sections_;
};

// The source icon list of the file as 16-by-16 pictures; null when the file is missing
// or damaged.
std::unique_ptr<wxImageList> LoadSourceIcons(const std::string& path);

}  // namespace cv
