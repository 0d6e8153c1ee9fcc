// The Fonti page of the review sheet: the catalogue's sources with a tick each, six
// filters, the tick buttons, the copy of another review's sources and the count.
#include <wx/control.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "reviews/query_cache.h"
#include "reviews/reviews_strings.h"
#include "reviews/ui/query_sheet.h"
#include "platform/ui/sort_arrows.h"
#include "reviews/ui/sheet_text.h"
#include "platform/ui/window_ids.h"

namespace cv {

using sheet_text::FromCore;
using sheet_text::Label;
using sheet_text::Res;
using sheet_text::ToCoreText;

namespace {

// Adds `text` to the entries unless an entry of that text, letter case ignored, is there.
void AddOnce(std::vector<std::string>& entries, const std::string& text) {
  for (const std::string& e : entries)
    if (CompareSortTexts(e, text) == 0) return;
  entries.push_back(text);
}

// Fills a filter box: " Tutti" first and chosen, then the entries in the program's own
// sort order. The boxes keep their order themselves rather than letting the toolkit
// sort them: the toolkit sorts by the locale's collation, which ignores the blank that
// puts " Tutti" first, so in an Italian locale "any" would no longer be entry 0.
void Fill(wxChoice* box, std::vector<std::string> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return CompareSortTexts(a, b) < 0; });
  box->Append(Res(IDS_FILTER_ALL));
  for (const std::string& e : entries) box->Append(FromCore(e));
  box->SetSelection(0);
}

// The entry chosen, "" for " Tutti" (entry 0) or none.
std::string Chosen(const wxChoice* box) {
  const int k = box->GetSelection();
  return k <= 0 ? std::string() : ToCoreText(box->GetString(static_cast<unsigned>(k)));
}

}  // namespace

CFilterPapersDlg::CFilterPapersDlg(CQuerySheet* sheet, wxWindow* parent, const SheetCatalogue& catalogue,
                                   const std::string& iconList)
    : CQueryPropPage(sheet, parent), model_(catalogue) {
  const int gap = FromDIP(6);
  auto* filters = new wxBoxSizer(wxHORIZONTAL);
  auto column = [&](int labelId, const char* label, wxWindow* control, int proportion) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(new wxStaticText(this, labelId, Label(label)), 0, wxBOTTOM, 2);
    // Edit boxes and drop-down lists differ in height: the labels stay on one line.
    box->Add(control, 1, wxEXPAND);
    filters->Add(box, proportion, wxRIGHT | wxEXPAND, gap);
  };
  name = new wxTextCtrl(this, kIdName);
  country = new wxChoice(this, kIdCountry);
  region = new wxChoice(this, kIdRegion);
  sector = new wxChoice(this, kIdSector);
  kind = new wxChoice(this, kIdKind);
  ticked = new wxChoice(this, kIdTicked);
  column(ControlId(5202), "Nome", name, 3);
  column(ControlId(5203), "Paese", country, 3);
  column(ControlId(5206), "Regione", region, 3);
  column(ControlId(5207), "Settore", sector, 4);
  column(ControlId(5204), "Tipologia", kind, 3);
  column(ControlId(5205), "Selezionati", ticked, 2);
  auto* all = new wxButton(this, kIdAll, "Tutti");
  filters->Add(all, 0, wxALIGN_BOTTOM);

  list = new wxListCtrl(this, kIdList, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME);
  list->EnableCheckBoxes(true);
  icons_ = LoadSourceIcons(iconList);
  if (icons_) list->SetImageList(icons_.get(), wxIMAGE_LIST_SMALL);
  list->InsertColumn(0, Res(IDS_COLUMN_NAME));
  list->InsertColumn(1, Res(IDS_COLUMN_COUNTRY));
  list->InsertColumn(2, Res(IDS_COLUMN_KIND));
  list->InsertColumn(3, Res(IDS_COLUMN_REGION));
  list->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    const int w = std::max(list->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), 100);
    list->SetColumnWidth(0, w / 5 * 2);
    for (int c = 1; c < 4; ++c) list->SetColumnWidth(c, w / 5);
    e.Skip();
  });

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto button = [&](int id, const char* label) {
    auto* b = new wxButton(this, id, Label(label));
    buttons->Add(b, 0, wxRIGHT, gap);
    return b;
  };
  button(kIdTickShown, "Seleziona visibili")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetVisibleTicks(true); });
  button(kIdUntickShown, "Deseleziona visibili")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetVisibleTicks(false); });
  buttons->AddStretchSpacer();
  button(kIdTickAll, "Seleziona tutto")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    model_.SetAll(true);
    ShowTicks();
  });
  button(kIdUntickAll, "Deseleziona tutto")->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    model_.SetAll(false);
    ShowTicks();
  });
  copy = button(kIdCopy, "Copia da Rassegna \u25BE");
  copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenCopyMenu(); });
  count = new wxStaticText(this, kIdCount, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(60), -1),
                           wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  count->SetForegroundColour(wxColour(128, 128, 128));
  count->SetToolTip(Label("Fai clic per contare le fonti selezionate"));
  count->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { ShowCount(); });
  buttons->Add(count, 0, wxALIGN_CENTER_VERTICAL);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(filters, 0, wxEXPAND | wxALL, gap);
  sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, gap);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, gap);
  SetSizer(sizer);

  FillCombos(catalogue);
  LoadFromQuery();
  ApplyFilter();

  name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ApplyFilter(); });
  for (wxChoice* box : {country, ticked, kind, sector, region})
    box->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyFilter(); });
  all->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    name->ChangeValue(wxEmptyString);
    for (wxChoice* box : {country, ticked, kind, sector, region}) box->SetSelection(0);
    ApplyFilter();
  });
  auto onCheck = [this](wxListEvent& e) {
    if (filling_) return;
    const long row = e.GetIndex();
    model_.records[static_cast<size_t>(list->GetItemData(row))].ticked = list->IsItemChecked(row);
  };
  list->Bind(wxEVT_LIST_ITEM_CHECKED, onCheck);
  list->Bind(wxEVT_LIST_ITEM_UNCHECKED, onCheck);
  list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortBy(e.GetColumn()); });
  // Space ticks or unticks the whole selection together (ApplySpaceKey).
  list->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_SPACE && list->GetSelectedItemCount() > 0) {
      SpaceOnSelection();
      return;
    }
    e.Skip();
  });
}

