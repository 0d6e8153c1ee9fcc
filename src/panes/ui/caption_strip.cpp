/*
 * Draws a one-line caption over a background made from the system selection colour, with an
 * optional bitmap at the right end. The setters store their value and ask for a repaint, and
 * OnPaint works everything else out from those values and the current system colours. Since no
 * colour is kept between paints, a change of system colours needs no more than another Refresh.
 */
#include "panes/ui/caption_strip.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "panes/tree_colours.h"
#include "panes/ui/pane_art.h"

namespace cv {

namespace {

// A lighter shade of a colour (toward white by `part` of 100).
wxColour Lighter(const wxColour& c, int part) {
  // Integer arithmetic that rounds down: with v = 100 and part = 25 the result is 100 + 155 * 25 /
  // 100 = 138. 255 stays 255.
  auto mix = [&](int v) { return v + (255 - v) * part / 100; };
  return wxColour(mix(c.Red()), mix(c.Green()), mix(c.Blue()));
}

}  // namespace

CaptionStrip::CaptionStrip(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(-1, kHeight), wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE) {
  // wxAutoBufferedPaintDC in OnPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  wxFont font = GetFont();
  font.SetWeight(wxFONTWEIGHT_BOLD);
  SetFont(font);
  Bind(wxEVT_PAINT, &CaptionStrip::OnPaint, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &CaptionStrip::OnColoursChanged, this);
}

wxSize CaptionStrip::DoGetBestClientSize() const { return wxSize(-1, kHeight); }

void CaptionStrip::SetText(const wxString& text) {
  if (text == text_) return;
  text_ = text;
  Refresh();
}

void CaptionStrip::SetIcon(const wxBitmap& icon) {
  icon_ = icon;
  Refresh();
}

void CaptionStrip::SetBorderWidth(int width) {
  border_ = width;
  Refresh();
}

void CaptionStrip::OnColoursChanged(wxSysColourChangedEvent& event) {
  // Skip lets the default handling of the colour change run as well.
  event.Skip();
  Refresh();
}

void CaptionStrip::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const wxColour selection = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  const ColorRef top = FromWx(Lighter(selection, 25)), bottom = FromWx(selection);
  // With 8 bits per pixel or fewer a flat fill in the selection colour stands in for the gradient.
  const bool deep = wxDisplayDepth() > 8;
  dc.SetPen(*wxTRANSPARENT_PEN);
  if (deep) {
    FillGradientRect(dc, top, wxRect(size), bottom);
  } else {
    dc.SetBrush(wxBrush(ToWx(bottom)));
    dc.DrawRectangle(0, 0, size.x, size.y);
  }
  if (border_ > 0) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.DrawRectangle(border_, border_, size.x - 2 * border_, size.y - 2 * border_);
  }
  // For a 200-pixel strip the text runs from x = 10 to 198. A 16-pixel icon cuts that to 176, and
  // the icon is drawn from x = 178, so the two never overlap.
  wxRect text(2 + 8, 2, size.x - 4 - 8, size.y - 4);
  if (icon_.IsOk()) text.width -= icon_.GetWidth() + 6;
  dc.SetFont(GetFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
  dc.SetClippingRegion(text);
  dc.DrawLabel(wxControl::Ellipsize(text_, dc, wxELLIPSIZE_END, text.width), text, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  dc.DestroyClippingRegion();
  if (icon_.IsOk()) dc.DrawBitmap(icon_, size.x - 2 - icon_.GetWidth() - 4, (size.y - icon_.GetHeight()) / 2, true);
}

}  // namespace cv
