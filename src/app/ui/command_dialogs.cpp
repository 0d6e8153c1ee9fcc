/*
 * Runs the modal dialogs behind the main window's commands and turns their results into plain
 * values. WxCommandDialogs asks parent_ for the owning window at each call and shows one dialog;
 * where a result is expected, a cancelled dialog gives false or an empty optional. The review and
 * filter sheets receive the catalogue, the reviews and the categories as they are when the sheet
 * opens. A review is edited through the caller's own object, a filter through a copy that is
 * written back after OK.
 */
#include "app/ui/command_dialogs.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

#include <algorithm>
#include <filesystem>

#include "app/ui/dialog_parts.h"
#include "app/ui/splash_wx.h"
#include "classify/categories.h"
#include "platform/string_table.h"
#include "retrieval/ui/run_dialogs.h"
#include "platform/folders.h"
#include "reviews/icon_list.h"
#include "reviews/query_cache.h"
#include "reviews/ui/query_sheet.h"
#include "reviews/ui/view_sheet.h"
#include "reviews/view_data.h"
#include "sources/fetch.h"
#include "sources/paper_data.h"
#include "sources/source_assignment.h"
#include "sources/ui/source_windows.h"
#include "store/clock.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "platform/ui/date_field.h"

namespace cv {
namespace {

wxDateTime DateOf(int64_t t) { return wxDateTime(static_cast<time_t>(t)); }

// Only year, month and day come from the picker; the time of day is that of `start`. An invalid
// picker value gives `start` back unchanged.
int64_t PickedDay(const CDateField* picker, int64_t start) {
  const wxDateTime d = picker->GetValue();
  if (!d.IsValid()) return start;
  // wxDateTime counts months from 0, while this call takes them from 1: March, 2 in the enum, goes
  // in as 3.
  return DayWithTimeOf(d.GetYear(), static_cast<int>(d.GetMonth()) + 1, d.GetDay(), start);
}

wxStaticText* Label(wxWindow* parent, const char* text) { return new wxStaticText(parent, wxID_ANY, Utf8(text)); }

// Stacks the optional intro, the body and the row of buttons. The body has proportion 1, so it
// alone takes the extra height.
wxSizer* Framed(wxWindow* dialog, wxSizer* body, wxSizer* buttons, const char* intro = nullptr) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  const int gap = dialog->FromDIP(12);
  if (intro) {
    auto* text = new wxStaticText(dialog, wxID_ANY, Utf8(intro));
    // Without the wrap a long intro would be one line and would set the width of the whole dialog.
    text->Wrap(dialog->FromDIP(420));
    all->Add(text, 0, wxALL, gap);
    // No top margin here, because the border around the intro already leaves that gap.
    all->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  } else {
    all->Add(body, 1, wxEXPAND | wxALL, gap);
  }
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  return all;
}

void SetProgramIcon(wxDialog* dialog) { dialog->SetIcons(ProgramIcons()); }

}  // namespace

// ---- Cambia data ----

CDlgCambiaData::CDlgCambiaData(wxWindow* parent, int64_t now)
    : wxDialog(parent, wxID_ANY, "Cambia data"), now_(now) {
  SetProgramIcon(this);
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(Label(this, "Gli articoli selezionati verranno associati alla seguente data:"), 0, wxBOTTOM, FromDIP(8));
  picker_ = new CDateField(this, kIdDate, DateOf(now));
  body->Add(picker_, 0);
  SetSizerAndFit(Framed(this, body, OkCancelButtons(this, "&OK")));
  CentreOnParent();
}

// A dialog made on 5 March at 14:30 in which 2 March is picked gives 2 March at 14:30.
int64_t CDlgCambiaData::Time() const { return PickedDay(picker_, now_); }

// ---- the dialogs of the commands ----

SheetCatalogue ReviewSheetCatalogue() {
  // All five lists are copied from the one catalogue taken here, so the country and region ids of
  // the sources belong with the lists beside them.
  const auto catalogue = PaperCatalogue::Current();
  SheetCatalogue out;
  for (const auto& p : catalogue->Papers())
    out.sources.push_back({p.id, p.name, p.countryId, p.kind, p.periodicity, p.loginType, p.regionId, p.sectors});
  // The first number of a country line is its picture in the source icon list.
  for (const auto& c : catalogue->Countries()) out.countries.push_back({c.id, c.name, c.value1});
  for (const auto& r : catalogue->Regions()) out.regions.push_back({r.id, r.name});
  for (const auto& s : catalogue->Sectors()) out.sectors.push_back({s.id, s.name});
  for (const auto& s : catalogue->Sections()) out.sections.push_back({s.id, s.name});
  return out;
}

