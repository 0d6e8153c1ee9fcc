#include "reviews/ui/view_sheet.h"

#include <gtk/gtk.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/help_keys.h"
#include "platform/ui/notebook_teardown.h"
#include "reviews/ui/placement.h"
#include "reviews/ui/sheet_text.h"
#include "platform/ui/date_field.h"
#include "platform/ui/window_ids.h"

#include <algorithm>

namespace cv {

using sheet_text::FromCore;
using sheet_text::Label;
using sheet_text::Res;
using sheet_text::ToCoreText;

namespace {

const char* const kKinds[] = {"non letti", "letti", "del giorno...", "della settimana...", "del mese...",
                              "della categoria...", "di rilevanza..."};
const char* const kOperators[] = {"", "E", "O", "MA NON"};

// The day of a date picker as seconds since 1970 at local midnight.
int64_t PickedTime(const CDateField* picker, int64_t fallback) {
  const wxDateTime d = picker->GetValue();
  return d.IsValid() ? static_cast<int64_t>(d.GetTicks()) : fallback;
}

}  // namespace

// ---- a criterion row ----

CViewFilter::CViewFilter(wxWindow* parent, int id, const std::vector<ViewCategoryItem>& categories)
    : wxPanel(parent, id), categories_(categories) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  kind = new wxChoice(this, kIdKind);
  for (const char* k : kKinds) kind->Append(Label(k));
  comparison = new wxChoice(this, kIdComparison);
  comparison->SetMinSize(wxSize(FromDIP(150), -1));
  date = new CDateField(this, kIdDate, wxDateTime::Now());
  number = new wxSpinCtrl(this, kIdNumber, "0", wxDefaultPosition, wxSize(FromDIP(80), -1), wxSP_ARROW_KEYS,
                          -1000000, 1000000, 0);

  category = new wxChoice(this, kIdCategory);
  category->SetMinSize(wxSize(FromDIP(180), -1));
  row->Add(kind, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  for (wxWindow* w : {static_cast<wxWindow*>(comparison), static_cast<wxWindow*>(date), static_cast<wxWindow*>(number),
                      static_cast<wxWindow*>(category)})
    row->Add(w, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  SetSizer(row);
  FitLeastWidth();
  kind->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnKind(); });
  comparison->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyRowRule(); });
  category->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyRowRule(); });
}

void CViewFilter::Fill(const ViewRowState& state) {
  kind->SetSelection(state.kind >= 0 && state.kind < static_cast<int>(kind->GetCount()) ? state.kind : wxNOT_FOUND);
  comparison->Clear();
  for (int text : ComparisonItemTexts(state.kind)) comparison->Append(Res(text));
  comparison->SetSelection(state.comparison >= 0 && state.comparison < static_cast<int>(comparison->GetCount())
                               ? state.comparison
                               : wxNOT_FOUND);
  category->Clear();
  if (state.kind == kCritCategory)
    for (const ViewCategoryItem& c : categories_) category->Append(FromCore(c.name));
  category->SetSelection(state.category >= 0 && state.category < static_cast<int>(category->GetCount())
                             ? state.category
                             : wxNOT_FOUND);
  date->SetValue(wxDateTime(static_cast<time_t>(state.date)));
  number->SetValue(state.number);
  filledKind_ = state.kind;
  ApplyRowRule();
}

ViewRowState CViewFilter::Read() const {
  ViewRowState s;
  s.kind = kind->GetSelection();
  s.comparison = comparison->GetSelection();
  s.date = PickedTime(date, 0);
  s.number = number->GetValue();
  s.category = category->GetSelection();
  return s;
}

void CViewFilter::OnKind() {
  ViewRowState s = Read();
  if (s.kind != filledKind_) {
    s.kind = filledKind_;
    ChangeRowKind(s, kind->GetSelection());
    Fill(s);
  }
  ApplyRowRule();
}

void CViewFilter::FitLeastWidth() {
  // Wide enough for the widest set of controls a kind shows: kind, comparison and a
  // date or a number.
  const int gap = FromDIP(6);
  const int value = std::max(date->GetBestSize().x, std::max(number->GetMinSize().x, number->GetBestSize().x));
  SetMinSize(wxSize(kind->GetBestSize().x + comparison->GetMinSize().x + value + 3 * gap,
                    std::max(kind->GetBestSize().y, number->GetBestSize().y)));
}

