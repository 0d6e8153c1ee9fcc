/*
 * Draws the small tree, picker and list icons in code and supplies the text, gradient and font
 * helpers used around them. An icon is a painting function that Draw runs at once on a transparent
 * bitmap, with Rect and Line placing shapes on the pixel grid. The image list builders then add
 * these bitmaps in a fixed order, and an image's position there is its index. Nothing is cached:
 * PaneFont reads g_Settings on every call, so a changed setting shows once a caller asks for the
 * font again.
 */
#include "panes/ui/pane_art.h"

#include <wx/dcmemory.h>
#include <wx/fontenum.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <functional>
#include <memory>

#include "panes/tree_colours.h"
#include "platform/cp1252.h"
#include "store/registry_settings.h"

namespace cv {

// Core texts are Windows-1252 bytes, so they pass through UTF-8 to reach wxString: byte E8 ("è")
// becomes C3 A8 first. Handing the bytes over directly would garble accented letters.
wxString FromCore(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }

// The reverse of FromCore. A character that Windows-1252 does not have cannot survive the trip
// there and back.
std::string ToCore(const wxString& text) { return Utf8ToCp1252(text.utf8_string()); }

namespace {

// A transparent bitmap of the given size with a picture drawn on it.
wxBitmap Draw(int w, int h, const std::function<void(wxGraphicsContext&)>& paint) {
  wxImage image(w, h);
  image.InitAlpha();
  // InitAlpha leaves the image opaque; without this fill the icons would sit on black squares.
  std::fill(image.GetAlpha(), image.GetAlpha() + w * h, 0);
  wxBitmap bitmap(image, 32);
  {
    wxMemoryDC dc(bitmap);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    // With no graphics context the painter is skipped and the bitmap stays fully transparent, at
    // the size asked for.
    if (gc) {
      gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
      paint(*gc);
    }
    dc.SelectObject(wxNullBitmap);
  }
  return bitmap;
}

// The half pixel puts the one-pixel outline on pixel centres, where it stays sharp. The outline
// therefore spans one pixel more than w and h: x 1 with width 13 covers columns 1 to 14.
void Rect(wxGraphicsContext& gc, double x, double y, double w, double h, const wxColour& fill, const wxColour& line) {
  gc.SetBrush(wxBrush(fill));
  gc.SetPen(wxPen(line, 1));
  gc.DrawRectangle(x + 0.5, y + 0.5, w, h);
}

void Line(wxGraphicsContext& gc, double x1, double y1, double x2, double y2, const wxColour& c) {
  gc.SetPen(wxPen(c, 1));
  gc.StrokeLine(x1, y1, x2, y2);
}

// A folded newspaper: the review.
wxBitmap Newspaper(bool selected, bool disabled) {
  return Draw(16, 16, [=](wxGraphicsContext& gc) {
    const wxColour paper = disabled ? wxColour(236, 236, 236) : wxColour(255, 255, 255);
    const wxColour edge = disabled ? wxColour(160, 160, 160) : wxColour(90, 90, 90);
    // Disabled wins over selected, here and for the picture block below, so both disabled variants
    // look the same.
    const wxColour head = disabled ? wxColour(170, 170, 170) : selected ? wxColour(40, 90, 190) : wxColour(50, 50, 50);
    const wxColour text = disabled ? wxColour(190, 190, 190) : wxColour(130, 130, 130);
    Rect(gc, 1, 2, 13, 12, paper, edge);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(head));
    gc.DrawRectangle(3, 4, 10, 2);
    for (double y : {8.5, 10.5, 12.5}) Line(gc, 3, y, 8, y, text);
    gc.SetBrush(wxBrush(selected && !disabled ? wxColour(150, 180, 230) : text));
    gc.DrawRectangle(9, 8, 4, 5);
  });
}

// A funnel: a saved filter; the fixed filter of today's news is gold.
wxBitmap Funnel(bool selected, bool fixed) {
  return Draw(16, 16, [=](wxGraphicsContext& gc) {
    wxColour fill = fixed ? wxColour(232, 170, 30) : wxColour(60, 110, 200);
    if (selected) fill = fixed ? wxColour(250, 200, 60) : wxColour(100, 150, 235);
    const wxColour edge = fixed ? wxColour(140, 90, 10) : wxColour(25, 55, 120);
    wxGraphicsPath p = gc.CreatePath();
    p.MoveToPoint(1.5, 2.5);
    p.AddLineToPoint(14.5, 2.5);
    p.AddLineToPoint(9.5, 8.5);
    p.AddLineToPoint(9.5, 14.5);
    p.AddLineToPoint(6.5, 12.5);
    p.AddLineToPoint(6.5, 8.5);
    p.CloseSubpath();
    gc.SetBrush(wxBrush(fill));
    gc.SetPen(wxPen(edge, 1));
    gc.DrawPath(p);
    // A translucent white line, so the fill colour shows through as a highlight.
    Line(gc, 3.5, 4, 12.5, 4, wxColour(255, 255, 255, 150));
  });
}

// A clock: the history of every review.
wxBitmap Clock() {
  return Draw(16, 16, [](wxGraphicsContext& gc) {
    gc.SetBrush(wxBrush(wxColour(255, 255, 255)));
    gc.SetPen(wxPen(wxColour(60, 90, 150), 1.5));
    gc.DrawEllipse(1.5, 1.5, 13, 13);
    gc.SetPen(wxPen(wxColour(40, 40, 40), 1.5));
    gc.StrokeLine(8, 8, 8, 4);
    gc.StrokeLine(8, 8, 11, 9.5);
  });
}

// A tray: a review in the picker.
wxBitmap Tray(bool selected) {
  return Draw(16, 16, [=](wxGraphicsContext& gc) {
    const wxColour fill = selected ? wxColour(120, 170, 90) : wxColour(90, 140, 60);
    wxGraphicsPath p = gc.CreatePath();
    p.MoveToPoint(1.5, 8.5);
    p.AddLineToPoint(4.5, 3.5);
    p.AddLineToPoint(11.5, 3.5);
    p.AddLineToPoint(14.5, 8.5);
    p.AddLineToPoint(14.5, 13.5);
    p.AddLineToPoint(1.5, 13.5);
    p.CloseSubpath();
    gc.SetBrush(wxBrush(wxColour(245, 245, 235)));
    gc.SetPen(wxPen(wxColour(70, 90, 50), 1));
    gc.DrawPath(p);
    gc.SetBrush(wxBrush(fill));
    gc.DrawRectangle(1.5, 8.5, 13, 5);
  });
}

// An envelope, closed (not read) or open (read).
wxBitmap Envelope(int w, int h, bool open) {
  return Draw(w, h, [=](wxGraphicsContext& gc) {
    // The body is 0.7 times as high as it is wide and centred on h: for 16 by 14, top is 7 - 5.6 =
    // 1.4 and bottom 12.6. An open envelope sits one pixel lower, as its flap rises 3 pixels above
    // the body.
    const double top = h / 2.0 - (w * 0.35) + (open ? 1 : 0);
    const double bottom = top + w * 0.7;
    const wxColour fill = open ? wxColour(235, 235, 235) : wxColour(255, 236, 150);
    const wxColour edge = open ? wxColour(150, 150, 150) : wxColour(150, 110, 20);
    Rect(gc, 0.5, top, w - 2, bottom - top, fill, edge);
    if (open) {
      Line(gc, 1, top + 0.5, w / 2.0, top - 3, edge);
      Line(gc, w / 2.0, top - 3, w - 1, top + 0.5, edge);
    } else {
      Line(gc, 1, top + 0.5, w / 2.0, (top + bottom) / 2, edge);
      Line(gc, w / 2.0, (top + bottom) / 2, w - 1, top + 0.5, edge);
    }
  });
}

}  // namespace

