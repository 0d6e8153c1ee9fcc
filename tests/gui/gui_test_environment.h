// GUI tests share one wxApp for the whole executable: wx is initialised once, its
// asserts fail the running test instead of opening a modal dialog that would hang
// it, and its log goes to stderr.
#pragma once
#include <wx/wx.h>

namespace cv::test {

// Pumps pending events for up to `ms` milliseconds.
void PumpEvents(int ms = 50);

}  // namespace cv::test
