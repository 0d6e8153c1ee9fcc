/*
 * Ties several independent controls to their windows, fonts and events; the gradient colours, the
 * title split, the arrow's lines, the column at an x and the edit state come from helpers. The
 * painted controls keep their state in members and repaint when it changes. The list does not edit
 * cells itself: a click is turned into a cell, edits_ decides which edit ends and which begins,
 * and the requests are queued to the parent. The owner must report back with EditEnded when it
 * closes an edit on its own, because label editing and focus handling depend on edits_.
 */
#include "panes/ui/small_controls.h"
#include "panes/ui/font_faces.h"

#include <wx/dcbuffer.h>
#include <wx/fontenum.h>
#include <wx/frame.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/statusbr.h>

#include <algorithm>

#include "net/ui/dialog_animation.h"
#include "panes/tree_colours.h"
#include "panes/ui/colour_controls.h"

namespace cv {

wxDEFINE_EVENT(EVT_CV_CELL_BEGIN_EDIT, wxCommandEvent);
wxDEFINE_EVENT(EVT_CV_CELL_END_EDIT, wxCommandEvent);

namespace {

wxColour Sys(wxSystemColour c) { return wxSystemSettings::GetColour(c); }

}  // namespace

// ---- title strip ----

CNetButton::CNetButton(wxWindow* parent, wxWindowID id, const wxString& text)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
  // wxAutoBufferedPaintDC in OnPaint requires this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  titleFont_ = GetFont().Bold();
  secondFont_ = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  wxControl::SetLabel(text);
  // Comes after the label and the fonts, because the best size is measured from both.
  SetInitialSize();
  Bind(wxEVT_PAINT, &CNetButton::OnPaint, this);
  // Each column's colour depends on the full width, so a resize makes the whole strip stale and
  // not just the part uncovered.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    Refresh();
    e.Skip();
  });
}

void CNetButton::SetColours(ColorRef start, ColorRef end, ColorRef text) {
  start_ = start;
  end_ = end;
  text_ = text;
  Refresh();
}

void CNetButton::SetLabel(const wxString& label) {
  wxControl::SetLabel(label);
  Refresh();
}

wxSize CNetButton::DoGetBestClientSize() const {
  wxClientDC dc(const_cast<CNetButton*>(this));
  dc.SetFont(titleFont_);
  // The sample text gives an empty strip the height of a line of text instead of none.
  const wxSize text = dc.GetTextExtent(GetLabel().empty() ? wxString("Ag") : GetLabel());
  return wxSize(text.x + FromDIP(8), text.y + FromDIP(8));
}

void CNetButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const std::string text = GetLabel().utf8_string();
  if (text.empty()) {
    dc.SetBackground(wxBrush(Sys(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    return;
  }
  // One vertical line per pixel column, its colour taken from the column's place in the whole
  // width.
  for (int x = 0; x < size.x; ++x) {
    dc.SetPen(wxPen(ToWxColour(GradientRowColour(start_, end_, x, size.x))));
    dc.DrawLine(x, 0, x, size.y);
  }
  const TitleParts parts = SplitTitleText(text);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(ToWxColour(text_));
  if (parts.hasRight) {
    dc.SetFont(secondFont_);
    const wxString right = wxString::FromUTF8(parts.right);
    const wxSize e = dc.GetTextExtent(right);
    // Right-aligned with a margin of 2 pixels plus 4 scaled ones: at 100% scaling, a text 40 wide
    // in a strip 200 wide starts at 200 - 2 - 4 - 40 = 154. The title is drawn afterwards and so
    // lies on top where the two meet.
    dc.DrawText(right, size.x - 2 - FromDIP(4) - e.x, (size.y - e.y) / 2);
  }
  dc.SetFont(titleFont_);
  const wxString title = wxString::FromUTF8(parts.title);
  const wxSize e = dc.GetTextExtent(title);
  dc.DrawText(title, 2 + FromDIP(4), (size.y - e.y) / 2);
}

// ---- font combo ----

CCustComboBox::CCustComboBox(wxWindow* parent, wxWindowID id, bool plain)
    : wxOwnerDrawnComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY),
      plain_(plain) {
  // The faces are listed once the window exists, as the system enumerates them.
  if (!plain_) CallAfter([this] { FillFonts(); });
}

// Clearing the list also drops the selection, so a face chosen earlier has to be selected again
// after a refill. A plain box keeps the texts its owner put in.
void CCustComboBox::FillFonts() {
  if (plain_) return;
  Clear();
  // The desktop's families that write text (no symbol, icon or emoji families).
  for (const std::string& f : TextFaces()) Append(wxString::FromUTF8(f));
  filled_ = true;
}

wxString CCustComboBox::SelectedFace() const {
  const int i = GetSelection();
  return i == wxNOT_FOUND ? wxString() : GetString(static_cast<unsigned>(i));
}

bool CCustComboBox::SelectFace(const wxString& face) {
  // The search ignores case. When neither the name nor its substitute is listed, the method
  // returns without touching the selection.
  int i = FindString(face, false);
  // A face that is not installed shows as the one the desktop draws it with.
  if (i == wxNOT_FOUND && !plain_ && !face.empty()) i = FindString(wxString::FromUTF8(FaceInUse(face.utf8_string())), false);
  if (i == wxNOT_FOUND) return false;
  SetSelection(i);
  return true;
}

void CCustComboBox::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  if (plain_) {
    wxOwnerDrawnComboBox::OnDrawItem(dc, rect, item, flags);
    return;
  }
  // Without an item there is no face name to look up, and the index below must be valid.
  if (item < 0) return;
  const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
  // The background is filled for rows of the drop-down list; in the closed field just the text is
  // drawn here.
  if (!(flags & wxODCB_PAINTING_CONTROL)) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(selected ? Sys(wxSYS_COLOUR_HIGHLIGHT) : Sys(wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(rect);
  }
  dc.SetTextForeground(selected ? Sys(wxSYS_COLOUR_HIGHLIGHTTEXT) : Sys(wxSYS_COLOUR_WINDOWTEXT));
  const wxString face = GetString(static_cast<unsigned>(item));
  wxFont font(wxFontInfo(9).FaceName(face));
  dc.SetFont(font.IsOk() ? font : GetFont());
  wxRect text = rect;
  text.x += 3;
  dc.DrawLabel(face, text, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

// One height for all rows, taken from the control's own font and not from the face shown in the
// row.
wxCoord CCustComboBox::OnMeasureItem(size_t) const { return GetCharHeight() + FromDIP(8); }

// ---- menu button ----

CMenuButton::CMenuButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Components of the size left at their default are filled in from the best size, 24 by 24 scaled
  // pixels.
  SetInitialSize(size);
  Bind(wxEVT_PAINT, &CMenuButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    pressed_ = true;
    SetFocus();
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    // A release counts only after a press that began on this button; a drag that started elsewhere
    // and ends here does nothing.
    if (!pressed_) return;
    pressed_ = false;
    Refresh();
    // Releasing outside the button cancels the click, though the pressed look has already been
    // taken back.
    if (GetClientRect().Contains(e.GetPosition())) Click();
  });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_SPACE || e.GetKeyCode() == WXK_RETURN) Click();
    else e.Skip();
  });
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
}

wxSize CMenuButton::DoGetBestClientSize() const { return FromDIP(wxSize(24, 24)); }

// The event is handled before this returns, so the callers do nothing with the control after it.
void CMenuButton::Click() {
  wxCommandEvent e(wxEVT_BUTTON, GetId());
  e.SetEventObject(this);
  ProcessWindowEvent(e);
}

void CMenuButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  // The native button may leave its corners undrawn, so the parent's colour goes underneath.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const wxSize size = GetClientSize();
  int flags = pressed_ ? static_cast<int>(wxCONTROL_PRESSED) : 0;
  if (!IsEnabled()) flags |= wxCONTROL_DISABLED;
  wxRendererNative::Get().DrawPushButton(this, dc, GetClientRect(), flags);
  dc.SetPen(wxPen(IsEnabled() ? Sys(wxSYS_COLOUR_BTNTEXT) : Sys(wxSYS_COLOUR_GRAYTEXT)));
  for (const ArrowLine& l : MenuButtonArrow(size.x, size.y)) dc.DrawLine(l.x, l.y0, l.x, l.y1);
  if (HasFocus()) wxRendererNative::Get().DrawFocusRect(this, dc, GetClientRect().Deflate(3));
}

