#include "panes/ui/title_tip.h"

#include <gtk/gtk.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/settings.h>

#include <algorithm>

namespace cv {

CTitleTip::CTitleTip(wxWindow* list) : wxPopupWindow(list, wxBORDER_NONE), list_(list) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CTitleTip::OnPaint, this);
  PassInputThrough();
}

void CTitleTip::PassInputThrough() {
  // An empty input region: the pointer's moves and clicks reach the window beneath, as
  // if the tip were not there. GTK keeps the region and applies it whenever the window
  // is made real.
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(static_cast<GtkWidget*>(GetHandle()), none);
  cairo_region_destroy(none);
}

bool CTitleTip::ShowOver(const wxRect& cellOnScreen, const wxString& text, int offset, const wxFont& font,
                         const wxColour& colour) {
  if (text.empty() || cellOnScreen.IsEmpty()) {
    HideTip();
    return false;
  }
  SetFont(font);
  const int textWidth = GetTextExtent(text).x;
  // Room after the text as the cell leaves it before its edge.
  const int wanted = offset + textWidth + FromDIP(6);
  if (wanted <= cellOnScreen.width) {
    HideTip();
    return false;
  }
  // Over the cell, one pixel below its top so that the row's grid line stays in sight;
  // never past the right edge of the screen the cell is on.
  wxRect place(cellOnScreen.x, cellOnScreen.y + 1, wanted, std::max(cellOnScreen.height - 1, 1));
  const int display = wxDisplay::GetFromPoint(cellOnScreen.GetTopLeft());
  const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0 : static_cast<unsigned>(display)).GetGeometry();
  if (place.GetRight() > screen.GetRight()) place.width = std::max(cellOnScreen.width, screen.GetRight() - place.x + 1);
  if (IsShown() && text == text_ && place == GetScreenRect() && colour == colour_) return true;
  text_ = text;
  offset_ = offset;
  colour_ = colour;
  SetSize(place);
  Refresh();
  if (!IsShown()) Show();
  return true;
}

void CTitleTip::HideTip() {
  if (IsShown()) Hide();
  text_.clear();
}

void CTitleTip::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxRect all(GetClientSize());
  dc.SetBrush(wxBrush(list_->GetBackgroundColour().IsOk() ? list_->GetBackgroundColour()
                                                          : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawRectangle(all);
  dc.SetFont(GetFont());
  dc.SetTextForeground(colour_.IsOk() ? colour_ : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
  const int height = dc.GetTextExtent(text_).y;
  dc.DrawText(text_, offset_, (all.height - height) / 2);
}

}  // namespace cv
