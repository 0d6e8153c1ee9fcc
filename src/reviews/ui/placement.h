// Where a window of the reviews was when it last closed, kept by name in the settings
// (reviews/query_pages.h) and put back on the display it opens on.
#pragma once
#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace cv {

// Sets the least size (no larger than the display) and the saved placement, fitted to
// the display; without one, the window keeps its size (at least the least) and is
// centred on its parent.
void RestoreWindowPlacement(wxTopLevelWindow* window, const char* name, wxSize least);
void SaveWindowPlacement(wxTopLevelWindow* window, const char* name);

}  // namespace cv
