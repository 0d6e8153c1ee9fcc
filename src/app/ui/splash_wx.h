// The splash window: the program's picture in a borderless window in the middle of the
// screen while the program starts. The user cannot close it (Alt+F4 and clicks do
// nothing; pressing the left button drags it); only the start-up closes it, before
// the main window or the first message box appears.
//
// Windows are served by one thread here: the splash is painted whenever the start-up
// serves events (every wait and question does), rather than by a thread of its own.
#pragma once
#include <wx/bmpbndl.h>
#include <wx/frame.h>

#include <chrono>

#include "app/startup_ports.h"

namespace cv {

// The program's icon (the SVG of the resources), for frames and dialogs.
wxBitmapBundle ProgramIcon();
wxIconBundle ProgramIcons();
// The icon as a picture of exactly `size` pixels for a window to show (a bundle's own
// bitmaps carry the scale of their size to the SVG's, with which a control would draw
// them larger than it is, cut at its edges). An empty bitmap when the SVG is missing.
wxBitmap ProgramIconBitmap(const wxSize& size);

// The picture of the splash, drawn for a window of `size`.
wxBitmap SplashPicture(const wxSize& size);

class SplashWindow : public wxFrame {
 public:
  SplashWindow();
  // From now on a close request is obeyed.
  void AllowClose() { allowClose_ = true; }

 private:
  void OnPaint(wxPaintEvent&);
  void OnClose(wxCloseEvent&);
  void OnLeftDown(wxMouseEvent&);
  void OnMotion(wxMouseEvent&);
  void OnLeftUp(wxMouseEvent&);

  wxBitmap picture_;
  bool allowClose_ = false;
  bool dragging_ = false;
  wxPoint grab_;
};

class WxSplash : public SplashPort {
 public:
  void Show() override;
  void HoldAtLeast(int milliseconds) override;
  void Close() override;
  SplashWindow* Window() const { return window_; }

 private:
  SplashWindow* window_ = nullptr;
  std::chrono::steady_clock::time_point shownAt_;
};

}  // namespace cv
