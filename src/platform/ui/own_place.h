// Where a dialog opens. The program's modal dialogs open centred on the window they
// belong to; a dialog that has just put back the place the user gave it the last time
// (a saved placement) says so here and keeps that place. Header-only, for the windows'
// libraries.
#pragma once
#include <wx/window.h>

#include <set>

namespace cv {

inline std::set<const wxWindow*>& OwnPlaceWindows() {
  static std::set<const wxWindow*> windows;
  return windows;
}

// Called by a window that has put back its saved place.
inline void KeepOwnPlace(wxWindow* window) {
  if (!window || !OwnPlaceWindows().insert(window).second) return;
  window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == window) OwnPlaceWindows().erase(window);
    e.Skip();
  });
}

inline bool KeepsOwnPlace(const wxWindow* window) { return OwnPlaceWindows().count(window) != 0; }

}  // namespace cv
