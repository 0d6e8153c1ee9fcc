// The pictures and fonts the tree and list panes share: the tree's ten images, the
// list's read-state images and header pictures, the picker's four images (all drawn
// here, so they look the same on every desktop), the panes' font from the "fontFamily"
// and "pointSize" settings, and the conversions between core text (code page 1252)
// and wx strings.
#pragma once
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/imaglist.h>
#include <wx/string.h>

#include <string>

#include "classify/categories.h"

namespace cv {

// Core text (cp1252) to a wx string and back.
wxString FromCore(const std::string& text);
std::string ToCore(const wxString& text);

inline wxColour ToWx(ColorRef c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline ColorRef FromWx(const wxColour& c) { return Rgb(c.Red(), c.Green(), c.Blue()); }

// The ten 16x16 images of the review tree (history, review, disabled review, fixed
// filter, filter; each normal and selected).
wxImageList* CreateTreeImageList();
// The picker's four 16x16 images: funnel (0, 1) and tray (2, 3).
wxImageList* CreatePickerImageList();
// The read-state pictures of the list: 0 unread, 1 read.
wxBitmap ReadStateBitmap(int image);
// The header pictures of the read-state and relevance columns.
wxBitmap ReadHeaderBitmap();
wxBitmap RelevanceHeaderBitmap();
// A vertical gradient over `rect`, one pixel row at a time from `top` toward `bottom`
// (GradientRowColour); an empty rectangle draws nothing.
void FillGradientRect(wxDC& dc, ColorRef top, const wxRect& rect, ColorRef bottom);

// The panes' font: the face and size (tenths of a point) of the settings. A face the
// desktop lacks gives way to the desktop's own font; the program's defaults (8.5-point
// "Tahoma", which Linux desktops lack) give the desktop's font at its own size.
wxFont PaneFont(bool bold = false);

}  // namespace cv
