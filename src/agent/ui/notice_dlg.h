// A notice of the agent that does not hold it up: a small window with the text, the
// information icon and "OK", shown beside the schedule's work (it is not modal, so the
// schedule, the tray and the channel go on while nobody reads it). Closing it destroys it.
#pragma once
#include <wx/dialog.h>

#include <string>

namespace cv {

class NoticeDlg : public wxDialog {
 public:
  // `text` in the core's code page.
  NoticeDlg(wxWindow* parent, const std::string& text);
};

}  // namespace cv