// ---- status-bar animation ----

CStatusbarAnimate* CStatusbarAnimate::Create(wxWindow* frame, int animationId, int pane) {
  // The cast gives null for a null window and for one that is not a frame, and both then end in
  // the null return below.
  auto* f = dynamic_cast<wxFrame*>(frame);
  wxStatusBar* bar = f ? f->GetStatusBar() : nullptr;
  if (!bar || pane < 0 || pane >= bar->GetFieldsCount()) return nullptr;
  wxAnimation animation;
  if (!animation.LoadFile(wxString::FromUTF8(AnimationFile(animationId)))) return nullptr;
  // The status bar is the parent and so deletes the control with its other children.
  return new CStatusbarAnimate(bar, animation, pane);
}

CStatusbarAnimate::CStatusbarAnimate(wxStatusBar* bar, const wxAnimation& animation, int pane)
    : wxAnimationCtrl(bar, wxID_ANY, animation, wxDefaultPosition, wxDefaultSize, wxAC_NO_AUTORESIZE | wxBORDER_NONE),
      bar_(bar),
      pane_(pane) {
  Place();
  Play();
  // The pane moves when the status bar is resized; the animation goes with it.
  bar_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    // The status bar has to handle the resize first; placing the control afterwards reads the new
    // pane rectangle instead of the old one.
    e.Skip();
    CallAfter([this] { Place(); });
  });
}

void CStatusbarAnimate::Place() {
  wxRect r;
  if (!bar_->GetFieldRect(pane_, r)) return;
  r.Deflate(1);
  // An unchanged rectangle is left alone, which avoids needless repaints of the running animation.
  if (r == placed_) return;
  SetSize(r);
  Refresh();
  placed_ = r;
}

// ---- cell-edit list ----

CMyListCtrl::CMyListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxLC_SINGLE_SEL) {
  // The mouse goes to the list's inner windows (rows, header), not to the list itself.
  for (wxWindow* child : GetChildren()) {
    // The handlers belong to the list but get positions relative to the child window, which is why
    // they go through ListPoint.
    child->Bind(wxEVT_LEFT_DOWN, &CMyListCtrl::OnLeftDown, this);
    child->Bind(wxEVT_MOTION, &CMyListCtrl::OnMotion, this);
  }
  Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &CMyListCtrl::OnBeginLabelEdit, this);
  Bind(wxEVT_SET_FOCUS, &CMyListCtrl::OnSetFocus, this);
  // A new row has no text in its second column yet, so it starts red if that column is visible;
  // SetCellText corrects the colour when it fills the cell, a bare SetItem does not.
  Bind(wxEVT_LIST_INSERT_ITEM, [this](wxListEvent& e) {
    UpdateRowColour(e.GetIndex());
    e.Skip();
  });
  // The wheel scrolls the window under the mouse pointer (wx routes it so by default).
}

wxWindow* CMyListCtrl::RowsWindow() const {
  // The inner window of the rows: the tallest child (the header is the other one).
  wxWindow* rows = nullptr;
  for (wxWindow* child : GetChildren())
    if (!rows || child->GetSize().y > rows->GetSize().y) rows = child;
  return rows;
}

// Takes list coordinates and shifts them into the rows window for the hit test, so a point above
// the rows, such as on the header, gives no cell. The column is found from the left edge of the
// row's first cell, which moves with horizontal scrolling: with that edge at -30, x = 90 lies 120
// pixels into the columns.
CellRef CMyListCtrl::CellAt(const wxPoint& point) const {
  const wxSize client = GetClientSize();
  if (point.x >= client.x || point.x < 0) return {};
  wxWindow* rows = RowsWindow();
  const wxPoint inRows = rows ? point - rows->GetPosition() : point;
  if (inRows.y < 0) return {};
  int flags = 0;
  const long row = HitTest(inRows, flags);
  if (row < 0) return {};
  wxRect first;
  if (!GetSubItemRect(row, 0, first)) return {};
  std::vector<int> widths;
  for (int c = 0; c < GetColumnCount(); ++c) widths.push_back(GetColumnWidth(c));
  const int column = ColumnAtX(widths, first.x, point.x, client.x);
  if (column < 0) return {};
  return {static_cast<int>(row), column};
}

