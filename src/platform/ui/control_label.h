// The text that labels a control, for the toolkit and for a screen reader, which says
// it as the control's label: a static text (its mnemonic then also moves the focus to
// the control), the check box or radio button that switches the control on, or the
// group box the control stands in.
//
// The toolkit gives a static text as label to the control that follows it in the tab
// order (made after it, unless moved), each time it lays the order out: a text made
// after its control (a grid row laid out label first, field made first) would name the
// next control made instead, and a control led by a check box or a group gets no label
// at all. LabelFor puts the text just before its control in the tab order (texts take
// no focus, so the keys go as before), or relates the two for a screen reader.
#pragma once

class wxWindow;

namespace cv {

void LabelFor(wxWindow* label, wxWindow* control);

}  // namespace cv
