// The about box: the program's icon, its name and version, and the credits scrolling
// through a white frame like the end of a film. The credits are rendered once into a
// picture; a timer moves it one pixel every 50 ms (10 ms while Ctrl is held; Alt holds
// it still, Shift runs it backwards). Nothing is written to disk.
#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <string>

namespace cv {

class ScrollingCredits : public wxWindow {
 public:
  ScrollingCredits(wxWindow* parent, const wxSize& size, const std::string& html);
  // Position of the scroll and height of the rendered text (tests).
  int Position() const { return position_; }
  int DocumentHeight() const { return documentHeight_; }
  // One step as the timer makes it.
  void Step();

 private:
  void Render();
  void OnPaint(wxPaintEvent&);
  void OnTimer(wxTimerEvent&);

  std::string html_;
  wxBitmap document_;
  int documentHeight_ = 0;
  int position_ = 0;
  bool fast_ = false;
  wxTimer timer_;
};

class AboutDialog : public wxDialog {
 public:
  static constexpr int kIdProduct = 5194;
  static constexpr int kIdVersion = 158;
  static constexpr int kIdCredits = 5196;

  // `credits`: which text (0 the credits; CreditsChoice picks one of the others while
  // Ctrl is held as the box opens).
  AboutDialog(wxWindow* parent, int credits);
  ScrollingCredits* Credits() const { return credits_; }

 private:
  ScrollingCredits* credits_ = nullptr;
};

// Runs the about box modally, choosing its text by the state of Ctrl.
void RunAboutDialog(wxWindow* parent);

}  // namespace cv
