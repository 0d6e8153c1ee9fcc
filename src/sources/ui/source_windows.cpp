/*
 * Puts the records of the sources into dialogs and reads them back: monitored addresses, feeds,
 * the assignment of sources to reviews, new sources and source groups. Constructors fill the
 * controls, button handlers call the checks and changes kept in other modules, and results are
 * told through Say. A refused OK does not skip its event, which keeps the dialog open. In the
 * source manager a list row and a vector element share one index, so list and vector are refilled
 * together, and ticks must be read into checked_ before the rows move.
 */
#include "sources/ui/source_windows.h"

#include <wx/control.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "platform/cp1252.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/own_place.h"
#include "reviews/query_cache.h"
#include "reviews/query_lock.h"
#include "sources/fetch.h"
#include "sources/paper_data.h"
#include "sources/text_util.h"
#include "sources/ui/dialog_parts.h"
#include "store/registry.h"
#include "platform/ui/date_field.h"
#include "platform/ui/sort_arrows.h"
#include "platform/ui/window_ids.h"

namespace cv {
namespace {

using source_text::Core;
using source_text::Say;
using source_text::ToCore;
using source_text::Trimmed;
using source_text::OkCancel;
using source_text::Utf8;

// The label belongs to its parent window, which deletes it; callers keep no pointer. A given id
// lets the label be found by number.
wxStaticText* Label(wxWindow* parent, const wxString& text, int id = wxID_ANY) {
  return new wxStaticText(parent, id, text);
}

}  // namespace

// ---- CUrlMonitorDlg ----

CUrlMonitorDlg::CUrlMonitorDlg(wxWindow* parent, UrlMonitorEntry entry, int64_t now)
    : wxDialog(parent, wxID_ANY, Utf8("Indirizzi manuali"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      entry_(std::move(entry)),
      now_(now) {
  // Mode 0 is the document added by hand; other modes show a review's entry. The controls are
  // created in both modes, and this flag later decides which are shown or enabled, so Entry() can
  // read them without asking for the mode.
  const bool addDocument = entry_.mode == 0;
  if (addDocument) SetTitle(Core(LoadResString(630)));
  const auto catalogue = PaperCatalogue::Current();
  auto* grid = new wxFlexGridSizer(2, wxSize(FromDIP(8), FromDIP(6)));
  grid->AddGrowableCol(1, 1);

  title_ = new wxTextCtrl(this, kIdTitle, Core(std::string(sources::Trim(entry_.title))));
  title_->SetMinSize(wxSize(FromDIP(380), -1));
  grid->Add(Label(this, "Titolo:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(title_, 1, wxEXPAND);

  auto* addressRow = new wxBoxSizer(wxHORIZONTAL);
  address_ = new wxTextCtrl(this, kIdAddress, Core(std::string(sources::Trim(entry_.address))));
  addressRow->Add(address_, 1, wxALIGN_CENTER_VERTICAL);
  auto* verify = new wxButton(this, kIdVerify, "&Verifica");
  auto* browse = new wxButton(this, kIdBrowse, Utf8("Sfo&glia..."));
  addressRow->Add(verify, 0, wxLEFT, FromDIP(6));
  addressRow->Add(browse, 0, wxLEFT, FromDIP(6));
  // The two buttons share one place in the row: a web address is verified, a local document is
  // browsed for. The sizer gives the hidden one no room.
  verify->Show(!addDocument);
  browse->Show(addDocument);
  grid->Add(Label(this, addDocument ? Core(LoadResString(631)) : wxString("Url:"), kIdAddressLabel), 0,
            wxALIGN_CENTER_VERTICAL);
  grid->Add(addressRow, 1, wxEXPAND);

  // The field starts at now_, not at the entry's stored date; Entry() builds its date from now_
  // too.
  date_ = new CDateField(this, kIdDate, wxDateTime(static_cast<time_t>(now_)));
  grid->Add(Label(this, "Data:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(date_, 0);

  // The combo is editable, so a source outside the catalogue can be typed. The toolkit sorts the
  // names, so an index here is not an index into Papers().
  source_ = new wxComboBox(this, kIdSource, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_SORT);
  for (const auto& paper : catalogue->Papers()) source_->Append(Core(paper.name));
  const std::string source(sources::Trim(entry_.source));
  source_->SetValue(Core(source.empty() ? LoadResString(kMonitorManualSource) : source));
  grid->Add(Label(this, "Fonte:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(source_, 1, wxEXPAND);

  review_ = new wxChoice(this, kIdReview);
  // The choice is unsorted, so its indexes match reviews_. The record is pushed first, which makes
  // size() - 1 the index of the name just appended: after the third review it is 2.
  for (const ReviewName& r : ReviewsByName()) {
    reviews_.push_back({r.id, r.name});
    review_->Append(Core(r.name));
    if (r.id == entry_.reviewId) review_->SetSelection(static_cast<int>(reviews_.size()) - 1);
  }
  // An entry whose review is not in the list falls back to the first one. With no reviews at all
  // nothing is selected, and CheckOk() then works with an empty name.
  if (review_->GetSelection() == wxNOT_FOUND && !reviews_.empty()) review_->SetSelection(0);
  grid->Add(Label(this, "Rassegna:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(review_, 1, wxEXPAND);

  section_ = new wxChoice(this, kIdSection);
  for (const auto& s : catalogue->Sections()) {
    sections_.push_back(s.name);
    section_->Append(Core(s.name));
  }
  // The stored index may no longer fit the catalogue: with 5 sections, 0 to 4 are kept, while -1
  // or 5 select section 0.
  if (entry_.sectionIndex >= 0 && entry_.sectionIndex < static_cast<int>(sections_.size()))
    section_->SetSelection(entry_.sectionIndex);
  else if (!sections_.empty())
    section_->SetSelection(0);
  grid->Add(Label(this, "Sezione:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(section_, 1, wxEXPAND);

  // AbstractShown here and AbstractStored in Entry() are a pair: the box holds the shown form, the
  // record the stored one. A change to one side needs the other.
  abstract_ = new wxTextCtrl(this, kIdAbstract, Core(AbstractShown(entry_.abstract)), wxDefaultPosition,
                             wxSize(-1, FromDIP(90)), wxTE_MULTILINE);
  grid->Add(Label(this, "Abstract:"), 0, wxALIGN_TOP | wxTOP, FromDIP(4));
  grid->Add(abstract_, 1, wxEXPAND);
  // Rows count from 0, so 6 is the abstract, after title, address, date, source, review and
  // section. A row added above it must move this number, or another row would stretch.
  grid->AddGrowableRow(6, 1);

  // A review's entry belongs to that review and takes the date of its retrieval.
  review_->Enable(addDocument);
  // A disabled control still gives its value, so Entry() fills these fields in both modes.
  date_->Enable(addDocument);
  abstract_->Enable(addDocument);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(grid, 1, wxEXPAND | wxALL, FromDIP(12));
  all->Add(OkCancel(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  // The fit comes after Show(), so that the size is worked out for the controls in view.
  SetSizerAndFit(all);
  CentreOnParent();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Verify(); }, kIdVerify);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog pick(this, Core(LoadResString(630)), wxEmptyString, wxEmptyString, Core(LoadResString(629)),
                      wxFD_OPEN);
    if (pick.ShowModal() == wxID_OK) Browse(ToCore(pick.GetPath()));
  }, kIdBrowse);
  // OnOk runs ahead of the dialog's own handling of OK and decides whether that handling takes
  // place.
  Bind(wxEVT_BUTTON, &CUrlMonitorDlg::OnOk, this, wxID_OK);
}

// Starts from a copy of entry_, so that what has no control read here, such as mode, reviewId and
// sectionName, is carried through. The review picked in the choice therefore shows in the result
// only once CheckOk() has resolved it and replaced entry_.
UrlMonitorEntry CUrlMonitorDlg::Entry() const {
  UrlMonitorEntry e = entry_;
  e.title = Trimmed(title_->GetValue());
  e.address = Trimmed(address_->GetValue());
  e.source = Trimmed(source_->GetValue());
  // Without a selection, as when the catalogue has no sections, the index is 0 and not
  // wxNOT_FOUND, so users of the record never get a negative index from here.
  e.sectionIndex = section_->GetSelection() == wxNOT_FOUND ? 0 : section_->GetSelection();
  const wxDateTime picked = date_->GetValue();
  wxDateTime at(static_cast<time_t>(now_));
  if (picked.IsValid()) at.SetYear(picked.GetYear()), at.SetMonth(picked.GetMonth()), at.SetDay(picked.GetDay());
  e.date = static_cast<int64_t>(at.GetTicks());
  e.abstract = AbstractStored(ToCore(abstract_->GetValue()));
  return e;
}

// Tries the address as typed and changes neither the fields nor entry_. It is independent of OK,
// which runs its own checks.
void CUrlMonitorDlg::Verify() {
  const UrlMonitorEntry e = Entry();
  if (e.address.empty()) {
    Say(kMonitorNoAddress, PromptIcon::kExclamation);
    return;
  }
  // The kind is tested first, so an address that is not a web one is never fetched; it gets the
  // same "no connection" message as a failed fetch.
  const bool ok = AddressKindOf(e.address) == AddressKind::kWeb && FetchUrlPage(e.address);
  Say(ok ? kMonitorConnected : kMonitorNoConnection, ok ? PromptIcon::kInformation : PromptIcon::kExclamation);
}

void CUrlMonitorDlg::Browse(const std::string& path) {
  std::string address = "file://" + path;
  for (char& c : address)
    if (c == '\\') c = '/';
  address_->SetValue(Core(address));
  // The check returns 0 or the id of the text to show. The address is already in the field by then
  // and stays there, so a problem is told but the choice is not undone.
  if (const int problem = CheckLocalDocument(LocalPathOfFileAddress(address)))
    Say(problem, PromptIcon::kStop);
}

// Works on a copy of the fields and replaces entry_ at the very end, so a refused OK leaves the
// dialog's record as it was.
bool CUrlMonitorDlg::CheckOk() {
  UrlMonitorEntry e = Entry();
  // The ports hand the check its two outside effects, the fetch and the question to the user, so
  // the rules themselves need no window.
  UrlOkPorts ports;
  ports.fetch = [](const std::string& address) { return FetchUrlPage(address); };
  ports.continueUnreachable = [] {
    return Say(kMonitorContinueUnreachable, PromptIcon::kExclamation, PromptButtons::kYesNo) == kAnswerYes;
  };
  // The result has three cases: 0 accepts, a positive number is the id of the text that says why
  // not, and a negative one refuses without a further message.
  const int result = CheckUrlMonitorOk(e, ports);
  // Written back before the result is looked at, since the check gets the record to change: the
  // field then shows the address that was judged, even when it is refused.
  address_->SetValue(Core(e.address));
  if (result > 0) Say(result, PromptIcon::kStop);
  if (result != 0) return false;
  // The review is the one whose name the combo shows.
  const std::string chosen = ToCore(review_->GetStringSelection());
  // Stays -1 when no review has the chosen name, for example when there are no reviews. The names
  // are read again here instead of taken from reviews_, so a review removed in the meantime is not
  // matched; the first match wins.
  e.reviewId = -1;
  for (const ReviewName& r : ReviewsByName())
    if (CompareTitles(r.name, chosen) == 0) {
      e.reviewId = r.id;
      break;
    }
  // With no sections the index is 0 and the size 0, so the bound fails and the name is left empty
  // instead of reading past the vector.
  e.sectionName = e.sectionIndex < static_cast<int>(sections_.size()) ? sections_[e.sectionIndex] : std::string();
  entry_ = e;
  return true;
}

// Skip() passes the event on to wxDialog, which ends the dialog. Without it the event stops here
// and the window stays open with the user's input.
void CUrlMonitorDlg::OnOk(wxCommandEvent& event) {
  if (CheckOk()) event.Skip();
}

// ---- CRssMonitorDlg ----

CRssMonitorDlg::CRssMonitorDlg(wxWindow* parent, RssMonitorEntry entry)
    : wxDialog(parent, wxID_ANY, Utf8("Aggiungi RSS"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(Label(this, "Indirizzo del feed:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  address_ = new wxTextCtrl(this, kIdAddress, Core(std::string(sources::Trim(entry.address))));
  address_->SetMinSize(wxSize(FromDIP(360), -1));
  row->Add(address_, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(new wxButton(this, kIdVerify, "&Verifica"), 0, wxLEFT, FromDIP(6));
  all->Add(row, 0, wxEXPAND | wxALL, FromDIP(12));
  items_ = new wxListCtrl(this, kIdItems, wxDefaultPosition, wxSize(FromDIP(520), FromDIP(220)),
                          wxLC_REPORT | wxLC_SINGLE_SEL);
  all->Add(items_, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  all->Add(OkCancel(this), 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Verify(); }, kIdVerify);
  Bind(wxEVT_BUTTON, &CRssMonitorDlg::OnOk, this, wxID_OK);
}

// The record is built from the field at each call; the dialog keeps no copy of what it was opened
// with.
RssMonitorEntry CRssMonitorDlg::Entry() const { return {Trimmed(address_->GetValue())}; }

// Fetches and lists the feed at the typed address. A failure returns before the list is touched,
// so the rows of an earlier listing stay in view.
void CRssMonitorDlg::Verify() {
  const FeedListing listing = ListFeedItems(Entry().address);
  if (listing.message != 0) {
    Say(listing.message, PromptIcon::kExclamation);
    return;
  }
  // ClearAll() removes the columns as well as the rows, which is why the columns are inserted
  // again at each listing. Keeping them would double them from the second time on.
  items_->ClearAll();
  const struct {
    const char* name;
    int width;
  } columns[] = {{"titolo", 180}, {"fonte", 80}, {"data", 100}, {"link", 150}};
  for (int i = 0; i < 4; ++i) items_->InsertColumn(i, columns[i].name, wxLIST_FORMAT_LEFT, FromDIP(columns[i].width));
  for (const FeedListRow& r : listing.rows) {
    // InsertItem() returns the row it used, and the other columns are set through that number.
    const long at = items_->InsertItem(items_->GetItemCount(), Core(r.title));
    items_->SetItem(at, 1, Core(r.source));
    items_->SetItem(at, 2, Core(r.date));
    items_->SetItem(at, 3, Core(r.link));
  }
}

// OK asks for an address that is not blank and nothing more: the feed need not have been verified
// first.
void CRssMonitorDlg::OnOk(wxCommandEvent& event) {
  if (Entry().address.empty()) {
    Say(kMonitorNoAddress, PromptIcon::kStop);
    return;
  }
  event.Skip();
}

// ---- CSourceManager ----

namespace {
// The value holds four decimal numbers with spaces between them: x, y, width and height. The
// destructor writes it and the constructor reads it, so both must change together.
constexpr const char* kPlacementValue = "ClipvaneSources";
}

// The order matters: controls first, then columns, then rows, then the remembered place. checked_
// must hold the given ids before the lists are filled, because both fills look at it.
CSourceManager::CSourceManager(wxWindow* parent, std::set<int> checked, bool addOnly)
    : wxDialog(parent, wxID_ANY, Utf8("Gestione Fonti"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      checked_(std::move(checked)),
      addOnly_(addOnly) {
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);

  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* leftTop = new wxBoxSizer(wxHORIZONTAL);
  leftTop->Add(Label(this, "Fonti:", ControlId(5202)), 1, wxALIGN_CENTER_VERTICAL);
  leftTop->Add(new wxButton(this, kIdCopy, "Copia da rassegna"), 0);
  left->Add(leftTop, 0, wxEXPAND | wxBOTTOM, FromDIP(4));
  sources_ = new wxListCtrl(this, kIdSources, wxDefaultPosition, wxSize(FromDIP(420), FromDIP(320)), wxLC_REPORT);
  sources_->EnableCheckBoxes(true);
  left->Add(sources_, 1, wxEXPAND);
  auto* leftButtons = new wxBoxSizer(wxHORIZONTAL);
  leftButtons->Add(new wxButton(this, kIdSourcesAll, "Seleziona tutto"), 0, wxRIGHT, FromDIP(4));
  leftButtons->Add(new wxButton(this, kIdSourcesNone, "Deseleziona tutto"), 0);
  left->Add(leftButtons, 0, wxTOP, FromDIP(4));
  lists->Add(left, 1, wxEXPAND | wxRIGHT, gap);

  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(Label(this, "Rassegne:", ControlId(5203)), 0, wxBOTTOM | wxTOP, FromDIP(6));
  reviewsList_ = new wxListCtrl(this, kIdReviews, wxDefaultPosition, wxSize(FromDIP(260), FromDIP(320)),
                                wxLC_REPORT | wxLC_NO_HEADER);
  reviewsList_->EnableCheckBoxes(true);
  right->Add(reviewsList_, 1, wxEXPAND);
  auto* rightButtons = new wxBoxSizer(wxHORIZONTAL);
  rightButtons->Add(new wxButton(this, kIdReviewsAll, "Seleziona tutto"), 0, wxRIGHT, FromDIP(4));
  rightButtons->Add(new wxButton(this, kIdReviewsNone, "Deseleziona tutto"), 0);
  right->Add(rightButtons, 0, wxTOP, FromDIP(4));
  lists->Add(right, 1, wxEXPAND);
  all->Add(lists, 1, wxEXPAND | wxALL, FromDIP(12));

  all->Add(new wxStaticLine(this, ControlId(5076)), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  auto* actions = new wxBoxSizer(wxVERTICAL);
  actions->Add(new wxButton(this, kIdAdd, "Aggiungi le fonti selezionate alle Rassegne selezionate"), 0, wxEXPAND);
  auto* set = new wxButton(this, kIdSet, "Imposta le fonti selezionate alle Rassegne selezionate");
  auto* remove = new wxButton(this, kIdRemove, "Rimuovi le fonti selezionate alle Rassegne selezionate");
  actions->Add(set, 0, wxEXPAND | wxTOP, FromDIP(4));
  actions->Add(remove, 0, wxEXPAND | wxTOP, FromDIP(4));
  // The add-only form still creates these buttons and their handlers, but hides them before the
  // window is fitted.
  set->Show(!addOnly_);
  remove->Show(!addOnly_);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->AddStretchSpacer(1);
  bottom->Add(actions, 0);
  bottom->AddStretchSpacer(1);
  bottom->Add(new wxButton(this, wxID_CANCEL, "Chiudi"), 0, wxALIGN_BOTTOM);
  all->Add(bottom, 0, wxEXPAND | wxALL, FromDIP(12));
  // The fit also sets the window's minimum size, against which the remembered size is checked
  // further down.
  SetSizerAndFit(all);

  sources_->InsertColumn(0, Core(LoadResString(740)), wxLIST_FORMAT_LEFT, FromDIP(200));
  sources_->InsertColumn(1, Core(LoadResString(741)), wxLIST_FORMAT_LEFT, FromDIP(100));
  sources_->InsertColumn(2, Core(LoadResString(742)), wxLIST_FORMAT_LEFT, FromDIP(100));
  // The list is still empty here, so the ids given to the constructor survive as the first ticks.
  FillSources();
  reviewsList_->InsertColumn(0, "Rassegna", wxLIST_FORMAT_LEFT, FromDIP(230));
  FillReviews();

  // The window's place and size from the last time.
  const std::string placement = ReadRegistryString(RegRoot::CurrentUser, kProductKey, kPlacementValue);
  // A missing or damaged value gives fewer than four numbers and the window is centred. So is one
  // smaller than the minimum or with a side of 10000 or more. "100 80 900 600" is taken if the
  // minimum fits in 900 by 600. Position is not limited here, and may be negative on a screen to
  // the left.
  int x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(placement.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w >= GetMinWidth() &&
      h >= GetMinHeight() && w < 10000 && h < 10000) {
    SetSize(x, y, w, h);
    KeepOwnPlace(this);
  } else {
    CentreOnParent();
  }

  Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortBy(e.GetColumn()); }, kIdSources);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CheckAll(sources_, true); }, kIdSourcesAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CheckAll(sources_, false); }, kIdSourcesNone);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CheckAll(reviewsList_, true); }, kIdReviewsAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CheckAll(reviewsList_, false); }, kIdReviewsNone);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Change(SourceChange::kAdd); }, kIdAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Change(SourceChange::kSet); }, kIdSet);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Change(SourceChange::kRemove); }, kIdRemove);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // One item per review, in the review list's order; no cap on their number. The
    // items take numbers the toolkit hands out, which every menu accepts. A name's "&"
    // is shown as it is, not taken for a mnemonic.
    wxMenu menu;
    std::vector<int> items;
    for (size_t i = 0; i < reviewIds_.size(); ++i) {
      items.push_back(wxWindow::NewControlId());
      menu.Append(items.back(), wxControl::EscapeMnemonics(reviewsList_->GetItemText(static_cast<long>(i))));
    }
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    // The numbers are handed back once the menu is closed, because the toolkit's stock of
    // automatic ids is finite and this handler can run many times.
    for (int item : items) wxWindow::UnreserveControlId(item);
    // The place of the chosen id among the items is the place of the review in reviewIds_: the
    // second item gives k = 1. A dismissed menu returns wxID_NONE, and an id not found gives k
    // equal to the size; both are ignored.
    const auto k = std::find(items.begin(), items.end(), chosen) - items.begin();
    if (chosen != wxID_NONE && k < static_cast<long>(items.size())) CopyFromReview(reviewIds_[static_cast<size_t>(k)]);
  }, kIdCopy);
}

// Runs however the window was closed, in the add-only form too. The rectangle can still be read,
// as the base class destroys the window after this body.
CSourceManager::~CSourceManager() {
  const wxRect r = GetRect();
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, kPlacementValue,
                      std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
                          std::to_string(r.height));
}

// Rebuilds the rows from the current catalogue. The ticks must be saved before rows_ is cleared,
// since CheckedSources() finds a tick's id through rows_.
void CSourceManager::FillSources() {
  // Keep the ticks the user made across a refill.
  if (sources_->GetItemCount() > 0) checked_ = CheckedSources();
  const auto catalogue = PaperCatalogue::Current();
  rows_.clear();
  for (const auto& paper : catalogue->Papers()) {
    // A paper whose country is not in the catalogue gets a substitute text, so the row is still
    // listed and can be sorted by country.
    const CPaperData::CCountry* country = catalogue->FindCountry(paper.countryId);
    rows_.push_back({paper.id, paper.name, country ? country->name : LoadResString(748), PaperKindText(paper)});
  }
  // -1 keeps the column and direction in use and draws the list from rows_ and checked_.
  SortBy(-1);
}

// Sorts rows_ and redraws the list from it. A column of 0 or more is a click on a heading: the
// same column turns the direction, another starts ascending. From the initial state, clicking 0
// gives descending names, then 1 gives ascending countries. A negative column redraws in the
// present order and leaves checked_ as the caller set it.
void CSourceManager::SortBy(int column) {
  if (column >= 0) {
    // The ticks are collected while list and rows_ still agree; after the sort the same index
    // would belong to another source.
    if (sources_->GetItemCount() > 0) checked_ = CheckedSources();
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
  }
  const int by = sortColumn_;
  const bool up = ascending_;
  // A stable sort keeps the former order among equals: sorting by name and then by country leaves
  // the names in order within a country. Both directions compare strictly, as the algorithm
  // requires.
  std::stable_sort(rows_.begin(), rows_.end(), [by, up](const SourceRow& a, const SourceRow& b) {
    const std::string& x = by == 1 ? a.country : by == 2 ? a.type : a.name;
    const std::string& y = by == 1 ? b.country : by == 2 ? b.type : b.name;
    const int c = CompareTitles(x, y);
    return up ? c < 0 : c > 0;
  });
  // The rows are inserted in the order of rows_, which restores the shared index, and the ticks
  // come back by id, not by position.
  sources_->DeleteAllItems();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const long at = sources_->InsertItem(static_cast<long>(i), Core(rows_[i].name));
    sources_->SetItem(at, 1, Core(rows_[i].country));
    sources_->SetItem(at, 2, Core(rows_[i].type));
    sources_->CheckItem(at, checked_.count(rows_[i].id) != 0);
  }
  ShowSortArrow(sources_, sortColumn_, ascending_);
}

