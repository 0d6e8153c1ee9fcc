// Where a window of the reviews was when it last closed, kept by name in the settings
// (reviews/query_pages.h) and put back on the display it opens on.
#pragma once
#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace cv {

// Sets the least size (no larger than the display) and the saved placement, fitted to
// the display; without one, the window keeps its size (at least the least) and is
// centred on its parent. A window restored `centred` takes the saved size (and
// maximised state) only, and is centred on its parent when it is shown.
void RestoreWindowPlacement(wxTopLevelWindow* window, const char* name, wxSize least, bool centred = false);
// Keeps the window's placement, unless it is smaller than the least size the window
// allows (a window closed before it was ever laid out).
void SaveWindowPlacement(wxTopLevelWindow* window, const char* name);

}  // namespace cv