// The order is the contract with whoever uses the indices: 0-1 clock, 2-3 newspaper plain and
// selected, 4-5 the same disabled, 6-7 gold funnel, 8-9 blue funnel. Inserting an image in between
// shifts the ones after it.
wxImageList* CreateTreeImageList() {
  auto* images = new wxImageList(16, 16, true, 10);
  images->Add(Clock());
  images->Add(Clock());
  images->Add(Newspaper(false, false));
  images->Add(Newspaper(true, false));
  images->Add(Newspaper(false, true));
  images->Add(Newspaper(true, true));
  images->Add(Funnel(false, true));
  images->Add(Funnel(true, true));
  images->Add(Funnel(false, false));
  images->Add(Funnel(true, false));
  return images;
}

// Plain and selected images alternate: 0-1 funnel, 2-3 tray.
wxImageList* CreatePickerImageList() {
  auto* images = new wxImageList(16, 16, true, 4);
  images->Add(Funnel(false, false));
  images->Add(Funnel(true, false));
  images->Add(Tray(false));
  images->Add(Tray(true));
  return images;
}

// 0 gives the closed, yellow envelope of an unread article; any other value gives the open grey
// one.
wxBitmap ReadStateBitmap(int image) { return Envelope(16, 14, image != 0); }

wxBitmap ReadHeaderBitmap() { return Envelope(11, 12, false); }

wxBitmap RelevanceHeaderBitmap() {
  return Draw(10, 11, [](wxGraphicsContext& gc) {
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(wxColour(70, 110, 180)));
    // The three bars share the baseline at y 11 (7 + 4, 4 + 7, 1 + 10), so a change of height
    // needs a matching change of y.
    gc.DrawRectangle(0, 7, 2.5, 4);
    gc.DrawRectangle(3.5, 4, 2.5, 7);
    gc.DrawRectangle(7, 1, 2.5, 10);
  });
}

// Paints one-pixel rows from top to bottom; an empty rectangle draws nothing. The DC keeps the
// transparent pen and the last row's brush.
void FillGradientRect(wxDC& dc, ColorRef top, const wxRect& rect, ColorRef bottom) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (int i = 0; i < rect.height; ++i) {
    dc.SetBrush(wxBrush(ToWx(GradientRowColour(top, bottom, i, rect.height))));
    dc.DrawRectangle(rect.x, rect.y + i, rect.width, 1);
  }
}

wxFont PaneFont(bool bold) {
  const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  const std::string& face = g_Settings.fontFamily;
  // Sizes are in tenths of a point: 85 means 8.5 points, and also stands in for zero or a negative
  // value.
  const int size = g_Settings.pointSize > 0 ? g_Settings.pointSize : 85;
  wxFont font = system;
  const bool known = !face.empty() && wxFontEnumerator::IsValidFacename(FromCore(face));
  // Tahoma at 85, where Tahoma is not installed, leaves the desktop font untouched, its own size
  // included. Any other choice applies the size, even if the face is unknown: a missing face at
  // 100 gives the system face at 10 points.
  if (known || size != 85 || face != "Tahoma") {
    font.SetFractionalPointSize(size / 10.0);
    if (known) font.SetFaceName(FromCore(face));
  }
  if (bold) font.SetWeight(wxFONTWEIGHT_BOLD);
  return font;
}

}  // namespace cv
