// Window ids of the program's own controls. The windows carry the numbers of their
// old dialog templates, but the toolkit keeps the numbers from wxID_LOWEST to
// wxID_HIGHEST (4999 to 5999) for its own commands and acts on a control that bears
// one: a text box numbered 5031 answers the toolkit's "Cut" command and greys itself
// out whenever nothing is selected in it, so it never takes the focus. A number in
// that range is moved out of it, by the same step everywhere. Header-only.
#pragma once
#include <wx/defs.h>

namespace cv {

inline constexpr int kControlIdShift = 20000;

constexpr int ControlId(int number) {
  return number >= wxID_LOWEST && number <= wxID_HIGHEST ? number + kControlIdShift : number;
}

}  // namespace cv
