// Clipvane's start-up. The main frame with its three panes is not part of this
// build yet: the program resolves its folders, creates the data folder and shows
// a window that says what it found and that the main window is missing.
#include <wx/wx.h>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

class ClipvaneApp : public wxApp {
 public:
  bool OnInit() override {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i].utf8_string();
      if (arg.rfind("DATA=", 0) == 0) cv::SetDataFolder(arg.substr(5));
    }
    const std::string data = cv::DataFolder();
    const bool ready = cv::MakeDirs(data, 0700);
    const wxString text = wxString::Format(
        "Clipvane\n\nThe main window is not available in this build.\n\n"
        "Data folder: %s (%s)\nSettings: %s",
        wxString::FromUTF8(data), ready ? "ready" : "cannot be created",
        wxString::FromUTF8(cv::ConfigFolder()));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Clipvane", wxDefaultPosition, wxSize(560, 260));
    new wxStaticText(frame, wxID_ANY, text, wxPoint(16, 16));
    frame->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP(ClipvaneApp);
