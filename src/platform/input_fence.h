// While a print runs, the user must not work in the main window: mouse input and
// commands go only to the print progress window (and what it contains, such as its
// Cancel button) and to a modal box opened over it (the question on Ctrl+Q). Printing registers its progress window here; the application's
// event filter asks FenceSwallows for every event. The window is an opaque handle of
// the windowing layer (a wxWindow*), so that printing can register it from below the
// application.
#pragma once

namespace cv {

// The print progress window while a print runs, else null.
void SetPrintProgressWindow(const void* window);
const void* PrintProgressWindow();

enum class InputKind { kMouse, kCommand, kOther };

// True when the event must be dropped: a print runs, the event is mouse input or a
// command, and its target is neither the print progress window nor a modal box opened
// over it, nor inside either.
bool FenceSwallows(bool printRunning, InputKind kind, bool targetInsidePrintWindow);

}  // namespace cv
