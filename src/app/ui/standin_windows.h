// A stand-in for the main window until its own window is part of the program: it
// shows what the start-up loaded (the data folder, the reviews, the sources) with the
// menus that already work (options, about box, exit).
#pragma once
#include <wx/frame.h>

#include <functional>

class wxStaticText;

namespace cv {

class StandInMainFrame : public wxFrame {
 public:
  StandInMainFrame(std::function<void()> about, std::function<void()> options);
  // Reads the numbers shown again (after an import).
  void RefreshSummary();

 private:
  wxStaticText* summary_ = nullptr;
  std::function<void()> about_;
  std::function<void()> options_;
};

}  // namespace cv