// Refills the list and reviewIds_ side by side, which keeps row i and id i together. Earlier ticks
// are not kept: the rows start out ticked or not as checked_ has ids or is empty.
void CSourceManager::FillReviews() {
  reviewsList_->DeleteAllItems();
  reviewIds_.clear();
  for (const ReviewName& r : ReviewsByName()) {
    const long at = reviewsList_->InsertItem(reviewsList_->GetItemCount(), Core(r.name));
    reviewIds_.push_back(r.id);
    // New sources go to every review unless the user unticks some.
    reviewsList_->CheckItem(at, !checked_.empty());
  }
}

void CSourceManager::CheckAll(wxListCtrl* list, bool on) {
  for (long i = 0; i < list->GetItemCount(); ++i) list->CheckItem(i, on);
}

// Bounded by both sizes, because while the list is being emptied or refilled it can have fewer
// rows than rows_. The ids come out in ascending order, whatever the sorting on screen.
std::set<int> CSourceManager::CheckedSources() const {
  std::set<int> ids;
  for (size_t i = 0; i < rows_.size() && static_cast<long>(i) < sources_->GetItemCount(); ++i)
    if (sources_->IsItemChecked(static_cast<long>(i))) ids.insert(rows_[i].id);
  return ids;
}

std::vector<int32_t> CSourceManager::CheckedReviews() const {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < reviewIds_.size(); ++i)
    if (reviewsList_->IsItemChecked(static_cast<long>(i))) ids.push_back(reviewIds_[i]);
  return ids;
}

