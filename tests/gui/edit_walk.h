// Walks the boxes a user types into in a window (text boxes, editable combo boxes,
// number boxes, rich text) as a user does: each must take the focus by a click and
// by Tab, and show what is typed into it through the keyboard; and none of the
// window's controls may bear a number the toolkit keeps for its own commands (it
// acts on such a control: a box numbered as its "Cut" greys itself out). Returns the
// faults found, each naming the control; empty when there is none.
#pragma once
#include <wx/window.h>

#include <string>
#include <vector>

namespace cv::test {

std::vector<std::string> WalkEditBoxes(wxWindow* window, const std::string& where);

}  // namespace cv::test