CFilterPapersDlg::~CFilterPapersDlg() {
  // The list drops its pointer to the icons before they go.
  if (list) list->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

void CFilterPapersDlg::FillCombos(const SheetCatalogue& catalogue) {
  std::vector<std::string> countries, kinds, regions, sectors;
  for (const CPData& r : model_.records) {
    if (!r.countryName.empty()) AddOnce(countries, r.countryName);
    if (!r.kindText.empty()) AddOnce(kinds, r.kindText);
  }
  for (const auto& r : catalogue.regions) regions.push_back(r.name);
  for (const auto& s : catalogue.sectors) sectors.push_back(s.name);
  Fill(country, countries);
  Fill(kind, kinds);
  Fill(region, regions);
  Fill(sector, sectors);
  Fill(ticked, {LoadResString(IDS_FILTER_TICKED), LoadResString(IDS_FILTER_UNTICKED)});
}

PapersFilter CFilterPapersDlg::Filter() const {
  PapersFilter f;
  f.name = ToCoreText(name->GetValue());
  f.country = Chosen(country);
  f.kind = Chosen(kind);
  f.region = Chosen(region);
  f.sector = Chosen(sector);
  // The box reads " Tutti", "No", "Sì".
  const std::string t = Chosen(ticked);
  f.ticked = t.empty() ? PapersFilter::kAny
             : t == LoadResString(IDS_FILTER_UNTICKED) ? PapersFilter::kUnticked
                                                       : PapersFilter::kTicked;
  return f;
}

void CFilterPapersDlg::ApplyFilter() {
  // The list starts sorted as its header says: ascending by name.
  sortColumn_ = 0;
  ascending_ = true;
  ShowSortArrow(list, 0, true);
  shown_ = model_.ShownByName(Filter());
  filling_ = true;
  list->Freeze();
  list->DeleteAllItems();
  for (size_t k = 0; k < shown_.size(); ++k) {
    const CPData& r = model_.records[static_cast<size_t>(shown_[k])];
    const long row = list->InsertItem(static_cast<long>(k), FromCore(r.name), icons_ ? r.icon : -1);
    list->SetItem(row, 1, FromCore(r.countryName));
    list->SetItem(row, 2, FromCore(r.kindText));
    list->SetItem(row, 3, FromCore(r.regionName));
    list->SetItemData(row, shown_[k]);
    list->CheckItem(row, r.ticked);
  }
  list->Thaw();
  filling_ = false;
}

void CFilterPapersDlg::ShowTicks() {
  filling_ = true;
  for (int row = 0; row < list->GetItemCount(); ++row)
    list->CheckItem(row, model_.records[static_cast<size_t>(list->GetItemData(row))].ticked);
  filling_ = false;
}

void CFilterPapersDlg::SetVisibleTicks(bool tickedNow) {
  std::vector<int> rows;
  for (int row = 0; row < list->GetItemCount(); ++row) rows.push_back(static_cast<int>(list->GetItemData(row)));
  model_.SetTicks(rows, tickedNow);
  ShowTicks();
}

void CFilterPapersDlg::SpaceOnSelection() {
  std::vector<long> rows;
  std::vector<bool> ticks;
  int focused = -1;
  const long focus = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (row == focus) focused = static_cast<int>(rows.size());
    rows.push_back(row);
    ticks.push_back(model_.records[static_cast<size_t>(list->GetItemData(row))].ticked);
  }
  if (focused < 0 && focus != -1) {
    // The focused row flips even when it is not selected.
    focused = static_cast<int>(rows.size());
    rows.push_back(focus);
    ticks.push_back(model_.records[static_cast<size_t>(list->GetItemData(focus))].ticked);
  }
  ApplySpaceKey(ticks, focused);
  for (size_t k = 0; k < rows.size(); ++k)
    model_.records[static_cast<size_t>(list->GetItemData(rows[k]))].ticked = ticks[k];
  ShowTicks();
}

