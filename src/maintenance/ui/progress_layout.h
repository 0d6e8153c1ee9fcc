// The layout the maintenance progress windows share: the animation's place on the
// left, a message over a bar on its right, the buttons at the bottom right.
#pragma once
#include <initializer_list>

class wxButton;
class wxDialog;
class wxGauge;
class wxWindow;

namespace cv {

// Lays out `dialog` with `message` (a child of it) over a bar of 1000 steps with id
// `gaugeId` and `width` pixels (before DPI scaling), and the buttons in a row; the
// dialog is fitted to it. Returns the bar.
wxGauge* LayOutProgressWindow(wxDialog* dialog, wxWindow* message, int gaugeId, int width,
                              std::initializer_list<wxButton*> buttons);

}  // namespace cv