// Queued, so the owner acts after the current mouse event is done. The queue takes ownership of
// the event, hence the delete when there is no parent to send it to.
void CMyListCtrl::Post(const wxEventType& type, const CellRef& cell) {
  auto* e = new wxCommandEvent(type, GetId());
  e->SetEventObject(this);
  e->SetInt(cell.row);
  e->SetExtraLong(cell.column);
  if (GetParent()) GetParent()->GetEventHandler()->QueueEvent(e);
  else delete e;
}

void CMyListCtrl::ClickAt(const wxPoint& point) {
  // OnLeftDown calls this before the list's own click handling, so this is the row focused before
  // the click, not the one the click is about to focus.
  const long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  const CellEditRequests r = edits_.Click(CellAt(point), static_cast<int>(focused));
  // The end is posted first, so the owner closes the old editor before it is asked to open the
  // next.
  if (r.end) Post(EVT_CV_CELL_END_EDIT, r.ended);
  if (r.begin) Post(EVT_CV_CELL_BEGIN_EDIT, r.begun);
}

wxPoint CMyListCtrl::ListPoint(const wxMouseEvent& event) const {
  auto* from = dynamic_cast<wxWindow*>(event.GetEventObject());
  return from && from != this ? ScreenToClient(from->ClientToScreen(event.GetPosition())) : event.GetPosition();
}

void CMyListCtrl::OnLeftDown(wxMouseEvent& event) {
  ClickAt(ListPoint(event));
  event.Skip();
}

void CMyListCtrl::OnMotion(wxMouseEvent& event) {
  event.Skip();
  const CellRef cell = CellAt(ListPoint(event));
  // Setting the tip again on each small move would disturb it, so the text is read when the
  // pointer enters another cell.
  if (cell == tipCell_) return;
  tipCell_ = cell;
  // The tip shows the whole text of the cell under the pointer.
  const wxString text = cell.row >= 0 ? GetItemText(cell.row, cell.column) : wxString();
  wxWindow* rows = RowsWindow();
  if (!rows) return;
  if (text.empty()) rows->UnsetToolTip();
  else rows->SetToolTip(text);
}

void CMyListCtrl::OnBeginLabelEdit(wxListEvent& event) {
  if (edits_.Editing()) event.Veto();
  else event.Skip();
}

void CMyListCtrl::OnSetFocus(wxFocusEvent& event) {
  if (edits_.Editing()) {
    // The owner's editor is looked up among the list's child windows by id 1. If it is there it
    // gets the focus back; otherwise the list takes the focus as usual.
    if (wxWindow* editor = FindWindow(1)) {
      editor->SetFocus();
      return;
    }
  }
  event.Skip();
}

void CMyListCtrl::SetCellText(long row, int column, const wxString& text) {
  SetItem(row, column, text);
  UpdateRowColour(row);
}

// A second column of width 0 counts as hidden and leaves the row in its normal colour. Nothing
// here follows width changes, so UpdateRowColours has to be called after the column is shown or
// hidden.
void CMyListCtrl::UpdateRowColour(long row) {
  if (row < 0 || row >= GetItemCount()) return;
  const bool red = GetColumnCount() > 1 && GetColumnWidth(1) > 0 && GetItemText(row, 1).empty();
  SetItemTextColour(row, red ? wxColour(255, 0, 0) : Sys(wxSYS_COLOUR_LISTBOXTEXT));
}

void CMyListCtrl::UpdateRowColours() {
  for (long row = 0; row < GetItemCount(); ++row) UpdateRowColour(row);
}

}  // namespace cv
