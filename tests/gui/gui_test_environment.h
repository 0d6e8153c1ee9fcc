// GUI tests share one wxApp for the whole executable: wx is initialised once, its
// asserts fail the running test instead of opening a modal dialog that would hang
// it, and its log goes to stderr.
#pragma once
#include <wx/wx.h>

namespace cv::test {

// Pumps pending events for up to `ms` milliseconds.
void PumpEvents(int ms = 50);

// Pumps pending events until `done` holds or `ms` milliseconds have passed; returns
// whether it held. For what the X server delivers late on a loaded machine.
template <class Done>
bool PumpUntil(Done done, int ms = 3000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    PumpEvents(20);
  }
  return done();
}

}  // namespace cv::test