// The review's sources replace the present ticks and are not added to them. The redraw uses -1
// because a real column would first read the old ticks back into checked_. If the table did not
// open, the user is told and the list is redrawn with the ids that came back.
void CSourceManager::CopyFromReview(int32_t reviewId) {
  bool opened = false;
  checked_ = ReviewSourceIds(reviewId, &opened);
  if (!opened) Say(kTextSourcesTableFailed, PromptIcon::kStop);
  sources_->DeleteAllItems();
  SortBy(-1);
}

// Empty selections are passed on too; ApplySourceChange() answers with a text id in any case. Just
// the one id for success gets the information icon. The window stays open, ticks unchanged, for a
// further change.
void CSourceManager::Change(SourceChange change) {
  const int message = ApplySourceChange(change, CheckedSources(), CheckedReviews());
  Say(message, message == kTextSourcesChanged ? PromptIcon::kInformation : PromptIcon::kStop);
}

// ---- CNewsUpdateDlg ----

CNewsUpdateDlg::CNewsUpdateDlg(wxWindow* parent, NewSourcesList list)
    : wxDialog(parent, wxID_ANY, Utf8("Aggiornamento delle fonti"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      sources_(std::move(list)) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(Label(this, Utf8("Sono disponibili nuove fonti:")), 0, wxALL, FromDIP(12));
  list_ = new wxListCtrl(this, kIdList, wxDefaultPosition, wxSize(FromDIP(320), FromDIP(200)),
                         wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->InsertColumn(0, Core(LoadResString(494)), wxLIST_FORMAT_LEFT, FromDIP(135));
  list_->InsertColumn(1, Core(LoadResString(241)), wxLIST_FORMAT_LEFT, FromDIP(160));
  // A copy is sorted for display; sources_ keeps the order it was given in.
  std::vector<NewSource> byName = sources_.sources;
  std::stable_sort(byName.begin(), byName.end(),
                   [](const NewSource& a, const NewSource& b) { return CompareTitles(a.name, b.name) < 0; });
  for (const NewSource& s : byName) {
    const long at = list_->InsertItem(list_->GetItemCount(), Core(s.name));
    list_->SetItem(at, 1, Core(s.site));
  }
  all->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kIdAdd, "Aggiungi alle rassegne..."), 0, wxRIGHT, FromDIP(6));
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Chiudi"), 0);
  all->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
  // The handler passes on the ids of the whole announcement, whichever row is selected. The user
  // can untick some in the manager.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::set<int> ids;
    for (const NewSource& s : sources_.sources) ids.insert(s.id);
    {
      // The inner block destroys the manager, which is a child of this dialog and stores its place
      // on the way out, before this dialog ends.
      CSourceManager manager(this, ids, true);
      manager.ShowModal();
    }
    EndModal(wxID_OK);
  }, kIdAdd);
}