void CViewFilter::ApplyRowRule() {
  const RowControls c = VisibleRowControls(Read());
  comparison->Show(c.comparison);
  date->Show(c.date);
  number->Show(c.number);
  if (c.number) {
    // The number box is never narrower than the toolkit's least width for its digits and
    // arrows, known once it is shown in the sheet: narrower, the toolkit complains on
    // standard error each time it is laid out.
    gint least = 0, natural = 0;
    gtk_widget_get_preferred_width(static_cast<GtkWidget*>(number->GetHandle()), &least, &natural);
    if (least > number->GetMinSize().x) {
      number->SetMinSize(wxSize(least, -1));
      FitLeastWidth();
    }
  }
  category->Show(c.category);
  Layout();
  if (GetParent()) GetParent()->Layout();
}

void CViewFilter::EnableRow(bool on) {
  for (wxWindow* w : {static_cast<wxWindow*>(kind), static_cast<wxWindow*>(comparison), static_cast<wxWindow*>(date),
                      static_cast<wxWindow*>(number), static_cast<wxWindow*>(category)})
    w->Enable(on);
}

// ---- the page ----

CViewPage::CViewPage(wxWindow* parent, CViewData& view, int32_t editedId, const std::vector<ViewReviewItem>& reviews,
                     const std::vector<ViewCategoryItem>& categories, int64_t now)
    : wxPanel(parent), view_(view), editedId_(editedId), reviews_(reviews), categories_(categories) {
  const int gap = FromDIP(6);
  auto* page = new wxBoxSizer(wxVERTICAL);
  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  nameRow->Add(new wxStaticText(this, wxID_ANY, "Nome:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  name = new wxTextCtrl(this, kIdName);
  nameRow->Add(name, 1, wxEXPAND);
  page->Add(nameRow, 0, wxEXPAND | wxALL, gap);
  all = new wxRadioButton(this, kIdAll, Label("Includi articoli di tutte le Rassegne"), wxDefaultPosition,
                          wxDefaultSize, wxRB_GROUP);
  chosen = new wxRadioButton(this, kIdChosen, Label("Includi soltanto articoli delle seguenti Rassegne:"));
  page->Add(all, 0, wxLEFT | wxRIGHT | wxTOP, gap);
  page->Add(chosen, 0, wxLEFT | wxRIGHT | wxTOP, gap);
  list = new wxListCtrl(this, kIdList, wxDefaultPosition, wxSize(FromDIP(420), FromDIP(150)),
                        wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
  list->EnableCheckBoxes(true);
  list->AppendColumn(Res(144));
  page->Add(list, 1, wxEXPAND | wxALL, gap);
  criteria = new wxCheckBox(this, kIdCriteria, Label("Mostra soltanto gli articoli che corrispondono ai seguenti criteri:"));
  page->Add(criteria, 0, wxALL, gap);
  auto* grid = new wxFlexGridSizer(2, wxSize(gap, gap));
  grid->AddGrowableCol(1, 1);
  op1 = new wxChoice(this, kIdOp1);
  op2 = new wxChoice(this, kIdOp2);
  for (wxChoice* op : {op1, op2})
    for (const char* o : kOperators) op->Append(Label(o));
  for (int i = 0; i < 3; ++i) rows[i] = new CViewFilter(this, 10001 + i, categories_);
  for (int i = 0; i < 2; ++i) lines[i] = new wxStaticLine(this, ControlId(5163) + i);
  grid->AddSpacer(op1->GetBestSize().x);
  grid->Add(rows[0], 0, wxEXPAND);
  for (int i = 0; i < 2; ++i) {
    grid->Add(i == 0 ? op1 : op2, 0, wxALIGN_CENTER_VERTICAL);
    auto* place = new wxBoxSizer(wxVERTICAL);
    place->Add(rows[i + 1], 0, wxEXPAND);
    place->Add(lines[i], 0, wxEXPAND | wxTOP, FromDIP(12));
    grid->Add(place, 0, wxEXPAND);
  }
  page->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(page);

  // The page from the filter.
  const ViewPageState state = LoadViewPage(view_, reviews_, categories_, now);
  name->SetValue(FromCore(state.name));
  (state.choice == 1 ? chosen : all)->SetValue(true);
  criteria->SetValue(state.criteriaOn);
  for (int i = 0; i < 3; ++i) rows[i]->Fill(state.rows[i]);
  op1->SetSelection(state.op1 >= 0 && state.op1 <= 3 ? state.op1 : 0);
  op2->SetSelection(state.op2 >= 0 && state.op2 <= 3 ? state.op2 : 0);
  for (size_t i = 0; i < state.reviews.size(); ++i) {
    const long row = list->InsertItem(static_cast<long>(i), FromCore(state.reviews[i].title));
    list->SetItemData(row, static_cast<wxUIntPtr>(static_cast<uint32_t>(state.reviews[i].id)));
    list->CheckItem(row, state.reviews[i].ticked);
  }
  UpdateLayout();
  list->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    list->SetColumnWidth(0, list->GetClientSize().x - 1);
    e.Skip();
  });
  for (wxWindow* w : {static_cast<wxWindow*>(all), static_cast<wxWindow*>(chosen)})
    w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateLayout(); });
  criteria->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateLayout(); });
  for (wxChoice* op : {op1, op2}) op->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateLayout(); });
}

