/*
 * Shows the categories as coloured rows and passes a chosen row's id to the owner through the
 * hooks; nothing here changes an article. Fill stores the id as the row's item data, and a click
 * or an activation goes through ClickRow, which reads it back with CategoryAt. Changes of rows,
 * font or window size end in FitColumn.
 */
#include "panes/ui/float_category.h"

#include <wx/settings.h>

#include <algorithm>


#include "classify/categories.h"
#include "panes/ui/pane_art.h"
#include "platform/cp1252.h"

namespace cv {

CFloatCategory::CFloatCategory(wxWindow* owner, const wxRect& place, Hooks hooks)
    : wxMiniFrame(owner, wxID_ANY, "Categorie", place.GetPosition(), place.GetSize(),
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT |
                      wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR),
      hooks_(std::move(hooks)) {
  SetMinSize(wxSize(50, 70));
  list_ = new wxListCtrl(this, kListId, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER | wxBORDER_NONE);
  // The column must exist before UpdateFont and Fill, since both set its width through FitColumn.
  list_->InsertColumn(0, "");
  UpdateFont();
  Fill();
  Bind(wxEVT_SIZE, &CFloatCategory::OnSize, this);
  // Closing only hides the window.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that can't be vetoed is skipped on to the default handler, which destroys the
    // window.
    if (!e.CanVeto()) {
      e.Skip();
      return;
    }
    Hide();
    if (hooks_.closed) hooks_.closed();
  });
  list_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    e.Skip();
    // Deferred so that the list handles the release first and the focused row is up to date when
    // read.
    CallAfter([this] { ClickRow(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)); });
  });
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { ClickRow(e.GetIndex()); });
}

void CFloatCategory::Fill() {
  list_->DeleteAllItems();
  std::vector<CCategoryData::CCategory> rows;
  for (int32_t id : {0, -2, -1}) rows.push_back(TheCategories().Lookup(id));
  // Ids below 1 are left out because the fixed rows above already cover 0, -2 and -1.
  for (const auto& c : TheCategories().All())
    if (c.id >= 1) rows.push_back(c);
  for (const auto& c : rows) {
    const long row = list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(Cp1252ToUtf8(c.name)));
    list_->SetItemData(row, c.id);
    // Red is the low byte: 0x0000FF gives (255, 0, 0).
    list_->SetItemTextColour(row, wxColour(c.color & 0xFF, (c.color >> 8) & 0xFF, (c.color >> 16) & 0xFF));
  }
  FitColumn();
}

void CFloatCategory::UpdateFont() {
  list_->SetFont(PaneFont());
  FitColumn();
}

int CFloatCategory::WidthForNames() const {
  int widest = 0;
  for (long row = 0; row < list_->GetItemCount(); ++row)
    widest = std::max(widest, list_->GetTextExtent(list_->GetItemText(row)).x);
  // The row's own margins, a vertical scroll bar and the window's border.
  const int frame = std::max(0, GetSize().x - GetClientSize().x);
  // With names 120 wide, margins 16, scroll bar 15 and frame 2, the last term rises to 4 and the
  // result is 155.
  return widest + FromDIP(16) + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + std::max(frame, FromDIP(4));
}

int32_t CFloatCategory::CategoryAt(long row) const {
  // 0 is also a real category id, so ClickRow turns negative rows away before asking.
  if (row < 0 || row >= list_->GetItemCount()) return 0;
  return static_cast<int32_t>(list_->GetItemData(row));
}

void CFloatCategory::ClickRow(long row) {
  if (row < 0) {
    if (hooks_.focusList) hooks_.focusList();
    return;
  }
  if (hooks_.setCategory) hooks_.setCategory(CategoryAt(row));
}

void CFloatCategory::OnSize(wxSizeEvent& event) {
  event.Skip();
  list_->SetSize(GetClientSize());
  FitColumn();
}

void CFloatCategory::FitColumn() {
  // The one column takes the width the list has, less a scroll bar when one shows.
  int width = list_->GetClientSize().x;
  if (width <= 0) width = GetClientSize().x;
  list_->SetColumnWidth(0, std::max(width, 10));
}

}  // namespace cv
