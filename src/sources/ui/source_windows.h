// The windows of the sources. Each takes and gives plain records, so that the main
// window's commands and the review sheet's pages open them alike:
// - CUrlMonitorDlg: a document's title, address or local file, date, source, review,
//   section and abstract (an entry of a review's address page, or the document added
//   by hand);
// - CRssMonitorDlg: a feed's address, with "&Verifica" listing its current items;
// - CSourceManager: the catalogue's sources added to, set as or removed from the
//   sources of many reviews at once; in its add-only form it offers only adding;
// - CNewsUpdateDlg: the sources the last version check reported as new;
// - CNewsGroupsDlg: the source groups of the user, and the catalogue refresh.
#pragma once
#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sources/monitor_entries.h"
#include "sources/news_files.h"
#include "sources/source_assignment.h"
#include "platform/ui/date_field.h"
#include "platform/ui/window_ids.h"

class wxButton;
class wxCheckListBox;
class wxChoice;
class wxComboBox;
class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;

namespace cv {

class CUrlMonitorDlg : public wxDialog {
 public:
  enum {
    kIdTitle = 1015,
    kIdAddress = 1086,
    kIdSection = ControlId(5060),
    kIdDate = ControlId(5078),
    kIdSource = ControlId(5077),
    kIdReview = ControlId(5062),
    kIdAbstract = 1017,
    kIdVerify = ControlId(5059),
    kIdBrowse = ControlId(5061),
    kIdAddressLabel = ControlId(5079)
  };
  // `entry`: the values shown (mode 0: the document added by hand; 1: a review's entry).
  // `now`: the date shown.
  CUrlMonitorDlg(wxWindow* parent, UrlMonitorEntry entry, int64_t now);
  // The fields as they are now (after OK: as checked).
  UrlMonitorEntry Entry() const;

  // The steps of the buttons (tests call them).
  void Verify();
  void Browse(const std::string& path);
  // OK's checks; true when the dialog may end.
  bool CheckOk();

 private:
  struct Review {
    int32_t id;
    std::string name;
  };
  void OnOk(wxCommandEvent&);

  UrlMonitorEntry entry_;
  int64_t now_;
  std::vector<Review> reviews_;  // in the combo's order
  std::vector<std::string> sections_;
  wxTextCtrl* title_ = nullptr;
  wxTextCtrl* address_ = nullptr;
  wxChoice* section_ = nullptr;
  CDateField* date_ = nullptr;
  wxComboBox* source_ = nullptr;
  wxChoice* review_ = nullptr;
  wxTextCtrl* abstract_ = nullptr;
};

class CRssMonitorDlg : public wxDialog {
 public:
  enum { kIdVerify = ControlId(5059), kIdAddress = 1086, kIdItems = ControlId(5232) };
  CRssMonitorDlg(wxWindow* parent, RssMonitorEntry entry);
  RssMonitorEntry Entry() const;
  // "&Verifica": fills the list with the feed's items (or shows why not).
  void Verify();
  wxListCtrl* Items() const { return items_; }

 private:
  void OnOk(wxCommandEvent&);
  wxTextCtrl* address_ = nullptr;
  wxListCtrl* items_ = nullptr;
};

class CSourceManager : public wxDialog {
 public:
  enum {
    kIdSources = ControlId(5132),
    kIdReviews = ControlId(5133),
    kIdCopy = ControlId(5102),
    kIdAdd = ControlId(5136),
    kIdSet = ControlId(5134),
    kIdRemove = ControlId(5137),
    kIdSourcesAll = 1017,
    kIdSourcesNone = 1018,
    kIdReviewsAll = ControlId(5135),
    kIdReviewsNone = 1016
  };
  // `checked`: the sources checked at first (the source map); `addOnly`: only "Aggiungi".
  CSourceManager(wxWindow* parent, std::set<int> checked, bool addOnly);
  ~CSourceManager() override;

  // The rows (tests read them): sources with their id, checked or not.
  std::set<int> CheckedSources() const;
  std::vector<int32_t> CheckedReviews() const;
  void CopyFromReview(int32_t reviewId);
  void SortBy(int column);
  // Runs a change on the checked rows and shows its message.
  void Change(SourceChange change);
  wxListCtrl* SourceList() const { return sources_; }
  wxListCtrl* ReviewList() const { return reviewsList_; }

 private:
  struct SourceRow {
    int id;
    std::string name, country, type;
  };
  void FillSources();
  void FillReviews();
  void CheckAll(wxListCtrl* list, bool on);

  std::set<int> checked_;
  bool addOnly_;
  std::vector<SourceRow> rows_;  // in the list's order
  std::vector<int32_t> reviewIds_;
  int sortColumn_ = 0;
  bool ascending_ = true;
  wxListCtrl* sources_ = nullptr;
  wxListCtrl* reviewsList_ = nullptr;
};

class CNewsUpdateDlg : public wxDialog {
 public:
  enum { kIdList = ControlId(5083), kIdAdd = ControlId(5131) };
  // `list`: the new sources (ReadNewSources of "papers.txt").
  CNewsUpdateDlg(wxWindow* parent, NewSourcesList list);
  // Shows the dialog unless the list ends it at once; true when it was shown.
  bool Run();
  wxListCtrl* List() const { return list_; }

 private:
  NewSourcesList sources_;
  wxListCtrl* list_ = nullptr;
};

class CNewsGroupsDlg : public wxDialog {
 public:
  enum { kIdList = ControlId(5083), kIdRestore = 706, kIdLink = 1086 };
  // `groupsFile`: "groups.txt"; `refresh`: the catalogue refresh (true when installed).
  CNewsGroupsDlg(wxWindow* parent, std::string groupsFile, std::function<bool()> refresh);
  void Fill();
  void Restore();
  wxCheckListBox* List() const { return list_; }

 private:
  std::string file_;
  std::function<bool()> refresh_;
  wxCheckListBox* list_ = nullptr;
};

}  // namespace cv
