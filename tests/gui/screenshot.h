// Screenshots and modal-dialog helpers of the window tests: what the X server really
// shows is read back through GDK and saved as PNG in a folder of the build; a click
// goes through the X server as a user's does.
#pragma once
#include <wx/timer.h>
#include <wx/wx.h>

#include <functional>
#include <string>

namespace cv::test {

// Saves a rectangle of the screen as "<folder>/<name>.png" (the folder is created).
void SaveScreen(const std::string& folder, int x, int y, int width, int height, const std::string& name);
// Lets the window draw, then saves what it shows.
void Photograph(wxWindow* window, const std::string& folder, const std::string& name);

// Calls `act` once with the first shown modal dialog of type T.
template <typename T>
class WhenModal {
 public:
  explicit WhenModal(std::function<void(T*)> act) : act_(std::move(act)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (done_) return;
      for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<T*>(w);
        if (d && d->IsShown() && d->IsModal()) {
          done_ = true;
          act_(d);
          return;
        }
      }
    });
    timer_.Start(40);
  }
  bool Done() const { return done_; }

 private:
  std::function<void(T*)> act_;
  wxTimer timer_;
  bool done_ = false;
};

// Presses a dialog's button by its id, as a click does.
void Press(wxWindow* dialog, int id);

// A click in the middle of `window`, from the display (XTest) as a user's is.
void ClickOn(wxWindow* window);

}  // namespace cv::test
