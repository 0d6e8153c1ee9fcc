// The about box: the program's icon, its name and version, and the credits scrolling
// through a white frame like the end of a film (the scrolling text window of the
// panes). Nothing is written to disk.
#pragma once
#include <wx/dialog.h>

#include <string>

#include "panes/ui/scrolling_rtf.h"
#include "platform/ui/window_ids.h"

namespace cv {

class AboutDialog : public wxDialog {
 public:
  static constexpr int kIdProduct = ControlId(5194);
  static constexpr int kIdVersion = 158;
  static constexpr int kIdCredits = ControlId(5196);
  static constexpr int kIdIcon = ControlId(5195);

  // `credits`: which text (0 the credits; CreditsChoice picks one of the others while
  // Ctrl is held as the box opens).
  AboutDialog(wxWindow* parent, int credits);
  CScrollingRtf* Credits() const { return credits_; }

 private:
  CScrollingRtf* credits_ = nullptr;
};

// Runs the about box modally, choosing its text by the state of Ctrl.
void RunAboutDialog(wxWindow* parent);

}  // namespace cv