void CFilterPapersDlg::SortBy(int column) {
  if (column == sortColumn_) {
    ascending_ = !ascending_;
  } else {
    sortColumn_ = column;
    ascending_ = true;
  }
  ShowSortArrow(list, column, ascending_);
  {
    CSortClass sorter(list, column);
    sorter.Sort(ascending_);
  }
  const long focus = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
  if (focus != -1) list->EnsureVisible(focus);
}

void CFilterPapersDlg::OpenCopyMenu() {
  // Every review, each item bound to its id: a menu of any length copies the review
  // that was picked, whatever the list's order is by then. A new review, stored already
  // under its first name with no source, has nothing to copy and is not offered. A
  // name's "&" is shown as it is, not taken for a mnemonic.
  wxMenu menu;
  std::map<int, int32_t> reviewOf;
  const int32_t edited = sheet_->State().newReviewCheck ? sheet_->State().reviewId : 0;
  {
    CQueryLock read(true);
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
      const CQuery* q = g_QueryCache.GetAt(i);
      if (edited != 0 && q->id == edited) continue;
      const int item = wxWindow::NewControlId();
      reviewOf[item] = q->id;
      menu.Append(item, wxControl::EscapeMnemonics(FromCore(q->name)));
    }
  }
  menu.Bind(wxEVT_MENU, [this, &reviewOf](wxCommandEvent& e) {
    if (auto it = reviewOf.find(e.GetId()); it != reviewOf.end()) CopyFromReview(it->second);
  });
  copy->PopupMenu(&menu, 0, copy->GetSize().y);
  for (const auto& [item, id] : reviewOf) wxWindow::UnreserveControlId(item);
}

void CFilterPapersDlg::CopyFromReview(int32_t reviewId) {
  model_.CopyFrom(StoredSourcesOf(reviewId));
  ShowTicks();
}

void CFilterPapersDlg::ShowCount() { count->SetLabel(wxString::Format("%d", model_.TickedCount())); }

bool CFilterPapersDlg::ValidatePage(int* messageId) { return model_.ValidatePage(messageId); }
void CFilterPapersDlg::SaveToQuery() { model_.SaveToQuery(Query()); }

void CFilterPapersDlg::LoadFromQuery() {
  model_.LoadFromQuery(Query());
  if (list) ShowTicks();
}

void CFilterPapersDlg::OnFirstShow() { sheet_->State().visited |= kVisitedFonti; }

}  // namespace cv