bool CNewsUpdateDlg::Run() {
  if (sources_.EndsAtOnce()) return true;  // nothing (more) to announce
  ShowModal();
  return true;
}

// ---- CNewsGroupsDlg ----

CNewsGroupsDlg::CNewsGroupsDlg(wxWindow* parent, std::string groupsFile, std::function<bool()> refresh)
    : wxDialog(parent, wxID_ANY, Utf8("Fonti disponibili"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      file_(std::move(groupsFile)),
      refresh_(std::move(refresh)) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(Label(this, Utf8("Gruppi di fonti disponibili:")), 0, wxALL, FromDIP(12));
  // The list is sorted by the toolkit, so a group's position is known only after it has been
  // appended.
  list_ = new wxCheckListBox(this, kIdList, wxDefaultPosition, wxSize(FromDIP(300), FromDIP(200)), 0, nullptr,
                             wxLB_SORT);
  // The ticks show which groups are owned and are not for the user to change.
  list_->Disable();
  all->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  auto* contact = new wxBoxSizer(wxHORIZONTAL);
  contact->Add(Label(this, Utf8("Per altre fonti scrivere a ")), 0, wxALIGN_CENTER_VERTICAL);
  contact->Add(new wxHyperlinkCtrl(this, kIdLink, "supporto@clipvane.example",
                                   "mailto:supporto@clipvane.example"), 0, wxALIGN_CENTER_VERTICAL);
  all->Add(contact, 0, wxALL, FromDIP(12));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kIdRestore, "Ripristina tutte le fonti"), 0);
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Chiudi"), 0);
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
  Fill();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Restore(); }, kIdRestore);
}

// Can be run again at any time, as it clears the list and reads the groups file anew.
void CNewsGroupsDlg::Fill() {
  list_->Clear();
  for (const SourceGroup& g : ReadSourceGroups(file_)) {
    // Append() returns the sorted position: after "Sport", adding "Economia" returns 0. A running
    // counter would tick the wrong group.
    const int at = list_->Append(Core(g.name));
    list_->Check(static_cast<unsigned>(at), g.owned);
  }
}

// A missing refresh function counts as a failure, since calling an empty std::function would
// throw. The list is read again in both cases, so it shows what the file holds now.
void CNewsGroupsDlg::Restore() {
  const bool ok = refresh_ && refresh_();
  Say(ok ? 709 : 61204, ok ? PromptIcon::kInformation : PromptIcon::kStop);
  Fill();
}

}  // namespace cv
