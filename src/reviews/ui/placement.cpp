/*
 * Puts a named window back where it was saved and records its place again. Restoring first cuts
 * the least size to the display's client area and makes it the window's minimum; saving reads that
 * minimum back to turn down a smaller window, so the restore belongs before the save.
 */
#include "reviews/ui/placement.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "platform/ui/own_place.h"
#include "reviews/query_pages.h"

namespace cv {

void RestoreWindowPlacement(wxTopLevelWindow* window, const char* name, wxSize least, bool centred) {
  wxWindow* parent = window->GetParent();
  const int display = wxDisplay::GetFromWindow(parent ? parent : window);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  least.x = std::min(least.x, area.width);
  least.y = std::min(least.y, area.height);
  window->SetMinSize(least);
  SheetPlacement p;
  if (LoadSheetPlacement(name, &p)) {
    // The fit works from the area's corner, so the origin comes off here and goes back on in
    // SetSize: with area.x at 1920, a saved x of 2000 is fitted as 80.
    p.x -= area.x;
    p.y -= area.y;
    p = FitPlacement(p, least.x, least.y, area.width, area.height);
    if (centred) {
      window->SetSize(p.width, p.height);
      if (p.maximised) window->Maximize();
      window->CentreOnParent();
      return;
    }
    window->SetSize(area.x + p.x, area.y + p.y, p.width, p.height);
    if (p.maximised) window->Maximize();
    KeepOwnPlace(window);
    return;
  }
  window->SetSize(std::max(window->GetSize().x, least.x), std::max(window->GetSize().y, least.y));
  window->CentreOnParent();
}

void SaveWindowPlacement(wxTopLevelWindow* window, const char* name) {
  const wxRect r = window->GetRect();
  const wxSize least = window->GetMinSize();
  if (r.width < least.x || r.height < least.y) return;
  SaveSheetPlacement(name, {r.x, r.y, r.width, r.height, window->IsMaximized()});
}

}  // namespace cv