namespace {

// The review sheet's address and feed pages open the sources' own dialogs: the page
// monitor for a watched address (its review fixed, its date that of the retrieval) and
// the feed monitor, with "&Verifica", for a feed.
class SourceEntryDialogs : public ReviewEntryDialogs {
 public:
  // Carries the entry into the page monitor's form and back. It is written only after OK, so a
  // cancelled dialog leaves it as it was.
  bool EditAddress(void* parent, WatchedAddress& entry, int32_t reviewId) override {
    UrlMonitorEntry shown;
    shown.title = entry.title;
    shown.address = entry.url;
    shown.source = entry.source;
    shown.sectionIndex = entry.section;
    shown.reviewId = reviewId;
    // Mode 1 is for a watched address; AddDocument opens the same dialog with mode 0.
    shown.mode = 1;
    // The cast from void* does no checking or adjusting: callers must pass a pointer that was a
    // wxWindow* when it became void*.
    CUrlMonitorDlg dialog(static_cast<wxWindow*>(parent), shown, NowSeconds());
    if (dialog.ShowModal() != wxID_OK) return false;
    const UrlMonitorEntry chosen = dialog.Entry();
    // Four fields come back; the review and the date in the dialog's entry are not read.
    entry.title = chosen.title;
    entry.url = chosen.address;
    entry.source = chosen.source;
    entry.section = chosen.sectionIndex;
    return true;
  }
  bool EditFeed(void* parent, std::string& url) override {
    CRssMonitorDlg dialog(static_cast<wxWindow*>(parent), RssMonitorEntry{url});
    if (dialog.ShowModal() != wxID_OK) return false;
    url = dialog.Entry().address;
    return true;
  }
};

}  // namespace

bool WxCommandDialogs::EditReview(CQuery& review, bool isNew) {
  QuerySheetState state;
  // The sheet works on the caller's review through this pointer, so there is no copy to write back
  // after OK.
  state.query = &review;
  state.reviewId = review.id;
  // A new review is checked against every title; an existing one only when renamed.
  if (!isNew) state.startingTitle = review.name;
  state.newReviewCheck = isNew;
  const SheetCatalogue catalogue = ReviewSheetCatalogue();
  // Without a factory from SetEntryDialogs the SourceEntryDialogs above serve. This function keeps
  // the ownership, and the object, declared before the sheet, is destroyed after it.
  std::unique_ptr<ReviewEntryDialogs> entries =
      entryDialogs_ ? entryDialogs_(catalogue) : std::make_unique<SourceEntryDialogs>();
  CQuerySheet sheet(parent_(), std::move(state), catalogue, *entries, DataFolder() + kIconListFileName);
  return sheet.ShowModal() == wxID_OK;
}

std::vector<ViewCategoryItem> FilterSheetCategories() {
  std::vector<ViewCategoryItem> out;
  for (const auto& c : TheCategories().All()) out.push_back({c.id, c.name});
  return out;
}

bool WxCommandDialogs::EditFilter(CViewData& view) {
  // The sheet edits a copy: a cancelled sheet, or one refused and then cancelled,
  // leaves the filter as it was.
  CViewData edited = view;
  CViewSheet sheet(parent_(), edited, view.id, ReviewListItems(), FilterSheetCategories(), NowSeconds());
  if (sheet.ShowModal() != wxID_OK) return false;
  view = edited;
  return true;
}

void WxCommandDialogs::Manage(bool reviews) {
  // Without a manager function the dialog gets a host with no actions set. A categoryName that the
  // host already has is kept; only a missing one is filled in, and this must happen before the
  // host is moved into the dialog.
  ManagerHost host = manager_ ? manager_(reviews) : ManagerHost{};
  if (!host.categoryName) host.categoryName = [](int32_t id) { return GetCategoryName(id); };
  CManagerDlg manager(parent_(), reviews ? kManageReviews : kManageFilters, std::move(host));
  manager.ShowModal();
}

std::optional<int64_t> WxCommandDialogs::ChooseRefreshDate() {
  CChooseRefreshDateDlg dialog(parent_(), NowSeconds());
  // Cancel gives an empty optional and not a special number, so every date value stays usable as a
  // real answer.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.Date();
}

std::optional<ChosenReview> WxCommandDialogs::ChooseReview(int32_t preselected) {
  CSpostaDlg dialog(parent_(), preselected);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  const std::optional<ViewReviewItem> chosen = dialog.Chosen();
  // OK with nothing chosen counts as a cancel, so the caller gets either a real review or nothing.
  if (!chosen) return std::nullopt;
  return ChosenReview{chosen->id, chosen->title};
}

std::optional<AddedDocument> WxCommandDialogs::AddDocument(int32_t preselectedReview) {
  UrlMonitorEntry entry;
  entry.mode = 0;
  entry.reviewId = preselectedReview;
  CUrlMonitorDlg dialog(parent_(), entry, NowSeconds());
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  const UrlMonitorEntry chosen = dialog.Entry();
  AddedDocument doc;
  doc.url = chosen.address;
  doc.title = chosen.title;
  doc.source = chosen.source;
  // The added document takes the section's name, where a watched address keeps its index.
  doc.section = chosen.sectionName;
  doc.date = chosen.date;
  doc.reviewId = chosen.reviewId;
  doc.abstract = chosen.abstract;
  return doc;
}

std::optional<std::string> WxCommandDialogs::SaveAsPath() {
  // The file dialog itself asks before an existing file is chosen, so the path returned is already
  // confirmed.
  wxFileDialog save(parent_(), Core(LoadResString(499)), wxEmptyString, "article.htm",
                    "HTML Files (*.htm,*.html)|*.htm;*.html", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (save.ShowModal() != wxID_OK) return std::nullopt;
  return save.GetPath().utf8_string();
}

std::optional<int64_t> WxCommandDialogs::ChooseArticleDate() {
  CDlgCambiaData dialog(parent_(), NowSeconds());
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.Time();
}

}  // namespace cv
