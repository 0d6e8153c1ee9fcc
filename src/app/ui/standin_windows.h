// Stand-ins for the main window and the options dialog until their own windows are
// part of the program: the main window shows what the start-up loaded (the data
// folder, the reviews, the sources) with the menus that already work (about box, exit);
// the options window says that the pages are not there yet.
#pragma once
#include <wx/dialog.h>
#include <wx/frame.h>

#include <functional>

class wxStaticText;

namespace cv {

class StandInMainFrame : public wxFrame {
 public:
  explicit StandInMainFrame(std::function<void()> about);
  // Reads the numbers shown again (after an import).
  void RefreshSummary();

 private:
  wxStaticText* summary_ = nullptr;
  std::function<void()> about_;
};

class StandInOptionsDialog : public wxDialog {
 public:
  StandInOptionsDialog(wxWindow* parent, int startPage);
};

}  // namespace cv
