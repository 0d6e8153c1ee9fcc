// The prior-probability dialog; see priors_dlg.h.
#include "classify/ui/priors_dlg.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "classify/bayes.h"
#include "classify/categories.h"
#include "platform/ui/dialog_text.h"
#include "reviews/query_cache.h"
#include "platform/ui/window_ids.h"

namespace cv {

namespace {

struct ColumnSpec {
  const char* title;  // UTF-8
  int align;
  int width;
};
const ColumnSpec kColumns[PriorTable::kColumns] = {
    {"categoria", wxLIST_FORMAT_LEFT, 100},    {"# articoli", wxLIST_FORMAT_RIGHT, 80},
    {"probabilit\xC3\xA0", wxLIST_FORMAT_RIGHT, 80}, {"boost", wxLIST_FORMAT_RIGHT, 50},
    {"Probabilit\xC3\xA0", wxLIST_FORMAT_RIGHT, 80}, {"cut", wxLIST_FORMAT_RIGHT, 50},
    {"media parole", wxLIST_FORMAT_RIGHT, 50}, {"limite parole", wxLIST_FORMAT_RIGHT, 50},
};

}  // namespace

namespace {

// The report list's window of rows: the rows are drawn, and clicked, in an inner window
// below the header, not in the list itself. The list makes it first of its children
// (the header follows).
wxWindow* RowsOf(wxListCtrl* list) {
  const wxWindowList& children = list->GetChildren();
  return children.empty() ? list : children.front();
}

}  // namespace

CDlgPrioriBoost::CDlgPrioriBoost(wxWindow* parent, CBayesClassifier& classifier, const CCategoryData& categories,
                                 int32_t reviewId, char decimal)
    : wxDialog(parent, wxID_ANY, Utf8("Probabilit\xC3\xA0 a priori"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      classifier_(classifier),
      table_(classifier, categories, reviewId, decimal) {
  const int gap = FromDIP(6);
  wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  review_ = new wxStaticText(this, ControlId(5199), wxString());
  if (reviewId >= 0) review_->SetLabelText(Core(GetQueryName(reviewId)));
  total_ = new wxStaticText(this, ControlId(5200), Core(table_.TotalText()));
  review_->SetFont(bold);
  total_->SetFont(bold);
  list_ = new wxListCtrl(this, ControlId(5084), wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL);
  list_->SetName("priors");
  for (int c = 0; c < PriorTable::kColumns; ++c)
    list_->AppendColumn(Utf8(kColumns[c].title), static_cast<wxListColumnFormat>(kColumns[c].align),
                        FromDIP(kColumns[c].width));
  for (int r = 0; r < table_.RowCount(); ++r) {
    list_->InsertItem(r, Core(table_.Cell(r, PriorTable::kName)));
    list_->SetItemData(r, table_.RowAt(r).categoryId);
    ShowRow(r);
  }
  // Each column is at least as wide as its title and its longest text (the category
  // names, the numbers), so that none is cut.
  int width = 0;
  const int margin = FromDIP(16);
  for (int c = 0; c < PriorTable::kColumns; ++c) {
    int wanted = std::max(FromDIP(kColumns[c].width), list_->GetTextExtent(Utf8(kColumns[c].title)).x + margin);
    for (int r = 0; r < table_.RowCount(); ++r)
      wanted = std::max(wanted, list_->GetTextExtent(list_->GetItemText(r, c)).x + margin);
    list_->SetColumnWidth(c, wanted);
    width += wanted;
  }
  list_->SetMinSize(wxSize(width + FromDIP(24), FromDIP(220)));
  // The clicks on the rows are taken in the rows' window, and the editor lies over the
  // cell inside it.
  rows_ = RowsOf(list_);
  editor_ = new wxTextCtrl(rows_, 1041, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER | wxTE_RIGHT);
  editor_->Hide();

  auto* info = new wxFlexGridSizer(2, gap, gap * 2);
  info->Add(new wxStaticText(this, wxID_ANY, "Rassegna:"));
  info->Add(review_);
  info->Add(new wxStaticText(this, wxID_ANY, "Articoli:"));
  info->Add(total_);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(new wxStaticText(this, wxID_ANY,
                            Utf8("Per ogni categoria: gli articoli appresi, la probabilit\xC3\xA0 a priori, il boost "
                                 "che la moltiplica e il cut che limita le parole considerate.\nFare clic su un "
                                 "valore di boost o di cut per modificarlo.")),
           0, wxALL, gap * 2);
  all->Add(info, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap * 2);
  all->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, gap * 2);
  all->Add(OkCancelButtons(this, "&Ok"), 0, wxEXPAND | wxALL, gap * 2);
  SetSizerAndFit(all);

  rows_->Bind(wxEVT_LEFT_DOWN, &CDlgPrioriBoost::OnListClick, this);
  editor_->Bind(wxEVT_KEY_DOWN, &CDlgPrioriBoost::OnEditorKey, this);
  editor_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { CommitEdit(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
  }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (editRow_ >= 0) CancelEdit();
    else EndModal(wxID_CANCEL);
  }, wxID_CANCEL);
  CentreOnParent();
}

CDlgPrioriBoost::~CDlgPrioriBoost() = default;

void CDlgPrioriBoost::ShowRow(int row) {
  for (int c = 1; c < PriorTable::kColumns; ++c) list_->SetItem(row, c, Core(table_.Cell(row, c)));
}

wxRect CDlgPrioriBoost::CellRect(int row, int column) const {
  wxRect cell;
  if (!list_->GetSubItemRect(row, column, cell)) return wxRect();
  // The list gives the cell in its own coordinates; the rows' window has its own.
  cell.SetPosition(rows_->ScreenToClient(list_->ClientToScreen(cell.GetPosition())));
  return cell;
}

void CDlgPrioriBoost::OpenEditor(int row, int column) {
  if (row < 0 || row >= table_.RowCount() || !PriorTable::Editable(column)) return;
  wxRect cell = CellRect(row, column);
  if (cell.IsEmpty()) return;
  cell.width = std::min(cell.width, rows_->GetClientSize().x - cell.x);
  editRow_ = row;
  editColumn_ = column;
  editor_->SetSize(cell);
  editor_->SetValue(Core(table_.EditText(row, column)));
  editor_->Show();
  editor_->SetFocus();
  editor_->SelectAll();
}

bool CDlgPrioriBoost::CommitEdit() {
  if (editRow_ < 0) return true;
  std::string error;
  if (!table_.Commit(editRow_, editColumn_, ToCore(editor_->GetValue()), error)) {
    wxMessageBox(Core(error), GetTitle(), wxOK | wxICON_EXCLAMATION, this);
    editor_->SetFocus();
    editor_->SelectAll();
    return false;
  }
  ShowRow(editRow_);
  CancelEdit();
  return true;
}

void CDlgPrioriBoost::CancelEdit() {
  editor_->Hide();
  editRow_ = -1;
  list_->SetFocus();
}

bool CDlgPrioriBoost::Accept() {
  if (!CommitEdit()) return false;
  table_.Store(classifier_);
  return true;
}

void CDlgPrioriBoost::OnListClick(wxMouseEvent& event) {
  if (editRow_ >= 0) {
    CommitEdit();
    return;
  }
  // The list's hit test finds the row of the rows' window's point but not the column:
  // the editable cells of that row are looked at one by one.
  int flags = 0;
  const long row = list_->HitTest(event.GetPosition(), flags);
  if (row != wxNOT_FOUND) {
    for (int column = 0; column < PriorTable::kColumns; ++column) {
      if (!PriorTable::Editable(column) || !CellRect(static_cast<int>(row), column).Contains(event.GetPosition()))
        continue;
      OpenEditor(static_cast<int>(row), column);
      return;
    }
  }
  event.Skip();
}

void CDlgPrioriBoost::OnEditorKey(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    CancelEdit();
    return;
  }
  event.Skip();
}

}  // namespace cv