ViewPageState CViewPage::Read() const {
  ViewPageState s;
  s.name = ToCoreText(name->GetValue());
  s.choice = chosen->GetValue() ? 1 : 0;
  s.criteriaOn = criteria->GetValue();
  for (int i = 0; i < 3; ++i) s.rows[i] = rows[i]->Read();
  s.op1 = op1->GetSelection() < 0 ? 0 : op1->GetSelection();
  s.op2 = op2->GetSelection() < 0 ? 0 : op2->GetSelection();
  for (long row = 0; row < list->GetItemCount(); ++row)
    s.reviews.push_back({static_cast<int32_t>(static_cast<uint32_t>(list->GetItemData(row))),
                         ToCoreText(list->GetItemText(row)), list->IsItemChecked(row)});
  return s;
}

void CViewPage::UpdateLayout() {
  const ViewPageLayout l = LayoutOf(Read());
  list->Enable(l.reviewsEnabled);
  for (int i = 0; i < 3; ++i) {
    rows[i]->Show(l.rowShown[i]);
    rows[i]->EnableRow(l.rowEnabled[i]);
    if (l.rowShown[i]) rows[i]->ApplyRowRule();
  }
  for (int i = 0; i < 2; ++i) lines[i]->Show(l.separatorShown[i]);
  op1->Enable(l.op1Enabled);
  op2->Enable(l.op2Enabled);
  Layout();
  Refresh();
}

bool CViewPage::OnApply(int* messageId) {
  ReadViewPage(Read(), categories_, view_);
  *messageId = CheckViewPage(view_, editedId_, ListStoredViews());
  return *messageId == 0;
}

// ---- the sheet ----

CViewSheet::CViewSheet(wxWindow* parent, CViewData& view, int32_t editedId, const std::vector<ViewReviewItem>& reviews,
                       const std::vector<ViewCategoryItem>& categories, int64_t now) {
  refuse = [this](int messageId) { ProductMessage(this, Res(messageId), 0); };
  Create(parent, wxID_ANY, Res(IDS_VIEW_SHEET_CAPTION), wxDefaultPosition, wxDefaultSize,
         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  CreateButtons(wxOK | wxCANCEL | wxHELP);
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Annulla");
  if (wxWindow* help = FindWindow(wxID_HELP)) help->SetLabel("&Guida");
  page = new CViewPage(GetBookCtrl(), view, editedId, reviews, categories, now);
  GetBookCtrl()->AddPage(page, "Generale", true);
  LayoutDialog();
  HideNotebookTabsWhenDestroyed(this);
  SetMaxSize(wxSize(FromDIP(1024), FromDIP(700)));
  RestoreWindowPlacement(this, kPlacementName, GetSize());
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    int messageId = 0;
    if (page->OnApply(&messageId)) {
      EndModal(wxID_OK);
    } else if (refuse) {
      refuse(messageId);
    }
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); }, wxID_CANCEL);
  BindHelpKeys(this, kHelpFilterSheet);
}

CViewSheet::~CViewSheet() { SaveWindowPlacement(this, kPlacementName); }

}  // namespace cv
